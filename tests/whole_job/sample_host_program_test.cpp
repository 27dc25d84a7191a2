// The sample host's program on its own files: an output that is a file the
// run reads is refused and stays as it was; standard output gets the stream
// alone, and one that is closed or full fails the run; a replaced output
// keeps its permission bits; a signal leaves no file and no diagnostics
// folder; a picture that gives no resolution prints in every mode of the
// sample printer, and one whose pHYs is out of range is told so; a refused
// run names the reason.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

#include "tests/support/host_picture.h"
#include "tests/support/program_run.h"
#include "tests/support/test_png.h"
#include "tools/fixtures/job_files.h"
#include "tools/fixtures/temp_dir.h"
#include "tools/stream_decoder/stream_decoder.h"
#include "tools/stream_decoder/stream_kinds.h"
#include "whole_job_env.h"

namespace vorn_test {
namespace {

using vorn::fixtures::ReadFileBytes;
using vorn::fixtures::ReadFileText;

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
    const ProgramRun r =
        Shell(dir.path(), Host() + " --spool-type " + c.spool + " " + job.ini + " page.ppm " + c.output);
    EXPECT_EQ(r.exit, 1);
    EXPECT_EQ(r.err, "vorn_sample_host: cannot write " + std::string(c.output) + ": it is " + c.read +
                         ", which the run reads\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(Contents(dir.path()), before);
  }
  // Named outright, the output of a file the INI file does not name is written.
  const ProgramRun ok = Shell(dir.path(), Host() + " " + job.ini + " page.ppm out.bin");
  EXPECT_EQ(ok.exit, 0) << ok.err;
  EXPECT_FALSE(ReadFileBytes(dir / "out.bin").empty());
}

// What a tool prints to a standard output that does not take it fails the
// run: the usage and the version of every tool into a full device.
TEST(ToolPrograms, AFullStandardOutputFailsHelpAndVersion) {
  vorn::fixtures::TempDir dir;
  for (const char* program : {"vorn_sample_host", "vorn_sample_printer", "vorn_stream_decode", "vorn_sample_job_files"}) {
    for (const char* option : {"--help", "--version"}) {
      SCOPED_TRACE(std::string(program) + " " + option);
      const ProgramRun r = Shell(dir.path(), std::string(VORN_BIN_DIR) + "/" + program + " " + option + " >/dev/full");
      EXPECT_EQ(r.exit, 1);
      EXPECT_EQ(r.err.rfind(std::string(program) + ": cannot write ", 0), 0u) << r.err;
      EXPECT_NE(r.err.find(" to standard output: No space left on device\n"), std::string::npos) << r.err;
    }
  }
}

// The sample printer, written once by its program, and pictures that give
// no resolution: a grey PGM and an RGB PNG without pHYs.
class SampleHostOnThePrinter : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new vorn::fixtures::TempDir;
    const ProgramRun r = Shell(dir_->path(), std::string(VORN_BIN_DIR) + "/vorn_sample_printer " + dir_->path());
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
  const ProgramRun file = Shell(Folder(), run + "file.prn");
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
  const ProgramRun same = Shell(Folder(), run + "same.prn > same.prn");
  EXPECT_EQ(same.exit, 0) << same.err;
  EXPECT_EQ(ReadFileBytes(Folder() + "/same.prn"), stream);
  EXPECT_NE(same.err.find(" bytes to same.prn\n"), std::string::npos) << same.err;
}

// With standard output closed no file of the run takes its place: "-" (by
// any name of it) is refused, and a run to a file (/dev/null too) keeps the
// file whole but fails for the summary it could not print; so does a full
// standard output, and a full standard error when the summary goes there
// (the stream on standard output whole, the message lost with it).
TEST_F(SampleHostOnThePrinter, AClosedOrFullStandardOutputFailsTheRun) {
  const std::string run = Host() + " cmyk4/printer.ini grey.pgm ";
  ASSERT_EQ(Shell(Folder(), run + "whole.prn").exit, 0);
  const std::vector<uint8_t> stream = ReadFileBytes(Folder() + "/whole.prn");
  const struct {
    const char* output;
    const char* redirect;
    std::string error;  // "": standard error is the full one
  } cases[] = {
      {"-", ">&-", "cannot write -: standard output is closed"},
      {"/dev/stdout", ">&-", "cannot write /dev/stdout: standard output is closed"},
      {"out.prn", ">&-", "cannot write the summary to standard output: Bad file descriptor"},
      {"/dev/null", ">&-", "cannot write the summary to standard output: Bad file descriptor"},
      {"out.prn", ">/dev/full", "cannot write the summary to standard output: No space left on device"},
      {"-", "2>/dev/full", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.output) + " " + c.redirect);
    ASSERT_TRUE(vorn::fixtures::WriteFileText(Folder() + "/out.prn", "an earlier run"));
    const ProgramRun r = Shell(Folder(), run + c.output + " " + c.redirect);
    EXPECT_EQ(r.exit, 1);
    EXPECT_EQ(r.err, c.error.empty() ? "" : "vorn_sample_host: " + c.error + "\n");
    // A run refused keeps the earlier file; one that ran has written it.
    if (std::string(c.output) == "out.prn") {
      EXPECT_EQ(ReadFileBytes(Folder() + "/out.prn"), stream);
    } else {
      EXPECT_EQ(ReadFileText(Folder() + "/out.prn"), "an earlier run");
    }
    if (c.error.empty()) {
      EXPECT_EQ(r.out, std::string(stream.begin(), stream.end()));
    }
  }
}

// A replaced OUTPUT keeps its permission bits, a private one stays private;
// a new one has 0666 less the umask.
TEST_F(SampleHostOnThePrinter, AReplacedOutputKeepsItsPermissions) {
  const struct {
    int before;  // -1: no file yet
    int after;
  } cases[] = {{0600, 0600}, {0664, 0664}, {0640, 0640}, {-1, 0644}};
  const std::string out = Folder() + "/modes.prn";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.before);
    std::filesystem::remove(out);
    if (c.before >= 0) {
      ASSERT_TRUE(vorn::fixtures::WriteFileText(out, "an earlier run"));
      ASSERT_EQ(chmod(out.c_str(), static_cast<mode_t>(c.before)), 0);
    }
    const ProgramRun r = Shell(Folder(), "umask 022 && " + Host() + " cmyk4/printer.ini grey.pgm modes.prn");
    ASSERT_EQ(r.exit, 0) << r.err;
    struct stat st;
    ASSERT_EQ(stat(out.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, static_cast<mode_t>(c.after)) << std::oct << st.st_mode;
  }
}

// A run ended by a signal leaves neither its new file nor its private
// diagnostics folder: SIGPIPE from a pipe that nobody reads, and SIGINT,
// SIGTERM and SIGHUP while the host waits for a reader of its FIFO.
TEST_F(SampleHostOnThePrinter, ASignalLeavesNoDiagnosticsFolder) {
  const std::string tmp = Folder() + "/tmp";
  std::filesystem::create_directory(tmp);
  // The host with TMPDIR=tmp and no VORN_DIAG_ROOT, its standard output
  // `out`, the four signals at their default action.
  const auto spawn = [&](const std::string& output, int out) {
    std::vector<std::string> env = {"TMPDIR=" + tmp};
    for (char** e = environ; *e != nullptr; ++e) {
      if (std::strncmp(*e, "TMPDIR=", 7) != 0 && std::strncmp(*e, "VORN_DIAG_ROOT=", 15) != 0) env.push_back(*e);
    }
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = {Host(), Folder() + "/cmyk4/printer.ini", Folder() + "/grey.pgm", output};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_adddup2(&files, out, 1);
    posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaddset(&defaults, sig);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    EXPECT_EQ(posix_spawn(&pid, argv[0], &files, &attr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&files);
    posix_spawnattr_destroy(&attr);
    return pid;
  };
  const auto ended_by = [](pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFSIGNALED(status) ? WTERMSIG(status) : 1000 + WEXITSTATUS(status);
  };
  const auto left = [&] {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::recursive_directory_iterator(tmp)) names.push_back(e.path().string());
    return names;
  };
  {
    SCOPED_TRACE("SIGPIPE");
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    close(ends[0]);
    const pid_t pid = spawn("-", ends[1]);
    close(ends[1]);
    EXPECT_EQ(ended_by(pid), SIGPIPE);
    EXPECT_EQ(left(), std::vector<std::string>{});
  }
  const std::string fifo = Folder() + "/host.fifo";
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sig);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const int out = open("/dev/null", O_WRONLY | O_CLOEXEC);
    const pid_t pid = spawn(fifo, out);
    close(out);
    // The host has made its folder and opens the FIFO, which blocks it
    // until a reader comes.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    bool made = false;
    while (!made && std::chrono::steady_clock::now() < deadline) {
      for (const auto& e : std::filesystem::directory_iterator(tmp)) {
        made = made || std::filesystem::exists(e.path() / "vornlog");
      }
      if (!made) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(made);
    kill(pid, sig);
    EXPECT_EQ(ended_by(pid), sig);
    EXPECT_EQ(left(), std::vector<std::string>{});
    std::filesystem::remove(fifo);
  }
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
        const ProgramRun r = Shell(Folder(), Host() + " --print-mode " + std::to_string(m.mode) + " " + model + "/" + m.ini +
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

// A 16 x 8 mid-grey PNG with a pHYs chunk of these pixels per metre.
bool WriteGreyPngWithPhys(const std::string& path, uint32_t per_metre_x, uint32_t per_metre_y) {
  const std::vector<uint8_t> png = PngBytes(
      {.width = 16, .height = 8, .samples = std::vector<uint8_t>(16 * 8, 128), .phys_x = per_metre_x, .phys_y = per_metre_y});
  return !png.empty() && vorn::fixtures::WriteFileBytes(path, png);
}

// A pHYs beyond the host's 9600 dpi is left aside the way it is out of
// range, and the summary says so and what the page took instead: the print
// mode's finest (mode 2: 360 dpi), the other way kept when it is in range.
TEST_F(SampleHostOnThePrinter, PhysOutOfRangeIsNamedInTheSummary) {
  const struct {
    uint32_t x, y;  // pixels per metre
    const char* summary;
  } cases[] = {
      {393701, 393701,
       "16 x 8 grey at 360 dpi (the picture's pHYs gives 10000 dpi, out of the host's range 1 to 9600: the print "
       "mode's finest) in 1 band; "},
      {393701, 787402,
       "16 x 8 grey at 360 dpi (the picture's pHYs gives 10000 x 20000 dpi, out of the host's range 1 to 9600: the "
       "print mode's finest) in 1 band; "},
      {14173, 393701,
       "16 x 8 grey at 360 dpi (the picture's pHYs gives 10000 dpi down, out of the host's range 1 to 9600: the "
       "print mode's finest down) in 1 band; "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.summary);
    ASSERT_TRUE(WriteGreyPngWithPhys(Folder() + "/phys.png", c.x, c.y));
    const ProgramRun r = Shell(Folder(), Host() + " --print-mode 2 cmyk4/printer.ini phys.png out.prn");
    EXPECT_EQ(r.exit, 0) << r.err;
    EXPECT_NE(r.out.find(std::string("spool type 0: ") + c.summary), std::string::npos) << r.out;
  }
}

// Runs refused for a reason the core's result code does not tell: each
// message names it.
TEST_F(SampleHostOnThePrinter, RefusedRunsNameTheReason) {
  std::string long_ini = "cmyk4/";
  while (long_ini.size() < 280) long_ini += "./";
  long_ini += "printer.ini";  // the same file, by a path longer than the core takes
  std::filesystem::create_directories(Folder() + "/a_folder");
  // 20000 dpi across, 180 down: 360 x 180 dpi, which mode 2 does not take.
  ASSERT_TRUE(WriteGreyPngWithPhys(Folder() + "/across.png", 787402, 7087));
  const struct {
    std::string args;  // INI IMAGE OUTPUT
    std::string error;  // what standard error holds after "vorn_sample_host: "
  } cases[] = {
      {"cmyk4/printer.ini a_folder out.prn", "cannot read a_folder: it is a folder\n"},
      {"--print-mode 2 cmyk4/printer.ini across.png out.prn",
       "print mode 2 takes pictures at 180 or 360 dpi, not 360 x 180 (the picture's pHYs gives 20000 dpi across, "
       "out of the host's range 1 to 9600: the print mode's finest across; --resolution)\n"},
      {"cmyk4/printer.ini grey.pgm /dev/full",
       "cannot write /dev/full: No space left on device (the instance sends its first data when it is made); "
       "VORN_CreateInstance2 failed with 0x0D000000"},
      {long_ini + " grey.pgm out.prn",
       "VORN_CreateInstance2 failed with 0x02000000: inifile path GetLength fail; the INI file's path is " +
           std::to_string(long_ini.size()) + " bytes long, longer than the 259 the core takes\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    std::filesystem::remove(Folder() + "/out.prn");
    const ProgramRun r = Shell(Folder(), Host() + " " + c.args);
    EXPECT_EQ(r.exit, 1);
    EXPECT_EQ(r.err.rfind("vorn_sample_host: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(std::filesystem::exists(Folder() + "/out.prn"));
  }
}

}  // namespace
}  // namespace vorn_test
