// The module proxies bind the stand-in modules by name, report the bind
// results the stages turn into their codes, pass calls through unchanged and
// unload their module when they are destroyed.
#include "core/pipeline/engine_module.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/standin_control.h"

namespace fs = std::filesystem;
using namespace vorn::core;
using vorn::standin::StandinControl;
using vorn::standin::StandinPath;

namespace {

// True while the library at path is loaded in the process.
bool IsLoaded(const std::string& path) {
  // RTLD_NOLOAD makes this a pure probe: dlopen gives a handle only when the library is already
  // resident. That handle still takes a reference, so it must be closed again, or the probe itself
  // would keep the library loaded and later checks would see it.
  void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (h == nullptr) return false;
  dlclose(h);
  return true;
}

// A temporary directory for hand-made module files, removed with all its content when the object
// goes out of scope.
class ModuleDir {
 public:
  ModuleDir() {
    // mkdtemp replaces the six X's in place, so the template has to be a writable string and not a
    // literal.
    std::string tmpl = (fs::temp_directory_path() / "vorn-proxy-XXXXXX").string();
    path_ = mkdtemp(tmpl.data());
  }
  ~ModuleDir() { fs::remove_all(path_); }
  std::string File(const std::string& name, const std::string& content) const {
    const std::string p = path_ + "/" + name;
    // The stream is a temporary that closes at the end of this statement, so the content is on
    // disk before the path is returned.
    std::ofstream(p) << content;
    return p;
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// One proxy kind with its stand-ins and the owner's layer bits.
struct ProxyKind {
  const char* name;
  std::unique_ptr<CEngineModule> (*make)(const char* path);
  const char* full;
  // A module file that loads but lacks an entry the proxy insists on, so Bind ends in
  // kBindEntryMissing instead of kBindCannotLoad.
  const char* lacksRequired;
  // Passed to BindResultCode, which gives the same bind result a different code for each layer.
  uint32_t layer;
};

// Gives the constructors of the different proxy classes one function type, so that ProxyKind can
// hold them as plain pointers.
template <class T>
std::unique_ptr<CEngineModule> Make(const char* path) {
  return std::make_unique<T>(path);
}

// The order matters: the tests that check result codes index their codes arrays in parallel with
// this table, so a new or moved row needs the same change there.
const ProxyKind kKinds[] = {
    {"CHtModule", Make<CHtModule>, vorn::standin::kHt, vorn::standin::kHtNoSlut, VORN_LAYER_HALFTONE},
    {"CTxModule", Make<CTxModule>, vorn::standin::kTx, vorn::standin::kTxNoFlush, VORN_LAYER_OUTPUT},
    {"CZuModule", Make<CZuModule>, vorn::standin::kZu, vorn::standin::kZuNoAddDotCount, VORN_LAYER_INK},
};

TEST(EngineModule, FullStandinsBind) {
  for (const ProxyKind& k : kKinds) {
    SCOPED_TRACE(k.name);
    auto proxy = k.make(StandinPath(k.full).c_str());
    EXPECT_EQ(proxy->module(), nullptr);  // loaded on the first bind only
    EXPECT_EQ(proxy->Bind(), kBindOk);
    void* first = proxy->module();
    ASSERT_NE(first, nullptr);
    // Binding again reuses the module.
    EXPECT_EQ(proxy->Bind(), kBindOk);
    EXPECT_EQ(proxy->module(), first);
    EXPECT_EQ(BindResultCode(kBindOk, k.layer), VORN_OK);
  }
}

TEST(EngineModule, MissingRequiredEntryGivesEntryMissing) {
  // One code per row of kKinds. They differ from the codes of an unloadable file only in the top
  // byte, 0x07 here against 0x06 there.
  const uint32_t codes[] = {0x07100000, 0x07200000, 0x07C00000};
  for (size_t i = 0; i < std::size(kKinds); ++i) {
    const ProxyKind& k = kKinds[i];
    SCOPED_TRACE(k.name);
    auto proxy = k.make(StandinPath(k.lacksRequired).c_str());
    EXPECT_EQ(proxy->Bind(), kBindEntryMissing);
    EXPECT_NE(proxy->module(), nullptr);  // loaded; the owner deletes the proxy
    EXPECT_EQ(BindResultCode(kBindEntryMissing, k.layer), codes[i]);
  }
}

TEST(EngineModule, UnloadableFilesGiveCannotLoad) {
  ModuleDir dir;
  const std::string junk = dir.File("junk.so", "this is not a shared library\n");
  const std::string empty = dir.File("empty.so", "");
  const std::string missing = dir.path() + "/missing.so";
  const std::string relative = std::string("lib/standin/") + vorn::standin::kHt;
  const uint32_t codes[] = {0x06100000, 0x06200000, 0x06C00000};
  for (size_t i = 0; i < std::size(kKinds); ++i) {
    const ProxyKind& k = kKinds[i];
    SCOPED_TRACE(k.name);
    // The cast gives every element of the braced list the type const char*; with a bare nullptr
    // the list's type could not be deduced. The directory itself serves as a path that exists but
    // is no file.
    for (const char* path : {junk.c_str(), empty.c_str(), missing.c_str(), relative.c_str(),
                             dir.path().c_str(), static_cast<const char*>(nullptr)}) {
      SCOPED_TRACE(path == nullptr ? "NULL" : path);
      auto proxy = k.make(path);
      EXPECT_EQ(proxy->Bind(), kBindCannotLoad);
      EXPECT_EQ(proxy->module(), nullptr);
      EXPECT_FALSE(proxy->LoadError().empty());
    }
    EXPECT_EQ(BindResultCode(kBindCannotLoad, k.layer), codes[i]);
  }
}

TEST(EngineModule, DestructorUnloadsTheModule) {
  // No control handle is open here, so only the proxy holds the library.
  for (const ProxyKind& k : kKinds) {
    // The module lacking an entry is tried too, because a failed bind also leaves its library
    // loaded and the destructor has to release that one as well.
    for (const char* file : {k.full, k.lacksRequired}) {
      SCOPED_TRACE(file);
      const std::string path = StandinPath(file);
      // If anything else already held the library, the last check would fail whatever the proxy
      // did.
      ASSERT_FALSE(IsLoaded(path));
      {
        auto proxy = k.make(path.c_str());
        // The result is ignored on purpose: it is kBindEntryMissing for the second file, yet the
        // library is loaded in both cases.
        proxy->Bind();
        EXPECT_TRUE(IsLoaded(path));
      }
      EXPECT_FALSE(IsLoaded(path));
    }
  }
}

TEST(EngineModule, KeepsItsOwnCopyOfThePath) {
  std::string path = StandinPath(vorn::standin::kHt);
  std::vector<char> buffer(path.begin(), path.end());
  // The range copied from the string leaves out its terminator, which the proxy needs to read the
  // buffer as a C string.
  buffer.push_back('\0');
  CHtModule proxy(buffer.data());
  // This overwrites the terminator too and comes before Bind, so a proxy that had kept only the
  // pointer would have no usable path left to load.
  std::fill(buffer.begin(), buffer.end(), 'x');  // the store rewrote its text
  EXPECT_EQ(proxy.Bind(), kBindOk);
  EXPECT_EQ(std::string(proxy.path()), path);
  EXPECT_EQ(CHtModule(nullptr).path(), nullptr);
}

// The ink order entry is optional, unlike the one kHtNoSlut lacks: Bind succeeds without it,
// HasInkOrder tells the caller, and only that one call is refused.
TEST(HtModule, WithoutInkOrderBindsAndRefusesThatCall) {
  StandinControl ctl(StandinPath(vorn::standin::kHtNoInkOrder));
  ctl.Reset();
  CHtModule ht(StandinPath(vorn::standin::kHtNoInkOrder).c_str());
  ASSERT_EQ(ht.Bind(), kBindOk);
  EXPECT_FALSE(ht.HasInkOrder());

  HT_INIT_PARAM init{};
  HTIF_HANDLE h = nullptr;
  ASSERT_EQ(ht.Initialize(&h, &init), VORN_OK);
  // A value the call would hardly write, so that an output left untouched can be told from one set
  // to 0.
  int32_t inks = -7;
  uint8_t* order = nullptr;
  EXPECT_EQ(ht.GetInkOrder(h, &inks, &order), VORN_ERR_INTERNAL);
  EXPECT_EQ(inks, -7);
  EXPECT_EQ(order, nullptr);
  // The refusal comes from the proxy itself; nothing reached the module.
  EXPECT_EQ(ctl.CallCount("HTIF_GetInkOrder"), 0u);
  int32_t lines = 0;
  EXPECT_EQ(ht.GetProcessLine(h, &lines), VORN_OK);  // everything else works
  EXPECT_EQ(lines, 2);
  EXPECT_EQ(ht.Terminate(h, 0), VORN_OK);
}

TEST(HtModule, CallsPassThroughUnchanged) {
  StandinControl ctl(StandinPath(vorn::standin::kHt));
  ctl.Reset();
  ctl.SetOption("inks", 3);
  ctl.SetOption("width", 20);  // 3 bytes of 1-bit dots per line
  CHtModule ht(StandinPath(vorn::standin::kHt).c_str());
  ASSERT_EQ(ht.Bind(), kBindOk);
  EXPECT_TRUE(ht.HasInkOrder());

  HT_INIT_PARAM init{};
  // An arbitrary mark, looked up below in the recorded call to show that the caller's record
  // arrived intact.
  init.ht_conv_index = 4;
  HTIF_HANDLE h = nullptr;
  ASSERT_EQ(ht.Initialize(&h, &init), VORN_OK);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(ht.SetVPosition(h, 7), VORN_OK);
  int32_t v = 0;
  EXPECT_EQ(ht.GetVPosition(h, &v), VORN_OK);
  EXPECT_EQ(v, 7);
  uint32_t size = 0;
  EXPECT_EQ(ht.GetOutputBufferSize(h, &size, 5, 0), VORN_OK);
  // 3 inks by 5 lines by 3 bytes: 20 one-bit dots fill 2.5 bytes, rounded up to 3, which makes 45
  // bytes.
  EXPECT_EQ(size, 3u * 5 * 3);
  int32_t inks = 0;
  uint8_t* order = nullptr;
  EXPECT_EQ(ht.GetInkOrder(h, &inks, &order), VORN_OK);
  EXPECT_EQ(inks, 3);

  // Module codes come back as they are, also for the calls' own edge cases.
  EXPECT_EQ(ht.SetVPosition(h, -1), VORN_ERR_PARAM);
  // A null handle gives an error here but VORN_OK from Terminate below. Neither is the proxy's own
  // VORN_ERR_INTERNAL, so the answers are the module's.
  EXPECT_EQ(ht.EndPage(nullptr), VORN_ERR_MEMORY);
  EXPECT_EQ(ht.Terminate(nullptr, 0), VORN_OK);
  // The failure counts from this point and hits one call only: the first StartPage returns the
  // code unaltered, the second succeeds.
  ctl.Fail("HTIF_StartPage", 1, 1, 0x7F100123);
  EXPECT_EQ(ht.StartPage(h, nullptr), 0x7F100123u);
  EXPECT_EQ(ht.StartPage(h, nullptr), VORN_OK);

  const auto initCalls = ctl.Calls("HTIF_Initialize");
  ASSERT_EQ(initCalls.size(), 1u);
  EXPECT_EQ(initCalls[0].handle, h);
  EXPECT_EQ(initCalls[0].Record<HT_INIT_PARAM>(0).ht_conv_index, 4);
  const auto sizeCalls = ctl.Calls("HTIF_GetOutputBufferSize");
  ASSERT_EQ(sizeCalls.size(), 1u);
  EXPECT_EQ(sizeCalls[0].arg[0], 5);
  EXPECT_EQ(sizeCalls[0].arg[1], 0);

  EXPECT_EQ(ht.Terminate(h, 1), VORN_OK);
  EXPECT_EQ(ctl.LiveCount(), 0u);
}

// Wrappers must return VORN_ERR_INTERNAL while their entries are not bound, both when Bind was
// never called and when it failed, as for tx.
TEST(HtModule, UnboundEntriesAreRefused) {
  CHtModule ht(StandinPath(vorn::standin::kHt).c_str());  // never bound
  HT_INIT_PARAM init{};
  HTIF_HANDLE h = nullptr;
  int32_t n = 0;
  uint32_t size = 0;
  EXPECT_EQ(ht.Initialize(&h, &init), VORN_ERR_INTERNAL);
  EXPECT_EQ(ht.GetProcessLine(h, &n), VORN_ERR_INTERNAL);
  EXPECT_EQ(ht.GetSlut(h, &size, nullptr), VORN_ERR_INTERNAL);
  CTxModule tx(nullptr);
  EXPECT_EQ(tx.Bind(), kBindCannotLoad);
  EXPECT_EQ(tx.Flush(nullptr), VORN_ERR_INTERNAL);
}

// Collects the blocks a weave instance sends.
uint32_t CollectBlock(void* param, const uint8_t* data, uint32_t size) {
  // The param is the vector given as rasterOutParam. The bytes are copied, so the blocks can still
  // be compared after the instance has been terminated.
  static_cast<std::vector<std::vector<uint8_t>>*>(param)->emplace_back(data, data + size);
  return 1;
}

TEST(TxModule, CallsPassThroughUnchanged) {
  StandinControl ctl(StandinPath(vorn::standin::kTx));
  ctl.Reset();
  CTxModule tx(StandinPath(vorn::standin::kTx).c_str());
  ASSERT_EQ(tx.Bind(), kBindOk);

  std::vector<std::vector<uint8_t>> blocks;
  TXIF_INIT_PARAM init{};
  init.rasterOut = CollectBlock;
  init.rasterOutParam = &blocks;
  // Comes back as the second byte of each block, which ties the output to this instance.
  init.instanceNo = 2;
  void* h = nullptr;
  ASSERT_EQ(tx.Initialize(&h, &init), VORN_OK);
  EXPECT_EQ(init.feedUnit, 16u);  // the module writes the feed unit back

  const uint8_t band[4] = {0x11, 0x22, 0x33, 0x44};
  TXIF_DO_PARAM p{1, 4, band, 2, 2, 100, 0};
  EXPECT_EQ(tx.DoTravex(h, &p), VORN_OK);
  ctl.Fail("TXIF_DoTravex", 1, 1, 1);  // a refused line pair stays 1
  EXPECT_EQ(tx.DoTravex(h, &p), 1u);
  EXPECT_EQ(tx.MoveDown(h, 3, 9), VORN_OK);
  EXPECT_EQ(tx.Flush(h), VORN_OK);
  EXPECT_EQ(tx.DoTravex(nullptr, &p), VORN_ERR_PARAM);
  EXPECT_EQ(tx.Terminate(h, 1), VORN_OK);

  // Only one of the six is a raster block: neither the refused DoTravex nor the one with a null
  // handle sent anything.
  ASSERT_EQ(blocks.size(), 6u);
  // After the tag and the instance number come four 32-bit values, low byte first: 100, 2, 1 and
  // 2. The four band bytes follow unchanged.
  const std::vector<uint8_t> raster = {'R', 2, 100, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0,
                                       2, 0, 0, 0, 0x11, 0x22, 0x33, 0x44};
  EXPECT_EQ(blocks[0], (std::vector<uint8_t>{'P', 2, 1, 0, 0, 0}));
  EXPECT_EQ(blocks[1], raster);
  EXPECT_EQ(blocks[2], (std::vector<uint8_t>{'M', 2, 3, 0, 9, 0, 0, 0}));
  EXPECT_EQ(blocks[3], (std::vector<uint8_t>{'F', 2, 2, 0, 0, 0}));
  EXPECT_EQ(blocks[4], (std::vector<uint8_t>{'P', 2, 2, 0, 0, 0}));
  EXPECT_EQ(blocks[5], (std::vector<uint8_t>{'T', 2}));
  const auto moves = ctl.Calls("TXIF_MoveDown");
  ASSERT_EQ(moves.size(), 1u);
  EXPECT_EQ(moves[0].arg[0], 3);
  EXPECT_EQ(moves[0].arg[1], 9);
}

class ZuModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ctl_.Reset();
    ASSERT_EQ(zu_.Bind(), kBindOk);
  }
  StandinControl ctl_{StandinPath(vorn::standin::kZu)};
  CZuModule zu_{StandinPath(vorn::standin::kZu).c_str()};
};

TEST_F(ZuModuleTest, TracksTheInstanceThroughAJob) {
  EXPECT_EQ(zu_.state(), CZuModule::kNoInstance);
  ASSERT_EQ(zu_.Create("/res/ink.bin"), VORN_OK);
  EXPECT_NE(zu_.instance(), nullptr);
  EXPECT_EQ(zu_.state(), CZuModule::kCreated);
  const int32_t order[2] = {5, 6};
  EXPECT_EQ(zu_.SetValue(ZUIDS32_ZU_INK_ORDER, order, 2), VORN_OK);
  EXPECT_EQ(zu_.StartJob(), VORN_OK);
  EXPECT_EQ(zu_.state(), CZuModule::kJobStarted);
  EXPECT_EQ(zu_.StartPage(), VORN_OK);
  EXPECT_EQ(zu_.state(), CZuModule::kPageStarted);
  // Three counts for each of the two inks: 1, 2, 3 for the first and 10, 0, 4 for the second.
  const uint64_t counts[6] = {1, 2, 3, 10, 0, 4};
  EXPECT_EQ(zu_.AddDotCount(2, counts), VORN_OK);
  EXPECT_EQ(zu_.EndPage(), VORN_OK);
  EXPECT_EQ(zu_.state(), CZuModule::kPageEnded);
  EXPECT_EQ(zu_.EndJob(), VORN_OK);
  EXPECT_EQ(zu_.state(), CZuModule::kJobEnded);
  int32_t amounts[2] = {0, 0};
  uint32_t num = 2;
  EXPECT_EQ(zu_.GetValue(ZUIDS32_ZU_INK_AMOUNT, amounts, &num), VORN_OK);
  EXPECT_EQ(num, 2u);
  EXPECT_EQ(amounts[0], 3 * 1 + 2 * 2 + 3);
  EXPECT_EQ(amounts[1], 3 * 10 + 0 + 4);
  EXPECT_EQ(zu_.Delete(), VORN_OK);
  EXPECT_EQ(zu_.instance(), nullptr);
  EXPECT_EQ(zu_.state(), CZuModule::kNoInstance);
  EXPECT_EQ(ctl_.LiveCount(), 0u);

  // The control keeps its call records after the instance is deleted, so the path given to Create
  // can still be checked.
  const auto created = ctl_.Calls("ZuCreateInstance");
  ASSERT_EQ(created.size(), 1u);
  EXPECT_EQ(std::string(created[0].data[0].begin(), created[0].data[0].end()), "/res/ink.bin");
}

TEST_F(ZuModuleTest, ModuleRefusalsBecomeInternalAndKeepTheState) {
  ASSERT_EQ(zu_.Create("/res/ink.bin"), VORN_OK);
  // The module refuses a page outside a job (its code 4) ...
  EXPECT_EQ(zu_.StartPage(), VORN_ERR_INTERNAL);
  EXPECT_EQ(zu_.state(), CZuModule::kCreated);
  // The recorded 4 shows that the call did reach the module and that the proxy turned its answer
  // into VORN_ERR_INTERNAL.
  EXPECT_EQ(ctl_.Calls("ZuStartPage").at(0).result, 4);
  // ... and any other module code is hidden the same way.
  ctl_.Fail("ZuStartJob", 1, 1, -1);
  EXPECT_EQ(zu_.StartJob(), VORN_ERR_INTERNAL);
  EXPECT_EQ(zu_.state(), CZuModule::kCreated);
  ctl_.Fail("ZuSetValue", 1, 1, 2);
  EXPECT_EQ(zu_.SetValue(ZUIDS32_ZU_PRINT_UNIT, nullptr, 0), VORN_ERR_INTERNAL);
}

TEST_F(ZuModuleTest, CreateReplacesAnExistingInstance) {
  ASSERT_EQ(zu_.Create("/res/a.bin"), VORN_OK);
  void* first = zu_.instance();
  // Moves the state past kCreated, so the check after the second Create proves that the state was
  // set back.
  ASSERT_EQ(zu_.StartJob(), VORN_OK);
  ASSERT_EQ(zu_.Create("/res/b.bin"), VORN_OK);
  // Not compared with first, since a new instance may be given the address of the freed one.
  EXPECT_NE(zu_.instance(), nullptr);
  EXPECT_EQ(zu_.state(), CZuModule::kCreated);
  EXPECT_EQ(ctl_.LiveCount(), 1u);
  const auto calls = ctl_.Calls();
  // Create, StartJob, then the delete and create of the second Create. The old instance is deleted
  // first, and its job is not ended beforehand.
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[2].function, "ZuDeleteInstance");
  EXPECT_EQ(calls[2].handle, first);
  EXPECT_EQ(calls[3].function, "ZuCreateInstance");

  // A failed creation leaves no instance behind.
  ctl_.Fail("ZuCreateInstance", 1, 1, 1);
  // The old instance is already deleted when the new one fails, so the proxy ends up with none
  // instead of falling back to it.
  EXPECT_EQ(zu_.Create("/res/c.bin"), VORN_ERR_INTERNAL);
  EXPECT_EQ(zu_.instance(), nullptr);
  EXPECT_EQ(zu_.state(), CZuModule::kNoInstance);
  EXPECT_EQ(ctl_.LiveCount(), 0u);
}

TEST_F(ZuModuleTest, DestructorFreesALiveInstance) {
  {
    // A second proxy beside the fixture's zu_, which creates no instance in this test, so the
    // counts below belong to this one alone.
    CZuModule other(StandinPath(vorn::standin::kZu).c_str());
    ASSERT_EQ(other.Bind(), kBindOk);
    ASSERT_EQ(other.Create("/res/a.bin"), VORN_OK);
    EXPECT_EQ(ctl_.LiveCount(), 1u);
  }
  EXPECT_EQ(ctl_.LiveCount(), 0u);
  EXPECT_EQ(ctl_.CallCount("ZuDeleteInstance"), 1u);
}

// Without a bound module each wrapper is refused, and the failed Create and StartJob leave the
// state at kNoInstance.
TEST(ZuModule, UnboundWrappersAreRefused) {
  CZuModule zu(nullptr);
  const uint64_t counts[3] = {};
  uint32_t num = 0;
  EXPECT_EQ(zu.Create("/res/a.bin"), VORN_ERR_INTERNAL);
  EXPECT_EQ(zu.StartJob(), VORN_ERR_INTERNAL);
  EXPECT_EQ(zu.GetValue(ZUIDS32_ZU_INK_AMOUNT, nullptr, &num), VORN_ERR_INTERNAL);
  EXPECT_EQ(zu.AddDotCount(1, counts), VORN_ERR_INTERNAL);
  EXPECT_EQ(zu.state(), CZuModule::kNoInstance);
}

}  // namespace
