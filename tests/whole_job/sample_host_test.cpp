// The sample host's command line and its messages for input it cannot use.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/host_picture.h"
#include "tests/support/standin_control.h"
#include "tools/fixtures/temp_dir.h"
#include "tools/sample_host/host_job.h"
#include "whole_job_env.h"

namespace {

using namespace vorn_test;
using namespace vorn::sample_host;

// Takes the list by value, so putting the program name in front, where argv[0] stands, leaves the
// caller's list (a row of a table, for example) as it was.
bool Parse(std::vector<const char*> args, HostOptions* options, std::string* error) {
  args.insert(args.begin(), "vorn_sample_host");
  return ParseCommandLine(static_cast<int>(args.size()), args.data(), options, error);
}

TEST(SampleHostCommandLine, Options) {
  HostOptions o;
  std::string error;
  // One option stands between the first and second path, so parsing must go on looking for options
  // after a path and still take the three paths in their order.
  ASSERT_TRUE(Parse({"--spool-type", "3", "--band", "8", "a.ini", "--resolution", "360", "p.png", "out"}, &o, &error))
      << error;
  EXPECT_EQ(o.spool_type, 3);
  EXPECT_EQ(o.band_lines, 8);
  EXPECT_EQ(o.resolution, 360);
  EXPECT_EQ(o.ini, "a.ini");
  EXPECT_EQ(o.image, "p.png");
  EXPECT_EQ(o.output, "out");

  // "-" stands for standard output, a path like any other here.
  ASSERT_TRUE(Parse({"a.ini", "p.pgm", "-"}, &o, &error)) << error;
  EXPECT_EQ(o.output, "-");

  // The rows about options carry three paths, so the option is the only thing wrong with them.
  // "12x" starts as a number but does not end as one, and 99999999999 is above 2147483647, the
  // largest 32-bit signed value.
  const struct {
    std::vector<const char*> args;
    std::string first_line;  // after "vorn_sample_host: "
  } bad[] = {
      {{"--spool-type", "4", "a", "b", "c"}, "bad argument --spool-type 4"},
      {{"--spool-type", "8", "a", "b", "c"}, "bad argument --spool-type 8"},
      {{"--band", "0", "a", "b", "c"}, "bad argument --band 0"},
      {{"--band", "12x", "a", "b", "c"}, "bad argument --band 12x"},
      {{"--resolution", "99999999999", "a", "b", "c"}, "bad argument --resolution 99999999999"},
      {{"a", "b", "c", "--band"}, "--band needs a value"},
      {{"-x", "a", "b", "c"}, "unknown option -x"},
      {{"--bogus", "a", "b", "c"}, "unknown option --bogus"},
      {{"a", "b"}, "give the INI, the IMAGE and the OUTPUT (2 were given)"},
      {{"a", "b", "c", "d"}, "give the INI, the IMAGE and the OUTPUT (4 were given)"},
      {{"a"}, "give the INI, the IMAGE and the OUTPUT (1 was given)"},
  };
  for (const auto& c : bad) {
    SCOPED_TRACE(c.first_line);
    // The options are new for each row, while the error string is shared: a refusal has to replace
    // the text of the row before, or the first-line check finds the old one.
    HostOptions options;
    EXPECT_FALSE(Parse(c.args, &options, &error));
    EXPECT_EQ(error.substr(0, error.find('\n')), "vorn_sample_host: " + c.first_line);
    // rfind from position 0 is a test for a prefix. If the error had no newline, find would give
    // npos, npos + 1 would wrap to 0, and the whole text would be compared with the usage line,
    // which fails as it should.
    EXPECT_EQ(error.substr(error.find('\n') + 1).rfind("usage: vorn_sample_host [options] INI IMAGE OUTPUT\n", 0), 0u)
        << error;
  }
}

// Adds nothing to WholeJob; tests here use its NewJob for a folder with its own diagnostics root
// and RunLog for what the core logged there.
class SampleHostFailures : public WholeJob {};

// The pixel buffer holds width x height x channels bytes, here 2 x 2 x 1 = 4. The picture's
// content does not matter, since the jobs that get it are refused at creation.
HostImage TinyImage() {
  HostImage image;
  image.width = 2;
  image.height = 2;
  image.channels = 1;
  image.pixels.assign(4, 0);
  return image;
}

// Without an instance the host reports the core's error text from its
// diagnostics folder and what it finds wrong with the INI file.
TEST_F(SampleHostFailures, CreationRefusedNamesTheIniFile) {
  // The INI file written here is not the one used. The job is made for its folder and for the
  // diagnostics root that NewJob points at it.
  vorn::fixtures::JobFiles files = NewJob("job");
  HostOptions o;
  o.ini = files.folder + "/none.ini";
  const HostResult r = RunJob(o, TinyImage());
  EXPECT_FALSE(r.ok);
  // The message is compared whole: the failed call and its code, the core's text, then after "; "
  // the host's own finding with the system's reason.
  EXPECT_EQ(r.message, "VORN_CreateInstance2 failed with 0x06000000: inifile not open ->" + o.ini + "; INI file " +
                           o.ini + " cannot be read: No such file or directory");
  EXPECT_TRUE(r.output.empty());
}

TEST_F(SampleHostFailures, CreationRefusedNamesTheKeyAndItsFile) {
  // Each row spoils one key of an otherwise complete job. The relative values are expected back as
  // paths in the job folder without their "./".
  const struct {
    const char* key;
    const char* value;  // "" for the job folder
    std::string problem;
  } cases[] = {
      {"HR", "./missing.plx", "missing.plx: No such file or directory"},
      {"PM0", "./gone.plx", "gone.plx: No such file or directory"},  // the spool type's key stands first
      {"HT", "", ": not a regular file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    vorn::fixtures::JobFiles files = NewJob(std::string("job_") + c.key);
    // The job folder's path is known only once the job is made, so the table marks it with "". It
    // exists, so the problem reported is its kind and not its absence.
    const std::string value = *c.value != '\0' ? c.value : files.folder;
    files.Set(c.key, value);
    ASSERT_TRUE(files.WriteIni());
    HostOptions o;
    o.ini = files.ini;
    const HostResult r = RunJob(o, TinyImage());
    EXPECT_FALSE(r.ok);
    // For HR this gives <folder>/missing.plx: No such file or directory; for HT the problem
    // follows the folder directly, giving <folder>: not a regular file.
    const std::string named = *c.value != '\0' ? files.folder + "/" + c.problem : files.folder + c.problem;
    const std::string tail = "; INI key " + std::string(c.key) + " of " + files.ini + " names " + named;
    // Must stop the test when the message is shorter than the tail: the unsigned subtraction below
    // would wrap and substr would throw.
    ASSERT_GE(r.message.size(), tail.size()) << r.message;
    EXPECT_EQ(r.message.substr(r.message.size() - tail.size()), tail) << r.message;
    // The core's own text stands before it.
    EXPECT_EQ(r.message.rfind("VORN_CreateInstance2 failed with 0x", 0), 0u) << r.message;
    EXPECT_EQ(r.message.find("no error details"), std::string::npos) << r.message;
  }
}

TEST_F(SampleHostFailures, PrivateDiagnosticsFolderOnlyWithoutAGivenRoot) {
  {
    const PrivateDiagnostics given;  // the test's root is set
    EXPECT_TRUE(given.root().empty());
  }
  // Copied into a string at once, because the pointer from getenv need not stay valid when the
  // environment is changed below.
  const std::string test_root = std::getenv("VORN_DIAG_ROOT");
  std::string made;
  {
    // Takes the variable out of the environment until the end of this block. The inner block ends
    // first, so the checks after it see what PrivateDiagnostics itself left behind: the variable
    // unset again and its folder gone.
    vorn::fixtures::EnvOverride none("VORN_DIAG_ROOT", nullptr);
    {
      const PrivateDiagnostics own;
      made = own.root();
      ASSERT_FALSE(made.empty());
      EXPECT_EQ(std::string(std::getenv("VORN_DIAG_ROOT")), made);
      struct stat st;
      ASSERT_EQ(stat((made + "/vornlog").c_str(), &st), 0);
      EXPECT_TRUE(S_ISDIR(st.st_mode));
      // 077 covers the permission bits of group and others: a mode of 0700 leaves 0 here, while
      // 0750 would leave 050.
      EXPECT_EQ(st.st_mode & 077, 0u);
    }
    EXPECT_EQ(std::getenv("VORN_DIAG_ROOT"), nullptr);
    EXPECT_FALSE(std::filesystem::exists(made));
  }
  EXPECT_EQ(std::string(std::getenv("VORN_DIAG_ROOT")), test_root);
}

TEST_F(SampleHostFailures, WithoutAGivenRootFailuresStillCarryTheCoreText) {
  vorn::fixtures::JobFiles files = NewJob("job");
  files.Set("HR", files.folder + "/missing.plx");
  ASSERT_TRUE(files.WriteIni());
  // A complete PGM picture of 1 x 1 pixel with a maximum of 255 and one data byte, so that the
  // missing HR file is what fails the run and not the picture.
  ASSERT_TRUE(vorn::fixtures::WriteFileBytes(files.folder + "/page.pgm", {'P', '5', ' ', '1', ' ', '1', ' ', '2', '5',
                                                                          '5', '\n', 0}));
  HostOptions o;
  o.ini = files.ini;
  o.image = files.folder + "/page.pgm";
  o.output = files.folder + "/out.bin";
  // Has to come after NewJob, which sets the variable to the job folder.
  vorn::fixtures::EnvOverride none("VORN_DIAG_ROOT", nullptr);
  testing::internal::CaptureStderr();
  EXPECT_EQ(RunHost(o), 1);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find(": Halftone resource file or path wrong [" + files.folder + "/missing.plx]: cannot be opened; INI key HR of "),
            std::string::npos)
      << err;
}

TEST_F(SampleHostFailures, UnreadablePicture) {
  vorn::fixtures::JobFiles files = NewJob("job");
  // The header promises 4 x 4 pixels of 3 bytes, 48 bytes in all, and only 3 follow.
  ASSERT_TRUE(vorn::fixtures::WriteFileBytes(files.folder + "/cut.ppm", {'P', '6', ' ', '4', ' ', '4', ' ', '2', '5',
                                                                        '5', '\n', 1, 2, 3}));
  HostOptions o;
  o.ini = files.ini;
  o.image = files.folder + "/cut.ppm";
  o.output = files.folder + "/out.bin";
  testing::internal::CaptureStderr();
  EXPECT_EQ(RunHost(o), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "vorn_sample_host: " + o.image + ": PPM data is truncated\n");
  EXPECT_TRUE(vorn::fixtures::ReadFileBytes(o.output).empty());
  EXPECT_EQ(RunLog("API.log"), "");  // the core was never called
}

// Where the output goes and what a run may do to it: a failed run changes
// no file it did not make (an earlier output, the INI file given in its
// place), an output that cannot be written is refused before the job with
// the reason, a failed write fails the run with the reason, a successful
// run replaces the output (through a symbolic link, the file it names) and
// leaves nothing else behind, and a pipe named through /proc/self/fd gets
// the stream in place.
class SampleHostOutput : public WholeJob {
 protected:
  // The 16 pixels a line match the width of the picture that OutputFileCases writes. The member ht
  // is constructed before this body runs, so it can be used here.
  SampleHostOutput() { UseFourInkHalftone(ht, 16); }

  vorn::standin::StandinControl ht{StandinDir() + "/" + vorn::standin::kHt};
};

// Lists the folder itself and does not go into its subfolders. Names that start with a dot are
// included, which matters because the new file of a run has such a name. The set makes two
// listings comparable whatever order the file system gives.
std::set<std::string> FileNames(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) names.insert(e.path().filename().string());
  return names;
}

TEST_F(SampleHostOutput, OutputFileCases) {
  const std::string earlier = "an earlier run";
  const bool root_user = geteuid() == 0;  // root writes into any folder
  // Kept outside the table because the pipe case's setup opens the descriptors and its check reads
  // and closes them.
  int pipe_fds[2] = {-1, -1};
  const struct Case {
    const char* name;
    // Sets the case up in its job folder; the output is <folder>/out.prn
    // unless it says otherwise.
    std::function<void(const vorn::fixtures::JobFiles&, HostOptions*)> setup;
    int exit;
    std::string error;  // what stderr holds after "vorn_sample_host: " ("" for none)
    std::function<void(const vorn::fixtures::JobFiles&, const HostOptions&)> check;
    bool job_runs = true;  // false: refused before the core is called
  } cases[] = {
      {"a failing job keeps an earlier output",
       [&](const auto&, HostOptions* o) {
         ASSERT_TRUE(vorn::fixtures::WriteFileText(o->output, earlier));
         // The case keeps job_runs true: the mode is refused only after the core was called, so
         // the API log is not empty.
         o->print_mode = 9;
       },
       1, "print mode 9 is not one of the printer's modes for spool type 0: 0",
       [&](const auto&, const HostOptions& o) { EXPECT_EQ(vorn::fixtures::ReadFileText(o.output), earlier); }},
      {"the INI file given as the output stays as it was",
       [&](const auto& f, HostOptions* o) {
         // The two paths change places: the output names the real INI file and the INI path names
         // a file that was not made. Creation therefore fails, and the comparison of the INI bytes
         // in the loop below shows that the output path was left alone.
         o->output = f.ini;
         o->ini = f.folder + "/out.prn";
       },
       1, "VORN_CreateInstance2 failed with 0x06000000", nullptr},
      {"a folder that does not exist",
       [&](const auto& f, HostOptions* o) { o->output = f.folder + "/none/out.prn"; }, 1,
       "cannot write {out}: cannot make a new file in {folder}/none: No such file or directory", nullptr, false},
      {"a folder as the output", [&](const auto& f, HostOptions* o) { o->output = f.folder; }, 1,
       "cannot write {out}: Is a directory", nullptr, false},
      {"a folder the user cannot write, with an output the user may write",
       [&](const auto& f, HostOptions* o) {
         ASSERT_TRUE(vorn::fixtures::WriteFileText(o->output, earlier));
         // The earlier output stays writable and only its folder does not. The run needs a new
         // file in that folder, so it is refused instead of writing over the old file in place.
         chmod(f.folder.c_str(), 0555);
       },
       1, "cannot write {out}: cannot make a new file in {folder}: Permission denied",
       [&](const auto&, const HostOptions& o) { EXPECT_EQ(vorn::fixtures::ReadFileText(o.output), earlier); }, false},
      {"a write that fails", [&](const auto&, HostOptions* o) { o->output = "/dev/full"; }, 1,
       "cannot write /dev/full: No space left on device",
       [&](const auto&, const HostOptions&) {
         // The device must still be a character device, neither removed after the failure nor
         // replaced by a regular file.
         struct stat st;
         ASSERT_EQ(stat("/dev/full", &st), 0);
         EXPECT_TRUE(S_ISCHR(st.st_mode));
       }},
      {"success replaces an earlier output",
       [&](const auto&, HostOptions* o) { ASSERT_TRUE(vorn::fixtures::WriteFileText(o->output, earlier)); }, 0, "",
       [&](const auto&, const HostOptions& o) {
         const std::vector<uint8_t> out = vorn::fixtures::ReadFileBytes(o.output);
         EXPECT_FALSE(out.empty());
         EXPECT_NE(std::string(out.begin(), out.end()), earlier);
         // The umask can be read only by setting it, so it is set to 0 and put back at once.
         const mode_t mask = umask(0);
         umask(mask);
         struct stat st;
         ASSERT_EQ(stat(o.output.c_str(), &st), 0);
         // With a umask of 022 or 002 this expects 0644, and with 077 it expects 0600. A file
         // simply created with 0666 would show 0664 under 002.
         EXPECT_EQ(st.st_mode & 0777, 0644 & ~mask);
       }},
      {"a symbolic link stays a link to the new output",
       [&](const auto& f, HostOptions* o) {
         ASSERT_TRUE(vorn::fixtures::WriteFileText(f.folder + "/real.prn", earlier));
         // The link's target is relative, so it is resolved from the link's folder and not from
         // the working directory.
         std::filesystem::create_symlink("real.prn", o->output);
       },
       0, "",
       [&](const auto& f, const HostOptions& o) {
         // A rename onto the link's own path would have put a regular file in its place.
         EXPECT_TRUE(std::filesystem::is_symlink(o.output));
         const std::string out = vorn::fixtures::ReadFileText(f.folder + "/real.prn");
         EXPECT_FALSE(out.empty());
         EXPECT_NE(out, earlier);
       }},
      {"a pipe named by its /proc/self/fd path",
       [&](const auto&, HostOptions* o) {
         // Nothing reads the pipe until RunHost has returned, so the whole stream must fit the
         // pipe's buffer; the small picture keeps it short. The open read end also keeps the
         // writes from raising SIGPIPE.
         ASSERT_EQ(pipe2(pipe_fds, O_CLOEXEC), 0);
         o->output = "/proc/self/fd/" + std::to_string(pipe_fds[1]);
       },
       0, "",
       [&](const auto&, const HostOptions& o) {
         // This process holds a write end of its own. While it is open, read would wait for more
         // data instead of returning 0 at the end of the stream.
         close(pipe_fds[1]);
         std::vector<uint8_t> piped;
         uint8_t chunk[4096];
         ssize_t n = 0;
         while ((n = read(pipe_fds[0], chunk, sizeof chunk)) > 0) piped.insert(piped.end(), chunk, chunk + n);
         close(pipe_fds[0]);
         HostImage image;
         std::string error;
         ASSERT_TRUE(ReadImageFile(o.image, &image, &error)) << error;
         // The same picture and options run once more in memory give the bytes that the pipe
         // should have carried.
         const HostResult in_memory = RunJob(o, image);
         ASSERT_TRUE(in_memory.ok) << in_memory.message;
         EXPECT_FALSE(piped.empty());
         EXPECT_TRUE(piped == in_memory.output);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The case is recognised by the start of its name, so a change to that name in the table must
    // be made here too.
    if (root_user && std::string(c.name).rfind("a folder the user cannot write", 0) == 0) continue;
    // The row's index, taken from its address in the table, gives each case its own folder: job0,
    // job1 and so on.
    const vorn::fixtures::JobFiles files = NewJob("job" + std::to_string(&c - cases));
    HostOptions o;
    o.ini = files.ini;
    o.image = files.folder + "/page.ppm";
    o.output = files.folder + "/out.prn";
    // Red and green stay within a byte over the whole picture: the last pixel has 16 x 15 = 240
    // and 64 x 3 = 192.
    ASSERT_TRUE(vorn::fixtures::WriteFileBytes(o.image, PnmBytes(RgbPicture(16, 4, [](int x, int y) {
                                                 return std::array<uint8_t, 3>{static_cast<uint8_t>(16 * x),
                                                                               static_cast<uint8_t>(64 * y), 128};
                                               }))));
    c.setup(files, &o);
    // Listed after the setup, so that an earlier output or a link counts as present, and before
    // the run, so that whatever the run leaves behind shows up as a difference.
    const std::set<std::string> before = FileNames(files.folder);
    const std::vector<uint8_t> ini = vorn::fixtures::ReadFileBytes(files.ini);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int exit = RunHost(o);
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    // Gives back the write permission that one case takes away, without which the folder's files
    // could not be removed later.
    chmod(files.folder.c_str(), 0755);
    EXPECT_EQ(exit, c.exit) << err;
    std::string error = c.error;
    // Only the first mark of each kind is replaced, which is enough because no row uses one twice.
    if (const size_t at = error.find("{out}"); at != std::string::npos) error.replace(at, 5, o.output);
    if (const size_t at = error.find("{folder}"); at != std::string::npos) error.replace(at, 8, files.folder);
    if (error.empty()) {
      EXPECT_EQ(err, "");
      EXPECT_NE(out.find(" bytes to " + o.output), std::string::npos) << out;
    } else {
      EXPECT_EQ(err.rfind("vorn_sample_host: ", 0), 0u) << err;
      EXPECT_NE(err.find(error), std::string::npos) << err;
    }
    // Nothing made or removed but the output of a success; the INI file
    // byte for byte as it was.
    std::set<std::string> expected = before;
    // Inserting a name that is already there changes nothing, so this also holds when an earlier
    // output or a link was present. The pipe case succeeds too but has another path, so no new
    // name is expected for it.
    if (c.exit == 0 && o.output == files.folder + "/out.prn") expected.insert("out.prn");
    EXPECT_EQ(FileNames(files.folder), expected);
    EXPECT_EQ(vorn::fixtures::ReadFileBytes(files.ini), ini);
    // Read before the case's check, because the check of the pipe case runs a second job under the
    // same diagnostics root.
    EXPECT_EQ(RunLog("API.log").empty(), !c.job_runs);
    if (c.check) c.check(files, o);
  }
}

// A run ended by a signal while its new file exists removes that file and
// ends by the signal; the earlier output stays. The picture comes through
// a FIFO that holds only its first line, so the run waits with its new file
// open until the signal comes.
TEST_F(SampleHostOutput, SignalledRunLeavesNoNewFile) {
  using Clock = std::chrono::steady_clock;
  const std::string program = std::string(VORN_BIN_DIR) + "/vorn_sample_host";
  for (int sig : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(strsignal(sig));
    const vorn::fixtures::JobFiles files = NewJob("signal" + std::to_string(sig));
    const std::string picture = files.folder + "/page.ppm", output = files.folder + "/out.prn";
    ASSERT_EQ(mkfifo(picture.c_str(), 0600), 0);
    ASSERT_TRUE(vorn::fixtures::WriteFileText(output, "an earlier run"));
    const std::set<std::string> before = FileNames(files.folder);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // A shell may start the tests with SIGINT ignored, which the program
      // then leaves ignored.
      signal(sig, SIG_DFL);
      // A blocked signal stays blocked across exec, and the run would then never be ended by it,
      // so the child starts with an empty mask.
      sigset_t none;
      sigemptyset(&none);
      sigprocmask(SIG_SETMASK, &none, nullptr);
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, 1);
      dup2(null, 2);
      execl(program.c_str(), program.c_str(), "--band", "1", files.ini.c_str(), picture.c_str(), output.c_str(),
            static_cast<char*>(nullptr));
      // Reached only when execl failed. _exit leaves out the exit handlers and buffered output
      // that the child copied from the test process.
      _exit(127);
    }
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(20);
    int status = 0;
    bool ended = false;
    // Collects the child at most once and remembers it in ended, since its process ID must not be
    // waited for or signalled after that. Both polling loops share the one deadline of 20 seconds.
    const auto running = [&] {
      if (!ended && waitpid(child, &status, WNOHANG) == child) ended = true;
      return !ended && Clock::now() < deadline;
    };
    // The picture's header and first line of 16 x 64 pixels; the host then
    // waits for the second.
    int fifo = -1;
    // Without a reader, a non-blocking open of a FIFO for writing fails at once, so it is repeated
    // until the host has opened the picture. A blocking open would hang if the child ended early.
    while (running() && (fifo = open(picture.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) < 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (fifo >= 0) {
      const std::string start = "P6 16 64 255\n" + std::string(3 * 16, '\x80');
      EXPECT_EQ(write(fifo, start.data(), start.size()), static_cast<ssize_t>(start.size()));
    }
    std::string temporary;
    while (temporary.empty() && running()) {
      for (const std::string& name : FileNames(files.folder)) {
        // The new file is named after the output, with a dot in front and a dot and a suffix
        // behind, so the earlier out.prn does not match.
        if (name.rfind(".out.prn.", 0) == 0) temporary = name;
      }
      if (temporary.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (!ended) {
      // If no new file appeared, SIGKILL makes sure that the waitpid below returns; the checks
      // further down then fail the test.
      kill(child, temporary.empty() ? SIGKILL : sig);
      waitpid(child, &status, 0);
    }
    // Kept open until the child has ended: closing it earlier would give the host the end of the
    // picture instead of a wait for the next line.
    if (fifo >= 0) close(fifo);
    EXPECT_FALSE(temporary.empty()) << "no new file appeared";
    // The status must show death by the signal itself, not an ordinary exit with some code after
    // the clean-up.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << "status " << status;
    EXPECT_EQ(FileNames(files.folder), before);
    EXPECT_EQ(vorn::fixtures::ReadFileText(output), "an earlier run");
  }
}

// The ink estimate names each ink it knows and gives its amount in
// microlitres (the module's hundredths); an ink without a name keeps its code.
TEST(SampleHostInkEstimate, NamesAndUnits) {
  HostResult r;
  // A result without any estimate gives an empty line, without the heading.
  EXPECT_EQ(InkEstimateLine(r), "");
  // 1361 hundredths read 13.61 and 7 reads 0.07, which needs the padding zero. For -5 the whole
  // part is 0, so the sign has to be kept separately to give -0.05. The inks stay in the order
  // given, with 204 last.
  r.ink_estimate = {{201, 1361}, {206, 7}, {230, 100}, {204, -5}};
  EXPECT_EQ(InkEstimateLine(r),
            "ink estimate: cyan (201) 13.61 \u00b5l, light magenta (206) 0.07 \u00b5l, ink 230 1.00 \u00b5l, "
            "black (204) -0.05 \u00b5l");
}

}  // namespace
