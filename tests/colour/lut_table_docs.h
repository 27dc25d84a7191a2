// Small colour-table documents for the reader and conversion tests, made
// with the fixture builder.
#ifndef VORN_TESTS_COLOUR_LUT_TABLE_DOCS_H
#define VORN_TESTS_COLOUR_LUT_TABLE_DOCS_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/codec/blob_envelope.h"
#include "halftone/colour/lut_reader.h"
#include "tools/fixtures/ruk_resources.h"

namespace vorn::colour::testdocs {

using fixtures::Bytes;

// Grid values 0 .. 255 spread over g points (g >= 2), the same on every axis.
inline std::vector<uint8_t> Ramp(uint8_t g) {
  std::vector<uint8_t> r(g);
  for (uint32_t i = 0; i < g; ++i) r[i] = static_cast<uint8_t>(i * 255 / (g - 1u));
  return r;
}

// An 8-bit table layout-A chunk with ink codes 1 .. O and node values that
// run through every byte.
inline fixtures::ClutChunk Clut(const std::vector<uint8_t>& grids, uint8_t outputs) {
  fixtures::ClutChunk c;
  c.channels = static_cast<uint8_t>(grids.size());
  c.byte6 = 9;
  c.grids = grids;
  size_t nodes = 1;
  for (uint8_t g : grids) {
    c.curves.push_back(Ramp(g));
    nodes *= g;
  }
  for (uint8_t o = 0; o < outputs; ++o) c.codes.push_back(static_cast<uint8_t>(o + 1));
  c.nodes.resize(nodes * outputs);
  for (size_t i = 0; i < c.nodes.size(); ++i) c.nodes[i] = static_cast<uint8_t>(i * 7 + 3);
  return c;
}

inline fixtures::WlutChunk Wlut(const std::vector<uint8_t>& grids, uint8_t outputs) {
  fixtures::WlutChunk w;
  w.channels = static_cast<uint8_t>(grids.size());
  w.byte6 = 5;
  w.grids = grids;
  size_t nodes = 1;
  for (uint8_t g : grids) {
    std::vector<uint16_t> curve(g);
    for (uint32_t i = 0; i < g; ++i) curve[i] = static_cast<uint16_t>(i * 65535 / (g - 1u));
    w.curves.push_back(curve);
    nodes *= g;
  }
  for (uint8_t o = 0; o < outputs; ++o) w.codes.push_back(static_cast<uint8_t>(o + 1));
  w.nodes.resize(nodes * outputs);
  for (size_t i = 0; i < w.nodes.size(); ++i) w.nodes[i] = static_cast<uint16_t>(i * 4099 + 11);
  return w;
}

// One chunk of each table tag, a small valid instance.
inline Bytes ChunkOf(const std::string& tag) {
  if (tag == "rstp") return fixtures::RstpChunkBytes(1);
  if (tag == "clut") return fixtures::ClutChunkBytes(Clut({2, 2, 2}, 4));
  if (tag == "wlut") return fixtures::WlutChunkBytes(Wlut({2, 2, 2}, 4));
  if (tag == "cgry") return fixtures::ClutChunkBytes(Clut({3}, 2), "cgry");
  if (tag == "wgry") return fixtures::WlutChunkBytes(Wlut({3}, 2), "wgry");
  if (tag == "mlut") return fixtures::MlutChunkBytes({1, 1, 0, {0, 100, 255}, {4, 50, 250}});
  if (tag == "wmlt") return fixtures::WmltChunkBytes({1, 1, 0, 3, {0, 9000, 65535}, {1, 2, 3}});
  if (tag == "hucn") return fixtures::HucnChunkBytes({7, 8, 9});
  std::vector<uint16_t> tone(256);
  for (size_t i = 0; i < tone.size(); ++i) tone[i] = static_cast<uint16_t>(255 - i);
  if (tag == "gmcn") return fixtures::GmcnChunkBytes({1, 1, tone});
  if (tag == "wgcn") return fixtures::WgcnChunkBytes({1, 1, tone});
  return {};
}

inline Bytes Document(const std::vector<std::string>& tags) {
  fixtures::ColourTable t;
  for (const std::string& tag : tags) t.chunks.emplace_back(tag, ChunkOf(tag));
  return fixtures::ColourTableBytes(t);
}

inline Bytes DocumentOf(const std::vector<std::pair<std::string, Bytes>>& chunks) {
  fixtures::ColourTable t;
  t.chunks = chunks;
  return fixtures::ColourTableBytes(t);
}

// Loads from an exact-size heap copy, so that a read past the end is caught.
inline int Load(CLutReader& r, const Bytes& bytes) {
  auto copy = std::make_unique<uint8_t[]>(bytes.size());
  std::copy(bytes.begin(), bytes.end(), copy.get());
  return r.Load(static_cast<int32_t>(bytes.size()), copy.get());
}

// The document laid out and written with `mode`; empty when either fails.
inline Bytes Written(CLutReader& r, int32_t mode = kLutWriteAsIs) {
  uint32_t size = 0;
  if (r.GetDocumentSize(&size) != 1) return {};
  Bytes out(size, 0xCC);
  if (r.Write(out.data(), static_cast<int32_t>(size), mode) != 1) return {};
  return out;
}

// The builder's document as the container writes it: padded to 4 bytes.
inline Bytes Aligned(Bytes b) {
  b.resize((b.size() + 3) & ~size_t{3}, 0);
  return b;
}

// Grid {0, 255} for two points; {0, 32, ..., 224, 255} for nine.
inline std::vector<uint8_t> GridOf(uint8_t g) {
  std::vector<uint8_t> grid;
  for (uint32_t i = 0; i + 1 < g; ++i) grid.push_back(static_cast<uint8_t>(i * 256 / (g - 1u)));
  grid.push_back(255);
  return grid;
}

// A clut of I = 4 inputs on g points each, O = codes.size() outputs, node
// value of channel k = the grid value of input k (k < 4), others 0.
inline fixtures::ClutChunk GridClut(uint8_t g, const std::vector<uint8_t>& codes) {
  fixtures::ClutChunk c;
  c.channels = 4;
  c.grids = {g, g, g, g};
  c.codes = codes;
  const std::vector<uint8_t> grid = GridOf(g);
  c.curves.assign(4, grid);
  for (uint32_t i0 = 0; i0 < g; ++i0)
    for (uint32_t i1 = 0; i1 < g; ++i1)
      for (uint32_t i2 = 0; i2 < g; ++i2)
        for (uint32_t i3 = 0; i3 < g; ++i3) {
          const uint32_t idx[4] = {i0, i1, i2, i3};
          for (size_t k = 0; k < codes.size(); ++k) c.nodes.push_back(k < 4 ? grid[idx[k]] : 0);
        }
  return c;
}

inline Bytes DocOf(const fixtures::ClutChunk& clut) {
  return testdocs::DocumentOf({{"rstp", fixtures::RstpChunkBytes(1)}, {"clut", fixtures::ClutChunkBytes(clut)}});
}

// The header (24), two directory entries (16) and "rstp" (5, padded to 8)
// come first; the clut's table follows its 11 bytes, 4 codes and 4 curves.
inline size_t TableOffset(uint8_t g) { return 48 + 11 + 4 + 4 * size_t{g}; }

inline Bytes Packed(const Bytes& plain) {
  codec::CByteBuffer out;
  EXPECT_EQ(codec::PackBlob(plain.data(), static_cast<uint32_t>(plain.size()), &out), 0u);
  return Bytes(out.GetData(), out.GetData() + out.GetSize());
}

inline Bytes Unpacked(const Bytes& blob) {
  codec::CByteBuffer out;
  EXPECT_EQ(codec::UnpackBlob(blob.data(), static_cast<uint32_t>(blob.size()), &out), 0u);
  return Bytes(out.GetData(), out.GetData() + out.GetSize());
}

}  // namespace vorn::colour::testdocs

#endif
