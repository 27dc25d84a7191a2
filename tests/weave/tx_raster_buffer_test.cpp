// The raster ring: bit expansion of every (k, s) kernel against a pixel-by-
// pixel reference, the page origin arithmetic, slot reuse, extents and the
// creation guards.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "tests/weave/engine_service.h"
#include "weave/engine/tx_raster_buffer.h"
#include "weave/engine/tx_resource.h"

namespace vorn::testing {
namespace {

using namespace vorn::tx;
using Bytes = std::vector<uint8_t>;

struct Ring {
  Ring(int16_t k, int16_t s, int16_t b, int32_t width, int16_t inks = 1, int32_t ring = 4, uint8_t layers = 1) {
    raster = {k, b, s, 1};
    res.raster = &raster;
    rc = TX_CreateRasterBuffer(&rb, width, inks, layers, ring, &res, &stride, &service.table);
  }
  ~Ring() {
    TX_DeleteRasterBuffer(rb);
    EXPECT_EQ(service.live, 0);
  }
  int32_t Origin(int32_t left) {
    int32_t o = -1;
    EXPECT_EQ(TX_SetRasterBufferOrigin(rb, left, &o), 0);
    return o;
  }
  uint8_t Store(int32_t line, const Bytes& plane) {
    const uint8_t* p[1] = {plane.data()};
    uint8_t has = 9;
    EXPECT_EQ(TX_StoreRasterLine(rb, line, 0, p, 0, &has), 0);
    return has;
  }
  Bytes Row(int32_t line, int16_t sub, int16_t ink = 0, int32_t n = -1) {
    uint8_t* row = nullptr;
    if (!TX_GetRasterRow(rb, line, ink, 0, sub, &row)) return {};
    return Bytes(row, row + (n < 0 ? stride : n));
  }

  EngineService service;
  TX_RASTER_BLOCK raster{};
  TX_RESOURCE res{};
  TX_RASTER_BUFFER* rb = nullptr;
  int32_t stride = 0;
  int32_t rc = -1;
};

TEST(TxRasterBuffer, WorkedVectors) {
  struct Case {
    int16_t k, s, b;
    int32_t left;
    Bytes in;
    std::vector<Bytes> sub_rows;
  };
  const Case cases[] = {
      {1, 1, 1, 3, {0xFF, 0x00}, {{0x1F, 0xE0, 0x00}}},
      {2, 2, 1, 0, {0xAA, 0xF0}, {{0xFC, 0x00}, {0x0C, 0x00}}},
      {2, 2, 1, 1, {0xAA, 0xF0}, {{0x06, 0x00}, {0xFC, 0x00}}},
      {1, 2, 1, 0, {0xAA, 0xF0}, {{0xAA, 0xA0, 0x00}, {0x00, 0xA0, 0x00}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "k " << c.k << " s " << c.s << " left " << c.left);
    Ring r(c.k, c.s, c.b, static_cast<int32_t>(c.in.size()));
    ASSERT_EQ(r.rc, 0);
    r.Origin(c.left);
    EXPECT_EQ(r.Store(2, c.in), 1);
    for (size_t j = 0; j < c.sub_rows.size(); ++j) {
      EXPECT_EQ(r.Row(2, static_cast<int16_t>(j), 0, static_cast<int32_t>(c.sub_rows[j].size())), c.sub_rows[j]);
    }
  }
}

TEST(TxRasterBuffer, TwoBitOriginArithmetic) {
  Ring r(2, 2, 2, 8);
  ASSERT_EQ(r.rc, 0);
  EXPECT_EQ(r.rb->unit, 8);
  EXPECT_EQ(r.rb->unit_pixels, 32);
  EXPECT_EQ(r.Origin(37), 1);
  EXPECT_EQ(TX_GetRasterOrigin(r.rb), 32);
  EXPECT_EQ(r.rb->byte_offset, 1);
  EXPECT_EQ(r.rb->out_offset, 0);
  EXPECT_EQ(r.rb->group_phase, 1);
  EXPECT_EQ(r.rb->sub_byte, 1);
  EXPECT_EQ(TX_GetRasterCompaction(r.rb), 2);
  EXPECT_EQ(TX_AlignRasterOffset(r.rb, 13), 24);  // (2 x 13 / 8) x 8
  int32_t start = 0, count = 0;
  EXPECT_EQ(TX_GetRasterByteRange(r.rb, 5, 3, &start, &count), 0);
  EXPECT_EQ(start, 2);
  EXPECT_EQ(count, 1 + r.stride - 2 - 3);
}

TEST(TxRasterBuffer, SlotReuseBlankLinesAndExtents) {
  Ring r(1, 2, 1, 4, 1, 4);
  ASSERT_EQ(r.rc, 0);
  r.Origin(0);
  EXPECT_EQ(r.Store(1, {0x00, 0x80, 0x00, 0x00}), 1);
  EXPECT_EQ(r.Row(1, 0, 0, 3), (Bytes{0x00, 0x80, 0x00}));
  int32_t first = -1, trailing = -1;
  EXPECT_TRUE(TX_GetRasterRowExtent(r.rb, 1, 0, 0, 0, &first, &trailing));
  EXPECT_EQ(first, 1);
  EXPECT_EQ(trailing, r.stride - 2);
  // Sub-row 1 holds no dot of this line: the mask bit is set, the extent is empty.
  EXPECT_FALSE(r.Row(1, 1).empty());
  EXPECT_FALSE(TX_GetRasterRowExtent(r.rb, 1, 0, 0, 1, &first, &trailing));
  EXPECT_EQ(first, r.stride);

  // Line 5 takes slot 1 over; line 1 now reads line 5's data.
  EXPECT_EQ(r.Store(5, {0x40, 0x00, 0x00, 0x00}), 1);
  EXPECT_EQ(r.Row(1, 1, 0, 2), (Bytes{0x80, 0x00}));
  // An all-zero line clears the slot's bits and keeps the old bytes unread.
  EXPECT_EQ(r.Store(5, {0, 0, 0, 0}), 0);
  EXPECT_TRUE(r.Row(5, 1).empty());
  EXPECT_FALSE(TX_GetRasterRowExtent(r.rb, 5, 0, 0, 1, &first, &trailing));
  EXPECT_EQ(r.rb->planes[0][r.rb->sub_row_distance + r.stride], 0x80);

  // Negative lines and planes out of range read as blank; storing line -1 stores nothing.
  EXPECT_EQ(r.Store(6, {0xFF, 0, 0, 0}), 1);
  EXPECT_EQ(r.Store(-2, {0xFF, 0, 0, 0}), 0);
  uint8_t* row = nullptr;
  EXPECT_FALSE(TX_GetRasterRow(r.rb, -2, 0, 0, 0, &row));
  EXPECT_EQ(row, nullptr);
  EXPECT_FALSE(TX_GetRasterRowExtent(r.rb, -2, 0, 0, 0, &first, &trailing));
  EXPECT_FALSE(TX_GetRasterRow(r.rb, 6, 1, 0, 0, &row));
  EXPECT_FALSE(TX_GetRasterRow(r.rb, 6, 0, 1, 0, &row));
  EXPECT_FALSE(TX_GetRasterRow(r.rb, 6, 0, 0, 2, &row));
  TX_ClearRasterSlot(r.rb, -2);
  EXPECT_TRUE(TX_GetRasterRow(r.rb, 6, 0, 0, 0, &row));
  TX_ClearRasterSlot(r.rb, 10);  // slot 2, line 6's
  EXPECT_FALSE(TX_GetRasterRow(r.rb, 6, 0, 0, 0, &row));
}

TEST(TxRasterBuffer, PlaneMasksAndPointerInput) {
  // Nine inks over two layers: the second mask byte of a layer holds ink 8.
  Ring r(1, 1, 1, 2, 9, 2, 2);
  ASSERT_EQ(r.rc, 0);
  EXPECT_EQ(r.rb->mask_bytes, 4);
  r.Origin(0);
  std::vector<Bytes> planes(18, Bytes{0, 0});
  planes[8] = {0x01, 0x00};   // layer 0, ink 8
  planes[12] = {0x00, 0x10};  // layer 1, ink 3
  std::vector<const uint8_t*> p(36, nullptr);  // two lines' pointers; line index 1
  for (int n = 0; n < 18; ++n) p[18 + n] = planes[n].data();
  p[18 + 0] = nullptr;  // a NULL plane is blank
  ASSERT_EQ(TX_SetRasterPointerInput(r.rb), 0);
  uint8_t has = 0;
  ASSERT_EQ(TX_StoreRasterLine(r.rb, 3, 0, p.data(), 1, &has), 0);
  EXPECT_EQ(has, 1);
  EXPECT_EQ(r.rb->masks[4 + 0], 0);
  EXPECT_EQ(r.rb->masks[4 + 1], 0x01);
  EXPECT_EQ(r.rb->masks[4 + 2], 0x08);
  uint8_t* row = nullptr;
  ASSERT_TRUE(TX_GetRasterRow(r.rb, 3, 3, 1, 0, &row));
  EXPECT_EQ(Bytes(row, row + 3), (Bytes{0x00, 0x10, 0x00}));
  EXPECT_FALSE(TX_GetRasterRow(r.rb, 3, 3, 0, 0, &row));
}

TEST(TxRasterBuffer, ContiguousPlanesFollowTheInkOffset) {
  Ring r(1, 1, 1, 2, 3, 2);
  ASSERT_EQ(r.rc, 0);
  r.Origin(0);
  const Bytes line = {0, 0, 0, 0, 0xC0, 0x01, 0x00, 0x77, 0x00, 0x00};  // planes 3 bytes apart, from byte 1
  const uint8_t* p[2] = {nullptr, line.data() + 1};
  uint8_t has = 0;
  ASSERT_EQ(TX_StoreRasterLine(r.rb, 0, 3, p, 1, &has), 0);
  EXPECT_EQ(r.rb->masks[0], 0x06);
  EXPECT_EQ(r.Row(0, 0, 1, 3), (Bytes{0xC0, 0x01, 0x00}));
  EXPECT_EQ(r.Row(0, 0, 2, 3), (Bytes{0x77, 0x00, 0x00}));
  ASSERT_EQ(TX_StoreRasterLine(r.rb, 1, 3, p, 0, &has), 0);  // a NULL line pointer: all blank
  EXPECT_EQ(has, 0);
}

TEST(TxRasterBuffer, FromAParsedWeaveResource) {
  struct Case {
    int16_t unit_bits, expand_bits, bits_divisor;
    int32_t code, stride;
  };
  // 2-bit dots, 10 bytes a plane: U = 4 k, stride (10 + U + k - 2) / k + 2.
  const Case cases[] = {{1, 1, 1, 0, 15}, {4, 4, 2, 0, 11}, {2, 2, 0, kRasterErrKernel, 0}};
  for (const Case& c : cases) {
    EngineService service;
    fixtures::WeaveDescription d = fixtures::WeaveSchemeTwoPass({1, 2}, 2);
    d.units[0].unit_bits = c.unit_bits;
    d.units[0].expand_bits = c.expand_bits;
    d.commands[0].bits_divisor = c.bits_divisor;
    service.resources[256] = d.Plain();
    TX_IDENTIFIER id{};
    TX_RESOURCE* res = nullptr;
    ASSERT_EQ(TX_ResourceCreate(&res, &id, &service.table), 0);
    TX_RASTER_BUFFER* rb = nullptr;
    int32_t stride = 0;
    EXPECT_EQ(TX_CreateRasterBuffer(&rb, 10, 2, 1, 32, res, &stride, &service.table), c.code);
    EXPECT_EQ(stride, c.stride);
    TX_DeleteRasterBuffer(rb);
    TX_ResourceDestroy(res);
    EXPECT_EQ(service.live, 0);
  }
}

TEST(TxRasterBuffer, CreationGuards) {
  struct Case {
    int16_t unit_bits, dot_bits, expand_bits, bits_divisor;
    int32_t width, ring;
    int16_t inks;
    int32_t code;
  };
  const Case cases[] = {
      {2, 1, 3, 1, 8, 4, 1, kRasterErrKernel},  {4, 1, 2, 1, 8, 4, 1, kRasterErrKernel},
      {4, 1, 4, 0, 8, 4, 1, kRasterErrKernel},  {1, 3, 1, 1, 8, 4, 1, kRasterErrKernel},
      {1, 0, 1, 1, 8, 4, 1, kRasterErrKernel},  {-2, 1, 2, -1, 8, 4, 1, kRasterErrKernel},
      {1, 1, 1, 1, 8, 0, 1, kRasterErrShape},   {1, 1, 1, 1, 0, 4, 1, kRasterErrShape},
      {1, 1, 1, 1, 8, 4, 0, kRasterErrShape},   {2, 1, 2, 1, 1 << 30, 64, 1, kRasterErrShape},
      {8, 1, 8, 2, 8, 4, 1, kRasterErrKernel},  {8, 2, 4, 2, 8, 4, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.unit_bits << "/" << c.bits_divisor << " s " << c.expand_bits);
    EngineService service;
    TX_RASTER_BLOCK raster{c.unit_bits, c.dot_bits, c.expand_bits, c.bits_divisor};
    TX_RESOURCE res{};
    res.raster = &raster;
    TX_RASTER_BUFFER* rb = reinterpret_cast<TX_RASTER_BUFFER*>(&res);
    EXPECT_EQ(TX_CreateRasterBuffer(&rb, c.width, c.inks, 1, c.ring, &res, nullptr, &service.table), c.code);
    EXPECT_EQ(rb == nullptr, c.code != 0);
    TX_DeleteRasterBuffer(rb);
    EXPECT_EQ(service.live, 0);
  }
}

TEST(TxRasterBuffer, AllocationFailuresLeaveNothing) {
  for (int n = 1; n < 12; ++n) {
    EngineService service;
    TX_RASTER_BLOCK raster{2, 1, 4, 1};
    TX_RESOURCE res{};
    res.raster = &raster;
    service.fail_at = n;
    TX_RASTER_BUFFER* rb = nullptr;
    const int32_t rc = TX_CreateRasterBuffer(&rb, 16, 2, 1, 4, &res, nullptr, &service.table);
    if (rc == 0) {
      TX_DeleteRasterBuffer(rb);
    } else {
      EXPECT_GE(rc, kRasterErrObject);
      EXPECT_LE(rc, kRasterErrTables);
      EXPECT_EQ(rb, nullptr);
    }
    EXPECT_EQ(service.live, 0) << n;
  }
}

// The table rule pixel by pixel: input byte q sits at position P =
// groupPhase + q of the groups; pixel u of it is pixel gp = (P mod k) x 8/b +
// u of group P / k. Sub-row r takes the pixels gp = phase + m s and puts
// them at bit 8 (P / k) + m (s b / k) + shift of its row, counted from the
// row's out offset, with phase and shift from the sub-byte offset o.
Bytes Reference(const Bytes& in, int k, int s, int b, int o, int group_phase, int out_offset, int stride, int r) {
  Bytes row(stride, 0);
  int shift = 0, phase = r;
  if (o != 0) {
    shift = ((r < o % k ? 1 : 0) + o / k) * b;
    phase = (r - o % s + s) % s;
  }
  const int per_byte = 8 / b;
  for (size_t q = 0; q < in.size(); ++q) {
    for (int u = 0; u < per_byte; ++u) {
      const int value = (in[q] >> (8 - b - u * b)) & ((1 << b) - 1);
      const int pos = group_phase + static_cast<int>(q);
      const int gp = (pos % k) * per_byte + u;
      if (gp < phase || (gp - phase) % s != 0) continue;
      const int bit = out_offset * 8 + (pos / k) * 8 + (gp - phase) / s * (s * b / k) + shift;
      for (int x = 0; x < b; ++x) {
        if (value & (1 << (b - 1 - x))) row[(bit + x) / 8] |= static_cast<uint8_t>(0x80 >> ((bit + x) % 8));
      }
    }
  }
  return row;
}

TEST(TxRasterBuffer, EveryKernelMatchesThePixelRule) {
  const int pairs[][2] = {{1, 1}, {1, 2}, {1, 4}, {2, 2}, {2, 4}, {2, 8}, {4, 4}, {8, 8}, {16, 16}};
  std::mt19937 gen(51);
  for (const auto& ks : pairs) {
    // k = s = 1 shifts eight bytes at a time: widths around its steps.
    const bool one = ks[0] == 1 && ks[1] == 1;
    for (int b = 1; b <= 2; ++b) {
      for (const int width : one ? std::vector<int>{2, 7, 8, 9, 16, 37, 300} : std::vector<int>{37}) {
      Ring r(static_cast<int16_t>(ks[0]), static_cast<int16_t>(ks[1]), static_cast<int16_t>(b), width, 1, 3);
      ASSERT_EQ(r.rc, 0);
      // Every left offset within a unit: every sub-byte offset and group phase.
      for (int left = 0; left < r.rb->unit_pixels; ++left) {
        SCOPED_TRACE(::testing::Message() << "k " << ks[0] << " s " << ks[1] << " b " << b << " width " << width
                                          << " left " << left);
        const int o = r.Origin(left + 3 * r.rb->unit_pixels);
        for (int32_t line = 0; line < 4; ++line) {
          Bytes in(width);
          for (uint8_t& v : in) v = static_cast<uint8_t>(gen());
          in[0] = line == 3 ? 0 : in[0];  // a line starting with a blank byte
          ASSERT_EQ(r.Store(line, in), 1);
          for (int j = 0; j < ks[1]; ++j) {
            const Bytes want =
                Reference(in, ks[0], ks[1], b, o, r.rb->group_phase, r.rb->out_offset, r.stride, j);
            ASSERT_EQ(r.Row(line, static_cast<int16_t>(j)), want) << "sub-row " << j;
            int32_t first = 0, trailing = 0;
            const bool any = TX_GetRasterRowExtent(r.rb, line, 0, 0, static_cast<int16_t>(j), &first, &trailing);
            size_t lead = 0;
            while (lead < want.size() && want[lead] == 0) ++lead;
            EXPECT_EQ(any, lead < want.size());
            if (any) {
              EXPECT_EQ(first, static_cast<int32_t>(lead));
            }
          }
        }
      }
      }
    }
  }
}

}  // namespace
}  // namespace vorn::testing
