// Parameter descriptions and per-mode changes laid into record buffers:
// the exact layout, the size rule, optional items, malformed items, the
// description writers, and both readers agreeing on the presets.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/params/print_mode_reader.h"
#include "pmi_test_util.h"
#include "tools/fixtures/print_mode_builder.h"

namespace {

using namespace vorn::core;
using namespace vorn::fixtures;
using namespace vorn::resfile;
using namespace vorn_test;

// Checks how parameter descriptions and per-mode changes are laid into one caller-supplied buffer:
// an array of fixed records first, then the ranges, defaults and names that their pointers refer
// to. EnumInfos and EnumChanges make the usual pair of calls, one for the size and one to fill,
// and the tests then compare fields, offsets and error codes. Further tests write descriptions and
// read them back, and compare the two readers on the presets. R and C are the record sizes from
// which the expected totals are computed.
constexpr int32_t R = sizeof(ParamIDInfo);
constexpr int32_t C = sizeof(PmParamIDInfo);

// Asks for the size, then fills a buffer of exactly that size.
struct Filled {
  uint32_t code = 0;
  int32_t count = 0;
  // Stays empty when the size query itself fails, so a result with an error code carries no
  // records to look at.
  ExactBuffer buffer{0};
};

Filled EnumInfos(CPmiReader& r) {
  Filled f;
  int32_t size = 0;
  // The size query answers with the insufficient-buffer code even when there is nothing to
  // describe; the size is then 0 and the second call succeeds with no records.
  EXPECT_EQ(r.EnumParamIDInfo(nullptr, &f.count, &size), PLAX_ERR_INSUFFICENT_BUFFER);
  f.buffer = ExactBuffer(size);
  // size goes in as the capacity and comes back as the need, and the check below requires both
  // calls to agree on it.
  f.code = r.EnumParamIDInfo(f.buffer.data(), &f.count, &size);
  EXPECT_EQ(size, f.buffer.size);
  return f;
}

Filled EnumChanges(CPmiReader& r, int32_t mode) {
  Filled f;
  int32_t size = 0;
  // Unlike in EnumInfos the first code is kept, because a mode without changes or with malformed
  // ones already fails at the size query.
  f.code = r.EnumModeParamIDInfo(mode, nullptr, &f.count, &size);
  if (f.code != PLAX_ERR_INSUFFICENT_BUFFER) return f;
  f.buffer = ExactBuffer(size);
  f.code = r.EnumModeParamIDInfo(mode, f.buffer.data(), &f.count, &size);
  EXPECT_EQ(size, f.buffer.size);
  return f;
}

PrintModeBuilder TwoDescriptions() {
  PrintModeBuilder b;
  b.Param(IntParam(300, 7));
  b.Param(IntListParam(786, {201, 202}).CountRanges({{0, 20}}));
  return b;
}

TEST(ParamInfos, LayoutOfTwoDescriptions) {
  // 300: type, access, value check, default (4 bytes), name "P300" (5):
  // 21 bytes. 786: type, access, value check, default (8), name "A786" (5),
  // empty allowed, count check, count ranges (8): 41 bytes.
  auto r = Open(TwoDescriptions());
  int32_t count = 0, size = 0;
  ASSERT_EQ(r->EnumParamIDInfo(nullptr, &count, &size), PLAX_ERR_INSUFFICENT_BUFFER);
  EXPECT_EQ(count, 2);
  // 21 + 41 = 62. The scalar items count four bytes each although their values go into the record,
  // so the size asked for is larger than what the layout fills: the eight scalars here account for
  // 32 of the 62 bytes.
  EXPECT_EQ(size, 2 * R + 62);

  // One byte short: refused with the need, nothing written.
  ExactBuffer small(size - 1, 0xCD);
  // A copy, because the call overwrites its size argument and size is still needed for the full
  // buffer.
  int32_t small_size = small.size;
  EXPECT_EQ(r->EnumParamIDInfo(small.data(), &count, &small_size), PLAX_ERR_INSUFFICENT_BUFFER);
  EXPECT_EQ(small_size, 2 * R + 62);
  for (int32_t i = 0; i < small.size; ++i) ASSERT_EQ(small.data()[i], 0xCD) << i;

  // The caller's buffer need not be cleared: absent fields are written too.
  ExactBuffer buffer(size, 0xAB);
  ASSERT_EQ(r->EnumParamIDInfo(buffer.data(), &count, &size), 0u);
  ExpectParamInfosInside(buffer.data(), 2, static_cast<size_t>(size));
  // The data area starts behind the last record, not behind each record.
  const uint8_t* data = buffer.data() + 2 * R;

  const ParamIDInfo a = RecordAt(buffer.data(), 0);
  EXPECT_EQ(a.internal_id, 300u);
  // -9999 stands in a record whose description has no public id.
  EXPECT_EQ(a.public_id, -9999);
  EXPECT_EQ(a.type, 1);
  EXPECT_EQ(a.access, 0u);
  EXPECT_EQ(a.value_check, 0u);
  EXPECT_EQ(a.ranges, nullptr);
  EXPECT_EQ(a.range_num, 0u);
  EXPECT_EQ(a.values_allowed, nullptr);
  EXPECT_EQ(a.count_check, 0u);
  EXPECT_EQ(a.count_ranges, nullptr);
  EXPECT_EQ(a.empty_allowed, 0u);
  EXPECT_EQ(a.default_count, 1u);
  EXPECT_EQ(a.default_value, data + 0);
  EXPECT_EQ(IntsAt(a.default_value, 1), (std::vector<int32_t>{7}));
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(a.name), data + 4);
  EXPECT_STREQ(a.name, "P300");

  const ParamIDInfo b = RecordAt(buffer.data(), 1);
  EXPECT_EQ(b.internal_id, 786u);
  EXPECT_EQ(b.type, -1);
  // The first record used 4 bytes for its default and 5 for its name, so this one starts at 9 with
  // no padding. Integers in the data area can therefore be unaligned and should be copied out, not
  // read through an int32_t pointer.
  EXPECT_EQ(b.default_value, data + 9);
  EXPECT_EQ(b.default_count, 2u);
  EXPECT_EQ(IntsAt(b.default_value, 2), (std::vector<int32_t>{201, 202}));
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(b.name), data + 17);
  EXPECT_STREQ(b.name, "A786");
  EXPECT_EQ(b.empty_allowed, 1u);
  EXPECT_EQ(b.count_check, 1u);
  // 9 + 8 bytes of defaults + 5 bytes of name = 22. The ranges end at 30, and the rest of the 62
  // bytes is not used by any pointer.
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(b.count_ranges), data + 22);
  // Ranges are counted in pairs, so one range is two integers for IntsAt.
  EXPECT_EQ(b.count_range_num, 1u);
  EXPECT_EQ(IntsAt(b.count_ranges, 2), (std::vector<int32_t>{0, 20}));

  // NULL pointers.
  EXPECT_EQ(r->EnumParamIDInfo(buffer.data(), nullptr, &size), PLAX_ERR_PARAM);
  EXPECT_EQ(r->EnumParamIDInfo(buffer.data(), &count, nullptr), PLAX_ERR_PARAM);
}

TEST(ParamInfos, OneRecord) {
  auto r = Open(TwoDescriptions());
  int32_t size = 0;
  // For an id without a description the size query still gives the insufficient-buffer code, with
  // a size of 0. Callers have to look at the size, since the code alone does not tell them that
  // the id is unknown.
  EXPECT_EQ(r->GetParamIDInfo(999, nullptr, &size), PLAX_ERR_INSUFFICENT_BUFFER);
  EXPECT_EQ(size, 0);
  ExactBuffer buffer(2 * R, 0xAB);
  size = buffer.size;
  EXPECT_EQ(r->GetParamIDInfo(999, buffer.data(), &size), 0u);  // no description
  EXPECT_EQ(size, 0);

  EXPECT_EQ(r->GetParamIDInfo(786, nullptr, &size), PLAX_ERR_INSUFFICENT_BUFFER);
  // The same 41 bytes that 786 added to the total in the layout test, behind a single record.
  EXPECT_EQ(size, R + 41);
  ExactBuffer one(size);
  ASSERT_EQ(r->GetParamIDInfo(786, one.data(), &size), 0u);
  const ParamIDInfo rec = RecordAt(one.data(), 0);
  EXPECT_EQ(rec.internal_id, 786u);
  EXPECT_EQ(rec.default_value, one.data() + R);  // data directly behind the one record
  ExpectParamInfosInside(one.data(), 1, static_cast<size_t>(size));
}

TEST(ParamInfos, OptionalItems) {
  PrintModeBuilder b;
  b.Param(PmParam(600, -3).EmptyAllowed(0));                 // no count check: empty_allowed from the type
  b.Param(PmParam(601, 1).EmptyAllowed(1));                  // the same for a scalar
  b.Param(PmParam(602, -1).CountCheck(0).EmptyAllowed(0));   // count check present: as stored
  b.Param(PmParam(603, 1).PublicId(322));
  b.Param(PmParam(604, -1).Ranges({{0, 10}, {20, 30}}).Item(pmi::kInfoValuesAllowed, PmValue::Ints({3, 4, 5})));
  b.Param(PmParam(605, -1).Item(pmi::kInfoRanges, PmValue::Ints({1, 2, 3})));  // odd: one pair
  // Without a count check the list types -1 and -3 get empty_allowed 1 and the scalar type 1 gets
  // 0, whatever the document stores. In 602 it is the presence of the count check that makes the
  // stored 0 count, not its value, which is 0 as well.
  const struct {
    uint32_t id;
    uint32_t count_check, empty_allowed;
    int32_t public_id;
  } expect[] = {{600, 0, 1, -9999}, {601, 0, 0, -9999}, {602, 0, 0, -9999},
                {603, 0, 0, 322},   {604, 0, 1, -9999}, {605, 0, 1, -9999}};
  auto r = Open(b);
  Filled f = EnumInfos(*r);
  ASSERT_EQ(f.code, 0u);
  ASSERT_EQ(f.count, 6);
  ExpectParamInfosInside(f.buffer.data(), 6, static_cast<size_t>(f.buffer.size));
  for (int i = 0; i < 6; ++i) {
    const ParamIDInfo rec = RecordAt(f.buffer.data(), static_cast<size_t>(i));
    EXPECT_EQ(rec.internal_id, expect[i].id);
    EXPECT_EQ(rec.count_check, expect[i].count_check) << rec.internal_id;
    EXPECT_EQ(rec.empty_allowed, expect[i].empty_allowed) << rec.internal_id;
    EXPECT_EQ(rec.public_id, expect[i].public_id) << rec.internal_id;
    // The cached reader gives a null name when the item is missing, where the item-by-item reader
    // gives an empty text.
    EXPECT_EQ(rec.name, nullptr) << rec.internal_id;
    EXPECT_EQ(rec.default_value, nullptr);
  }
  const ParamIDInfo ranged = RecordAt(f.buffer.data(), 4);
  EXPECT_EQ(ranged.value_check, 1u);
  EXPECT_EQ(ranged.range_num, 2u);
  EXPECT_EQ(IntsAt(ranged.ranges, 4), (std::vector<int32_t>{0, 10, 20, 30}));
  EXPECT_EQ(ranged.values_allowed_num, 3u);
  EXPECT_EQ(IntsAt(ranged.values_allowed, 3), (std::vector<int32_t>{3, 4, 5}));
  // Three integers make one whole pair; the third is not counted as a range.
  EXPECT_EQ(RecordAt(f.buffer.data(), 5).range_num, 1u);

  // Item by item: the odd range list is a file error; a missing name is an
  // empty text, one byte of the buffer.
  auto base = Open<CPmiReader>(b);
  int32_t count = 0, size = 0;
  EXPECT_EQ(base->EnumParamIDInfo(nullptr, &count, &size), PLAX_ERR_INSUFFICENT_BUFFER);
  // Six descriptions without a name cost one terminator byte each in this reader, hence the extra
  // 6.
  EXPECT_EQ(size, f.buffer.size + 6);
  ExactBuffer buf(size);
  // The size query above succeeded on the same document; the odd range list is reported only when
  // the records are filled.
  EXPECT_EQ(base->EnumParamIDInfo(buf.data(), &count, &size), PLAX_ERR_FILE);
  // Only 605 has the odd list, so the remaining five descriptions can be filled.
  b.RemoveParam(605);
  auto fine = Open<CPmiReader>(b);
  Filled g = EnumInfos(*fine);
  ASSERT_EQ(g.code, 0u);
  EXPECT_STREQ(RecordAt(g.buffer.data(), 0).name, "");
  ExpectParamInfosInside(g.buffer.data(), 5, static_cast<size_t>(g.buffer.size));
  // ... and type, access and value check must be there.
  b.Param(PmParam(606, 1).Without(pmi::kInfoAccess));
  auto strict = Open<CPmiReader>(b);
  // The cached reader fills in for several absent items, but this reader refuses the whole
  // enumeration when the access item is missing.
  EXPECT_EQ(EnumInfos(*strict).code, PLAX_ERR_NOTSUPPORT);
}

TEST(ParamInfos, ItemsOfAnotherShapeAreRefused) {
  const std::vector<uint8_t> wide(8, 0);
  // The parameter type decides which default is accepted: 32-bit integers for -1, bytes for -3,
  // text for -4. The total length does not matter: eight bytes could pass for two integers and are
  // still refused for -1. Two values where one is expected give the insufficient-buffer code,
  // because the field has room for one.
  const struct {
    const char* what;
    PmParam param;
    uint32_t expect;
  } cases[] = {
      {"default bytes for an int array", PmParam(700, -1).DefaultBytes({1, 2, 3, 4, 5, 6, 7, 8}), PLAX_ERR_PARAM},
      {"default ints for a text", PmParam(700, -4).DefaultInts({0x636261}), PLAX_ERR_PARAM},
      {"64-bit default", PmParam(700, 1).Default(PmValue::Raw(kPlaxType64, 1, wide)), PLAX_ERR_PARAM},
      {"ranges of bytes", PmParam(700, 1).Item(pmi::kInfoRanges, PmValue::Bytes({0, 9})), PLAX_ERR_PARAM},
      {"allowed values of 64 bits", PmParam(700, 1).Item(pmi::kInfoValuesAllowed, PmValue::Raw(kPlaxType64, 1, wide)),
       PLAX_ERR_PARAM},
      {"name of ints", PmParam(700, 1).Item(pmi::kInfoName, PmValue::Ints({0x41})), PLAX_ERR_PARAM},
      {"scalar of 64 bits", PmParam(700, 1).Item(pmi::kInfoAccess, PmValue::Raw(kPlaxType64, 1, wide)),
       PLAX_ERR_PARAM},
      {"two types", PmParam(700, 1).Item(pmi::kInfoType, PmValue::Ints({1, 1})), PLAX_ERR_INSUFFICENT_BUFFER},
      {"text default for a text", PmParam(700, -4).DefaultText("abc"), 0},
      {"byte default for bytes", PmParam(700, -3).DefaultBytes({1, 2, 3}), 0},
  };
  for (const auto& c : cases) {
    PrintModeBuilder b;
    // The bad description sits next to a good one, so the expected code shows that one malformed
    // item fails the enumeration of both.
    b.Param(IntParam(300, 1)).Param(c.param);
    auto r = Open(b);
    // EnumInfos expects its size query to pass, so in these cases the refusal comes from the
    // filling call, in both readers.
    Filled f = EnumInfos(*r);
    EXPECT_EQ(f.code, c.expect) << c.what;
    auto base = Open<CPmiReader>(b);
    EXPECT_EQ(EnumInfos(*base).code, c.expect) << c.what;
  }
}

TEST(ModeChanges, RecordsOfTheMultiModeDocument) {
  auto r = Open(MultiModePrintModeResource());
  int32_t count = 0, size = 0;
  // A mode without changes is refused with this code and is not reported as an empty list.
  EXPECT_EQ(r->EnumModeParamIDInfo(0, nullptr, &count, &size), PLAX_ERR_NOTSUPPORT);  // no changes
  // Mode 1: 278 with value check, ranges (8 bytes) and default (4); 288
  // with a default (4).
  ASSERT_EQ(r->EnumModeParamIDInfo(1, nullptr, &count, &size), PLAX_ERR_INSUFFICENT_BUFFER);
  EXPECT_EQ(count, 2);
  // 4 for the value check, 8 for the range, 4 for each default make 20. As with the descriptions,
  // the scalar is counted but stored in the record, so the pointers below reach only 16 bytes into
  // the data.
  EXPECT_EQ(size, 2 * C + 20);
  ExactBuffer buffer(size, 0xAB);
  ASSERT_EQ(r->EnumModeParamIDInfo(1, buffer.data(), &count, &size), 0u);
  ExpectModeChangesInside(buffer.data(), 2, static_cast<size_t>(size));
  const uint8_t* data = buffer.data() + 2 * C;
  const PmParamIDInfo a = ChangeAt(buffer.data(), 0);
  EXPECT_EQ(a.internal_id, 278u);
  // The has_ fields tell a value that the mode changes from one it leaves alone; a plain 0 in
  // value_check would not say which it is.
  EXPECT_EQ(a.has_value_check, 1u);
  EXPECT_EQ(a.value_check, 1u);
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(a.ranges), data);
  EXPECT_EQ(a.range_num, 1u);
  EXPECT_EQ(IntsAt(a.ranges, 2), (std::vector<int32_t>{1, 1}));
  EXPECT_EQ(a.values_allowed, nullptr);
  EXPECT_EQ(a.has_count_check, 0u);
  EXPECT_EQ(a.count_ranges, nullptr);
  EXPECT_EQ(a.has_default, 1u);
  EXPECT_EQ(a.default_count, 1u);
  // Behind the one range of 8 bytes; the default of 288 follows 4 bytes later at 12.
  EXPECT_EQ(a.default_value, data + 8);
  EXPECT_EQ(IntsAt(a.default_value, 1), (std::vector<int32_t>{1}));
  const PmParamIDInfo b = ChangeAt(buffer.data(), 1);
  EXPECT_EQ(b.internal_id, 288u);
  EXPECT_EQ(b.has_value_check, 0u);
  EXPECT_EQ(b.has_default, 1u);
  EXPECT_EQ(b.default_value, data + 12);

  // Mode 2: 786 with count check, count ranges (8) and empty allowed 0.
  Filled f = EnumChanges(*r, 2);
  ASSERT_EQ(f.code, 0u);
  ASSERT_EQ(f.count, 1);
  // Count check 4, one range 8 and empty allowed 4 make 16.
  EXPECT_EQ(f.buffer.size, C + 16);
  const PmParamIDInfo c = ChangeAt(f.buffer.data(), 0);
  EXPECT_EQ(c.internal_id, 786u);
  EXPECT_EQ(c.has_count_check, 1u);
  EXPECT_EQ(c.count_check, 1u);
  EXPECT_EQ(c.count_range_num, 1u);
  EXPECT_EQ(IntsAt(c.count_ranges, 2), (std::vector<int32_t>{1, 1}));
  // Here 0 is a stored value: the mode forbids the empty list that the description of 786 may
  // allow.
  EXPECT_EQ(c.empty_allowed, 0u);
  EXPECT_EQ(c.has_default, 0u);
  EXPECT_EQ(c.has_value_check, 0u);

  // One change of a mode.
  EXPECT_EQ(r->GetModeParamIDInfo(1, 288, nullptr, &size), PLAX_ERR_INSUFFICENT_BUFFER);
  EXPECT_EQ(size, C + 4);
  ExactBuffer one(size);
  ASSERT_EQ(r->GetModeParamIDInfo(1, 288, one.data(), &size), 0u);
  EXPECT_EQ(ChangeAt(one.data(), 0).default_value, one.data() + C);
  // The fill call above left the need in size, so the capacity is set again before the next
  // question.
  size = one.size;
  // An id that the mode does not change is a success with size 0, as for descriptions.
  EXPECT_EQ(r->GetModeParamIDInfo(1, 999, one.data(), &size), 0u);
  EXPECT_EQ(size, 0);
}

TEST(ModeChanges, DefaultsMustHaveTheParametersElementSize) {
  PrintModeBuilder main = MultiModePrintModeResource();
  // 786 holds 32-bit integers. Four bytes have the length of one integer, but their element size
  // is 1, and that is what is compared.
  main.ModeChange(2, PmParam::Change(786).DefaultBytes({1, 2, 3, 4}));
  auto r = Open(main);
  EXPECT_EQ(EnumChanges(*r, 2).code, PLAX_ERR_PARAM);

  // An override document describes no parameters: the main reader's
  // descriptions decide.
  PrintModeBuilder over = OverridePrintModeResource();
  over.ModeChange(pmi::kOverrideModeIdBase + 1, PmParam::Change(288).DefaultBytes({1}));
  auto main_reader = Open(MultiModePrintModeResource());
  auto o = Open(over);
  EXPECT_EQ(EnumChanges(*o, pmi::kOverrideModeIdBase + 1).code, 0u);  // no type known: one-byte elements pass
  // main_reader is declared before o and so is destroyed after it, which keeps the pointer valid
  // for the whole life of o.
  o->SetTypeSource(main_reader.get());
  // The same mode was accepted just before. Setting the source has to make the reader judge it
  // again, so an answer loaded without types must not be reused.
  EXPECT_EQ(EnumChanges(*o, pmi::kOverrideModeIdBase + 1).code, PLAX_ERR_PARAM);
  // The neighbouring mode has a proper 32-bit default and passes the same check, so the source
  // refuses only what does not match.
  Filled f = EnumChanges(*o, pmi::kOverrideModeIdBase);
  ASSERT_EQ(f.code, 0u);
  const PmParamIDInfo c = ChangeAt(f.buffer.data(), 0);
  EXPECT_EQ(c.internal_id, 288u);
  EXPECT_EQ(c.values_allowed_num, 2u);
  EXPECT_EQ(IntsAt(c.default_value, 1), (std::vector<int32_t>{1}));
}

TEST(ModeChanges, AFailedLoadHoldsNothing) {
  // Mode 1's second change is a plain item where a directory belongs.
  PrintModeBuilder b = MultiModePrintModeResource();
  b.Raw({pmi::kParamSection, pmi::kModeParamInfos, 1, 900}, PmValue::Int(1));
  auto r = Open(b);
  for (int attempt = 0; attempt < 2; ++attempt) {  // never answered from the first change alone
    int32_t count = 0, size = 0;
    EXPECT_EQ(r->EnumModeParamIDInfo(1, nullptr, &count, &size), PLAX_ERR_PARAM);
    // 278 itself is well formed, yet it is refused too: the changes of a mode are loaded as a
    // whole or not at all.
    EXPECT_EQ(r->GetModeParamIDInfo(1, 278, nullptr, &size), PLAX_ERR_PARAM);
  }
  EXPECT_EQ(EnumChanges(*r, 2).code, 0u);  // other modes are unaffected
}

TEST(Writers, DescriptionsWrittenReadBack) {
  PrintModeBuilder b;
  b.Mode(PmMode(0));
  const std::vector<uint8_t> image = b.Image();
  CPmiReader w;
  // Opened with mode 1, since a reader opened with mode 0 refuses to write, as checked on r below.
  ASSERT_EQ(w.OpenMemory(image.data(), image.size(), 1), 0u);

  int32_t ranges[] = {0, 5}, count_ranges[] = {1, 3}, defaults[] = {4, 5}, allowed[] = {1, 2, 3}, change_default[] = {3};
  // Longer than what is stored: the name comes back cut to 128 characters.
  const std::string long_name(200, 'x');
  // Zeroed first, because pointers left null mean absent items; values_allowed stays null and
  // reads back as null.
  ParamIDInfo rec{};
  rec.type = -1;
  rec.access = 1;
  rec.value_check = 1;
  rec.ranges = ranges;
  rec.range_num = 1;
  rec.count_check = 1;
  rec.count_ranges = count_ranges;
  rec.count_range_num = 1;
  rec.public_id = 250;
  // The record's name field is not const, hence the cast; long_name has to live until the write
  // below.
  rec.name = const_cast<char*>(long_name.c_str());
  rec.default_value = defaults;
  rec.default_count = 2;
  ASSERT_EQ(w.WriteParamIDInfo(700, &rec, 1, kPlaxType32Alt), 0u);
  PmParamIDInfo change{};
  change.has_value_check = 1;
  change.value_check = 2;
  change.values_allowed = allowed;
  change.values_allowed_num = 3;
  change.count_check = 9;  // not written: has_count_check is 0
  change.has_default = 1;
  change.default_value = change_default;
  change.default_count = 1;
  ASSERT_EQ(w.WriteModeParamIDInfo(0, 700, &change, 1, kPlaxType32Alt), 0u);
  uint32_t needed = 0;
  // The size is asked for first, so that saved can be made exactly large enough for the second
  // call.
  ASSERT_EQ(w.SaveMemory(nullptr, 0, &needed, 0), PLAX_ERR_INSUFFICENT_BUFFER);
  std::vector<uint8_t> saved(needed);
  ASSERT_EQ(w.SaveMemory(saved.data(), saved.size(), &needed, 0), 0u);

  CPmiCachedReader r;
  ASSERT_EQ(r.OpenMemory(saved.data(), saved.size(), 0), 0u);
  EXPECT_EQ(r.WriteParamIDInfo(700, &rec, 1, kPlaxType32Alt), PLAX_ERR_NOTSUPPORT);
  Filled f = EnumInfos(r);
  ASSERT_EQ(f.code, 0u);
  ASSERT_EQ(f.count, 1);
  const ParamIDInfo back = RecordAt(f.buffer.data(), 0);
  // rec.internal_id was left 0, so the 700 comes from the id passed to the write call.
  EXPECT_EQ(back.internal_id, 700u);
  EXPECT_EQ(back.type, -1);
  EXPECT_EQ(back.access, 1u);
  EXPECT_EQ(back.value_check, 1u);
  EXPECT_EQ(IntsAt(back.ranges, 2), (std::vector<int32_t>{0, 5}));
  EXPECT_EQ(back.values_allowed, nullptr);
  EXPECT_EQ(back.count_check, 1u);
  EXPECT_EQ(IntsAt(back.count_ranges, 2), (std::vector<int32_t>{1, 3}));
  EXPECT_EQ(back.public_id, 250);
  EXPECT_EQ(std::string(back.name), std::string(128, 'x'));
  EXPECT_EQ(IntsAt(back.default_value, 2), (std::vector<int32_t>{4, 5}));
  Filled g = EnumChanges(r, 0);
  ASSERT_EQ(g.code, 0u);
  const PmParamIDInfo c = ChangeAt(g.buffer.data(), 0);
  EXPECT_EQ(c.value_check, 2u);
  EXPECT_EQ(IntsAt(c.values_allowed, 3), (std::vector<int32_t>{1, 2, 3}));
  EXPECT_EQ(c.has_count_check, 0u);
  // The 9 set in the source record did not reach the document, because its has_count_check was 0.
  EXPECT_EQ(c.count_check, 0u);
  EXPECT_EQ(c.has_default, 1u);
  EXPECT_EQ(IntsAt(c.default_value, 1), (std::vector<int32_t>{3}));
}

// The two readers lay the same records for every preset.
void ExpectSameRecords(const Filled& a, const Filled& b, size_t record_size) {
  // A failing ASSERT leaves only this helper, and the calling test goes on. The equal counts and
  // sizes are needed before the memory comparisons below, which read both buffers with the lengths
  // of the first.
  ASSERT_EQ(a.code, b.code);
  ASSERT_EQ(a.count, b.count);
  ASSERT_EQ(a.buffer.size, b.buffer.size);
  // Everything before this offset may hold addresses that differ between two buffers; everything
  // behind it is plain data and can be compared byte by byte.
  const size_t records = static_cast<size_t>(a.count) * record_size;
  // The data behind the records, and the records with their pointers
  // taken relative to their buffers.
  EXPECT_EQ(std::memcmp(a.buffer.bytes.get() + records, b.buffer.bytes.get() + records,
                        static_cast<size_t>(a.buffer.size) - records),
            0);
  // Steps through the records in words of 8 bytes, which relies on 64-bit pointers lying on 8-byte
  // boundaries inside each record and on a record size that is a multiple of 8.
  for (size_t off = 0; off < records; off += 8) {
    uint64_t x = 0, y = 0;
    std::memcpy(&x, a.buffer.bytes.get() + off, 8);
    std::memcpy(&y, b.buffer.bytes.get() + off, 8);
    const auto base_a = reinterpret_cast<uint64_t>(a.buffer.bytes.get());
    const auto base_b = reinterpret_cast<uint64_t>(b.buffer.bytes.get());
    // A word counts as a pointer when it falls inside the first buffer. With a base of 0x1000 and
    // a size of 0x200, 0x1010 is a pointer with offset 0x10, while a null or a small number is
    // not.
    const bool ptr_a = x >= base_a && x < base_a + static_cast<uint64_t>(a.buffer.size);
    if (ptr_a) {
      // Equal offsets mean that both records point to the same place in their own data area.
      EXPECT_EQ(x - base_a, y - base_b) << "record word at " << off;
    } else {
      // Other words must match exactly, including null pointers, pairs of 32-bit fields and any
      // padding between fields.
      EXPECT_EQ(x, y) << "record word at " << off;
    }
  }
}

TEST(BothReadersAgree, OnThePresets) {
  const struct {
    const char* name;
    PrintModeBuilder b;
  } presets[] = {{"minimal", MinimalPrintModeResource()},
                 {"page", PagePrintModeResource()},
                 {"modes", MultiModePrintModeResource()},
                 {"override", OverridePrintModeResource()}};
  for (const auto& p : presets) {
    SCOPED_TRACE(p.name);
    auto base = Open<CPmiReader>(p.b);
    auto cached = Open(p.b);
    // Must agree before the loop below, which walks the indexes of the cached reader and uses them
    // on both.
    ASSERT_EQ(base->CountModes(), cached->CountModes());
    Filled fb = EnumInfos(*base), fc = EnumInfos(*cached);
    if (std::string(p.name) == "override") {
      // The override document describes no parameters, so the empty result is the expected one
      // here and not a failed read.
      EXPECT_EQ(fc.code, 0u);  // an empty description directory
      EXPECT_EQ(fc.count, 0);
    } else {
      ASSERT_EQ(fc.code, 0u);
      ExpectParamInfosInside(fc.buffer.data(), static_cast<size_t>(fc.count), static_cast<size_t>(fc.buffer.size));
    }
    ExpectSameRecords(fb, fc, sizeof(ParamIDInfo));
    for (int32_t i = 0; i < cached->CountModes(); ++i) {
      // Different starting values, so that two calls that wrote nothing would not compare as
      // equal.
      int32_t mode = -1, other = -2;
      ASSERT_EQ(cached->GetModeId(i, &mode), 0u);
      ASSERT_EQ(base->GetModeId(i, &other), 0u);
      ASSERT_EQ(mode, other);
      // Modes without changes are compared too: both sides then have to give the same error code
      // and an empty buffer.
      ExpectSameRecords(EnumChanges(*base, mode), EnumChanges(*cached, mode), sizeof(PmParamIDInfo));
      for (uint32_t item : {288u, 786u, 833u, 771u, pmi::kColorReproductions}) {
        uint32_t tb = 0, cb = 0, tc = 0, cc = 0;
        int32_t vb[32] = {}, vc[32] = {};
        // Some of these items are absent from some modes, so the codes are compared with each
        // other and not with 0; an error is fine as long as both readers give it.
        const uint32_t rb = base->GetModeValue(mode, item, &tb, &cb, vb, 32);
        const uint32_t rc = cached->GetModeValue(mode, item, &tc, &cc, vc, 32);
        EXPECT_EQ(rb, rc) << mode << " " << item;
        EXPECT_EQ(cb, cc);
        EXPECT_EQ(std::vector<int32_t>(vb, vb + cb), std::vector<int32_t>(vc, vc + cc));
      }
    }
  }
}

}  // namespace
