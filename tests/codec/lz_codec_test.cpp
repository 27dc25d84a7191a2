// The LZ stream: hand-derived golden streams, round trips, and streams the
// decoder must refuse.
#include "common/codec/lz_codec.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "tests/codec/lz_test_support.h"
#include "tests/support/sweep_share.h"

namespace vorn::codec {
namespace {

using testing::AddStartSymbol;
using testing::BitString;
using testing::Bytes;
using testing::CountPrefix;

Bytes Compress(const Bytes& in, size_t capacity) {
  Bytes out(capacity + 1);  // never an empty vector: data() is not NULL
  const uint32_t n = LzCompress(in.empty() ? out.data() : in.data(), static_cast<uint32_t>(in.size()), out.data(),
                                static_cast<uint32_t>(capacity));
  out.resize(n);
  return out;
}
Bytes Compress(const Bytes& in) { return Compress(in, in.size() + in.size() / 8 + 64); }

// Decodes a count-prefixed stream into exactly `count` bytes of room.
bool Decode(const Bytes& stream, size_t count, Bytes* out) {
  out->assign(count + 1, 0xEE);
  const size_t n = LzDecode(stream.data(), stream.size(), out->data(), count);
  out->resize(count);
  return n == count && count > 0;
}

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// ---- Golden streams ------------------------------------------------------------

struct Golden {
  const char* name;
  Bytes input;
  Bytes stream;
};

std::vector<Golden> Goldens() {
  std::vector<Golden> g;
  // No symbol at all: only the count.
  g.push_back({"empty", {}, {0, 0, 0, 0}});
  {
    // Three literals: the last two because fewer than 3 bytes remain.
    BitString b;
    for (int i = 0; i < 3; ++i) AddStartSymbol(b, 'a');
    g.push_back({"three equal bytes", Bytes(3, 'a'), CountPrefix(3, b.Finish())});
  }
  {
    // One literal, then a 3-byte match at distance 1: symbol 257, both
    // classes 0 because the previous distance and length value start at 1.
    BitString b;
    AddStartSymbol(b, 'a');
    AddStartSymbol(b, 257);
    g.push_back({"four equal bytes", Bytes(4, 'a'), CountPrefix(4, b.Finish())});
    EXPECT_EQ(g.back().stream, (Bytes{0x04, 0, 0, 0, 0x61, 0xBC, 0x80}));
  }
  {
    // 300 equal bytes: a literal; a 257-byte match (value 255: length class
    // 8, symbol 265, 7 extra bits); a match of the last 42 (value 40: class
    // 6, symbol 263, 5 extra bits). Both at distance 1, class 0.
    BitString b;
    AddStartSymbol(b, 'a');
    AddStartSymbol(b, 265).Add(255 & 0x7F, 7);
    AddStartSymbol(b, 263).Add(40 & 0x1F, 5);
    g.push_back({"run of 300", Bytes(300, 'a'), CountPrefix(300, b.Finish())});
    EXPECT_EQ(g.back().stream, (Bytes{0x2C, 0x01, 0, 0, 0x61, 0xC0, 0xFF, 0xBF, 0xA0}));
  }
  {
    // "abc" four times: three literals, then 9 bytes at distance 3 (class 2,
    // extra bit 1) with value 7 (class 3, extra bits 11): symbol 257 + 18 + 3.
    BitString b;
    for (char c : std::string("abc")) AddStartSymbol(b, c);
    AddStartSymbol(b, 278).Add(1, 1).Add(3, 2);
    g.push_back({"period 3", Text("abcabcabcabc"), CountPrefix(12, b.Finish())});
  }
  {
    // At the second "abc" only 3 bytes match (distance 12), but one byte on
    // "bcdefgh" matches 7 at distance 9: the 'a' goes out as a literal and
    // the longer match follows (7 bytes here, value 5: class 3 extra 01;
    // distance 9: class 4 extra 001; symbol 257 + 36 + 3).
    BitString b;
    for (char c : std::string("abcQbcdefghRa")) AddStartSymbol(b, c);
    AddStartSymbol(b, 296).Add(1, 3).Add(1, 2);
    g.push_back({"lazy match", Text("abcQbcdefghRabcdefgh"), CountPrefix(20, b.Finish())});
  }
  {
    // A run long enough to rebuild the code. Symbols: a literal, 265 with its
    // 7 bits, then 257 (distance and value repeated) for every further 257
    // bytes. The 1096th symbol brings the counter from 3000 to 4096 and the
    // code is rebuilt from the counts {257: 1095, 97: 2, 265: 2, others 1}.
    // The sort puts 257, 265, 97 first; 257 gets a 1-bit code (0), the next
    // 121 sorted entries 9 bits from 256, the last 270 10 bits. So the 1097th
    // symbol (257 again) is the single bit 0, and a final 'b' (sorted entry
    // 98) is 9 bits 256 + 97.
    BitString b;
    AddStartSymbol(b, 'a');
    AddStartSymbol(b, 265).Add(0x7F, 7);
    for (int i = 0; i < 1094; ++i) AddStartSymbol(b, 257);
    b.Add("0");
    b.Add(256 + 97, 9);
    Bytes in(1 + 257 * 1096, 'a');
    in.push_back('b');
    g.push_back({"code rebuild", in, CountPrefix(static_cast<uint32_t>(in.size()), b.Finish())});
  }
  return g;
}

TEST(LzGolden, CompressesToTheHandDerivedStreamAndBack) {
  for (const Golden& g : Goldens()) {
    SCOPED_TRACE(g.name);
    EXPECT_EQ(Compress(g.input), g.stream);
    Bytes back;
    if (g.input.empty()) {
      // A stored count of 0 gives the stream length and writes nothing.
      uint8_t room = 0xEE;
      EXPECT_EQ(LzDecode(g.stream.data(), g.stream.size(), &room, 0), g.stream.size());
      EXPECT_EQ(room, 0xEE);
    } else {
      ASSERT_TRUE(Decode(g.stream, g.input.size(), &back));
      EXPECT_EQ(back, g.input);
    }
  }
}

TEST(LzCompress, ReportsNoGainInsteadOfFailing) {
  const Bytes in(300, 'a');
  // 9 bytes are needed; with 8 the output runs out.
  EXPECT_EQ(Compress(in, 9).size(), 9u);
  EXPECT_EQ(LzCompress(in.data(), 300, Bytes(8).data(), 8), 300u);
  EXPECT_EQ(LzCompress(in.data(), 300, Bytes(3).data(), 3), 300u);
  uint8_t out[16];
  EXPECT_EQ(LzCompress(nullptr, 300, out, sizeof out), 300u);
  EXPECT_EQ(LzCompress(in.data(), 300, nullptr, 16), 300u);
}

// ---- Round trips ---------------------------------------------------------------

struct Sample {
  const char* name;
  Bytes data;
};

std::vector<Sample> Samples() {
  std::vector<Sample> s;
  // Megabyte-sized samples; under the sanitizers a share of a megabyte,
  // still many times the window.
  const size_t mb = (size_t{1} << 20) / kTestSweepShare;
  s.push_back({"random, 3 units", testing::NoiseBytes(3 * mb, 7)});
  s.push_back({"four symbols, 2 units", testing::NoiseBytes(2 * mb, 11, 4)});
  s.push_back({"zeros, 4 units", Bytes(4 * mb, 0)});
  s.push_back({"colour table 33^3 x 4", testing::SmoothTable(33, 4)});
  {
    // Repeats just inside and just outside the reach of a match.
    Bytes block = testing::NoiseBytes(1000, 3);
    Bytes d;
    for (size_t gap : {16127u, 16128u, 16383u, 16384u, 20000u}) {
      d.insert(d.end(), block.begin(), block.end());
      Bytes filler = testing::NoiseBytes(gap - block.size(), static_cast<uint32_t>(gap));
      d.insert(d.end(), filler.begin(), filler.end());
    }
    d.insert(d.end(), block.begin(), block.end());
    s.push_back({"repeats near the window size", d});
  }
  {
    std::string text;
    for (int i = 0; text.size() < mb; ++i) {
      text += "band " + std::to_string(i % 977) + ": raster, position and feed commands; ";
    }
    s.push_back({"text, 1 unit", Text(text)});
  }
  s.push_back({"one byte", Bytes{0x42}});
  s.push_back({"two bytes", Bytes{0x42, 0x42}});
  return s;
}

TEST(LzRoundTrip, RandomAndStructuredInputs) {
  for (const Sample& s : Samples()) {
    SCOPED_TRACE(s.name);
    const Bytes stream = Compress(s.data);
    Bytes back;
    ASSERT_TRUE(Decode(stream, s.data.size(), &back));
    EXPECT_EQ(back, s.data);
  }
}

TEST(LzRoundTrip, CompressionsMayRunAtTheSameTime) {
  const Bytes a = testing::NoiseBytes(1u << 20, 5, 16);
  const Bytes b = testing::SmoothTable(41, 6);
  const Bytes sa = Compress(a), sb = Compress(b);
  std::vector<std::thread> threads;
  std::vector<int> same(8, 0);
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&, i] { same[i] = Compress(i % 2 ? a : b) == (i % 2 ? sa : sb); });
  }
  for (auto& t : threads) t.join();
  for (int v : same) EXPECT_EQ(v, 1);
}

// ---- Streams the decoder refuses ------------------------------------------------

TEST(LzDecode, HandBuiltStreams) {
  struct Case {
    const char* name;
    uint32_t count;
    std::vector<int> symbols;  // in the start code
    Bytes expected;            // empty: the stream must be refused
  };
  const std::vector<Case> cases = {
      // The history starts cleared: a first match copies zeros from distance 1.
      {"match at the start", 3, {257}, {0, 0, 0}},
      {"literal then match", 4, {'x', 257}, Bytes(4, 'x')},
      // A match running past the count is cut at the count.
      {"match cut at the count", 3, {'x', 257}, Bytes(3, 'x')},
      {"symbol 256", 2, {'x', 256, 'y'}, {}},
      {"symbol 256 first", 1, {256}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BitString b;
    for (int sym : c.symbols) AddStartSymbol(b, sym);
    Bytes out;
    const bool ok = Decode(CountPrefix(c.count, b.Finish()), c.count, &out);
    EXPECT_EQ(ok, !c.expected.empty());
    if (ok) {
      EXPECT_EQ(out, c.expected);
    }
  }
}

TEST(LzDecode, RefusesAStreamThatEndsEarly) {
  // Every cut of a valid stream lacks bits the decoder needs; reading them as
  // zeros would decode garbage.
  for (const Golden& g : Goldens()) {
    if (g.input.empty()) continue;
    SCOPED_TRACE(g.name);
    for (size_t keep : {g.stream.size() - 1, size_t{5}, size_t{4}}) {
      Bytes cut(g.stream.begin(), g.stream.begin() + keep);
      Bytes out;
      EXPECT_FALSE(Decode(cut, g.input.size(), &out)) << keep;
    }
  }
  const Bytes big = Compress(testing::NoiseBytes(200000, 9, 8));
  Bytes out;
  EXPECT_FALSE(Decode(Bytes(big.begin(), big.end() - 1), 200000, &out));
}

TEST(LzDecode, RefusesTooSmallAnOutputAndBadArguments) {
  const Bytes in = testing::NoiseBytes(5000, 1, 16);
  const Bytes stream = Compress(in);
  Bytes out(in.size());
  EXPECT_EQ(LzDecode(stream.data(), stream.size(), out.data(), in.size() - 1), 0u);
  EXPECT_EQ(LzDecode(stream.data(), stream.size(), out.data(), in.size()), in.size());
  EXPECT_EQ(LzDecode(nullptr, stream.size(), out.data(), in.size()), 0u);
  EXPECT_EQ(LzDecode(stream.data(), stream.size(), nullptr, in.size()), 0u);
  // Shorter than the 4-byte count.
  EXPECT_EQ(LzDecode(stream.data(), 3, out.data(), in.size()), 0u);
}

TEST(LzDecode, TakesItsWorkAreaFromTheAllocator) {
  const Bytes in = testing::NoiseBytes(5000, 1, 16);
  const Bytes stream = Compress(in);
  Bytes out(in.size());
  testing::CountingHeap heap;
  EXPECT_EQ(LzDecode(stream.data(), stream.size(), out.data(), out.size(), heap.allocator()), in.size());
  EXPECT_EQ(heap.requests, 1);
  EXPECT_EQ(heap.live, 0);
  heap.fail_at = 2;
  EXPECT_EQ(LzDecode(stream.data(), stream.size(), out.data(), out.size(), heap.allocator()), 0u);
  const LzDecodeOutcome r =
      LzDecodeBits(stream.data() + 4, stream.size() - 4, in.size(), out.data(), out.size(), heap.allocator());
  EXPECT_EQ(r.status, LzDecodeStatus::kOk);
  EXPECT_EQ(heap.live, 0);
}

}  // namespace
}  // namespace vorn::codec
