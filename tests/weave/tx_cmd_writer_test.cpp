// The printer-command writer: the bytes of every command, the PackBits
// packers and the block commands, against tables worked out by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <numeric>
#include <random>

#include "tests/weave/engine_service.h"
#include "tools/stream_decoder/stream_decoder.h"
#include "weave/engine/tx_cmd_writer.h"

namespace vorn::testing {
namespace {

using namespace vorn::tx;
using Bytes = std::vector<uint8_t>;
using Blocks = std::vector<Bytes>;

class CmdWriter : public ::testing::Test {
 protected:
  void TearDown() override {
    if (writer != nullptr) TX_DeleteSimpleCmdWriter(writer);
    EXPECT_EQ(service.live, 0);
  }
  // A simple writer with buffers for `rows` rows of `width` bytes.
  void Make(int8_t min_run, int32_t width = 16, int32_t rows = 4) {
    ASSERT_EQ(TX_CreateSimpleCmdWriter(&writer, &service.table, min_run), 0);
    ASSERT_EQ(TX_AllocBlockBuffer(writer, width, rows), 0);
  }
  // What the writer sent since the last call.
  Blocks Take() {
    Blocks b = service.Blocks();
    service.sent.clear();
    return b;
  }

  EngineService service;
  TX_CMD_WRITER* writer = nullptr;
};

TEST_F(CmdWriter, VerticalFeedsAndHorizontalPositions) {
  Make(2);
  // From 0 to 10; to the same place writes nothing.
  EXPECT_EQ(TX_WriteVerticalFeed(writer, 10), 0);
  EXPECT_EQ(TX_WriteVerticalFeed(writer, 10), 0);
  EXPECT_EQ(Take(), (Blocks{{0x1B, 0x28, 0x76, 0x04, 0x00, 0x0A, 0x00, 0x00, 0x00}}));
  // A pending feed of 5 replaces the computed one whatever the target.
  TX_AddPendingFeed(writer, 5);
  EXPECT_EQ(TX_WriteVerticalFeed(writer, 300), 0);
  EXPECT_EQ(writer->position, 300);
  EXPECT_EQ(writer->pendingFeed, 0);
  // Backwards by 2.
  EXPECT_EQ(TX_WriteVerticalFeed(writer, 298), 0);
  EXPECT_EQ(Take(), (Blocks{{0x1B, 0x28, 0x76, 0x04, 0x00, 0x05, 0x00, 0x00, 0x00},
                            {0x1B, 0x28, 0x76, 0x04, 0x00, 0xFE, 0xFF, 0xFF, 0xFF}}));
  // Suppressed feeds still move the position: the next feed counts from 400.
  TX_CMD_FLAGS flags{kCmdNoVerticalFeed, 0};
  TX_SetCmdFlags(writer, &flags);
  EXPECT_EQ(TX_WriteVerticalFeed(writer, 400), 0);
  EXPECT_EQ(TX_WriteZeroFeed(writer), 0);
  EXPECT_EQ(Take(), Blocks{});
  flags.bits = 0;
  TX_SetCmdFlags(writer, &flags);
  EXPECT_EQ(TX_WriteVerticalFeed(writer, 0x10203 + 400), 0);
  EXPECT_EQ(TX_WriteZeroFeed(writer), 0);
  EXPECT_EQ(writer->position, 0x10203 + 400);
  EXPECT_EQ(Take(), (Blocks{{0x1B, 0x28, 0x76, 0x04, 0x00, 0x03, 0x02, 0x01, 0x00},
                            {0x1B, 0x28, 0x76, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00}}));
  // TX_TakeFeedAmount moves the position without output.
  EXPECT_EQ(TX_TakeFeedAmount(writer, 7 + 0x10203 + 400), 7);
  EXPECT_EQ(writer->position, 7 + 0x10203 + 400);

  // x = 0 writes nothing, a negative x is refused before anything is sent.
  EXPECT_EQ(TX_WriteHorizontalPosition(writer, 0), 0);
  EXPECT_EQ(TX_WriteHorizontalPosition(writer, -1), 4001);
  EXPECT_EQ(TX_WriteHorizontalPosition(writer, 0x01020304), 0);
  EXPECT_EQ(Take(), (Blocks{{0x1B, 0x28, 0x24, 0x04, 0x00, 0x04, 0x03, 0x02, 0x01}}));

  // Refused sends: the failed feed keeps the position.
  service.refuse_at = 1;
  EXPECT_EQ(TX_WriteVerticalFeed(writer, 0), 4016);
  EXPECT_EQ(writer->position, 7 + 0x10203 + 400);
  service.refuse_at = 1;
  EXPECT_EQ(TX_WriteZeroFeed(writer), 4027);
  service.refuse_at = 1;
  EXPECT_EQ(TX_WriteHorizontalPosition(writer, 8), 4017);
  EXPECT_EQ(Take(), Blocks{});
}

TEST_F(CmdWriter, RasterHeaders) {
  Make(2, 400, 1);
  writer->settings->bitsPerDot = 2;
  const Bytes blank(400, 0);
  // Short, raw: colour 5, 300 bytes a row, 3 rows.
  EXPECT_EQ(TX_WriteRasterHeader(writer, 5, 300, 3, false, blank.data()), 0);
  EXPECT_EQ(writer->compressOn, 0);
  // Short, packed: m 1, and the packed blank row of 300 bytes is ready.
  EXPECT_EQ(TX_WriteRasterHeader(writer, 5, 300, 3, true, blank.data()), 0);
  EXPECT_EQ(writer->compressOn, 1);
  EXPECT_EQ(Bytes(writer->blankRowBuffer, writer->blankRowBuffer + writer->blankRowSize),
            (Bytes{0x81, 0x00, 0x81, 0x00, 0xD5, 0x00}));
  // Long: head 2, 40000 bytes a row, size 0x12345, 2 rows.
  EXPECT_EQ(TX_WriteRasterHeaderLong(writer, 2, 1, 40000, 0x12345, 2, true), 0);
  EXPECT_EQ(TX_WriteRasterHeaderLong(writer, 2, 1, 40000, 0x12345, 2, false), 0);
  EXPECT_EQ(writer->blockSize, 0x12345u);
  // Block headers: the bit depth is the argument, no colour map.
  EXPECT_EQ(TX_WriteBlockHeader(writer, 3, 0x113, 6, 0x0A, 5, true, 1, false), 0);
  EXPECT_EQ(writer->rowBytes, 30);
  EXPECT_EQ(TX_WriteBlockHeader(writer, 3, 0x13, 6, 0x0A, 5, true, 1, true), 0);
  EXPECT_EQ(TX_WriteBlockHeader(writer, 3, 0x13, 6, 30, 5, false, 2, true), 0);
  EXPECT_EQ(writer->rowBytes, 6);
  EXPECT_EQ(Take(), (Blocks{
                        {0x1B, 0x69, 0x05, 0x00, 0x02, 0x2C, 0x01, 0x03, 0x00},
                        {0x1B, 0x69, 0x05, 0x01, 0x02, 0x2C, 0x01, 0x03, 0x00},
                        {0x1B, 0x69, 0x01, 0x05, 0x02, 0x40, 0x9C, 0x02, 0x00, 0x02, 0x45, 0x23, 0x01, 0x00},
                        {0x1B, 0x69, 0x01, 0x04, 0x02, 0x40, 0x9C, 0x02, 0x00, 0x02, 0x45, 0x23, 0x01, 0x00},
                        {0x1B, 0x69, 0x13, 0x01, 0x01, 0x06, 0x00, 0x05, 0x00},
                        {0x1B, 0x69, 0x13, 0x05, 0x01, 0x06, 0x00, 0x05, 0x00, 0x03, 0x0A, 0x00, 0x00, 0x00},
                        {0x1B, 0x69, 0x13, 0x04, 0x02, 0x06, 0x00, 0x05, 0x00, 0x03, 0x1E, 0x00, 0x00, 0x00},
                    }));

  // Range checks come first and send nothing.
  EXPECT_EQ(TX_WriteRasterHeader(writer, 5, 300, 32768, false, blank.data()), 4002);
  EXPECT_EQ(TX_WriteRasterHeader(writer, 5, 32768, 1, false, blank.data()), 4002);
  EXPECT_EQ(TX_WriteRasterHeader(writer, 5, -1, 1, false, blank.data()), 4002);
  EXPECT_EQ(TX_WriteRasterHeaderLong(writer, 0, 5, 65536, 0, 1, false), 4003);
  EXPECT_EQ(TX_WriteRasterHeaderLong(writer, 0, 5, 1, 0, 65536, false), 4003);
  EXPECT_EQ(TX_WriteBlockHeader(writer, 0, 5, 32768, 0, 1, false, 2, true), 4003);
  EXPECT_EQ(TX_WriteBlockHeader(writer, 0, 5, 1, 0, 32768, false, 2, false), 4003);
  // A packed row-by-row command needs a blank row its buffer can hold.
  EXPECT_EQ(TX_WriteRasterHeader(writer, 5, 401, 1, true, blank.data()), 4029);
  EXPECT_EQ(Take(), Blocks{});

  service.refuse_at = 1;
  EXPECT_EQ(TX_WriteRasterHeader(writer, 5, 3, 1, false, blank.data()), 4018);
  service.refuse_at = 1;
  EXPECT_EQ(TX_WriteRasterHeaderLong(writer, 0, 5, 3, 3, 1, false), 4025);
  service.refuse_at = 1;
  EXPECT_EQ(TX_WriteBlockHeader(writer, 0, 5, 3, 3, 1, false, 2, false), 4025);
}

TEST_F(CmdWriter, ColourMapOfRowByRowHeaders) {
  Make(0);
  uint8_t keys[] = {0x05, 0x05, 0xFF, 0x85};
  uint8_t values[] = {0x07, 0x09, 0x21, 0x22};
  TX_COLOUR_MAP map{4, keys, values};
  writer->settings->colourMap = &map;
  writer->settings->bitsPerDot = 2;
  const Bytes blank(8, 0);
  // Not in use without settings flag bit 0.
  EXPECT_EQ(TX_WriteRasterHeader(writer, 5, 1, 1, false, blank.data()), 0);
  writer->settings->flags = kCmdSettingColourMap;
  // Key 5 twice: the last one wins, with bit depth 3.
  EXPECT_EQ(TX_WriteRasterHeader(writer, 5, 1, 1, false, blank.data()), 0);
  // Keys are compared sign-extended: 0xFF is -1, 0x85 is not 133.
  EXPECT_EQ(TX_WriteRasterHeader(writer, -1, 1, 1, false, blank.data()), 0);
  // Compression asked for with minRun 0: raw forms and raw rows.
  EXPECT_EQ(TX_WriteRasterHeaderLong(writer, 1, 0x85, 1, 1, 1, true), 0);
  EXPECT_EQ(TX_WriteRasterHeader(writer, 6, 1, 1, true, blank.data()), 0);
  EXPECT_EQ(writer->compressOn, 0);
  const uint8_t row[1] = {0x42};
  EXPECT_EQ(TX_WriteRasterLine(writer, row, false), 0);
  EXPECT_EQ(Take(), (Blocks{
                        {0x1B, 0x69, 0x05, 0x00, 0x02, 0x01, 0x00, 0x01, 0x00},
                        {0x1B, 0x69, 0x09, 0x00, 0x03, 0x01, 0x00, 0x01, 0x00},
                        {0x1B, 0x69, 0x21, 0x00, 0x03, 0x01, 0x00, 0x01, 0x00},
                        {0x1B, 0x69, 0x85, 0x04, 0x02, 0x01, 0x00, 0x01, 0x00, 0x01, 0x01, 0x00, 0x00, 0x00},
                        {0x1B, 0x69, 0x06, 0x00, 0x02, 0x01, 0x00, 0x01, 0x00},
                        {0x42},
                    }));
}

TEST(PackBits, RowsPackedByHand) {
  struct Case {
    const char* name;
    bool variant_a;
    int32_t m;
    Bytes in;
    Bytes out;
  };
  Bytes count130(130);
  std::iota(count130.begin(), count130.end(), uint8_t{0});
  Bytes literal127 = {0x7E};
  literal127.insert(literal127.end(), count130.begin(), count130.begin() + 127);
  literal127.insert(literal127.end(), {0x02, 0x7F, 0x80, 0x81});
  // 128 different bytes, then 127 times 0xAA.
  Bytes distinct128(count130.begin(), count130.begin() + 128);
  distinct128.insert(distinct128.end(), 127, 0xAA);
  Bytes literals127 = {0x7E};
  literals127.insert(literals127.end(), count130.begin(), count130.begin() + 127);
  literals127.insert(literals127.end(), {0x7E, 0x7F});
  literals127.insert(literals127.end(), 126, 0xAA);
  literals127.insert(literals127.end(), {0x00, 0xAA});
  const std::vector<Case> cases = {
      {"A takes m bytes into a literal", true, 2, {0x41, 0x42, 0x42, 0x42}, {0x01, 0x41, 0x42, 0xFF, 0x42}},
      {"B starts it with the short run", false, 2, {0x41, 0x42, 0x42, 0x42}, {0x00, 0x41, 0xFE, 0x42}},
      {"A, m 3: the run of 3 is swallowed", true, 3, {0x05, 0x06, 0x06, 0x06}, {0x03, 0x05, 0x06, 0x06, 0x06}},
      {"B, m 3: the run of 3 stands", false, 3, {0x05, 0x06, 0x06, 0x06}, {0x00, 0x05, 0xFE, 0x06}},
      {"literal, run, short tail", true, 3, {0x01, 0x02, 0x02, 0x03, 0x03, 0x03, 0x03, 0x04},
       {0x02, 0x01, 0x02, 0x02, 0xFD, 0x03, 0x00, 0x04}},
      {"128 equal bytes", true, 2, Bytes(128, 0x5A), {0x81, 0x5A}},
      {"129 equal bytes", false, 2, Bytes(129, 0x5A), {0x81, 0x5A, 0x00, 0x5A}},
      {"129 equal bytes, m 1", true, 1, Bytes(129, 0x5A), {0x81, 0x5A, 0x00, 0x5A}},
      {"m 1: every byte a run", true, 1, {0x01, 0x02, 0x02}, {0x00, 0x01, 0xFF, 0x02}},
      {"fewer than m bytes", true, 4, {0x01, 0x02, 0x02}, {0x02, 0x01, 0x02, 0x02}},
      {"a literal stops at 127 bytes", true, 2, count130, literal127},
      {"A, m 128: literals of 127 bytes at most", true, 128, distinct128, literals127},
      {"nothing", false, 2, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes out(2 * c.in.size() + 2, 0xEE);
    const auto len = static_cast<int32_t>(c.in.size());
    const int32_t n = c.variant_a ? TX_PackBitsA(c.in.data(), len, c.m, out.data())
                                  : TX_PackBitsB(c.in.data(), len, c.m, out.data());
    out.resize(static_cast<size_t>(n));
    EXPECT_EQ(out, c.out);
    // Counting alone gives the same size.
    EXPECT_EQ(c.variant_a ? TX_PackBitsA(c.in.data(), len, c.m, nullptr)
                          : TX_PackBitsB(c.in.data(), len, c.m, nullptr),
              n);
  }
  EXPECT_EQ(TX_CountRun(Bytes(200, 1).data(), 200), 128);
  EXPECT_EQ(TX_CountRun(Bytes(200, 1).data(), 3), 3);
}

// The packer walked run by run, step by step as the format describes it,
// to check the writer's packers on random rows.
Bytes ReferencePack(const Bytes& in, int32_t m, bool variant_a) {
  Bytes out;
  const auto len = static_cast<int32_t>(in.size());
  auto count = [&](int32_t at, int32_t limit) {
    int32_t n = 1;
    while (n < std::min(limit, 128) && in[static_cast<size_t>(at + n)] == in[static_cast<size_t>(at)]) ++n;
    return n;
  };
  int32_t at = 0, r = 0;
  while (len - at >= m) {
    if (r == 0) r = count(at, len - at);
    if (r >= m) {
      out.push_back(static_cast<uint8_t>(1 - r));
      out.push_back(in[static_cast<size_t>(at)]);
      at += r;
      r = 0;
      continue;
    }
    // A literal holds at most 127 bytes: variant A opens it with at most 127.
    int32_t l = variant_a ? std::min(m, 127) : r;
    r = 0;
    while (l < len - at) {
      const int32_t next = count(at + l, len - at - l);
      if (next >= m) {
        r = next;
        break;
      }
      l += next;
      if (l >= 128) {
        r = l - 127;
        l = 127;
        break;
      }
    }
    out.push_back(static_cast<uint8_t>(l - 1));
    out.insert(out.end(), in.begin() + at, in.begin() + at + l);
    at += l;
  }
  if (at < len) {
    out.push_back(static_cast<uint8_t>(len - at - 1));
    out.insert(out.end(), in.begin() + at, in.end());
  }
  return out;
}

TEST(PackBits, RandomRowsPackAsTheStepsSayAndUnpackAgain) {
  std::mt19937 rng(11);
  for (int trial = 0; trial < 3000; ++trial) {
    // Rows of few distinct values make runs of every length.
    const int32_t len = std::uniform_int_distribution<int32_t>(0, 420)(rng);
    const int values = std::uniform_int_distribution<int>(1, 6)(rng) == 1 ? 256 : std::uniform_int_distribution<int>(2, 4)(rng);
    const int stickiness = std::uniform_int_distribution<int>(0, 95)(rng);
    Bytes row(static_cast<size_t>(len));
    for (int32_t i = 0; i < len; ++i) {
      const bool repeat = i > 0 && std::uniform_int_distribution<int>(0, 99)(rng) < stickiness;
      row[static_cast<size_t>(i)] =
          repeat ? row[static_cast<size_t>(i - 1)] : static_cast<uint8_t>(std::uniform_int_distribution<int>(0, values - 1)(rng));
    }
    const int32_t m = std::array<int32_t, 6>{1, 2, 2, 3, 5, 128}[static_cast<size_t>(trial % 6)];
    const bool variant_a = trial % 12 < 6 && m < 128;
    SCOPED_TRACE(::testing::Message() << "trial " << trial << " m " << m << (variant_a ? " A" : " B"));
    Bytes out(2 * row.size() + 1);
    const int32_t n = variant_a ? TX_PackBitsA(row.data(), len, m, out.data()) : TX_PackBitsB(row.data(), len, m, out.data());
    out.resize(static_cast<size_t>(n));
    ASSERT_EQ(out, ReferencePack(row, m, variant_a));
    ASSERT_LE(n, 2 * len);
    ASSERT_EQ(variant_a ? TX_PackBitsA(row.data(), len, m, nullptr) : TX_PackBitsB(row.data(), len, m, nullptr), n);
    Bytes back(row.size());
    ASSERT_EQ(tools::UnpackBitsRows(out.data(), out.size(), back.data(), row.size(), len > 0 ? 1 : 0), n);
    ASSERT_EQ(back, row);
  }
}

// Packs row with both forms of one variant and checks them against the
// byte-by-byte steps, with nothing written past the room of 2 x len bytes
// they are given, and the packed row unpacked again.
void ExpectPackedAsTheSteps(const Bytes& row, int32_t m, bool variant_a) {
  const auto len = static_cast<int32_t>(row.size());
  Bytes out(2 * row.size() + 32, 0xEE);
  const int32_t n = variant_a ? TX_PackBitsA(row.data(), len, m, out.data()) : TX_PackBitsB(row.data(), len, m, out.data());
  ASSERT_EQ(Bytes(out.begin(), out.begin() + n), ReferencePack(row, m, variant_a));
  ASSERT_EQ(std::count(out.begin() + 2 * len, out.end(), 0xEE), 32);
  ASSERT_EQ(variant_a ? TX_PackBitsA(row.data(), len, m, nullptr) : TX_PackBitsB(row.data(), len, m, nullptr), n);
  Bytes back(row.size());
  ASSERT_EQ(tools::UnpackBitsRows(out.data(), static_cast<size_t>(n), back.data(), row.size(), len > 0 ? 1 : 0), n);
  ASSERT_EQ(back, row);
}

// Every row length from 0 to 300 with every minimum run of both variants: the
// packers against the byte-by-byte steps, with nothing written past the room
// of 2 x len bytes they are given. The rows are made of runs around the minimum run, so that
// runs just short of it, just long enough and longer than 128 all occur, and
// of random bytes with a long run here and there.
TEST(PackBits, EveryLengthAndMinimumRunAgainstTheSteps) {
  std::mt19937 rng(29);
  auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  Bytes row;
  for (int32_t len = 0; len <= 300; ++len) {
    for (int32_t m = 1; m <= 128; ++m) {
      for (int style = 0; style < 2; ++style) {
        row.clear();
        while (static_cast<int32_t>(row.size()) < len) {
          const bool runs = style == 0 || uniform(0, 9) == 0;
          const int n = runs ? uniform(1, style == 0 ? 2 * m + 2 : 300) : 1;
          const auto value = static_cast<uint8_t>(style == 0 ? uniform(0, 2) : uniform(0, 255));
          row.insert(row.end(), static_cast<size_t>(std::min(n, len - static_cast<int32_t>(row.size()))), value);
        }
        for (const bool variant_a : {true, false}) {
          SCOPED_TRACE(::testing::Message() << "len " << len << " m " << m << " style " << style
                                            << (variant_a ? " A" : " B"));
          ExpectPackedAsTheSteps(row, m, variant_a);
          if (HasFatalFailure()) return;
        }
      }
    }
  }
}

// Rows of scattered dots (a fifth of the 2-bit pixels set: most steps a few
// bytes long) and long rows, at lengths around the packer's 64-byte words,
// a band line of 1489 bytes and the stretches of 4096 bytes it scans at a
// time, whose ends long runs and literals cross.
TEST(PackBits, ScatteredDotsAndLongRowsAgainstTheSteps) {
  std::mt19937 rng(41);
  auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  auto pixels = [&](int percent) {
    int v = 0;
    for (int p = 0; p < 4; ++p) v = v << 2 | (uniform(0, 99) < percent ? uniform(1, 3) : 0);
    return static_cast<uint8_t>(v);
  };
  for (const int32_t len : {63, 64, 65, 127, 128, 129, 1489, 3775, 3776, 4095, 4096, 4097, 4417, 9001}) {
    for (int style = 0; style < 3; ++style) {
      Bytes row;
      while (static_cast<int32_t>(row.size()) < len) {
        // 0: dots; 1: dots with blank stretches; 2: runs of up to 300 bytes between random bytes.
        const int n = style == 2 && uniform(0, 3) == 0 ? uniform(1, 300) : style == 1 && uniform(0, 40) == 0 ? uniform(64, 600) : 1;
        const uint8_t value = style == 2 ? static_cast<uint8_t>(uniform(0, 255)) : n > 1 ? 0 : pixels(20);
        row.insert(row.end(), static_cast<size_t>(std::min(n, len - static_cast<int32_t>(row.size()))), value);
      }
      for (const int32_t m : {1, 2, 3, 4, 5, 8, 63, 64, 65, 127, 128}) {
        for (const bool variant_a : {true, false}) {
          SCOPED_TRACE(::testing::Message() << "len " << len << " style " << style << " m " << m
                                            << (variant_a ? " A" : " B"));
          ExpectPackedAsTheSteps(row, m, variant_a);
          if (HasFatalFailure()) return;
        }
      }
    }
  }
  // A run of 250 bytes in random bytes, at every offset around the end of
  // the first stretch, found by literals of 127 bytes that a run of 200
  // bytes before it sets going at other offsets.
  Bytes row(4400);
  for (int32_t lead = 3700; lead <= 3770; lead += 5) {
    for (int32_t at = 3950; at <= 4040; ++at) {
      for (auto& b : row) b = static_cast<uint8_t>(uniform(0, 255));
      std::fill_n(row.begin() + lead, 200, uint8_t{0x33});
      std::fill_n(row.begin() + at, 250, uint8_t{0x55});
      SCOPED_TRACE(::testing::Message() << "runs at " << lead << " and " << at);
      ExpectPackedAsTheSteps(row, 128, false);
      if (HasFatalFailure()) return;
    }
  }
}

// Rows packed before their header go out as the same calls and bytes as
// rows packed while they are sent, blank rows as the header's packed blank
// row; a row past the buffer's rows is refused with nothing staged.
TEST_F(CmdWriter, StagedRowsSendWhatRasterLinesSend) {
  std::mt19937 rng(5);
  for (const int8_t min_run : {int8_t{2}, int8_t{-3}, int8_t{5}}) {
    SCOPED_TRACE(::testing::Message() << "min run " << int{min_run});
    if (writer != nullptr) TX_DeleteSimpleCmdWriter(writer);
    writer = nullptr;
    Make(min_run, 300, 6);
    const Bytes zeros(300, 0);
    for (const int32_t len : {1, 2, 7, 129, 300}) {
      std::vector<Bytes> rows;
      for (int r = 0; r < 6; ++r) {
        Bytes row(static_cast<size_t>(len));
        for (uint8_t& b : row) b = static_cast<uint8_t>(std::uniform_int_distribution<int>(0, r % 3 == 0 ? 1 : 255)(rng));
        rows.push_back(r == 2 || r == 5 ? Bytes() : row);  // rows 2 and 5 blank
      }
      ASSERT_EQ(TX_WriteRasterHeader(writer, 1, len, 6, true, zeros.data()), 0);
      for (const Bytes& row : rows) {
        ASSERT_EQ(TX_WriteRasterLine(writer, row.empty() ? zeros.data() : row.data(), row.empty()), 0);
      }
      const Blocks sent = Take();
      TX_ResetStagedRows(writer);
      for (const Bytes& row : rows) {
        const int32_t n = TX_StageRow(writer, row.empty() ? nullptr : row.data(), len);
        EXPECT_EQ(n, TX_PackedSize(writer, row.empty() ? zeros.data() : row.data(), len));
      }
      EXPECT_EQ(TX_StageRow(writer, zeros.data(), len), -1);
      EXPECT_EQ(writer->stagedRows, 6);
      ASSERT_EQ(TX_WriteRasterHeader(writer, 1, len, 6, true, zeros.data()), 0);
      ASSERT_EQ(TX_WriteStagedRows(writer), 0);
      EXPECT_EQ(Take(), sent);
      EXPECT_EQ(writer->stagedRows, 0);
    }
  }
  // A raw header takes no staged rows. (Four zero bytes with a minimum run
  // of 5: a literal.)
  ASSERT_EQ(TX_StageRow(writer, nullptr, 4), 5);
  ASSERT_EQ(TX_WriteRasterHeader(writer, 1, 4, 1, false, nullptr), 0);
  EXPECT_EQ(TX_WriteStagedRows(writer), kCmdErrBuffer);
  // Without packing nothing is staged.
  TX_DeleteSimpleCmdWriter(writer);
  writer = nullptr;
  Make(0);
  EXPECT_EQ(TX_StageRow(writer, nullptr, 4), -1);
  EXPECT_EQ(writer->stagedRows, 0);
}

TEST_F(CmdWriter, BlockCommandsFollowTheirHeader) {
  Make(2, 4, 2);
  // 300 zero bytes and M <= 44: two full runs and a run of 44.
  TX_CMD_WRITER* wide = nullptr;
  ASSERT_EQ(TX_CreateSimpleCmdWriter(&wide, &service.table, -44), 0);
  ASSERT_EQ(TX_AllocBlockBuffer(wide, 300, 1), 0);
  EXPECT_EQ(TX_AppendBlankRow(wide, 300), 6);
  EXPECT_EQ(Bytes(wide->blockBuffer, wide->blockBuffer + 6), (Bytes{0x81, 0x00, 0x81, 0x00, 0xD5, 0x00}));
  wide->settings->minRun = 45;  // 44 left is now a literal
  wide->blockFill = 0;
  EXPECT_EQ(TX_AppendBlankRow(wide, 300), 4 + 45);
  EXPECT_EQ(wide->blockBuffer[4], 0x2B);
  TX_DeleteSimpleCmdWriter(wide);

  // A packed block of two rows of 4: a run of 1s and a blank row.
  const Bytes ones = {1, 1, 1, 1};
  EXPECT_EQ(TX_PackedSize(writer, ones.data(), 4), 2);
  EXPECT_EQ(TX_AppendPackedRow(writer, ones.data(), 4), 2);
  EXPECT_EQ(TX_AppendBlankRow(writer, 4), 2);
  EXPECT_EQ(writer->blockFill, 4);
  ASSERT_EQ(TX_WriteBlockHeader(writer, 7, 0x03, 4, 4, 2, true, 2, true), 0);
  EXPECT_EQ(writer->compressOn, 1);
  ASSERT_EQ(TX_WriteRasterBlock(writer, nullptr), 0);
  EXPECT_EQ(writer->blockFill, 0);
  // A raw block header after a packed row-by-row one: the data go raw.
  const Bytes blank(4, 0);
  ASSERT_EQ(TX_WriteRasterHeader(writer, 3, 4, 1, true, blank.data()), 0);
  ASSERT_EQ(TX_WriteBlockHeader(writer, 7, 0x03, 3, 3, 1, true, 2, false), 0);
  EXPECT_EQ(writer->compressOn, 1);
  ASSERT_EQ(TX_WriteBlockHeader(writer, 7, 0x03, 3, 3, 1, false, 2, false), 0);
  EXPECT_EQ(writer->compressOn, 0);
  ASSERT_EQ(TX_WriteRasterBlock(writer, ones.data()), 0);
  EXPECT_EQ(Take(), (Blocks{
                        {0x1B, 0x69, 0x03, 0x05, 0x02, 0x04, 0x00, 0x02, 0x00, 0x07, 0x04, 0x00, 0x00, 0x00},
                        {0xFD, 0x01, 0xFD, 0x00},
                        {0x1B, 0x69, 0x03, 0x01, 0x00, 0x04, 0x00, 0x01, 0x00},
                        {0x1B, 0x69, 0x03, 0x01, 0x02, 0x03, 0x00, 0x01, 0x00},
                        {0x1B, 0x69, 0x03, 0x00, 0x02, 0x03, 0x00, 0x01, 0x00},
                        {0x01, 0x01, 0x01},
                    }));

  // With minRun 0 nothing is packed.
  writer->settings->minRun = 0;
  EXPECT_EQ(TX_AppendPackedRow(writer, ones.data(), 4), 4);
  EXPECT_EQ(TX_AppendBlankRow(writer, 4), -1);
  EXPECT_EQ(TX_PackedSize(writer, ones.data(), 4), 0x7FFFFFFF);
  EXPECT_FALSE(TX_IsCompressionOn(writer));
  EXPECT_EQ(writer->blockFill, 0);
  writer->settings->minRun = 2;
  EXPECT_TRUE(TX_IsCompressionOn(writer));

  // The buffer holds two rows of 4 packed at their worst: a third is refused,
  // and a packed block larger than what was packed is not sent.
  const Bytes mixed = {1, 2, 3, 4};
  EXPECT_EQ(TX_AppendPackedRow(writer, mixed.data(), 4), 5);
  EXPECT_EQ(TX_AppendPackedRow(writer, mixed.data(), 4), 5);
  EXPECT_EQ(TX_AppendPackedRow(writer, mixed.data(), 4), -1);
  EXPECT_EQ(TX_AppendBlankRow(writer, 4), -1);
  ASSERT_EQ(TX_WriteBlockHeader(writer, 0, 1, 4, 11, 2, true, 2, true), 0);
  EXPECT_EQ(TX_WriteRasterBlock(writer, nullptr), 4029);
  ASSERT_EQ(TX_WriteBlockHeader(writer, 0, 1, 4, 10, 2, true, 2, true), 0);
  service.refuse_at = 1;
  EXPECT_EQ(TX_WriteRasterBlock(writer, nullptr), 4026);
  EXPECT_EQ(writer->blockFill, 0);
}

TEST_F(CmdWriter, RowByRowRasterLines) {
  Make(2, 4, 1);
  const Bytes blank(4, 0);
  const Bytes row = {9, 9, 9, 4};
  ASSERT_EQ(TX_WriteRasterHeader(writer, 1, 4, 3, true, blank.data()), 0);
  ASSERT_EQ(TX_WriteRasterLine(writer, row.data(), false), 0);
  ASSERT_EQ(TX_WriteRasterLine(writer, row.data(), true), 0);
  ASSERT_EQ(TX_WriteRasterHeader(writer, 1, 4, 1, false, blank.data()), 0);
  ASSERT_EQ(TX_WriteRasterLine(writer, row.data(), false), 0);
  EXPECT_EQ(Take(), (Blocks{
                        {0x1B, 0x69, 0x01, 0x01, 0x00, 0x04, 0x00, 0x03, 0x00},
                        {0xFE, 0x09, 0x00, 0x04},
                        {0xFD, 0x00},
                        {0x1B, 0x69, 0x01, 0x00, 0x00, 0x04, 0x00, 0x01, 0x00},
                        {0x09, 0x09, 0x09, 0x04},
                    }));
  service.refuse_at = 1;
  EXPECT_EQ(TX_WriteRasterLine(writer, row.data(), false), 4019);
}

TEST_F(CmdWriter, PageSetupCommands) {
  Make(2);
  TX_CMD_SETTINGS& s = *writer->settings;
  s.setupE = 0x33;
  s.setupM = 0x04030201;
  s.setupFCount = 3;
  s.setupFData[0] = 0xA1;
  s.setupFData[1] = 0xA2;
  s.setupFData[2] = 0xA3;
  s.unitBase = 2880;
  s.unitDivisor1 = 720;
  s.unitDivisor2 = 360;
  ASSERT_EQ(TX_WritePageSetup(writer, 100, true), 0);
  EXPECT_EQ(Take(), (Blocks{
                        {0x1B, 0x28, 0x44, 0x04, 0x00, 0x40, 0x0B, 0x08, 0x04},
                        {0x1B, 0x28, 0x6D, 0x04, 0x00, 0x01, 0x02, 0x03, 0x04},
                        {0x1B, 0x28, 0x66, 0x04, 0x00, 0x01},
                        {0xA1, 0xA2, 0xA3},
                        {0x1B, 0x28, 0x65, 0x02, 0x00, 0x00, 0x33},
                        {0x1B, 0x28, 0x76, 0x04, 0x00, 0x64, 0x00, 0x00, 0x00},
                        {0x1B, 0x28, 0x64, 0x01, 0x00, 0x00},
                    }));
  // Flag 1 marks the carriage return and ESC ( d only.
  ASSERT_EQ(TX_WriteCarriageReturn(writer), 0);
  ASSERT_EQ(TX_WriteInitialFeed(writer, 100), 0);  // nothing to feed: ESC ( d alone
  ASSERT_EQ(TX_WriteModeSelect(writer, 2), 0);
  ASSERT_EQ(service.sent.size(), 3u);
  EXPECT_EQ(service.sent[0].flag, 1u);
  EXPECT_EQ(service.sent[1].flag, 1u);
  EXPECT_EQ(service.sent[2].flag, 0u);
  EXPECT_EQ(Take(), (Blocks{{0x0D}, {0x1B, 0x28, 0x64, 0x01, 0x00, 0x00}, {0x1B, 0x28, 0x4B, 0x02, 0x00, 0x00, 0x02}}));

  // One-byte ESC ( m; no ESC ( f; the writer's flags drop ESC ( m and ESC ( e;
  // negative quotients keep their low byte (-2880 / 7 = -411 = 0xFE65).
  s.flags = kCmdSettingShortM;
  s.setupFCount = 0;
  s.unitBase = -2880;
  s.unitDivisor1 = 7;
  s.unitDivisor2 = -1;
  ASSERT_EQ(TX_WritePageSetup(writer, 0, false), 0);
  TX_CMD_FLAGS quiet{kCmdNoSetupM | kCmdNoSetupE, 0};
  TX_SetCmdFlags(writer, &quiet);
  ASSERT_EQ(TX_WritePageSetup(writer, 0, false), 0);
  EXPECT_EQ(Take(), (Blocks{
                        {0x1B, 0x28, 0x44, 0x04, 0x00, 0xC0, 0xF4, 0x40, 0x65},
                        {0x1B, 0x28, 0x6D, 0x01, 0x00, 0x01},
                        {0x1B, 0x28, 0x65, 0x02, 0x00, 0x00, 0x33},
                        {0x1B, 0x28, 0x44, 0x04, 0x00, 0xC0, 0xF4, 0x40, 0x65},
                    }));

  // Settings the commands cannot carry are refused before anything is sent.
  s.setupFCount = 257;
  EXPECT_EQ(TX_WriteSetupF(writer), 4028);
  s.setupFCount = 256;
  EXPECT_EQ(TX_WriteSetupF(writer), 0);
  EXPECT_EQ(Take().size(), 2u);
  s.unitDivisor2 = 0;
  EXPECT_EQ(TX_WriteRasterUnit(writer), 4028);
  EXPECT_EQ(TX_WritePageSetup(writer, 0, true), 4028);
  s.unitDivisor2 = 1;
  s.unitDivisor1 = 0;
  EXPECT_EQ(TX_WriteRasterUnit(writer), 4028);
  EXPECT_EQ(Take(), Blocks{});

  // Refused sends, each with its code; ESC ( f may be left without its data.
  s.unitDivisor1 = 1;
  s.setupFCount = 2;
  quiet.bits = 0;
  TX_SetCmdFlags(writer, &quiet);
  struct Case {
    int refuse_at;
    int32_t (*write)(TX_CMD_WRITER*);
    int32_t code;
  };
  const std::vector<Case> cases = {
      {1, &TX_WriteRasterUnit, 4012}, {1, &TX_WriteSetupM, 4013}, {1, &TX_WriteSetupF, 4014},
      {2, &TX_WriteSetupF, 4015},     {1, &TX_WriteSetupE, 4022}, {1, &TX_WriteSetupD, 4023},
      {1, &TX_WriteCarriageReturn, 4020},
  };
  for (const Case& c : cases) {
    service.refuse_at = c.refuse_at;
    EXPECT_EQ(c.write(writer), c.code);
  }
  service.refuse_at = 1;
  EXPECT_EQ(TX_WriteModeSelect(writer, 1), 4024);
  // The page setup stops at the first failure.
  service.sent.clear();
  service.refuse_at = 2;
  EXPECT_EQ(TX_WritePageSetup(writer, 5, true), 4013);
  EXPECT_EQ(service.sent.size(), 1u);
}

TEST_F(CmdWriter, CreationAndBuffers) {
  TX_CMD_SETTINGS settings{};
  settings.minRun = -3;
  // A full writer over borrowed settings: width 0 makes no buffers.
  TX_CMD_WRITER* full = nullptr;
  ASSERT_EQ(TX_CreateCmdWriter(&full, &service.table, &settings, 0, 4), 0);
  EXPECT_EQ(full->blockBuffer, nullptr);
  EXPECT_EQ(full->compressor, nullptr);
  TX_DeleteCmdWriter(full);
  ASSERT_EQ(TX_CreateCmdWriter(&full, &service.table, &settings, 10, 4), 0);
  EXPECT_EQ(full->rowCapacity, 20);
  EXPECT_EQ(full->bufferRows, 4);
  EXPECT_EQ(full->rowBytes, 10);
  EXPECT_NE(full->blankRowBuffer, nullptr);
  EXPECT_EQ(full->compressor, &TX_PackBitsB);
  TX_DeleteCmdWriter(full);
  // Settings flag bit 2: no blank row buffer.
  settings.flags = kCmdSettingLongRaw;
  settings.minRun = 1;
  ASSERT_EQ(TX_CreateCmdWriter(&full, &service.table, &settings, 10, 4), 0);
  EXPECT_EQ(full->blankRowBuffer, nullptr);
  EXPECT_EQ(full->compressor, &TX_PackBitsA);
  TX_DeleteCmdWriter(full);
  EXPECT_EQ(service.live, 0);

  // Failed allocations leave nothing behind.
  settings.flags = 0;
  for (int n = 1; n <= 3; ++n) {
    service.fail_at = n;
    EXPECT_EQ(TX_CreateCmdWriter(&full, &service.table, &settings, 10, 4), n == 1 ? 4009 : 4010);
    EXPECT_EQ(service.live, 0);
  }
  for (int n = 1; n <= 2; ++n) {
    service.fail_at = n;
    TX_CMD_WRITER* simple = nullptr;
    EXPECT_EQ(TX_CreateSimpleCmdWriter(&simple, &service.table, 2), 4009);
    EXPECT_EQ(simple, nullptr);
    EXPECT_EQ(service.live, 0);
  }
  service.fail_at = 0;
  // Buffers too large for the service's sizes are refused, not wrapped.
  EXPECT_EQ(TX_CreateCmdWriter(&full, &service.table, &settings, 0x40000000, 1), 4010);
  EXPECT_EQ(TX_CreateCmdWriter(&full, &service.table, &settings, 0x10000, 0x8000), 4010);
  EXPECT_EQ(TX_CreateCmdWriter(&full, &service.table, &settings, 10, 0x10000), 4010);

  // The simple writer's buffers come once; each call resets the position.
  ASSERT_EQ(TX_CreateSimpleCmdWriter(&writer, &service.table, 2), 0);
  EXPECT_EQ(writer->blockBuffer, nullptr);
  service.fail_at = 2;
  EXPECT_EQ(TX_AllocBlockBuffer(writer, 8, 2), 4009);
  EXPECT_EQ(writer->blockBuffer, nullptr);
  service.fail_at = 0;
  writer->position = 9;
  ASSERT_EQ(TX_AllocBlockBuffer(writer, 8, 2), 0);
  EXPECT_EQ(writer->position, 0);
  uint8_t* const buffer = writer->blockBuffer;
  writer->position = 9;
  ASSERT_EQ(TX_AllocBlockBuffer(writer, 100, 100), 0);
  EXPECT_EQ(writer->blockBuffer, buffer);
  EXPECT_EQ(writer->rowCapacity, 16);
  EXPECT_EQ(writer->position, 0);
}

}  // namespace
}  // namespace vorn::testing
