// A job start's resources through the front's resource manager over files
// of the fixture builder: the minimal RGB set, one refusal per check, cut
// and packed resources.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "tests/ruk/resource_job.h"

namespace vorn::testing {
namespace {

using namespace vorn::ht;
using fixtures::Bytes;

TEST_F(ResourceJobTest, MinimalSetGivesOneEntryWithItsTables) {
  Serve(MinimalMap());
  ASSERT_EQ(LoadTables(), 0u);
  const RUK_TABLE_SET* set = job_.tableSet;
  ASSERT_EQ(TableSetEntryCount(set), 1);
  const RUK_TABLE_ENTRY* e = TableSetEntry(set, 0);
  EXPECT_EQ(e->cmmId, 10);
  EXPECT_EQ(e->smbId, 20);
  EXPECT_EQ(e->inkId, -1);
  EXPECT_EQ(e->bSmbId, -1);
  EXPECT_EQ(e->blackCode, 0);
  EXPECT_EQ(e->dbg0, 100);
  EXPECT_EQ(e->dbg255, 100);

  const RUK_COLOUR_TABLE* clut = TableSetColourTable(set, 0);
  uint8_t node[4];
  ASSERT_EQ(LookupClut3(clut, 1, 0, 0, kClutAll, 0, node), 0);
  EXPECT_EQ(std::vector<int>(node, node + 4), (std::vector<int>{0, 255, 255, 0}));
  ASSERT_EQ(LookupClut3(clut, 1, 0, 0, kClutOnly, 1, node), 0);
  EXPECT_EQ(std::vector<int>(node, node + 4), (std::vector<int>{0, 255, 0, 0}));
  EXPECT_EQ(LookupClut3(clut, 2, 0, 0, kClutAll, 0, node), -1);
  EXPECT_EQ(LookupClut4(clut, 0, 0, 0, 0, kClutAll, 0, node), -1);

  const RUK_SMB_TABLE* smb = TableSetSmbTable(set, 0, 0);
  EXPECT_EQ(GetSmbColumnCount(smb, 0), 3);
  EXPECT_EQ(GetSmbColumnValue(smb, 0, 0), 1);
  EXPECT_EQ(GetSmbColumnValue(smb, 0, 1), 2);
  EXPECT_EQ(GetSmbColumnValue(smb, 0, 2), 3);
  EXPECT_EQ(GetSmbEntry(smb, 0, 5, 0), 80);
  EXPECT_EQ(GetSmbEntry(smb, 0, 5, 1), 0);
  EXPECT_EQ(GetSmbEntry(smb, 0, 256, 0), -1);
  EXPECT_EQ(GetSmbEntry(smb, 4, 5, 0), -1);
  EXPECT_EQ(TableSetSmbTable(set, 0, 1), nullptr);
  EXPECT_EQ(TableSetDotValues(set), nullptr);

  // Every ink shares screen 30, loaded once.
  const RUK_SCREEN_SET* screens = TableSetScreens(set, 0);
  for (int ink = 1; ink < 4; ++ink) EXPECT_EQ(SetScreensShared(screens, 0, 0, 0, ink), 1);
  EXPECT_EQ(GetSetThreshold(screens, 0, 0, 1, 0), 2167);
  int32_t rank = -1;
  EXPECT_EQ(GetCellThreshold(screens, 0, 0, 0, 1, 2, 2, &rank), 1147);
  EXPECT_EQ(rank, 2);
  EXPECT_EQ(GetCellThreshold(screens, 0, 0, 0, 0, 4, 5, &rank), -1);

  ReadDoubleGammaEnds(&job_);
  ReadInkDoubleGamma(&job_);
  EXPECT_EQ(in_->gammaEnds[0], 100);
  EXPECT_EQ(in_->inkGammaEnds[3][1], 100);
  EXPECT_EQ(ReleaseTableSet(job_.tableSet), 0u);
}

TEST_F(ResourceJobTest, JobStartOfTheMinimalResourcesSucceeds) {
  Serve(MinimalMap());
  EXPECT_EQ(StartJob(), 0u);
}

TEST_F(ResourceJobTest, InterchangeEntryWithTheSameTablesSharesThem) {
  ResourceMap m = MinimalMap();
  std::vector<std::string> lines = fixtures::MinimalInfoLines();
  lines.insert(lines.begin() + 4, "10 20 31 40 0 M SCR PLAIN 360 360 GLOSSY 0 2 100 100");
  lines[8] = lines[9] = "PHOTO GLOSSY";
  m[0] = fixtures::InfoText(lines);
  Serve(m);
  option_.intchg_intent_type = 1;
  ASSERT_EQ(LoadTables(), 0u);
  RUK_TABLE_SET* set = job_.tableSet;
  ASSERT_EQ(TableSetEntryCount(set), 2);
  EXPECT_EQ(TableSetColourTable(set, 1), TableSetColourTable(set, 0));
  EXPECT_EQ(TableSetScreens(set, 1), TableSetScreens(set, 0));
  // Shared objects are released once (the counting host sees every free).
  EXPECT_EQ(ReleaseTableSet(set), 0u);
  EXPECT_EQ(host_.bad_frees(), 0);
}

// One change of the minimal set per check.
struct Mutation {
  const char* what;
  std::function<void(ResourceMap*, RUK_HALFTONE*, RUK_OPTION*)> apply;
  uint32_t step;      // LoadJobTables
  uint32_t recorded;  // the error state after the job start
};

void SetColour(ResourceMap* m, const std::function<void(fixtures::ColourTable*)>& f) {
  fixtures::ColourTable t = fixtures::MinimalColourTable();
  f(&t);
  (*m)[10] = fixtures::ColourTableBytes(t);
}

fixtures::ClutChunk MinimalClut() {
  fixtures::ClutChunk c;
  c.grids = {2, 2, 2};
  c.codes = {1, 2, 3, 0};
  c.curves = {{0, 255}, {0, 255}, {0, 255}};
  c.nodes.assign(32, 0);
  return c;
}

void SetClut(ResourceMap* m, const std::function<void(fixtures::ClutChunk*)>& f) {
  fixtures::ClutChunk c = MinimalClut();
  f(&c);
  SetColour(m, [&](fixtures::ColourTable* t) { t->chunks[0].second = fixtures::ClutChunkBytes(c); });
}

void SetSmb(ResourceMap* m, const std::function<void(fixtures::SmbTable*)>& f) {
  fixtures::SmbTable t = fixtures::MinimalSmbTable();
  f(&t);
  (*m)[20] = fixtures::SmbTableBytes(t);
}

void SetScreen(ResourceMap* m, const std::function<void(fixtures::ScreenFormA*)>& f) {
  fixtures::ScreenFormA s = fixtures::MinimalScreen();
  f(&s);
  (*m)[30] = fixtures::ScreenFormABytes(s);
}

void SetLines(ResourceMap* m, const std::function<void(std::vector<std::string>*)>& f) {
  std::vector<std::string> lines = fixtures::MinimalInfoLines();
  f(&lines);
  (*m)[0] = fixtures::InfoText(lines);
}

const Mutation kMutations[] = {
    {"no resource 0", [](ResourceMap* m, auto*, auto*) { m->erase(0); }, 4102, 0},
    {"LF line ends",
     [](ResourceMap* m, auto*, auto*) { (*m)[0] = fixtures::InfoText(fixtures::MinimalInfoLines(), "\n"); },
     4103, 0},
    {"header of 64 tokens",
     [](ResourceMap* m, auto*, auto*) {
       SetLines(m, [](auto* l) { for (int i = 0; i < 49; ++i) (*l)[2] += " x"; });
     },
     4103, 4252},
    {"ht_type 2", [](auto*, RUK_HALFTONE* h, auto*) { h->ht_type = 2; }, 4131, 4151},
    {"duplicated record",
     [](ResourceMap* m, auto*, auto*) { SetLines(m, [](auto* l) { l->insert(l->begin() + 4, (*l)[3]); }); },
     4132, 4152},
    {"interchange intent without a record",
     [](auto*, auto*, RUK_OPTION* o) { o->intchg_intent_type = 1; }, 4131, 4153},
    {"interchange entry with another qorv_vinfo",
     [](ResourceMap* m, auto*, RUK_OPTION* o) {
       SetLines(m, [](auto* l) {
         l->insert(l->begin() + 4, "10 20 31 41 0 M SCR PLAIN 360 360 GLOSSY 0 2 100 100");
         (*l)[8] = (*l)[9] = "PHOTO GLOSSY";
       });
       o->intchg_intent_type = 1;
     },
     4129, 4154},
    {"KX", [](ResourceMap* m, auto*, auto*) { SetColour(m, [](auto* t) { t->magic = "KX"; }); }, 4115, 4451},
    {"5101", [](ResourceMap* m, auto*, auto*) { SetColour(m, [](auto* t) { t->version = "5101"; }); }, 4115, 4452},
    {"chunk outside the table",
     [](ResourceMap* m, auto*, auto*) {
       SetColour(m, [](auto* t) { t->extraEntries.push_back({"gama", 100000}); });
     },
     4115, 4451},
    {"egry 220 with gama 100",
     [](ResourceMap* m, auto*, auto*) {
       fixtures::EgryChunk e;
       e.value = 220;
       e.curve = {0, 255};
       SetColour(m, [&](auto* t) { t->chunks.push_back({"egry", fixtures::EgryChunkBytes(e)}); });
     },
     4115, 4453},
    {"clut of 5 channels", [](ResourceMap* m, auto*, auto*) { SetClut(m, [](auto* c) { c->channels = 5; }); }, 4115, 4454},
    {"clut grids 2 2 3", [](ResourceMap* m, auto*, auto*) { SetClut(m, [](auto* c) { c->grids[2] = 3; }); }, 4115, 4455},
    {"clut second curve differs",
     [](ResourceMap* m, auto*, auto*) { SetClut(m, [](auto* c) { c->curves[1] = {0, 254}; }); }, 4115, 4456},
    {"curve ending 254",
     [](ResourceMap* m, auto*, auto*) { SetClut(m, [](auto* c) { c->curves = {{0, 254}, {0, 254}, {0, 254}}; }); },
     4115, 4457},
    {"mlut curve ending 254",
     [](ResourceMap* m, auto*, auto*) {
       fixtures::MlutChunk ml;
       ml.curve = {0, 254};
       SetColour(m, [&](auto* t) { t->chunks.push_back({"mlut", fixtures::MlutChunkBytes(ml)}); });
     },
     4115, 4458},
    {"egry range code 4",
     [](ResourceMap* m, auto*, auto*) {
       fixtures::EgryChunk e;
       e.value = 100;
       e.range = 4;
       e.curve = {0, 255};
       SetColour(m, [&](auto* t) { t->chunks.push_back({"egry", fixtures::EgryChunkBytes(e)}); });
     },
     4115, 4459},
    {"SMB signature", [](ResourceMap* m, auto*, auto*) { (*m)[20][7] ^= 1; }, 4117, 4551},
    {"SMB version 4", [](ResourceMap* m, auto*, auto*) { SetSmb(m, [](auto* t) { t->version = 4; }); }, 4117, 4552},
    {"SMB ink record without 255",
     [](ResourceMap* m, auto*, auto*) { SetSmb(m, [](auto* t) { t->records[0].inkByte1 = 7; }); }, 4117, 4553},
    {"SMB ink of 7 columns",
     [](ResourceMap* m, auto*, auto*) {
       SetSmb(m, [](auto* t) {
         t->records[0].columnValues.assign(7, 10);
         t->records[0].data.assign(256 * 7, 0);
       });
     },
     4117, 4554},
    {"SMB element size 3",
     [](ResourceMap* m, auto*, auto*) { SetSmb(m, [](auto* t) { t->records[0].elementSize = 3; }); }, 4117, 4556},
    {"SMB data beyond the table",
     [](ResourceMap* m, auto*, auto*) { SetSmb(m, [](auto* t) { t->rowLength = 300; }); }, 4117, 4555},
    {"broken 51xx falls back to id 31", [](ResourceMap* m, auto*, auto*) { (*m)[31][7] ^= 1; }, 4122, 4951},
    {"screen version bytes 3 2",
     [](ResourceMap* m, auto*, auto*) { SetScreen(m, [](auto* s) { s->version[1] = 2; }); }, 4122, 4952},
    {"screen maximum 4079",
     [](ResourceMap* m, auto*, auto*) { SetScreen(m, [](auto* s) { s->maximum = 4079; }); }, 4122, 4953},
    {"screen of width 0",
     [](ResourceMap* m, auto*, auto*) { SetScreen(m, [](auto* s) { s->width = 0; }); }, 4122, 4954},
    {"screen shift kind 2",
     [](ResourceMap* m, auto*, auto*) { SetScreen(m, [](auto* s) { s->shiftKind = 2; }); }, 4122, 4955},
    {"screen values (2, 1)",
     [](ResourceMap* m, auto*, auto*) { SetScreen(m, [](auto* s) { s->extraBits = 1; }); }, 4122, 4956},
    {"screen byte 27",
     [](ResourceMap* m, auto*, auto*) { SetScreen(m, [](auto* s) { s->byte27 = 1; }); }, 4122, 4957},
    {"screen information of form 2",
     [](ResourceMap* m, auto*, auto*) {
       fixtures::ScreenInfo s = fixtures::MinimalScreenInfo();
       s.form = 2;
       (*m)[40] = fixtures::ScreenInfoBytes(s);
     },
     4122, 5055},
    {"screen information signature", [](ResourceMap* m, auto*, auto*) { (*m)[40][4] ^= 1; }, 4122, 5051},
    {"screen information of form 3",
     [](ResourceMap* m, auto*, auto*) {
       fixtures::ScreenInfo s = fixtures::MinimalScreenInfo();
       s.form = 3;
       (*m)[40] = fixtures::ScreenInfoBytes(s);
     },
     4122, 5052},
    {"screen id table of 3 entries",
     [](ResourceMap* m, auto*, auto*) {
       fixtures::ScreenIdTable s = fixtures::MinimalScreenIdTable();
       s.entries = 3;
       s.sets[0].resize(3);
       (*m)[31] = fixtures::ScreenIdTableBytes(s);
     },
     4122, 5153},
    {"ink segment signature",
     [](ResourceMap* m, auto*, auto*) {
       SetLines(m, [](auto* l) {
         (*l)[2] += " INK-ID";
         (*l)[3] += " 50";
       });
       (*m)[50] = Bytes(40, 0);
     },
     4121, 4651},
    {"dot values signature", [](ResourceMap* m, auto*, auto*) { (*m)[991] = Bytes(40, 'x'); }, 4124, 4751},
};

TEST_F(ResourceJobTest, EachCheckRefusesWithItsCode) {
  for (const Mutation& c : kMutations) {
    SCOPED_TRACE(c.what);
    ResourceMap m = MinimalMap();
    RUK_HALFTONE h = halftone_;
    RUK_OPTION o = option_;
    c.apply(&m, &halftone_, &option_);
    Serve(m);
    EXPECT_EQ(LoadTables(), c.step);
    EXPECT_EQ(GetErrorCode(nullptr), c.recorded);
    RUK_DeleteInstance(in_);
    in_ = nullptr;

    EXPECT_EQ(StartJob(), 20205u);
    EXPECT_EQ(RUK_GetErrorInfo(nullptr), c.recorded);
    RUK_DeleteInstance(in_);
    in_ = nullptr;
    halftone_ = h;
    option_ = o;
  }
}

TEST_F(ResourceJobTest, FortyEightDirectoryEntriesReadFine) {
  ResourceMap m = MinimalMap();
  SetColour(&m, [](fixtures::ColourTable* t) {
    while (t->chunks.size() + t->extraEntries.size() < 48) t->extraEntries.push_back({"none", 0});
  });
  ASSERT_EQ(m[10][20], '0');
  Serve(m);
  EXPECT_EQ(StartJob(), 0u);
}

TEST_F(ResourceJobTest, PackedResourcesReadAsThePlainOnes) {
  ResourceMap m = MinimalMap();
  m[10] = fixtures::PackResource(m[10], true);
  m[20] = fixtures::PackResource(m[20]);
  m[40] = fixtures::PackResource(m[40]);
  Serve(m);
  ASSERT_EQ(LoadTables(), 0u);
  uint8_t node[4];
  ASSERT_EQ(LookupClut3(TableSetColourTable(job_.tableSet, 0), 0, 0, 0, kClutAll, 0, node), 0);
  EXPECT_EQ(node[3], 255);
  EXPECT_EQ(GetSmbEntry(TableSetSmbTable(job_.tableSet, 0, 0), 2, 255, 0), 16 * 255);
}

// Every resource of the set cut short at every length is refused.
TEST_F(ResourceJobTest, CutResourcesAreRefusedAtEveryLength) {
  ResourceMap m = MinimalMap();
  RUK_MEM_POOL* pool = NewPool(host_);
  ASSERT_NE(pool, nullptr);
  RUK_INK_SET* inks = BuildInkSet(1, 2, 0, pool);
  for (const auto& [id, bytes] : m) {
    for (size_t n = 0; n < bytes.size(); ++n) {
      // A heap copy of exactly n bytes, so that a read past it is caught.
      std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<long>(n));
      const RUK_RESOURCE r{cut.empty() ? nullptr : cut.data(), n};
      bool accepted = false;
      switch (id) {
        case 0: accepted = ParseInfoTable(r, pool) != nullptr; break;
        case 10: accepted = ParseColourTable(r, pool) != nullptr; break;
        case 20: accepted = ParseSmbTable(r, pool) != nullptr; break;
        case 30: accepted = LoadScreenResource(r, pool) != nullptr; break;
        case 31: accepted = LoadScreenIdTable(r, pool) != nullptr; break;
        case 40: accepted = LoadScreenInfo(r, inks, pool) != nullptr; break;
        default: break;
      }
      EXPECT_FALSE(accepted) << "resource " << id << " cut to " << n << " bytes";
    }
  }
  EXPECT_EQ(PoolDestroy(pool), 0u);
}

}  // namespace
}  // namespace vorn::testing
