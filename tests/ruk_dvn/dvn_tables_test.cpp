// The job's table set: the key/value row, the colour, SMB, INK and qorv
// tables per class with their directories, resource 991, the release, and
// refusals that stop the job start at its resources step.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "halftone/ruk_dvn/dvn_error.h"
#include "halftone/ruk_dvn/dvn_tables.h"
#include "tests/ruk_dvn/dvn_fixture.h"
#include "tests/ruk_dvn/dvn_resource_host.h"
#include "tools/fixtures/ruk_resources.h"

namespace vorn::testing {
namespace {

using namespace vorn::ht::dvn;
using fixtures::Bytes;

void PutInfo(ResourceMap& m, const std::vector<std::string>& lines) {
  m[fixtures::kMinimalInfoId] = fixtures::InfoText(lines);
}

// The minimal key/value text with its header and row replaced.
std::vector<std::string> InfoWithRow(const std::string& header, const std::string& row) {
  std::vector<std::string> lines = fixtures::MinimalInfoLines();
  lines[2] = header;
  lines[3] = row;
  return lines;
}

const std::string kHeader =
    "CMM-ID SMB-ID qorv_dither qorv_vinfo ink_set Micro Halftone media H-RES V-RES DocType "
    "subType OUT_BIT cDbG0 cDbG255";

class DvnTablesTest : public DvnResourceTest {
 protected:
  void SetUp() override {
    DvnResourceTest::SetUp();
    InitJobSetting(&setting_);
  }

  // LoadJobTables on a new instance with a cleared error slot.
  RUK_DVN_TABLE_SET* Load() {
    Create();
    SetEngineError(0);
    return LoadJobTables(&inkSet_, &in_->halftone, &in_->callbacks, in_->pool);
  }
  // Loads, expects the set and releases it again.
  void LoadAndRelease(const std::function<void(const RUK_DVN_TABLE_SET&)>& check) {
    RUK_DVN_TABLE_SET* set = Load();
    ASSERT_NE(set, nullptr) << GetEngineError() << " " << GetEngineErrorText();
    check(*set);
    EXPECT_EQ(ReleaseTableSet(set), 0u);
    EXPECT_EQ(map_.gets, map_.releases);
  }
  // The job start on a new instance: its code, with the error slot's code.
  uint32_t Start() {
    Create();
    SetEngineError(0);
    return RUK_DVN_StartJob(in_, &setting_);
  }

  RUK_DVN_JOB_SETTING setting_{};
};

TEST_F(DvnTablesTest, MinimalResourcesLoadOneClass) {
  RUK_DVN_TABLE_SET* set = Load();
  ASSERT_NE(set, nullptr) << GetEngineError() << " " << GetEngineErrorText();
  const RUK_DVN_TABLE_IDS& ids = *set->ids;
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
  EXPECT_EQ(set->smbFlag, -1);
  EXPECT_EQ(GetSmbTable(set, 1, 0), nullptr);
  EXPECT_EQ(GetInkTable(set, 0), nullptr);

  const RUK_DVN_QORV_TABLE* qorv = GetQorvTable(set, 0);
  ASSERT_NE(qorv, nullptr);
  ASSERT_NE(qorv->dither[0], nullptr);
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
  EXPECT_EQ(ReleaseTableSet(nullptr), 410041u);
}

TEST_F(DvnTablesTest, ReleaseLeavesOnlyTheInkSetAndThe991Object) {
  fixtures::DotValueTable dots;
  dots.listA = {{"A", 1}};
  dots.listB = {{"B", 1}};
  map_.resources[kTable991Id] = fixtures::DotValueTableBytes(dots);
  Create();
  const int64_t before = host_.live();
  RUK_DVN_TABLE_SET* set = LoadJobTables(&inkSet_, &in_->halftone, &in_->callbacks, in_->pool);
  ASSERT_NE(set, nullptr) << GetEngineError();
  ASSERT_NE(GetTable991(set), nullptr);
  EXPECT_EQ(ReleaseTableSet(set), 0u);
  EXPECT_EQ(map_.gets, map_.releases);
  EXPECT_EQ(ht::dvn::InkSetFree(inkSet_, in_->pool), 0u);
  EXPECT_EQ(host_.live(), before + 1) << "the 991 object stays in the pool";
}

TEST_F(DvnTablesTest, MinimalJobStartGetsPastTheResources) {
  EXPECT_NE(Start(), 60003u) << GetEngineError() << " " << GetEngineErrorText();
}

// Key/value texts that give the job start 60003, and those that load.
TEST_F(DvnTablesTest, KeyValueTable) {
  struct Case {
    const char* name;
    std::function<Bytes()> text;
    uint32_t code;  // the error slot's code; 0: the set loads
  };
  auto lines = [](std::function<void(std::vector<std::string>&)> change) {
    return [change] {
      std::vector<std::string> l = fixtures::MinimalInfoLines();
      change(l);
      return fixtures::InfoText(l);
    };
  };
  std::vector<std::string> tooMany(513, "x");
  const std::vector<Case> cases = {
      {"minimal", lines([](auto&) {}), 0},
      {"no second //", lines([](auto& l) { l[4] = "x"; }), 410003},
      {"two lines after the first //", lines([](auto& l) { l.resize(2); }), 410003},
      {"a bare LF", [] { return fixtures::InfoText(fixtures::MinimalInfoLines(), "\n"); }, 410003},
      {"a CR without LF",
       [] {
         Bytes b = fixtures::InfoText(fixtures::MinimalInfoLines());
         b[5] = '\r';
         return b;
       },
       410003},
      {"a 513th CR LF", lines([&](auto& l) { l.insert(l.end(), tooMany.begin(), tooMany.end()); }),
       420051},
      {"64 header fields",
       lines([](auto& l) {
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
         l[3] = "10 20 31 40 " + std::string(32, '1') + " M SCR PLAIN 360 360 PHOTO 0 2 100 100";
       }),
       0},
      {"INK-ID with CorrectExe-ID",
       lines([](auto& l) {
         l[2] = kHeader + " INK-ID CorrectExe-ID";
         l[3] += " 12 13";
       }),
       420055},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    map_.resources[fixtures::kMinimalInfoId] = c.text();
    map_.gets = map_.releases = 0;
    if (c.code == 0) {
      LoadAndRelease([](const RUK_DVN_TABLE_SET& s) { EXPECT_EQ(s.ids->code0, 0); });
    } else {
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
  map_.resources[21] = map_.resources[20];
  LoadAndRelease([](const RUK_DVN_TABLE_SET& s) {
    EXPECT_EQ(s.ids->smbId, 20);
    EXPECT_EQ(s.ids->doubleGamma0, 100);
  });
  RUK_DVN_DeleteInstance(in_);
  in_ = nullptr;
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
  for (const Case& c : {Case{"4 A B", "A", 4}, Case{"4 A B", "B", 5}, Case{"A B", "B", 1},
                        Case{"0 A", "0", 0}, Case{"0 A", "A", 1}, Case{"A @", "A", 0}}) {
    SCOPED_TRACE(std::string(c.list) + " / " + c.media);
    std::vector<std::string> lines =
        InfoWithRow(kHeader, std::string("10 20 31 40 0 M SCR ") + c.media + " 360 360 PHOTO 0 2 100 100");
    lines[6] = c.list;
    if (std::string(c.list).back() == '@') lines.insert(lines.begin() + 7, "B");
    PutInfo(map_.resources, lines);
    r_.halftone.media_type = c.mediaType;
    LoadAndRelease([](const RUK_DVN_TABLE_SET&) {});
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
  map_.resources[11] = map_.resources[10];
  fixtures::ClassDirectory smb{fixtures::kSmbDirectorySignature, 1, true, 1, {20, 22, 22}};
  map_.resources[51] = fixtures::ClassDirectoryBytes(smb);
  map_.resources[22] = map_.resources[20];
  fixtures::ClassDirectory dither{fixtures::kQorvDitherDirectorySignature, 1, false, 0, {31, 32, 31}};
  fixtures::ClassDirectory vinfo{fixtures::kQorvVinfoDirectorySignature, 1, false, 0, {40, 40, 40}};
  map_.resources[52] = fixtures::ClassDirectoryBytes(dither);
  map_.resources[53] = fixtures::ClassDirectoryBytes(vinfo);
  map_.resources[32] = map_.resources[31];
  PutInfo(map_.resources,
          InfoWithRow(kHeader, "50 51 52 53 0 M SCR PLAIN 360 360 PHOTO 0 2 100 100"));
  LoadAndRelease([](const RUK_DVN_TABLE_SET& s) {
    EXPECT_EQ(s.colourCount, 3);
    EXPECT_EQ(s.colour[2], s.colour[0]);
    EXPECT_NE(s.colour[1], s.colour[0]);
    EXPECT_EQ(s.colour[0]->mapCount, 2);
    EXPECT_EQ(s.colour[0]->map[1], 2);
    EXPECT_EQ(s.colour[1]->map[0], 3);
    EXPECT_EQ(GetColourTable(&s, 3), nullptr);
    EXPECT_EQ(s.smbCount, 3);
    EXPECT_EQ(s.smbFlag, 1);
    EXPECT_EQ(s.smb[1], s.smb[2]);
    EXPECT_NE(s.smb[0], s.smb[1]);
    EXPECT_EQ(s.qorv[2], s.qorv[0]);
    EXPECT_NE(s.qorv[1], s.qorv[0]);
  });
}

TEST_F(DvnTablesTest, InkTablesByCorrectExe) {
  fixtures::InkSegmentTable ink;
  ink.rows = {{1, {{0, 0, 255, 255}}}};
  map_.resources[12] = fixtures::InkSegmentTableBytes(ink);
  map_.resources[14] = map_.resources[12];
  // CorrectExe -1 with INK id 12: class 0 has table 12.
  PutInfo(map_.resources, InfoWithRow(kHeader + " INK-ID",
                                      "10 20 31 40 0 M SCR PLAIN 360 360 PHOTO 0 2 100 100 12"));
  LoadAndRelease([](const RUK_DVN_TABLE_SET& s) {
    EXPECT_EQ(s.inkCount, 1);
    EXPECT_NE(GetInkTable(&s, 0), nullptr);
    EXPECT_EQ(GetInkTable(&s, 5), GetInkTable(&s, 0));
    EXPECT_EQ(GetInkSideTable(&s, 0), nullptr);
  });
  RUK_DVN_DeleteInstance(in_);
  in_ = nullptr;
  // A CorrectExe directory: class 1's flag C is 0, so it has no INK table.
  fixtures::CorrectExe exe;
  exe.classes = {{1, 0, 1, 12}, {0, 1, 0, 12}, {1, 1, 1, 14}};
  map_.resources[13] = fixtures::CorrectExeBytes(exe);
  PutInfo(map_.resources, InfoWithRow(kHeader + " CorrectExe-ID",
                                      "10 20 31 40 0 M SCR PLAIN 360 360 PHOTO 0 2 100 100 13"));
  LoadAndRelease([](const RUK_DVN_TABLE_SET& s) {
    EXPECT_EQ(s.inkCount, 3);
    EXPECT_NE(GetInkTable(&s, 0), nullptr);
    EXPECT_EQ(GetInkTable(&s, 1), nullptr);
    EXPECT_NE(GetInkTable(&s, 2), nullptr);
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
  auto screen = [](std::function<void(fixtures::ScreenFormB&)> f) {
    return [f](ResourceMap& m) {
      fixtures::ScreenFormB s;
      s.entries.assign(16, 0);
      f(s);
      m[fixtures::kMinimalScreenId] = fixtures::ScreenFormBBytes(s);
    };
  };
  const std::vector<Case> cases = {
      {"colour table version", colour([](auto& t) { t.version = "5101"; }), 440052},
      {"clut grids 2, 2, 1",
       colour([](auto& t) {
         fixtures::ClutChunk c = fixtures::MinimalClutChunk();
         c.grids = {2, 2, 1};
         t.chunks[0].second = fixtures::ClutChunkBytes(c);
       }),
       440055},
      {"one differing input curve",
       colour([](auto& t) {
         fixtures::ClutChunk c = fixtures::MinimalClutChunk();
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
         t.chunks[2].second = fixtures::GamaChunkBytes(220);
         t.chunks.push_back({"egry", fixtures::EgryChunkBytes(e)});
       }),
       440053},
      {"direct-input data in a job of intent 0",
       colour([](auto& t) {
         fixtures::AbwpChunk a;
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
         m[fixtures::kMinimalColourId + 100] = m[fixtures::kMinimalColourId];
         d.classes[0].first = fixtures::kMinimalColourId + 100;
         m[fixtures::kMinimalColourId] = fixtures::CmmDirectoryBytes(d);
       },
       440051},
      {"colour directory map sizes differ",
       [](ResourceMap& m) {
         m[110] = m[fixtures::kMinimalColourId];
         m[fixtures::kMinimalColourId] = fixtures::CmmDirectoryBytes({1, {{110, {1}}, {110, {1, 2}}}});
       },
       440051},
      {"classes of different grids",
       [](ResourceMap& m) {
         fixtures::ClutChunk c = fixtures::MinimalClutChunk();
         c.grids = {3, 3, 3};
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
         t.records[0].data.assign(256 * 7, 0);
       }),
       450054},
      {"SMB version 4", smb([](auto& t) { t.version = 4; }), 450052},
      {"SMB directory of an unknown flag",
       [](ResourceMap& m) {
         m[120] = m[fixtures::kMinimalSmbId];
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
      {"cell table of 8-bit values in 4 x 4 cells", screen([](auto& s) { s.cellLength = 8; }),
       490083},
      {"cell table of 0 cell columns", screen([](auto& s) { s.cellColumns = 0; }), 490083},
      {"vinfo of another signature",
       [](ResourceMap& m) { m[fixtures::kMinimalScreenInfoId][4] ^= 1; }, 490051},
      {"dither and vinfo class counts differ",
       [](ResourceMap& m) {
         m[60] = fixtures::ClassDirectoryBytes(
             {fixtures::kQorvVinfoDirectorySignature, 1, false, 0, {40, 40}});
         PutInfo(m, InfoWithRow(kHeader, "10 20 31 60 0 M SCR PLAIN 360 360 PHOTO 0 2 100 100"));
       },
       410030},
      {"per-ink value table of type 2",
       [](ResourceMap& m) {
         fixtures::ScreenIdTable ids = fixtures::MinimalScreenIdTable();
         ids.form = 2;
         m[fixtures::kMinimalScreenIdTableId] = fixtures::ScreenIdTableBytes(ids);
       },
       510056},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    map_.resources = MinimalMap();
    c.change(map_.resources);
    EXPECT_EQ(Start(), 60003u);
    EXPECT_EQ(GetEngineError(), c.code) << GetEngineErrorText();
    EXPECT_STRNE(GetEngineErrorText(), "");
    RUK_DVN_DeleteInstance(in_);
    in_ = nullptr;
  }
}

// A job whose colour, SMB, dither and vinfo ids are class directories
// (50 to 53) and whose INK tables come through CorrectExe 13.
ResourceMap DirectoryMap() {
  ResourceMap m = MinimalMap();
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
  exe.classes = {{1, 1, 1, 12}, {1, 0, 1, 12}};
  m[13] = fixtures::CorrectExeBytes(exe);
  PutInfo(m, InfoWithRow(kHeader + " CorrectExe-ID",
                         "50 51 52 53 0 M SCR PLAIN 360 360 PHOTO 0 2 100 100 13"));
  return m;
}

// Every resource of the minimal set and of the directory forms, plain and
// packed, cut short: the load refuses it and reads nothing outside the
// host's bytes.
TEST_F(DvnTablesTest, TruncatedResourcesAreRefused) {
  struct Job {
    ResourceMap (*map)();
    std::vector<uint32_t> ids;
  };
  const Job jobs[] = {{&MinimalMap, {0, 10, 20, 30, 31, 40}},
                      {&DirectoryMap, {0, 50, 51, 52, 53, 12, 13}}};
  for (const Job& job : jobs) {
    const ResourceMap whole = job.map();
    map_.resources = whole;
    LoadAndRelease([](const RUK_DVN_TABLE_SET&) {});
    RUK_DVN_DeleteInstance(in_);
    in_ = nullptr;
    for (const uint32_t id : job.ids) {
      std::vector<Bytes> forms = {whole.at(id)};
      try {
        forms.push_back(fixtures::PackResource(whole.at(id)));
      } catch (const std::exception&) {
      }
      for (const Bytes& form : forms) {
        const size_t step = form.size() > 400 ? form.size() / 97 : 1;
        for (size_t n = 0; n < form.size(); n += step) {
          map_.resources = whole;
          map_.resources[id] = Bytes(form.begin(), form.begin() + static_cast<std::ptrdiff_t>(n));
          map_.gets = map_.releases = 0;
          EXPECT_EQ(Load(), nullptr) << "resource " << id << " cut at " << n;
          EXPECT_EQ(map_.gets, map_.releases);
          RUK_DVN_DeleteInstance(in_);
          in_ = nullptr;
        }
      }
    }
  }
}

using DvnTableReads = RukPoolTest;

ht::RUK_RESOURCE Resource(const Bytes& b) { return {b.data(), b.size()}; }

TEST_F(DvnTableReads, InkCorrection) {
  fixtures::InkSegmentTable t;
  t.columns = 2;
  t.rows = {{1, {{0, 0, 255, 255}, {5, 0, 5, 255}}}};
  const Bytes bytes = fixtures::InkSegmentTableBytes(t);
  const ht::RUK_INK_SEGMENTS* ink = ht::ParseInkSegments(Resource(bytes), pool_);
  ASSERT_NE(ink, nullptr);
  SetEngineError(0);
  EXPECT_EQ(GetInkCorrection(ink, 1, 0, 128), 128 * 256 + 32768);
  EXPECT_EQ(GetEngineError(), 0u);
  EXPECT_EQ(GetInkCorrection(ink, 1, 1, 128), -1);
  EXPECT_EQ(GetEngineError(), 460055u);
  SetEngineError(0);
  EXPECT_EQ(GetInkCorrection(ink, 1, 2, 128), -1);
  EXPECT_EQ(GetEngineError(), 460054u);
  SetEngineError(0);
  EXPECT_EQ(GetInkCorrection(ink, 2, 0, 128), -1) << "no row of key 2";
  EXPECT_EQ(GetInkCorrection(ink, 1, 0, 256), -1);
  EXPECT_EQ(GetEngineError(), 0u);
}

TEST_F(DvnTableReads, DitherOffsets) {
  fixtures::ScreenInfo info;
  info.rows = {{1, 2, 3, 1, 4, 0}, {1, 0, 0, 1, 0, 0}};
  const Bytes bytes = fixtures::ScreenInfoBytes(info);
  RUK_DVN_INK_SET* inks = InkSetCreate(1, 2, 0, pool_);
  const ht::RUK_SCREEN_INFO* vinfo = ht::LoadScreenInfo(Resource(bytes), inks, pool_);
  ASSERT_NE(vinfo, nullptr);
  SetEngineError(0);
  EXPECT_EQ(GetDitherOffsetX(vinfo, 0, 64), 35);
  EXPECT_EQ(GetDitherOffsetY(vinfo, 0, 32), 8);
  EXPECT_EQ(GetEngineError(), 0u);
  EXPECT_EQ(GetDitherOffsetX(vinfo, 1, 64), -1);
  EXPECT_EQ(GetEngineError(), 500054u);
  SetEngineError(0);
  EXPECT_EQ(GetDitherOffsetY(vinfo, 2, 32), -1);
  EXPECT_EQ(GetEngineError(), 500053u);
}

// Ink set 1 at 2 bits: inks 1, 2, 3, 0 with black first in the order
// list, three levels each, so ink code 3 at level 2 reads row 3 x 3 + 2.
TEST_F(DvnTableReads, Values991ByOrderAndLevel) {
  RUK_DVN_INK_SET* inks = InkSetCreate(1, 2, 0, pool_);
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
  EXPECT_EQ(Get991Values(&out, Resource(twelve), 3, 2, 1, inks), 0);
  EXPECT_EQ(out.count, 1) << "255 is no value";
  EXPECT_EQ(out.values[0], 11);
  EXPECT_EQ(Get991Values(&out, Resource(twelve), 3, 3, 1, inks), 1) << "level beyond the mask";
  EXPECT_EQ(GetEngineError(), 0u);
  const Bytes eleven = table(11, 1);
  EXPECT_EQ(Get991Values(&out, Resource(eleven), 3, 2, 1, inks), 1);
  EXPECT_EQ(GetEngineError(), 470057u);
  SetEngineError(0);
  const Bytes wide = table(12, 5);
  EXPECT_EQ(Get991Values(&out, Resource(wide), 3, 2, 1, inks), 1);
  EXPECT_EQ(GetEngineError(), 470056u);
}

TEST(DvnParseInfoEntry, DigitsAfterBlanksOnly) {
  auto toInt = [](const char* s) { return static_cast<int32_t>(std::atoi(s)); };
  EXPECT_EQ(ParseInfoEntry("  42", toInt), 42);
  EXPECT_EQ(ParseInfoEntry("", toInt), 0);
  EXPECT_EQ(ParseInfoEntry("4x", toInt), -1);
  EXPECT_EQ(ParseInfoEntry("x", toInt), -1);
  EXPECT_EQ(ParseInfoEntry(nullptr, toInt), -1);
}

}  // namespace
}  // namespace vorn::testing
