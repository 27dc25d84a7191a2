// The resource parsers of the engine on builder output: the information
// text's rules, the fetcher's cache and unpacking, the small table modules
// and the cell form of screens.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "halftone/colour/lut_reader.h"
#include "halftone/ruk/job/ruk_error.h"
#include "halftone/ruk/tables/table_set.h"
#include "tests/ruk/engine_host.h"
#include "tools/fixtures/ruk_resources.h"

namespace vorn::testing {
namespace {

using namespace vorn::ht;
using fixtures::Bytes;

// A view, not a copy: b must outlive its use. A temporary lasts to the end of the full expression,
// which is enough where a parse is expected to fail; tests that go on using the parsed table keep
// the bytes in a named variable.
RUK_RESOURCE TablesOf(const Bytes& b) { return RUK_RESOURCE{b.data(), b.size()}; }

// Adds to the pool fixture a place for the information text, so that the text outlives the parse
// that reads it.
class ResourceTablesTest : public RukPoolTest {
 protected:
  // Clears the error state first, so a code read afterwards belongs to this parse. Each call
  // replaces text_, so finish with the table of one call before making the next.
  RUK_INFO_TABLE* Info(const std::vector<std::string>& lines, const std::string& eol = "\r\n") {
    text_ = fixtures::InfoText(lines, eol);
    SetErrorCode(0);
    return ParseInfoTable(TablesOf(text_), pool_);
  }
  Bytes text_;
};

TEST_F(ResourceTablesTest, InfoTableReadsNamesNumbersAndTexts) {
  std::vector<std::string> lines = fixtures::MinimalInfoLines();
  lines[2] += " H-RES";  // a key given twice: the first column counts
  lines[3] = "10 20 31 40 " + std::string(32, '7') + " M SCR GLOSS 36x0 360 PHOTO 0 2 100 100";
  // A number at the head of the media line is the base of the indices: GLOSS is the second name,
  // so the record gets 100 + 1 = 101. Without the number, further down, the same name gives 1.
  lines[6] = "100 PLAIN GLOSS MATTE";
  RUK_INFO_TABLE* t = Info(lines);
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(t->count, 1);
  const RUK_INFO_RECORD& r = t->records[0];
  EXPECT_EQ(r.cmmId, 10);
  EXPECT_EQ(r.bSmbId, -1) << "no bSMB-ID column";
  EXPECT_STREQ(r.inkSet, "") << "32 characters are stored empty";
  EXPECT_STREQ(r.micro, "M");
  EXPECT_EQ(r.halftone, 3);
  EXPECT_EQ(r.media, 101);
  EXPECT_EQ(r.hRes, -1) << "a letter after the digits";
  EXPECT_EQ(r.docTypeColour, 0);
  EXPECT_EQ(r.mDbg0, -1);
  EXPECT_EQ(FreeInfoTable(t, pool_), 0u);

  lines[6] = "PLAIN GLOSS MATTE";
  t = Info(lines);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->records[0].media, 1);
}

TEST_F(ResourceTablesTest, InfoTableLogicalLinesAndSplitAtSigns) {
  std::vector<std::string> lines = fixtures::MinimalInfoLines();
  lines[0] = "//";  // no digits: version 0
  lines[1] = "//anything";
  // The @ must be cut off before the value is read as a number. Left in place it would be a stray
  // character after the digits, and such a value reads as -1, as 36x0 does in the test above.
  lines[3] += "@";  // split off as a token of its own
  lines[6] = "GLOSS MATTE @";
  // The list runs on past the @ into this line, and the @ takes no index: GLOSS is 0, MATTE 1,
  // PLAIN 2. Inserting shifts the later lines by one, so the edits by index come first.
  lines.insert(lines.begin() + 7, "PLAIN");
  RUK_INFO_TABLE* t = Info(lines);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->records[0].media, 2);
  EXPECT_EQ(t->records[0].cDbG255, 100);
}

// Each case spoils one rule and expects a null table. Several refusals leave the error code at 0,
// so a caller has to test the pointer; the code alone does not show that the parse failed.
TEST_F(ResourceTablesTest, InfoTableRefusals) {
  struct Case {
    const char* what;
    std::vector<std::string> lines;
    std::string eol;
    uint32_t code;
  };
  std::vector<std::string> noEnd = fixtures::MinimalInfoLines();
  // Drops everything after the first data line, so the text stops while the parser is still
  // looking for the end of the data.
  noEnd.erase(noEnd.begin() + 4, noEnd.end());
  std::vector<std::string> longLine = fixtures::MinimalInfoLines();
  longLine[3] += " " + std::string(1100, 'a');
  std::vector<std::string> media = fixtures::MinimalInfoLines();
  for (int i = 0; i < 256; ++i) media[6] += " m";
  std::vector<std::string> doc = fixtures::MinimalInfoLines();
  for (int i = 0; i < 128; ++i) doc[8] += " d";
  std::vector<std::string> many(520, "x");
  std::vector<std::string> version = fixtures::MinimalInfoLines();
  version[0] = "//1234567890123456";
  const Case cases[] = {
      {"LF only", fixtures::MinimalInfoLines(), "\n", 0},
      {"CR only", fixtures::MinimalInfoLines(), "\r", 0},
      {"no data end", noEnd, "\r\n", 0},
      {"data line over 1024 bytes", longLine, "\r\n", 0},
      {"media line of 257 tokens", media, "\r\n", kInfoErrMedia},
      {"DocType line of 129 tokens", doc, "\r\n", kInfoErrDocType},
      {"more than 513 lines", many, "\r\n", kInfoErrLines},
      {"16-digit version", version, "\r\n", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Info clears the error state itself, so the code of one case cannot leak into the next.
    EXPECT_EQ(Info(c.lines, c.eol), nullptr);
    EXPECT_EQ(GetErrorCode(nullptr), c.code);
  }
}

// The host of a fetcher test: one buffer per id, counted.
struct FakeHost {
  std::vector<std::pair<uint32_t, Bytes>> items;
  int gets = 0, releases = 0;
  // Hands out the host's own bytes and ignores the kind. Only a hit is counted, so gets can be
  // compared with releases; an unknown id returns null and leaves the size alone.
  static void* Get(void* context, uint32_t* size, uint32_t id, uint32_t) {
    auto* h = static_cast<FakeHost*>(context);
    for (auto& [i, bytes] : h->items) {
      if (i != id) continue;
      ++h->gets;
      *size = static_cast<uint32_t>(bytes.size());
      return bytes.data();
    }
    return nullptr;
  }
  // Only counts. The bytes belong to items and stay valid after the release, so the test can still
  // compare against them.
  static void Release(void* context, void*) { ++static_cast<FakeHost*>(context)->releases; }
};

// Gives memcpy the int32_t length that the fetcher's copy callback takes. n must not be negative,
// as the cast would turn it into a huge size.
void* Copy(void* dst, const void* src, int32_t n) { return std::memcpy(dst, src, static_cast<size_t>(n)); }

TEST_F(ResourceTablesTest, FetcherCachesByIdAndUnpacks) {
  const Bytes smb = fixtures::SmbTableBytes(fixtures::MinimalSmbTable());
  Bytes truncated = fixtures::PackResource(smb);
  truncated.resize(truncated.size() - 1);
  Bytes claimsMore = fixtures::PackResource(smb);
  claimsMore[14] += 1;  // U larger than the stream decodes
  // Ids 1 and 2 carry the same table, plain and packed; 3 and 4 are packed streams that cannot be
  // decoded in full.
  FakeHost host{{{1, smb}, {2, fixtures::PackResource(smb)}, {3, truncated}, {4, claimsMore}}};
  RUK_FETCHER* f = CreateFetcher(&FakeHost::Get, &FakeHost::Release, &host, &Copy, pool_);
  ASSERT_NE(f, nullptr);

  const RUK_RESOURCE a = FetchResource(f, 1, 2);
  ASSERT_EQ(a.size, smb.size());
  EXPECT_NE(a.data, host.items[0].second.data()) << "a pool copy";
  // Zero bytes follow the data and are not counted in size, so a reader that looks slightly ahead
  // of the end still finds defined memory.
  for (size_t i = 0; i < kRukResourceTail; ++i) EXPECT_EQ(a.data[a.size + i], 0);
  // A different kind with the same id gives the same pointer without going to the host again, so
  // an id must not stand for two different resources.
  const RUK_RESOURCE again = FetchResource(f, 1, 6);
  EXPECT_EQ(again.data, a.data) << "cached by id, whatever the kind";
  EXPECT_EQ(host.gets, 1);

  const RUK_RESOURCE packed = FetchResource(f, 2, 2);
  ASSERT_EQ(packed.size, smb.size());
  EXPECT_EQ(std::memcmp(packed.data, smb.data(), smb.size()), 0);
  EXPECT_EQ(FetchResource(f, 3, 2).data, nullptr);
  EXPECT_EQ(FetchResource(f, 4, 2).data, nullptr);
  EXPECT_EQ(FetchResource(f, 9, 2).data, nullptr);
  // The buffers of ids 3 and 4 go back although unpacking failed. Id 9 never got one and counts on
  // neither side. Comparing before FreeFetcher shows that the releases do not wait for it.
  EXPECT_EQ(host.releases, host.gets) << "every host buffer handed back";
  EXPECT_EQ(FreeFetcher(f), 0u);
  EXPECT_EQ(FreeFetcher(nullptr), 3203u);

  RUK_DECODER_STATE* state = nullptr;
  ASSERT_EQ(CreateDecoderState(&state, pool_), 0);
  RUK_RESOURCE out;
  // Called directly, the unpacker tells why it failed; through the fetcher the same two streams
  // only give a null pointer.
  EXPECT_EQ(UnpackResource(state, truncated.data(), truncated.size(), &out), kRukUnpackStream);
  EXPECT_EQ(UnpackResource(state, claimsMore.data(), claimsMore.size(), &out), kRukUnpackStream);
  EXPECT_EQ(UnpackResource(state, smb.data(), smb.size(), &out), 0);
  // No copy is made here, unlike in the fetcher, so the result is valid only as long as the input
  // is.
  EXPECT_EQ(out.data, smb.data()) << "plain data is used as it stands";
  EXPECT_EQ(FreeDecoderState(state, pool_), 0);
}

TEST_F(ResourceTablesTest, InkSegmentsInterpolate) {
  fixtures::InkSegmentTable t;
  t.columns = 2;
  // One row for ink code 3 with two columns, each a segment from (x0, y0) to (x1, y1). The first
  // is the line y = x; the second starts and ends at x = 10 and so has no length to interpolate
  // over.
  t.rows = {{3, {{0, 0, 255, 255}, {10, 0, 10, 5}}}};
  const Bytes bytes = fixtures::InkSegmentTableBytes(t);
  RUK_INK_SEGMENTS* s = ParseInkSegments(TablesOf(bytes), pool_);
  ASSERT_NE(s, nullptr);
  // On the line y = x, 128 gives 128, returned as 128 x 512 = 65536: results carry a scale of 512.
  // Input 256 lies past the segment's end at 255 and gives -1.
  EXPECT_EQ(GetInkSegmentValue(s, 3, 0, 128), 65536);
  EXPECT_EQ(GetInkSegmentValue(s, 3, 0, 256), -1);
  EXPECT_EQ(GetInkSegmentValue(s, 4, 0, 128), -1) << "no row of the code";
  SetErrorCode(0);
  EXPECT_EQ(GetInkSegmentValue(s, 3, 1, 5), -1);
  EXPECT_EQ(GetErrorCode(nullptr), 4655u);
  SetErrorCode(0);
  // Column 2 does not exist, as the table has columns 0 and 1. This function reports failure with
  // 0, where GetInkSegmentValue uses -1.
  EXPECT_EQ(FindInkSegment(s, 3, 2), 0);
  EXPECT_EQ(GetErrorCode(nullptr), 4654u);

  t.version = 2;
  SetErrorCode(0);
  EXPECT_EQ(ParseInkSegments(TablesOf(fixtures::InkSegmentTableBytes(t)), pool_), nullptr);
  EXPECT_EQ(GetErrorCode(nullptr), 4652u);
}

TEST_F(ResourceTablesTest, DotValuesFindTheirRow) {
  fixtures::DotValueTable t;
  t.listA = {{"M", 1}, {"X", 2}};
  t.listB = {{"0", 0}};
  // The entry applies to keys 1 and 2 with level A 1, the level of M. The 255 for level B accepts
  // any text, which is why a name missing from listB still finds the block below, while X with its
  // level 2 does not.
  t.entries = {{1, 2, 1, 255, 0}};
  t.blocks = {{2, 1, {{1, 2}, {3, 4}, {5, 6}, {7, 8}, {9, 255}, {11, 12}}}};
  const Bytes bytes = fixtures::DotValueTableBytes(t);
  RUK_DOT_VALUES* d = ParseDotValues(TablesOf(bytes), pool_);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(FindDotEntry(d, 1, 2, "X", "0").data, nullptr) << "level A differs";
  const RUK_RESOURCE block = FindDotEntry(d, 1, 2, "M", "anything");
  ASSERT_NE(block.data, nullptr);
  RUK_INK_SET* inks = BuildInkSet(1, 2, 0, pool_);
  RUK_DOT_VALUE_LIST out{};
  // Set 1 ranks ink 0 (3 levels) before ink 1: level 1 of ink 1 is row 4.
  ASSERT_EQ(ReadDotValues(&out, block, 1, 1, 1, inks), 0);
  // Row 3 + 1 = 4 holds 9 and 255. Only the 9 is a value, so the list has one item.
  EXPECT_EQ(out.count, 1) << "255 is an empty mark";
  EXPECT_EQ(out.values[0], 9);
  SetErrorCode(0);
  // The block has rows 0 to 5, so row 11 is refused with a code instead of being read from beyond
  // the block.
  EXPECT_EQ(ReadDotValues(&out, block, 3, 2, 1, inks), 1) << "row 3 + 3 + 3 + 2 = 11";
  EXPECT_EQ(GetErrorCode(nullptr), 4757u);

  // An entry whose values lie outside the table is refused with the entry
  // table, not found later as if it were absent.
  Bytes outside = bytes;
  const size_t entries = GetU32LE(outside.data() + 24);
  // The word at byte 24 locates the entry table. One byte in, the first entry starts with its four
  // key bytes, then a 32-bit little-endian offset to its values. Setting that to the table's size
  // leaves no byte for them. Two bytes are enough for the size, as this table is far below 64 KB.
  outside[entries + 1 + 4] = static_cast<uint8_t>(outside.size());
  outside[entries + 1 + 5] = static_cast<uint8_t>(outside.size() >> 8);
  outside[entries + 1 + 6] = outside[entries + 1 + 7] = 0;
  SetErrorCode(0);
  EXPECT_EQ(ParseDotValues(TablesOf(outside), pool_), nullptr);
  EXPECT_EQ(GetErrorCode(nullptr), 4755u);

  // M would now stand for both level 1 and level 4, so the whole table is refused instead of one
  // of them being picked.
  t.listA.push_back({"M", 4});
  SetErrorCode(0);
  EXPECT_EQ(ParseDotValues(TablesOf(fixtures::DotValueTableBytes(t)), pool_), nullptr);
  EXPECT_EQ(GetErrorCode(nullptr), 4753u);
}

TEST_F(ResourceTablesTest, CellScreensAndTheirChecks) {
  fixtures::ScreenFormB s;
  s.width = 8;
  s.height = 4;
  // The top 4 bits hold the position within a cell and the low 12 bits the value. Values run from
  // 100 to 131, so they never spill into the top bits.
  for (uint16_t i = 0; i < 32; ++i) s.entries.push_back(static_cast<uint16_t>((i % 16) << 12 | (100 + i)));
  Bytes bytes = fixtures::ScreenFormBBytes(s);
  GRID_TABLE* g = LoadScreenResource(TablesOf(bytes), pool_);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(GetGridType(g), kGridCells);
  EXPECT_EQ(GetScreenCellCount(g), 2);
  EXPECT_EQ(GetGridRowCount(g), 2);
  // Cell 1, entry 3 is i = 16 + 3 = 19: its top bits are 19 % 16 = 3 and its value is 119. Entries
  // are stored cell after cell, 16 at a time, and not row by row across the full width of 8.
  EXPECT_EQ(GetNibbleEntry(g, 1, 3), 3);
  EXPECT_EQ(GetGridCell(g, 1, 3), 100 + 19);
  EXPECT_EQ(GetGridValue(g, 0, 0), -1) << "a cell table is no matrix";

  struct Case {
    const char* what;
    void (*change)(fixtures::ScreenFormB*);
    uint32_t code;
  };
  const Case cases[] = {
      {"data offset", [](auto* b) { b->dataOffset = 76; }, 4980},
      {"maximum", [](auto* b) { b->maximum = 4095; }, 4981},
      {"8-bit cells of 4 x 4", [](auto* b) { b->cellLength = 8; }, 4983},
      {"cell length 12", [](auto* b) { b->cellLength = 12; }, 4984},
      {"width not a multiple", [](auto* b) { b->width = 6; }, 4985},
      {"cell count", [](auto* b) { b->cellCount = 3; }, 4987},
      {"both shifts", [](auto* b) { b->rowShift = b->columnShift = 4; }, 4988},
      {"row shift", [](auto* b) { b->rowShift = 2; }, 4989},
      {"reserved", [](auto* b) { b->reserved = 1; }, 4991},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from a fresh copy of the good screen, so the code it gets comes from its
    // own change and not from an earlier one.
    fixtures::ScreenFormB m = s;
    c.change(&m);
    SetErrorCode(0);
    EXPECT_EQ(LoadScreenResource(TablesOf(fixtures::ScreenFormBBytes(m)), pool_), nullptr);
    EXPECT_EQ(GetErrorCode(nullptr), c.code);
  }

  // A 12-bit matrix: an odd index takes the upper 12 bits of its window.
  fixtures::ScreenFormA a;
  a.width = 3;
  a.valueBytes = 1;
  a.extraBits = 4;
  a.values = {0x123, 0xABC, 0x456};
  bytes = fixtures::ScreenFormABytes(a);
  g = LoadScreenResource(TablesOf(bytes), pool_);
  ASSERT_NE(g, nullptr);
  // 8 + 4 bits make a value, so two values share three bytes. Here 0x123 and 0xABC are stored as
  // 23 C1 AB: index 1 starts in the middle of byte 1, its little-endian window reads 0xABC1, and
  // the upper 12 bits are 0xABC.
  EXPECT_EQ(GetGridValue(g, 1, 0), 0xABC);
  EXPECT_EQ(GetGridValue(g, 2, 0), 0x456);
  // A matrix has no cells, so the cell accessor answers -1, just as the matrix accessor does for a
  // cell table.
  EXPECT_EQ(GetNibbleEntry(g, 0, 0), -1);
}

TEST_F(ResourceTablesTest, ScreenInformationRules) {
  fixtures::ScreenInfo s;
  // The one row holds two triples of factor, divisor and addend: 3, 2, 1 for value A and 1, 0, 0
  // for value B.
  s.rows = {{3, 2, 1, 1, 0, 0}};
  const Bytes bytes = fixtures::ScreenInfoBytes(s);
  RUK_INK_SET* inks = BuildInkSet(1, 2, 0, pool_);
  RUK_SCREEN_INFO* info = LoadScreenInfo(TablesOf(bytes), inks, pool_);
  ASSERT_NE(info, nullptr);
  // The division drops the fraction before the addend is applied: 21 / 2 = 10, plus 1 gives 11.
  EXPECT_EQ(GetScreenInfoValueA(info, 5, 0, 7), 3 * 7 / 2 + 1);
  SetErrorCode(0);
  // Value B has a divisor of 0, so the call returns -1 with its own code instead of dividing.
  EXPECT_EQ(GetScreenInfoValueB(info, 0, 0, 7), -1);
  EXPECT_EQ(GetErrorCode(nullptr), 5054u);
  SetErrorCode(0);
  EXPECT_EQ(GetScreenInfoValueA(info, 0, 1, 7), -1);
  EXPECT_EQ(GetErrorCode(nullptr), 5053u);
}

TEST_F(ResourceTablesTest, ScreenIdTablesOfSeveralSets) {
  fixtures::ScreenIdTable s;
  s.form = 2;
  s.entries = 2;
  s.sets = {{1, 2}, {3, 4}, {5, 6}};
  const Bytes bytes = fixtures::ScreenIdTableBytes(s);
  RUK_SCREEN_ID_TABLE* t = LoadScreenIdTable(TablesOf(bytes), pool_);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(GetRecordWord1(t), 3);
  // The set comes first, then the entry, both from 0: set 2 is {5, 6} and its entry 1 is 6. Set 3
  // is one past the last.
  EXPECT_EQ(GetScreenId(t, 2, 1), 6);
  SetErrorCode(0);
  EXPECT_EQ(GetScreenId(t, 3, 0), -1);
  EXPECT_EQ(GetErrorCode(nullptr), 5154u);
  // Keeps the three sets and adds four, which makes seven. That is too many, and the table is
  // refused when loaded, not when an id is looked up.
  s.sets.resize(7, {1, 1});
  SetErrorCode(0);
  EXPECT_EQ(LoadScreenIdTable(TablesOf(fixtures::ScreenIdTableBytes(s)), pool_), nullptr);
  EXPECT_EQ(GetErrorCode(nullptr), 5156u);
}

TEST_F(ResourceTablesTest, ChannelTableChecks) {
  fixtures::CtcnChunk c;
  c.mode = 1;
  c.kinds = {1, 8};
  c.ranges = {{{1, 2, 3, 4}}, {{0, 0, 0, 0}}};
  c.params = {{{5, 6, 0, 7, 8, 9}}, {{0, 0, 0, 0, 0, 0}}};
  Bytes b = fixtures::CtcnChunkBytes(c);
  int32_t out[kCtcnWords] = {};
  ASSERT_EQ(ParseChannelTable(b.data(), b.size(), out), 1);
  EXPECT_EQ(out[0], 1);
  EXPECT_EQ(out[kCtcnLimits], -75);
  // Values are filed by the slot of their kind, not by their order in the chunk: 4 words a slot
  // for the ranges and 6 for the parameters. These two lines check the last word of each for kind
  // 1.
  EXPECT_EQ(out[kCtcnRanges + 4 * CtcnSlotOfKind(1) + 3], 4);
  EXPECT_EQ(out[kCtcnParams + 6 * CtcnSlotOfKind(1) + 5], 9);
  EXPECT_EQ(ParseChannelTable(b.data(), b.size() - 13, out), 0) << "cut in kind 1's data";
  c.kinds[1] = 6;
  b = fixtures::CtcnChunkBytes(c);
  EXPECT_EQ(ParseChannelTable(b.data(), b.size(), out), 0);
  // An absent chunk counts as success, since the chunk is optional; a cut one does not. Here 1
  // means success, whereas many other calls in these tests return 0 for it.
  EXPECT_EQ(ParseChannelTable(nullptr, 0, out), 1);
}

}  // namespace
}  // namespace vorn::testing

namespace vorn::testing {
namespace {

using namespace vorn::ht;

// A CMYK table rebuilt through the colour-table reader keeps the format the
// engine reads: same grid, output codes, and the stored node bytes.
TEST_F(ResourceTablesTest, ColourTableWrittenByTheReaderParses) {
  fixtures::ClutChunk clut;
  clut.channels = 4;
  clut.grids = {5, 5, 5, 5};
  clut.codes = {1, 2, 3, 0};
  clut.curves.assign(4, {0, 64, 128, 192, 255});
  // Four channels with 5 grid points each make 5 x 5 x 5 x 5 = 625 nodes, and each node holds one
  // byte for each of the four inks.
  clut.nodes.assign(4 * 625, 0);
  fixtures::ColourTable t;
  t.chunks = {{"rstp", fixtures::RstpChunkBytes(1)}, {"clut", fixtures::ClutChunkBytes(clut)}};
  const Bytes bytes = fixtures::ColourTableBytes(t);

  colour::CLutReader reader;
  ASSERT_EQ(reader.Load(static_cast<int32_t>(bytes.size()), bytes.data()), 1);
  std::vector<uint32_t> rebuilt(4 * 625);
  // The step of 13 is odd, so the low bytes run through all 256 values before repeating, and a
  // shifted or swapped node shows up. From i = 20 on the value exceeds 255, and only its low byte
  // is expected in the table: 265 is stored as 9.
  for (size_t i = 0; i < rebuilt.size(); ++i) rebuilt[i] = static_cast<uint32_t>(i * 13 + 5);
  ASSERT_EQ(reader.SetTableValues(rebuilt.data()), 1);
  uint32_t size = 0;
  // The size is asked for after the new values are set and before the buffer is made, because
  // Write fills memory that the caller provides.
  ASSERT_EQ(reader.GetDocumentSize(&size), 1);
  Bytes out(size);
  ASSERT_EQ(reader.Write(out.data(), static_cast<int32_t>(size), colour::kLutWriteAsIs), 1);

  SetErrorCode(0);
  RUK_COLOUR_TABLE* c = ParseColourTable(TablesOf(out), pool_);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->clut.channels, 4);
  EXPECT_EQ(GetClutGridSize(c), 5);
  EXPECT_EQ(GetClutOutputCount(c), 4);
  for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(GetClutOutputCode(c, i), clut.codes[i]);
  for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(GetClutCurveValue(c, i), clut.curves[0][i]);
  for (size_t i = 0; i < rebuilt.size(); ++i) EXPECT_EQ(c->clut.nodes[i], rebuilt[i] & 0xFF) << i;
  EXPECT_EQ(FreeColourTable(c, pool_), 0u);
}

TEST_F(ResourceTablesTest, ColourTableWithEveryChunk) {
  fixtures::ColourTable t = fixtures::MinimalColourTable();
  fixtures::MlutChunk ml;
  ml.byte5 = 2;
  // The curve has three entries and the data three rows of byte5 = 2 bytes, so row 2 is {5, 6}.
  ml.curve = {0, 128, 255};
  ml.data = {1, 2, 3, 4, 5, 6};
  fixtures::EgryChunk e;
  e.value = 100;
  e.range = 1;
  e.block = {1, 255};
  e.curve = {0, 255};
  e.rows = {11, 12, 13, 14};
  fixtures::InkdChunk inkd;
  inkd.codes = {3, 20};
  inkd.values = {7, 8};
  fixtures::AbwpChunk ab;
  ab.codes = {1, 4, 5, 255};
  ab.range = 3;
  ab.bytes = {9};
  ab.rows = {21, 22, 23, 24};
  fixtures::CtcnChunk ct;
  ct.kinds = {1, 2, 3, 4, 5, 8};
  // Each entry's index k is built into its numbers, so a result tells which kind it came from: r0
  // is k, r1 is k + 10, r2 is k + 20, and q0 is k again.
  for (int16_t k = 0; k < 6; ++k) {
    ct.ranges.push_back({k, static_cast<int16_t>(k + 10), static_cast<int16_t>(k + 20), static_cast<int16_t>(k + 30)});
    ct.params.push_back({k, 1, 2, 3, 4, 5});
  }
  t.chunks.push_back({"mlut", fixtures::MlutChunkBytes(ml)});
  t.chunks.push_back({"egry", fixtures::EgryChunkBytes(e)});
  t.chunks.push_back({"mdbg", fixtures::EndPointChunkBytes("mdbg", 90, 91)});
  t.chunks.push_back({"inkd", fixtures::InkdChunkBytes(inkd)});
  t.chunks.push_back({"abwp", fixtures::AbwpChunkBytes(ab)});
  t.chunks.push_back({"ctcn", fixtures::CtcnChunkBytes(ct)});
  t.extraEntries.push_back({"gama", 24});  // its target does not start with its tag: ignored
  const fixtures::Bytes bytes = fixtures::ColourTableBytes(t);
  RUK_COLOUR_TABLE* c = ParseColourTable(RUK_RESOURCE{bytes.data(), bytes.size()}, pool_);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(GetGamaValue(c), 100);
  EXPECT_EQ(GetMdbg(c, 1), 91);
  // The chunk stores a small range code, not the range itself: 1 stands for 4095 here, and 3 in
  // the abwp chunk for 65280.
  EXPECT_EQ(GetEgryRange(c), 4095);
  EXPECT_EQ(GetEgryCodeCount(c), 1);
  // Four words, as wide as an abwp row; the egry row read first needs only two.
  uint16_t row[4] = {};
  ASSERT_EQ(CopyEgryRow(c, 1, kClutAll, 0, row), 0);
  // The 255 in the block is not counted as a code but still takes a column. Rows are therefore two
  // words wide, and row 1 starts at 13, not at 12.
  EXPECT_EQ(row[0], 13);
  uint8_t bytesRow[2];
  ASSERT_EQ(CopyMlutRow(c, 2, bytesRow), 0);
  EXPECT_EQ(bytesRow[1], 6);
  // The value returned belongs to the second code, 20, and not to the first one listed.
  EXPECT_EQ(GetInkdValue(c), 8);
  EXPECT_EQ(GetAbwpRange(c), 65280);
  EXPECT_EQ(GetAbwpCodeCount(c), 3);
  ASSERT_EQ(CopyAbwpRow(c, 0, row), 0);
  // The same holds here: three codes are counted, but the row has four words with the place of the
  // 255 included, so its last word is 24.
  EXPECT_EQ(row[3], 24);
  // Two abwp codes of 4 and 5 select kinds 4, 5 and 3.
  int32_t a[3][6], b[3][6];
  ASSERT_EQ(GetConversionVectors(c, a, b), 0);
  EXPECT_EQ(a[0][0], 3 + 20) << "r2 of kind 4 (its entry 3)";
  EXPECT_EQ(a[2][1], 2) << "r0 of kind 3";
  EXPECT_EQ(a[0][4], -75);
  EXPECT_EQ(b[1][5], 4) << "q0 of kind 5";
}

}  // namespace
}  // namespace vorn::testing
