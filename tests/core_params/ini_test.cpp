// The INI reader's syntax, the completion of relative paths, and the items
// the core takes from the file.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "common/resfile/ini_file.h"
#include "core/diag/core_trace_log.h"
#include "core/params/ini_config.h"
#include "core/params/param_manager.h"
#include "fake_print_mode.h"
#include "tools/fixtures/ini_builder.h"
#include "tools/fixtures/temp_dir.h"
#include "vorn_result.h"

namespace {

using namespace vorn::core;
using namespace vorn::resfile;
using vorn::fixtures::IniBuilder;
using vorn::fixtures::TempDir;

// Value of key in the unnamed section, as the core receives it.
std::string Value(const std::string& ini, const char* key) {
  char out[260];
  const int n = GetIniString(ini.c_str(), "", key, out, sizeof out, "");
  return n < 0 ? "<refused>" : std::string(out);
}

TEST(IniSyntax, LinesKeysSectionsAndComments) {
  TempDir dir;
  const std::string ini = dir / "syntax.ini";
  ASSERT_TRUE(IniBuilder()
                  .Key("HT_ThreadNum", "4 // four workers")
                  .Key("pm", "lower.plx")
                  .Key("A=B", "C")  // the line A=B=C
                  .Line("  spaced  =  \t value with blanks \t ")
                  .Line("=noKey")
                  .Line("x")
                  .Line("no equals sign here")
                  .Key("Empty", "")
                  .Key("Twice", "first")
                  .Key("Twice", "second")
                  .Key("Cut", "ab//cd")
                  .Line("CR=[old]")  // a section header, not a key
                  .Key("InOld", "1")
                  .Section(" spaced name ")
                  .Key("InSpaced", "1")
                  .Section("")
                  .Key("Back", "again")
                  .Write(ini));
  const struct {
    const char* key;
    const char* expect;
  } cases[] = {
      {"HT_ThreadNum", "4"},  {"PM", ""},           {"pm", "lower.plx"}, {"A=B", "C"},     {"A", ""},
      {"spaced", "value with blanks"}, {"Empty", ""}, {"Twice", "first"}, {"Cut", "ab"}, {"CR", ""},
      {"InOld", ""},          {"InSpaced", ""},     {"Back", "again"},   {"x", ""},        {"noKey", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(Value(ini, c.key), c.expect) << c.key;

  CIniFile parsed;
  ASSERT_EQ(parsed.ParseIniFile(ini.c_str()), VORN_OK);
  std::vector<std::string> names;
  for (const auto& s : parsed.sections()) names.push_back(s.name);
  EXPECT_EQ(names, (std::vector<std::string>{"", "old", " spaced name ", ""}));
  ASSERT_NE(parsed.FindValue("old", "InOld"), nullptr);
  EXPECT_EQ(*parsed.FindValue(" spaced name ", "InSpaced"), "1");
  EXPECT_EQ(parsed.FindValue("Old", "InOld"), nullptr);  // names compare byte for byte
  EXPECT_EQ(parsed.ignored().size(), 2u);                 // "=noKey" and the line without "="
}

TEST(IniSyntax, LineEndsAndOverlongLines) {
  CIniFile f;
  const std::string crlf = "A=1\r\nB=2\rC=3\nD=4";  // CR LF, CR, LF, last line without an end
  ASSERT_EQ(f.ParseIniText(crlf.data(), crlf.size()), VORN_OK);
  for (const char* k : {"A", "B", "C", "D"}) EXPECT_NE(f.FindValue("", k), nullptr) << k;

  // A line of 1024 bytes or more ends the reading; 1023 is still read.
  const std::string ok_line = "K=" + std::string(1021, 'v');  // 1023 bytes
  const std::string long_line = "L=" + std::string(1098, 'v');
  std::string text = "Before=1\n" + ok_line + "\nAfterOk=1\n" + long_line + "\nAfter=1\n";
  ASSERT_EQ(f.ParseIniText(text.data(), text.size()), VORN_OK);
  EXPECT_NE(f.FindValue("", "Before"), nullptr);
  ASSERT_NE(f.FindValue("", "K"), nullptr);
  EXPECT_EQ(f.FindValue("", "K")->size(), 1021u);
  EXPECT_NE(f.FindValue("", "AfterOk"), nullptr);
  EXPECT_EQ(f.FindValue("", "L"), nullptr);
  EXPECT_EQ(f.FindValue("", "After"), nullptr);

  // The same through a file read in pieces.
  TempDir dir;
  ASSERT_TRUE(vorn::fixtures::WriteFileText(dir / "long.ini", std::string(5000, 'x') + "\nA=1\n"));
  ASSERT_EQ(f.ParseIniFile((dir / "long.ini").c_str()), VORN_OK);
  EXPECT_TRUE(f.items().empty());
  EXPECT_EQ(f.ParseIniFile((dir / "missing.ini").c_str()), VORN_ERR_FILE_OPEN);
  EXPECT_EQ(f.ParseIniFile(dir.path().c_str()), VORN_ERR_FILE_OPEN);
}

TEST(IniValues, NumbersQuotesAndDefaults) {
  TempDir dir;
  const std::string ini = dir / "n.ini";
  ASSERT_TRUE(IniBuilder()
                  .Key("Four", "4 // comment")
                  .Key("Minus", "-2")
                  .Key("Word", "abc")
                  .Key("Lead", "12abc")
                  .Key("Blank", "")
                  .Key("Quoted", "\"C:\\Program Files\\x \"y\".plx\"")
                  .Key("Inner", "a\"b\"")
                  .Write(ini));
  EXPECT_EQ(GetIniInt(ini.c_str(), "", "Four", -1), 4);
  EXPECT_EQ(GetIniInt(ini.c_str(), "", "Minus", -1), -2);
  EXPECT_EQ(GetIniInt(ini.c_str(), "", "Word", -1), 0);
  EXPECT_EQ(GetIniInt(ini.c_str(), "", "Lead", -1), 12);
  EXPECT_EQ(GetIniInt(ini.c_str(), "", "Blank", -1), -1);
  EXPECT_EQ(GetIniInt(ini.c_str(), "", "Missing", -7), -7);
  EXPECT_EQ(Value(ini, "Quoted"), "C:\\Program Files\\x y.plx");  // every quote goes, spaces stay
  EXPECT_EQ(Value(ini, "Inner"), "a\"b\"");                        // only a leading quote starts that
  char out[260];
  EXPECT_EQ(GetIniString(ini.c_str(), "", "Missing", out, sizeof out, "def"), 3);
  EXPECT_STREQ(out, "def");
  // The INI path must be shorter than the buffer.
  char small[8] = "x";
  EXPECT_EQ(GetIniString(ini.c_str(), "", "Word", small, sizeof small, ""), 0);
  EXPECT_STREQ(small, "");
}

struct ResolveCase {
  const char* ini;
  const char* raw;
  const char* expect;  // nullptr: refused
};

TEST(IniValues, RelativePathsCompleteWithTheIniFolder) {
  const std::string long_tail(250, 'q');
  const ResolveCase cases[] = {
      {"C:\\drv\\cfg\\x.ini", ".\\p.plx", "C:\\drv\\cfg\\p.plx"},
      {"C:\\drv\\cfg\\x.ini", "..\\..\\r\\p.plx", "C:\\r\\p.plx"},
      {"C:\\drv\\cfg\\x.ini", "..\\p.plx", "C:\\drv\\p.plx"},
      {"C:\\drv\\cfg\\x.ini", "..\\..\\..\\..\\p.plx", "C:\\p.plx"},  // never above the first separator
      {"C:\\drv\\cfg\\x.ini", ".plx", "plx"},
      {"C:\\drv\\cfg\\x.ini", ".", ""},
      {"C:\\drv\\cfg\\x.ini", "abs\\p.plx", "abs\\p.plx"},
      {"/etc/drv/cfg/x.ini", "./p.plx", "/etc/drv/cfg/p.plx"},
      {"/etc/drv/cfg/x.ini", "../../r/p.plx", "/etc/r/p.plx"},
      {"/etc/drv/cfg/x.ini", "../../../../../p.plx", "/p.plx"},
      {"/etc/drv/cfg/x.ini", "..\\mixed/p.plx", "/etc/drv/mixed/p.plx"},
      {"/etc/x.ini", "\"./a b.plx\"", "/etc/a b.plx"},
      {"/etc/x.ini", "/abs/p.plx", "/abs/p.plx"},
      {"/etc/x.ini", "./", "/etc/"},
  };
  for (const auto& c : cases) {
    std::string out = "unchanged";
    const bool ok = ResolveIniValue(c.ini, c.raw, kIniValueMax, &out);
    SCOPED_TRACE(std::string(c.ini) + " + " + c.raw);
    ASSERT_EQ(ok, c.expect != nullptr);
    if (ok) {
      EXPECT_EQ(out, c.expect);
    }
  }
  // Longer than the core's 259 characters, raw or completed: refused, never
  // cut into another path.
  std::string out = "unchanged";
  ASSERT_TRUE(ResolveIniValue("/etc/drv/x.ini", "./" + long_tail, kIniValueMax, &out));  // 9 + 250 = 259
  EXPECT_EQ(out, "/etc/drv/" + long_tail);
  EXPECT_FALSE(ResolveIniValue("/etc/drv/xy/x.ini", "./" + long_tail, kIniValueMax, &out));
  EXPECT_FALSE(ResolveIniValue("/x.ini", std::string(260, 'a'), kIniValueMax, &out));
  EXPECT_EQ(out, "/etc/drv/" + long_tail);  // left as it was
}

// A relative INI path completes as it is spelled while a value's ".."
// steps stay in its folder, and from the working folder where they climb
// above it: r/m1/x.ini reached from the working folder by a relative path,
// with "./" before it, and with a detour through "..". Each result names the
// same file as the INI path's absolute spelling gives.
TEST(IniValues, RelativeIniPathsCompleteAsTheirAbsoluteSpelling) {
  namespace fs = std::filesystem;
  TempDir dir;
  const std::string real = fs::canonical(dir.path()).string();
  for (const char* file : {"r/m1/p.plx", "r/common/p.plx", "r/r/common/p.plx", "r/m1/common/p.plx"}) {
    fs::create_directories(fs::path(real + "/" + file).parent_path());
    ASSERT_TRUE(vorn::fixtures::WriteFileText(real + "/" + file, file));
  }
  const std::string here = fs::canonical(fs::current_path()).string();
  const std::string rel = fs::path(real).lexically_relative(here).string();
  ASSERT_FALSE(rel.empty());
  const std::string absolute = real + "/r/m1/x.ini";
  const struct {
    std::string ini;
    std::string m1;      // "./p.plx"
    std::string common;  // "../common/p.plx"
    std::string r;       // "../../r/common/p.plx"
  } spellings[] = {
      {rel + "/r/m1/x.ini", rel + "/r/m1/p.plx", rel + "/r/common/p.plx", rel + "/r/common/p.plx"},
      {"./" + rel + "/r/m1/x.ini", "./" + rel + "/r/m1/p.plx", "./" + rel + "/r/common/p.plx",
       "./" + rel + "/r/common/p.plx"},
      // The climb above m1 meets "..": from the working folder.
      {rel + "/r/common/../m1/x.ini", rel + "/r/common/../m1/p.plx", rel + "/r/common/../common/p.plx",
       real + "/r/common/p.plx"},
  };
  for (const auto& s : spellings) {
    SCOPED_TRACE(s.ini);
    const struct {
      const char* raw;
      std::string expect;
    } cases[] = {
        {"./p.plx", s.m1},
        {"../common/p.plx", s.common},
        {"../../r/common/p.plx", s.r},
        {"../../../../../../../../../../../../../../../../../../../../p.plx", "/p.plx"},  // never above the root
        {".plx", "plx"},
        {"abs/p.plx", "abs/p.plx"},
    };
    for (const auto& c : cases) {
      std::string out, want;
      ASSERT_TRUE(ResolveIniValue(s.ini, c.raw, kIniValueMax, &out)) << c.raw;
      EXPECT_EQ(out, c.expect) << c.raw;
      ASSERT_TRUE(ResolveIniValue(absolute, c.raw, kIniValueMax, &want)) << c.raw;
      std::error_code ec;
      if (fs::exists(want)) {
        EXPECT_TRUE(fs::equivalent(out, want, ec)) << c.raw << ": " << out << " and " << want;
      }
    }
  }
}

// The working folder fills in only what a climb above a relative INI
// folder needs: a bare file name's values stay short from a deep working
// folder, "../" steps climb from it up to its root, and a link in the INI
// path is climbed as spelled, as its absolute spelling is; without a
// working folder, what needs one is refused.
TEST(IniValues, RelativeIniPathsFromTheWorkingFolder) {
  namespace fs = std::filesystem;
  TempDir dir;
  const std::string real = fs::canonical(dir.path()).string();
  const auto resolve = [](const std::string& ini, const std::string& raw) {
    std::string out;
    return ResolveIniValue(ini, raw, kIniValueMax, &out) ? out : "<refused>";
  };
  const auto absolute = [](const std::string& ini, const std::string& raw) {
    std::string out;
    return ResolveIniValue(ini, raw, kIniValueMax, &out, IniCompletion::kAbsolute) ? out : "<refused>";
  };
  {
    fs::create_directories(real + "/a/b");
    vorn::fixtures::InFolder in(real + "/a/b");
    EXPECT_EQ(resolve("x.ini", "./p.plx"), "p.plx");
    EXPECT_EQ(resolve("./x.ini", "./p.plx"), "./p.plx");
    EXPECT_EQ(resolve("x.ini", "../q.plx"), real + "/a/q.plx");
    EXPECT_EQ(resolve("./x.ini", "../../q.plx"), real + "/q.plx");
    EXPECT_EQ(resolve("m1/x.ini", "../q.plx"), "q.plx");
    EXPECT_EQ(resolve("m1/x.ini", "../../q.plx"), real + "/a/q.plx");
    EXPECT_EQ(resolve("../b/x.ini", "../q.plx"), "../q.plx");
    EXPECT_EQ(resolve("../b/x.ini", "../../q.plx"), real + "/q.plx");
    std::string up;
    for (int i = 0; i < 40; ++i) up += "../";
    EXPECT_EQ(resolve("x.ini", up + "p.plx"), "/p.plx");  // never above the root
    EXPECT_EQ(resolve("m1/x.ini", up + "p.plx"), "/p.plx");
    // Module paths: absolute, also where the spelling would do.
    EXPECT_EQ(absolute("x.ini", "./ht.so"), real + "/a/b/ht.so");
    EXPECT_EQ(absolute("./m1/x.ini", "./ht.so"), real + "/a/b/m1/ht.so");
    EXPECT_EQ(absolute("m1/x.ini", "../ht.so"), real + "/a/b/ht.so");
    EXPECT_EQ(absolute("m1/../x.ini", "../ht.so"), real + "/a/ht.so");
    EXPECT_EQ(absolute("/etc/m1/x.ini", "../ht.so"), "/etc/ht.so");  // a rooted path as before
    EXPECT_EQ(absolute("x.ini", "/lib/ht.so"), "/lib/ht.so");
    EXPECT_EQ(absolute("x.ini", "lib/ht.so"), "lib/ht.so");  // no "." start: as given
  }
  {
    // y/link -> r/m1: "link/x.ini" from y and its absolute spelling climb
    // the link's name to y, not to r.
    fs::create_directories(real + "/r/m1");
    fs::create_directories(real + "/y/common");
    fs::create_directory_symlink(real + "/r/m1", real + "/y/link");
    vorn::fixtures::InFolder in(real + "/y");
    const std::string spelled = "link/x.ini", rooted = real + "/y/link/x.ini";
    EXPECT_EQ(resolve(spelled, "../common/h.plx"), "common/h.plx");
    EXPECT_EQ(resolve(rooted, "../common/h.plx"), real + "/y/common/h.plx");
    EXPECT_EQ(resolve(spelled, "../../y/common/h.plx"), real + "/y/common/h.plx");
    EXPECT_EQ(resolve(rooted, "../../y/common/h.plx"), real + "/y/common/h.plx");
    EXPECT_EQ(resolve(spelled, "./h.plx"), "link/h.plx");
  }
  {
    // A working folder of 250 bytes: "./" values of a bare file name stay
    // short; a climb above it counts the working folder toward the limit.
    std::string deep = real;
    while (deep.size() + 11 < 240) deep += "/" + std::string(10, 'd');
    deep += "/" + std::string(250 - deep.size() - 1, 'e');
    ASSERT_EQ(deep.size(), 250u);
    fs::create_directories(deep);
    vorn::fixtures::InFolder in(deep);
    EXPECT_EQ(resolve("printer.ini", "./halftone.plx"), "halftone.plx");
    EXPECT_EQ(resolve("m1/printer.ini", "./halftone.plx"), "m1/halftone.plx");
    EXPECT_EQ(resolve("m1/printer.ini", "../halftone.plx"), "halftone.plx");
    EXPECT_EQ(resolve("printer.ini", "../" + std::string(40, 'h')), "<refused>");
    EXPECT_EQ(absolute("printer.ini", "./halftone.plx"), "<refused>");
  }
  {
    // A working folder that is gone: what needs it is refused, never
    // completed with fewer steps.
    fs::create_directory(real + "/gone");
    vorn::fixtures::InFolder in(real + "/gone");
    fs::remove(real + "/gone");
    EXPECT_EQ(resolve("x.ini", "./p.plx"), "p.plx");
    EXPECT_EQ(resolve("m1/x.ini", "../p.plx"), "p.plx");
    EXPECT_EQ(resolve("x.ini", "../p.plx"), "<refused>");
    EXPECT_EQ(resolve("m1/x.ini", "../../p.plx"), "<refused>");
    EXPECT_EQ(absolute("x.ini", "./p.plx"), "<refused>");
  }
}

class IniItemsTest : public testing::Test {
 protected:
  std::string Write(const IniBuilder& b) {
    const std::string path = dir / "cfg/job.ini";
    std::filesystem::create_directories(dir / "cfg");
    EXPECT_TRUE(b.Write(path));
    return path;
  }
  // The INI file at path, parsed once as the core does at creation.
  static CIniSettings Loaded(const std::string& path) {
    CIniSettings ini;
    EXPECT_EQ(ini.Load(path.c_str()), VORN_OK) << path;
    return ini;
  }
  static const std::string* Path(const std::vector<IniPathItem>& items, uint32_t id) {
    for (const auto& i : items) {
      if (i.id == id) return &i.text;
    }
    return nullptr;
  }
  TempDir dir;
};

TEST_F(IniItemsTest, PathKeysPreferTheSpoolTypeSuffix) {
  const std::string ini = Write(IniBuilder()
                                    .Key("PM5", "a.plx")
                                    .Key("PM", "b.plx")
                                    .Key("HT-1", "/lib/ht-unset.so")
                                    .Key("HT", "/lib/ht.so")
                                    .Key("TX3", "")  // empty: the plain key is taken
                                    .Key("TX", "./tx.so")
                                    .Key("ZR", "../zr.bin"));
  const std::string folder = dir / "cfg/";
  for (int spool : {-1, 0, 3, 5}) {
    std::vector<IniPathItem> paths;
    ASSERT_EQ(ReadIniPathKeys(Loaded(ini), &paths, spool, nullptr), VORN_OK);
    SCOPED_TRACE(spool);
    ASSERT_FALSE(paths.empty());
    EXPECT_EQ(paths[0].id, kParamIniFolder);  // the folder comes first
    EXPECT_EQ(paths[0].text, folder);
    EXPECT_EQ(*Path(paths, 262), spool == 5 ? "a.plx" : "b.plx");
    EXPECT_EQ(*Path(paths, 263), spool == -1 ? "/lib/ht-unset.so" : "/lib/ht.so");
    EXPECT_EQ(*Path(paths, 265), folder + "tx.so");
    EXPECT_EQ(*Path(paths, 313), dir / "zr.bin");
    EXPECT_EQ(Path(paths, 268), nullptr);  // keys without a value are not items
  }
  // The items follow the order of the key table: CR, PM, HR, HT, TX, ... ZR.
  std::vector<IniPathItem> paths;
  ASSERT_EQ(ReadIniPathKeys(Loaded(ini), &paths, 0, nullptr), VORN_OK);
  std::vector<uint32_t> ids;
  for (const auto& p : paths) ids.push_back(p.id);
  EXPECT_EQ(ids, (std::vector<uint32_t>{261, 262, 263, 265, 313}));
}

// Of a relative INI path, the module keys give absolute paths (a module
// loads by no other) and the other keys keep the INI path's spelling.
TEST_F(IniItemsTest, ModuleKeysOfARelativeIniPathAreAbsolute) {
  namespace fs = std::filesystem;
  Write(IniBuilder()
            .Key("HT", "./ht.so")
            .Key("TX", "../tx.so")
            .Key("ZM", "zm.so")
            .Key("PM", "./pm.plx")
            .Key("HR", "../hr.plx"));
  const std::string real = fs::canonical(dir.path()).string();
  const std::string rel = fs::path(real).lexically_relative(fs::canonical(fs::current_path())).string();
  std::vector<IniPathItem> paths;
  ASSERT_EQ(ReadIniPathKeys(Loaded(rel + "/cfg/job.ini"), &paths, 0, nullptr), VORN_OK);
  EXPECT_EQ(*Path(paths, kParamHtModulePath), real + "/cfg/ht.so");
  EXPECT_EQ(*Path(paths, kParamWeaveModulePath), real + "/tx.so");
  EXPECT_EQ(*Path(paths, kParamInkModulePath), "zm.so");  // as given: refused when the module loads
  EXPECT_EQ(*Path(paths, kParamPrintModeFile), rel + "/cfg/pm.plx");
  EXPECT_EQ(*Path(paths, kParamHalftoneResource), rel + "/hr.plx");
}

TEST_F(IniItemsTest, OverlongValuesAreRefusedNotCut) {
  const std::string ini = Write(IniBuilder().Key("PM", std::string("/").append(259, 'p')).Key("HR", "/hr"));
  std::vector<IniPathItem> paths;
  EXPECT_EQ(ReadIniPathKeys(Loaded(ini), &paths, 0, nullptr), VORN_ERR_PARAM_OUTRANGE | VORN_LAYER_INI);
  EXPECT_EQ(Path(paths, 262), nullptr);
  const std::string ok = Write(IniBuilder().Key("PM", std::string("/").append(258, 'p')));
  paths.clear();
  ASSERT_EQ(ReadIniPathKeys(Loaded(ok), &paths, 0, nullptr), VORN_OK);
  EXPECT_EQ(Path(paths, 262)->size(), 259u);
  // An INI path of 260 characters or more.
  std::string long_ini = std::string("/").append(300, 'i');
  CIniSettings long_settings;
  long_settings.Load(long_ini.c_str());  // no such file: the path is kept
  EXPECT_EQ(ReadIniPathKeys(long_settings, &paths, 0, nullptr), VORN_ERR_BUFFER_SMALL);
  EXPECT_EQ(ReadIniPathKeys(CIniSettings(), &paths, 0, nullptr), VORN_ERR_PARAM_NOT_SUPPORT);
}

TEST_F(IniItemsTest, NumericItemsAndTheEffectiveSpoolType) {
  struct Case {
    const char* def_spool;  // nullptr: no DefSpoolType line
    int32_t host;
    std::vector<std::pair<uint32_t, int32_t>> expect;
  };
  const Case cases[] = {
      {nullptr, -1, {{289, 4}, {270, 3}}},
      {nullptr, 3, {{289, 4}, {270, 3}, {308, 3}}},
      {"5", -1, {{289, 4}, {270, 3}, {308, 5}}},
      {"5", 3, {{289, 4}, {270, 3}, {308, 3}}},  // an explicit host type stands
      {"-4", -1, {{289, 4}, {270, 3}}},
  };
  for (const Case& c : cases) {
    IniBuilder b;
    b.Key("HT_ThreadNum", "4").Key("TX_SpoolBufferSize", "-2").Key("LogLevel", "3").Key("PM", "p.plx");
    if (c.def_spool != nullptr) b.Key("DefSpoolType", c.def_spool);
    const std::string ini = Write(b);
    std::vector<IniPathItem> paths;
    std::vector<IniNumericItem> numbers;
    ASSERT_EQ(ReadIniKeys(Loaded(ini), &paths, &numbers, c.host, nullptr), VORN_OK);
    std::vector<std::pair<uint32_t, int32_t>> got;
    for (const auto& n : numbers) got.emplace_back(n.id, n.value);
    EXPECT_EQ(got, c.expect) << (c.def_spool ? c.def_spool : "none") << " host " << c.host;
  }
  // DefSpoolType also picks the path keys' suffix.
  const std::string ini = Write(IniBuilder().Key("DefSpoolType", "5").Key("PM5", "five.plx").Key("PM", "p.plx"));
  std::vector<IniPathItem> paths;
  std::vector<IniNumericItem> numbers;
  ASSERT_EQ(ReadIniKeys(Loaded(ini), &paths, &numbers, -1, nullptr), VORN_OK);
  EXPECT_EQ(*Path(paths, 262), "five.plx");
  paths.clear();
  numbers.clear();
  ASSERT_EQ(ReadIniKeys(Loaded(ini), &paths, &numbers, 3, nullptr), VORN_OK);
  EXPECT_EQ(*Path(paths, 262), "p.plx");
  EXPECT_EQ(ReadIniKeys(CIniSettings(), &paths, &numbers, 3, nullptr), VORN_ERR_PARAM_NOT_SUPPORT);
}

TEST_F(IniItemsTest, NumbersThatCannotBeTakenAreRefusedNamingTheKey) {
  CCoreTraceLog trace;  // keeps the last-error text while it has a log folder
  ASSERT_TRUE(trace.SetLogFolder(dir.path().c_str()));
  const struct {
    const char* key;
    const char* value;
  } refused[] = {
      {"HT_ThreadNum", "four"},        {"TX_SpoolBufferSize", "64MB"}, {"LogLevel", "0x2"},
      {"DefSpoolType", "5x"},          {"HT_ThreadNum", "99999999999"},  // beyond 32 bits
      {"DefSpoolType", "8"},           {"DefSpoolType", "2147483647"},   // no spool type
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(std::string(c.key) + "=" + c.value);
    trace.ClearErrorText();
    const std::string ini = Write(IniBuilder().Key("PM", "p.plx").Key(c.key, c.value));
    std::vector<IniPathItem> paths;
    std::vector<IniNumericItem> numbers;
    EXPECT_EQ(ReadIniKeys(Loaded(ini), &paths, &numbers, -1, &trace), VORN_ERR_PARAM_OUTRANGE | VORN_LAYER_INI);
    EXPECT_NE(std::string(trace.GetErrorText()).find(c.key), std::string::npos) << trace.GetErrorText();
  }
  // What the stages clamp is taken as it stands (16 threads, a 4095 MB
  // ring at most), and a sign is allowed.
  const std::string ini = Write(IniBuilder()
                                    .Key("HT_ThreadNum", "100")
                                    .Key("TX_SpoolBufferSize", "100000")
                                    .Key("DefSpoolType", "+7")
                                    .Key("PM", "p.plx"));
  std::vector<IniPathItem> paths;
  std::vector<IniNumericItem> numbers;
  ASSERT_EQ(ReadIniKeys(Loaded(ini), &paths, &numbers, -1, &trace), VORN_OK);
  std::vector<std::pair<uint32_t, int32_t>> got;
  for (const auto& n : numbers) got.emplace_back(n.id, n.value);
  EXPECT_EQ(got, (std::vector<std::pair<uint32_t, int32_t>>{{289, 100}, {300, 100000}, {308, 7}}));
}

TEST_F(IniItemsTest, CommandResourceKeysOfTheirOwnSpoolTypes) {
  const std::string ini = Write(IniBuilder().Key("CR", "/cr.bin").Key("C3", "/c3.bin").Key("CD", "/cd.bin"));
  const struct {
    int32_t spool;
    const char* expect;
  } cases[] = {{0, "/cr.bin"}, {5, "/c3.bin"}, {6, "/cd.bin"}, {7, "/cr.bin"}};
  for (const auto& c : cases) {
    vorn_test::FakePrintModeSource source;
    source.AddCoreParams();
    CParamStore store;
    CParamManager manager;
    manager.SetStore(&store);
    manager.SetResource(&source);
    std::vector<IniPathItem> paths;
    std::vector<IniNumericItem> numbers;
    ASSERT_EQ(ReadIniKeys(Loaded(ini), &paths, &numbers, c.spool, nullptr), VORN_OK);
    ASSERT_EQ(manager.InitParamManager(&paths, &numbers), VORN_OK);
    ASSERT_EQ(ReadIniCommandKeys(Loaded(ini), c.spool, &manager, nullptr), VORN_OK);
    char text[64] = {};
    int32_t n = sizeof text;
    ASSERT_EQ(manager.GetValueCopy(kParamCommandFile, text, &n, 0), VORN_OK);
    EXPECT_STREQ(text, c.expect) << c.spool;
  }
}

}  // namespace
