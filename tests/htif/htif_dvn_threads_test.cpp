// Two dual fronts of the second-generation engine, a handle each, set up,
// driven through a page and terminated on two threads at once: each hands
// out the same SLUT image as a front set up alone.
#include <thread>
#include <vector>

#include "tests/htif/htif_dvn_fixture.h"

namespace vorn::testing {
namespace {

struct FrontRun {
  uint32_t init = 1, page = 1, terminate = 1;
  std::vector<uint8_t> image;
};

void DriveOneFront(DvnPage* records, FrontRun* run) {
  fixtures::HtModule& ht = RealModule();
  HTIF_HANDLE h = nullptr;
  HT_INIT_PARAM init = records->Init();
  run->init = ht.Initialize(&h, &init);
  if (run->init != 0) return;
  run->image = SlutOf(ht, h);
  std::vector<uint8_t> rgb(4 * 3 * 3, 0x80);
  HT_DO_PARAM band = RgbBand(rgb, 4, 0, 2);
  HT_DO_OUTPUT out{};
  run->page = ht.StartPage(h, nullptr) | ht.DoHalftone(h, &band, &out) |
              ht.RemaindNormal(h, &out) | ht.EndPage(h);
  run->terminate = ht.Terminate(h, 0);
}

TEST(DvnFrontThreads, TwoFrontsOnTwoThreads) {
  ASSERT_TRUE(RealModule().ok()) << RealModule().error();
  DvnPage alone_records;
  FrontRun alone;
  DriveOneFront(&alone_records, &alone);
  ASSERT_EQ(alone.init, 0u) << alone_records.logger.error_text;
  ASSERT_FALSE(alone.image.empty());

  DvnPage records[2];
  FrontRun runs[2];
  std::thread first(DriveOneFront, &records[0], &runs[0]);
  std::thread second(DriveOneFront, &records[1], &runs[1]);
  first.join();
  second.join();
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(runs[i].init, 0u) << records[i].logger.error_text;
    EXPECT_EQ(runs[i].page, 0u);
    EXPECT_EQ(runs[i].terminate, 0u);
    EXPECT_TRUE(runs[i].image == alone.image) << "the image of a front set up alone";
  }
}

}  // namespace
}  // namespace vorn::testing
