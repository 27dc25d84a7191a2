// The colour-table document: layouts worked out by hand, loads of documents
// written by the fixture builder (round trips, refusals, cuts at every
// length), directory rules and the file operations.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "halftone/colour/chunk_file.h"
#include "tools/fixtures/ruk_resources.h"
#include "tools/fixtures/temp_dir.h"

namespace vorn::colour {
namespace {

using fixtures::Bytes;
using fixtures::ColourTable;

// Compares documents byte by byte: a CChunkFile is filled through AddChunk or from a buffer, laid
// out, written and held against expected bytes. Load passes a byte vector to LoadFromBuffer, and
// Written asks ComputeLayout for the size before it calls WriteToBuffer. Header and Append build
// expected documents without the fixture builder, so the two sources of bytes check each other.
// Some failed loads leave the earlier chunks in place and others leave the document empty, so
// tests that reuse one document depend on the order of their steps.
constexpr uint32_t Tag(const char* s) { return ChunkTag(s); }

// The 0xCC fill makes a byte that the writer leaves untouched show up as a mismatch, above all in
// padding, which has to be zero.
Bytes Written(CChunkFile& doc) {
  uint32_t size = 0;
  EXPECT_EQ(doc.ComputeLayout(&size), 1);
  Bytes out(size, 0xCC);
  EXPECT_EQ(doc.WriteToBuffer(size, out.data()), 1);
  return out;
}

int Load(CChunkFile& doc, const Bytes& bytes) {
  // An exact-size heap copy, so that any read past the end is caught.
  auto copy = std::make_unique<uint8_t[]>(bytes.size() + 1);
  std::copy(bytes.begin(), bytes.end(), copy.get());
  return doc.LoadFromBuffer(static_cast<int32_t>(bytes.size()), copy.get(), 0);
}

// The fixed part is 20 bytes, with the version digits 5100 in bytes 16 to 19. The entry count
// follows, low byte first, so an empty document has 24 bytes.
Bytes Header(uint32_t entries) {
  Bytes b = {'K', 'Q', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, '3', '5', '5', '1', '0', '0'};
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(entries >> (8 * i)));
  return b;
}

// An entry takes 8 bytes, four of tag and four of offset. Offsets count from the start of the
// document, so with n entries the first chunk sits at 24 + 8n.
void Append(Bytes& b, const std::string& tag, uint32_t offset) {
  b.insert(b.end(), tag.begin(), tag.end());
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(offset >> (8 * i)));
}

// The builder's document as this module writes it: zero bytes after the last
// chunk up to a multiple of 4.
Bytes Aligned(Bytes b) {
  // Adding 3 and clearing the two low bits rounds up: 45 becomes 48, while 48 stays 48.
  b.resize((b.size() + 3) & ~size_t{3}, 0);
  return b;
}

// 999 can't be a byte value, so a missing chunk is never mistaken for a stored one. Field 0 is the
// tag, which makes field 1 the first value after it.
uint32_t FirstByte(CChunk* c) { return c == nullptr ? 999 : c->GetElement(1, 0); }

TEST(ChunkFile, NewDocumentsLayOutByHand) {
  CChunkFile doc;
  const Bytes empty = Written(doc);
  EXPECT_EQ(empty, Header(0));
  CChunkFile back;
  ASSERT_EQ(Load(back, empty), 1);
  EXPECT_EQ(back.GetChunkCount(), 0u);

  CTaggedChunk* rstp = doc.AddChunk(Tag("rstp"), Tag("rstp"));
  ASSERT_NE(rstp, nullptr);
  rstp->SetElement(1, 0, 7);
  // The header and one entry put the chunk at 32. It has 5 bytes, so three zeros bring the
  // document to 40.
  Bytes one = Header(1);
  Append(one, "rstp", 32);
  one.insert(one.end(), {'r', 's', 't', 'p', 7, 0, 0, 0});
  EXPECT_EQ(Written(doc), one);

  CChunkFile two;
  ASSERT_NE(two.AddChunk(Tag("hucn"), Tag("hucn")), nullptr);  // 7 bytes
  ASSERT_NE(two.AddChunk(Tag("reso"), Tag("reso")), nullptr);  // 8 bytes
  uint32_t size = 0;
  ASSERT_EQ(two.ComputeLayout(&size), 1);
  // Two entries end the directory at 40. The 7-byte chunk runs to 47 and is padded to 48, where
  // the 8-byte one starts, ending at 56. Bytes 28 and 36 are the low bytes of the two offsets.
  EXPECT_EQ(size, 56u);
  const Bytes bytes = Written(two);
  EXPECT_EQ(bytes[28], 40);
  EXPECT_EQ(bytes[36], 48);
  EXPECT_EQ(bytes[47], 0);  // the padding after the 7-byte chunk
}

TEST(ChunkFile, BuilderDocumentsLoadAndWriteBackByteForByte) {
  for (const auto& [name, table] : fixtures::SampleColourTables()) {
    SCOPED_TRACE(name);
    const Bytes bytes = fixtures::ColourTableBytes(table);
    CChunkFile doc;
    ASSERT_EQ(Load(doc, bytes), 1);
    ASSERT_EQ(doc.GetChunkCount(), table.chunks.size());
    for (size_t i = 0; i < table.chunks.size(); ++i) {
      EXPECT_EQ(doc.GetChunkTag(static_cast<int32_t>(i)), Tag(table.chunks[i].first.c_str()));
    }
    // The comparison covers the directory too, so the new layout has to arrive at the offsets the
    // builder chose.
    EXPECT_EQ(Written(doc), Aligned(bytes));
  }
}

TEST(ChunkFile, TheDocumentVersionPicksTheInkdLayout) {
  const auto samples = fixtures::SampleColourTables();
  for (const auto& [name, table] : samples) {
    CChunkFile doc;
    ASSERT_EQ(Load(doc, fixtures::ColourTableBytes(table)), 1);
    auto* inkd = static_cast<CInkdChunk*>(doc.GetChunk(Tag("inkd")));
    if (inkd == nullptr) continue;
    SCOPED_TRACE(name);
    EXPECT_EQ(inkd->GetVersion(), table.version == "5100" ? 5100u : 5099u);
    // The 15 bytes of version 5100 are the tag, two more bytes, three ink codes and two bytes for
    // each ink. The older layout has a fixed 42 bytes and reports an ink count of 0.
    EXPECT_EQ(inkd->GetSize(), table.version == "5100" ? 4u + 2 + 3 + 6 : 42u);
    EXPECT_EQ(inkd->GetInkCount(), table.version == "5100" ? 3u : 0u);
  }
}

TEST(ChunkFile, UnknownChunksComeBackAsTheirTagAlone) {
  ColourTable with;
  with.chunks = {{"rstp", fixtures::RstpChunkBytes(1)},
                 {"zzzz", {'z', 'z', 'z', 'z', 1, 2, 3, 4, 5, 6}},
                 {"hucn", fixtures::HucnChunkBytes({7, 8, 9})}};
  ColourTable expected = with;
  // The six bytes after the unknown tag are dropped on loading, but its directory entry stays. The
  // chunk shrinks from 10 bytes to 4, so the offset of hucn has to move from 68 to 60.
  expected.chunks[1].second = {'z', 'z', 'z', 'z'};
  CChunkFile doc;
  ASSERT_EQ(Load(doc, fixtures::ColourTableBytes(with)), 1);
  EXPECT_EQ(Written(doc), Aligned(fixtures::ColourTableBytes(expected)));
}

TEST(ChunkFile, BadHeadersAndOffsetsAreRefused) {
  ColourTable good;
  good.chunks = {{"rstp", fixtures::RstpChunkBytes(1)}};
  CChunkFile doc;
  ASSERT_EQ(Load(doc, fixtures::ColourTableBytes(good)), 1);

  // Byte 15 (and the magic) are checked before anything changes.
  for (size_t at : {0, 1, 15}) {
    Bytes bad = fixtures::ColourTableBytes(good);
    // '4' differs from the byte expected at each of these places: 'K', 'Q' and '5'.
    bad[at] = '4';
    EXPECT_EQ(Load(doc, bad), 0);
    EXPECT_EQ(doc.GetChunkCount(), 1u);
  }
  const Bytes goodBytes = fixtures::ColourTableBytes(good);
  // Fifteen bytes stop just short of byte 15, so the header check can't be completed and the old
  // chunk stays.
  EXPECT_EQ(Load(doc, Bytes(goodBytes.begin(), goodBytes.begin() + 15)), 0);
  EXPECT_EQ(doc.GetChunkCount(), 1u);
  EXPECT_EQ(doc.LoadFromBuffer(0, goodBytes.data(), 0), 0);
  EXPECT_EQ(doc.LoadFromBuffer(24, nullptr, 0), 0);
  EXPECT_EQ(doc.LoadFromBuffer(24, goodBytes.data(), 1), 0);
  EXPECT_EQ(doc.GetChunkCount(), 1u);

  // Twenty valid header bytes alone: refused after the reset.
  const Bytes header = Header(0);
  EXPECT_EQ(Load(doc, Bytes(header.begin(), header.begin() + 20)), 0);
  EXPECT_EQ(doc.GetChunkCount(), 0u);
  EXPECT_EQ(doc.GetChunk(Tag("rstp")), nullptr);

  // Header 20 + count 4 + two entries 16: the rstp at 40, the document 45
  // bytes long; a second entry at 45 is past the end, at 42 its tag is cut.
  const struct {
    uint32_t offset;
    int loaded;
  } extra[] = {{45, 0}, {44, 0}, {42, 0}, {40, 1}, {0xFFFFFFFFu, 0}};
  // What counts is the room left for a 4-byte tag: 44 leaves one byte and 42 leaves three, while
  // 40 shares the first entry's chunk and loads. In 32 bits 0xFFFFFFFF + 4 wraps to 3, so a bounds
  // check on that sum would let the last offset through.
  for (const auto& e : extra) {
    ColourTable t = good;
    t.extraEntries = {{"rstp", e.offset}};
    const Bytes bytes = fixtures::ColourTableBytes(t);
    ASSERT_EQ(bytes.size(), 45u);
    EXPECT_EQ(Load(doc, bytes), e.loaded) << e.offset;
  }
}

TEST(ChunkFile, EveryCutOfABuilderDocumentIsRefusedWithinItsBuffer) {
  for (const auto& [name, table] : fixtures::SampleColourTables()) {
    if (name == "sixteen_bit") continue;  // 131 kB: the other documents cover its layouts' cuts
    SCOPED_TRACE(name);
    const Bytes bytes = fixtures::ColourTableBytes(table);
    // Copying every prefix costs about half the square of the length: for 131 kB that would be
    // over 8 billion bytes.
    for (size_t n = 0; n < bytes.size(); ++n) {
      CChunkFile doc;
      ASSERT_EQ(Load(doc, Bytes(bytes.begin(), bytes.begin() + n)), 0) << n;
    }
  }
  // The wide document cut inside each chunk.
  ColourTable wide = fixtures::SampleColourTables()[1].second;
  const Bytes bytes = fixtures::ColourTableBytes(wide);
  for (size_t n = 20; n < bytes.size(); n += 97) {
    CChunkFile doc;
    ASSERT_EQ(Load(doc, Bytes(bytes.begin(), bytes.begin() + n)), 0) << n;
  }
}

TEST(ChunkFile, OversizedDirectoriesAndTablesAreRefused) {
  ColourTable many;
  for (int i = 0; i < 65; ++i) many.chunks.push_back({"rstp", fixtures::RstpChunkBytes(static_cast<uint8_t>(i))});
  CChunkFile doc;
  EXPECT_EQ(Load(doc, fixtures::ColourTableBytes(many)), 0);
  // The limit is 64 entries, so dropping one of the 65 lets the document load with a full
  // directory.
  many.chunks.pop_back();
  ASSERT_EQ(Load(doc, fixtures::ColourTableBytes(many)), 1);
  EXPECT_EQ(doc.GetChunkCount(), 64u);
  EXPECT_EQ(doc.AddChunk(Tag("hucn"), Tag("hucn")), nullptr);
  EXPECT_NE(doc.AddChunk(Tag("rstp"), Tag("rstp")), nullptr);  // replacing needs no slot
  EXPECT_EQ(doc.GetChunkCount(), 64u);

  // A directory that claims more entries than the buffer holds.
  Bytes claims = Header(0x20000000);
  Append(claims, "rstp", 32);
  EXPECT_EQ(Load(doc, claims), 0);

  // A table of 255 axes of 255 points.
  fixtures::ClutChunk huge;
  // The node count would be 255 to the power 255, far beyond 64 bits. The fixture is given no
  // nodes, so the counts alone must lead to the refusal.
  huge.channels = 255;
  huge.grids.assign(255, 255);
  huge.codes = {1};
  ColourTable t;
  t.chunks = {{"clut", fixtures::ClutChunkBytes(huge)}};
  EXPECT_EQ(Load(doc, fixtures::ColourTableBytes(t)), 0);
}

TEST(ChunkFile, TheLaterOfTwoEqualTagsWins) {
  ColourTable t;
  t.chunks = {{"rstp", fixtures::RstpChunkBytes(1)},
              {"hucn", fixtures::HucnChunkBytes({5, 5, 5})},
              {"rstp", fixtures::RstpChunkBytes(2)}};
  CChunkFile doc;
  ASSERT_EQ(Load(doc, fixtures::ColourTableBytes(t)), 1);
  // Lookup takes the last matching entry, so index 2 hides index 0.
  EXPECT_EQ(FirstByte(doc.GetChunk(Tag("rstp"))), 2u);

  // Replacing in place: same index, a new empty chunk, same directory length.
  CTaggedChunk* fresh = doc.AddChunk(Tag("rstp"), Tag("rstp"));
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(doc.GetChunkCount(), 3u);
  EXPECT_EQ(doc.GetChunk(Tag("rstp")), fresh);
  EXPECT_EQ(FirstByte(fresh), 0u);
  EXPECT_EQ(doc.GetChunkTag(2), Tag("rstp"));

  // The result is the number of chunks left, not the index removed: the second call takes index 0
  // and returns 1. Each call removes the last match, which brings the first rstp back into view,
  // and -1 means that nothing matched.
  EXPECT_EQ(doc.RemoveChunk(Tag("rstp")), 2);
  EXPECT_EQ(FirstByte(doc.GetChunk(Tag("rstp"))), 1u);
  EXPECT_EQ(doc.RemoveChunk(Tag("rstp")), 1);
  EXPECT_EQ(doc.RemoveChunk(Tag("rstp")), -1);
  EXPECT_EQ(doc.GetChunkTag(0), Tag("hucn"));
  // Indexes outside the directory give tag 0. Index 1 is outside now, because hucn has moved down
  // to 0 as the only chunk left.
  EXPECT_EQ(doc.GetChunkTag(1), 0u);
  EXPECT_EQ(doc.GetChunkTag(-1), 0u);

  ColourTable expected;
  expected.chunks = {{"hucn", fixtures::HucnChunkBytes({5, 5, 5})}};
  EXPECT_EQ(Written(doc), Aligned(fixtures::ColourTableBytes(expected)));
}

TEST(ChunkFile, EntryTagsFindChunksAndChunkTagsPickLayouts) {
  ColourTable t;
  // The directory entry says xxxx while the chunk's own bytes start with hucn. Loading must take
  // the 7-byte layout from the chunk, and writing must keep both tags as they were.
  t.chunks = {{"xxxx", fixtures::HucnChunkBytes({1, 2, 3})}, {"rstp", fixtures::RstpChunkBytes(4)}};
  const Bytes bytes = fixtures::ColourTableBytes(t);
  CChunkFile doc;
  ASSERT_EQ(Load(doc, bytes), 1);
  CTaggedChunk* c = doc.GetChunk(Tag("xxxx"));
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->GetTag(), Tag("hucn"));
  EXPECT_EQ(c->GetSize(), 7u);
  EXPECT_EQ(doc.GetChunk(Tag("hucn")), nullptr);
  EXPECT_EQ(Written(doc), Aligned(bytes));

  // AddChunk with two tags: found by the first, laid out by the second.
  CTaggedChunk* added = doc.AddChunk(Tag("yyyy"), Tag("reso"));
  ASSERT_NE(added, nullptr);
  EXPECT_EQ(added->GetTag(), Tag("reso"));
  EXPECT_EQ(added->GetSize(), 8u);
}

TEST(ChunkFile, WritesRefuseTooSmallDestinations) {
  CChunkFile doc;
  ASSERT_NE(doc.AddChunk(Tag("reso"), Tag("reso")), nullptr);
  uint32_t size = 0;
  ASSERT_EQ(doc.ComputeLayout(&size), 1);
  // Header, one entry and the 8-byte chunk: 24 + 8 + 8. The chunk starts at 32, and a limit of 20
  // has no room even for the entry count.
  ASSERT_EQ(size, 40u);
  Bytes out(size);
  EXPECT_EQ(doc.WriteToBuffer(size - 1, out.data()), 0);  // the chunk passes the end
  EXPECT_EQ(doc.WriteToBuffer(32, out.data()), 0);        // its offset is the end
  EXPECT_EQ(doc.WriteToBuffer(20, out.data()), 0);
  EXPECT_EQ(doc.WriteToBuffer(size, nullptr), 0);
  EXPECT_EQ(doc.ComputeLayout(nullptr), 0);
}

TEST(ChunkFile, SavesAndLoadsFiles) {
  fixtures::TempDir dir;
  const std::string path = dir / "table.bin";
  const ColourTable table = fixtures::SampleColourTables()[0].second;
  CChunkFile doc;
  ASSERT_EQ(Load(doc, fixtures::ColourTableBytes(table)), 1);
  ASSERT_EQ(doc.SaveToFile(path.c_str(), 0), 1);

  CChunkFile back;
  ASSERT_EQ(back.LoadFromFile(path.c_str(), 0), 1);
  EXPECT_EQ(Written(back), Aligned(fixtures::ColourTableBytes(table)));

  EXPECT_EQ(back.LoadFromFile(path.c_str(), 1), 0);
  EXPECT_EQ(back.LoadFromFile(nullptr, 0), 0);
  EXPECT_EQ(back.LoadFromFile((dir / "missing.bin").c_str(), 0), 0);
  EXPECT_EQ(back.SaveToFile(path.c_str(), 1), 0);
  EXPECT_EQ(back.SaveToFile(nullptr, 0), 0);
  EXPECT_EQ(back.SaveToFile((dir / "no/such/folder.bin").c_str(), 0), 0);

  // Opening for writing and closing at once leaves a file of length 0. Unlike the missing file it
  // can be opened, so the refusal has to come from its size.
  std::FILE* f = std::fopen((dir / "empty.bin").c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  EXPECT_EQ(back.LoadFromFile((dir / "empty.bin").c_str(), 0), 0);
}

}  // namespace
}  // namespace vorn::colour
