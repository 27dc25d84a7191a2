// The colour-table editor over builder documents: the duty-limit run on a
// 9^4 table against the limiter's closed form (alone and after a profile
// run through a real link), the output query and copy,
// the item rules and the refusals of runs that could not run safely.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "common/codec/packed_blob.h"
#include "common/resfile/double_gamma.h"
#include "halftone/colour/lut_editor.h"
#include "tests/colour/device_link_oracle.h"
#include "tests/colour/duty_closed_form.h"
#include "tests/colour/lut_table_docs.h"

namespace vorn::colour {
namespace {

using fixtures::Bytes;
using resfile::CDoubleGammaTables;
using testdocs::GridClut;
using testdocs::GridOf;

// Result codes of the editor, which differ from the document's own. MapEditError translates
// between them; the document's 0x20001, for example, arrives as kBufferSmall.
constexpr uint32_t kBufferSmall = 0x02000000;
constexpr uint32_t kNotSupported = 0x04000000;
constexpr uint32_t kMemory = 0x09000000;
constexpr uint32_t kParam = 0x0A000000;
constexpr uint32_t kResource = 0x0C000000;
constexpr uint32_t kInternal = 0x7F000000;

constexpr uint8_t kGrid = 9;
constexpr size_t kNodes = size_t{kGrid} * kGrid * kGrid * kGrid;

// Duty 200 % of 4080, identity curves, unit gains: the limit is 8160 in
// units where an ink value v weighs 16 v.
void BuildDutySet(CDoubleGammaTables* set, int32_t inks) {
  // A gain of 1024 is the unit gain. An ASSERT in this void helper ends just the helper, so after
  // a failure here the calling test still runs on.
  const std::vector<uint32_t> gains(inks, 1024);
  const std::vector<int32_t> ab(inks, 100);
  ASSERT_EQ(set->BuildDoubleGammaTables(200, gains.data(), ab.data(), ab.data(), inks), 0u);
}

// The values of node n of the grid table: channel k = grid value of input k.
std::vector<uint32_t> NodeValues(size_t n) {
  // Built once, because the tests call this for each of the 6561 nodes.
  static const std::vector<uint8_t> grid = GridOf(kGrid);
  // The last input varies fastest. Node 2594 splits into 3, 5, 0, 2, which gives the values 96,
  // 160, 0, 64.
  const size_t i[4] = {n / (kNodes / kGrid), n / (kGrid * kGrid) % kGrid, n / kGrid % kGrid, n % kGrid};
  return {grid[i[0]], grid[i[1]], grid[i[2]], grid[i[3]]};
}

// The inverse of the split in NodeValues: 3, 5, 0, 2 gives ((3 * 9 + 5) * 9 + 0) * 9 + 2 = 2594.
size_t NodeIndex(size_t i0, size_t i1, size_t i2, size_t i3) {
  return ((i0 * kGrid + i1) * kGrid + i2) * kGrid + i3;
}

// Item 10 takes the object's address itself, with the size of a pointer. The run updates the
// maxima in the caller's object, so the set has to stay alive as long as the editor may run.
uint32_t SetDuty(CLutEditor& e, CDoubleGammaTables* set) { return e.SetItem(10, sizeof(set), set); }

// The values 100, 101 and so on are fillers that keep the entries apart; the tests' expectations
// depend on the codes.
uint32_t SetCodes(CLutEditor& e, const std::vector<uint8_t>& codes) {
  std::vector<uint32_t> values(codes.size());
  for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<uint32_t>(100 + i);
  return e.SetInkCodes(static_cast<int32_t>(codes.size()), values.data(), codes.data());
}

// The rebuilt blob through the size query and the copy; empty on failure.
Bytes Output(CLutEditor& e, uint32_t* code = nullptr) {
  // The order matters: the query with a null buffer is what runs the pending edits, and the copy
  // then fetches the result. A copy without a preceding run would return the stored blob.
  uint32_t size = 0;
  uint32_t rc = e.GetOutput(0, &size, nullptr);
  // A successful query can still report size 0, when there was nothing to run. The result is then
  // empty although the code is 0.
  if (rc == 0 && size > 0) {
    Bytes out(size);
    rc = e.GetOutput(0, &size, out.data());
    if (code != nullptr) *code = rc;
    return rc == 0 ? out : Bytes{};
  }
  if (code != nullptr) *code = rc;
  return {};
}

// ---- The duty-limit run against the closed form ----

struct DutyCase {
  uint8_t fourthCode;
  int kept;  // channel that keeps its values, -1 for none
};

class DutyRun : public ::testing::TestWithParam<DutyCase> {};

TEST_P(DutyRun, EveryNodeMatchesTheClosedForm) {
  const DutyCase& p = GetParam();
  const std::vector<uint8_t> codes = {1, 2, 3, p.fourthCode};
  const Bytes plain = testdocs::DocOf(GridClut(kGrid, codes));
  CDoubleGammaTables set;
  BuildDutySet(&set, 4);

  // The front's order of calls.
  CLutEditor editor;
  ASSERT_EQ(editor.Open(plain.data(), static_cast<uint32_t>(plain.size())), 0u);
  ASSERT_EQ(SetCodes(editor, codes), 0u);
  const int32_t count = 4;
  // The count has to come before the arrays, because their size is checked against it: 4 entries
  // of 4 bytes make the 16 passed below.
  ASSERT_EQ(editor.SetItem(7, 4, &count), 0u);
  const uint32_t ids[4] = {200, 224, 7, 8};
  const uint32_t values[4] = {1, 2, 3, 4};
  // Item 6 gets the ids, items 3 to 5 the plain values. None of them enters the expected table.
  for (uint32_t item : {6u, 3u, 4u, 5u}) ASSERT_EQ(editor.SetItem(item, 16, item == 6 ? ids : values), 0u);
  ASSERT_EQ(SetDuty(editor, &set), 0u);

  uint32_t size = 0;
  ASSERT_EQ(editor.GetOutput(0, &size, nullptr), 0u);
  ASSERT_GT(size, 16u);
  Bytes out(size);
  ASSERT_EQ(editor.GetOutput(0, &size, out.data()), 0u);
  // A second copy must give the same bytes, so fetching the output does not use it up.
  Bytes again(size);
  ASSERT_EQ(editor.GetOutput(0, &size, again.data()), 0u);
  EXPECT_EQ(again, out);
  // The size has to match exactly. One byte too many is refused with the same code as one too few.
  for (uint32_t wrong : {size - 1, size + 1}) {
    Bytes buffer(wrong);
    EXPECT_EQ(editor.GetOutput(0, &wrong, buffer.data()), kBufferSmall) << wrong;
  }
  EXPECT_EQ(codec::BlobSignatureKind(out.data(), out.size()), codec::BlobKind::kPlanar);

  // Starts from the aligned serialisation so that headers and grid bytes are compared too, and
  // replaces just the node values with the closed form's.
  Bytes expected = testdocs::Aligned(plain);
  const size_t table = testdocs::TableOffset(kGrid);
  for (size_t n = 0; n < kNodes; ++n) {
    const std::vector<uint32_t> limited = testing::DutyLimited200(NodeValues(n), p.kept);
    for (size_t k = 0; k < 4; ++k) expected[table + 4 * n + k] = static_cast<uint8_t>(limited[k]);
  }
  const Bytes unpacked = testdocs::Unpacked(out);
  ASSERT_EQ(unpacked.size(), expected.size());
  EXPECT_EQ(unpacked, expected);

  // Nodes worked out by hand.
  auto node = [&](size_t n) {
    std::vector<uint32_t> v(4);
    for (size_t k = 0; k < 4; ++k) v[k] = unpacked[table + 4 * n + k];
    return v;
  };
  // Code 22 marks the channel that is not scaled. It stays at 255 while the other three are
  // reduced.
  const uint32_t lastOf = p.kept == 3 ? 255 : 128;
  // The sum is 4 * 255 * 16 = 16320, twice the limit of 8160, so each scaled value becomes 127.5
  // and rounds to 128. The kept channel still counts towards the sum, which is why the other three
  // get the same 128 in both cases.
  EXPECT_EQ(node(NodeIndex(8, 8, 8, 8)), (std::vector<uint32_t>{128, 128, 128, lastOf}));
  // The inputs are 255, 255, 32, 0 with the sum 542 * 16 = 8672. Scaling by 8160 / 8672 gives
  // 239.9 and 30.1, rounded to 240 and 30.
  EXPECT_EQ(node(NodeIndex(8, 8, 1, 0)), (std::vector<uint32_t>{240, 240, 30, 0}));
  EXPECT_EQ(node(NodeIndex(8, 8, 0, 0)), (std::vector<uint32_t>{255, 255, 0, 0}));  // sum exactly 8160
  // The sum is 320 * 16 = 5120, below the limit, so the node passes unchanged.
  EXPECT_EQ(node(NodeIndex(3, 5, 0, 2)), (std::vector<uint32_t>{96, 160, 0, 64}));
  // The maxima come from the fullest node, before and after limiting.
  EXPECT_EQ(set.max_sum(), 16320u);
  EXPECT_EQ(set.max_limited_sum(), 8160u);

  EXPECT_EQ(editor.Close(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Codes, DutyRun, ::testing::Values(DutyCase{0, -1}, DutyCase{22, 3}),
                         [](const ::testing::TestParamInfo<DutyCase>& info) {
                           return "fourthCode" + std::to_string(info.param.fourthCode);
                         });

TEST(DutyRunOnce, PackedInputAndAChannelOutsideTheInkTableKeepTheirValues) {
  // Code 3 is not in the ink-code table: its channel is counted but kept.
  const std::vector<uint8_t> codes = {1, 2, 0, 3};
  const Bytes plain = testdocs::DocOf(GridClut(kGrid, codes));
  const Bytes packed = testdocs::Packed(plain);
  CDoubleGammaTables set;
  BuildDutySet(&set, 4);
  CLutEditor editor;
  ASSERT_EQ(editor.Open(packed.data(), static_cast<uint32_t>(packed.size())), 0u);
  ASSERT_EQ(SetCodes(editor, {1, 2, 0}), 0u);
  ASSERT_EQ(SetDuty(editor, &set), 0u);
  const Bytes out = Output(editor);
  ASSERT_FALSE(out.empty());
  const Bytes unpacked = testdocs::Unpacked(out);
  const size_t table = testdocs::TableOffset(kGrid);
  const size_t n = NodeIndex(8, 8, 8, 8);
  // The fourth channel's 255 shows that it is kept, and the 128s show that it is counted. Without
  // it the sum would be 765 * 16 = 12240 and the others would be scaled by 2/3 to 170.
  EXPECT_EQ(Bytes(unpacked.begin() + table + 4 * n, unpacked.begin() + table + 4 * n + 4),
            (Bytes{128, 128, 128, 255}));
  // The editor is destroyed without Close: the document goes with it.
}

// ---- The output query without a run, and with profile data ----

TEST(EditorOutput, NothingToRunGivesSizeZeroAndTheCopyFails) {
  const Bytes plain = testdocs::DocOf(GridClut(2, {1, 2, 3, 0}));
  CLutEditor editor;
  ASSERT_EQ(editor.Open(plain.data(), static_cast<uint32_t>(plain.size())), 0u);
  // Preset to a value that is not 0, so the check below shows that the query wrote the size.
  uint32_t size = 77;
  EXPECT_EQ(editor.GetOutput(0, &size, nullptr), 0u);
  EXPECT_EQ(size, 0u);
  uint8_t byte = 0;
  // The size is 0 from the query, but the copy compares it with the stored blob, so it is refused.
  EXPECT_EQ(editor.GetOutput(0, &size, &byte), kBufferSmall);
  // With the stored blob's size the copy hands the blob back unchanged.
  size = static_cast<uint32_t>(plain.size());
  Bytes copy(size);
  EXPECT_EQ(editor.GetOutput(0, &size, copy.data()), 0u);
  EXPECT_EQ(copy, plain);
  EXPECT_EQ(editor.GetOutput(0, nullptr, nullptr), kNotSupported);
}

TEST(EditorOutput, ProfileRunFailsAndRebuildsNothing) {
  const Bytes plain = testdocs::DocOf(GridClut(2, {1, 2, 3, 0}));
  CDoubleGammaTables set;
  BuildDutySet(&set, 4);
  CLutEditor editor;
  ASSERT_EQ(editor.Open(plain.data(), static_cast<uint32_t>(plain.size())), 0u);
  ASSERT_EQ(SetCodes(editor, {1, 2, 3, 0}), 0u);
  ASSERT_EQ(SetDuty(editor, &set), 0u);
  const uint8_t profile[3] = {1, 2, 3};
  ASSERT_EQ(editor.SetItem(2, 3, nullptr), 0u);  // NULL profile data is ignored
  ASSERT_EQ(editor.SetItem(2, 3, profile), 0u);
  uint32_t size = 77;
  // The profile run comes before the duty-limit run, and its failure ends the query. Both the
  // query and a direct call report it as a resource error.
  EXPECT_EQ(editor.GetOutput(0, &size, nullptr), kResource);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(editor.RunProfile(&size), kResource);
  EXPECT_EQ(set.max_sum(), 0u);  // the duty-limit run never started
}

// Profile data and a duty set: the profile run re-samples the table through
// a real CMYK link, and the duty-limit run then limits that table node by
// node.
TEST(EditorOutput, TheDutyLimitRunLimitsTheProfileRunsTable) {
  const Bytes link = testing::DefaultToPsCmykLink();
  if (link.empty()) GTEST_SKIP() << "the ghostscript CMYK profiles are not installed";
  const std::vector<uint8_t> codes = {1, 2, 3, 4};
  const Bytes plain = testdocs::DocOf(GridClut(kGrid, codes));
  const auto linkSize = static_cast<uint32_t>(link.size());

  // The profile run's table, from the document alone.
  CLutDocument* doc = nullptr;
  ASSERT_EQ(LutDocOpen(&doc, static_cast<uint32_t>(plain.size()), plain.data(), nullptr), 0u);
  const uint8_t unpackedFlag = 1;
  // Unpacked output lets the node bytes be compared directly with the editor's unpacked result.
  ASSERT_EQ(LutDocSetData(doc, LUTDOC_UNPACKED_OUTPUT, 0, 1, &unpackedFlag), 0u);
  ASSERT_EQ(LutDocSetData(doc, LUTDOC_PROFILE_DATA, 0, linkSize, link.data()), 0u);
  ASSERT_EQ(LutDocProcess(doc, kLutDocProfilePass), 0u);
  uint32_t size = 0;
  ASSERT_EQ(LutDocGetData(doc, LUTDOC_OUTPUT, &size, nullptr), 0u);
  Bytes profiled(size);
  ASSERT_EQ(LutDocGetData(doc, LUTDOC_OUTPUT, &size, profiled.data()), 0u);
  LutDocClose(&doc);
  ASSERT_EQ(profiled.size(), testdocs::Aligned(plain).size());
  // If the link left the table as it was, the final comparison could not tell whether the profile
  // run had taken place.
  ASSERT_NE(profiled, testdocs::Aligned(plain));

  CDoubleGammaTables set;
  BuildDutySet(&set, 4);
  CLutEditor editor;
  ASSERT_EQ(editor.Open(plain.data(), static_cast<uint32_t>(plain.size())), 0u);
  ASSERT_EQ(SetCodes(editor, codes), 0u);
  ASSERT_EQ(SetDuty(editor, &set), 0u);
  // The duty set was given first here, yet the expected table has the profile applied first. The
  // order of the runs does not follow the order of the items.
  ASSERT_EQ(editor.SetItem(2, linkSize, link.data()), 0u);
  const Bytes unpacked = testdocs::Unpacked(Output(editor));

  Bytes expected = profiled;
  const size_t table = testdocs::TableOffset(kGrid);
  size_t limited = 0;
  for (size_t n = 0; n < kNodes; ++n) {
    const std::vector<uint32_t> node(profiled.begin() + table + 4 * n, profiled.begin() + table + 4 * n + 4);
    const std::vector<uint32_t> out = testing::DutyLimited200(node, -1);
    // Counts the nodes that the limit changes, adding 1 for each true comparison. At least one is
    // required below, or the duty stage would go untested.
    limited += out != node;
    for (size_t k = 0; k < 4; ++k) expected[table + 4 * n + k] = static_cast<uint8_t>(out[k]);
  }
  EXPECT_GT(limited, 0u);
  EXPECT_EQ(unpacked, expected);
}

// ---- Refusals of the duty-limit run ----

struct Refusal {
  const char* name;
  // A function rather than finished bytes, so the document is built when the test runs and not
  // while the cases are being registered.
  std::function<Bytes()> table;
  // Empty means that SetInkCodes is not called at all, which is the state the first case needs.
  std::vector<uint8_t> inkCodes;
  int32_t dutyInks;
  uint32_t code;
};

void PrintTo(const Refusal& r, std::ostream* os) { *os << r.name; }

class DutyRefusal : public ::testing::TestWithParam<Refusal> {};

TEST_P(DutyRefusal, LeavesTheTableAndTheMaximaAsTheyWere) {
  const Refusal& r = GetParam();
  const Bytes plain = r.table();
  CDoubleGammaTables set;
  BuildDutySet(&set, r.dutyInks);
  const uint32_t full[4] = {255, 255, 255, 255};
  uint32_t scratch[4] = {};
  // Gives the set a non-zero maximum, so that a refused run which reset the maxima would show up
  // as well as one that raised them. The arrays hold four values, hence the cap for the set with
  // 17 inks.
  ASSERT_EQ(set.LimitInkDuty(std::min(r.dutyInks, 4), full, scratch, nullptr), 0u);
  const uint32_t maxBefore = set.max_sum();

  CLutEditor editor;
  ASSERT_EQ(editor.Open(plain.data(), static_cast<uint32_t>(plain.size())), 0u);
  if (!r.inkCodes.empty()) {
    ASSERT_EQ(SetCodes(editor, r.inkCodes), 0u);
  }
  ASSERT_EQ(SetDuty(editor, &set), 0u);
  uint32_t size = 77;
  // The refusal has to come before any node is limited; the unchanged maximum below confirms it.
  EXPECT_EQ(editor.GetOutput(0, &size, nullptr), r.code);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(set.max_sum(), maxBefore);
  // No output was made: the copy hands back the stored blob.
  size = static_cast<uint32_t>(plain.size());
  Bytes copy(size);
  EXPECT_EQ(editor.GetOutput(0, &size, copy.data()), 0u);
  EXPECT_EQ(copy, plain);
}

Bytes Grid2(const std::vector<uint8_t>& codes) { return testdocs::DocOf(GridClut(2, codes)); }

Bytes WideTable() {
  return testdocs::DocumentOf({{"rstp", fixtures::RstpChunkBytes(1)},
                               {"wlut", fixtures::WlutChunkBytes(testdocs::Wlut({2, 2, 2, 2}, 4))}});
}

// Consecutive codes, so that the 17-output table and its ink-code table agree and the number of
// outputs is what remains to be refused.
std::vector<uint8_t> Codes1To(uint8_t n) {
  std::vector<uint8_t> codes;
  for (uint8_t c = 1; c <= n; ++c) codes.push_back(c);
  return codes;
}

// Each case breaks one condition of the run: an ink-code table must be set, 17 outputs are too
// many even with 17 duty inks, a set for 3 inks cannot serve 4 outputs, and a 16-bit table is
// refused. In the {3} case code 3 sits on channel 2, but the ink-code table has a single entry.
INSTANTIATE_TEST_SUITE_P(
    Cases, DutyRefusal,
    ::testing::Values(
        Refusal{"no_ink_code_table", [] { return Grid2({1, 2, 3, 0}); }, {}, 4, kParam},
        Refusal{"seventeen_outputs", [] { return Grid2(Codes1To(17)); }, Codes1To(17), 17, kParam},
        Refusal{"more_outputs_than_duty_inks", [] { return Grid2({1, 2, 3, 0}); }, {1, 2, 3, 0}, 3, kParam},
        Refusal{"replayed_channel_beyond_the_ink_table", [] { return Grid2({1, 2, 3, 0}); }, {3}, 4, kParam},
        Refusal{"sixteen_bit_table", WideTable, {1, 2, 3, 4}, 4, kParam}),
    [](const ::testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

TEST(DutyRefusal, FirstInkCodeWithoutAChannel) {
  // Not refused up front: registering the recording callback fails.
  const Bytes plain = Grid2({1, 2, 3, 0});
  CDoubleGammaTables set;
  BuildDutySet(&set, 4);
  CLutEditor editor;
  ASSERT_EQ(editor.Open(plain.data(), static_cast<uint32_t>(plain.size())), 0u);
  // Code 9 is on no channel of this table and comes first. The result is a resource error, not the
  // parameter error of the refusals above.
  ASSERT_EQ(SetCodes(editor, {9, 1}), 0u);
  ASSERT_EQ(SetDuty(editor, &set), 0u);
  uint32_t size = 77;
  EXPECT_EQ(editor.GetOutput(0, &size, nullptr), kResource);
  EXPECT_EQ(size, 0u);
}

TEST(DutyRefusal, ReplayWithoutRecordsArrivesAsParam) {
  // Every replay callback finds no record: the document's channel pass
  // fails with its "missing" code, which the editor passes on mapped.
  const Bytes plain = Grid2({1, 2, 3, 0});
  CDoubleGammaTables set;
  BuildDutySet(&set, 4);
  CLutEditor editor;
  ASSERT_EQ(editor.Open(plain.data(), static_cast<uint32_t>(plain.size())), 0u);
  ASSERT_EQ(SetCodes(editor, {1, 2, 3, 0}), 0u);
  ASSERT_EQ(SetDuty(editor, &set), 0u);
  // Calls the replay directly, without the recording pass that normally fills the records it
  // reads.
  EXPECT_EQ(editor.ReplayDutyPass(), kParam);
  uint32_t size = static_cast<uint32_t>(plain.size());
  Bytes copy(size);
  EXPECT_EQ(editor.GetOutput(0, &size, copy.data()), 0u);
  EXPECT_EQ(copy, plain);
}

TEST(DutyRefusal, RunWithoutADutySet) {
  const Bytes plain = Grid2({1, 2, 3, 0});
  CLutEditor editor;
  ASSERT_EQ(editor.Open(plain.data(), static_cast<uint32_t>(plain.size())), 0u);
  ASSERT_EQ(SetCodes(editor, {1, 2, 3, 0}), 0u);
  uint32_t size = 0;
  // Called directly because the output query would not get here: without a duty set it has nothing
  // to run and succeeds with size 0.
  EXPECT_EQ(editor.RunDutyLimit(&size), kParam);
}

// ---- Codes ----

TEST(MapEditError, EveryRow) {
  // Besides the known codes, the rows probe their neighbours, such as 0x20000, 0x20007 and
  // 0x30002, which fall back to kInternal. So does 0x0A000000: a value that already is an editor
  // code is not passed through.
  const struct {
    uint32_t document, result;
  } rows[] = {{0, 0},
              {0x7FFFFFFF, kInternal},
              {0x10001, kMemory},
              {0x20001, kBufferSmall},
              {0x20002, kResource},
              {0x20003, kBufferSmall},
              {0x20004, kResource},
              {0x20005, kNotSupported},
              {0x20006, kResource},
              {0x30001, kParam},
              {0x20007, kInternal},
              {0x20000, kInternal},
              {0x30002, kInternal},
              {0x0A000000, kInternal}};
  for (const auto& row : rows) EXPECT_EQ(MapEditError(row.document), row.result) << std::hex << row.document;
}

class EditorItems : public ::testing::Test {
 protected:
  // The items are refused while no document is open, so the fixture opens one before each test.
  void SetUp() override {
    plain = Grid2({1, 2, 3, 0});
    ASSERT_EQ(editor.Open(plain.data(), static_cast<uint32_t>(plain.size())), 0u);
  }
  uint32_t SetCount(int32_t count) { return editor.SetItem(7, 4, &count); }
  // Sets the count to match first, otherwise the id array would be refused for its size.
  uint32_t SetIds(const std::vector<uint32_t>& ids) {
    EXPECT_EQ(SetCount(static_cast<int32_t>(ids.size())), 0u);
    return editor.SetItem(6, static_cast<uint32_t>(ids.size() * 4), ids.data());
  }
  // Floats of exactly the given length, so that a read past them is caught.
  uint32_t SetFloats(uint32_t item, const std::vector<double>& floats) {
    auto copy = std::make_unique<double[]>(floats.size());
    std::copy(floats.begin(), floats.end(), copy.get());
    return editor.SetItem(item, static_cast<uint32_t>(floats.size() * 8), copy.get());
  }
  Bytes plain;
  CLutEditor editor;
};

TEST_F(EditorItems, ArraysNeedTheirCountAndSize) {
  const uint32_t four[4] = {1, 2, 3, 4};
  EXPECT_EQ(editor.SetItem(3, 16, four), kBufferSmall);  // count still 0
  ASSERT_EQ(SetCount(4), 0u);
  EXPECT_EQ(editor.SetItem(3, 12, four), kBufferSmall);
  EXPECT_EQ(editor.SetItem(3, 20, four), kBufferSmall);
  EXPECT_EQ(editor.SetItem(4, 16, nullptr), kNotSupported);
  for (uint32_t item : {3u, 4u, 5u, 6u}) EXPECT_EQ(editor.SetItem(item, 16, four), 0u) << item;
  EXPECT_EQ(editor.GetValues(0), (std::vector<uint32_t>{1, 2, 3, 4}));
  EXPECT_EQ(editor.GetIds(), (std::vector<uint32_t>{1, 2, 3, 4}));
  // A count of 0 is accepted, but an array of matching size 0 is still refused.
  ASSERT_EQ(SetCount(0), 0u);
  EXPECT_EQ(editor.SetItem(5, 0, four), kBufferSmall);
  ASSERT_EQ(SetCount(-4), 0u);
  // As a 32-bit size, -16 is exactly 4 * -4, so comparing sizes alone would let it through. A
  // negative count has to be refused separately, before about 4 GB are read.
  EXPECT_EQ(editor.SetItem(5, static_cast<uint32_t>(-16), four), kBufferSmall);
  EXPECT_EQ(editor.GetValues(2).size(), 4u);  // a refused array keeps the old one
  int32_t count = 3;
  EXPECT_EQ(editor.SetItem(7, 2, &count), kBufferSmall);
  EXPECT_EQ(editor.SetItem(7, 4, nullptr), kNotSupported);
  EXPECT_EQ(editor.GetCount(), -4);
}

TEST_F(EditorItems, Value200NeedsItsId) {
  // Id 200 occurs twice, and the first position decides: index 2 gives 3.5, not the 4.0 at index
  // 3.
  ASSERT_EQ(SetIds({5, 224, 200, 200}), 0u);
  EXPECT_EQ(SetFloats(8, {1.0, 2.0, 3.5}), kBufferSmall);  // fewer floats than ids
  EXPECT_EQ(editor.SetItem(8, 32, nullptr), kNotSupported);
  ASSERT_EQ(SetFloats(8, {1.0, 2.0, 3.5, 4.0}), 0u);
  EXPECT_EQ(editor.GetValue200(), 3.5);
  ASSERT_EQ(SetIds({5, 6}), 0u);
  // No id 200 in the list, so there is no position to read from. The value read earlier stays, as
  // the last check shows.
  EXPECT_EQ(SetFloats(8, {1.0, 2.0}), kParam);
  // A count raised after the ids searches only the ids stored.
  ASSERT_EQ(SetCount(4), 0u);
  EXPECT_EQ(SetFloats(8, {1.0, 2.0, 3.0, 4.0}), kParam);
  EXPECT_EQ(editor.GetValue200(), 3.5);
}

TEST_F(EditorItems, Value224IsSetOnlyByZero) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Zero at the position of id 224 sets the value to 5.0; other numbers leave it at 0.0. Negative
  // zero compares equal to zero and counts, NaN does not. In {0.0, 0.5} the zero belongs to id 5
  // and is ignored.
  const struct {
    std::vector<uint32_t> ids;
    std::vector<double> floats;
    double expected;
  } cases[] = {
      {{5, 224}, {9.0, 0.0}, 5.0},
      {{5, 224}, {9.0, -0.0}, 5.0},
      {{5, 224}, {0.0, 0.5}, 0.0},
      {{5, 224}, {0.0, nan}, 0.0},
      {{5, 6}, {0.0, 1.0}, 5.0},  // no id 224: position 0
      {{5, 6}, {0.5, 0.0}, 0.0},
  };
  for (const auto& c : cases) {
    // Resets the value to 0.0, so a 5.0 from one case cannot pass for the result of the next.
    // Clear also closes the document, hence the new Open.
    editor.Clear();
    ASSERT_EQ(editor.Open(plain.data(), static_cast<uint32_t>(plain.size())), 0u);
    ASSERT_EQ(SetIds(c.ids), 0u);
    EXPECT_EQ(SetFloats(9, c.floats), 0u);
    EXPECT_EQ(editor.GetValue224(), c.expected) << c.floats[0] << " " << c.floats[1];
  }
  ASSERT_EQ(SetCount(0), 0u);
  EXPECT_EQ(editor.SetItem(9, 0, nullptr), kNotSupported);
  double one = 0.0;
  EXPECT_EQ(editor.SetItem(9, 4, &one), kBufferSmall);  // not even position 0 fits
}

TEST_F(EditorItems, OtherItemsAndGetOutputItems) {
  ASSERT_EQ(SetIds({200}), 0u);
  // Item 1 is accepted with data and with null, and changes neither the ids nor the count.
  EXPECT_EQ(editor.SetItem(1, 3, "abc"), 0u);
  EXPECT_EQ(editor.SetItem(1, 0, nullptr), 0u);
  EXPECT_EQ(editor.GetIds(), (std::vector<uint32_t>{200}));
  EXPECT_EQ(editor.GetCount(), 1);
  EXPECT_EQ(editor.SetItem(0, static_cast<uint32_t>(plain.size()), nullptr), kNotSupported);
  EXPECT_EQ(editor.SetItem(0, 0, plain.data()), kBufferSmall);
  // Begins with the same two letters as a plain document, so the refusal has to come from the
  // contents behind them.
  EXPECT_EQ(editor.SetItem(0, 5, "KQxyz"), kResource);
  EXPECT_EQ(editor.SetItem(0, static_cast<uint32_t>(plain.size()), plain.data()), 0u);
  for (uint32_t item : {11u, 12u, 0xFFFFFFFFu}) EXPECT_EQ(editor.SetItem(item, 0, nullptr), kParam) << item;

  uint32_t size = 0;
  // These item numbers can be set but not read, which is reported differently from the numbers
  // below. Items 7 and 10 can be set too, yet a read gives the same code as for an unknown number.
  for (int32_t item : {1, 2, 3, 4, 5, 6, 8, 9}) EXPECT_EQ(editor.GetOutput(item, &size, nullptr), kNotSupported);
  for (int32_t item : {7, 10, 11, -1}) EXPECT_EQ(editor.GetOutput(item, &size, nullptr), kParam) << item;
}

TEST(EditorState, NothingWithoutAnOpenDocument) {
  CLutEditor editor;
  const uint32_t word = 1;
  // The check for an open document comes before the check of the item, so known and unknown
  // numbers give the same code.
  for (uint32_t item = 0; item <= 11; ++item) EXPECT_EQ(editor.SetItem(item, 4, &word), kParam) << item;
  uint32_t size = 0;
  EXPECT_EQ(editor.GetOutput(0, &size, nullptr), kParam);
  EXPECT_EQ(editor.Close(), 0u);

  const Bytes bad = {'n', 'o', 't', ' ', 'a', ' ', 't', 'a', 'b', 'l', 'e'};
  EXPECT_EQ(editor.Open(bad.data(), static_cast<uint32_t>(bad.size())), kResource);
  EXPECT_FALSE(editor.IsOpen());
  EXPECT_EQ(editor.Open(nullptr, 0), kResource);
}

TEST(EditorState, ClearClosesAndForgetsEverything) {
  const Bytes plain = Grid2({1, 2, 3, 0});
  CLutEditor editor;
  ASSERT_EQ(editor.Open(plain.data(), static_cast<uint32_t>(plain.size())), 0u);
  // A second Open replaces the first document.
  ASSERT_EQ(editor.Open(plain.data(), static_cast<uint32_t>(plain.size())), 0u);
  ASSERT_EQ(SetCodes(editor, {1, 2}), 0u);
  const int32_t count = 1;
  const uint32_t ids[1] = {224};
  const double zero = 0.0;
  ASSERT_EQ(editor.SetItem(7, 4, &count), 0u);
  ASSERT_EQ(editor.SetItem(6, 4, ids), 0u);
  // A zero for id 224 makes the value 5.0, so the 0.0 after Clear is a real reset and not just the
  // initial state.
  ASSERT_EQ(editor.SetItem(9, 8, &zero), 0u);
  editor.Clear();
  EXPECT_FALSE(editor.IsOpen());
  EXPECT_EQ(editor.GetCount(), 0);
  EXPECT_TRUE(editor.GetIds().empty());
  EXPECT_TRUE(editor.GetInkCodes().empty());
  EXPECT_EQ(editor.GetValue224(), 0.0);
  // With a document open, this same call succeeds, so the refusal shows that Clear closed it.
  EXPECT_EQ(editor.SetItem(1, 0, nullptr), kParam);
  // Close after Clear, and Clear after Close, stay safe.
  EXPECT_EQ(editor.Close(), 0u);
  ASSERT_EQ(editor.Open(plain.data(), static_cast<uint32_t>(plain.size())), 0u);
  EXPECT_EQ(editor.Close(), 0u);
  editor.Clear();
}

TEST(EditorState, InkCodes) {
  CLutEditor editor;
  const uint32_t values[3] = {7, 8, 9};
  const uint8_t codes[3] = {1, 22, 4};
  // Works without an open document, unlike the items.
  ASSERT_EQ(editor.SetInkCodes(3, values, codes), 0u);
  ASSERT_EQ(editor.GetInkCodes().size(), 3u);
  EXPECT_EQ(editor.GetInkCodes()[1].value, 8u);
  EXPECT_EQ(editor.GetInkCodes()[1].inkCode, 22);
  EXPECT_EQ(editor.SetInkCodes(2, nullptr, codes), kNotSupported);
  EXPECT_EQ(editor.SetInkCodes(-1, values, codes), kParam);
  // Neither refused call touched the table. The successful one below replaces it instead of
  // appending, so 3 entries become 1.
  EXPECT_EQ(editor.GetInkCodes().size(), 3u);
  ASSERT_EQ(editor.SetInkCodes(1, values, codes), 0u);
  EXPECT_EQ(editor.GetInkCodes().size(), 1u);
}

}  // namespace
}  // namespace vorn::colour
