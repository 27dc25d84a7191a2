// The host's bands dumped as they arrive, through the band exports: with
// the input-image switch on (a level marker in the log folder), each ".dat"
// file of a page holds the bytes of both bands handed in, one after the
// other; without it there is no file.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "job_fixture.h"
#include "tools/fixtures/temp_dir.h"

namespace {

using namespace vorn_test;
namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

constexpr int32_t kWidth = 64;

// A band's bytes that tell band, channel, line and column apart.
Bytes Pattern(int32_t band, int32_t channel, size_t size) {
  Bytes b(size);
  for (size_t i = 0; i < size; ++i) b[i] = static_cast<uint8_t>(band * 100 + channel * 40 + i * 7);
  return b;
}

std::string AsText(const Bytes& b) { return std::string(b.begin(), b.end()); }

class BandDumpTest : public JobFixture {
 protected:
  // The ".dat" files of the log folder, by name after the run's prefix.
  std::vector<std::string> DumpFiles() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(log_dir)) {
      const std::string name = e.path().filename();
      if (name.size() > 4 && name.compare(name.size() - 4, 4, ".dat") == 0) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  std::string Dump(const std::string& name) const { return ::vorn::fixtures::ReadFileText(Log(1, "IMG" + name)); }
  void SwitchOn() { ASSERT_TRUE(::vorn::fixtures::WriteFileText(log_dir + "/2", "")); }  // level 2: bit 0x2
};

// Planar channels through VORN_BandOut2: one file per channel.
TEST_F(BandDumpTest, ChannelPlanesOfTwoBandsGoToTheirChannelFiles) {
  SwitchOn();
  ASSERT_EQ(Create(0), VORN_OK);
  ASSERT_EQ(VORN_StartJob(handle), VORN_OK);
  Page page = PlanePage(3, 1);
  ASSERT_EQ(StartPage(page), VORN_OK) << Text();
  Band first(0, 3, kWidth, 2), second(3, 8, kWidth, 2);
  int32_t n = 0;
  for (Band* b : {&first, &second}) {
    for (int32_t c = 0; c < 2; ++c) {
      const Bytes bytes = Pattern(n, c, b->planes[c].size());
      std::copy(bytes.begin(), bytes.end(), b->planes[c].begin());  // the band's pointers stay
    }
    ++n;
    ASSERT_EQ(Send(*b), VORN_OK) << Text();
  }
  EXPECT_EQ(DumpFiles(), (std::vector<std::string>{std::string(kRun) + "1_IMG_p1_i0_c0.dat",
                                                   std::string(kRun) + "1_IMG_p1_i0_c1.dat"}));
  for (int32_t c = 0; c < 2; ++c) {
    EXPECT_EQ(Dump("_p1_i0_c" + std::to_string(c) + ".dat"), AsText(first.planes[c]) + AsText(second.planes[c]));
  }
  // The next job counts its pages from 1 again and makes their files anew.
  ASSERT_EQ(VORN_EndPage(handle, 0), VORN_OK);
  ASSERT_EQ(VORN_EndJob(handle), VORN_OK);
  ASSERT_EQ(VORN_StartJob(handle), VORN_OK);
  ASSERT_EQ(StartPage(page), VORN_OK);
  ASSERT_EQ(Send(second), VORN_OK);
  EXPECT_EQ(Dump("_p1_i0_c1.dat"), AsText(second.planes[1]));
}

// Channels side by side in each pixel, through VORN_BandOut (one buffer)
// and VORN_BandOut2 (a pointer per channel): one file of whole lines.
TEST_F(BandDumpTest, InterleavedBandsGoToTheImageFile) {
  SwitchOn();
  for (const bool pointerList : {false, true}) {
    SCOPED_TRACE(pointerList ? "VORN_BandOut2" : "VORN_BandOut");
    for (const auto& e : fs::directory_iterator(log_dir)) {
      if (e.path().filename() != "2") fs::remove(e.path());
    }
    ASSERT_EQ(Create(0), VORN_OK);
    ASSERT_EQ(VORN_StartJob(handle), VORN_OK);
    Page page = PlanePage(3, 2);
    ASSERT_EQ(StartPage(page), VORN_OK) << Text();
    const int32_t bands[2][2] = {{0, 4}, {4, 6}};
    std::string expected;
    for (int32_t k = 0; k < 2; ++k) {
      const int32_t top = bands[k][0], bottom = bands[k][1];
      Bytes bytes = Pattern(k, 0, static_cast<size_t>(2 * kWidth) * static_cast<size_t>(bottom - top));
      void* channels[2] = {bytes.data(), bytes.data() + 1};
      AREA_INFO area{};
      area.band_rect = {0, top, kWidth, bottom};
      area.clip_rect = {-1, -1, -1, -1};
      BANDBMP_INFO bmp{pointerList ? static_cast<void*>(channels) : bytes.data(), 2 * kWidth, 0};
      const uint32_t r = pointerList ? VORN_BandOut2(handle, 1, &area, 1, &bmp, 0) : VORN_BandOut(handle, 1, &area, 1, &bmp);
      ASSERT_EQ(r, VORN_OK) << Text();
      expected += AsText(bytes);
    }
    EXPECT_EQ(DumpFiles(), (std::vector<std::string>{std::string(kRun) + "1_IMG_p1_i0.dat"}));
    EXPECT_EQ(Dump("_p1_i0.dat"), expected);
    DeleteInstance();
  }
}

TEST_F(BandDumpTest, WithoutTheSwitchNothingIsDumped) {
  ASSERT_EQ(Create(0), VORN_OK);
  ASSERT_EQ(VORN_StartJob(handle), VORN_OK);
  Page page = PlanePage(3, 1);
  ASSERT_EQ(StartPage(page), VORN_OK);
  Band first(0, 3, kWidth, 2), second(3, 8, kWidth, 2);
  ASSERT_EQ(Send(first), VORN_OK);
  ASSERT_EQ(Send(second), VORN_OK);
  EXPECT_TRUE(DumpFiles().empty());
}

}  // namespace
