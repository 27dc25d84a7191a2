// The sample host's program on its own files: an output that is a file the
// run reads is refused and stays as it was; standard output gets the stream
// alone; a picture that gives no resolution prints in every mode of the
// sample printer.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/support/host_picture.h"
#include "tools/fixtures/job_files.h"
#include "tools/fixtures/temp_dir.h"
#include "tools/stream_decoder/stream_decoder.h"
#include "tools/stream_decoder/stream_kinds.h"
#include "whole_job_env.h"

namespace vorn_test {
namespace {

using vorn::fixtures::ReadFileBytes;
using vorn::fixtures::ReadFileText;

struct Outcome {
  int exit = -1;
  std::string out, err;
};

// `command` through the shell in `folder`, its standard output and error
// into files of `folder` unless the command sends them elsewhere.
Outcome Shell(const std::string& folder, const std::string& command) {
  const std::string out = folder + "/.stdout", err = folder + "/.stderr";
  const int status = std::system(("cd '" + folder + "' && { " + command + " ; } >" + out + " 2>" + err).c_str());
  Outcome r{WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadFileText(out), ReadFileText(err)};
  std::filesystem::remove(out);
  std::filesystem::remove(err);
  return r;
}

std::string Host() { return std::string(VORN_BIN_DIR) + "/vorn_sample_host"; }

// Every file in a folder and its subfolders and its bytes (a link or a
// folder stands as such).
std::map<std::string, std::vector<uint8_t>> Contents(const std::string& folder) {
  std::map<std::string, std::vector<uint8_t>> files;
  for (const auto& e : std::filesystem::recursive_directory_iterator(folder)) {
    const std::string name = std::filesystem::relative(e.path(), folder).string();
    files[name] = e.is_symlink()     ? std::vector<uint8_t>{'@'}
                  : e.is_directory() ? std::vector<uint8_t>{'/'}
                                     : ReadFileBytes(e.path().string());
  }
  return files;
}

// Each file the run reads, named as the output in some spelling, is
// refused before anything is written, with both paths in the message.
TEST(SampleHostProgram, RefusesAnOutputThatTheRunReads) {
  vorn::fixtures::TempDir dir;
  vorn::fixtures::JobFiles job = vorn::fixtures::WriteJobFiles(dir.path(), vorn::fixtures::StandinModules(StandinDir()));
  // Spool type 5's own command resource, which stands for CR's.
  ASSERT_TRUE(vorn::fixtures::WriteFileText(dir / "c3.res", "commands of spool type 5"));
  job.Set("C3", "./c3.res");
  ASSERT_TRUE(job.WriteIni());
  ASSERT_TRUE(vorn::fixtures::WriteFileBytes(dir / "page.ppm", PnmBytes(RgbPicture(8, 2, [](int x, int) {
                                               return std::array<uint8_t, 3>{static_cast<uint8_t>(32 * x), 0, 255};
                                             }))));
  std::filesystem::create_symlink("job.ini", dir / "ini.link");
  std::filesystem::create_directory(dir / "sub");
  std::filesystem::create_symlink("../pm.plx", dir / "sub/pm.link");
  std::filesystem::create_hard_link(dir / "halftone.plx", dir / "halftone.hard");
  const struct {
    const char* output;  // in the job folder
    const char* spool;
    std::string read;  // the file as the run names it, and what it is
  } cases[] = {
      {"job.ini", "0", dir / "job.ini (the INI file)"},
      {"./page.ppm", "0", "page.ppm (the picture)"},
      {"ini.link", "0", dir / "job.ini (the INI file)"},
      {"pm.plx", "0", dir / "pm.plx (INI key PM)"},
      {"sub/pm.link", "0", dir / "pm.plx (INI key PM)"},
      {"halftone.hard", "0", dir / "halftone.plx (INI key HR)"},
      {"c3.res", "5", dir / "c3.res (INI key C3)"},
      {"commands.res", "5", dir / "commands.res (INI key CR)"},
  };
  const auto before = Contents(dir.path());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.output);
    const Outcome r =
        Shell(dir.path(), Host() + " --spool-type " + c.spool + " " + job.ini + " page.ppm " + c.output);
    EXPECT_EQ(r.exit, 1);
    EXPECT_EQ(r.err, "vorn_sample_host: cannot write " + std::string(c.output) + ": it is " + c.read +
                         ", which the run reads\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(Contents(dir.path()), before);
  }
  // Named outright, the output of a file the INI file does not name is written.
  const Outcome ok = Shell(dir.path(), Host() + " " + job.ini + " page.ppm out.bin");
  EXPECT_EQ(ok.exit, 0) << ok.err;
  EXPECT_FALSE(ReadFileBytes(dir / "out.bin").empty());
}

// The sample printer, written once by its program, and pictures that give
// no resolution: a grey PGM and an RGB PNG without pHYs.
class SampleHostOnThePrinter : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new vorn::fixtures::TempDir;
    const Outcome r = Shell(dir_->path(), std::string(VORN_BIN_DIR) + "/vorn_sample_printer " + dir_->path());
    ASSERT_EQ(r.exit, 0) << r.err;
    vorn::sample_host::HostImage grey;
    grey.width = 48;
    grey.height = 16;
    grey.channels = 1;
    for (int i = 0; i < grey.width * grey.height; ++i) grey.pixels.push_back(static_cast<uint8_t>(5 * (i % 48)));
    ASSERT_TRUE(vorn::fixtures::WriteFileBytes(*dir_ / "grey.pgm", PnmBytes(grey)));
    vorn::tools::RgbPicture rgb;
    rgb.width = 40;
    rgb.height = 12;
    for (int i = 0; i < rgb.width * rgb.height; ++i) rgb.rgb.insert(rgb.rgb.end(), {255, static_cast<uint8_t>(6 * (i % 40)), 0});
    std::string error;
    ASSERT_TRUE(vorn::tools::WriteRgbPng(rgb, *dir_ / "rgb.png", &error)) << error;
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  static std::string Folder() { return dir_->path(); }

  static vorn::fixtures::TempDir* dir_;
};

vorn::fixtures::TempDir* SampleHostOnThePrinter::dir_ = nullptr;

// Written to standard output, by every name of it, the stream goes alone
// (the summary to standard error), the same bytes as in a file, and
// decodes.
TEST_F(SampleHostOnThePrinter, StandardOutputGetsTheStreamAlone) {
  const std::string run = Host() + " cmyk4/printer.ini grey.pgm ";
  const Outcome file = Shell(Folder(), run + "file.prn");
  ASSERT_EQ(file.exit, 0) << file.err;
  EXPECT_NE(file.out.find(" bytes to file.prn\nink estimate: "), std::string::npos) << file.out;
  EXPECT_EQ(file.err, "");
  const std::vector<uint8_t> stream = ReadFileBytes(Folder() + "/file.prn");
  const vorn::tools::HostOutput decoded = vorn::tools::DecodeHostOutput(stream, std::nullopt);
  ASSERT_TRUE(decoded.ok) << decoded.error;
  EXPECT_EQ(decoded.kind, vorn::tools::StreamKind::kPrinter);
  EXPECT_FALSE(decoded.stream.planes.empty());
  for (const char* output : {"/dev/stdout", "-", "/proc/self/fd/1"}) {
    SCOPED_TRACE(output);
    // The host's own exit status, not the pipe's (cat's).
    Shell(Folder(), "{ " + run + output + " 2>summary.txt; echo $? >status.txt; } | cat > piped.prn");
    EXPECT_EQ(ReadFileText(Folder() + "/status.txt"), "0\n");
    EXPECT_EQ(ReadFileBytes(Folder() + "/piped.prn"), stream);
    const std::string summary = ReadFileText(Folder() + "/summary.txt");
    EXPECT_NE(summary.find(std::string(" bytes to ") + output + "\nink estimate: "), std::string::npos) << summary;
  }
  // A file that standard output goes to, named by its own path.
  const Outcome same = Shell(Folder(), run + "same.prn > same.prn");
  EXPECT_EQ(same.exit, 0) << same.err;
  EXPECT_EQ(ReadFileBytes(Folder() + "/same.prn"), stream);
  EXPECT_NE(same.err.find(" bytes to same.prn\n"), std::string::npos) << same.err;
}

// Without --resolution a picture that gives none is taken at the finest
// resolution its print mode prints: 720 dpi in modes 0, 1 and 4, 360 dpi
// in modes 2 and 3, on both models.
TEST_F(SampleHostOnThePrinter, PicturesWithoutResolutionPrintInEveryMode) {
  const struct {
    int mode;
    const char* ini;
    int dpi;
  } modes[] = {{0, "printer.ini", 720}, {1, "printer.ini", 720}, {2, "printer.ini", 360},
               {3, "printer.ini", 360}, {4, "stacked.ini", 720}};
  for (const char* model : {"cmyk4", "cmyk6"}) {
    for (const char* picture : {"grey.pgm", "rgb.png"}) {
      for (const auto& m : modes) {
        SCOPED_TRACE(std::string(model) + " " + picture + " mode " + std::to_string(m.mode));
        const Outcome r = Shell(Folder(), Host() + " --print-mode " + std::to_string(m.mode) + " " + model + "/" + m.ini +
                                          " " + picture + " out.prn");
        EXPECT_EQ(r.exit, 0) << r.err;
        EXPECT_NE(r.out.find(" at " + std::to_string(m.dpi) +
                             " dpi (the picture gives none: the print mode's finest) in 1 band; "),
                  std::string::npos)
            << r.out;
      }
    }
  }
}

}  // namespace
}  // namespace vorn_test
