// The shared engine routines, with values worked out by hand: ink packing,
// pair merging, tone curves, dot-level table sums, list checks, and the
// bounds of the readers of resource blocks.
#include "halftone/engine/ruk_helpers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "halftone/ruk/tables/dot_level_table.h"
#include "tests/ruk/engine_host.h"

namespace vorn::testing {
namespace {

using namespace vorn::ht;
using Bytes = std::vector<uint8_t>;

using RukHelpers = RukPoolTest;

// Four values share a word, the first in its low byte, so 1 2 3 4 reads 0x04030201. The return
// value is the number of words written. Words beyond it keep the 0xDEADBEEF marker.
TEST(RukInkValues, PackBytesToWords) {
  const uint32_t four[4] = {1, 2, 3, 4};
  uint32_t words[2] = {0xDEADBEEF, 0xDEADBEEF};
  EXPECT_EQ(PackBytesToWords(words, four, 4), 1);
  EXPECT_EQ(words[0], 0x04020301u);
  EXPECT_EQ(words[1], 0xDEADBEEFu) << "only (n + 3) / 4 words";
  // Each value is masked to its low 8 bits.
  const uint32_t five[5] = {0x1FF, 0x100, 7, 0, 9};
  EXPECT_EQ(PackBytesToWords(words, five, 5), 2);
  EXPECT_EQ(words[0], 0x000007FFu);
  // The fifth value sits alone in the low byte, and the marker's other three bytes are cleared, so
  // a partly filled word holds no stale data.
  EXPECT_EQ(words[1], 9u);
  // An empty input and a null destination both return 0 words.
  EXPECT_EQ(PackBytesToWords(words, five, 0), 0);
  EXPECT_EQ(PackBytesToWords(nullptr, five, 1), 0);
}

TEST(RukInkValues, CombineSamplePairMergesThroughTheAmounts) {
  // Curve A of 256 v for both inks; curve B of 32 k.
  std::vector<uint32_t> curve(256), table(257);
  // 256 v is eight times 32 v, so with equal inks a merged value is the mean of the two samples.
  // 255 and 0 average 127.5 and give 128, and 1 and 0 average 0.5 and give 1: a half goes up.
  for (uint32_t v = 0; v < 256; ++v) curve[v] = 256 * v;
  for (uint32_t k = 0; k < 257; ++k) table[k] = 32 * k;
  const uint32_t* curves[2] = {curve.data(), curve.data()};
  const struct {
    uint8_t a, b;
    int32_t merged;
  } cases[] = {{255, 0, 128}, {100, 100, 100}, {1, 0, 1}, {255, 255, 255}, {0, 0, 0}};
  for (const auto& c : cases) {
    const uint8_t values[2] = {c.a, c.b};
    EXPECT_EQ(CombineSamplePair(values, curves, table.data()), c.merged) << +c.a << " " << +c.b;
  }
  // A missing pointer gives -1, because 0 is a valid result for the pair 0, 0. One null curve
  // among the two is enough to refuse.
  const uint8_t values[2] = {1, 2};
  const uint32_t* half[2] = {curve.data(), nullptr};
  EXPECT_EQ(CombineSamplePair(nullptr, curves, table.data()), -1);
  EXPECT_EQ(CombineSamplePair(values, nullptr, table.data()), -1);
  EXPECT_EQ(CombineSamplePair(values, half, table.data()), -1);
  EXPECT_EQ(CombineSamplePair(values, curves, nullptr), -1);
}

// The worked values fit amount x 65280 over (a - b) x rest / 100 x rest / 8160 + 8160 x b / 100,
// with rest = 8160 - amount. At amount 4080 the rest is also 4080, so these cases alone cannot
// tell the two apart; the 100, 80 table in the next test does.
TEST(RukToneCurve, ToneTableValue) {
  // a = b: 32 v x 65280 / 8160 = 256 v.
  for (int32_t v : {0, 1, 100, 255}) EXPECT_EQ(ToneTableValue(100, 100, 32 * v), 256u * v);
  // 4080 x 65280 / (20 x 4080 / 100 x 4080 / 8160 + 8160) = 266342400 / 8568.
  EXPECT_EQ(ToneTableValue(120, 100, 4080), 31085u);
  // a < b: the correction is negative, truncated toward zero: / (8160 - 408).
  EXPECT_EQ(ToneTableValue(80, 100, 4080), 34357u);
  // Outside the curve's domain.
  EXPECT_EQ(ToneTableValue(0, 0, 8160), 0xFFFFFFFFu);
  // 8160 is the full amount, so 8161 is one past the domain and gets the same marker as a zero
  // divisor. A negative amount gives a plain 0 instead.
  EXPECT_EQ(ToneTableValue(100, 100, 8161), 0xFFFFFFFFu);
  EXPECT_EQ(ToneTableValue(100, 100, -32), 0u);
}

// Entry v is the tone value at amount 32 v, capped at 0xFF00. With equal arguments entry 255
// reaches 256 x 255 = 0xFF00 exactly, without needing the cap.
TEST(RukToneCurve, BuildToneTableTopsAtFullAmount) {
  std::vector<uint32_t> t(256);
  ASSERT_EQ(BuildToneTable(t.data(), 100, 100), 0);
  EXPECT_EQ(t[255], 0xFF00u);
  EXPECT_EQ(t[128], 32768u);
  ASSERT_EQ(BuildToneTable(t.data(), 100, 80), 0);
  // v = 200: 6400 x 65280 / (20 x 1760 / 100 x 1760 / 8160 + 6528) = / 6603.
  EXPECT_EQ(t[200], 63273u);
  // The last entry below the cap: 6560 x 65280 / (62 + 6528) = 64982, still under 65280.
  EXPECT_EQ(t[205], 64982u);
  // From v = 206 the curve passes 0xFF00 (65319 there, 81600 at v = 255).
  for (int v = 206; v < 256; ++v) EXPECT_EQ(t[v], 0xFF00u) << v;
  EXPECT_EQ(BuildToneTable(nullptr, 100, 80), 1);
}

TEST(RukToneCurve, LerpAndMonotonicCurves) {
  // 10 + (30 - 10) x 1 / 4 = 15. When both x values are equal the slope would divide by zero,
  // hence the fallback to y0.
  EXPECT_DOUBLE_EQ(LerpPoint(0, 10, 4, 30, 1), 15.0);
  EXPECT_DOUBLE_EQ(LerpPoint(2, 10, 2, 30, 5), 10.0) << "one point: y0";
  const uint8_t up[] = {0, 10, 10, 255};
  const uint8_t down[] = {0, 20, 10, 255};
  const uint8_t offset[] = {1, 10, 255};
  const uint8_t short_top[] = {0, 10, 254};
  // Here 0 means the curve is accepted. Repeated values are allowed, but a curve must start at 0,
  // end at 255 and not step down; an empty or null curve is refused with 1.
  EXPECT_EQ(IsMonotonic8(up, 4), 0);
  EXPECT_EQ(IsMonotonic8(down, 4), 1);
  EXPECT_EQ(IsMonotonic8(offset, 3), 1);
  EXPECT_EQ(IsMonotonic8(short_top, 3), 1);
  EXPECT_EQ(IsMonotonic8(up, 0), 1);
  EXPECT_EQ(IsMonotonic8(nullptr, 4), 1);

  // A block of size 0 counts as all zero even without data, while a positive size without data is
  // an error. The error value -1 is nonzero, so a plain truth test would take it for all zero.
  const uint8_t zeros[3] = {0, 0, 0}, some[3] = {0, 0, 1};
  const RUK_COUNTED_BYTES z{3, zeros}, s{3, some}, empty{0, nullptr}, missing{2, nullptr};
  EXPECT_EQ(AllZeroBytes(&z), 1);
  EXPECT_EQ(AllZeroBytes(&s), 0);
  EXPECT_EQ(AllZeroBytes(&empty), 1);
  EXPECT_EQ(AllZeroBytes(&missing), -1);
  EXPECT_EQ(AllZeroBytes(nullptr), -1);
}

// Each entry becomes the sum of itself and the entries to its right in the same row: 3 2 1 turns
// into 6 3 1. The 4080 of the second row does not leak into the first.
TEST(RukLevelTables, CumulateRowsAndTotals) {
  uint32_t rows[] = {3, 2, 1, 0, 0, 4080};
  DOT_LEVEL_TABLE t{2, 3, {1, 2, 3, 0, 0, 0}, rows};
  ASSERT_EQ(CumulateRows(&t), 0);
  EXPECT_EQ(std::vector<uint32_t>(rows, rows + 6),
            (std::vector<uint32_t>{6, 3, 1, 4080, 4080, 4080}));
  uint32_t one[] = {5, 6};
  DOT_LEVEL_TABLE single{2, 1, {1}, one};
  ASSERT_EQ(CumulateRows(&single), 0);
  EXPECT_EQ(one[0], 5u);
  DOT_LEVEL_TABLE no_data{2, 3, {}, nullptr};
  EXPECT_EQ(CumulateRows(&no_data), 1);
  EXPECT_EQ(CumulateRows(nullptr), 1);

  // (weights >> 8) x amount x level, summed per row, + 128 >> 8:
  // row 0: 256 x 10 x 1 + 128 x 20 x 2 + 512 x 30 x 3 = 53760 -> 210;
  // row 1: 512 x 4080 x 3 = 6266880 -> 24480.
  uint32_t amounts[] = {10, 20, 30, 0, 0, 4080};
  const DOT_LEVEL_TABLE w{2, 3, {1, 2, 3, 0, 0, 0}, amounts};
  // The weights go by column, so both rows use the first three. Shifted right by 8 they are 256,
  // 128 and 512.
  const uint32_t weights[6] = {0x10000, 0x8000, 0x20000, 0, 0, 0};
  uint32_t out[2] = {};
  ASSERT_EQ(WeightedTotalCurve(&w, out, weights), 0);
  EXPECT_EQ(out[0], 210u);
  EXPECT_EQ(out[1], 24480u);
  // A table carries six level values, so seven columns have no level for the last one and are
  // refused.
  const DOT_LEVEL_TABLE seven{2, 7, {}, amounts};
  EXPECT_EQ(WeightedTotalCurve(&seven, out, weights), 1);
  EXPECT_EQ(WeightedTotalCurve(&w, nullptr, weights), 1);
}

// Zero means equal, as with memcmp, so the result must not be read as a boolean.
TEST(RukLevelTables, TablesEqual) {
  uint32_t a_data[] = {1, 2, 3, 4};
  uint32_t b_data[] = {1, 2, 3, 4};
  DOT_LEVEL_TABLE a{2, 2, {1, 2, 0, 0, 0, 0}, a_data};
  DOT_LEVEL_TABLE b{2, 2, {1, 2, 0, 0, 0, 0}, b_data};
  EXPECT_EQ(TablesEqual(&a, &b), 0);
  b_data[3] = 5;
  EXPECT_NE(TablesEqual(&a, &b), 0);
  b_data[3] = 4;
  b.levelValues[5] = 1;
  EXPECT_NE(TablesEqual(&a, &b), 0) << "all six level values count";
  b.levelValues[5] = 0;
  // The data still match here; a differing row count alone makes the tables unequal.
  b.rows = 1;
  EXPECT_NE(TablesEqual(&a, &b), 0);
  EXPECT_NE(TablesEqual(&a, nullptr), 0);
}

// The result is the base in the second argument plus the position in the list: 10 + 1 = 11 for the
// second key. A null pointer ends the list, and a miss, a null key or a null comparison function
// gives -1.
TEST(RukLists, FindKeyIndex) {
  const char* const list[] = {"a", "bb", nullptr};
  const char* const empty[] = {nullptr};
  ENGINE_CALLBACKS c{};
  FillCallbackTable(&c, nullptr);
  EXPECT_EQ(FindKeyIndex("bb", 10, c.EngineStrcmp, list), 11);
  EXPECT_EQ(FindKeyIndex("a", 0, c.EngineStrcmp, list), 0);
  EXPECT_EQ(FindKeyIndex("c", 0, c.EngineStrcmp, list), -1);
  EXPECT_EQ(FindKeyIndex(nullptr, 0, c.EngineStrcmp, list), -1);
  EXPECT_EQ(FindKeyIndex("a", 0, c.EngineStrcmp, empty), -1);
  EXPECT_EQ(FindKeyIndex("a", 0, nullptr, list), -1);
}

// Little-endian u32 at p.
void Put32(Bytes* b, size_t at, uint32_t v) {
  // The vector index is unchecked, so the caller must have room for four bytes from the given
  // position.
  for (int i = 0; i < 4; ++i) (*b)[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// A directory entry is 8 bytes, offset then ink code. Two of them fill bytes 32 to 47, so the
// first curve starts at 48 and the second at 560, ending exactly at the size of 1072.
TEST(RukBlocks, FindInkCurveStaysInsideTheResource) {
  // Directory at byte 32: {48, code 5}, {560, code 3}; two curves of 512 bytes.
  Bytes r(48 + 2 * 512, 0);
  Put32(&r, 32, 48);
  Put32(&r, 36, 5);
  Put32(&r, 40, 560);
  Put32(&r, 44, 3);
  EXPECT_EQ(FindInkCurve(r.data(), r.size(), 2, 3), r.data() + 560);
  EXPECT_EQ(FindInkCurve(r.data(), r.size(), 2, 5), r.data() + 48);
  EXPECT_EQ(FindInkCurve(r.data(), r.size(), 1, 3), nullptr) << "past the count";
  EXPECT_EQ(FindInkCurve(r.data(), r.size(), 2, 9), nullptr);
  EXPECT_EQ(FindInkCurve(r.data(), r.size(), 0, 5), nullptr);
  EXPECT_EQ(FindInkCurve(r.data(), r.size() - 1, 2, 3), nullptr) << "curve past the end";
  // Only the curve asked for has to fit, so losing the last byte does not affect the first curve.
  EXPECT_EQ(FindInkCurve(r.data(), r.size() - 1, 2, 5), r.data() + 48);
  // 32 + 200 x 8 = 1632 passes the end, and the lookup is refused although code 5 is the first
  // entry.
  EXPECT_EQ(FindInkCurve(r.data(), r.size(), 200, 5), nullptr) << "directory past the end";
  // In 32 bits, 8 x 0x7FFFFFFF wraps to -8, and adding 32 gives 24, which would look as if it
  // fitted.
  EXPECT_EQ(FindInkCurve(r.data(), r.size(), 0x7FFFFFFF, 5), nullptr);
  EXPECT_EQ(FindInkCurve(nullptr, r.size(), 2, 5), nullptr);
}

TEST(RukBlocks, HasDuplicateTags) {
  // A count byte, then entries of 8 bytes with the key in the first four: 1 + 2 x 8 = 17 bytes. A
  // result of 1 covers both a repeated key and a malformed list, so callers cannot tell them
  // apart.
  Bytes list = {2, 1, 2, 3, 4, 9, 9, 9, 9, 1, 2, 3, 4, 8, 8, 8, 8};
  EXPECT_EQ(HasDuplicateTags(list.data(), list.size()), 1);
  list[12] = 5;  // the second key differs; the last four bytes do not count
  for (size_t i = 13; i < 17; ++i) list[i] = 9;
  EXPECT_EQ(HasDuplicateTags(list.data(), list.size()), 0);
  EXPECT_EQ(HasDuplicateTags(list.data(), list.size() - 1), 1) << "entries past the end";
  // Three entries would need 25 bytes, but the list has 17.
  list[0] = 3;
  EXPECT_EQ(HasDuplicateTags(list.data(), list.size()), 1);
  const uint8_t none[1] = {0};
  EXPECT_EQ(HasDuplicateTags(none, 1), 0);
  EXPECT_EQ(HasDuplicateTags(nullptr, 0), 1);
}

TEST(RukBlocks, TableEntries) {
  // {type, 3 items of 2 bytes}.
  const Bytes block = {1, 3, 2, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
  // Items start after the three header bytes, at 3 + index x item size, so item 2 is at 3 + 2 x 2
  // = 7.
  EXPECT_EQ(GetTableEntry(block.data(), block.size(), 0), block.data() + 3);
  EXPECT_EQ(GetTableEntry(block.data(), block.size(), 2), block.data() + 7);
  EXPECT_EQ(GetTableEntry(block.data(), block.size(), 3), nullptr);
  EXPECT_EQ(GetTableEntry(block.data(), block.size(), -1), nullptr);
  EXPECT_EQ(GetTableEntry(block.data(), block.size() - 1, 2), nullptr) << "item past the end";
  EXPECT_EQ(GetTableEntry(block.data(), 2, 0), nullptr);
  EXPECT_EQ(GetTableEntry(nullptr, 9, 0), nullptr);
  // The word reader takes four bytes from the item's start whatever the item size, so here it runs
  // into the next item. Its failure value 0 looks the same as a stored zero.
  EXPECT_EQ(GetTableEntryWord(block.data(), block.size(), 0), 0x44332211u);
  EXPECT_EQ(GetTableEntryWord(block.data(), block.size(), 1), 0x66554433u);
  EXPECT_EQ(GetTableEntryWord(block.data(), block.size(), 2), 0u) << "its 4 bytes past the end";
  EXPECT_EQ(GetTableEntryWord(block.data(), block.size(), 3), 0u);
}

TEST_F(RukHelpers, ReadWordColumn) {
  // Five header bytes, then 2 rows of 3 entries of 2 bytes.
  const Bytes block = {0, 0, 0, 0, 0, 1, 0, 2, 0, 3, 0, 0x34, 0x12, 5, 0, 0xFF, 0xFF};
  // Row 1 starts at 5 + 1 x 3 x 2 = 11. Entries are little-endian and widened without sign, so FF
  // FF becomes 0xFFFF.
  uint32_t* row = ReadWordColumn(1, block.data(), block.size(), 2, 3, 2, pool_);
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row[0], 0x1234u);
  EXPECT_EQ(row[1], 5u);
  EXPECT_EQ(row[2], 0xFFFFu);
  EXPECT_EQ(ReadWordColumn(1, block.data(), block.size() - 1, 2, 3, 2, pool_), nullptr);
  EXPECT_EQ(ReadWordColumn(2, block.data(), block.size(), 2, 3, 2, pool_), nullptr);
  EXPECT_EQ(ReadWordColumn(-1, block.data(), block.size(), 2, 3, 2, pool_), nullptr);
  EXPECT_EQ(ReadWordColumn(0, block.data(), block.size(), 2, 0, 2, pool_), nullptr);
  // The product of these three dimensions exceeds even 64 bits, so a bounds check on a wrapped
  // product could accept it.
  EXPECT_EQ(
      ReadWordColumn(0, block.data(), block.size(), 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, pool_),
      nullptr);
  EXPECT_EQ(ReadWordColumn(0, nullptr, 17, 2, 3, 2, pool_), nullptr);
}

TEST_F(RukHelpers, PoolBlocksAndCopies) {
  RUK_BYTE_BLOCK k = KeyTableAlloc(pool_, 12);
  ASSERT_NE(k.data, nullptr);
  EXPECT_EQ(k.size, 12u);
  // A failed allocation must also report size 0, so that no caller trusts a length without data.
  host_.FailAllocation(1);
  k = KeyTableAlloc(pool_, 12);
  EXPECT_EQ(k.data, nullptr);
  EXPECT_EQ(k.size, 0u);

  const ENGINE_CALLBACKS* c = host_.callbacks();
  // The leading little-endian size counts its own four bytes. A size of 3 is therefore refused, as
  // is a block too short to hold the field.
  const Bytes sized = {8, 0, 0, 0, 1, 2, 3, 4};
  uint8_t* copy = nullptr;
  ASSERT_EQ(CopySizedBlock(&copy, sized.data(), sized.size(), c, pool_), 0);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(std::memcmp(copy, sized.data(), 8), 0);
  EXPECT_EQ(CopySizedBlock(&copy, sized.data(), 7, c, pool_), 1) << "size past the block";
  EXPECT_EQ(copy, nullptr);
  const Bytes tiny = {3, 0, 0, 0};
  EXPECT_EQ(CopySizedBlock(&copy, tiny.data(), tiny.size(), c, pool_), 1);
  EXPECT_EQ(CopySizedBlock(&copy, sized.data(), 3, c, pool_), 1);
  // A null source is a valid absent block: the call succeeds and leaves the copy null.
  EXPECT_EQ(CopySizedBlock(&copy, nullptr, 0, c, pool_), 0);
  EXPECT_EQ(copy, nullptr);
  host_.FailAllocation(1);
  EXPECT_EQ(CopySizedBlock(&copy, sized.data(), sized.size(), c, pool_), 1);

  // A space is followed by a one-byte length, the character 0 by a two-byte little-endian one.
  // Both totals are 5, 2 + 3 and 3 + 2, and leave out the trailing x. These routines take no block
  // size, so the caller must ensure that the length fits.
  const Bytes short_form = {' ', 3, 'a', 'b', 'c', 'x'};
  const Bytes long_form = {'0', 2, 0, 'y', 'z', 'x'};
  const Bytes other = {'x', 1, 'a'};
  ASSERT_EQ(CopyLengthPrefixedBlock(&copy, short_form.data(), c, pool_), 0);
  // The literal is split because a, b and c are hex digits and would otherwise extend the \x03
  // escape.
  EXPECT_EQ(std::memcmp(copy,
                        "\x20\x03"
                        "abc",
                        5),
            0);
  EXPECT_EQ(LengthPrefixedBytes(short_form.data()), 5u);
  EXPECT_EQ(LengthPrefixedBytes(long_form.data()), 5u);
  ASSERT_EQ(CopyLengthPrefixedBlock(&copy, long_form.data(), c, pool_), 0);
  EXPECT_EQ(std::memcmp(copy, long_form.data(), 5), 0);
  EXPECT_EQ(CopyLengthPrefixedBlock(&copy, other.data(), c, pool_), 1);
  EXPECT_EQ(CopyLengthPrefixedBlock(&copy, nullptr, c, pool_), 0);
  EXPECT_EQ(DuplicateBlock(&copy, sized.data(), 4, nullptr, pool_), 1);
  EXPECT_EQ(DuplicateBlock(nullptr, sized.data(), 4, c, pool_), 1);
}

TEST(RukBytes, ReadersAndWriters) {
  const uint8_t le[4] = {1, 2, 3, 4};
  EXPECT_EQ(GetU32LE(le), 0x04030201u);
  uint8_t out[4] = {9, 9, 9, 9};
  // Only the low 16 bits are stored, low byte first; the leading 1 of 0x12345 is dropped.
  PutU16Raw(out, 0x12345);
  EXPECT_EQ(out[0], 0x45);
  EXPECT_EQ(out[1], 0x23);
  EXPECT_EQ(out[2], 9);
  PutU16Raw(nullptr, 1);
  uint8_t* cursor = out + 1;
  EXPECT_EQ(PutZeros(&cursor, 2), 2u);
  EXPECT_EQ(cursor, out + 3);
  EXPECT_EQ(out[1] | out[2], 0);
  EXPECT_EQ(out[3], 9);
  // With a null cursor nothing is written but the count is still returned, so a caller can add up
  // sizes before it has a buffer.
  uint8_t* counting = nullptr;
  EXPECT_EQ(PutZeros(&counting, 7), 7u);
  EXPECT_EQ(PutZeros(nullptr, 7), 7u);

  int32_t pair[2] = {5, 6};
  // The pair is cleared when the flag is zero or missing, with result 0. A nonzero flag keeps the
  // pair and returns 1, the same value as for a null pair.
  const int32_t zero = 0, one = 1;
  EXPECT_EQ(ResetPair(pair, &one), 1);
  EXPECT_EQ(pair[0], 5);
  EXPECT_EQ(ResetPair(pair, &zero), 0);
  EXPECT_EQ(pair[0] | pair[1], 0);
  pair[1] = 3;
  EXPECT_EQ(ResetPair(pair, nullptr), 0);
  EXPECT_EQ(pair[1], 0);
  EXPECT_EQ(ResetPair(nullptr, &zero), 1);
}

}  // namespace
}  // namespace vorn::testing
