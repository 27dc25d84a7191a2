// The sample host's command line and its messages for input it cannot use.
#include <gtest/gtest.h>

#include <string>
#include <vector>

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
      {{"--spool-type", "5", "a", "b", "c"}, "bad argument --spool-type 5"},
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

// Without an instance there are no details to report: the host says so.
TEST_F(SampleHostFailures, CreationRefused) {
  vorn::fixtures::JobFiles files = NewJob("job");
  HostOptions o;
  o.ini = files.folder + "/none.ini";
  HostImage image;
  image.width = 2;
  image.height = 2;
  image.channels = 1;
  image.pixels.assign(4, 0);
  const HostResult r = RunJob(o, image);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.message, "VORN_CreateInstance2 failed with 0x06000000 (no instance, so no error details)");
  EXPECT_TRUE(r.output.empty());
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
