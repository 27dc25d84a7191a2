// Whole jobs on the sample printer's files through the core's exports: the
// print-mode, command, weave and ink resources with the real weave and ink
// modules behind a stand-in halftone module (which passes each input byte's
// top bits through as the dot level, tests/support/standin_control.h), so
// that what the core and the weave module make of the files is checked
// without the engine; and each file of the printer damaged in turn, refused
// with its module's code and message and no crash.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/sample_printer/printer_job.h"
#include "tests/support/host_picture.h"
#include "tests/support/program_run.h"
#include "tests/support/standin_control.h"
#include "tools/fixtures/temp_dir.h"

namespace vorn_test {
namespace {

using namespace vorn::sample_printer;
using vorn::sample_host::RunJob;

constexpr int32_t kWidth = 96, kHeight = 40;

std::string LibDir() { return VORN_LIB_DIR; }
std::string StandinDir() { return LibDir() + "/standin"; }

// R = 8 x, G = 255 - 6 y, B = x y: every dot level of every ink somewhere.
HostImage Picture() {
  return RgbPicture(kWidth, kHeight, [](int x, int y) {
    return std::array<uint8_t, 3>{static_cast<uint8_t>(8 * x), static_cast<uint8_t>(255 - 6 * y),
                                  static_cast<uint8_t>(x * y)};
  });
}

class SamplePrinterJob : public ::testing::Test {
 protected:
  SamplePrinterJob() {
    MakeLogFolders(dir_.path());
    ht_.Reset();
  }

  // The printer with the stand-in halftone module set up as the engine's
  // output would be: core ink codes out, the engine's ink codes as the
  // output order.
  PrinterFiles Printer(const Model& model, int32_t bits, int32_t width = kWidth) {
    Modules modules = BuildTreeModules(LibDir());
    modules.halftone = StandinDir() + "/" + vorn::standin::kHt;
    const PrinterFiles files = WritePrinter(dir_ / model.name, model, modules, 1);
    ht_.SetOption("bits", bits);
    ht_.SetOption("width", width);
    ht_.SetOption("inks", model.inks);
    ht_.SetOption("pixel_step", 3);
    ht_.SetData("ink_codes", std::vector<int32_t>(kCoreInkCodes.begin(), kCoreInkCodes.begin() + model.inks));
    ht_.SetData("ink_order", std::vector<uint8_t>(kEngineInkCodes.begin(), kEngineInkCodes.begin() + model.inks));
    return files;
  }

  HostResult Print(const PrinterFiles& files, const HostImage& image, int32_t spool, int32_t band, int32_t mode) {
    HostOptions o;
    o.ini = files.ini;
    o.spool_type = spool;
    o.band_lines = band;
    o.print_mode = mode;
    return RunJob(o, image);
  }

  vorn::fixtures::TempDir dir_;
  vorn::fixtures::EnvOverride diag_{"VORN_DIAG_ROOT", dir_.path()};
  vorn::fixtures::EnvOverride clock_{"SOURCE_DATE_EPOCH", "1736067600"};
  vorn::standin::StandinControl ht_{StandinDir() + "/" + vorn::standin::kHt};
};

// The planes of spool type 3 are dot for dot what the decoder rebuilds from
// the printer stream of spool type 0, in both bit depths and every band
// height; the same page twice gives the same bytes.
TEST_F(SamplePrinterJob, StreamDecodesToTheHalftonePlanes) {
  const HostImage image = Picture();
  for (const Model& model : Models()) {
    for (const auto& [mode, bits] : {std::pair{0, 2}, std::pair{1, 1}}) {
      const PrinterFiles files = Printer(model, bits);
      for (int32_t band : {1, 7, 64}) {
        SCOPED_TRACE(testing::Message() << model.name << " mode " << mode << ", band " << band);
        const HostResult planes = Print(files, image, 3, band, mode);
        ASSERT_TRUE(planes.ok) << planes.message;
        const HostResult stream = Print(files, image, 0, band, mode);
        ASSERT_TRUE(stream.ok) << stream.message;
        const std::map<int32_t, DotPlane> callback = CallbackPlanes(planes.output);
        ASSERT_EQ(callback.size(), static_cast<size_t>(model.inks));
        EXPECT_EQ(callback.at(201).height, kHeight);
        ExpectSamePlanes(callback, vorn::tools::DecodeStream(stream.output));
        EXPECT_EQ(Print(files, image, 0, band, mode).output, stream.output);
      }
    }
  }
}

// The command records of the printer reach the stream as the decoder's
// ESC ( commands: job resolution, paper size, bits per dot.
TEST_F(SamplePrinterJob, CommandRecordsCarryTheJobsValues) {
  const PrinterFiles files = Printer(Models()[0], 1);
  const HostResult r = Print(files, Picture(), 0, 64, 1);
  ASSERT_TRUE(r.ok) << r.message;
  const vorn::tools::DecodedStream d = vorn::tools::DecodeStream(r.output);
  ASSERT_TRUE(d.ok) << d.error;
  std::map<char, std::vector<uint8_t>> seen;
  for (const vorn::tools::Command* c : d.Of(vorn::tools::CommandKind::kOther)) seen[static_cast<char>(c->letter)] = c->parameters;
  EXPECT_EQ(seen['D'], (std::vector<uint8_t>{0xD0, 0x02}));  // 720 dpi
  EXPECT_EQ(seen['m'], (std::vector<uint8_t>{1}));           // 1 bit
  ASSERT_EQ(seen['S'].size(), 8u);
  for (char letter : {'I', 'P', 'E', 'j', 'Z', 'T'}) EXPECT_EQ(seen.count(letter), 1u) << letter;
}

// The ink module's estimate with the sample printer's ink resource: a page
// half covered needs about half the ink of the page fully covered.
TEST_F(SamplePrinterJob, InkEstimateFollowsTheCoverage) {
  const PrinterFiles files = Printer(Models()[0], 2);
  HostImage full = FlatImage(kWidth, kHeight, 0, 0, 0);  // every stand-in ink at level 0 ...
  for (uint8_t& v : full.pixels) v = 255;                // ... or 3: the bytes pass through
  HostImage half = full;
  for (size_t i = 0; i < half.pixels.size() / 2; ++i) half.pixels[i] = 0;
  const HostResult a = Print(files, full, 0, 16, 0);
  const HostResult b = Print(files, half, 0, 16, 0);
  ASSERT_TRUE(a.ok) << a.message;
  ASSERT_TRUE(b.ok) << b.message;
  ASSERT_EQ(a.ink_estimate.size(), 4u);
  ASSERT_EQ(b.ink_estimate.size(), 4u);
  for (size_t k = 0; k < 4; ++k) {
    EXPECT_EQ(a.ink_estimate[k].first, kCoreInkCodes[k]);
    EXPECT_GT(a.ink_estimate[k].second, 0);
    EXPECT_NEAR(b.ink_estimate[k].second, a.ink_estimate[k].second / 2.0, a.ink_estimate[k].second * 0.05 + 1);
  }
  EXPECT_EQ(vorn::sample_host::InkEstimateLine(a).rfind("ink estimate: cyan (201) ", 0), 0u);
}

// Each file of the printer, cut to half its size, is refused with the code
// of the layer that reads it and a message saying where it is damaged,
// through the exports; the host reports failure. (The halftone resource is
// read by the engine: its damage is a case of the real-module tests.)
TEST_F(SamplePrinterJob, DamagedFilesAreRefusedWithWhatIsWrong) {
  const struct {
    const char* key;
    // Part of the host's failure text, with the file's path.
    std::function<std::string(const PrinterFiles&)> message;
  } cases[] = {
      // A directory cut off at the end: its length is named with its item
      // (the count is the directory's length, which follows the printer's
      // parameters).
      {"PM",
       [](const PrinterFiles& f) {
         return "VORN_CreateInstance2 failed with 0x07000000: PMI path or PMI file analysis error [" + f.print_mode +
                "]: item 0x4000000A: count ";
       }},
      {"CR",
       [](const PrinterFiles& f) {
         return "VORN_CreateInstance2 failed with 0x06000000: Command resource file damaged [" + f.commands +
                "]: at record ";
       }},
      {"XR",
       [](const PrinterFiles& f) {
         return "VORN_CreateInstance2 failed with 0x07000000: Travex resource file or path wrong [" + f.weave +
                "]: item 0x40000016: count 86 does not fit its block";
       }},
      {"ZR",
       [](const PrinterFiles&) {
         return std::string("VORN_CreateInstance2 failed with 0x7F000000: Ink consumption calculation module initialize error");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    const PrinterFiles files = Printer(Models()[0], 2);
    const std::map<std::string, std::string> paths = {
        {"PM", files.print_mode}, {"CR", files.commands}, {"XR", files.weave}, {"ZR", files.ink}};
    const std::string& path = paths.at(c.key);
    std::filesystem::resize_file(path, std::filesystem::file_size(path) / 2);
    const HostResult r = Print(files, Picture(), 0, 16, 0);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.message.find(c.message(files)), std::string::npos) << r.message;
  }
}

// The sample host program on a damaged printer: exit 1, the message, and
// the output of an earlier run as it was, with no new file beside it.
TEST_F(SamplePrinterJob, HostProgramKeepsAnEarlierOutputOnFailure) {
  const PrinterFiles files = WritePrinter(dir_ / "program", Models()[0], BuildTreeModules(LibDir()), 1);
  const Chart chart = MakeChart(64, 32);
  std::string error;
  ASSERT_TRUE(WriteChartPng(chart, dir_ / "chart.png", &error)) << error;
  std::filesystem::resize_file(files.commands, 10);
  const std::string out = dir_ / "out.prn";
  std::ofstream(out) << "an earlier run";
  const std::string command = std::string(VORN_BIN_DIR) + "/vorn_sample_host " + files.ini + " " + (dir_ / "chart.png") +
                              " " + out + " 2>" + (dir_ / "err.txt");
  const int status = std::system(command.c_str());
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(vorn::fixtures::ReadFileText(out), "an earlier run");
  int regular = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir_.path())) regular += e.is_regular_file() ? 1 : 0;
  EXPECT_EQ(regular, 3);  // the chart, the output and the message
  std::ifstream err(dir_ / "err.txt");
  const std::string text((std::istreambuf_iterator<char>(err)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("vorn_sample_host: VORN_CreateInstance2 failed with 0x"), std::string::npos) << text;
}

// The program writes the same printer and chart on every run, and names
// the real modules of the build tree.
TEST_F(SamplePrinterJob, ProgramWritesTheSameFilesEveryRun) {
  const std::string program = std::string(VORN_BIN_DIR) + "/vorn_sample_printer --lib " + LibDir() + " ";
  for (const char* run : {"a", "b"}) {
    ASSERT_EQ(std::system((program + (dir_ / run) + " >/dev/null").c_str()), 0) << run;
  }
  int files = 0;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir_ / "a")) {
    if (!e.is_regular_file()) continue;
    const std::string other = (dir_ / "b") + "/" + std::filesystem::relative(e.path(), dir_ / "a").string();
    const auto read = [](const std::string& path) {
      std::ifstream in(path, std::ios::binary);
      return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    const std::string bytes = read(e.path().string());
    EXPECT_FALSE(bytes.empty()) << e.path();
    if (e.path().filename() == "printer.ini" || e.path().filename() == "stacked.ini") {
      // The modules' soname files.
      for (const std::string& key : {"HT=" + LibDir() + "/libvornht.so.1\n", "TX=" + LibDir() + "/libpeldapi.so.1\n",
                                    "ZM=" + LibDir() + "/libzumod.so.1\n"}) {
        EXPECT_NE(bytes.find(key), std::string::npos) << key << bytes;
      }
    }
    EXPECT_EQ(bytes, read(other)) << e.path();
    ++files;
  }
  // The chart; per model the two INI files and their print-mode resources,
  // five further resources (the stacked mode's command resource of spool
  // type 5 among them) and the preview inks; for the six-ink model the
  // print-mode resource of the stacked page commands.
  EXPECT_EQ(files, 1 + 2 * 10 + 1);
  EXPECT_EQ(std::system((program + " >/dev/null 2>&1").c_str()) == 0, false);
}

// A module folder that lacks one of the three modules the INI files name is
// refused, naming those it lacks, before anything is written.
TEST_F(SamplePrinterJob, ProgramRefusesAFolderWithoutTheModules) {
  const std::string some = dir_ / "some";
  std::filesystem::create_directories(some);
  for (const char* name : {"libvornht.so.1", "libzumod.so.1"}) {
    std::filesystem::create_symlink(LibDir() + "/" + name, some + "/" + name);
  }
  // The development links alone are not what the INI files name.
  const std::string links = dir_ / "links";
  std::filesystem::create_directories(links);
  for (const char* name : {"libvornht.so", "libpeldapi.so", "libzumod.so"}) {
    std::filesystem::create_symlink(LibDir() + "/" + name, links + "/" + name);
  }
  const std::string all = "libvornht.so.1, libpeldapi.so.1, libzumod.so.1";
  const struct {
    std::string lib, lacks;
  } cases[] = {{StandinDir(), all}, {some, "libpeldapi.so.1"}, {links, all}, {dir_ / "none", all}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lib);
    const std::string out = dir_ / "printer";
    const std::string command = std::string(VORN_BIN_DIR) + "/vorn_sample_printer --lib " + c.lib + " " + out +
                                " >/dev/null 2>" + (dir_ / "err.txt");
    const int status = std::system(command.c_str());
    EXPECT_EQ(WEXITSTATUS(status), 2);
    EXPECT_EQ(vorn::fixtures::ReadFileText(dir_ / "err.txt"),
              "vorn_sample_printer: bad argument --lib " + c.lib + ": the folder lacks " + c.lacks +
                  "\nusage: vorn_sample_printer [--lib DIR] [--threads N] [--chart-dpi D] FOLDER\n");
    EXPECT_FALSE(std::filesystem::exists(out));
  }
}

// Every entry of a folder and its subfolders: a file's bytes, a link's
// target, a folder as "/".
std::map<std::string, std::string> Contents(const std::string& folder) {
  std::map<std::string, std::string> files;
  for (const auto& e : std::filesystem::recursive_directory_iterator(folder)) {
    const std::string name = std::filesystem::relative(e.path(), folder).string();
    files[name] = e.is_symlink()     ? "@" + std::filesystem::read_symlink(e.path()).string()
                  : e.is_directory() ? "/"
                                     : vorn::fixtures::ReadFileText(e.path().string());
  }
  return files;
}

// A summary that standard output does not take fails the run, the printer
// being in place all the same. A run that fails midway keeps that printer
// byte for byte, leaves no file of its own and prints no summary: a file
// it cannot write (a full device in place of the chart, the last file,
// written in place) or a folder it cannot make (a file in its place). The
// run asks for another thread count, which every INI file would carry.
TEST_F(SamplePrinterJob, AFailedProgramRunKeepsTheEarlierPrinter) {
  const std::string folder = dir_ / "printer", aside = dir_ / "aside";
  const std::string program = std::string(VORN_BIN_DIR) + "/vorn_sample_printer --lib " + LibDir() + " ";
  const ProgramRun full = Shell(dir_.path(), program + folder + " >/dev/full");
  EXPECT_EQ(full.exit, 1);
  EXPECT_EQ(full.err, "vorn_sample_printer: cannot write the summary to standard output: No space left on device\n");
  ASSERT_NE(vorn::fixtures::ReadFileText(folder + "/cmyk6/stacked.ini").find("\nHT_ThreadNum=4\n"), std::string::npos);
  const struct {
    const char* name;  // in the folder
    bool full;         // a link to /dev/full in its place, else a file in place of the folder
    const char* error;
  } cases[] = {
      {"chart.png", true, "cannot write FOLDER/chart.png: No space left on device"},
      {"cmyk6", false, "cannot make the folder FOLDER/cmyk6: a file that is no folder is there"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = folder + "/" + c.name;
    std::filesystem::rename(path, aside);
    if (c.full) {
      std::filesystem::create_symlink("/dev/full", path);
    } else {
      ASSERT_TRUE(vorn::fixtures::WriteFileText(path, "no folder"));
    }
    const auto before = Contents(folder);
    const ProgramRun r = Shell(dir_.path(), program + "--threads 2 " + folder);
    EXPECT_EQ(r.exit, 1);
    std::string error = c.error;
    error.replace(error.find("FOLDER"), 6, folder);
    EXPECT_EQ(r.err, "vorn_sample_printer: " + error + "\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(Contents(folder), before);
    std::filesystem::remove(path);
    std::filesystem::rename(aside, path);
  }
}

// A relative module folder is taken in the working folder: the INI files
// name the modules by absolute path, so the host prints with them from
// anywhere; its "." parts and doubled and trailing separators are left
// out, as "//" would start a comment in an INI file.
TEST_F(SamplePrinterJob, ProgramTakesARelativeModuleFolder) {
  const std::string relative = std::filesystem::relative(LibDir(), dir_.path()).string();
  const ProgramRun r = Shell(dir_.path(), std::string(VORN_BIN_DIR) + "/vorn_sample_printer --lib ./" + relative +
                                              "/.// printer");
  ASSERT_EQ(r.exit, 0) << r.err;
  const std::string ini = vorn::fixtures::ReadFileText(dir_ / "printer/cmyk4/printer.ini");
  EXPECT_EQ(ini.find("//"), std::string::npos) << ini;
  const std::string folder = std::filesystem::path(dir_.path()).lexically_normal().string() + "/" + relative;
  EXPECT_NE(ini.find("\nHT=" + folder + "/libvornht.so.1\n"), std::string::npos) << ini;
  std::string error;
  ASSERT_TRUE(WriteChartPng(MakeChart(16, 8), dir_ / "small.png", &error)) << error;
  const ProgramRun host = Shell("/",
                                std::string(VORN_BIN_DIR) + "/vorn_sample_host --resolution 360 " +
                                    (dir_ / "printer/cmyk4/printer.ini") + " " + (dir_ / "small.png") + " " +
                                    (dir_ / "small.prn"),
                                dir_.path());
  EXPECT_EQ(host.exit, 0) << host.err;
}

// A bad command line names what is wrong in the words of the other tools.
// A module folder is refused when the INI files could not give its module
// paths back as written: one longer than the core takes, or with what an
// INI line takes as its own in it.
TEST_F(SamplePrinterJob, ProgramNamesWhatIsWrongWithTheCommandLine) {
  const std::string module = LibDir() + "/libvornht.so.1";
  const std::string base = std::filesystem::path(dir_.path()).lexically_normal().string();
  // Two folders below base that make the halftone module's path 260 bytes
  // long: base, "/", a, "/", b, "/libvornht.so.1".
  ASSERT_LT(base.size(), 240u);
  const size_t a = (243 - base.size()) / 2, b = 243 - base.size() - a;
  const std::string deep = base + "/" + std::string(a, 'a') + "/" + std::string(b, 'b');
  const std::string key = base + "/key=value", section = base + "/[section]";
  for (const std::string& folder : {deep, key, section}) {
    std::filesystem::create_directories(folder);
    for (const char* name : {"libvornht.so.1", "libpeldapi.so.1", "libzumod.so.1"}) {
      std::filesystem::create_symlink(LibDir() + "/" + name, folder + "/" + name);
    }
  }
  const auto cannot_name = [](const std::string& folder, const std::string& why) {
    return "bad argument --lib " + folder + ": the INI files cannot name " + folder + "/libvornht.so.1: " + why;
  };
  const struct {
    std::string arguments, error;
  } cases[] = {
      {"--lib " + module + " printer", "bad argument --lib " + module + ": it is no folder"},
      {"--bogus x printer", "unknown option --bogus"},
      {"--lib " + deep + " printer",
       cannot_name(deep, "it is 260 bytes long, longer than the 259 an INI value may have")},
      {"--lib " + key + " printer", cannot_name(key, "it holds \"=\", which ends the key of an INI line")},
      {"--lib '" + section + "' printer",
       cannot_name(section, "it holds \"[\" and then \"]\", which make an INI line a section header")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    const ProgramRun r =
        Shell(dir_.path(), std::string(VORN_BIN_DIR) + "/vorn_sample_printer " + c.arguments);
    EXPECT_EQ(r.exit, 2);
    EXPECT_EQ(r.err, "vorn_sample_printer: " + c.error +
                         "\nusage: vorn_sample_printer [--lib DIR] [--threads N] [--chart-dpi D] FOLDER\n");
    EXPECT_FALSE(std::filesystem::exists(dir_ / "printer"));
  }
}

}  // namespace
}  // namespace vorn_test
