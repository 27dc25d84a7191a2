// The print-mode readers over documents made by the print-mode builder:
// visible modes, values through the record chain, rule groups, threshold
// tables, reopening, and items of the wrong shape.
#include "core/params/print_mode_reader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "pmi_test_util.h"
#include "tools/fixtures/print_mode_builder.h"

namespace {

using namespace vorn::core;
using namespace vorn::fixtures;
using namespace vorn::resfile;
using namespace vorn_test;

// Builds small print-mode documents in memory, opens them and compares the readers' answers with
// values worked out by hand. The typed tests put the same questions to CPmiReader and
// CPmiCachedReader; the later ones look mainly at what the cached reader keeps between calls, how
// it reports sizes and what it refuses. Many checks go through VisibleModes and ModeInts, which
// turn the index and buffer calls into vectors. Most readers here hold state from one question to
// the next, so the order of the calls inside a test is part of what is tested.
std::vector<int32_t> VisibleModes(CPmiReader& r) {
  std::vector<int32_t> ids;
  for (int32_t i = 0;; ++i) {
    int32_t id = -1;
    // Any nonzero code ends the list, so the loop relies on the reader refusing the first index
    // past its last visible mode. An error at index 0 looks the same as a document without visible
    // modes.
    if (r.GetModeId(i, &id) != 0) break;
    ids.push_back(id);
  }
  return ids;
}

// Value of a 32-bit item of a mode; empty on failure.
std::vector<int32_t> ModeInts(CPmiReader& r, int32_t mode, uint32_t item, uint32_t* code = nullptr) {
  uint32_t type = 0, count = 0;
  int32_t buf[32] = {};
  // The capacity is a number of elements, not bytes: 32 matches the length of buf, and a longer
  // value comes back as an error instead of a count beyond the array.
  const uint32_t e = r.GetModeValue(mode, item, &type, &count, buf, 32);
  // Stored before the early return, because an empty vector alone does not tell a failure from a
  // value without elements.
  if (code != nullptr) *code = e;
  if (e != 0) return {};
  // buf is read as int32_t below, so a type with another element size would give meaningless
  // numbers.
  EXPECT_EQ(PlaxTypeSize(type), 4u);
  return std::vector<int32_t>(buf, buf + count);
}

// Both readers give the same answers on the questions that both implement.
template <class Reader>
class BothReaders : public testing::Test {};
using ReaderTypes = testing::Types<CPmiReader, CPmiCachedReader>;
// Each TYPED_TEST of this suite is instantiated once per reader type, with TypeParam naming the
// reader.
TYPED_TEST_SUITE(BothReaders, ReaderTypes);

// A mode is listed when it has no group bits or shares at least one with the mask. With mask 0x2,
// 0x5 & 0x2 is 0 and hides mode 11, while 0x6 & 0x2 is 0x2 and shows mode 12.
TYPED_TEST(BothReaders, ModesAreVisibleByTheirGroupBitsAndTheMask) {
  PrintModeBuilder b;
  b.DefaultModeMask(0x2)
      .Mode(PmMode(10))               // no group bits: always visible
      .Mode(PmMode(11).Groups(0x5))   // no bit in common with 0x2
      .Mode(PmMode(12).Groups(0x6))
      .Mode(PmMode(13).Groups(0x2));
  auto r = Open<TypeParam>(b);
  EXPECT_EQ(r->mode_mask(), 0x2u);
  EXPECT_EQ(VisibleModes(*r), (std::vector<int32_t>{10, 12, 13}));
  EXPECT_EQ(r->CountModes(), 3);
  int32_t id = -1;
  // Indexes count visible modes only. The document holds four modes, but 3 is already one past the
  // end because mode 11 is hidden.
  EXPECT_EQ(r->GetModeId(3, &id), PLAX_ERR_PARAM);
  EXPECT_EQ(r->GetModeId(-1, &id), PLAX_ERR_PARAM);
  EXPECT_EQ(r->GetModeId(0, nullptr), PLAX_ERR_PARAM);

  // Without a default mask in the document every bit is set.
  b.NoDefaultModeMask();
  auto all = Open<TypeParam>(b);
  EXPECT_EQ(all->mode_mask(), 0xFFFFFFFFu);
  EXPECT_EQ(VisibleModes(*all), (std::vector<int32_t>{10, 11, 12, 13}));
}

// An item is looked up in the mode itself, then in its second-level record, then in its
// third-level record, and the first hit wins. Item 771 is placed on several levels so that a wrong
// order shows up as a wrong number.
TYPED_TEST(BothReaders, ValuesComeFromTheModeThenItsSecondThenItsThirdLevelRecord) {
  PrintModeBuilder b = MultiModePrintModeResource();
  b.mode(0)->Int(771, 100);  // also in both of mode 0's records
  auto r = Open<TypeParam>(b);
  EXPECT_EQ(ModeInts(*r, 0, 771), (std::vector<int32_t>{100}));   // own
  EXPECT_EQ(ModeInts(*r, 3, 771), (std::vector<int32_t>{720}));   // second-level 1 before third-level none
  EXPECT_EQ(ModeInts(*r, 0, 1568), (std::vector<int32_t>{2}));    // third-level 1
  EXPECT_EQ(ModeInts(*r, 1, 771), (std::vector<int32_t>{1440}));  // second-level 2 before third-level 1
  // Mode 2 has no second-level record: after mode 1 it answers from its
  // third-level record, never from mode 1's second-level record.
  EXPECT_EQ(ModeInts(*r, 1, 786), (std::vector<int32_t>{201, 204}));
  // Asked directly after mode 1, whose answer was {201, 204}; a record left selected from that
  // call would show here as the extra 201.
  EXPECT_EQ(ModeInts(*r, 2, 786), (std::vector<int32_t>{204}));
  EXPECT_EQ(ModeInts(*r, 2, 1568), (std::vector<int32_t>{1}));
  int32_t repro[4] = {};
  uint32_t n = 0;
  EXPECT_EQ(r->GetColorReproductions(1, repro, 4, &n), 0u);
  EXPECT_EQ(std::vector<int32_t>(repro, repro + n), (std::vector<int32_t>{1}));
  // The call just before read mode 1's list successfully, so this also shows that the list is not
  // handed on to a mode that has none.
  EXPECT_EQ(r->GetColorReproductions(2, repro, 4, &n), PLAX_ERR_NOTSUPPORT);  // no second-level record
}

TYPED_TEST(BothReaders, MissingItemsAndModes) {
  auto r = Open<TypeParam>(MultiModePrintModeResource());
  uint32_t code = 0;
  // Mode 2 holds 771 nowhere in its chain.
  EXPECT_TRUE(ModeInts(*r, 2, 771, &code).empty());
  EXPECT_EQ(code, PLAX_ERR_NOTSUPPORT);
  // An unknown mode id gives the same code as an item missing from a known mode, so the code does
  // not tell a caller which of the two it was.
  EXPECT_TRUE(ModeInts(*r, 77, 288, &code).empty());
  EXPECT_EQ(code, PLAX_ERR_NOTSUPPORT);
  // A mode without its link items cannot be selected.
  PrintModeBuilder b = MultiModePrintModeResource();
  b.mode(1)->Without(pmi::kThirdLevelLink);
  auto broken = Open<TypeParam>(b);
  EXPECT_TRUE(ModeInts(*broken, 1, 288, &code).empty());
  EXPECT_EQ(code, PLAX_ERR_NOTSUPPORT);
  // The missing link spoils mode 1 alone; mode 0 of the same document still answers.
  EXPECT_EQ(ModeInts(*broken, 0, 288), (std::vector<int32_t>{0}));
}

TYPED_TEST(BothReaders, RulesThresholdsListsAndSingleItems) {
  auto r = Open<TypeParam>(MultiModePrintModeResource());
  uint32_t groups = 0;
  ASSERT_EQ(r->CountRuleGroups(&groups), 0u);
  EXPECT_EQ(groups, 2u);
  ParamRule rule;
  // The arguments are the group and then the rule inside it. This is the second rule of group 0:
  // when 783 is 4, the second setting puts 5760 into 785.
  ASSERT_EQ(r->GetRule(0, 1, &rule), 0u);
  ASSERT_EQ(rule.conditions.size(), 1u);
  EXPECT_EQ(rule.conditions[0].id, 783u);
  EXPECT_EQ(rule.conditions[0].values, (std::vector<int32_t>{4}));
  ASSERT_EQ(rule.settings.size(), 2u);
  EXPECT_EQ(rule.settings[1].id, 785u);
  EXPECT_EQ(rule.settings[1].values, (std::vector<int32_t>{5760}));
  // Group 1 exists but holds a single rule, so rule index 1 is refused there.
  EXPECT_EQ(r->GetRule(1, 1, &rule), PLAX_ERR_NOTSUPPORT);

  // Key 770 of table 1: {1: bound 300, result 4}, {2: bound 100, result 2}.
  const struct {
    uint32_t value;
    uint32_t expect;  // 99: untouched
  } lookups[] = {{250, 2}, {300, 4}, {1000, 4}, {100, 2}, {50, 99}};
  // The entry with the highest bound not above the value wins, whatever order the entries are
  // stored in. 250 passes 100 but not 300 and gives 2; 300 meets its bound exactly and gives 4; 50
  // is below both, which still returns 0 and leaves the result alone.
  for (const auto& c : lookups) {
    // Set anew in each round, since a leftover from the round before would hide that 50 writes
    // nothing.
    uint32_t result = 99;
    EXPECT_EQ(r->LookupThreshold(0, 770, c.value, &result), 0u) << c.value;
    EXPECT_EQ(result, c.expect) << c.value;
  }
  uint32_t result = 99;
  EXPECT_EQ(r->LookupThreshold(1, 770, 300, &result), PLAX_ERR_NOTSUPPORT);  // mode 1 has no table link
  EXPECT_EQ(r->LookupThreshold(0, 771, 300, &result), PLAX_ERR_NOTSUPPORT);  // no such key
  EXPECT_EQ(result, 99u);

  uint32_t ids[4] = {};
  uint32_t n = 0;
  // Without a buffer the call reports how many ids there are, here 2, through the
  // insufficient-buffer code.
  EXPECT_EQ(r->GetPmValueIds(nullptr, 0, &n), PLAX_ERR_INSUFFICENT_BUFFER);
  EXPECT_EQ(n, 2u);
  EXPECT_EQ(r->GetPmValueIds(ids, 1, &n), PLAX_ERR_INSUFFICENT_BUFFER);
  ASSERT_EQ(r->GetPmValueIds(ids, 4, &n), 0u);
  EXPECT_EQ(std::vector<uint32_t>(ids, ids + n), (std::vector<uint32_t>{288, 786}));
  EXPECT_EQ(r->GetIdListC(ids, 4, &n), PLAX_ERR_NOTSUPPORT);

  uint32_t value = 0;
  EXPECT_EQ(r->GetResourceId(&value), 0u);
  EXPECT_EQ(value, 1u);
  EXPECT_EQ(r->GetDefaultModeMask(&value), 0u);
  EXPECT_EQ(value, 0x3u);
  EXPECT_EQ(r->GetModeItem(pmi::kModeGroupBits, 1, &value), 0u);
  EXPECT_EQ(value, 0x2u);
  int32_t link = 0;
  EXPECT_EQ(r->GetSecondLevelLink(1, &link), 0u);
  EXPECT_EQ(link, 2);
  char kind[8] = {};
  uint32_t size = 0;
  // The size includes the terminator: four letters and a zero byte make 5.
  EXPECT_EQ(r->GetKindTag(nullptr, &size), PLAX_ERR_INSUFFICENT_BUFFER);
  EXPECT_EQ(size, 5u);
  // size is read as the capacity and written as the need, so it must be set to the real buffer
  // size again after the query above.
  size = sizeof kind;
  EXPECT_EQ(r->GetKindTag(kind, &size), 0u);
  EXPECT_STREQ(kind, "PMID");
}

TEST(CachedReader, ValueSizeQueries) {
  PrintModeBuilder b;
  b.Mode(PmMode(0).Value(900, PmValue::Empty()).Ints(901, {1, 2, 3}).Text(902, "abc"));
  auto r = Open(b);
  uint32_t type = 0, count = 9;
  // A value without elements needs no room, so the null buffer is accepted and count drops from
  // its starting 9 to 0.
  EXPECT_EQ(r->GetModeValue(0, 900, &type, &count, nullptr, 0), 0u);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(r->GetModeValue(0, 901, &type, &count, nullptr, 0), PLAX_ERR_INSUFFICENT_BUFFER);
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(type, kPlaxType32Alt);
  int32_t two[2] = {};
  // Room for two of three elements is refused outright; the caller does not get a shortened value
  // reported as success.
  EXPECT_EQ(r->GetModeValue(0, 901, &type, &count, two, 2), PLAX_ERR_INSUFFICENT_BUFFER);
  char text[4] = {};
  // Three letters and the terminator fill the four bytes exactly.
  EXPECT_EQ(r->GetModeValue(0, 902, &type, &count, text, 4), 0u);
  EXPECT_EQ(type, kPlaxTypeText);
  EXPECT_STREQ(text, "abc");
  // The type output is required even when the caller only wants the text.
  EXPECT_EQ(r->GetModeValue(0, 902, nullptr, &count, text, 4), PLAX_ERR_PARAM);
}

// The list of visible modes is built at the first question about it and then kept. A mask
// therefore has to be set before that question; setting it later does not change the list while
// the document stays open.
TEST(CachedReader, VisibleListIsKeptUntilClose) {
  PrintModeBuilder b;
  b.Mode(PmMode(1).Groups(0x1)).Mode(PmMode(2).Groups(0x2));
  auto r = Open(b);
  ASSERT_EQ(r->SetModeMask(0x1), 0u);
  EXPECT_EQ(VisibleModes(*r), (std::vector<int32_t>{1}));
  r->SetModeMask(0x2);  // the list was built already
  EXPECT_EQ(VisibleModes(*r), (std::vector<int32_t>{1}));
  // A document without any visible mode.
  PrintModeBuilder none;
  none.DefaultModeMask(0x8).Mode(PmMode(1).Groups(0x1));
  auto n = Open(none);
  int32_t id = 0;
  // With no visible mode at all even index 0 gives PLAX_ERR_UNKNOWN, not the PLAX_ERR_PARAM of an
  // index past the end of a filled list.
  EXPECT_EQ(n->GetModeId(0, &id), PLAX_ERR_UNKNOWN);
  EXPECT_EQ(n->CountModes(), 0);
}

// Values, descriptions and rule groups of the first document are all asked for before the second
// is opened, so that anything the reader holds on to has a chance to leak into the later answers.
TEST(CachedReader, ReopeningAnswersFromTheNewDocument) {
  PrintModeBuilder first = MultiModePrintModeResource();
  PrintModeBuilder second;
  second.Mode(PmMode(0).Int(288, 5)).Mode(PmMode(7).Int(288, 6));
  second.Param(IntParam(288, 5));
  second.RuleGroup({PmRule().When(258, {7}).Then(288, {6})});
  auto r = Open(first);
  EXPECT_EQ(ModeInts(*r, 0, 288), (std::vector<int32_t>{0}));
  int32_t count = 0, size = 0;
  EXPECT_EQ(r->EnumParamIDInfo(nullptr, &count, &size), PLAX_ERR_INSUFFICENT_BUFFER);
  ParamRuleGroups groups;
  ASSERT_EQ(r->GetRuleGroups(&groups), 0u);
  EXPECT_EQ(groups.size(), 2u);

  // The image is a named local that is still alive at Close() below, so its bytes stay valid for
  // as long as the document is open.
  const std::vector<uint8_t> image = second.Image();
  // Opens over the first document without a Close() in between; the open itself has to drop what
  // was held.
  ASSERT_EQ(r->OpenMemory(image.data(), image.size(), 0), 0u);
  EXPECT_EQ(r->mode_mask(), 0x3u);  // not in the new document: kept
  // Neither mode of the new document has group bits, so the mask kept from the first one hides
  // nothing.
  EXPECT_EQ(VisibleModes(*r), (std::vector<int32_t>{0, 7}));
  EXPECT_EQ(ModeInts(*r, 0, 288), (std::vector<int32_t>{5}));  // mode 0 right after opening
  EXPECT_EQ(r->EnumParamIDInfo(nullptr, &count, &size), PLAX_ERR_INSUFFICENT_BUFFER);
  EXPECT_EQ(count, 1);
  ASSERT_EQ(r->GetRuleGroups(&groups), 0u);
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0][0].settings[0].values, (std::vector<int32_t>{6}));

  r->Close();
  // -1 means that no document is open, which differs from the 0 of an open document without
  // visible modes.
  EXPECT_EQ(r->CountModes(), -1);
  EXPECT_TRUE(ModeInts(*r, 0, 288).empty());
}

TEST(CachedReader, RuleGroups) {
  auto r = Open(MultiModePrintModeResource());
  ParamRuleGroups groups = {{ParamRule{}}};  // emptied first
  ASSERT_EQ(r->GetRuleGroups(&groups), 0u);
  ASSERT_EQ(groups.size(), 2u);
  ASSERT_EQ(groups[0].size(), 2u);
  // A reference into groups, valid only until groups is filled again; its last use is the
  // comparison with the item-by-item reader.
  const ParamRule& paper = groups[0][0];
  ASSERT_EQ(paper.conditions.size(), 1u);
  EXPECT_EQ(paper.conditions[0].id, 783u);
  EXPECT_EQ(paper.conditions[0].values, (std::vector<int32_t>{3}));
  ASSERT_EQ(paper.settings.size(), 2u);
  EXPECT_EQ(paper.settings[0].id, 784u);
  EXPECT_EQ(paper.settings[0].values, (std::vector<int32_t>{2880}));
  EXPECT_EQ(paper.settings[1].id, 785u);
  EXPECT_EQ(paper.settings[1].values, (std::vector<int32_t>{4320}));
  ASSERT_EQ(groups[1].size(), 1u);
  EXPECT_EQ(groups[1][0].conditions[0].id, 258u);
  EXPECT_EQ(groups[1][0].settings[0].id, 277u);

  // The item-by-item reader reads the same rule.
  auto base = Open<CPmiReader>(MultiModePrintModeResource());
  ParamRule rule;
  ASSERT_EQ(base->GetRule(0, 0, &rule), 0u);
  EXPECT_EQ(rule.settings[1].values, paper.settings[1].values);

  // No groups at all.
  PrintModeBuilder empty;
  auto e = Open(empty);
  // A document without rule groups is a success with an empty result. groups still holds two
  // groups at this point, so the call has to clear them.
  EXPECT_EQ(e->GetRuleGroups(&groups), 0u);
  EXPECT_TRUE(groups.empty());
  EXPECT_EQ(e->GetRuleGroups(nullptr), PLAX_ERR_PARAM);
}

// Group 1 exists without a group 0, which is an error, while no groups at all is a success with an
// empty list.
TEST(CachedReader, RuleGroupsMustBeNumberedFromZero) {
  PrintModeBuilder b;
  b.RuleGroupAt(1, {PmRule().When(258, {1}).Then(277, {0})});
  auto r = Open(b);
  ParamRuleGroups groups;
  for (int attempt = 0; attempt < 2; ++attempt) {  // nothing is held after the failure
    EXPECT_EQ(r->GetRuleGroups(&groups), PLAX_ERR_NOTSUPPORT);
    EXPECT_TRUE(groups.empty());
  }
}

TEST(ReaderHardening, ItemsOfAnotherShapeAreRefused) {
  const std::vector<uint8_t> wide(8, 0x01);  // one 64-bit element
  PrintModeBuilder b;
  // Modes 0 and 1 each carry one 64-bit item where 32 bits belong. Mode 2 is well formed and links
  // to threshold table 1, where three of the four entries under key 5 have a wrong shape.
  b.Mode(PmMode(0).Value(pmi::kSecondLevelLink, PmValue::Raw(kPlaxType64, 1, wide)))
      .Mode(PmMode(1).Value(pmi::kModeGroupBits, PmValue::Raw(kPlaxType64, 1, wide)).Int(288, 3))
      .Mode(PmMode(2).Int(288, 4).Value(pmi::kThresholdLink, PmValue::Int(1)))
      .Raw({pmi::kDefaultModeMask}, PmValue::Raw(kPlaxType64, 1, wide))
      .PmInfoIds({})
      .Raw({pmi::kPrintModeSection, pmi::kIdListC}, PmValue::Bytes({1, 2, 3, 4, 5, 6, 7, 8}))
      .RuleGroup({PmRule().When(258, {1}).Then(277, {0})})
      .Raw({pmi::kRuleGroups, 0, 0, pmi::kRuleSettings, 278}, PmValue::Raw(kPlaxType64, 1, wide))
      .ThresholdEntry(1, 5, 1, PmValue::Ints({10, 1, 0, 0, 0, 0, 0, 0, 0}))  // nine values
      .ThresholdEntry(1, 5, 2, PmValue::Raw(kPlaxType64, 2, std::vector<uint8_t>(16, 0)))
      .ThresholdEntry(1, 5, 3, PmValue::Ints({20}))  // no result
      .ThresholdEntry(1, 5, 4, PmValue::Ints({30, 7}));
  auto r = Open(b);
  EXPECT_EQ(r->mode_mask(), 0xFFFFFFFFu);  // a 64-bit mask is not taken
  uint32_t code = 0;
  EXPECT_TRUE(ModeInts(*r, 0, 288, &code).empty());
  // The link is present but has the wrong element size, which gives PLAX_ERR_PARAM; a link that is
  // absent gives PLAX_ERR_NOTSUPPORT.
  EXPECT_EQ(code, PLAX_ERR_PARAM);
  // Group bits that cannot be read leave the mode visible.
  EXPECT_EQ(VisibleModes(*r), (std::vector<int32_t>{0, 1, 2}));
  uint32_t ids[8], n = 0;
  // Eight one-byte elements would fit into the room for ids, so the refusal comes from the element
  // size and not from a lack of space.
  EXPECT_EQ(r->GetIdListC(ids, 8, &n), PLAX_ERR_PARAM);
  EXPECT_EQ(r->GetPmInfoIds(ids, 8, &n), 0u);
  EXPECT_EQ(n, 0u);
  ParamRuleGroups groups;
  // Setting 278 was added to an otherwise good rule; one bad setting fails the whole call.
  EXPECT_EQ(r->GetRuleGroups(&groups), PLAX_ERR_PARAM);
  // Only the entry of two 32-bit values is a threshold entry.
  uint32_t result = 0;
  // 100 is above the leading number of each 32-bit entry, so the value rules none of them out.
  // Only {30, 7} has the right shape, hence 7; accepting the nine-value entry could have given 1.
  EXPECT_EQ(r->LookupThreshold(2, 5, 100, &result), 0u);
  EXPECT_EQ(result, 7u);
  // A mode id that would end a path names nothing.
  uint32_t type = 0, count = 0;
  EXPECT_EQ(r->GetModeValue(-1, 288, &type, &count, nullptr, 0), PLAX_ERR_PARAM);
  // A kind tag that is not a text.
  PrintModeBuilder k;
  k.NoKind().Raw({pmi::kKindTag}, PmValue::Int(0x44494D50));
  auto kr = Open(k);
  uint32_t size = 8;
  char kind[8];
  EXPECT_EQ(kr->GetKindTag(kind, &size), PLAX_ERR_PARAM);
}

TEST(ReaderSchema, Lookups) {
  // No document is opened: the schema answers come from the reader itself.
  CPmiCachedReader r;
  const struct {
    uint32_t item;
    uint32_t type, count;
  } known[] = {{0x40003064, 6, 1}, {0x40000001, 51, 0}, {0x40000002, 3, 2}, {1536, 6, 1},
               {768, 5, 1},        {1608, 1, 0},        {1812, 6, 1},       {0x400011F4, 71, 0}};
  for (const auto& c : known) {
    uint32_t type = 0, count = 99;
    EXPECT_EQ(r.GetItemSchema(c.item, &type, &count), 0u);
    EXPECT_EQ(type, c.type) << std::hex << c.item;
    EXPECT_EQ(count, c.count) << std::hex << c.item;
  }
  uint32_t type = 77, count = 88;
  // An unknown item also returns 0 and leaves both outputs as they were. A caller has to preset
  // them to values of its own to notice that nothing was found.
  EXPECT_EQ(r.GetItemSchema(0x12345, &type, &count), 0u);
  EXPECT_EQ(type, 77u);
  EXPECT_EQ(count, 88u);
  EXPECT_EQ(r.GetItemSchema(0x12345, nullptr, &count), PLAX_ERR_PARAM);
}

TEST(ReaderFiles, OpenFileAndSaveNeedTheRightModes) {
  const std::string path = testing::TempDir() + "/pmi_reader_test.plx";
  MultiModePrintModeResource().Save(path);
  CPmiCachedReader r;
  // Opened with mode 0, the document can be read but not saved, and FindItem is refused; the same
  // file opened with mode 1 below allows both.
  ASSERT_EQ(r.OpenFile(path.c_str(), 0), 0u);
  EXPECT_EQ(r.CountModes(), 3);
  EXPECT_EQ(ModeInts(r, 1, 770), (std::vector<int32_t>{1440}));
  uint32_t needed = 0;
  EXPECT_EQ(r.SaveMemory(nullptr, 0, &needed, 0), PLAX_ERR_NOTSUPPORT);
  CPlaxValue* item = nullptr;
  // A path is a list of ids closed by kPlaxPathEnd.
  const uint32_t kind_path[] = {pmi::kKindTag, kPlaxPathEnd};
  EXPECT_EQ(r.FindItem(kind_path, &item), PLAX_ERR_NOTSUPPORT);
  EXPECT_EQ(r.OpenFile((path + ".missing").c_str(), 0), PLAX_ERR_FILE_OPEN);
  // The failed open has also dropped the document that was open before it, so the reader is left
  // empty.
  EXPECT_EQ(r.CountModes(), -1);

  ASSERT_EQ(r.OpenFile(path.c_str(), 1), 0u);
  EXPECT_EQ(r.FindItem(kind_path, &item), 0u);
  EXPECT_EQ(r.SaveMemory(nullptr, 0, &needed, 0), PLAX_ERR_INSUFFICENT_BUFFER);
  std::remove(path.c_str());
}

}  // namespace
