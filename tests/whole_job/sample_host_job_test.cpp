// The sample host prints a small RGB page through the real core and the
// stand-in modules, and receives exactly what the output stages send: the
// command records and the weave module's blocks in their order (spool type
// 1 with their tags, type 0 without), one halftone callback per output
// group and band (type 3) and the ink amounts (type 2).
//
// The stand-ins' output follows from their documented behaviour
// (tests/support/standin_control.h): the halftone stand-in turns input
// channel j % channels of each line into output ink j, 2 bits a pixel from
// the byte's top bits (type 2: the byte itself); the weave stand-in answers
// each call with one block. The page is 16 x 4 pixels at 720 dpi, the
// printer's resolution, so one input line is one output line.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "tests/support/host_picture.h"
#include "tests/support/standin_control.h"
#include "tools/fixtures/job_files.h"
#include "tools/sample_host/host_job.h"
#include "whole_job_env.h"

namespace {

using namespace vorn_test;
using namespace vorn::sample_host;
using Bytes = std::vector<uint8_t>;
using vorn::fixtures::JobCommandBlock;

constexpr int kHostWidth = 16;
constexpr int kHeight = 4;

void Put32(Bytes* out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<uint8_t>(v >> (8 * i)));
}
Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// R = 16 x, G = 64 y, B = 255 - 16 x.
HostImage Picture() {
  return RgbPicture(kHostWidth, kHeight, [](int x, int y) {
    return std::array<uint8_t, 3>{static_cast<uint8_t>(16 * x), static_cast<uint8_t>(64 * y),
                                  static_cast<uint8_t>(255 - 16 * x)};
  });
}

// The host sends RGB in four bytes a pixel, the fourth an attribute byte of
// 0; the image's copy has the four channels 0 to 3, channel j starting j
// bytes into the pixel: R, G, B and the attribute feed inks 201 to 204.
uint8_t SourceByte(const HostImage& image, int k, int x, int y) {
  return k < 3 ? image.pixels[static_cast<size_t>((y * kHostWidth + x) * 3 + k)] : 0;
}

// Line y of ink k as 2-bit samples, four pixels a byte, the first pixel in
// the high bits: R gives 00 55 AA FF, B gives FF AA 55 00, G repeats y, the
// attribute gives 00.
Bytes HalftoneLine(const HostImage& image, int k, int y) {
  Bytes line(kHostWidth / 4, 0);
  for (int x = 0; x < kHostWidth; ++x) {
    const uint8_t v = SourceByte(image, k, x, y);
    line[static_cast<size_t>(x / 4)] |= static_cast<uint8_t>((v >> 6) << (6 - 2 * (x % 4)));
  }
  return line;
}

// Line y of ink k as the input bytes themselves.
Bytes AmountLine(const HostImage& image, int k, int y) {
  Bytes line;
  for (int x = 0; x < kHostWidth; ++x) line.push_back(SourceByte(image, k, x, y));
  return line;
}

Bytes Block(char kind, std::vector<uint32_t> words = {}, const Bytes& tail = {}) {
  Bytes b{static_cast<uint8_t>(kind), 0};  // instance number 0: one weave instance
  for (uint32_t w : words) Put32(&b, w);
  b.insert(b.end(), tail.begin(), tail.end());
  return b;
}

// The weave stand-in's raster block for lines [top, bottom): every line,
// every ink, 4 bytes.
Bytes RasterBlock(const HostImage& image, int top, int bottom) {
  Bytes data;
  for (int y = top; y < bottom; ++y) {
    for (int k = 0; k < 4; ++k) {
      const Bytes line = HalftoneLine(image, k, y);
      data.insert(data.end(), line.begin(), line.end());
    }
  }
  return Block('R', {static_cast<uint32_t>(top), static_cast<uint32_t>(bottom - top), 4, 4}, data);
}

Bytes Tagged(uint32_t tag, const Bytes& block) {
  Bytes out;
  Put32(&out, tag);
  Put32(&out, static_cast<uint32_t>(block.size()));
  out.insert(out.end(), block.begin(), block.end());
  return out;
}

// The sample host's record of one callback call over lines [top, bottom).
Bytes CallbackRecord(const HostImage& image, int top, int bottom, int right, int bits, int line_bytes, bool amounts) {
  Bytes out;
  for (int32_t v : {0, 4, 0, top, right, bottom, bits, line_bytes}) Put32(&out, static_cast<uint32_t>(v));
  for (uint32_t code : {201u, 202u, 203u, 204u}) Put32(&out, code);
  for (int k = 0; k < 4; ++k) {
    out.push_back(1);
    for (int y = top; y < bottom; ++y) {
      const Bytes line = amounts ? AmountLine(image, k, y) : HalftoneLine(image, k, y);
      out.insert(out.end(), line.begin(), line.end());
    }
  }
  return out;
}

class SampleHostJob : public WholeJob {
 protected:
  SampleHostJob() {
    UseFourInkHalftone(ht, kHostWidth);
    tx.Reset();
  }
  HostResult Run(int32_t spool_type, int32_t band_lines) {
    const vorn::fixtures::JobFiles files = NewJob("job" + std::to_string(spool_type));
    HostOptions o;
    o.ini = files.ini;
    o.spool_type = spool_type;
    o.band_lines = band_lines;
    HostResult r = RunJob(o, image);
    EXPECT_TRUE(r.ok) << r.message;
    return r;
  }

  vorn::standin::StandinControl ht{StandinDir() + "/" + vorn::standin::kHt};
  vorn::standin::StandinControl tx{StandinDir() + "/" + vorn::standin::kTx};
  const HostImage image = Picture();
};

// Page mode 0, one page of one band: the job's records, the weave
// instance's page start, the page records, the raster, the page end and
// the job end, with their tags.
Bytes TaggedJob(const HostImage& image) {
  return Cat({
      Tagged(100, JobCommandBlock(0)),  // instance set-up
      Tagged(100, JobCommandBlock(2)),  // job start
      Tagged(100, Block('P', {1})),     // the weave instance starts page 1
      Tagged(210, JobCommandBlock(3)),  // page set-up: first page of the job
      Tagged(220, JobCommandBlock(4)),  // page start
      Tagged(221, RasterBlock(image, 0, kHeight)),
      Tagged(221, Block('E', {kHeight})),  // the weave page ends
      Tagged(220, JobCommandBlock(6)),     // page end
      Tagged(220, JobCommandBlock(7)),     // page mode 0
      Tagged(220, JobCommandBlock(8)),
      Tagged(220, Block('T')),            // the weave instance ends with the job
      Tagged(100, JobCommandBlock(9)),    // job end
      Tagged(100, JobCommandBlock(10)),   // instance end
  });
}

// The ring keeps the order and each block's tag.
TEST_F(SampleHostJob, RecordsAndRasterWithTheirTags) {
  const HostResult r = Run(1, kHeight);
  EXPECT_EQ(r.output, TaggedJob(image));
  EXPECT_EQ(r.tags, (std::map<uint32_t, uint64_t>{{100, 5}, {210, 1}, {220, 5}, {221, 2}}));
}

// The program writes the same blocks into its output file as the callbacks
// deliver them, and says how many bytes it wrote.
TEST_F(SampleHostJob, HostWritesTheBlocksToTheOutputFile) {
  const vorn::fixtures::JobFiles files = NewJob("file");
  HostOptions o;
  o.ini = files.ini;
  o.image = files.folder + "/page.ppm";
  o.output = files.folder + "/out.bin";
  o.spool_type = 1;
  o.band_lines = kHeight;
  ASSERT_TRUE(vorn::fixtures::WriteFileBytes(o.image, PnmBytes(image)));
  testing::internal::CaptureStdout();
  EXPECT_EQ(RunHost(o), 0);
  const std::string summary = testing::internal::GetCapturedStdout();
  const Bytes expected = TaggedJob(image);
  EXPECT_EQ(vorn::fixtures::ReadFileBytes(o.output), expected);
  EXPECT_NE(summary.find(std::to_string(expected.size()) + " bytes to " + o.output), std::string::npos) << summary;
}

// The same stream without tags, in two bands.
TEST_F(SampleHostJob, PrinterDataInBands) {
  const HostResult r = Run(0, 2);
  EXPECT_EQ(r.bands, 2);
  const Bytes expected = Cat({JobCommandBlock(0), JobCommandBlock(2), Block('P', {1}), JobCommandBlock(3),
                              JobCommandBlock(4), RasterBlock(image, 0, 2), RasterBlock(image, 2, 4),
                              Block('E', {kHeight}), JobCommandBlock(6), JobCommandBlock(7), JobCommandBlock(8),
                              Block('T'), JobCommandBlock(9), JobCommandBlock(10)});
  EXPECT_EQ(r.output, expected);
}

// One call per output group and band: the band's rectangle in printer
// dots, 2 bits a pixel, 4 bytes a line, the group's four inks.
TEST_F(SampleHostJob, HalftoneCallbackPerBand) {
  const HostResult r = Run(3, 2);
  EXPECT_EQ(r.calls, 2u);
  EXPECT_EQ(r.output, Cat({CallbackRecord(image, 0, 2, kHostWidth, 2, 4, false),
                           CallbackRecord(image, 2, 4, kHostWidth, 2, 4, false)}));
  EXPECT_EQ(tx.CallCount("TXIF_DoTravex"), 0u);
}

// Ink amounts: the converted bytes of each ink, 8 bits a pixel, a line as
// wide as the image.
TEST_F(SampleHostJob, InkAmountCallbackPerBand) {
  const HostResult r = Run(2, 2);
  EXPECT_EQ(r.calls, 2u);
  EXPECT_EQ(r.output, Cat({CallbackRecord(image, 0, 2, kHostWidth, 8, kHostWidth, true),
                           CallbackRecord(image, 2, 4, kHostWidth, 8, kHostWidth, true)}));
}

// Spool type 7 has no output stage: the whole job runs and nothing reaches
// the host.
TEST_F(SampleHostJob, NoOutputStage) {
  const HostResult r = Run(7, 2);
  EXPECT_EQ(r.bands, 2);
  EXPECT_EQ(r.calls, 0u);
  EXPECT_TRUE(r.output.empty());
  EXPECT_EQ(tx.CallCount(), 0u);
  EXPECT_GT(ht.CallCount("HTIF_DoHalftone"), 0u);
}

}  // namespace
