// The job's table set: the key/value row, the colour, SMB, INK and qorv
// tables per class with their directories, resource 991, the release, and
// refusals that stop the job start at its resources step.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "halftone/ruk_dvn/dvn_colour_table.h"
#include "halftone/ruk_dvn/dvn_error.h"
#include "halftone/ruk_dvn/dvn_tables.h"
#include "tests/ruk_dvn/dvn_fixture.h"
#include "tests/ruk_dvn/dvn_resource_host.h"
#include "tests/support/sweep_share.h"
#include "tools/fixtures/ruk_resources.h"

namespace vorn::testing {
namespace {

using namespace vorn::ht::dvn;
using ht::kClutAll;
using ht::kClutAllBut;
using ht::kClutOnly;
using fixtures::Bytes;

void PutInfo(ResourceMap& m, const std::vector<std::string>& lines) {
  // Overwrites the key/value text of the map in place; the other resources keep their bytes.
  m[fixtures::kMinimalInfoId] = fixtures::InfoText(lines);
}

// The minimal key/value text with its header and row replaced.
std::vector<std::string> InfoWithRow(const std::string& header, const std::string& row) {
  // The line positions matter to the tests that edit them: 2 is the header, 3 the row, 4 the
  // second "//", 6 the media list and 7 the colour document types.
  std::vector<std::string> lines = fixtures::MinimalInfoLines();
  lines[2] = header;
  lines[3] = row;
  return lines;
}

// Fifteen field names. A row gives its values in the same order, so "10 20 31 40 0 M ..." means
// CMM-ID 10, SMB-ID 20, qorv_dither 31, qorv_vinfo 40 and ink_set 0. Tests that append a name here
// must append a value to the row too.
const std::string kHeader =
    "CMM-ID SMB-ID qorv_dither qorv_vinfo ink_set Micro Halftone media H-RES V-RES DocType "
    "subType OUT_BIT cDbG0 cDbG255";

// A "wlut" of a 2 x 2 x 2 grid with inks 1, 2, 3, 0: output j of node n
// holds 1000 n + 10 j.
fixtures::WlutChunk WideClut() {
  fixtures::WlutChunk w;
  w.grids = {2, 2, 2};
  w.codes = {1, 2, 3, 0};
  // One curve per input, with one point per grid step. The last point has to reach 0xFF00: a curve
  // that ends at 0xFEFF is refused with 440057.
  w.curves.assign(3, {0, 0xFF00});
  // The four outputs of a node lie together and the last input runs fastest, so node (1, 0, 1) of
  // the 2 x 2 x 2 grid is number 5 and holds 5000, 5010, 5020, 5030. A value read from the wrong
  // node or output shows at once.
  for (uint16_t n = 0; n < 8; ++n) {
    for (uint16_t j = 0; j < 4; ++j) w.nodes.push_back(static_cast<uint16_t>(1000 * n + 10 * j));
  }
  return w;
}

// A "wmlt" of 4 rows of 4 values: value j of row r holds 100 r + j.
fixtures::WmltChunk WideMono() {
  // The curve has one rising point per row. The data follow row by row, so 16 values are appended
  // and row 2 holds 200 to 203.
  fixtures::WmltChunk m{1, 4, 0, 4, {0, 0x5000, 0xA000, 0xFF00}, {}};
  for (uint16_t r = 0; r < 4; ++r) {
    for (uint16_t j = 0; j < 4; ++j) m.data.push_back(static_cast<uint16_t>(100 * r + j));
  }
  return m;
}

// Direct-input data for the codes: two rows, range 65280.
fixtures::AbwpChunk DirectChunk(const std::vector<uint8_t>& codes) {
  fixtures::AbwpChunk a{1, codes, 1, 3, {0, 255}, {}};
  // The row data grow with the code list: three codes make six values.
  a.rows.assign(2 * codes.size(), 65280);
  return a;
}

// Colour correction of entry kinds 1, 2, 3: kind k's range {4k - 3 ..
// 4k}, its parameters {10k + 1 .. 10k + 6}.
fixtures::CtcnChunk Correction() {
  fixtures::CtcnChunk c;
  c.kinds = {1, 2, 3};
  // For k = 2 the range is {5, 6, 7, 8} and the parameters are {21 .. 26}. No two kinds share a
  // value, so a record that was mixed up or reordered can be recognised. The casts are there
  // because the arithmetic is done in int.
  for (int16_t k = 1; k <= 3; ++k) {
    c.ranges.push_back({static_cast<int16_t>(4 * k - 3), static_cast<int16_t>(4 * k - 2),
                        static_cast<int16_t>(4 * k - 1), static_cast<int16_t>(4 * k)});
    std::array<int16_t, 6> q{};
    for (int16_t i = 0; i < 6; ++i) q[i] = static_cast<int16_t>(10 * k + 1 + i);
    c.params.push_back(q);
  }
  return c;
}

// The minimal key/value text for a job of intent 7: PHOTO is the eighth
// colour document type.
std::vector<std::string> DirectInfoLines() {
  std::vector<std::string> lines = fixtures::MinimalInfoLines();
  // The intent counts from 0, so intent 7 picks the eighth name. PHOTO has to stand there because
  // the row's DocType field still says PHOTO.
  lines[7] = "C0 C1 C2 C3 C4 C5 C6 PHOTO";
  return lines;
}

// Offers two ways to the same loading code: Load() calls the loader directly and returns the set,
// while Start() goes through the job start and returns its code. Both create a new instance in
// in_, so a test that uses them repeatedly deletes the old instance and clears in_ in between.
class DvnTablesTest : public DvnResourceTest {
 protected:
  void SetUp() override {
    // This override replaces the base set-up, so the base has to be called explicitly before the
    // setting is added.
    DvnResourceTest::SetUp();
    InitJobSetting(&setting_);
  }

  // LoadJobTables on a new instance with a cleared error slot.
  RUK_DVN_TABLE_SET* Load() {
    Create();
    // Cleared after the creation, so that a code found later was put there by the load.
    SetEngineError(0);
    // The ink set comes back through the first argument and is not part of the table set:
    // releasing the tables leaves it in the pool.
    return LoadJobTables(&inkSet_, &in_->halftone, &in_->callbacks, in_->pool);
  }
  // Loads, expects the set and releases it again.
  void LoadAndRelease(const std::function<void(const RUK_DVN_TABLE_SET&)>& check) {
    RUK_DVN_TABLE_SET* set = Load();
    // A failed ASSERT leaves this helper, not the test that called it; the callers' clean-up after
    // the call still runs.
    ASSERT_NE(set, nullptr) << GetEngineError() << " " << GetEngineErrorText();
    check(*set);
    EXPECT_EQ(ReleaseTableSet(set), 0u);
    // Each resource fetched from the host has to be given back by the time the set is released.
    EXPECT_EQ(map_.gets, map_.releases);
  }
  // The job start on a new instance: its code, with the error slot's code.
  uint32_t Start() {
    Create();
    SetEngineError(0);
    // A failure in the resources gives 60003 whatever its cause. The precise reason is in the
    // engine's error slot, so tests of refusals look at both.
    return RUK_DVN_StartJob(in_, &setting_);
  }

  RUK_DVN_JOB_SETTING setting_{};
};

TEST_F(DvnTablesTest, MinimalResourcesLoadOneClass) {
  RUK_DVN_TABLE_SET* set = Load();
  ASSERT_NE(set, nullptr) << GetEngineError() << " " << GetEngineErrorText();
  const RUK_DVN_TABLE_IDS& ids = *set->ids;
  // The ids follow the minimal row. The INK, CorrectExe and second SMB ids have no column in the
  // header and therefore read -1.
  EXPECT_EQ((std::vector<int32_t>{ids.cmmId, ids.inkId, ids.correctExeId, ids.smbId, ids.bSmbId,
                                  ids.qorvDither, ids.qorvVinfo}),
            (std::vector<int32_t>{10, -1, -1, 20, -1, 31, 40}));
  EXPECT_STREQ(GetInkSetText(set), "0");
  EXPECT_STREQ(GetMicroText(set), "M");
  EXPECT_EQ(ids.code0, 0);
  EXPECT_EQ(GetDoubleGamma0(set), 100);
  EXPECT_EQ(GetDoubleGamma255(set), 100);
  ASSERT_NE(inkSet_, nullptr);
  EXPECT_EQ(ht::InkSetGetCount(inkSet_), 4);

  const RUK_DVN_COLOUR_TABLE* colour = GetColourTable(set, 0);
  ASSERT_NE(colour, nullptr);
  EXPECT_EQ(GetColourTableKind(colour), 1);
  // The table was named directly by the row and not through a class directory, so it carries no
  // class map; -1 says so.
  EXPECT_EQ(colour->mapCount, -1);
  EXPECT_EQ(ht::GetClutGridSize(colour->table), 2);
  EXPECT_EQ((std::vector<int32_t>{ht::GetClutOutputCode(colour->table, 0),
                                  ht::GetClutOutputCode(colour->table, 1),
                                  ht::GetClutOutputCode(colour->table, 2),
                                  ht::GetClutOutputCode(colour->table, 3)}),
            (std::vector<int32_t>{1, 2, 3, 0}));
  EXPECT_EQ(ht::GetCdbg(colour->table, 0), 100);
  EXPECT_EQ(ht::GetCdbg(colour->table, 1), 100);

  const ht::RUK_SMB_TABLE* smb = GetSmbTable(set, 0, 0);
  ASSERT_NE(smb, nullptr);
  EXPECT_EQ(smb->inkCount, 4);
  EXPECT_EQ(ht::GetSmbColumnCount(smb, 1), 3);
  EXPECT_EQ((std::vector<int32_t>{ht::GetSmbColumnValue(smb, 1, 0), ht::GetSmbColumnValue(smb, 1, 1),
                                  ht::GetSmbColumnValue(smb, 1, 2)}),
            (std::vector<int32_t>{1, 2, 3}));
  EXPECT_EQ(ht::GetSmbRowLength(smb, 0), 256);
  // Without an SMB directory there is no flag to take over, hence -1, and without a second SMB id
  // the second kind of table is null.
  EXPECT_EQ(set->smbFlag, -1);
  EXPECT_EQ(GetSmbTable(set, 1, 0), nullptr);
  EXPECT_EQ(GetInkTable(set, 0), nullptr);

  const RUK_DVN_QORV_TABLE* qorv = GetQorvTable(set, 0);
  ASSERT_NE(qorv, nullptr);
  ASSERT_NE(qorv->dither[0], nullptr);
  // The per-ink table names screen 30 for each of the four inks. It is loaded once and the four
  // order slots point to the same object; slot 4 stays empty because the set has four inks.
  for (int slot = 1; slot < 4; ++slot) EXPECT_EQ(qorv->dither[slot], qorv->dither[0]);
  EXPECT_EQ(qorv->dither[4], nullptr);
  EXPECT_EQ(qorv->dither[0]->width, 4);
  EXPECT_EQ(qorv->dither[0]->height, 4);
  EXPECT_EQ(qorv->dither[0]->valueBits, 16);
  // Value (1, 0) of the minimal screen: 255 x 8 + 127.
  EXPECT_EQ(ht::GetGridValue(qorv->dither[0], 1, 0), 2167);
  ASSERT_NE(qorv->vinfo, nullptr);
  EXPECT_EQ(qorv->vinfo->rows, 96);
  EXPECT_EQ(GetTable991(set), nullptr);

  // A table named without a directory serves the class numbers 0 to 63. The next number, 64, and
  // negative numbers give null.
  for (int32_t c : {0, 1, 63}) {
    EXPECT_EQ(GetColourTable(set, c), colour) << c;
    EXPECT_EQ(GetSmbTable(set, 0, c), smb) << c;
    EXPECT_EQ(GetQorvTable(set, c), qorv) << c;
  }
  EXPECT_EQ(GetColourTable(set, 64), nullptr);
  EXPECT_EQ(GetSmbTable(set, 0, 64), nullptr);
  EXPECT_EQ(GetQorvTable(set, 64), nullptr);
  EXPECT_EQ(GetColourTable(set, -1), nullptr);

  EXPECT_EQ(ReleaseTableSet(set), 0u);
  EXPECT_EQ(map_.gets, map_.releases);
  // A null set is reported by a code of its own and not ignored.
  EXPECT_EQ(ReleaseTableSet(nullptr), 410041u);
}

TEST_F(DvnTablesTest, ReleaseLeavesOnlyTheInkSetAndThe991Object) {
  fixtures::DotValueTable dots;
  dots.listA = {{"A", 1}};
  dots.listB = {{"B", 1}};
  map_.resources[kTable991Id] = fixtures::DotValueTableBytes(dots);
  Create();
  // The loader is called by hand here, because the live count has to be taken between the creation
  // and the load.
  const int64_t before = host_.live();
  RUK_DVN_TABLE_SET* set = LoadJobTables(&inkSet_, &in_->halftone, &in_->callbacks, in_->pool);
  ASSERT_NE(set, nullptr) << GetEngineError();
  ASSERT_NE(GetTable991(set), nullptr);
  EXPECT_EQ(ReleaseTableSet(set), 0u);
  EXPECT_EQ(map_.gets, map_.releases);
  // The caller owns the ink set and frees it separately. After that the one extra block compared
  // with the count before the load is the 991 object, which goes with the pool and not with the
  // table set.
  EXPECT_EQ(ht::dvn::InkSetFree(inkSet_, in_->pool), 0u);
  EXPECT_EQ(host_.live(), before + 1) << "the 991 object stays in the pool";
}

TEST_F(DvnTablesTest, MinimalJobStartGetsPastTheResources) {
  // Just 60003 would mean that the resources were refused. What the steps after them return is
  // left open here.
  EXPECT_NE(Start(), 60003u) << GetEngineError() << " " << GetEngineErrorText();
}

// Key/value texts that give the job start 60003, and those that load.
TEST_F(DvnTablesTest, KeyValueTable) {
  struct Case {
    const char* name;
    std::function<Bytes()> text;
    uint32_t code;  // the error slot's code; 0: the set loads
    const char* inkSet = "0";  // the ink-set text of a set that loads
  };
  // Returns a function that starts from fresh minimal lines when called, so one case's change does
  // not reach the next. The change is captured by value because the closure outlives this call.
  auto lines = [](std::function<void(std::vector<std::string>&)> change) {
    return [change] {
      std::vector<std::string> l = fixtures::MinimalInfoLines();
      change(l);
      return fixtures::InfoText(l);
    };
  };
  // Adding 513 lines goes past the limit on line ends however many lines the minimal text already
  // has.
  std::vector<std::string> tooMany(513, "x");
  const std::vector<Case> cases = {
      {"minimal", lines([](auto&) {}), 0},
      {"no second //", lines([](auto& l) { l[4] = "x"; }), 410003},
      {"two lines after the first //", lines([](auto& l) { l.resize(2); }), 410003},
      {"a bare LF", [] { return fixtures::InfoText(fixtures::MinimalInfoLines(), "\n"); }, 410003},
      {"a CR without LF",
       [] {
         Bytes b = fixtures::InfoText(fixtures::MinimalInfoLines());
         // Puts a CR into the middle of the text, where no LF follows it.
         b[5] = '\r';
         return b;
       },
       410003},
      {"a 513th CR LF", lines([&](auto& l) { l.insert(l.end(), tooMany.begin(), tooMany.end()); }),
       420051},
      {"64 header fields",
       lines([](auto& l) {
         // The minimal header has 15 fields; 49 more, X0 to X48, make 64, which is refused.
         for (int i = 0; i < 49; ++i) l[2] += " X" + std::to_string(i);
       }),
       420052},
      {"two matching rows", lines([](auto& l) { l.insert(l.begin() + 3, l[3]); }), 410052},
      {"no matching row", lines([](auto& l) { l[3] = "10 20 31 40 0 M SCR PLAIN 720 360 PHOTO 0 2 100 100"; }),
       410051},
      {"ink_set x", lines([](auto& l) { l[3] = "10 20 31 40 x M SCR PLAIN 360 360 PHOTO 0 2 100 100"; }),
       410033},
      {"ink_set of 32 characters",
       lines([](auto& l) {
         // A text of 32 characters does not stop the load, but the stored ink-set text is then
         // empty.
         l[3] = "10 20 31 40 " + std::string(32, '1') + " M SCR PLAIN 360 360 PHOTO 0 2 100 100";
       }),
       0, ""},
      {"ink_set of 31 characters",
       lines([](auto& l) {
         // With 31 characters the text is kept whole, which makes this the longest one that
         // survives.
         l[3] = "10 20 31 40 " + std::string(31, '0') + " M SCR PLAIN 360 360 PHOTO 0 2 100 100";
       }),
       0, "0000000000000000000000000000000"},
      {"INK-ID with CorrectExe-ID",
       lines([](auto& l) {
         // Either column alone loads, as the INK table test shows. Values in both would name the
         // INK tables twice, so the row is refused.
         l[2] = kHeader + " INK-ID CorrectExe-ID";
         l[3] += " 12 13";
       }),
       420055},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    map_.resources[fixtures::kMinimalInfoId] = c.text();
    // The counters start again for each text, so the balance is judged per case.
    map_.gets = map_.releases = 0;
    if (c.code == 0) {
      LoadAndRelease([&c](const RUK_DVN_TABLE_SET& s) {
        EXPECT_EQ(s.ids->code0, 0);
        EXPECT_STREQ(GetInkSetText(&s), c.inkSet);
      });
    } else {
      // The return code is the same for all refusals in the table; the error slot tells them
      // apart.
      EXPECT_EQ(Start(), 60003u);
      EXPECT_EQ(GetEngineError(), c.code) << GetEngineErrorText();
      EXPECT_STRNE(GetEngineErrorText(), "") << "a refusal says why";
    }
    RUK_DVN_DeleteInstance(in_);
    in_ = nullptr;
  }
}

TEST_F(DvnTablesTest, RowFieldsByJob) {
  // Only cSMB-ID and mSMB-ID: the colour id for a colour job, the mono id
  // for output type 0.
  const std::string header =
      "CMM-ID cSMB-ID mSMB-ID qorv_dither qorv_vinfo ink_set Micro Halftone media H-RES V-RES "
      "DocType subType OUT_BIT cDbG0 cDbG255 mDbg0 mDbg255";
  PutInfo(map_.resources,
          InfoWithRow(header, "10 20 21 31 40 0 M SCR PLAIN 360 360 PHOTO 0 2 100 100 7 9"));
  // Resource 21 is a copy of 20, so either id would load. The id stored in the set is what shows
  // which column was used.
  map_.resources[21] = map_.resources[20];
  LoadAndRelease([](const RUK_DVN_TABLE_SET& s) {
    EXPECT_EQ(s.ids->smbId, 20);
    EXPECT_EQ(s.ids->doubleGamma0, 100);
  });
  RUK_DVN_DeleteInstance(in_);
  in_ = nullptr;
  // Changed before the next Load(), which creates the instance from these records. The same row
  // now yields the mono columns: SMB id 21 and the end values 7 and 9 in place of 20 and 100.
  r_.halftone.output_type = 0;
  LoadAndRelease([](const RUK_DVN_TABLE_SET& s) {
    EXPECT_EQ(s.ids->smbId, 21);
    EXPECT_EQ(s.ids->doubleGamma0, 7);
    EXPECT_EQ(s.ids->doubleGamma255, 9);
  });
}

TEST_F(DvnTablesTest, MediaCodesFromTheMediaList) {
  struct Case {
    const char* list;
    const char* media;
    int32_t mediaType;
  };
  // A number above 0 at the head of the list is the code of the first name: with "4 A B", A is 4
  // and B is 5. Without it the names count from 0, so B in "A B" is 1. A leading 0 is taken as a
  // name itself, which makes "0" code 0 and A code 1. An "@" at the end continues the list on the
  // next line.
  for (const Case& c : {Case{"4 A B", "A", 4}, Case{"4 A B", "B", 5}, Case{"A B", "B", 1},
                        Case{"0 A", "0", 0}, Case{"0 A", "A", 1}, Case{"A @", "B", 1}}) {
    SCOPED_TRACE(std::string(c.list) + " / " + c.media);
    std::vector<std::string> lines =
        InfoWithRow(kHeader, std::string("10 20 31 40 0 M SCR ") + c.media + " 360 360 PHOTO 0 2 100 100");
    lines[6] = c.list;
    // The continuation goes right after the media list and moves the document types one line down.
    if (std::string(c.list).back() == '@') lines.insert(lines.begin() + 7, "B");
    PutInfo(map_.resources, lines);
    r_.halftone.media_type = c.mediaType;
    // Nothing more needs checking: if the media code led to another name than the one in the row,
    // no row would match and the load would fail.
    LoadAndRelease([](const RUK_DVN_TABLE_SET&) {});
    RUK_DVN_DeleteInstance(in_);
    in_ = nullptr;
  }
}

// The lookup tables a colour table holds decide its kind; other
// combinations stop the job start with the colour-table step's code.
TEST_F(DvnTablesTest, ColourTableKinds) {
  using Chunks = std::vector<std::pair<std::string, Bytes>>;
  const Bytes clut = fixtures::ClutChunkBytes(fixtures::MinimalClutChunk());
  const Bytes mlut = fixtures::MlutChunkBytes({1, 4, 0, {0, 255}, Bytes(8, 9)});
  const Bytes wlut = fixtures::WlutChunkBytes(WideClut());
  const Bytes wmlt = fixtures::WmltChunkBytes(WideMono());
  const Bytes abwp = fixtures::AbwpChunkBytes(DirectChunk({1, 2, 3}));
  // The grey value 220 agrees with the gama chunk of its case. Differing values, such as 180 with
  // 220, are refused with 440053.
  fixtures::EgryChunk egry{1, 0, 220, 0, {1}, {0, 255}, {0, 4080}};
  struct Case {
    const char* name;
    Chunks chunks;
    int32_t kind;  // 0: refused with 410014
  };
  // Byte-sized colour data, with or without a byte-sized mono table, make kind 1; 16-bit data,
  // with or without a 16-bit mono table, make kind 2, as do direct-input data alone. Mixed widths,
  // a mono table alone, direct input beside a clut, or no lookup table at all are refused.
  const std::vector<Case> cases = {
      {"clut", {{"clut", clut}}, 1},
      {"clut and mlut", {{"clut", clut}, {"mlut", mlut}}, 1},
      {"clut with egry 220 and gama 220",
       {{"clut", clut}, {"egry", fixtures::EgryChunkBytes(egry)}, {"gama", fixtures::GamaChunkBytes(220)}},
       1},
      {"wlut", {{"wlut", wlut}}, 2},
      {"wlut and wmlt", {{"wlut", wlut}, {"wmlt", wmlt}}, 2},
      {"abwp alone", {{"abwp", abwp}}, 2},
      {"clut and wlut", {{"clut", clut}, {"wlut", wlut}}, 0},
      {"wlut and mlut", {{"wlut", wlut}, {"mlut", mlut}}, 0},
      {"clut and wmlt", {{"clut", clut}, {"wmlt", wmlt}}, 0},
      {"wmlt alone", {{"wmlt", wmlt}}, 0},
      {"clut with abwp", {{"clut", clut}, {"abwp", abwp}}, 0},
      {"no lookup table", {{"gama", fixtures::GamaChunkBytes(100)}}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a fresh minimal map, so the previous case's colour table and key/value
    // text are gone.
    map_.resources = MinimalMap();
    fixtures::ColourTable t;
    t.chunks = c.chunks;
    map_.resources[fixtures::kMinimalColourId] = fixtures::ColourTableBytes(t);
    // Direct-input data serve jobs of intent 7 only.
    const bool direct = c.chunks.size() == 1 && c.chunks[0].first == "abwp";
    r_.halftone.intent_type = direct ? 7 : 0;
    // The text has to change along with the intent, since the document type is looked up by the
    // intent and must still come out as the row's PHOTO.
    PutInfo(map_.resources, direct ? DirectInfoLines() : fixtures::MinimalInfoLines());
    if (c.kind != 0) {
      LoadAndRelease([&c](const RUK_DVN_TABLE_SET& s) {
        EXPECT_EQ(GetColourTableKind(GetColourTable(&s, 0)), c.kind);
      });
    } else {
      EXPECT_EQ(Start(), 60003u);
      EXPECT_EQ(GetEngineError(), 410014u) << GetEngineErrorText();
    }
    RUK_DVN_DeleteInstance(in_);
    in_ = nullptr;
  }
}

// A kind-1 table through a class directory: its clut nodes by byte and as
// 16-bit values through the caller's table, and its class map.
TEST_F(DvnTablesTest, EightBitNodes) {
  fixtures::ClutChunk c = fixtures::MinimalClutChunk();
  // Code 255 marks an output slot as empty. It is not counted among the valid outputs but can
  // still be read as a code.
  c.codes = {1, 2, 3, 255};
  c.nodes.clear();
  for (uint8_t n = 0; n < 8; ++n) {
    // The added 1 keeps every stored byte above 0, so a 0 read back can only be an output that the
    // mode left out.
    for (uint8_t j = 0; j < 4; ++j) c.nodes.push_back(static_cast<uint8_t>(10 * n + j + 1));
  }
  fixtures::ColourTable t = fixtures::MinimalColourTable();
  t.chunks[0].second = fixtures::ClutChunkBytes(c);
  map_.resources[11] = fixtures::ColourTableBytes(t);
  // Takes the place of the table the row names: the row's id now leads to a directory whose one
  // class points to table 11 with the map {7, 8}.
  map_.resources[fixtures::kMinimalColourId] = fixtures::CmmDirectoryBytes({1, {{11, {7, 8}}}});
  LoadAndRelease([](const RUK_DVN_TABLE_SET& s) {
    const RUK_DVN_COLOUR_TABLE* t = GetColourTable(&s, 0);
    EXPECT_EQ(GetLutInputs(t), 3);
    EXPECT_EQ(GetLutGridSize(t), 2);
    EXPECT_EQ(GetLutValidOutputs(t), 3);
    // Slot 3 exists and holds 255; slot 4 is outside the table and gives -1.
    EXPECT_EQ(GetLutOutputCode(t, 3), 255);
    EXPECT_EQ(GetLutOutputCode(t, 4), -1);
    EXPECT_EQ(GetLutCurveValue(t, 1), 255);
    // Node (1, 0, 1) is node 5: bytes 51, 52, 53; the fourth slot is empty.
    struct Mode {
      int32_t mode, index;
      std::vector<int32_t> bytes;
    };
    // The modes differ in what they do with the three valid outputs: the first keeps them all, the
    // second sets the indexed one to 0, the third keeps the indexed one and sets the others to 0.
    // The empty fourth slot is not written in any of them.
    for (const Mode& m : {Mode{kClutAll, 0, {51, 52, 53, 77}}, Mode{kClutAllBut, 1, {51, 0, 53, 77}},
                          Mode{kClutOnly, 1, {0, 52, 0, 77}}}) {
      SCOPED_TRACE(m.mode);
      // 77 stands for "not written". The largest byte in the nodes is 74, so it cannot be mistaken
      // for a value read from the table.
      uint8_t bytes[4] = {77, 77, 77, 77};
      ASSERT_EQ(GetClutNode3x8(t, 1, 0, 1, m.mode, m.index, bytes), 0);
      EXPECT_EQ(std::vector<int32_t>(bytes, bytes + 4), m.bytes);
      uint16_t to16[256];
      // Stretches a byte to 16 bits: 51 becomes 13107 and 255 becomes 65535. The reader looks each
      // node byte up in this table, so the expected words are the bytes times 257, apart from the
      // untouched slot.
      for (int v = 0; v < 256; ++v) to16[v] = static_cast<uint16_t>(v * 257);
      uint16_t words[4] = {77, 77, 77, 77};
      ASSERT_EQ(GetLutNode3x16(t, 1, 0, 1, m.mode, m.index, to16, words), 0);
      std::vector<int32_t> expected;
      for (int32_t b : m.bytes) expected.push_back(b == 77 ? 77 : b * 257);
      EXPECT_EQ(std::vector<int32_t>(words, words + 4), expected);
    }
    uint8_t bytes[4];
    uint16_t words[4];
    EXPECT_EQ(GetClutNode3x8(t, 2, 0, 0, kClutAll, 0, bytes), -1) << "index beyond the grid";
    EXPECT_EQ(GetClutNode3x8(t, 0, 0, 0, 3, 0, bytes), -1) << "unknown mode";
    EXPECT_EQ(GetClutNode4x8(t, 0, 0, 0, 0, kClutAll, 0, bytes), -1) << "three inputs";
    // A byte table cannot give 16-bit values without the caller's conversion table. For a 16-bit
    // table null is accepted, as the next test shows.
    EXPECT_EQ(GetLutNode3x16(t, 0, 0, 0, kClutAll, 0, nullptr, words), -1) << "bytes need the table";
    int32_t count = 0, map[kDvnClassMapSize] = {};
    EXPECT_EQ(GetLutClassMap(t, &count, map), 0);
    EXPECT_EQ(count, 2);
    EXPECT_EQ((std::vector<int32_t>{map[0], map[1]}), (std::vector<int32_t>{7, 8}));
    // A missing mono table is not an error here. The call returns 0 and the count of -1 carries
    // the answer, so the count has to be looked at too.
    EXPECT_EQ(GetMonoClassMap(t, &count, map), 0);
    EXPECT_EQ(count, -1) << "no mono table";
  });
}

// A kind-2 table: "wlut" and "wmlt" read as 16-bit values.
TEST_F(DvnTablesTest, SixteenBitTables) {
  fixtures::WlutChunk w = WideClut();
  // The last output is marked empty again, so its slot in the caller's array has to stay as it
  // was.
  w.codes = {1, 2, 3, 255};
  fixtures::ColourTable t;
  t.chunks = {{"wlut", fixtures::WlutChunkBytes(w)}, {"wmlt", fixtures::WmltChunkBytes(WideMono())}};
  map_.resources[fixtures::kMinimalColourId] = fixtures::ColourTableBytes(t);
  LoadAndRelease([](const RUK_DVN_TABLE_SET& s) {
    const RUK_DVN_COLOUR_TABLE* t = GetColourTable(&s, 0);
    ASSERT_EQ(GetColourTableKind(t), 2);
    EXPECT_EQ(GetLutInputs(t), 3);
    EXPECT_EQ(GetLutGridSize(t), 2);
    EXPECT_EQ(GetLutValidOutputs(t), 3);
    EXPECT_EQ(GetLutCurveValue(t, 1), 0xFF00);
    uint16_t words[4] = {77, 77, 77, 77};
    ASSERT_EQ(GetLutNode3x16(t, 1, 0, 1, kClutAllBut, 2, nullptr, words), 0);
    // Node (1, 0, 1) is number 5. Its output 2 would be 5020 and is set to 0 by the mode; 77 is
    // the untouched slot.
    EXPECT_EQ((std::vector<int32_t>(words, words + 4)), (std::vector<int32_t>{5000, 5010, 0, 77}));
    ASSERT_EQ(GetLutNode3x16(t, 1, 1, 1, kClutAll, 0, nullptr, words), 0);
    EXPECT_EQ((std::vector<int32_t>(words, words + 3)), (std::vector<int32_t>{7000, 7010, 7020}));
    uint8_t bytes[4];
    // The byte reader does not convert 16-bit tables down; it refuses them.
    EXPECT_EQ(GetClutNode3x8(t, 0, 0, 0, kClutAll, 0, bytes), -1) << "no clut";
    EXPECT_EQ(GetMonoInputs(t), 1);
    EXPECT_EQ(GetMonoLength(t), 4);
    EXPECT_EQ(HasMonoOutputs(t), 1);
    // The mono table has four outputs, so index 3 is the last valid one.
    EXPECT_EQ(CheckMonoOutputIndex(t, 3), 0);
    EXPECT_EQ(CheckMonoOutputIndex(t, 4), -1);
    EXPECT_EQ(GetMonoCurveValue(t, 2), 0xA000);
    ASSERT_EQ(GetMonoRow16(t, 2, nullptr, words), 0);
    // Unlike the colour nodes, a mono row has four filled outputs, so the 77 in the last word is
    // overwritten with 203.
    EXPECT_EQ((std::vector<int32_t>(words, words + 4)), (std::vector<int32_t>{200, 201, 202, 203}));
    // Rows count from 0, so 4 is one past the last row.
    EXPECT_EQ(GetMonoRow16(t, 4, nullptr, words), -1);
    EXPECT_EQ(GetMonoRow8(t, 0, bytes), -1) << "no mlut";
  });
}

// The colour correction of a direct-input table as the builders take it;
// an entry of kind 8 is read past and stores nothing.
TEST_F(DvnTablesTest, CorrectionRecords) {
  r_.halftone.intent_type = 7;
  PutInfo(map_.resources, DirectInfoLines());
  fixtures::CtcnChunk ctcn = Correction();
  ctcn.mode = 2;
  // The kinds, ranges and parameters are parallel lists, so the extra entry goes to the same place
  // in each. Its values 70 and 99 occur nowhere else and would show up in the records if it were
  // stored.
  ctcn.kinds.insert(ctcn.kinds.begin() + 1, 8);
  ctcn.ranges.insert(ctcn.ranges.begin() + 1, {70, 70, 70, 70});
  ctcn.params.insert(ctcn.params.begin() + 1, {99, 99, 0, 99, 99, 99});
  for (auto& q : ctcn.params) q[2] = 0;  // modes 1 and 2 want the third value 0
  // The two code lists give the same table facts but differ in the records: the second contains
  // code 4, for which no records are handed out.
  for (const std::vector<uint8_t>& codes : {std::vector<uint8_t>{1, 2, 3}, std::vector<uint8_t>{1, 4, 5}}) {
    SCOPED_TRACE(codes[1]);
    fixtures::ColourTable t;
    t.chunks = {{"abwp", fixtures::AbwpChunkBytes(DirectChunk(codes))},
                {"ctcn", fixtures::CtcnChunkBytes(ctcn)},
                {"inkd", fixtures::InkdChunkBytes({{3, 20}, {9, 240}})}};
    map_.resources[fixtures::kMinimalColourId] = fixtures::ColourTableBytes(t);
    LoadAndRelease([&codes](const RUK_DVN_TABLE_SET& s) {
      const RUK_DVN_COLOUR_TABLE* t = GetColourTable(&s, 0);
      EXPECT_EQ(GetCtcnMode(t), 2);
      EXPECT_EQ(GetCtcnWidth(t), 4);
      EXPECT_EQ(GetInkdValue(t), 240);
      EXPECT_EQ(GetAbwpValidOutputs(t), 3);
      EXPECT_EQ(GetAbwpLength(t), 2);
      EXPECT_EQ(GetAbwpRange(t), 65280);
      int32_t a[3][6] = {}, b[3][6] = {};
      if (codes[1] == 4) {
        EXPECT_EQ(GetCtcnRecords(t, a, b), -1) << "a black code among the outputs";
        // Leaves just this check; the helper that called it still releases the set.
        return;
      }
      ASSERT_EQ(GetCtcnRecords(t, a, b), 0);
      // Kind k's range r = {4k - 3 .. 4k}: {r2, r0, r3, r1, -75, 75}; its
      // parameters q = {10k + 1 .. 10k + 6} with q2 = 0: {q4, q2, q5, q3, q1, q0}.
      const int32_t wantA[3][6] = {{3, 1, 4, 2, -75, 75}, {7, 5, 8, 6, -75, 75}, {11, 9, 12, 10, -75, 75}};
      const int32_t wantB[3][6] = {{15, 0, 16, 14, 12, 11}, {25, 0, 26, 24, 22, 21}, {35, 0, 36, 34, 32, 31}};
      for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(std::vector<int32_t>(a[k], a[k] + 6), std::vector<int32_t>(wantA[k], wantA[k] + 6)) << k;
        EXPECT_EQ(std::vector<int32_t>(b[k], b[k] + 6), std::vector<int32_t>(wantB[k], wantB[k] + 6)) << k;
      }
    });
    RUK_DVN_DeleteInstance(in_);
    in_ = nullptr;
  }
}

TEST_F(DvnTablesTest, ClassDirectoriesShareTables) {
  // Colour: three classes naming tables 10 and 11; SMB: three classes
  // naming 20 and 22; qorv: classes 0 and 2 name the same pair.
  fixtures::CmmDirectory cmm;
  cmm.classes = {{10, {1, 2}}, {11, {3, 4}}, {10, {5, 6}}};
  map_.resources[50] = fixtures::CmmDirectoryBytes(cmm);
  // Table 11 has the same bytes as table 10, so the pointer checks below show that sharing goes by
  // resource id and not by content.
  map_.resources[11] = map_.resources[10];
  // The last number before the ids is the directory's flag, which comes back as smbFlag.
  fixtures::ClassDirectory smb{fixtures::kSmbDirectorySignature, 1, true, 1, {20, 22, 22}};
  map_.resources[51] = fixtures::ClassDirectoryBytes(smb);
  map_.resources[22] = map_.resources[20];
  // The screens are named in pairs of dither and vinfo. Class 1 has the same vinfo id as the
  // others and a different dither id, which is enough to give it a qorv table of its own.
  fixtures::ClassDirectory dither{fixtures::kQorvDitherDirectorySignature, 1, false, 0, {31, 32, 31}};
  fixtures::ClassDirectory vinfo{fixtures::kQorvVinfoDirectorySignature, 1, false, 0, {40, 40, 40}};
  map_.resources[52] = fixtures::ClassDirectoryBytes(dither);
  map_.resources[53] = fixtures::ClassDirectoryBytes(vinfo);
  map_.resources[32] = map_.resources[31];
  PutInfo(map_.resources,
          InfoWithRow(kHeader, "50 51 52 53 0 M SCR PLAIN 360 360 PHOTO 0 2 100 100"));
  LoadAndRelease([this](const RUK_DVN_TABLE_SET& s) {
    // Classes 0 and 2 both name table 10 and classes 1 and 2 of the SMB directory both name 22,
    // yet each of these resources is fetched once.
    EXPECT_EQ(map_.getsOf[10], 1);
    EXPECT_EQ(map_.getsOf[11], 1);
    EXPECT_EQ(map_.getsOf[22], 1);
    EXPECT_EQ(s.colourCount, 3);
    EXPECT_EQ(s.colour[2], s.colour[0]);
    EXPECT_NE(s.colour[1], s.colour[0]);
    // The shared colour table carries the map of the first class that named it, {1, 2}.
    EXPECT_EQ(s.colour[0]->mapCount, 2);
    EXPECT_EQ(s.colour[0]->map[1], 2);
    EXPECT_EQ(s.colour[1]->map[0], 3);
    // With a directory the class number is bounded by the directory's own count, so 3 is outside
    // here. A table named directly answers up to 63.
    EXPECT_EQ(GetColourTable(&s, 3), nullptr);
    EXPECT_EQ(s.smbCount, 3);
    EXPECT_EQ(s.smbFlag, 1);
    EXPECT_EQ(s.smb[1], s.smb[2]);
    EXPECT_NE(s.smb[0], s.smb[1]);
    EXPECT_EQ(s.qorv[2], s.qorv[0]);
    EXPECT_NE(s.qorv[1], s.qorv[0]);
  });
}

// Column and row stay apart in the value: x = 5, y = 1 gives 1105. The bounds tests rely on no
// valid value being -1.
int HundredRows(int x, int y) { return 1000 + 100 * y + x; }

// The qorv table's accessors by ink index on the minimal set with one
// dither table per order slot. Ink set 1 lists C, M, Y, K; its order puts K
// in slot 0 and C, M, Y in slots 1 to 3. Slot 0: a cell table 8 x 8 of
// 4 x 4 cells with a column shift of 4, entry p of cell c = (p << 12) | (100
// c + p); slots 1 and 3: the minimal 4 x 4 screen (255 x order + 127);
// slot 2: a 6 x 2 matrix 1000 + 100 y + x with a row shift of 2.
TEST_F(DvnTablesTest, QorvAccessorsByInk) {
  fixtures::ScreenFormB cells;
  cells.width = 8;
  cells.height = 8;
  cells.columnShift = 4;
  // The entries go cell by cell, 4 cells of 16. The place p sits in the high four bits and the
  // threshold in the low twelve; the largest threshold, 315, fits there without touching p.
  for (uint16_t c = 0; c < 4; ++c) {
    for (uint16_t p = 0; p < 16; ++p) {
      cells.entries.push_back(static_cast<uint16_t>(p << 12 | (100 * c + p)));
    }
  }
  map_.resources[33] = fixtures::ScreenFormBBytes(cells);
  map_.resources[32] =
      fixtures::ScreenFormABytes(fixtures::MatrixScreen(6, 2, HundredRows, 2, 1));
  fixtures::ScreenIdTable ids = fixtures::MinimalScreenIdTable();
  // One screen id per order slot, not per ink. Slots 1 and 3 name the same screen, which the
  // sharing checks at the end depend on.
  ids.sets = {{33, 30, 32, 30}};
  map_.resources[31] = fixtures::ScreenIdTableBytes(ids);
  // Vinfo {n_x, d_x, a_x, n_y, d_y, a_y} per slot; slot 3's Y divisor is 0.
  fixtures::ScreenInfo vinfo;
  vinfo.rows = {{1, 2, 1, 3, 4, 2}, {3, 4, 0, 1, 2, 1}, {1, 3, 2, 1, 2, 0}, {0, 1, 7, 2, 0, 0}};
  map_.resources[40] = fixtures::ScreenInfoBytes(vinfo);
  LoadAndRelease([](const RUK_DVN_TABLE_SET& s) {
    const RUK_DVN_QORV_TABLE* q = GetQorvTable(&s, 0);
    ASSERT_NE(q, nullptr);
    // The accessors take an ink index and go through the order list, so ink 0 reads slot 1 and ink
    // 3 reads slot 0. The row shift shows in word 4 and the column shift in word 5. Index 4 and -1
    // are outside the set and give -1 throughout.
    const struct {
      int32_t ink, width, height, word4, word5, vinfoA, vinfoB;
    } inks[] = {
        {0, 4, 4, 0, 0, 3, 3},   // C: 3 x 4 / 4 + 0, 1 x 4 / 2 + 1
        {1, 6, 2, 2, 0, 4, 1},   // M: 1 x 6 / 3 + 2, 1 x 2 / 2 + 0
        {2, 4, 4, 0, 0, 7, -1},  // Y: 0 x 4 / 1 + 7, divisor 0
        {3, 8, 8, 0, 4, 5, 8},   // K: 1 x 8 / 2 + 1, 3 x 8 / 4 + 2
        {4, -1, -1, -1, -1, -1, -1},
        {-1, -1, -1, -1, -1, -1, -1},
    };
    for (const auto& c : inks) {
      SCOPED_TRACE(::testing::Message() << "ink " << c.ink);
      EXPECT_EQ(GetQorvDitherWidth(q, c.ink), c.width);
      EXPECT_EQ(GetQorvDitherHeight(q, c.ink), c.height);
      EXPECT_EQ(GetQorvDitherWord4(q, c.ink), c.word4);
      EXPECT_EQ(GetQorvDitherWord5(q, c.ink), c.word5);
      EXPECT_EQ(GetQorvVinfoA(q, c.ink), c.vinfoA);
      // Cleared right before the second vinfo read, so that the zero-divisor code checked for ink
      // 2 can come from nowhere else.
      SetEngineError(0);
      EXPECT_EQ(GetQorvVinfoB(q, c.ink), c.vinfoB);
      if (c.ink == 2) {
        EXPECT_EQ(GetEngineError(), 500054u);
      }
    }
    // Coordinates outside a screen are not wrapped round but give -1. For K at (6, 5) the cell
    // column is 6 / 4 = 1 and the cell row 5 / 4 = 1, so it is cell 3; the place is row 1, column
    // 2, number 6. The threshold is 300 + 6 = 306, without the place bits of the entry.
    const struct {
      int32_t ink, x, y, threshold;
    } at[] = {
        {0, 1, 0, 2167},  // order 8
        {0, 3, 2, 2422},  // order 9
        {1, 5, 1, 1105},
        {1, 6, 0, -1},
        {1, 0, 2, -1},
        {3, 1, 2, 9},    // cell 0, place 2 x 4 + 1
        {3, 6, 5, 306},  // cell 1 x 2 + 1, place 1 x 4 + 2
        {3, 4, 0, 100},  // cell 1, place 0
        {3, 0, 8, -1},
        {3, -1, 0, -1},
        {4, 0, 0, -1},
    };
    for (const auto& c : at) {
      EXPECT_EQ(GetQorvThreshold(q, c.ink, c.x, c.y), c.threshold)
          << "ink " << c.ink << " at " << c.x << ", " << c.y;
    }
    EXPECT_EQ(QorvInksShareDither(q, 0, 2), 1) << "C and Y share the minimal screen";
    EXPECT_EQ(QorvInksShareDither(q, 3, 3), 1);
    EXPECT_EQ(QorvInksShareDither(q, 0, 1), 0);
    EXPECT_EQ(QorvInksShareDither(q, 3, 0), 0);
    // An unknown ink gives -1, which must not be read as "yes" by a caller that merely tests for a
    // value other than 0.
    EXPECT_EQ(QorvInksShareDither(q, 0, 4), -1);
    EXPECT_EQ(QorvInksShareDither(nullptr, 0, 0), -1);
    EXPECT_EQ(GetQorvThreshold(nullptr, 0, 0, 0), -1);
    EXPECT_EQ(GetQorvVinfoA(nullptr, 0), -1);
    // A shallow copy: dropping its vinfo pointer leaves the loaded set unchanged, and the set can
    // still be released in full. The dither accessors do not need the vinfo.
    RUK_DVN_QORV_TABLE noVinfo = *q;
    noVinfo.vinfo = nullptr;
    EXPECT_EQ(GetQorvVinfoA(&noVinfo, 0), -1);
    EXPECT_EQ(GetQorvDitherWidth(&noVinfo, 0), 4);
  });
}

TEST_F(DvnTablesTest, InkTablesByCorrectExe) {
  fixtures::InkSegmentTable ink;
  ink.rows = {{1, {{0, 0, 255, 255}}}};
  map_.resources[12] = fixtures::InkSegmentTableBytes(ink);
  // The same bytes under a second id, so that two separate INK tables can be told apart by their
  // pointers.
  map_.resources[14] = map_.resources[12];
  // CorrectExe -1 with INK id 12: class 0 has table 12.
  PutInfo(map_.resources, InfoWithRow(kHeader + " INK-ID",
                                      "10 20 31 40 0 M SCR PLAIN 360 360 PHOTO 0 2 100 100 12"));
  LoadAndRelease([](const RUK_DVN_TABLE_SET& s) {
    EXPECT_EQ(s.inkCount, 1);
    EXPECT_NE(GetInkTable(&s, 0), nullptr);
    // One table named by INK-ID serves the other classes as well.
    EXPECT_EQ(GetInkTable(&s, 5), GetInkTable(&s, 0));
    const RUK_DVN_INK_FLAGS* side = GetInkSideTable(&s, 0);
    // Without a CorrectExe table there are no per-class flags. The flag readers accept the null
    // and answer 1 for each flag.
    EXPECT_EQ(side, nullptr);
    EXPECT_EQ((std::vector<int32_t>{GetInkFlagA(side), GetInkFlagB(side), GetInkFlagC(side)}),
              (std::vector<int32_t>{1, 1, 1}));
    int16_t record[4] = {};
    EXPECT_EQ(GetInkRecord(GetInkTable(&s, 0), 1, 0, record), 0);
    EXPECT_EQ((std::vector<int16_t>(record, record + 4)), (std::vector<int16_t>{0, 0, 255, 255}));
    // A key without a row returns 1, while a record that was found returns 0.
    EXPECT_EQ(GetInkRecord(GetInkTable(&s, 0), 2, 0, record), 1);
  });
  RUK_DVN_DeleteInstance(in_);
  in_ = nullptr;
  // A CorrectExe directory: class 1's flag C is 0, so it has no INK table.
  fixtures::CorrectExe exe;
  // The entries are flags A, B, C and the INK id. Class 1 names table 12, but its flag C of 0
  // takes precedence over the id.
  exe.classes = {{1, 0, 1, 12}, {0, 1, 0, 12}, {1, 1, 1, 14}};
  map_.resources[13] = fixtures::CorrectExeBytes(exe);
  PutInfo(map_.resources, InfoWithRow(kHeader + " CorrectExe-ID",
                                      "10 20 31 40 0 M SCR PLAIN 360 360 PHOTO 0 2 100 100 13"));
  LoadAndRelease([](const RUK_DVN_TABLE_SET& s) {
    EXPECT_EQ(s.inkCount, 3);
    EXPECT_NE(GetInkTable(&s, 0), nullptr);
    EXPECT_EQ(GetInkTable(&s, 1), nullptr);
    EXPECT_NE(GetInkTable(&s, 2), nullptr);
    // Equal contents under ids 12 and 14 stay two objects.
    EXPECT_NE(GetInkTable(&s, 2), GetInkTable(&s, 0));
    ASSERT_NE(GetInkSideTable(&s, 1), nullptr);
    const RUK_DVN_INK_FLAGS f = *GetInkSideTable(&s, 1);
    EXPECT_EQ((std::vector<int32_t>{f.a, f.b, f.c}), (std::vector<int32_t>{0, 1, 0}));
  });
}

// Resources that stop the job start at its resources step, each with the
// code its reader gives.
TEST_F(DvnTablesTest, RefusedResources) {
  struct Case {
    const char* name;
    std::function<void(ResourceMap&)> change;
    uint32_t code;
  };
  // Builds a change that takes the minimal colour table, lets the case alter it and writes it back
  // under the same id. The rest of the map stays valid, so the code found belongs to that one
  // alteration. The two helpers that follow do the same for the SMB and the per-ink value table.
  auto colour = [](std::function<void(fixtures::ColourTable&)> f) {
    return [f](ResourceMap& m) {
      fixtures::ColourTable t = fixtures::MinimalColourTable();
      f(t);
      m[fixtures::kMinimalColourId] = fixtures::ColourTableBytes(t);
    };
  };
  auto smb = [](std::function<void(fixtures::SmbTable&)> f) {
    return [f](ResourceMap& m) {
      fixtures::SmbTable t = fixtures::MinimalSmbTable();
      f(t);
      m[fixtures::kMinimalSmbId] = fixtures::SmbTableBytes(t);
    };
  };
  auto inkValues = [](std::function<void(fixtures::ScreenIdTable&)> f) {
    return [f](ResourceMap& m) {
      fixtures::ScreenIdTable t = fixtures::MinimalScreenIdTable();
      f(t);
      m[fixtures::kMinimalScreenIdTableId] = fixtures::ScreenIdTableBytes(t);
    };
  };
  // The vinfo id a directory of one class naming table 41.
  auto vinfoDirectory = [](std::function<void(ResourceMap&)> f) {
    return [f](ResourceMap& m) {
      // The good table moves to id 41 and a one-class directory takes its old id. The case then
      // damages the table behind the directory, which brings out the codes of the dither-offset
      // reader; the same damage done directly to the id in the row gives 490051.
      m[41] = m[fixtures::kMinimalScreenInfoId];
      m[fixtures::kMinimalScreenInfoId] =
          fixtures::ClassDirectoryBytes({fixtures::kQorvVinfoDirectorySignature, 1, false, 0, {41}});
      f(m);
    };
  };
  const std::vector<Case> cases = {
      {"colour table version", colour([](auto& t) { t.version = "5101"; }), 440052},
      {"clut grids 17, 17, 9",
       colour([](auto& t) {
         fixtures::ClutChunk c = fixtures::MinimalClutChunk();
         c.grids = {17, 17, 9};
         t.chunks[0].second = fixtures::ClutChunkBytes(c);
       }),
       440055},
      {"wlut curve ending below 0xFF00",
       colour([](auto& t) {
         fixtures::WlutChunk w = WideClut();
         // One below the required end value.
         w.curves.assign(3, {0, 0xFEFF});
         t.chunks = {{"wlut", fixtures::WlutChunkBytes(w)}};
       }),
       440057},
      {"wmlt curve decreasing",
       colour([](auto& t) {
         fixtures::WmltChunk m = WideMono();
         // Both ends are right, so the refusal comes from the step down from 0x9000 to 0x8000.
         m.curve = {0, 0x9000, 0x8000, 0xFF00};
         t.chunks = {{"wlut", fixtures::WlutChunkBytes(WideClut())},
                     {"wmlt", fixtures::WmltChunkBytes(m)}};
       }),
       440058},
      {"wmlt of more rows than its chunk holds",
       colour([](auto& t) {
         fixtures::WmltChunk m = WideMono();
         // Leaves 15 of the 16 values that four rows of four need.
         m.data.resize(m.data.size() - 1);
         t.chunks = {{"wlut", fixtures::WlutChunkBytes(WideClut())},
                     {"wmlt", fixtures::WmltChunkBytes(m)}};
       }),
       440058},
      {"abwp beside an inkd without ink code 20",
       colour([](auto& t) {
         // The first list holds the codes and the second the values. 20 appears among the values
         // alone, and that does not count as the ink code.
         t.chunks = {{"abwp", fixtures::AbwpChunkBytes(DirectChunk({1, 2, 3}))},
                     {"inkd", fixtures::InkdChunkBytes({{1, 2}, {10, 20}})}};
       }),
       410014},
      {"ctcn of entry kind 6",
       colour([](auto& t) {
         fixtures::CtcnChunk c = Correction();
         // An entry of kind 6 stops the load, whereas one of kind 8 is read past.
         c.kinds[1] = 6;
         t.chunks = {{"abwp", fixtures::AbwpChunkBytes(DirectChunk({1, 2, 3}))},
                     {"ctcn", fixtures::CtcnChunkBytes(c)}};
       }),
       410014},
      {"abwp in some classes only",
       [](ResourceMap& m) {
         fixtures::ColourTable t;
         t.chunks = {{"abwp", fixtures::AbwpChunkBytes(DirectChunk({1, 2, 3}))}};
         m[110] = fixtures::ColourTableBytes(t);
         // One class keeps an ordinary clut table and the other has direct-input data. The classes
         // of a job must agree on this.
         m[111] = m[fixtures::kMinimalColourId];
         m[fixtures::kMinimalColourId] = fixtures::CmmDirectoryBytes({1, {{111, {1}}, {110, {1}}}});
       },
       410035},
      {"one differing input curve",
       colour([](auto& t) {
         fixtures::ClutChunk c = fixtures::MinimalClutChunk();
         // The three input curves have to be equal; this one ends one step lower than the others.
         c.curves[1] = {0, 254};
         t.chunks[0].second = fixtures::ClutChunkBytes(c);
       }),
       440056},
      {"egry 180 with gama 220",
       colour([](auto& t) {
         fixtures::EgryChunk e;
         e.value = 180;
         e.block = {1};
         e.curve = {0, 255};
         e.rows = {0, 4080};
         // Chunk 2 is the gama chunk of the minimal table. It is replaced and the egry chunk
         // added, so that the two state different values.
         t.chunks[2].second = fixtures::GamaChunkBytes(220);
         t.chunks.push_back({"egry", fixtures::EgryChunkBytes(e)});
       }),
       440053},
      {"direct-input data in a job of intent 0",
       colour([](auto& t) {
         fixtures::AbwpChunk a;
         // The intent of the job stays at 0 here; the same kind of data loads with intent 7.
         a.codes = {1};
         t.chunks = {{"abwp", fixtures::AbwpChunkBytes(a)}};
       }),
       410035},
      {"mono table alone",
       colour([](auto& t) {
         fixtures::MlutChunk ml;
         ml.curve = {0, 255};
         t.chunks = {{"mlut", fixtures::MlutChunkBytes(ml)}};
       }),
       410014},
      {"colour directory version 2",
       [](ResourceMap& m) {
         fixtures::CmmDirectory d{2, {{10, {1}}}};
         // The table moves 100 ids up, because the directory takes over the id that the row names.
         // The class points to the moved table, which leaves the version as the fault.
         m[fixtures::kMinimalColourId + 100] = m[fixtures::kMinimalColourId];
         d.classes[0].first = fixtures::kMinimalColourId + 100;
         m[fixtures::kMinimalColourId] = fixtures::CmmDirectoryBytes(d);
       },
       440051},
      {"colour directory map sizes differ",
       [](ResourceMap& m) {
         m[110] = m[fixtures::kMinimalColourId];
         // Both classes name the same good table; just the lengths of their maps, 1 and 2,
         // disagree.
         m[fixtures::kMinimalColourId] = fixtures::CmmDirectoryBytes({1, {{110, {1}}, {110, {1, 2}}}});
       },
       440051},
      {"classes of different grids",
       [](ResourceMap& m) {
         fixtures::ClutChunk c = fixtures::MinimalClutChunk();
         c.grids = {3, 3, 3};
         // A 3 x 3 x 3 grid needs three curve points per input and 27 x 4 node bytes. With these
         // the table is valid by itself, so the refusal comes from putting it beside a class with
         // a 2 x 2 x 2 grid.
         c.curves.assign(3, {0, 128, 255});
         c.nodes.assign(27 * 4, 0);
         fixtures::ColourTable t = fixtures::MinimalColourTable();
         t.chunks[0].second = fixtures::ClutChunkBytes(c);
         m[110] = fixtures::ColourTableBytes(t);
         m[111] = m[fixtures::kMinimalColourId];
         m[fixtures::kMinimalColourId] = fixtures::CmmDirectoryBytes({1, {{111, {1}}, {110, {1}}}});
       },
       410015},
      {"classes of different outputs",
       [](ResourceMap& m) {
         fixtures::ClutChunk c = fixtures::MinimalClutChunk();
         c.codes = {1, 2, 3};
         std::vector<uint8_t> nodes;
         // Copies the first three bytes of each group of four, which drops the fourth output from
         // each node. The result is a consistent table of three outputs and clashes just with the
         // other class.
         for (size_t n = 0; n < c.nodes.size(); n += 4) {
           nodes.insert(nodes.end(), c.nodes.begin() + static_cast<std::ptrdiff_t>(n),
                        c.nodes.begin() + static_cast<std::ptrdiff_t>(n) + 3);
         }
         c.nodes = nodes;
         fixtures::ColourTable t = fixtures::MinimalColourTable();
         t.chunks[0].second = fixtures::ClutChunkBytes(c);
         m[110] = fixtures::ColourTableBytes(t);
         m[111] = m[fixtures::kMinimalColourId];
         m[fixtures::kMinimalColourId] = fixtures::CmmDirectoryBytes({1, {{111, {1}}, {110, {1}}}});
       },
       410016},
      {"SMB 7 columns",
       smb([](auto& t) {
         t.records[0].columnValues.assign(7, 10);
         // The data are sized for seven columns, so nothing lies outside the resource and the
         // column count itself is refused.
         t.records[0].data.assign(256 * 7, 0);
       }),
       450054},
      {"SMB version 4", smb([](auto& t) { t.version = 4; }), 450052},
      {"SMB of 33 inks",
       smb([](auto& t) {
         t.inks.clear();
         // Codes 0 to 32 make 33 inks, one more than the 32 values that a per-ink table can hold.
         for (uint8_t code = 0; code < 33; ++code) t.inks.push_back({code, 0});
       }),
       410019},
      {"SMB ink record without its 255", smb([](auto& t) { t.records[0].inkByte1 = 7; }), 450053},
      {"SMB without its type-3 entry", smb([](auto& t) { t.emptyBlock = 3; }), 450055},
      {"SMB without its type-1 entry", smb([](auto& t) { t.emptyBlock = 1; }), 450056},
      {"SMB without its type-2 entry", smb([](auto& t) { t.emptyBlock = 2; }), 450057},
      {"SMB directory of an unknown flag",
       [](ResourceMap& m) {
         m[120] = m[fixtures::kMinimalSmbId];
         // The directory form is right and its table loads; the flag 2 is what the reader does not
         // know. The value 1 is accepted elsewhere in these tests.
         m[fixtures::kMinimalSmbId] = fixtures::ClassDirectoryBytes(
             {fixtures::kSmbDirectorySignature, 1, true, 2, {120}});
       },
       450051},
      {"INK byte 20",
       [](ResourceMap& m) {
         fixtures::InkSegmentTable ink;
         ink.byte20 = 2;
         ink.rows = {{1, {{0, 0, 255, 255}}}};
         m[12] = fixtures::InkSegmentTableBytes(ink);
         PutInfo(m, InfoWithRow(kHeader + " INK-ID",
                                "10 20 31 40 0 M SCR PLAIN 360 360 PHOTO 0 2 100 100 12"));
       },
       460053},
      {"991 version 4",
       [](ResourceMap& m) {
         fixtures::DotValueTable dots;
         dots.version = 4;
         m[kTable991Id] = fixtures::DotValueTableBytes(dots);
       },
       470052},
      {"vinfo of another signature",
       [](ResourceMap& m) { m[fixtures::kMinimalScreenInfoId][4] ^= 1; }, 490051},
      {"dither and vinfo class counts differ",
       [](ResourceMap& m) {
         // The dither id in the row is a table without a directory and counts as one class, while
         // this vinfo directory has two.
         m[60] = fixtures::ClassDirectoryBytes(
             {fixtures::kQorvVinfoDirectorySignature, 1, false, 0, {40, 40}});
         PutInfo(m, InfoWithRow(kHeader, "10 20 31 60 0 M SCR PLAIN 360 360 PHOTO 0 2 100 100"));
       },
       410030},
      {"dither-offset table of another signature",
       vinfoDirectory([](auto& m) { m[41][4] ^= 1; }), 500051},
      {"dither-offset table of version 3",
       vinfoDirectory([](auto& m) { m[41] = fixtures::ScreenInfoBytes({3, {{1, 1, 0, 1, 1, 0}}}); }),
       500052},
      {"dither-offset table of the other ink-set kind",
       vinfoDirectory([](auto& m) { m[41] = fixtures::ScreenInfoBytes({2, {{1, 1, 0, 1, 1, 0}}}); }),
       410030},
      {"per-ink value table of kind 3", inkValues([](auto& t) { t.form = 3; }), 510052},
      {"per-ink value table of 33 values",
       inkValues([](auto& t) {
         t.entries = 33;
         // The set is filled to the stated count, so the limit on the number of values is what
         // refuses it; 32 values still load.
         t.sets[0].assign(33, 30);
       }),
       510055},
      {"per-ink value table of kind 2 with its values outside",
       [](ResourceMap& m) {
         fixtures::ScreenIdTable t = fixtures::MinimalScreenIdTable();
         t.form = 2;
         Bytes b = fixtures::ScreenIdTableBytes(t);
         // Patched in the finished bytes, since the builder would write a matching offset.
         b[16] = 200;  // the values' offset
         m[fixtures::kMinimalScreenIdTableId] = b;
       },
       510055},
      {"per-ink value table of 3 values for 4 inks",
       inkValues([](auto& t) {
         t.entries = 3;
         // Count and data agree with each other but fall short of the four inks of the job's set.
         t.sets[0].resize(3);
       }),
       510053},
      {"per-ink value table of kind 2 with two sets",
       inkValues([](auto& t) {
         t.form = 2;
         // The reader by itself accepts a second set and uses the first. It is the job's load that
         // insists on one.
         t.sets.push_back(t.sets[0]);
       }),
       510056},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Restored for each case, because a change may add or replace several resources.
    map_.resources = MinimalMap();
    c.change(map_.resources);
    EXPECT_EQ(Start(), 60003u);
    EXPECT_EQ(GetEngineError(), c.code) << GetEngineErrorText();
    EXPECT_STRNE(GetEngineErrorText(), "");
    RUK_DVN_DeleteInstance(in_);
    in_ = nullptr;
  }
}

// Dither grids (resource 30 of the minimal set) that the grid reader
// refuses, each with its code.
TEST_F(DvnTablesTest, RefusedGridTables) {
  struct Case {
    const char* name;
    std::function<Bytes()> grid;
    uint32_t code;
  };
  // Like the helpers above, but for a grid: the case alters a good plain screen, or below a good
  // screen of cells, and the closure returns the finished bytes.
  auto plain = [](std::function<void(fixtures::ScreenFormA&)> f) {
    return [f] {
      fixtures::ScreenFormA g = fixtures::MinimalScreen();
      f(g);
      return fixtures::ScreenFormABytes(g);
    };
  };
  auto cells = [](std::function<void(fixtures::ScreenFormB&)> f) {
    return [f] {
      fixtures::ScreenFormB g;
      // Sixteen entries fill the default cell screen; with 15 the last one lies outside and the
      // reader gives 490080.
      g.entries.assign(16, 0);
      f(g);
      return fixtures::ScreenFormBBytes(g);
    };
  };
  const std::vector<Case> cases = {
      {"another signature",
       [] {
         Bytes b = fixtures::ScreenFormABytes(fixtures::MinimalScreen());
         // Flips one bit in the leading bytes, so that neither grid form is recognised.
         b[7] ^= 1;
         return b;
       },
       490051},
      {"plain, version 3.2", plain([](auto& g) { g.version[1] = 2; }), 490052},
      {"plain, maximum 4095", plain([](auto& g) { g.maximum = 4095; }), 490053},
      {"plain, width 0", plain([](auto& g) { g.width = 0; }), 490054},
      {"plain, shift kind 2", plain([](auto& g) { g.shiftKind = 2; }), 490055},
      {"plain, 8-bit values", plain([](auto& g) { g.valueBytes = 1; }), 490056},
      {"plain, byte 27 set", plain([](auto& g) { g.byte27 = 1; }), 490057},
      {"plain, values outside", plain([](auto& g) { g.values.resize(15); }), 490054},
      {"cells, version 1", cells([](auto& g) { g.version = 1; }), 490052},
      {"cells, data offset beside the header's", cells([](auto& g) { g.dataOffset = 76; }), 490080},
      {"cells, maximum 4095", cells([](auto& g) { g.maximum = 4095; }), 490081},
      {"cells, width 0", cells([](auto& g) { g.width = 0; }), 490082},
      {"cells, 0 cell columns", cells([](auto& g) { g.cellColumns = 0; }), 490083},
      {"cells, 8-bit values in 4 x 4 cells", cells([](auto& g) { g.cellLength = 8; }), 490083},
      {"cells, 12-bit cells", cells([](auto& g) { g.cellLength = 12; }), 490084},
      {"cells, width 6", cells([](auto& g) { g.width = 6; }), 490085},
      {"cells, height 6", cells([](auto& g) { g.height = 6; }), 490086},
      {"cells, cell count 2", cells([](auto& g) { g.cellCount = 2; }), 490087},
      {"cells, both shifts", cells([](auto& g) { g.rowShift = g.columnShift = 4; }), 490088},
      {"cells, row shift 2", cells([](auto& g) { g.rowShift = 2; }), 490089},
      {"cells, column shift 2", cells([](auto& g) { g.columnShift = 2; }), 490090},
      {"cells, last word set", cells([](auto& g) { g.reserved = 1; }), 490091},
      {"cells, entries outside", cells([](auto& g) { g.entries.resize(15); }), 490080},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    map_.resources = MinimalMap();
    // The screen is reached through the per-ink table 31, which still names it for each ink.
    map_.resources[fixtures::kMinimalScreenId] = c.grid();
    EXPECT_EQ(Start(), 60003u);
    EXPECT_EQ(GetEngineError(), c.code) << GetEngineErrorText();
    RUK_DVN_DeleteInstance(in_);
    in_ = nullptr;
  }
}

// A job whose colour, SMB, dither and vinfo ids are class directories
// (50 to 53) and whose INK tables come through CorrectExe 13.
ResourceMap DirectoryMap() {
  ResourceMap m = MinimalMap();
  // The second class of each directory gets a copy under a new id, so a full load has to read both
  // resources and not just one shared table.
  m[11] = m[10];
  m[50] = fixtures::CmmDirectoryBytes({1, {{11, {1, 2}}, {10, {3, 4}}}});
  m[21] = m[20];
  m[51] = fixtures::ClassDirectoryBytes({fixtures::kSmbDirectorySignature, 1, true, 1, {21, 20}});
  m[32] = m[31];
  m[52] = fixtures::ClassDirectoryBytes(
      {fixtures::kQorvDitherDirectorySignature, 1, false, 0, {32, 31}});
  m[53] = fixtures::ClassDirectoryBytes(
      {fixtures::kQorvVinfoDirectorySignature, 1, false, 0, {40, 40}});
  fixtures::InkSegmentTable ink;
  ink.rows = {{1, {{0, 0, 255, 255}}}};
  m[12] = fixtures::InkSegmentTableBytes(ink);
  fixtures::CorrectExe exe;
  // Both classes have flag C set and name INK table 12, so cutting that one resource affects both.
  exe.classes = {{1, 1, 1, 12}, {1, 0, 1, 12}};
  m[13] = fixtures::CorrectExeBytes(exe);
  PutInfo(m, InfoWithRow(kHeader + " CorrectExe-ID",
                         "50 51 52 53 0 M SCR PLAIN 360 360 PHOTO 0 2 100 100 13"));
  return m;
}

// A job of 16-bit colour tables whose dither table is a per-ink value
// table of kind 2 (resource 31).
ResourceMap WideMap() {
  ResourceMap m = MinimalMap();
  fixtures::ColourTable t;
  t.chunks = {{"wlut", fixtures::WlutChunkBytes(WideClut())},
              {"wmlt", fixtures::WmltChunkBytes(WideMono())},
              {"cdbg", fixtures::EndPointChunkBytes("cdbg", 100, 100)}};
  m[fixtures::kMinimalColourId] = fixtures::ColourTableBytes(t);
  fixtures::ScreenIdTable ids = fixtures::MinimalScreenIdTable();
  // Form 2 with the one set of the minimal table; a second set would make the load refuse it.
  ids.form = 2;
  m[fixtures::kMinimalScreenIdTableId] = fixtures::ScreenIdTableBytes(ids);
  return m;
}

// A job of intent 7 on a direct-input table with its grey, inkd and ctcn
// blocks.
ResourceMap DirectMap() {
  ResourceMap m = MinimalMap();
  fixtures::ColourTable t;
  t.chunks = {{"abwp", fixtures::AbwpChunkBytes(DirectChunk({1, 2, 3}))},
              {"ctcn", fixtures::CtcnChunkBytes(Correction())},
              {"inkd", fixtures::InkdChunkBytes({{20}, {240}})},
              {"egry", fixtures::EgryChunkBytes({1, 0, 100, 3, {1}, {0, 255}, {0, 65280}})},
              {"gama", fixtures::GamaChunkBytes(100)}};
  m[fixtures::kMinimalColourId] = fixtures::ColourTableBytes(t);
  // This text fits intent 7 alone, so whoever loads the map has to set that intent in the records
  // first.
  m[fixtures::kMinimalInfoId] = fixtures::InfoText(DirectInfoLines());
  return m;
}

// Every resource of the minimal set, of the directory forms, the 16-bit
// and the direct-input tables, plain and packed, cut short: the load
// refuses it and reads nothing outside the host's bytes. Every length of
// the first 512 bytes is tried (all headers, lists and directories lie
// there), then every 97th part of the rest.
TEST_F(DvnTablesTest, TruncatedResourcesAreRefused) {
  struct Job {
    ResourceMap (*map)();
    int32_t intent;
    std::vector<uint32_t> ids;
  };
  // The listed ids are the resources that are cut in turn. Copies of a resource already listed,
  // such as 11 or 21, are left out.
  const Job jobs[] = {{&MinimalMap, 0, {0, 10, 20, 30, 31, 40}},
                      {&DirectoryMap, 0, {0, 50, 51, 52, 53, 12, 13}},
                      {&WideMap, 0, {10, 31}},
                      {&DirectMap, 7, {0, 10}}};
  for (const Job& job : jobs) {
    const ResourceMap whole = job.map();
    map_.resources = whole;
    r_.halftone.intent_type = job.intent;
    // The uncut map has to load. Otherwise the refusals below would prove nothing about the cuts.
    LoadAndRelease([](const RUK_DVN_TABLE_SET&) {});
    RUK_DVN_DeleteInstance(in_);
    in_ = nullptr;
    for (const uint32_t id : job.ids) {
      std::vector<Bytes> forms = {whole.at(id)};
      try {
        // Some resources cannot be packed and the packer throws; for those the plain form is tried
        // alone.
        forms.push_back(fixtures::PackResource(whole.at(id)));
      } catch (const std::exception&) {
      }
      for (const Bytes& form : forms) {
        const size_t step = form.size() / 97 + 1;
        // The length grows by 1 up to 512 and by the step after that. A form of 1000 bytes has the
        // step 1000 / 97 + 1 = 11, so 512 is followed by 523. The added 1 keeps the step above 0
        // for short forms, and the full length is not reached.
        for (size_t n = 0; n < form.size(); n += n < 512 ? 1 : step) {
          // Decides whether this run tries the length, so one run may cover just a share of the
          // sweep.
          if (!SweepVisits(static_cast<int>(n), static_cast<int>(form.size()) - 1)) continue;
          map_.resources = whole;
          // Restores the whole map first, so that exactly one resource is short. The vector holds
          // n bytes and no more, which lets a memory checker notice a read past the cut.
          map_.resources[id] = Bytes(form.begin(), form.begin() + static_cast<std::ptrdiff_t>(n));
          map_.gets = map_.releases = 0;
          EXPECT_EQ(Load(), nullptr) << "resource " << id << " cut at " << n;
          // A load that fails halfway still has to give back what it fetched up to then.
          EXPECT_EQ(map_.gets, map_.releases);
          RUK_DVN_DeleteInstance(in_);
          in_ = nullptr;
        }
      }
    }
  }
}

using DvnTableReads = RukPoolTest;

// Points into the caller's bytes and copies nothing, so the vector has to outlive the resource and
// whatever reads through it.
ht::RUK_RESOURCE Resource(const Bytes& b) { return {b.data(), b.size()}; }

TEST_F(DvnTableReads, InkCorrection) {
  fixtures::InkSegmentTable t;
  t.columns = 2;
  // Column 0 runs straight from (0, 0) to (255, 255). Column 1 starts and ends at the same input
  // 5, so it has no slope that could be worked out.
  t.rows = {{1, {{0, 0, 255, 255}, {5, 0, 5, 255}}}};
  const Bytes bytes = fixtures::InkSegmentTableBytes(t);
  const ht::RUK_INK_SEGMENTS* ink = ht::ParseInkSegments(Resource(bytes), pool_);
  ASSERT_NE(ink, nullptr);
  SetEngineError(0);
  // The straight segment gives 128 for 128. The result is scaled by 256 and has 32768 added, which
  // makes 65536.
  EXPECT_EQ(GetInkCorrection(ink, 1, 0, 128), 128 * 256 + 32768);
  EXPECT_EQ(GetEngineError(), 0u);
  EXPECT_EQ(GetInkCorrection(ink, 1, 1, 128), -1);
  EXPECT_EQ(GetEngineError(), 460055u);
  SetEngineError(0);
  // The table has two columns, so index 2 is outside and has a different code from the segment
  // without a slope.
  EXPECT_EQ(GetInkCorrection(ink, 1, 2, 128), -1);
  EXPECT_EQ(GetEngineError(), 460054u);
  SetEngineError(0);
  EXPECT_EQ(GetInkCorrection(ink, 2, 0, 128), -1) << "no row of key 2";
  EXPECT_EQ(GetInkCorrection(ink, 1, 0, 256), -1);
  // A missing row and an input above 255 also return -1 but leave the error slot alone, so -1 does
  // not imply that a code was set.
  EXPECT_EQ(GetEngineError(), 0u);
}

// Two 12-bit values in the bytes AB CD EF: the first is the low 12 bits of
// the window CDAB, the second the high 12 bits of EFCD.
TEST_F(DvnTableReads, TwelveBitGridValues) {
  fixtures::ScreenFormA g;
  g.width = 2;
  // One whole byte and four extra bits make the 12 bits per value.
  g.valueBytes = 1;
  g.extraBits = 4;
  g.values = {0, 0};
  Bytes bytes = fixtures::ScreenFormABytes(g);
  // The values begin at byte 32. They are written into the finished bytes because two values share
  // the middle byte.
  bytes[32] = 0xAB;
  bytes[33] = 0xCD;
  bytes[34] = 0xEF;
  uint32_t detail = 0;
  const ht::GRID_TABLE* grid = ht::CreateGridTable(Resource(bytes), pool_, &detail);
  ASSERT_NE(grid, nullptr) << detail;
  EXPECT_EQ(grid->valueBits, 12);
  // The windows are read low byte first. AB CD is 0xCDAB, whose low 12 bits are 0xDAB; CD EF is
  // 0xEFCD, which shifted right by 4 gives 0xEFC.
  EXPECT_EQ(ht::GetGridValue(grid, 0, 0), 0xDAB);
  EXPECT_EQ(ht::GetGridValue(grid, 1, 0), 0xEFC);
  EXPECT_EQ(ht::GetGridValue(grid, 2, 0), -1);
  EXPECT_EQ(ht::GetGridValue(grid, 0, 1), -1);
}

TEST_F(DvnTableReads, InkValueTables) {
  struct Case {
    const char* name;
    fixtures::ScreenIdTable table;
    std::vector<int32_t> values;  // empty: refused
    uint32_t code;
  };
  std::vector<uint16_t> many(32);
  // Rising values from 1000 to 1031 show whether the last index reads the last value.
  for (size_t i = 0; i < many.size(); ++i) many[i] = static_cast<uint16_t>(1000 + i);
  const std::vector<Case> cases = {
      {"kind 1", {1, 3, {{7, 8, 9}}}, {7, 8, 9}, 0},
      {"kind 1 of 32 values", {1, 32, {many}}, {1000, 1001, 1031}, 0},
      {"kind 2, one set", {2, 2, {{5, 6}}}, {5, 6}, 0},
      {"kind 2 reads its first set", {2, 2, {{5, 6}, {7, 8}}}, {5, 6}, 0},
      {"kind 3", {3, 2, {{5, 6}}}, {}, 510052},
      {"33 values", {1, 33, {std::vector<uint16_t>(33, 1)}}, {}, 510055},
      {"kind 1, values outside", {1, 4, {{1, 2, 3}}}, {}, 510055},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes bytes = fixtures::ScreenIdTableBytes(c.table);
    SetEngineError(0);
    RUK_DVN_INK_VALUE_TABLE* t = CreateInkValueTable(Resource(bytes), pool_);
    // A refused table was not created, so there is nothing to read or free and the loop goes on.
    if (c.values.empty()) {
      EXPECT_EQ(t, nullptr);
      EXPECT_EQ(GetEngineError(), c.code);
      continue;
    }
    ASSERT_NE(t, nullptr) << GetEngineError();
    EXPECT_EQ(t->entries, c.table.entries);
    // Word 1 of the record is the number of sets for kind 2 and 1 for kind 1.
    EXPECT_EQ(ht::GetRecordWord1(t), static_cast<int32_t>(c.table.form == 1 ? 1 : c.table.sets.size()));
    // The expected list names the first, the second and the last value, so the 32-value case needs
    // three numbers and not 32.
    EXPECT_EQ(GetInkValue(t, 0), c.values[0]);
    EXPECT_EQ(GetInkValue(t, 1), c.values[1]);
    EXPECT_EQ(GetInkValue(t, t->entries - 1), c.values.back());
    EXPECT_EQ(GetEngineError(), 0u);
    // One past the last value: the reader returns -1 and sets a code, while the valid reads before
    // it left the slot at 0.
    EXPECT_EQ(GetInkValue(t, t->entries), -1);
    EXPECT_EQ(GetEngineError(), 510053u);
    EXPECT_EQ(FreeInkValueTable(t, pool_), 0u);
  }
  Bytes unsigned_ = fixtures::ScreenIdTableBytes({1, 1, {{1}}});
  // A single flipped bit in the leading bytes is enough for the reader to reject the table.
  unsigned_[5] ^= 1;
  SetEngineError(0);
  EXPECT_EQ(CreateInkValueTable(Resource(unsigned_), pool_), nullptr);
  EXPECT_EQ(GetEngineError(), 510051u);
  // A kind-2 table of set count 0 loads but holds no readable set.
  Bytes none = fixtures::ScreenIdTableBytes({2, 1, {{4}}});
  // Sets the count of sets to 0 in the finished bytes. The creation does not mind; the problem
  // appears when a value is read.
  none[10] = 0;
  RUK_DVN_INK_VALUE_TABLE* empty = CreateInkValueTable(Resource(none), pool_);
  ASSERT_NE(empty, nullptr);
  SetEngineError(0);
  EXPECT_EQ(GetInkValue(empty, 0), -1);
  EXPECT_EQ(GetEngineError(), 510054u);
  // Each of the three free functions answers a null with its own code.
  EXPECT_EQ(FreeInkValueTable(nullptr, pool_), 510001u);
  EXPECT_EQ(FreeDitherOffsetTable(nullptr, pool_), 500001u);
  EXPECT_EQ(FreeGridTable(nullptr, pool_), 490001u);
}

TEST_F(DvnTableReads, DitherOffsets) {
  fixtures::ScreenInfo info;
  // A row holds numerator, divisor and addend for X and then for Y. Both divisors of row 1 are 0.
  info.rows = {{1, 2, 3, 1, 4, 0}, {1, 0, 0, 1, 0, 0}};
  const Bytes bytes = fixtures::ScreenInfoBytes(info);
  RUK_DVN_INK_SET* inks = InkSetCreate(1, 2, 0, pool_);
  const ht::RUK_SCREEN_INFO* vinfo = ht::LoadScreenInfo(Resource(bytes), inks, pool_);
  ASSERT_NE(vinfo, nullptr);
  SetEngineError(0);
  // X is 1 x 64 / 2 + 3 = 35 and Y is 1 x 32 / 4 + 0 = 8.
  EXPECT_EQ(GetDitherOffsetX(vinfo, 0, 64), 35);
  EXPECT_EQ(GetDitherOffsetY(vinfo, 0, 32), 8);
  EXPECT_EQ(GetEngineError(), 0u);
  EXPECT_EQ(GetDitherOffsetX(vinfo, 1, 64), -1);
  // A zero divisor is caught before the division and has its own code; an index past the two rows
  // gives 500053.
  EXPECT_EQ(GetEngineError(), 500054u);
  SetEngineError(0);
  EXPECT_EQ(GetDitherOffsetY(vinfo, 2, 32), -1);
  EXPECT_EQ(GetEngineError(), 500053u);
}

// Ink set 1 at 2 bits: inks 1, 2, 3, 0 with black first in the order
// list, three levels each, so ink code 3 at level 2 reads row 3 x 3 + 2.
TEST_F(DvnTableReads, Values991ByOrderAndLevel) {
  RUK_DVN_INK_SET* inks = InkSetCreate(1, 2, 0, pool_);
  // Builds a table in which row r starts with r itself and is filled up with 255, so the first
  // value read back names the row it came from.
  auto table = [](uint8_t rows, uint8_t width) {
    Bytes b{rows, width};
    for (uint8_t r = 0; r < rows; ++r) {
      b.push_back(r);
      for (uint8_t k = 1; k < width; ++k) b.push_back(255);
    }
    return b;
  };
  const Bytes twelve = table(12, 2);
  ht::RUK_DOT_VALUE_LIST out{};
  SetEngineError(0);
  // Black comes first in the order, which puts code 3 at position 3. Three levels per ink and
  // level 2 lead to row 11, the last of the 12.
  EXPECT_EQ(Get991Values(&out, Resource(twelve), 3, 2, 1, inks), 0);
  EXPECT_EQ(out.count, 1) << "255 is no value";
  EXPECT_EQ(out.values[0], 11);
  // An unsuitable level returns 1 without setting a code, unlike a table of the wrong shape.
  EXPECT_EQ(Get991Values(&out, Resource(twelve), 3, 3, 1, inks), 1) << "level beyond the mask";
  EXPECT_EQ(GetEngineError(), 0u);
  // One row short, so the wanted row 11 does not exist.
  const Bytes eleven = table(11, 1);
  EXPECT_EQ(Get991Values(&out, Resource(eleven), 3, 2, 1, inks), 1);
  EXPECT_EQ(GetEngineError(), 470057u);
  SetEngineError(0);
  // The row count is right here and the width of 5 is what is refused.
  const Bytes wide = table(12, 5);
  EXPECT_EQ(Get991Values(&out, Resource(wide), 3, 2, 1, inks), 1);
  EXPECT_EQ(GetEngineError(), 470056u);
}

TEST(DvnParseInfoEntry, DigitsAfterBlanksOnly) {
  // atoi by itself would turn "4x" into 4, so the -1 for that text has to come from the entry's
  // own check of the characters, made apart from the conversion.
  auto toInt = [](const char* s) { return static_cast<int32_t>(std::atoi(s)); };
  EXPECT_EQ(ParseInfoEntry("  42", toInt), 42);
  // An empty text has no wrong character and passes on to the converter, which gives 0; a null
  // pointer is refused.
  EXPECT_EQ(ParseInfoEntry("", toInt), 0);
  EXPECT_EQ(ParseInfoEntry("4x", toInt), -1);
  EXPECT_EQ(ParseInfoEntry("x", toInt), -1);
  EXPECT_EQ(ParseInfoEntry(nullptr, toInt), -1);
}

}  // namespace
}  // namespace vorn::testing
