// The result codes of the five exports: refused handles and arguments,
// missing host values, bad resources, engine failures, and bands that do not
// fit the page.
#include <gtest/gtest.h>

#include <functional>

#include "tests/txif/trace_folder.h"
#include "tests/txif/txif_harness.h"
#include "tools/fixtures/plax_builder.h"

namespace vorn::testing {
namespace {

constexpr uint32_t kParam = 0x0A000000;
constexpr uint32_t kInternal = 0x7F000000;
constexpr uint32_t Engine(uint32_t e) { return 0x7F200000 | e; }

using fixtures::SimpleResource;
using fixtures::WeaveResourceFile;
using fixtures::WeaveTables;

TEST(TxifCodes, NullAndStaleHandlesAreRefused) {
  TxModule& tx = Peldapi();
  ASSERT_TRUE(tx.ok()) << tx.error();
  TXIF_DO_PARAM end{};
  end.htLineNum = 1;
  end.bPageEnd = 1;
  EXPECT_EQ(tx.DoTravex(nullptr, &end), kParam);
  EXPECT_EQ(tx.MoveDown(nullptr, 4, 0), kParam);
  EXPECT_EQ(tx.Terminate(nullptr, 0), kParam);
  EXPECT_EQ(tx.Flush(nullptr), kParam);

  TxCore core;
  ASSERT_EQ(core.StartPage(), 0u);
  void* stale = core.handles[0];
  ASSERT_EQ(core.EndJob(), 0u);
  int never_issued = 0;
  for (void* h : {stale, static_cast<void*>(&never_issued)}) {
    EXPECT_EQ(tx.DoTravex(h, &end), kParam);
    EXPECT_EQ(tx.MoveDown(h, 4, 0), kParam);
    EXPECT_EQ(tx.Flush(h), kParam);
    EXPECT_EQ(tx.Terminate(h, 0), kParam);
    // Initialising through a handle that is not live creates nothing.
    TXIF_INIT_PARAM p = core.MakeInitParam(0, 0);
    void* handle = h;
    EXPECT_EQ(tx.Initialize(&handle, &p), kParam);
    EXPECT_EQ(handle, nullptr);
  }
}

TEST(TxifCodes, InitializeRefusesMissingArguments) {
  TxCore core;
  TXIF_INIT_PARAM p = core.MakeInitParam(0, 0);
  EXPECT_EQ(core.tx.Initialize(nullptr, &p), kParam);
  void* h = nullptr;
  EXPECT_EQ(core.tx.Initialize(&h, nullptr), kParam);
  EXPECT_EQ(h, nullptr);
}

TEST(TxifCodes, MissingOrUnusableHostValues) {
  struct Case {
    const char* name;
    std::function<void(TxCore&)> change;
    uint32_t code;
  };
  const auto remove = [](uint32_t id) { return [id](TxCore& c) { c.params.Remove(id); }; };
  const std::vector<Case> cases = {
      {"0x302 absent", remove(0x302), kInternal},
      {"0x303 absent", remove(0x303), kInternal},
      {"0x200 absent", remove(0x200), kInternal},
      {"0x201 absent", remove(0x201), kInternal},
      {"0x203 absent", remove(0x203), kInternal},
      {"0x620 absent", remove(0x620), kInternal},
      {"0x317 absent", remove(0x317), kInternal},
      {"0x210 absent", remove(0x210), kInternal},
      {"0x901 absent", remove(0x901), kInternal},
      {"0x306 absent", remove(0x306), kInternal},
      {"0x201 zero", [](TxCore& c) { c.params.SetInt(0x201, 0); }, kInternal},
      {"image resolution zero", [](TxCore& c) { c.page.res_y = 0; }, kInternal},
      {"negative image width", [](TxCore& c) { c.page.size_x = -5; }, kInternal},
      // About 2^32 pixels of 65535 bits each: far more than 2^32 bytes.
      {"line width beyond 32 bits",
       [](TxCore& c) {
         c.page.size_x = 0x7FFFFFFF;
         c.params.SetInt(0x620, 0xFFFF);
       },
       kInternal},
      {"more than 60 layered inks", [](TxCore& c) { c.params.SetInt(0x317, 16); }, kInternal},
      {"no resource path", [](TxCore& c) { c.params.Remove(0x10A); }, kParam},
      // A text whose end mark lies outside the stored value is not a path.
      {"unterminated path",
       [](TxCore& c) { c.params.SetBytes(0x10A, {'/', 't', 'm', 'p'}); }, kParam},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TxCore core;
    c.change(core);
    EXPECT_EQ(core.StartPage(), c.code);
    EXPECT_EQ(core.handles[0], nullptr);
  }
}

TEST(TxifCodes, HalftoneResourcePathStandsInForTheWeavePath) {
  TxCore core;
  core.params.Remove(0x10A);
  core.params.SetText(0x108, core.resource_path());
  ASSERT_EQ(core.StartPage(), 0u);
  EXPECT_EQ(core.feed_units[0], 8u);
}

TEST(TxifCodes, BadResourcesFailTheFirstPage) {
  const auto with_simple = [](const SimpleResource& s) {
    WeaveResourceFile f = fixtures::DefaultWeaveResourceFile();
    f.simple = s.Bytes();
    return f;
  };
  SimpleResource v11;
  v11.version_minor = 1;
  SimpleResource no_rows;
  no_rows.rows_per_block = 0;
  std::vector<uint8_t> short_table = SimpleResource().Bytes();
  short_table.pop_back();
  WeaveTables tables;
  tables.body = {1, 2, 3};
  std::vector<uint8_t> unmarked = tables.Plain();
  unmarked[10] = 0;
  std::vector<uint8_t> cut = tables.Compressed();
  cut.resize(10);

  struct Case {
    const char* name;
    WeaveResourceFile file;
    uint32_t code;
  };
  std::vector<Case> cases = {
      {"resource 768 missing", {tables.Compressed(), std::nullopt}, Engine(7304)},
      {"resource 768 version 1.1", with_simple(v11), Engine(7303)},
      {"resource 768 with 0 rows per block", with_simple(no_rows), Engine(7307)},
      {"resource 768 shorter than its table", {tables.Compressed(), short_table}, Engine(7306)},
      {"resource 256 not compressed", {tables.Plain(), SimpleResource().Bytes()}, Engine(7118)},
      {"resource 256 without its mark",
       {fixtures::CompressWeaveResource(unmarked), SimpleResource().Bytes()},
       Engine(7107)},
      {"resource 256 cut short", {cut, SimpleResource().Bytes()}, Engine(7106)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TxCore core(c.file);
    EXPECT_EQ(core.StartPage(), c.code);
    EXPECT_EQ(core.handles[0], nullptr);
  }
  // No file at all: no weave tables to cache, and no resource 768.
  TxCore core;
  core.params.SetText(0x10A, core.resource_path() + ".missing");
  EXPECT_EQ(core.StartPage(), Engine(7304));
}

// A weave resource file that holds a count its block cannot, or a header
// the reader does not know, is refused at the first page with the resource
// module's code 2008 and the item named, never read as if the item were
// absent; the next page tries the file again.
TEST(TxifCodes, DamagedResourceFilesAreRefusedWithTheirFault) {
  const std::vector<uint8_t> sound = fixtures::DefaultWeaveResourceFile().Image();
  const auto damaged = [&](const fixtures::PlaxPath& path) {
    std::vector<uint8_t> image = sound;
    EXPECT_TRUE(fixtures::PatchEntryField(image, path, 2, 0x7FFFFFFF));
    return image;
  };
  std::vector<uint8_t> versioned = sound;
  versioned[7] = 2;  // little-endian: byte 7 is the major version
  const struct {
    const char* what;
    std::vector<uint8_t> file;
    const char* fault;
  } cases[] = {
      {"weave tables 256", damaged({0x40000016, 256}),
       "item 0x40000016/0x00000100: count 2147483647 does not fit its block"},
      {"simple resource 768", damaged({0x40000016, 768}),
       "item 0x40000016/0x00000300: count 2147483647 does not fit its block"},
      {"weave directory", damaged({0x40000016}), "item 0x40000016: count 2147483647 does not fit its block"},
      {"version", versioned, "version 2.0 unknown"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TraceFolder folder(0);
    TxCore core;
    core.log = &folder.logger;
    ASSERT_TRUE(fixtures::WriteFileBytes(core.resource_path(), c.file));
    EXPECT_EQ(core.StartPage(), Engine(2008));
    EXPECT_EQ(core.handles[0], nullptr);
    EXPECT_EQ(std::string(folder.logger.error_text),
              "TX : Resource Module Error(2008): weave resource damaged [" + core.resource_path() + "]: " + c.fault +
                  "\n");
    core.SaveResource(fixtures::DefaultWeaveResourceFile());
    EXPECT_EQ(core.StartPage(), 0u) << "the mended file is read";
  }
}

TEST(TxifCodes, PageInksMustBeInTheColourTable) {
  struct Case {
    const char* name;
    std::vector<uint8_t> inks;
    uint32_t code;
  };
  const std::vector<Case> cases = {
      {"ink 9 has no colour", {1, 2, 3, 9}, Engine(7305)},
      {"base code 0x20 or above", {1, 2, 3, 0x21}, Engine(7231)},
      {"more than 32 inks", std::vector<uint8_t>(33, 1), Engine(7203)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TxCore core;
    core.page.ht_ink_codes = c.inks;
    EXPECT_EQ(core.StartPage(), c.code);
  }
  // Layer count and layered ink count must agree.
  TxCore core;
  core.params.SetInt(0x317, 2);
  EXPECT_EQ(core.StartPage(), Engine(7229));
}

TEST(TxifCodes, RefusedDrawReturnsExactlyOne) {
  TxCore core;
  ASSERT_EQ(core.StartPage(), 0u);
  // A position the engine cannot take: 2^31 as a signed raster line.
  EXPECT_EQ(core.Band(3, 0x80000000u), 1u);
  // The page failed: it ends without output and leaves the job failed, so
  // the next page start fails (its first engine call, the bit length, finds
  // the job in the wrong state) and deletes the instance.
  EXPECT_EQ(core.EndPage(), 0u);
  EXPECT_EQ(core.StartPage(), Engine(1064));
  EXPECT_EQ(core.handles[0], nullptr);

  // Lines behind the block being collected are refused too.
  TxCore again;
  ASSERT_EQ(again.StartPage(), 0u);
  ASSERT_EQ(again.Band(10, 0), 0u);
  EXPECT_EQ(again.Band(2, 4), 1u);
  // Flush after the failure: the page ends, the next cannot start.
  EXPECT_EQ(again.Flush(), Engine(7221));
}

TEST(TxifCodes, BandsThatDoNotFitThePageAreNotRead) {
  TxCore core;
  ASSERT_EQ(core.StartPage(), 0u);
  std::vector<uint8_t> band(4 * 2 * 50, 0);
  TXIF_DO_PARAM p{};
  p.inkNum = 4;
  p.inkOffset = 100;
  p.data = band.data();
  p.size = 200;
  p.htLineNum = 2;
  EXPECT_EQ(core.DoTravex(0, p), 0u);

  struct Case {
    const char* name;
    std::function<void(TXIF_DO_PARAM&)> change;
  };
  const std::vector<Case> cases = {
      {"one ink line shorter than the page's line", [](TXIF_DO_PARAM& q) { q.size = 4 * 49; }},
      {"fewer planes than layered inks", [](TXIF_DO_PARAM& q) { q.inkNum = 3; }},
      {"more planes than layered inks", [](TXIF_DO_PARAM& q) { q.inkNum = 5; }},
      {"no ink planes", [](TXIF_DO_PARAM& q) { q.inkNum = 0; }},
      {"no data", [](TXIF_DO_PARAM& q) { q.data = nullptr; }},
      {"negative size", [](TXIF_DO_PARAM& q) { q.size = -200; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TXIF_DO_PARAM q = p;
    q.vPosition = 2;
    c.change(q);
    EXPECT_EQ(core.DoTravex(0, q), kParam);
  }
  // The page is unharmed.
  p.vPosition = 2;
  EXPECT_EQ(core.DoTravex(0, p), 0u);
  EXPECT_EQ(core.EndPage(), 0u);
}

TEST(TxifCodes, MoveDownHasNoFeedInTheSimpleTransformMode) {
  TxCore core;
  ASSERT_EQ(core.StartPage(), 0u);
  EXPECT_EQ(core.tx.MoveDown(core.handles[0], 8, 0), kInternal);
}

}  // namespace
}  // namespace vorn::testing
