// The page object of the page-command output: chunks of 64 lines across
// bands, the commands around each chunk's strips, and refused sends.
#include "core/pipeline/q3_page.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/pipeline/strip_test_support.h"
#include "tools/stream_decoder/page_commands.h"

namespace vorn::core {
namespace {

using Bytes = std::vector<uint8_t>;

struct Host {
  Bytes stream;
  int refuseAfter = -1;  // sends accepted before the host refuses
  int sends = 0;
};

uint32_t Receive(void* user, const uint8_t* data, uint32_t size) {
  Host* host = static_cast<Host*>(user);
  if (host->refuseAfter >= 0 && host->sends >= host->refuseAfter) return 0;
  ++host->sends;
  host->stream.insert(host->stream.end(), data, data + size);
  return 1;
}

constexpr int32_t kWidth = 33;

CQ3BandRecord Band(const Bytes& page, int32_t first, int32_t lines) {
  CQ3BandRecord r;
  r.plane.Init(page.data() + first * kWidth * 4, lines * kWidth * 4, kWidth, lines, kWidth * 4, 0);
  r.resolution = 600;
  r.areaWidth = kWidth;
  r.top = r.position = first;
  r.lineCount = lines;
  r.byteCount = r.plane.size;
  return r;
}

// Chunk line counts and their first lines, after checking every chunk's
// pixels against the page.
std::vector<std::pair<int32_t, int32_t>> Chunks(const Host& host, const Bytes& page) {
  const tools::PageCommandStream s = tools::DecodePageCommands(host.stream.data(), host.stream.size());
  EXPECT_TRUE(s.ok) << s.error;
  std::vector<std::pair<int32_t, int32_t>> out;
  for (const tools::PageImage& im : s.images) {
    EXPECT_TRUE(im.processed && im.ended);
    EXPECT_EQ(im.top, im.position);
    EXPECT_EQ(im.width, kWidth);
    EXPECT_EQ(im.resolution, 600);
    EXPECT_EQ(im.lFlag, 1);
    EXPECT_EQ(static_cast<int32_t>(im.strips.size()), (im.lines + 7) / 8);
    for (size_t i = 0; i < im.strips.size(); ++i) {
      const tools::StripBlock& b = im.strips[i];
      for (uint32_t y = 0; y < b.lines; ++y) {
        for (int32_t x = 0; x < kWidth; ++x) {
          for (int32_t k = 0; k < 4; ++k) {
            const size_t line = static_cast<size_t>(im.position) + i * 8 + y;
            EXPECT_EQ(b.At(x, y, k), page[(line * kWidth + static_cast<size_t>(x)) * 4 + static_cast<size_t>(k)]);
          }
        }
      }
    }
    out.emplace_back(im.lines, im.position);
  }
  return out;
}

using ChunkList = std::vector<std::pair<int32_t, int32_t>>;

TEST(Q3Page, GathersBandsIntoChunksOf64Lines) {
  const Bytes page = test::MakePicture(test::Picture::kPhoto, kWidth * 4, 300);
  {
    Host host;
    CSpool spool(5, Receive, &host);
    CQ3Page q3(&spool, std::make_shared<platform::WorkerPool>());
    for (int32_t y = 0; y < 150; y += 50) ASSERT_EQ(q3.PostBand(Band(page, y, 50)), 0u);
    EXPECT_EQ(Chunks(host, page), (ChunkList{{64, 0}, {64, 64}}));
    ASSERT_EQ(q3.Flush(), 0u);
    EXPECT_EQ(Chunks(host, page), (ChunkList{{64, 0}, {64, 64}, {22, 128}}));
  }
  {
    Host host;
    CSpool spool(5, Receive, &host);
    CQ3Page q3(&spool, std::make_shared<platform::WorkerPool>());
    ASSERT_EQ(q3.PostBand(Band(page, 0, 200)), 0u);
    EXPECT_EQ(Chunks(host, page), (ChunkList{{64, 0}, {64, 64}, {64, 128}}));
    EXPECT_EQ(q3.held().lineCount, 8);
    // A band that does not continue the held lines flushes them first.
    ASSERT_EQ(q3.PostBand(Band(page, 250, 10)), 0u);
    ASSERT_EQ(q3.Flush(), 0u);
    EXPECT_EQ(Chunks(host, page), (ChunkList{{64, 0}, {64, 64}, {64, 128}, {8, 192}, {10, 250}}));
  }
}

TEST(Q3Page, RefusedSendStopsTheChunkAndKeepsItsLines) {
  const Bytes page = test::MakePicture(test::Picture::kGradient, kWidth * 4, 64);
  Host host;
  host.refuseAfter = 3;  // image, process, first data head
  CSpool spool(5, Receive, &host);
  CQ3Page q3(&spool, std::make_shared<platform::WorkerPool>());
  ASSERT_EQ(q3.PostBand(Band(page, 0, 20)), 0u);
  EXPECT_EQ(q3.Flush(), 0x0D000000u);
  EXPECT_EQ(q3.held().lineCount, 20);
  EXPECT_EQ(host.sends, 3);
}

// A continuing band of a wider line pitch is not copied behind the held
// lines (their chunk buffer has room for 64 lines of the first pitch): the
// held lines go out first.
TEST(Q3Page, BandOfAnotherPitchFlushesTheHeldLines) {
  const Bytes page = test::MakePicture(test::Picture::kPhoto, kWidth * 4, 50);
  constexpr int32_t kPitch = kWidth * 4 + 8;
  Bytes padded(static_cast<size_t>(kPitch) * 50, 0xEE);
  for (size_t y = 0; y < 50; ++y) {
    std::copy_n(page.begin() + static_cast<std::ptrdiff_t>(y * kWidth * 4), kWidth * 4,
                padded.begin() + static_cast<std::ptrdiff_t>(y * kPitch));
  }
  Host host;
  CSpool spool(5, Receive, &host);
  CQ3Page q3(&spool, std::make_shared<platform::WorkerPool>());
  ASSERT_EQ(q3.PostBand(Band(page, 0, 20)), 0u);
  CQ3BandRecord wide = Band(page, 20, 30);
  wide.plane.Init(padded.data() + 20 * kPitch, 30 * kPitch, kWidth, 30, kPitch, 0);
  wide.byteCount = wide.plane.size;
  ASSERT_EQ(q3.PostBand(wide), 0u);
  EXPECT_EQ(Chunks(host, page), (ChunkList{{20, 0}}));
  ASSERT_EQ(q3.Flush(), 0u);
  EXPECT_EQ(Chunks(host, page), (ChunkList{{20, 0}, {30, 20}}));
}

}  // namespace
}  // namespace vorn::core
