// The resource editing layer: its predicates over tables of host
// parameters, and reads and releases through the engine callback table with
// the state image the layer stores as 1627.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/resfile/double_gamma.h"
#include "halftone/engine/engine_callbacks.h"
#include "halftone/front/resource_edit.h"
#include "halftone/front/resource_manager.h"
#include "tests/colour/lut_table_docs.h"
#include "tools/fixtures/calib_builder.h"
#include "tools/fixtures/ht_page.h"
#include "tools/fixtures/ht_resource.h"
#include "tools/fixtures/param_table.h"
#include "tools/fixtures/temp_dir.h"

namespace vorn::ht {
namespace {

using Params = std::function<void(fixtures::ParamTable&, fixtures::HtPage&)>;

// The host's parameters of one initialisation: the fixture's halftone
// parameters, an RGB image unless a case says otherwise, then the case.
class HostCase {
 public:
  // The change runs after the defaults are in place, so it can replace or remove them, and before
  // Rebuild, so that the record is made from the result. An empty function leaves the defaults
  // alone.
  explicit HostCase(const Params& change = {}) {
    fixtures::AddHalftoneParams(&params);
    if (change) change(params, page);
    Rebuild();
  }
  // To be called after changing the parameters or the page, since init is made anew from both. The
  // host object is assigned in place, so its address, which a manager can be bound to, stays the
  // same.
  void Rebuild() {
    init = page.MakeInitParam(&params);
    host = CHostParams();
    EXPECT_EQ(host.Build(init), 0u);
  }
  // The store and the page come first because init and host are built from them and must be
  // destroyed before them.
  fixtures::ParamTable params;
  fixtures::HtPage page;
  HT_INIT_PARAM init{};
  CHostParams host;
};

// Each call returns a fresh block with the same content, so a test can flip one byte and have
// exactly that difference from the block of another call.
std::vector<uint8_t> ValidCalib() { return fixtures::BuildHeadedCalibBlock({}); }
// Long enough, but no accepted signature.
std::vector<uint8_t> InvalidCalib() { return std::vector<uint8_t>(1024, 0x5A); }

void DataType(fixtures::HtPage& page, int32_t t) { page.images[0].data_type = t; }

// ---- Attach, preparatory pass and editable ids ----

struct PredicateCase {
  const char* name;
  Params set;
  int32_t attach;
  // In the rows below this is 1 only together with attach. It takes parameter 1628 with no 1079
  // set; a calibration block alone attaches the layer but leaves this 0.
  int32_t pre_create;
};

class Predicates : public ::testing::TestWithParam<PredicateCase> {};

TEST_P(Predicates, AttachAndPreCreate) {
  const PredicateCase& c = GetParam();
  HostCase h(c.set);
  EXPECT_EQ(ShouldAttachEdit(h.host), c.attach);
  EXPECT_EQ(CanPreCreate(h.host), c.pre_create);
}

// Both parameters are needed: the rows with the block but 1623 at 0, and with 1623 but no block,
// do not attach.
const auto kCalib = [](fixtures::ParamTable& p) {
  p.SetBytes(1612, ValidCalib());
  p.SetInt(1623, 1);
};

// An index counts by its presence, so 1628 with value 0 gives the same answers as 200. Parameter
// 1079 cancels the index but not the calibration: index with 1079 gives 0 and 0, calibration with
// 1079 still attaches.
INSTANTIATE_TEST_SUITE_P(
    Host, Predicates,
    ::testing::Values(
        PredicateCase{"Nothing", {}, 0, 0},
        PredicateCase{"Calibration", [](auto& p, auto&) { kCalib(p); }, 1, 0},
        // An invalid block still counts: the layer copies the tables then.
        PredicateCase{"InvalidCalibration", [](auto& p, auto&) { p.SetBytes(1612, InvalidCalib()); p.SetInt(1623, 1); }, 1, 0},
        PredicateCase{"CalibrationNotEnabled", [](auto& p, auto&) { p.SetBytes(1612, ValidCalib()); p.SetInt(1623, 0); }, 0, 0},
        PredicateCase{"EnabledWithoutBlock", [](auto& p, auto&) { p.SetInt(1623, 1); }, 0, 0},
        PredicateCase{"Index", [](auto& p, auto&) { p.SetInt(1628, 200); }, 1, 1},
        PredicateCase{"IndexZero", [](auto& p, auto&) { p.SetInt(1628, 0); }, 1, 1},
        PredicateCase{"IndexWith1079", [](auto& p, auto&) { p.SetInt(1628, 200); p.SetInt(1079, 1); }, 0, 0},
        PredicateCase{"CalibrationWith1079", [](auto& p, auto&) { kCalib(p); p.SetInt(1079, 1); }, 1, 0},
        PredicateCase{"CmykIndex", [](auto& p, auto& g) { DataType(g, 2); p.SetInt(1628, 200); }, 1, 1},
        PredicateCase{"NegativeTypes", [](auto& p, auto& g) { DataType(g, -2); kCalib(p); p.SetInt(1628, 5); }, 1, 1},
        // An ink-plane image never attaches, whatever the colour data says.
        PredicateCase{"InkPlanes", [](auto& p, auto& g) { DataType(g, 3); kCalib(p); p.SetInt(1628, 200); }, 0, 0},
        PredicateCase{"InkPlanes308", [](auto& p, auto& g) { DataType(g, 3); p.SetInt(308, 5); p.SetInt(1628, 200); }, 0, 0},
        PredicateCase{"NoEngineType", [](auto& p, auto& g) { DataType(g, 8); kCalib(p); }, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(EditableIds, ListedInAnyOfTheThreeLists) {
  HostCase h([](auto& p, auto&) {
    p.SetInts(1616, {7, 9});
    p.SetInts(1617, {-5});
    p.SetInts(1618, {11});
  });
  struct {
    // Unsigned, while the lists hold signed values. The entry -5 is therefore found under
    // 4294967291, the same 32 bits.
    uint32_t id;
    bool editable;
  } cases[] = {{7, true}, {9, true}, {11, true}, {static_cast<uint32_t>(-5), true}, {8, false}, {0, false}};
  for (const auto& c : cases) EXPECT_EQ(IsEditableId(h.host, c.id), c.editable) << c.id;
  HostCase none;
  // Without the three lists no id is editable; a missing list does not mean that everything may be
  // edited.
  EXPECT_FALSE(IsEditableId(none.host, 7));
}

// ---- Rebuild at a repeated initialisation ----

class Rebuild : public ::testing::Test {
 protected:
  // The starting point is a layer that agrees with its parameters: calibration block, index 200,
  // gamma tables built for 200 and duty values of 1024. The file has to be saved before Open reads
  // it.
  void SetUp() override {
    HtResourceFile();
    first_ = std::make_unique<HostCase>([](auto& p, auto& g) {
      DataType(g, 2);
      p.SetBytes(1612, ValidCalib());
      p.SetInt(1623, 1);
      p.SetInt(1628, 200);
    });
    ASSERT_EQ(manager_.Open(1, file_.c_str(), nullptr, first_->host), 0u);
    ASSERT_TRUE(manager_.has_edit_layer());
    const std::vector<int32_t> gains(4, 1024), ab(4, 100);
    // The index 200 matches parameter 1628 set above. Another value here would make even the
    // unchanged case ask for a rebuild.
    ASSERT_EQ(tables_.BuildDoubleGammaTables(200, reinterpret_cast<const uint32_t*>(gains.data()), ab.data(),
                                             ab.data(), 4),
              0u);
    manager_.SetGammaTables(&tables_);
    manager_.SetDutyValues(4, gains.data());
  }
  void HtResourceFile() { fixtures::HtResourceBuilder().Resource(7, {1, 2, 3}).Save(file_); }

  // The first initialisation's parameters with a change.
  int32_t Needs(const Params& change) {
    first_->params.ClearLog();
    if (change) change(first_->params, first_->page);
    // The host record is made anew while the manager keeps what it took in at Open and through the
    // setters, so the check compares the old state with the new parameters.
    first_->Rebuild();
    return NeedsEditRebuild(manager_, first_->host);
  }

  // Declared before file_, whose initialiser takes its path from this directory.
  fixtures::TempDir dir_;
  std::string file_ = dir_ / "halftone.plx";
  // Declared before the manager so that it is destroyed after it: a layer that goes away clears
  // 1627 through these host parameters.
  std::unique_ptr<HostCase> first_;
  CResourceBase manager_;
  resfile::CDoubleGammaTables tables_;
};

struct RebuildCase {
  const char* name;
  Params change;
  int32_t needs;
};

class RebuildStep : public Rebuild, public ::testing::WithParamInterface<RebuildCase> {};

// Each row runs SetUp again, so one row's change never adds to another's.
TEST_P(RebuildStep, EachStepOfTheCheck) { EXPECT_EQ(Needs(GetParam().change), GetParam().needs); }

// Duty values are compared with a missing 1555 read as 1024 for each ink: removing it changes
// nothing, while a 900 in second place does. A fifth value of 512 counts although the layer has
// four inks. Removing 1612 leaves the layer wanted because of 1628, yet its calibration has
// changed, so the answer is 1.
INSTANTIATE_TEST_SUITE_P(
    Host, RebuildStep,
    ::testing::Values(
        RebuildCase{"Unchanged", {}, 0},
        RebuildCase{"CalibrationChanged", [](auto& p, auto&) { auto c = ValidCalib(); c[300] ^= 1; p.SetBytes(1612, c); }, 1},
        // Past byte 768, where a headed block's payload lies, a change of a
        // byte or of the length counts too.
        RebuildCase{"ChangedPast768", [](auto& p, auto&) { auto c = ValidCalib(); c[900] ^= 1; p.SetBytes(1612, c); }, 1},
        RebuildCase{"LastByteChanged", [](auto& p, auto&) { auto c = ValidCalib(); c.back() ^= 1; p.SetBytes(1612, c); }, 1},
        RebuildCase{"LongerBlock", [](auto& p, auto&) { auto c = ValidCalib(); c.push_back(0); p.SetBytes(1612, c); }, 1},
        RebuildCase{"CalibrationGoneIndexKept", [](auto& p, auto&) { p.Remove(1612); }, 1},
        RebuildCase{"IndexChanged", [](auto& p, auto&) { p.SetInt(1628, 150); }, 1},
        RebuildCase{"IndexGone", [](auto& p, auto&) { p.Remove(1628); }, 1},
        RebuildCase{"DutyChanged", [](auto& p, auto&) { p.SetInts(1555, {1024, 900, 1024, 1024}); }, 1},
        RebuildCase{"DutyPastTheInks", [](auto& p, auto&) { p.SetInts(1555, {1024, 1024, 1024, 1024, 512}); }, 1},
        RebuildCase{"DutyGoneNeutral", [](auto& p, auto&) { p.Remove(1555); }, 0},
        RebuildCase{"Flag820", [](auto& p, auto&) { p.SetInts(820, {1}); }, 1},
        RebuildCase{"Flag820Zero", [](auto& p, auto&) { p.SetInts(820, {0}); }, 0},
        RebuildCase{"InkPlanesNow", [](auto&, auto& g) { DataType(g, 3); }, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Rebuild, TheLayerDutyValuesAgainstNeutralAndTheTableSet) {
  manager_.SetDutyValues(4, std::vector<int32_t>{1024, 1000, 1024, 1024}.data());
  EXPECT_EQ(Needs([](auto& p, auto&) { p.Remove(1555); }), 1) << "a limited ink without 1555";
  manager_.SetDutyValues(0, nullptr);  // back to 1024 each
  // The removal of 1555 above still holds, since the test keeps one set of parameters. The result
  // is 0 because the layer is neutral again, not because 1555 came back.
  EXPECT_EQ(Needs({}), 0);
  manager_.SetGammaTables(nullptr);
  // The index of the tables is compared with 1628, and -1 differs from 200.
  EXPECT_EQ(Needs({}), 1) << "no table set: its index reads -1";
}

TEST(RebuildAttach, AttachConditionAgainstTheLayer) {
  fixtures::TempDir dir;
  const std::string file = dir / "halftone.plx";
  fixtures::HtResourceBuilder().Resource(7, {1}).Save(file);
  HostCase plain;
  CResourceBase without;
  ASSERT_EQ(without.Open(1, file.c_str(), nullptr, plain.host), 0u);
  EXPECT_FALSE(without.has_edit_layer());
  // No layer exists and these parameters want none, so both sides agree.
  EXPECT_EQ(NeedsEditRebuild(without, plain.host), 0);
  EXPECT_EQ(without.DualInitializeCheck(plain.host), 0);
  HostCase calib([](auto& p, auto&) { kCalib(p); });
  // The manager was opened with the plain parameters; the check looks at the ones passed in now,
  // where a calibration block asks for a layer.
  EXPECT_EQ(NeedsEditRebuild(without, calib.host), 1) << "a layer is now wanted";
}

// ---- Reads through the callback table ----

class EditReads : public ::testing::Test {
 protected:
  // One more than the cache holds, so the last id has to be served without a cache entry.
  static constexpr uint32_t kIds = 17;

  void SetUp() override {
    fixtures::HtResourceBuilder b;
    // The first byte of each resource is its id, which lets a test recognise whose bytes it got.
    // The file holds ids 1 to 18, so 99 is certain to be absent.
    for (uint32_t id = 1; id <= kIds + 1; ++id) b.Resource(id, {static_cast<uint8_t>(id), 2, 3});
    b.Save(file_);
  }

  // Opens a manager over the resource file for the parameters and fills the
  // callback table.
  void Open(const Params& set) {
    host_ = std::make_unique<HostCase>(set);
    manager_ = std::make_unique<CResourceBase>();
    ASSERT_EQ(manager_->Open(1, file_.c_str(), nullptr, host_->host), 0u);
    // The table is filled from this manager and passes it back as the context of each call. Get
    // and Release must not be used once the manager is gone.
    ASSERT_EQ(FillCallbackTable(&table_, manager_.get()), 0u);
  }
  // Reads take the route of the engine, through the table, and not a direct call. On failure the
  // result is NULL and the size stays as the caller left it.
  void* Get(uint32_t id, uint32_t* size) { return table_.EngineResourceGet(table_.resource_context, size, id, 0); }
  // The caller releases every pointer in the same way; whether the memory is freed or stays in the
  // cache is decided behind the callback.
  void Release(void* data) { table_.EngineResourceRelease(table_.resource_context, data); }
  // Valid only after an Open whose parameters attach a layer, since the pointer is dereferenced
  // unchecked.
  const CResourceEdit& layer() const { return *manager_->edit_layer(); }
  // Word w of the stored image.
  uint32_t Word(size_t w) const {
    const std::vector<uint8_t> b = host_->params.Bytes(kHostEditState);
    // An image of another length, such as a cleared one, gives a value that none of the tests
    // expects, instead of a read past the end of the vector.
    if (b.size() != 260) return 0xDEADBEEF;
    // The low byte comes first. The top byte is widened to unsigned before its shift, because a
    // byte of 128 or more shifted by 24 would overflow an int.
    return b[4 * w] | b[4 * w + 1] << 8 | b[4 * w + 2] << 16 | uint32_t{b[4 * w + 3]} << 24;
  }

  fixtures::TempDir dir_;
  std::string file_ = dir_ / "halftone.plx";
  // Must outlive the manager, which clears 1627 through it when destroyed, and is therefore
  // declared first.
  std::unique_ptr<HostCase> host_;
  std::unique_ptr<CResourceBase> manager_;
  ENGINE_CALLBACKS table_{};
};

TEST_F(EditReads, InvalidCalibrationCachesAnUnchangedCopy) {
  Open([](auto& p, auto&) {
    p.SetBytes(1612, InvalidCalib());
    p.SetInt(1623, 1);
    // Lists resource 7 as editable, which sends its read through the editor and into the cache.
    p.SetInts(1616, {7});
    p.SetInts(1619, {44});
    p.SetInt(1613, 5);
    // Whatever 1627 held is not read and is overwritten.
    p.SetBytes(kHostEditState, std::vector<uint8_t>(260, 0xA5));
  });
  ASSERT_TRUE(manager_->has_edit_layer());
  // The answer stays 0 although the cache is still empty, because the index is missing; with an
  // index an empty cache gives 1.
  EXPECT_EQ(manager_->DualInitializeCheck(host_->host), 0) << "no calibration index";

  uint32_t size = 0;
  void* first = Get(7, &size);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(size, 3u);
  EXPECT_EQ(std::vector<uint8_t>(static_cast<uint8_t*>(first), static_cast<uint8_t*>(first) + 3),
            (std::vector<uint8_t>{7, 2, 3}));
  Release(first);  // the cache keeps it
  // Reset so that the check below proves that a cache hit reports the size too.
  size = 0;
  EXPECT_EQ(Get(7, &size), first) << "served from the cache";
  EXPECT_EQ(size, 3u);
  // Two reads but one run: the second was answered without the editor.
  EXPECT_EQ(layer().editor_runs(), 1);

  // The image: flag 0, index -1, 1613, no ink data, 1616 and 1619, one
  // entry {7, 3, pointer 0}, no acceptable payload.
  ASSERT_EQ(host_->params.Count(kHostEditState), 260u);
  EXPECT_EQ(Word(0), 0u);
  // A missing 1628 is stored as -1, which keeps it apart from the valid index 0.
  EXPECT_EQ(Word(1), 0xFFFFFFFFu);
  EXPECT_EQ(Word(2), 5u);
  for (size_t w = 3; w <= 11; ++w) EXPECT_EQ(Word(w), 0u) << w;
  EXPECT_EQ(Word(12), 7u);
  EXPECT_EQ(Word(13), 44u);
  EXPECT_EQ(Word(14), 1u);
  EXPECT_EQ(Word(15), 7u);
  EXPECT_EQ(Word(16), 3u);
  // The 260 bytes are 65 words. Word 17 is the pointer of the cache entry and stays 0, so the
  // image carries no address of this process.
  for (size_t w = 17; w < 65; ++w) EXPECT_EQ(Word(w), 0u) << w;
  EXPECT_EQ(manager_->DualInitializeCheck(host_->host), 0);

  // The store belongs to host_ and survives the manager, so the write made during destruction can
  // be inspected afterwards.
  manager_.reset();
  EXPECT_EQ(host_->params.Count(kHostEditState), 0u) << "destruction clears 1627";
  ASSERT_FALSE(host_->params.writes().empty());
  EXPECT_EQ(host_->params.writes().back().id, kHostEditState);
  EXPECT_EQ(host_->params.writes().back().count, 0u);
}

TEST_F(EditReads, NonEditableIdComesAsReadAndIsFreedOnRelease) {
  Open([](auto& p, auto&) {
    p.SetBytes(1612, InvalidCalib());
    p.SetInt(1623, 1);
    p.SetInts(1616, {7});
  });
  uint32_t size = 0;
  // Resource 8 is in the file but not in 1616, so it bypasses the editor and the cache.
  void* a = Get(8, &size);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(static_cast<uint8_t*>(a)[0], 8);
  Release(a);  // freed: LeakSanitizer would report it otherwise
  EXPECT_TRUE(layer().CacheEmpty());
  EXPECT_EQ(layer().editor_runs(), 0);
  // The count of cache entries in the image.
  EXPECT_EQ(Word(14), 0u);
  EXPECT_EQ(host_->params.Count(kHostEditState), 260u) << "the image is stored after every read";
  // An arbitrary start value that shows whether a failed read touches the size.
  size = 55;
  EXPECT_EQ(Get(99, &size), nullptr) << "an id the file lacks";
  EXPECT_EQ(size, 55u);
  // Resource 7 exists, so the failure comes from the missing size pointer.
  EXPECT_EQ(Get(7, nullptr), nullptr);
}

TEST_F(EditReads, SeventeenEditableIdsStayBounded) {
  Open([](auto& p, auto&) {
    p.SetBytes(1612, InvalidCalib());
    p.SetInt(1623, 1);
    std::vector<int32_t> ids;
    for (int32_t id = 1; id <= static_cast<int32_t>(kIds); ++id) ids.push_back(id);
    p.SetInts(1617, ids);
  });
  std::vector<void*> cached;
  for (uint32_t id = 1; id <= kIds; ++id) {
    uint32_t size = 0;
    void* data = Get(id, &size);
    ASSERT_NE(data, nullptr) << id;
    EXPECT_EQ(static_cast<uint8_t*>(data)[0], id);
    // The address is noted before the release. For a cached resource it stays valid, and the
    // second loop expects the same address again.
    if (id <= kEditCacheMax) cached.push_back(data);
    Release(data);
  }
  EXPECT_EQ(layer().block()->cache_count, kEditCacheMax);
  EXPECT_EQ(Word(14), kEditCacheMax);
  for (uint32_t id = 1; id <= kEditCacheMax; ++id) {
    uint32_t size = 0;
    EXPECT_EQ(Get(id, &size), cached[id - 1]) << id;
  }
  // The seventeenth is rebuilt at each read and freed at each release.
  uint32_t size = 0;
  void* extra = Get(kIds, &size);
  ASSERT_NE(extra, nullptr);
  EXPECT_EQ(static_cast<uint8_t*>(extra)[0], kIds);
  Release(extra);
  // 17 runs in the first loop and one for the extra read make 18. The second loop over the cached
  // ids adds none.
  EXPECT_EQ(layer().editor_runs(), static_cast<int32_t>(kIds) + 1);
}

TEST_F(EditReads, SelectorZeroReadsTheStoredResource) {
  Open([](auto& p, auto&) {
    p.SetBytes(1612, InvalidCalib());
    p.SetInt(1623, 1);
    p.SetInts(1616, {7});
  });
  // Selector 0 bypasses the layer even for an id listed as editable.
  manager_->SetSelector(0);
  uint32_t size = 0;
  void* data = Get(7, &size);
  ASSERT_NE(data, nullptr);
  Release(data);
  // The layer's block does not exist until a read reaches the layer, so a null pointer proves that
  // none did.
  EXPECT_EQ(layer().block(), nullptr) << "the layer was not asked";
  // With 255 the same id goes through the layer again, which shows that the selector was the cause
  // and not the parameters.
  manager_->SetSelector(255);
  data = Get(7, &size);
  EXPECT_EQ(layer().editor_runs(), 1);
  Release(data);
}

TEST_F(EditReads, AFailedRebuildReadsAsNullAndIsLogged) {
  // A calibration index asks for the ink data, which nobody gave.
  Open([](auto& p, auto&) {
    p.SetInt(1628, 200);
    p.SetInts(1616, {7});
  });
  std::vector<std::string> log;
  manager_->SetErrorSink([&](const char* text) { log.emplace_back(text); });
  uint32_t size = 77;
  EXPECT_EQ(Get(7, &size), nullptr);
  // The size is left alone, so a caller has to look at the pointer first.
  EXPECT_EQ(size, 77u);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0], "HT: resource 7 can't be rebuilt (0x7F000000)\n");
  // A failed run leaves no entry behind.
  EXPECT_TRUE(layer().CacheEmpty());
  EXPECT_EQ(manager_->DualInitializeCheck(host_->host), 1) << "an empty cache with an index";
}

TEST_F(EditReads, WithoutBoundParametersOnlyTheCacheAndTheFileAnswer) {
  Open([](auto& p, auto&) {
    p.SetBytes(1612, InvalidCalib());
    p.SetInt(1623, 1);
    p.SetInts(1616, {7, 8});
  });
  uint32_t size = 0;
  void* cached = Get(7, &size);
  ASSERT_NE(cached, nullptr);
  // Without host parameters the lists of editable ids cannot be read. Resource 7 is still found in
  // the cache, while 8, although listed, comes as stored in the file.
  manager_->BindHost(nullptr);
  EXPECT_EQ(Get(7, &size), cached);
  void* stored = Get(8, &size);
  ASSERT_NE(stored, nullptr);
  Release(stored);
  // Still the one run for 7 from before the parameters were unbound.
  EXPECT_EQ(layer().editor_runs(), 1);
}

TEST_F(EditReads, TheDutyLimitRunNeedsTheCarriedInkValues) {
  const std::vector<uint8_t> codes = {1, 2, 3, 0};
  // Replaces the file from SetUp with one whose resource 7 holds a lookup table, because this test
  // lets the editor process real table data. It must be saved before Open.
  fixtures::HtResourceBuilder()
      .Resource(7, colour::testdocs::DocOf(colour::testdocs::GridClut(2, codes)))
      .Save(file_);
  Open([](auto& p, auto&) {
    p.SetInt(1628, 200);
    p.SetInts(1616, {7});
    p.SetInts(1596, {201, 202, 203, 204});
  });
  std::vector<std::string> log;
  manager_->SetErrorSink([&](const char* text) { log.emplace_back(text); });
  resfile::CDoubleGammaTables tables;
  const std::vector<int32_t> gains(4, 1024), ab(4, 100);
  ASSERT_EQ(tables.BuildDoubleGammaTables(200, reinterpret_cast<const uint32_t*>(gains.data()), ab.data(),
                                          ab.data(), 4),
            0u);
  // These four calls supply the ink data that the index 200 asks for. They come before the first
  // read, so the failure below is due to the missing 1626 and to nothing else.
  manager_->SetOutputInkCodes(4, codes.data());
  manager_->SetInkGammaEnds(4, ab.data(), ab.data());
  manager_->SetDutyValues(4, gains.data());
  manager_->SetGammaTables(&tables);

  // Without the output order in 1626 the editor gets no ink pairs and its
  // duty-limit run refuses.
  uint32_t size = 0;
  EXPECT_EQ(Get(7, &size), nullptr);
  ASSERT_EQ(log.size(), 1u);
  // A different code from the one logged when the ink data is missing altogether, which is
  // 0x7F000000.
  EXPECT_EQ(log[0], "HT: resource 7 can't be rebuilt (0x0A000000)\n");

  host_->params.SetBytes(1626, codes);
  host_->Rebuild();
  // The parameters changed after Open, so the manager is bound to the rebuilt record before the
  // read is repeated.
  manager_->BindHost(&host_->host);
  void* data = Get(7, &size);
  ASSERT_NE(data, nullptr);
  // The refused run counts as well: one failure and one success.
  EXPECT_EQ(layer().editor_runs(), 2);
  // The corner (255, 255, 255, 255) is limited to 128 each.
  const std::vector<uint8_t> doc = colour::testdocs::Unpacked(
      std::vector<uint8_t>(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size));
  // Two grid points on each of four inputs give 2 * 2 * 2 * 2 = 16 nodes of four bytes. The last
  // node has index 15 and starts 60 bytes into the table.
  const size_t last = colour::testdocs::TableOffset(2) + 4 * 15;
  // Keeps the iterators below inside the document if it turns out shorter than expected.
  ASSERT_GE(doc.size(), last + 4);
  EXPECT_EQ(std::vector<uint8_t>(doc.begin() + last, doc.begin() + last + 4),
            (std::vector<uint8_t>{128, 128, 128, 128}));
  // The image carries the ink count and the duty count.
  EXPECT_EQ(Word(1), 200u);
  EXPECT_EQ(Word(3), 4u);
  EXPECT_EQ(Word(5), 4u);
  for (size_t w : {4, 6, 9, 10, 17, 64}) EXPECT_EQ(Word(w), 0u) << "pointer word " << w;
}

TEST(EditSetters, CountsAndResets) {
  HostCase h([](auto& p, auto&) { kCalib(p); });
  // The setters need no manager, so the layer is made with a null one.
  CResourceEdit layer(nullptr, h.host);
  const std::vector<int32_t> duty(20, 700);
  // The return value is the count passed in, 20, although only 16 values are kept.
  EXPECT_EQ(layer.SetDutyValues(20, duty.data()), 20);
  EXPECT_EQ(layer.ink_count(), 16) << "cut to 16";
  // Index 15 is the last one kept.
  EXPECT_EQ(layer.duty_value(15), 700);
  // Without values, or with a count of 0 as below, the duty values go back to 1024 and that value
  // is returned instead of a count.
  EXPECT_EQ(layer.SetDutyValues(4, nullptr), 1024);
  for (int32_t i = 0; i < 16; ++i) EXPECT_EQ(layer.duty_value(i), 1024) << i;
  EXPECT_EQ(layer.SetDutyValues(0, duty.data()), 1024);
  layer.SetOutputInkCodes(3, nullptr);
  // One missing array is enough for the call to change nothing.
  layer.SetInkGammaEnds(3, duty.data(), nullptr);
  EXPECT_EQ(layer.ink_count(), 16) << "nothing without the arrays";
  const uint8_t codes[2] = {1, 2};
  layer.SetOutputInkCodes(2, codes);
  // The setters share one ink count, so a later call with two inks lowers the 16 left by the duty
  // values.
  EXPECT_EQ(layer.ink_count(), 2);
}

}  // namespace
}  // namespace vorn::ht
