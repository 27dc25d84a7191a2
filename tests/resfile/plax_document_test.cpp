/*
 * Checks how a tagged binary tree document is read, written, changed and refused. Mode 1 parses
 * the bytes into a tree that can be edited, sorted and saved; mode 0 keeps a file index that
 * answers read queries from the stored bytes and refuses changes. Many expectations rest on one
 * 122-byte reference document, held in both byte orders, which tests open through Opened, verify
 * with ExpectExampleTree or damage with Patched at fixed offsets. Those offsets, the expected
 * sizes and the error codes depend on its layout, so changing the reference bytes affects many
 * tests at once.
 */
#include "common/resfile/plax_document.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "plax_test_support.h"
#include "tools/fixtures/plax_builder.h"
#include "tools/fixtures/temp_dir.h"

using namespace vorn::resfile;
using plax_test::kExampleBig;
using plax_test::kExampleLittle;
using plax_test::P;
using vorn::codec::ByteOrder;
using vorn::fixtures::PlaxBuilder;
using vorn::fixtures::PutU32;
using vorn::fixtures::ReadFileBytes;
using vorn::fixtures::TempDir;
using vorn::fixtures::WriteFileBytes;

namespace {

// One way of opening a document: from memory or from a file, in mode 1
// (in-memory tree) or 0 (file index).
struct Source {
  // True sends the bytes through a temporary file before opening; false opens the caller's buffer
  // directly.
  bool file;
  uint32_t mode;
};
// The order matters: CheckItemCountsNamesTheCountThatDoesNotFit picks indices 1 and 3 as the two
// mode 0 sources and index 0 as a parsed tree.
const Source kSources[] = {{false, 1}, {false, 0}, {true, 1}, {true, 0}};

// Builds the trace label of a failing combination, for example "file mode 0" for {true, 0}.
std::string Name(const Source& s) { return std::string(s.file ? "file" : "memory") + " mode " + std::to_string(s.mode); }

// Opens a document from one Source and keeps what it depends on alive. The temporary directory is
// a member rather than a local of the constructor because a mode 0 document goes back to its file
// on each query, so the file has to outlive the opening.
class Opened {
 public:
  // Stores the outcome in result instead of asserting it, so that tests can also expect a refusal.
  // The write is checked with EXPECT because a fatal gtest assertion returns from its function and
  // cannot be used in a constructor.
  Opened(const std::vector<uint8_t>& bytes, const Source& src) {
    if (src.file) {
      path_ = dir_ / "doc.plx";
      EXPECT_TRUE(WriteFileBytes(path_, bytes));
      result = doc.OpenPlaxDocument(path_.c_str(), src.mode);
    } else {
      result = doc.OpenPlaxDocumentFromMemory(bytes.data(), bytes.size(), src.mode);
    }
  }
  CPlaxDocument doc;
  // Return code of the open call; 0 means that doc can be queried.
  uint32_t result = 0;

 private:
  TempDir dir_;
  std::string path_;
};

// Reads every value of the reference document and checks it against the tree.
void ExpectExampleTree(CPlaxDocument& doc) {
  uint32_t type = 0, count = 0;
  uint32_t u32 = 0;
  ASSERT_EQ(doc.GetItemValue(P({0x40000001}).data(), &type, &count, &u32, 1, nullptr), 0u);
  EXPECT_EQ(type, 5u);
  EXPECT_EQ(u32, 7u);
  char text[4] = {};
  // The capacity of 4 counts the end mark: "abc" is stored with count 4, not 3.
  ASSERT_EQ(doc.GetItemValue(P({0x40000002}).data(), &type, &count, text, 4, nullptr), 0u);
  EXPECT_EQ(type, 51u);
  EXPECT_EQ(count, 4u);
  EXPECT_STREQ(text, "abc");
  uint16_t v16[3] = {};
  // A null buffer with capacity 0 is a size query: it returns the short-buffer code but still
  // fills in type and count, which is how a caller learns that three elements are needed.
  EXPECT_EQ(doc.GetItemValue(P({0x40000003}).data(), &type, &count, nullptr, 0, nullptr), PLAX_ERR_INSUFFICENT_BUFFER);
  EXPECT_EQ(type, 3u);
  EXPECT_EQ(count, 3u);
  // Capacity is in elements, not bytes: 2 is refused for the three stored values, and 3 is enough
  // although they take 6 bytes.
  EXPECT_EQ(doc.GetItemValue(P({0x40000003}).data(), &type, &count, v16, 2, nullptr), PLAX_ERR_INSUFFICENT_BUFFER);
  ASSERT_EQ(doc.GetItemValue(P({0x40000003}).data(), &type, &count, v16, 3, nullptr), 0u);
  EXPECT_EQ(v16[0], 1);
  EXPECT_EQ(v16[2], 3);
  uint8_t b = 0;
  ASSERT_EQ(doc.GetItemValue(P({0x40000004, 1}).data(), &type, &count, &b, 1, nullptr), 0u);
  EXPECT_EQ(b, 42);

  uint32_t n = 0;
  // An empty path names the directory the query starts from, here the root.
  ASSERT_EQ(doc.GetChildCount(P({}).data(), &n, nullptr), 0u);
  EXPECT_EQ(n, 4u);
  ASSERT_EQ(doc.GetChildCount(P({0x40000004}).data(), &n, nullptr), 0u);
  EXPECT_EQ(n, 1u);
  uint32_t id = 0;
  // Children are addressed by zero-based position, so 3 is the last of four. For a sub-directory
  // the count is the byte length of its block: 4 for the entry count plus 16 for its single entry
  // gives 20.
  ASSERT_EQ(doc.GetChildInfo(P({}).data(), 3, &id, &type, &count, nullptr), 0u);
  EXPECT_EQ(id, 0x40000004u);
  EXPECT_EQ(type, 71u);
  EXPECT_EQ(count, 20u);
  EXPECT_EQ(doc.GetChildInfo(P({}).data(), 4, &id, &type, &count, nullptr), PLAX_ERR_NOTSUPPORT);  // one past the end

  // A sub-directory handle resolves paths from there.
  PlaxDirHandle h = 0;
  ASSERT_EQ(doc.GetSubDirectory(P({0x40000004}).data(), &h), 0u);
  b = 0;
  ASSERT_EQ(doc.GetItemValue(P({1}).data(), &type, &count, &b, 1, &h), 0u);
  EXPECT_EQ(b, 42);
  // With a handle, the empty path means the handle's directory, so the answer is 1 and not the
  // root's 4.
  ASSERT_EQ(doc.GetChildCount(P({}).data(), &n, &h), 0u);
  EXPECT_EQ(n, 1u);

  // Paths that go wrong.
  EXPECT_EQ(doc.GetItemValue(P({0x40000009}).data(), &type, &count, &u32, 1, nullptr), PLAX_ERR_NOTSUPPORT);
  // An id that does not exist gives NOTSUPPORT, whereas an existing item of the wrong kind gives
  // PARAM: here a path tries to descend through a plain value, and below a value is used as a
  // directory.
  EXPECT_EQ(doc.GetItemValue(P({0x40000001, 1}).data(), &type, &count, &u32, 1, nullptr), PLAX_ERR_PARAM);
  EXPECT_EQ(doc.GetChildCount(P({0x40000001}).data(), &n, nullptr), PLAX_ERR_PARAM);
  EXPECT_EQ(doc.GetSubDirectory(P({0x40000001}).data(), &h), PLAX_ERR_PARAM);
}

// Runs two byte orders through four sources, eight openings in all. The expected values are the
// same for each, which shows that conversion to host order happens inside the document class and
// not in its callers.
TEST(PlaxDocument, ReferenceDocumentReadsTheSameEverywhere) {
  for (const auto* bytes : {&kExampleLittle, &kExampleBig}) {
    ASSERT_EQ(bytes->size(), 122u);
    for (const auto& src : kSources) {
      SCOPED_TRACE(Name(src) + (bytes == &kExampleBig ? " big-endian" : " little-endian"));
      Opened o(*bytes, src);
      ASSERT_EQ(o.result, 0u);
      EXPECT_STREQ(o.doc.magic(), "PLAX");
      // The mark stays readable after opening: 0x1111 for the big-endian bytes, 0 for the
      // little-endian ones.
      EXPECT_EQ(o.doc.mark(), bytes == &kExampleBig ? 0x1111 : 0);
      EXPECT_EQ(o.doc.major(), 1);
      EXPECT_EQ(o.doc.minor(), 0);
      ExpectExampleTree(o.doc);
    }
  }
}

TEST(PlaxDocument, WritingGivesTheReferenceBytes) {
  // From the builder.
  PlaxBuilder b = plax_test::ExampleBuilder();
  EXPECT_EQ(b.Image(0), kExampleLittle);
  EXPECT_EQ(b.Image(0x1111), kExampleBig);

  // From a parsed tree, into memory (over a dirty buffer) and into a file,
  // in either byte order whatever the order that was read.
  TempDir dir;
  for (const auto* in : {&kExampleLittle, &kExampleBig}) {
    CPlaxDocument doc;
    ASSERT_EQ(doc.OpenPlaxDocumentFromMemory(in->data(), in->size(), 1), 0u);
    // One parsed document is saved in both orders in turn, so the first save must leave the tree's
    // values unchanged for the second to match.
    for (uint16_t mark : {uint16_t{0}, uint16_t{0x1111}}) {
      const auto& expect = mark == 0x1111 ? kExampleBig : kExampleLittle;
      // 200 bytes is more than the 122 needed. The 0xAA filling would show through wherever the
      // writer skipped a byte, such as the unused part of an inline value field, so zero padding
      // has to be written explicitly.
      std::vector<uint8_t> image(200, 0xAA);
      uint32_t needed = 0;
      ASSERT_EQ(doc.SavePlaxDocumentToMemory(image.data(), image.size(), &needed, mark), 0u);
      ASSERT_EQ(needed, 122u);
      image.resize(needed);
      EXPECT_EQ(image, expect);
      // Saving also updates the document's own mark to the order just written, replacing the one
      // it was read with.
      EXPECT_EQ(doc.mark(), mark);
      const std::string path = dir / "out.plx";
      // The second pass saves over the first one's file, and the comparison covers the whole file,
      // so no old bytes may remain after the new content.
      ASSERT_EQ(doc.SavePlaxDocument(path.c_str(), mark), 0u);
      EXPECT_EQ(ReadFileBytes(path), expect);
    }
  }
}

// The smallest document is 32 bytes: a 28-byte header and a root block that holds only its 4-byte
// entry count of zero.
TEST(PlaxDocument, EmptyRootAndSizeQuery) {
  PlaxBuilder b;
  uint32_t needed = 0;
  // A null buffer of size 0 asks for the size: the call reports a short buffer and still sets
  // needed.
  EXPECT_EQ(b.document().SavePlaxDocumentToMemory(nullptr, 0, &needed, 0), PLAX_ERR_INSUFFICENT_BUFFER);
  EXPECT_EQ(needed, 32u);
  std::vector<uint8_t> image(32, 0xEE);
  // One byte short is refused as well; the limit is exact, since 32 succeeds on the next line.
  EXPECT_EQ(b.document().SavePlaxDocumentToMemory(image.data(), 31, &needed, 0), PLAX_ERR_INSUFFICENT_BUFFER);
  ASSERT_EQ(b.document().SavePlaxDocumentToMemory(image.data(), 32, &needed, 0), 0u);
  // Bytes 4 and 5 are the mark, 6 and 7 the version with the minor number first (0, then 1), and 8
  // to 11 the root's offset, 28. The last four bytes are the root's entry count.
  const std::vector<uint8_t> expect = {'P', 'L', 'A', 'X', 0, 0, 0, 1, 28, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(image, expect);
  // The buffer is large enough here, so the refusal comes from the missing size pointer alone:
  // needed is required even when the caller already knows the size.
  EXPECT_EQ(b.document().SavePlaxDocumentToMemory(image.data(), 32, nullptr, 0), PLAX_ERR_PARAM);
}

TEST(PlaxDocument, ValueLayoutEdges) {
  // 4 bytes inline, 5 bytes out of line; count 0 writes a zero value field;
  // a text of count 1 holds only its end mark; an empty sub-directory has count 4.
  PlaxBuilder b;
  b.U16({1}, {0x1234})
      .Bytes({2}, {1, 2, 3, 4, 5}, kPlaxTypeRaw)
      .Text({3}, "")
      .Empty({4}, kPlaxType32)
      .Directory({5})
      .U64({6}, {0x0102030405060708ull});
  // The big-endian form is used so that the expected bytes below read in the same order as the
  // numbers they stand for.
  const std::vector<uint8_t> img = b.Image(0x1111);
  const size_t t = 28 + 4;  // the root's table
  // Cuts out one 16-byte entry: id, type, count and value field, 4 bytes each. The field holds the
  // data itself when that fits in 4 bytes, otherwise an offset counted from the start of the block
  // and not of the document.
  auto entry = [&](int i) { return std::vector<uint8_t>(img.begin() + t + 16 * i, img.begin() + t + 16 * i + 16); };
  const size_t data = t + 16 * 6;  // the root's data area, at 28 + 100
  // A single 16-bit value sits at the front of the field and zeros fill the rest, even in
  // big-endian form; it is not widened to a 32-bit number.
  EXPECT_EQ(entry(0), (std::vector<uint8_t>{0, 0, 0, 1, 0, 0, 0, 3, 0, 0, 0, 1, 0x12, 0x34, 0, 0}));
  EXPECT_EQ(entry(1), (std::vector<uint8_t>{0, 0, 0, 2, 0, 0, 0, 99, 0, 0, 0, 5, 0, 0, 0, 100}));  // at 4 + 16*6
  EXPECT_EQ(entry(2), (std::vector<uint8_t>{0, 0, 0, 3, 0, 0, 0, 51, 0, 0, 0, 1, 0, 0, 0, 0}));
  EXPECT_EQ(entry(3), (std::vector<uint8_t>{0, 0, 0, 4, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(entry(4), (std::vector<uint8_t>{0, 0, 0, 5, 0, 0, 0, 71, 0, 0, 0, 4, 0, 0, 0, 105}));  // 100 + 5
  EXPECT_EQ(entry(5), (std::vector<uint8_t>{0, 0, 0, 6, 0, 0, 0, 25, 0, 0, 0, 1, 0, 0, 0, 109}));  // 105 + 4
  // Only three items use the data area: 5 raw bytes, the 4-byte block of the empty sub-directory
  // and the 8-byte value. They follow one another without alignment padding, which is why offsets
  // such as 105 and 109 are odd.
  ASSERT_EQ(img.size(), data + 5 + 4 + 8);
  EXPECT_EQ(std::vector<uint8_t>(img.begin() + data, img.begin() + data + 5), (std::vector<uint8_t>{1, 2, 3, 4, 5}));
  EXPECT_EQ(std::vector<uint8_t>(img.begin() + data + 5, img.begin() + data + 9), (std::vector<uint8_t>{0, 0, 0, 0}));
  // A 64-bit value is stored as two 32-bit halves, low half first, and each half is swapped on its
  // own. That turns 0x0102030405060708 into 5 6 7 8 1 2 3 4, not into a plain 8-byte big-endian
  // number.
  EXPECT_EQ(std::vector<uint8_t>(img.end() - 8, img.end()), (std::vector<uint8_t>{5, 6, 7, 8, 1, 2, 3, 4}));

  // And back, in both containers.
  for (uint32_t mode : {1u, 0u}) {
    CPlaxDocument doc;
    ASSERT_EQ(doc.OpenPlaxDocumentFromMemory(img.data(), img.size(), mode), 0u);
    uint32_t type, count;
    uint64_t v64 = 0;
    ASSERT_EQ(doc.GetItemValue(P({6}).data(), &type, &count, &v64, 1, nullptr), 0u);
    EXPECT_EQ(v64, 0x0102030405060708ull);
    uint32_t dummy = 5;
    // Reading an item of count 0 succeeds and leaves the caller's buffer alone, so dummy keeps its
    // 5. A caller must look at count before using the buffer.
    EXPECT_EQ(doc.GetItemValue(P({4}).data(), &type, &count, &dummy, 1, nullptr), 0u);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(dummy, 5u);
    char empty = 'x';
    // Unlike the count 0 item, an empty text does write to the buffer: its one element is the end
    // mark.
    ASSERT_EQ(doc.GetItemValue(P({3}).data(), &type, &count, &empty, 1, nullptr), 0u);
    EXPECT_EQ(empty, '\0');
  }
}

// ---- Malformed documents -------------------------------------------------------------------

struct Malformed {
  // Label for the failure trace.
  const char* what;
  std::vector<uint8_t> bytes;
  // Results of opening from memory and from a file, in mode 1; for mode 0
  // (from memory) the result of the open or else of reading the whole root.
  uint32_t memory_mode1, file_mode1, walk_mode0;
};

// Takes the bytes by value, so the shared reference document stays intact and calls can be nested
// to change several fields, as the type-61 case does.
std::vector<uint8_t> Patched(std::vector<uint8_t> b, size_t at, uint32_t v) {
  PutU32(b, at, v);
  return b;
}

// Offsets into the 122 bytes: header 0 to 27, root entry count at 28, four 16-byte entries at 32,
// 48, 64 and 80, the three 16-bit values at 96 and the sub-directory's block from 102 to the end.
// Within an entry, +0 is the id, +4 the type, +8 the count and +12 the value field.
std::vector<Malformed> MalformedCases() {
  const auto& ex = kExampleLittle;
  std::vector<Malformed> cases;
  std::vector<uint8_t> bad_magic = ex;
  bad_magic[3] = 'Y';
  cases.push_back({"bad magic", bad_magic, PLAX_ERR_FILE_READ, PLAX_ERR_FILE_READ, PLAX_ERR_FILE_READ});
  // When the bytes run out, the code depends on the source: MEMORY_ACCESS from memory, FILE_READ
  // from a file. Contradictions inside the document, such as an overflowing count, give PARAM from
  // both.
  cases.push_back({"7-byte header", std::vector<uint8_t>(ex.begin(), ex.begin() + 7), PLAX_ERR_MEMORY_ACCESS,
                   PLAX_ERR_FILE_READ, PLAX_ERR_MEMORY_ACCESS});
  // Offset 8 of the header holds the root's position; 500 lies beyond the 122 bytes.
  cases.push_back({"root past the end", Patched(ex, 8, 500), PLAX_ERR_UNKNOWN, PLAX_ERR_FILE_READ, PLAX_ERR_UNKNOWN});
  // Entry 2 (the 16-bit values, at 64) with a count whose byte size needs more than 32 bits.
  cases.push_back({"count overflows", Patched(ex, 64 + 8, 0x80000001), PLAX_ERR_PARAM, PLAX_ERR_PARAM, PLAX_ERR_PARAM});
  // ... or whose bytes run past the end of the document.
  cases.push_back({"data past the end", Patched(ex, 64 + 8, 30), PLAX_ERR_MEMORY_ACCESS, PLAX_ERR_FILE_READ,
                   PLAX_ERR_MEMORY_ACCESS});
  // The values placed over the root's own table.
  cases.push_back({"data over the table", Patched(ex, 64 + 12, 4), PLAX_ERR_PARAM, PLAX_ERR_PARAM, PLAX_ERR_PARAM});
  // A root entry count whose table cannot be in the document.
  cases.push_back({"huge entry count", Patched(ex, 28, 0x7FFFFFFF), PLAX_ERR_PARAM, PLAX_ERR_PARAM, PLAX_ERR_PARAM});
  // Six entries need 4 + 6 * 16 = 100 bytes from offset 28, which ends at 128, past the 122
  // available. This is the range failure, while the huge count above is refused as PARAM.
  cases.push_back({"entry count past the end", Patched(ex, 28, 6), PLAX_ERR_MEMORY_ACCESS, PLAX_ERR_FILE_READ,
                   PLAX_ERR_MEMORY_ACCESS});
  // The sub-directory (entry 3 at 80) pointing at its parent's block: a cycle.
  cases.push_back({"sub-directory cycle", Patched(ex, 80 + 12, 0), PLAX_ERR_PARAM, PLAX_ERR_PARAM, PLAX_ERR_PARAM});
  // The sub-directory's block longer than its parent's data.
  cases.push_back({"sub-block past its parent", Patched(ex, 80 + 8, 21), PLAX_ERR_MEMORY_ACCESS, PLAX_ERR_FILE_READ,
                   PLAX_ERR_MEMORY_ACCESS});
  // The text without its end mark.
  std::vector<uint8_t> unterminated = ex;
  // The text lies inline at 60 to 63, so 63 is its fourth byte, the end mark.
  unterminated[63] = 0x9B;
  cases.push_back({"text without end mark", unterminated, PLAX_ERR_PARAM, PLAX_ERR_PARAM, PLAX_ERR_PARAM});
  // An entry type outside the table.
  cases.push_back({"unknown type", Patched(ex, 64 + 4, 7), PLAX_ERR_ALLOC_MEM, PLAX_ERR_ALLOC_MEM, PLAX_ERR_PARAM});
  // Id 0x40000003 repeated in entry 0 with another width (the 32-bit 7).
  cases.push_back({"repeated id, other width", Patched(ex, 32, 0x40000003), PLAX_ERR_PARAM, PLAX_ERR_PARAM, 0});
  // A type-61 entry with two records.
  std::vector<uint8_t> rec = Patched(Patched(ex, 64 + 4, 61), 64 + 8, 2);
  // The type and count of entry 2 are both replaced, giving two records of 12 bytes, 24 in all;
  // this is refused in both modes.
  cases.push_back({"two 12-byte records", rec, PLAX_ERR_PARAM, PLAX_ERR_PARAM, PLAX_ERR_PARAM});
  return cases;
}

// Each case is opened three ways, because the code can differ between memory and file and between
// the tree and the index. A new case therefore needs all three expectations.
TEST(PlaxMalformed, RefusedWithTheirCodes) {
  TempDir dir;
  for (const auto& c : MalformedCases()) {
    SCOPED_TRACE(c.what);
    CPlaxDocument mem;
    EXPECT_EQ(mem.OpenPlaxDocumentFromMemory(c.bytes.data(), c.bytes.size(), 1), c.memory_mode1);
    const std::string path = dir / "bad.plx";
    ASSERT_TRUE(WriteFileBytes(path, c.bytes));
    CPlaxDocument file;
    EXPECT_EQ(file.OpenPlaxDocument(path.c_str(), 1), c.file_mode1);

    CPlaxDocument index;
    uint32_t r = index.OpenPlaxDocumentFromMemory(c.bytes.data(), c.bytes.size(), 0);
    PlaxValueList values;
    // The index may accept at opening what it refuses on reading, so r holds whichever failure
    // comes first. Reading the root does not compare ids, which is why the repeated-id case ends
    // with 0 here but is refused as a tree.
    if (r == 0) r = index.GetAllValues(P({}).data(), &values, nullptr);
    EXPECT_EQ(r, c.walk_mode0);
  }
}

// The patches all hit entry 3. Offset 0 makes the root its own child and 8 lies inside the root's
// table, which starts at 4. Length 21 ends at 102 + 21 = 123, one past the document, and 19 is one
// less than the 20 bytes its single entry needs.
TEST(PlaxMalformed, FileIndexRefusesBrokenSubDirectories) {
  // The cases the file index only meets when a query walks into them.
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    uint32_t expect;
  } const cases[] = {
      {"cycle", Patched(kExampleLittle, 80 + 12, 0), PLAX_ERR_PARAM},
      {"over the parent's table", Patched(kExampleLittle, 80 + 12, 8), PLAX_ERR_PARAM},
      {"longer than the document", Patched(kExampleLittle, 80 + 8, 21), PLAX_ERR_MEMORY_ACCESS},
      {"shorter than its table", Patched(kExampleLittle, 80 + 8, 19), PLAX_ERR_PARAM},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CPlaxDocument doc;
    // Opening succeeds although the sub-directory is broken, because the index does not examine it
    // until a query goes there.
    ASSERT_EQ(doc.OpenPlaxDocumentFromMemory(c.bytes.data(), c.bytes.size(), 0), 0u);
    uint32_t type, count;
    uint8_t b;
    EXPECT_EQ(doc.GetItemValue(P({0x40000004, 1}).data(), &type, &count, &b, 1, nullptr), c.expect);
    PlaxDirHandle h;
    EXPECT_EQ(doc.GetSubDirectory(P({0x40000004}).data(), &h), c.expect);
    PlaxValueList values;
    // The third way into the same block, by position in the root instead of by id; it must report
    // the same code as the path and the handle.
    EXPECT_EQ(doc.GetAllValuesAt(3, &values, nullptr), c.expect);
  }
  // An unterminated text is refused when it is read.
  std::vector<uint8_t> unterminated = kExampleLittle;
  // Overwrites the end mark in the last byte of the inline text field.
  unterminated[63] = 0x9B;
  CPlaxDocument doc;
  ASSERT_EQ(doc.OpenPlaxDocumentFromMemory(unterminated.data(), unterminated.size(), 0), 0u);
  uint32_t type, count;
  char text[4];
  EXPECT_EQ(doc.GetItemValue(P({0x40000002}).data(), &type, &count, text, 4, nullptr), PLAX_ERR_PARAM);
}

// Tries the limit itself and one more, so that an off-by-one in the depth check fails one of the
// two.
TEST(PlaxMalformed, NestingDeeperThanTheLimitIsRefused) {
  for (int depth : {kPlaxMaxDepth, kPlaxMaxDepth + 1}) {
    PlaxBuilder b;
    // With depth d the path has d + 1 ids: d sub-directories and the value. The id 7 can be
    // repeated because each level is looked up on its own.
    std::vector<uint32_t> path(static_cast<size_t>(depth) + 1, 7);
    b.Bytes(path, {1});  // `depth` sub-directories, then the value
    const std::vector<uint8_t> img = b.Image();
    CPlaxDocument doc;
    // The image comes from the builder, which writes the deeper tree too; the limit is enforced
    // when it is parsed back.
    EXPECT_EQ(doc.OpenPlaxDocumentFromMemory(img.data(), img.size(), 1), depth > kPlaxMaxDepth ? PLAX_ERR_PARAM : 0u)
        << depth;
  }
}

// ---- Opening ----------------------------------------------------------------------------------------

TEST(PlaxDocument, OpenFailures) {
  TempDir dir;
  const std::string missing = dir / "missing.plx";
  CPlaxDocument doc;
  EXPECT_EQ(doc.OpenPlaxDocument(missing.c_str(), 1), PLAX_ERR_FILE_OPEN);
  EXPECT_EQ(doc.OpenPlaxDocument(missing.c_str(), 0), PLAX_ERR_FILE_OPEN);
  // A null path gives different codes by mode: FILE_OPEN for the tree, ALLOC_MEM for the index.
  // Null memory gives ALLOC_MEM in both.
  EXPECT_EQ(doc.OpenPlaxDocument(nullptr, 1), PLAX_ERR_FILE_OPEN);
  EXPECT_EQ(doc.OpenPlaxDocument(nullptr, 0), PLAX_ERR_ALLOC_MEM);
  EXPECT_EQ(doc.OpenPlaxDocumentFromMemory(nullptr, 10, 0), PLAX_ERR_ALLOC_MEM);
  EXPECT_EQ(doc.OpenPlaxDocumentFromMemory(nullptr, 10, 1), PLAX_ERR_ALLOC_MEM);
  // The claimed size is far larger than the real 122-byte array, so the call has to refuse it
  // before touching the bytes. INT32_MAX is thus an upper bound on the size.
  EXPECT_EQ(doc.OpenPlaxDocumentFromMemory(kExampleLittle.data(), size_t{INT32_MAX} + 1, 1), PLAX_ERR_PARAM);

  // A document that was never opened answers queries with NOTSUPPORT, the same code as after
  // ClosePlaxDocument below.
  CPlaxDocument never;
  uint32_t type, count, n;
  EXPECT_EQ(never.GetItemValue(P({1}).data(), &type, &count, nullptr, 0, nullptr), PLAX_ERR_NOTSUPPORT);
  EXPECT_EQ(never.GetChildCount(P({}).data(), &n, nullptr), PLAX_ERR_NOTSUPPORT);
  EXPECT_EQ(never.ParsePlaxHeader(nullptr), PLAX_ERR_PARAM);

  // Reopening starts over on the new document.
  ASSERT_EQ(doc.OpenPlaxDocumentFromMemory(kExampleBig.data(), kExampleBig.size(), 1), 0u);
  ASSERT_EQ(doc.OpenPlaxDocumentFromMemory(kExampleLittle.data(), kExampleLittle.size(), 1), 0u);
  // The mark of the big-endian document opened just before must not survive into the second one.
  EXPECT_EQ(doc.mark(), 0);
  ExpectExampleTree(doc);
  doc.ClosePlaxDocument();
  EXPECT_STREQ(doc.magic(), "");
  EXPECT_EQ(doc.GetChildCount(P({}).data(), &n, nullptr), PLAX_ERR_NOTSUPPORT);
}

// Header bytes 4 to 7: the two known marks with a version 1.x open and keep
// the version; any other mark, and any other major version, is refused
// with the reason, however the document is opened.
TEST(PlaxDocument, MarksAndVersions) {
  struct Case {
    const char* name;
    uint16_t mark;
    uint8_t major, minor;
    const char* fault;  // NULL: opens
  } cases[] = {
      {"little-endian 1.0", 0, 1, 0, nullptr},
      {"little-endian 1.3", 0, 1, 3, nullptr},
      {"big-endian 1.3", 0x1111, 1, 3, nullptr},
      {"mark 0x2222", 0x2222, 1, 0, "byte-order mark 0x2222 unknown"},
      {"mark 0x0001", 0x0001, 1, 0, "byte-order mark 0x0001 unknown"},
      {"mark 0x1100", 0x1100, 1, 0, "byte-order mark 0x1100 unknown"},
      {"little-endian 2.0", 0, 2, 0, "version 2.0 unknown"},
      {"big-endian 0.9", 0x1111, 0, 9, "version 0.9 unknown"},
  };
  for (const Case& c : cases) {
    // Starts from the bytes of the matching order, so that a case with a known mark and version
    // 1.x is a sound document throughout. The refused marks use the little-endian bytes.
    std::vector<uint8_t> b = c.mark == 0x1111 ? kExampleBig : kExampleLittle;
    // The mark is written low byte first for each case. For 0x1111 both bytes are equal, so the
    // order can be recognised before the reader knows which one applies.
    b[4] = static_cast<uint8_t>(c.mark & 0xFF);
    b[5] = static_cast<uint8_t>(c.mark >> 8);
    // The version is a 16-bit number in the document's own order with the major part high: 1.3 is
    // stored as 3, 1 in little-endian and as 1, 3 in big-endian form.
    b[6] = c.mark == 0x1111 ? c.major : c.minor;
    b[7] = c.mark == 0x1111 ? c.minor : c.major;
    for (const Source& src : kSources) {
      SCOPED_TRACE(std::string(c.name) + ", " + Name(src));
      Opened o(b, src);
      if (c.fault == nullptr) {
        ASSERT_EQ(o.result, 0u);
        EXPECT_EQ(o.doc.mark(), c.mark);
        EXPECT_EQ(o.doc.major(), c.major);
        EXPECT_EQ(o.doc.minor(), c.minor);
        // fault stays empty after a successful open; the text is set only together with an error
        // code.
        EXPECT_EQ(o.doc.fault(), "");
        ExpectExampleTree(o.doc);
      } else {
        EXPECT_EQ(o.result, PLAX_ERR_FILE_READ);
        EXPECT_EQ(o.doc.fault(), c.fault);
      }
    }
  }
}

// Every count of the stored tree is checked against its block, and the
// first one that does not fit is named; a sound document, a type without
// elements (it claims no bytes) and a parsed tree pass.
TEST(PlaxDocument, CheckItemCountsNamesTheCountThatDoesNotFit) {
  // Patches go into a copy of the little-endian reference. 28 and 102 are entry counts, 72, 88 and
  // 114 are item counts, and 36 and 40 are the type and count of entry 0. Setting 114 to 5 makes
  // five single bytes, too many for the 4-byte field, in a sub-directory block of only 20 bytes.
  struct Case {
    const char* name;
    std::vector<std::pair<size_t, uint32_t>> patches;  // u32s of the reference document
    const char* fault;
  } cases[] = {
      {"sound", {}, ""},
      {"root entry count", {{28, 0x7FFFFFFF}}, "root directory: entry count 2147483647 does not fit its block"},
      {"out-of-line value", {{72, 0x7FFFFFFF}}, "item 0x40000003: count 2147483647 does not fit its block"},
      {"sub-directory length", {{88, 0x7FFFFFFF}}, "item 0x40000004: count 2147483647 does not fit its block"},
      {"sub-directory entry count", {{102, 0x7FFFFFFF}},
       "item 0x40000004: entry count 2147483647 does not fit its block"},
      {"value inside the sub-directory", {{114, 5}}, "item 0x40000004/0x00000001: count 5 does not fit its block"},
      {"record of two elements", {{36, 61}, {40, 2}}, "item 0x40000001: count 2 does not fit its block"},
      {"type without elements", {{36, 7}, {40, 0x7FFFFFFF}}, ""},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> b = kExampleLittle;
    for (const auto& [at, value] : c.patches) PutU32(b, at, value);
    // Only the mode 0 sources are used, since parsing into a tree already refuses damage like this
    // at opening, and the check would never run.
    for (const Source& src : {kSources[1], kSources[3]}) {
      SCOPED_TRACE(std::string(c.name) + ", " + Name(src));
      Opened o(b, src);
      ASSERT_EQ(o.result, 0u);
      // The code is FILE_READ for each count that does not fit, from memory too; the text tells
      // them apart by the path of ids, written in hexadecimal and joined by slashes.
      EXPECT_EQ(o.doc.CheckItemCounts(), c.fault[0] == '\0' ? 0u : PLAX_ERR_FILE_READ);
      EXPECT_EQ(o.doc.fault(), c.fault);
    }
  }
  Opened parsed(kExampleLittle, kSources[0]);
  EXPECT_EQ(parsed.doc.CheckItemCounts(), 0u);
  CPlaxDocument never;
  EXPECT_EQ(never.CheckItemCounts(), PLAX_ERR_NOTSUPPORT);
}

// The writer writes only what the reader takes: an unknown mark is refused
// and nothing is written.
TEST(PlaxDocument, SavingRefusesUnknownMarks) {
  PlaxBuilder b;
  b.U32({0x40000001}, {7});
  TempDir dir;
  const std::string path = dir / "doc.plx";
  for (uint16_t mark : {uint16_t{0x2222}, uint16_t{0x0001}}) {
    SCOPED_TRACE(mark);
    uint32_t needed = 0;
    // The document needs 28 + 4 + 16 = 48 bytes, so 64 is enough and the mark is the only reason
    // for the refusal. The 0xAB filling shows that no byte was written before the mark was
    // checked.
    std::vector<uint8_t> image(64, 0xAB);
    EXPECT_EQ(b.document().SavePlaxDocumentToMemory(image.data(), image.size(), &needed, mark), PLAX_ERR_PARAM);
    EXPECT_EQ(image, std::vector<uint8_t>(64, 0xAB));
    EXPECT_EQ(b.document().SavePlaxDocument(path.c_str(), mark), PLAX_ERR_PARAM);
    // The mark must be rejected before the output file is created, or an empty file would be left
    // behind.
    EXPECT_FALSE(std::filesystem::exists(path));
  }
}

// ---- Container operations ---------------------------------------------------------------------------

TEST(PlaxDirectory, ChangingTheTree) {
  PlaxBuilder b;
  CPlaxDocument& doc = b.document();
  const uint8_t v = 5;
  ASSERT_EQ(doc.SetItemValue(P({7, 9}).data(), kPlaxType8, &v, 1), 0u);  // creates sub-directory 7
  uint32_t n = 0, type, count;
  ASSERT_EQ(doc.GetChildCount(P({7}).data(), &n, nullptr), 0u);
  EXPECT_EQ(n, 1u);
  const uint16_t w = 3;
  // An existing item keeps its type: setting 7/9 as a 16-bit value is refused, and the old 5 is
  // still there afterwards.
  EXPECT_EQ(doc.SetItemValue(P({7, 9}).data(), kPlaxType16, &w, 1), PLAX_ERR_PARAM);  // another type
  uint8_t got = 0;
  ASSERT_EQ(doc.GetItemValue(P({7, 9}).data(), &type, &count, &got, 1, nullptr), 0u);
  EXPECT_EQ(got, 5);
  EXPECT_EQ(doc.SetItemValue(P({7, 9, 1}).data(), kPlaxType8, &v, 1), PLAX_ERR_PARAM);  // 9 is no directory
  // The missing directory 8 would be created on the way, so the type has to be checked first or
  // the new directory undone; the next line shows that it is absent.
  EXPECT_EQ(doc.SetItemValue(P({8, 1}).data(), 7, &v, 1), PLAX_ERR_UNKNOWN);           // no such type
  EXPECT_EQ(doc.GetChildCount(P({8}).data(), &n, nullptr), PLAX_ERR_NOTSUPPORT);      // nothing left behind
  EXPECT_EQ(doc.SetItemValue(P({}).data(), kPlaxType8, &v, 1), PLAX_ERR_PARAM);
  EXPECT_EQ(doc.SetItemValue(P({3}).data(), kPlaxType8, &v, 0), PLAX_ERR_PARAM);

  CPlaxValue* item = nullptr;
  // item points into the tree and is used again by AddItem further down, so it must stay valid
  // while its parent is sorted and moved and another child is deleted.
  ASSERT_EQ(doc.FindItem(P({7, 9}).data(), &item), 0u);
  EXPECT_EQ(item->GetItemId(), 9u);

  auto* root = static_cast<CPlaxDirectory*>(doc.root());
  for (uint32_t id : {0x80000000u, 1u, 0x40000000u}) ASSERT_EQ(doc.SetItemValue(P({id}).data(), kPlaxType8, &v, 1), 0u);
  // Reads the root's ids in their current order, passing null for the outputs it does not need.
  auto ids = [&] {
    std::vector<uint32_t> out;
    uint32_t count_ = 0;
    root->GetChildCount(P({}).data(), &count_, nullptr);
    for (uint32_t i = 0; i < count_; ++i) {
      uint32_t id = 0;
      root->GetChildInfo(P({}).data(), static_cast<int32_t>(i), &id, nullptr, nullptr, nullptr);
      out.push_back(id);
    }
    return out;
  };
  // New children are appended, so the order is that of creation, with 7 first.
  EXPECT_EQ(ids(), (std::vector<uint32_t>{7, 0x80000000u, 1, 0x40000000u}));
  // As a signed number 0x80000000 is the lowest 32-bit value, so it comes before 1 in ascending
  // order; an unsigned comparison would put it last. The argument 1 below reverses the order.
  ASSERT_EQ(root->SortChildren(P({}).data(), 0), 0u);  // ids compared as signed numbers
  EXPECT_EQ(ids(), (std::vector<uint32_t>{0x80000000u, 1, 7, 0x40000000u}));
  ASSERT_EQ(root->SortChildren(P({}).data(), 1), 0u);
  EXPECT_EQ(ids(), (std::vector<uint32_t>{0x40000000u, 7, 1, 0x80000000u}));
  // The child is taken out and put back so that it ends at index 2: 0x40000000 leaves position 0,
  // and 7 and 1 each move up by one.
  ASSERT_EQ(root->MoveChild(P({}).data(), 0, 2), 0u);
  EXPECT_EQ(ids(), (std::vector<uint32_t>{7, 1, 0x40000000u, 0x80000000u}));
  // Positions run from 0 to 3 here. A target out of range gives PARAM, a source out of range
  // UNKNOWN.
  EXPECT_EQ(root->MoveChild(P({}).data(), 0, 4), PLAX_ERR_PARAM);
  EXPECT_EQ(root->MoveChild(P({}).data(), 4, 0), PLAX_ERR_UNKNOWN);
  ASSERT_EQ(root->DeleteItem(P({1}).data()), 0u);
  EXPECT_EQ(ids(), (std::vector<uint32_t>{7, 0x40000000u, 0x80000000u}));
  EXPECT_EQ(root->DeleteItem(P({}).data()), PLAX_ERR_PARAM);
  EXPECT_EQ(root->DeleteItem(P({1}).data()), PLAX_ERR_NOTSUPPORT);
  CPlaxValue* child = nullptr;
  // Three children are left, so 3 is one past the end and gives NOTSUPPORT, while a negative index
  // gives UNKNOWN.
  EXPECT_EQ(root->GetChildAt(3, &child), PLAX_ERR_NOTSUPPORT);
  EXPECT_EQ(root->GetChildAt(-1, &child), PLAX_ERR_UNKNOWN);

  // Copying an item in: the sub-directory is copied whole, an existing id
  // takes the data and keeps its type, a value of another kind is refused.
  ASSERT_EQ(root->AddItem(P({20, 21}).data(), item), 0u);  // item is 7/9
  ASSERT_EQ(doc.GetItemValue(P({20, 21, 9}).data(), &type, &count, &got, 1, nullptr), 0u);
  CPlaxValue* sub = nullptr;
  ASSERT_EQ(doc.FindItem(P({7}).data(), &sub), 0u);
  ASSERT_EQ(root->AddItem(P({20}).data(), sub), 0u);
  ASSERT_EQ(doc.GetItemValue(P({20, 7, 9}).data(), &type, &count, &got, 1, nullptr), 0u);
  EXPECT_EQ(got, 5);
  auto raw = CreatePlaxValue(9, kPlaxTypeRaw);
  const uint8_t six = 6;
  ASSERT_EQ(raw->SetData(&six, 1), 0u);
  // Raw data goes into the 8-bit item because both have elements of one byte. The stored type
  // stays kPlaxType8; the 32-bit item below has another width and is refused.
  ASSERT_EQ(root->AddItem(P({7}).data(), raw.get()), 0u);
  ASSERT_EQ(doc.GetItemValue(P({7, 9}).data(), &type, &count, &got, 1, nullptr), 0u);
  EXPECT_EQ(type, kPlaxType8);
  EXPECT_EQ(got, 6);
  auto wide = CreatePlaxValue(9, kPlaxType32);
  const uint32_t big = 1;
  ASSERT_EQ(wide->SetData(&big, 1), 0u);
  EXPECT_EQ(root->AddItem(P({7}).data(), wide.get()), PLAX_ERR_PARAM);
  EXPECT_EQ(root->AddItem(P({7, 9}).data(), wide.get()), PLAX_ERR_PARAM);  // 9 is no directory

  // Writing and reading back keeps ids, types, counts, data and order.
  uint32_t size = 0;
  ASSERT_EQ(root->GetWriteSize(&size), 0u);
  const std::vector<uint8_t> img = b.Image();
  // GetWriteSize covers the root block with everything below it but not the 28-byte header, which
  // has to be added for the size of the document.
  EXPECT_EQ(img.size(), size + 28u);
  CPlaxDocument back;
  ASSERT_EQ(back.OpenPlaxDocumentFromMemory(img.data(), img.size(), 1), 0u);
  uint32_t needed = 0;
  std::vector<uint8_t> again(img.size());
  ASSERT_EQ(back.SavePlaxDocumentToMemory(again.data(), again.size(), &needed, 0), 0u);
  EXPECT_EQ(again, img);
}

// Both documents have the same content, so the handle would fit by its structure; it is refused
// because it belongs to the other document. An arbitrary number is refused with the same code.
TEST(PlaxDirectory, HandlesFromElsewhereAreRefused) {
  PlaxBuilder a = plax_test::ExampleBuilder(), other = plax_test::ExampleBuilder();
  PlaxDirHandle h = 0;
  ASSERT_EQ(other.document().GetSubDirectory(P({0x40000004}).data(), &h), 0u);
  uint32_t type, count;
  uint8_t b;
  EXPECT_EQ(a.document().GetItemValue(P({1}).data(), &type, &count, &b, 1, &h), PLAX_ERR_PARAM);
  PlaxDirHandle junk = 0x1234;
  EXPECT_EQ(a.document().GetItemValue(P({1}).data(), &type, &count, &b, 1, &junk), PLAX_ERR_PARAM);
}

TEST(PlaxDirectory, RepeatedIdsInOneBlock) {
  // Id 0x40000001 in entries 0 and 2 (both 32-bit): the tree keeps one item in
  // the first position with the last value; the file index sees the first.
  PlaxBuilder b;
  b.U32({5}, {1}).U32({6}, {2}).U32({7}, {3});
  std::vector<uint8_t> img = b.Image();
  // Entry 2 starts at 32 + 2 * 16 = 64, and its id is the first field. The three items 5, 6, 7
  // become 5, 6, 5 with the values 1, 2, 3.
  PutU32(img, 32 + 32, 5);  // entry 2's id becomes 5
  CPlaxDocument tree, index;
  ASSERT_EQ(tree.OpenPlaxDocumentFromMemory(img.data(), img.size(), 1), 0u);
  ASSERT_EQ(index.OpenPlaxDocumentFromMemory(img.data(), img.size(), 0), 0u);
  uint32_t type, count, v = 0, n = 0;
  ASSERT_EQ(tree.GetChildCount(P({}).data(), &n, nullptr), 0u);
  // The second 5 was merged into the first instead of being added, which leaves 2 children.
  EXPECT_EQ(n, 2u);
  ASSERT_EQ(tree.GetItemValue(P({5}).data(), &type, &count, &v, 1, nullptr), 0u);
  EXPECT_EQ(v, 3u);
  ASSERT_EQ(index.GetItemValue(P({5}).data(), &type, &count, &v, 1, nullptr), 0u);
  EXPECT_EQ(v, 1u);
}

TEST(PlaxFileIndex, BulkReadsAndRefusedOperations) {
  PlaxBuilder b = plax_test::ExampleBuilder();
  b.Directory({0x40000005});
  const std::vector<uint8_t> img = b.Image(0x1111);
  CPlaxDocument doc;
  ASSERT_EQ(doc.OpenPlaxDocumentFromMemory(img.data(), img.size(), 0), 0u);
  // Starts with the wrong size on purpose: the call must set the length itself, here shrinking 9
  // to 5.
  PlaxValueList values(9);  // resized to the directory's entries
  ASSERT_EQ(doc.GetAllValues(P({}).data(), &values, nullptr), 0u);
  ASSERT_EQ(values.size(), 5u);
  EXPECT_EQ(values[0].id(), 0x40000001u);
  uint32_t u32 = 0;
  ASSERT_EQ(values[0].CopyValueBufferData(&u32, 1), 0u);
  EXPECT_EQ(u32, 7u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(values[1].data())), "abc");
  uint16_t v16[3];
  ASSERT_EQ(values[2].CopyValueBufferData(v16, 3), 0u);
  EXPECT_EQ(v16[1], 2);  // converted to host order
  // A sub-directory gives its stored block; an empty one the 4 bytes of its value field.
  ASSERT_EQ(values[3].GetValueBufferSize(), 20u);
  // The block of a sub-directory is handed out as stored, without conversion to host order, unlike
  // the plain values above.
  EXPECT_EQ(values[3].data()[3], 1);  // big-endian count 1
  ASSERT_EQ(values[4].GetValueBufferSize(), 4u);
  // The field holds the offset of the empty block: 4 + 5 * 16 = 84 for count and table, then 6
  // bytes of 16-bit values and 20 of the first sub-directory, giving 110.
  EXPECT_EQ(std::vector<uint8_t>(values[4].data(), values[4].data() + 4), (std::vector<uint8_t>{0, 0, 0, 110}));

  // The index is a position in the root's table, not an id; 3 is the entry of sub-directory
  // 0x40000004.
  ASSERT_EQ(doc.GetAllValuesAt(3, &values, nullptr), 0u);
  ASSERT_EQ(values.size(), 1u);
  EXPECT_EQ(values[0].data()[0], 42);
  EXPECT_EQ(doc.GetAllValuesAt(5, &values, nullptr), PLAX_ERR_PARAM);  // index N
  EXPECT_EQ(doc.GetAllValuesAt(0, &values, nullptr), PLAX_ERR_PARAM);  // not a sub-directory
  EXPECT_EQ(doc.GetAllValuesAt(-1, &values, nullptr), PLAX_ERR_PARAM);
  uint32_t id;
  EXPECT_EQ(doc.GetChildInfo(P({}).data(), -1, &id, nullptr, nullptr, nullptr), PLAX_ERR_NOTSUPPORT);

  const uint8_t one = 1;
  // The index is for reading only: setting a value, getting an item object and saving are all
  // refused, the last without creating a file.
  EXPECT_EQ(doc.SetItemValue(P({1}).data(), kPlaxType8, &one, 1), PLAX_ERR_NOTSUPPORT);
  CPlaxValue* item;
  EXPECT_EQ(doc.FindItem(P({0x40000001}).data(), &item), PLAX_ERR_NOTSUPPORT);
  uint32_t needed;
  EXPECT_EQ(doc.SavePlaxDocumentToMemory(nullptr, 0, &needed, 0), PLAX_ERR_NOTSUPPORT);
  TempDir dir;
  const std::string path = dir / "never.plx";
  EXPECT_EQ(doc.SavePlaxDocument(path.c_str(), 0), PLAX_ERR_NOTSUPPORT);
  EXPECT_FALSE(vorn::resfile::CFileHandle::FileExists(path.c_str()));

  CPlaxDocument tree;
  ASSERT_EQ(tree.OpenPlaxDocumentFromMemory(img.data(), img.size(), 1), 0u);
  // The reverse limit: bulk reads belong to the index and are refused on a parsed tree.
  EXPECT_EQ(tree.GetAllValues(P({}).data(), &values, nullptr), PLAX_ERR_NOTSUPPORT);
}

TEST(PlaxFileIndex, SizeQueriesAnswerOnlyCountsTheBlockHolds) {
  // The text (entry 1, inline) and the 16-bit values (entry 2) with counts
  // their bytes cannot hold: the size query refuses them rather than
  // answering a count that callers would size a buffer by.
  const struct {
    const char* what;
    size_t entry;
    uint32_t count;
    uint32_t expect;
  } cases[] = {
      {"text count maxed", 1, 0xFFFFFFFF, PLAX_ERR_PARAM},
      {"text past the end", 1, 0x00100000, PLAX_ERR_MEMORY_ACCESS},
      {"16-bit count maxed", 2, 0xFFFFFFFF, PLAX_ERR_PARAM},
      {"16-bit count past the end", 2, 30, PLAX_ERR_MEMORY_ACCESS},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // 32 + 16 * entry + 8 is the count field, that is 56 for the text and 72 for the 16-bit
    // values. 30 values need 60 bytes from offset 96, which ends at 156, beyond the 122 bytes.
    const std::vector<uint8_t> bytes = Patched(kExampleLittle, 32 + 16 * c.entry + 8, c.count);
    CPlaxDocument doc;
    ASSERT_EQ(doc.OpenPlaxDocumentFromMemory(bytes.data(), bytes.size(), 0), 0u);
    uint32_t type = 0, count = 0;
    const uint32_t id = 0x40000001 + static_cast<uint32_t>(c.entry);
    EXPECT_EQ(doc.GetItemValue(P({id}).data(), &type, &count, nullptr, 0, nullptr), c.expect);
    // count must stay 0 on a refusal, so that a caller who ignores the code does not allocate by
    // the bad number.
    EXPECT_EQ(count, 0u);
  }
}

// Removing the file after a successful open makes the next query fail, so the index holds no copy
// of the values. The file must stay in place for as long as the document is used.
TEST(PlaxFileIndex, RereadsItsFileOnEveryQuery) {
  TempDir dir;
  const std::string path = dir / "doc.plx";
  ASSERT_TRUE(WriteFileBytes(path, kExampleLittle));
  CPlaxDocument doc;
  ASSERT_EQ(doc.OpenPlaxDocument(path.c_str(), 0), 0u);
  ASSERT_EQ(std::remove(path.c_str()), 0);
  uint32_t type, count, v;
  EXPECT_EQ(doc.GetItemValue(P({0x40000001}).data(), &type, &count, &v, 1, nullptr), PLAX_ERR_UNKNOWN);
}

TEST(PlaxDocument, NamesAndMagic) {
  std::string out = "keep";
  // The directory's own kind of separator is used and not doubled when it is already at the end.
  EXPECT_EQ(CPlaxDocument::BuildPrintModeFileName(0, "/opt/drv", &out), 1);
  EXPECT_EQ(out, "/opt/drv/kqmc_pmi.plx");
  EXPECT_EQ(CPlaxDocument::BuildPrintModeFileName(0, "/opt/drv/", &out), 1);
  EXPECT_EQ(out, "/opt/drv/kqmc_pmi.plx");
  EXPECT_EQ(CPlaxDocument::BuildPrintModeFileName(0, "C:\\drv\\", &out), 1);
  EXPECT_EQ(out, "C:\\drv\\kqmc_pmi.plx");
  // "drv" contains no separator to go by, so no file name is added: the result is 0, yet out has
  // been overwritten with the directory.
  EXPECT_EQ(CPlaxDocument::BuildPrintModeFileName(0, "drv", &out), 0);
  EXPECT_EQ(out, "drv");
  out = "keep";
  // With 1 as the first argument out is not touched at all, unlike the failure above, so a caller
  // must check the result before using it.
  EXPECT_EQ(CPlaxDocument::BuildPrintModeFileName(1, "/opt/drv", &out), 0);
  EXPECT_EQ(out, "keep");

  EXPECT_TRUE(CPlaxDocument::IsPlaxMagic("PLAX", 4));
  // The length is tested as well as the characters: three matching bytes are not enough, and a
  // null pointer is refused even with length 4.
  EXPECT_FALSE(CPlaxDocument::IsPlaxMagic("PLA", 3));
  EXPECT_FALSE(CPlaxDocument::IsPlaxMagic("PLAY", 4));
  EXPECT_FALSE(CPlaxDocument::IsPlaxMagic(nullptr, 4));
}

}  // namespace
