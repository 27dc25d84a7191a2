// The sample host's command line and its messages for input it cannot use.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/fixtures/temp_dir.h"
#include "tools/sample_host/host_job.h"
#include "whole_job_env.h"

namespace {

using namespace vorn_test;
using namespace vorn::sample_host;

bool Parse(std::vector<const char*> args, HostOptions* options, std::string* error) {
  args.insert(args.begin(), "vorn_sample_host");
  return ParseCommandLine(static_cast<int>(args.size()), args.data(), options, error);
}

TEST(SampleHostCommandLine, Options) {
  HostOptions o;
  std::string error;
  ASSERT_TRUE(Parse({"--spool-type", "3", "--band", "8", "a.ini", "--resolution", "360", "p.png", "out"}, &o, &error))
      << error;
  EXPECT_EQ(o.spool_type, 3);
  EXPECT_EQ(o.band_lines, 8);
  EXPECT_EQ(o.resolution, 360);
  EXPECT_EQ(o.ini, "a.ini");
  EXPECT_EQ(o.image, "p.png");
  EXPECT_EQ(o.output, "out");

  const struct {
    std::vector<const char*> args;
    std::string first_line;
  } bad[] = {
      {{"--spool-type", "4", "a", "b", "c"}, "bad argument --spool-type 4"},
      {{"--spool-type", "8", "a", "b", "c"}, "bad argument --spool-type 8"},
      {{"--band", "0", "a", "b", "c"}, "bad argument --band 0"},
      {{"--band", "12x", "a", "b", "c"}, "bad argument --band 12x"},
      {{"--resolution", "99999999999", "a", "b", "c"}, "bad argument --resolution 99999999999"},
      {{"--band"}, "bad argument --band"},
      {{"-x", "a", "b", "c"}, "bad argument -x"},
      {{"a", "b"}, "usage: vorn_sample_host [options] INI IMAGE OUTPUT"},
  };
  for (const auto& c : bad) {
    SCOPED_TRACE(c.first_line);
    HostOptions options;
    EXPECT_FALSE(Parse(c.args, &options, &error));
    EXPECT_EQ(error.substr(0, error.find('\n')), c.first_line);
    EXPECT_NE(error.find("usage: "), std::string::npos);
  }
}

class SampleHostFailures : public WholeJob {};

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
  vorn::fixtures::JobFiles files = NewJob("job");
  HostOptions o;
  o.ini = files.folder + "/none.ini";
  const HostResult r = RunJob(o, TinyImage());
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.message, "VORN_CreateInstance2 failed with 0x06000000: inifile not open ->" + o.ini + "; INI file " +
                           o.ini + " cannot be read: No such file or directory");
  EXPECT_TRUE(r.output.empty());
}

TEST_F(SampleHostFailures, CreationRefusedNamesTheKeyAndItsFile) {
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
    const std::string value = *c.value != '\0' ? c.value : files.folder;
    files.Set(c.key, value);
    ASSERT_TRUE(files.WriteIni());
    HostOptions o;
    o.ini = files.ini;
    const HostResult r = RunJob(o, TinyImage());
    EXPECT_FALSE(r.ok);
    const std::string named = *c.value != '\0' ? files.folder + "/" + c.problem : files.folder + c.problem;
    const std::string tail = "; INI key " + std::string(c.key) + " of " + files.ini + " names " + named;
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
  const std::string test_root = std::getenv("VORN_DIAG_ROOT");
  std::string made;
  {
    vorn::fixtures::EnvOverride none("VORN_DIAG_ROOT", nullptr);
    {
      const PrivateDiagnostics own;
      made = own.root();
      ASSERT_FALSE(made.empty());
      EXPECT_EQ(std::string(std::getenv("VORN_DIAG_ROOT")), made);
      struct stat st;
      ASSERT_EQ(stat((made + "/vornlog").c_str(), &st), 0);
      EXPECT_TRUE(S_ISDIR(st.st_mode));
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
  ASSERT_TRUE(vorn::fixtures::WriteFileBytes(files.folder + "/page.pgm", {'P', '5', ' ', '1', ' ', '1', ' ', '2', '5',
                                                                          '5', '\n', 0}));
  HostOptions o;
  o.ini = files.ini;
  o.image = files.folder + "/page.pgm";
  o.output = files.folder + "/out.bin";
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

}  // namespace
