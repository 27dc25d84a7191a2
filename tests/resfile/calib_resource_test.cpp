/*
 * Tests how a calibration block is recognised and where its payload is found, both for the headed
 * form, whose payload runs from H + 8 to E, and for the packed form, which is handed on whole.
 * Examine puts a fixture block through a fresh CCalibResource, check first and payload second, and
 * gathers the results for comparison with a table. Other tests drive the object directly for
 * missing data, short headers and message pickup. The payload points into the caller's block,
 * which therefore has to outlive its use. The last test covers what FreeCalibData releases and
 * what it leaves in place.
 */
#include "common/resfile/calib_resource.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/resfile/base.h"
#include "tools/fixtures/calib_builder.h"

using namespace vorn::resfile;
using vorn::fixtures::BuildHeadedCalibBlock;
using vorn::fixtures::BuildPackedCalibBlock;
using vorn::fixtures::HeadedCalibLayout;

namespace {

// Expected when a block is large enough but carries neither signature; a block that is too small
// is refused with an empty message.
const std::string kIllegal = "CALIB:Calib Resource is illegal data.!\n";
// The refusal of a payload outside its block, with the block's numbers.
std::string OutOfRange(uint64_t begin, uint32_t end, uint32_t size) {
  // The start is 64 bits wide so that the text shows H + 8 unwrapped: for H = 0xFFFFFFFC it reads
  // 4294967300, not 4.
  return "CALIB:Calib Resource payload is out of range (H + 8 = " + std::to_string(begin) +
         ", E = " + std::to_string(end) + ", block of " + std::to_string(size) + " bytes).!\n";
}

// What one pass over a block yields. Offset and size stay 0 when the payload is refused, so
// refused rows in the table list 0 for both.
struct Outcome {
  int check;
  uint32_t payload_result;
  uint32_t payload_offset;  // from the block's start
  uint32_t payload_size;
  std::string message;
};

// The check and the payload request are recorded separately because they can disagree: a block
// with a good signature but bad bounds passes the first and fails the second.
Outcome Examine(const std::vector<uint8_t>& block) {
  CCalibResource r;
  r.SetCalibData(block.data(), static_cast<uint32_t>(block.size()));
  Outcome o{};
  o.check = r.CheckCalibResource();
  const uint8_t* p = nullptr;
  // A marker instead of 0, because 0 is also the valid size of an empty payload.
  uint32_t size = 0xDEAD;
  o.payload_result = r.GetCalibPayload(&p, &size);
  if (o.payload_result == 0) {
    o.payload_offset = static_cast<uint32_t>(p - block.data());
    o.payload_size = size;
  } else {
    EXPECT_EQ(p, nullptr);  // outputs untouched on failure
    EXPECT_EQ(size, 0xDEADu);
  }
  // The resource ends with this function, so its text is copied rather than pointed to.
  o.message = r.message();
  return o;
}

// Sets only the numbers the cases vary; the signature keeps the fixture's default unless a test
// overwrites it.
HeadedCalibLayout Layout(uint32_t size, uint32_t h, uint32_t e) {
  HeadedCalibLayout s;
  s.size = size;
  s.header_size = h;
  s.payload_end = e;
  return s;
}

TEST(CalibResource, AcceptedAndRefusedBlocks) {
  HeadedCalibLayout other = Layout(1000, 0x100, 0x300);
  std::memcpy(other.signature, "ABCD", 4);
  std::vector<uint8_t> short_packed = BuildPackedCalibBlock(1000);
  short_packed[6] ^= 1;  // only six bytes of the packed signature

  // With H = 0x100 the payload starts at 256 + 8 = 264, so E = 0x400 leaves 1024 - 264 = 760 bytes
  // and E = 264 leaves none, which is still accepted. The first two rows place the size limit: 768
  // bytes are refused, 769 pass.
  struct Case {
    const char* what;
    std::vector<uint8_t> block;
    Outcome expect;
  } const cases[] = {
      {"768 bytes", BuildHeadedCalibBlock(Layout(768, 0x100, 0x300)), {0, 0x7F000000, 0, 0, ""}},
      {"769 bytes", BuildHeadedCalibBlock(Layout(769, 0x100, 0x300)), {1, 0, 264, 0x300 - 264, ""}},
      {"H 0x100, E 0x400", BuildHeadedCalibBlock(Layout(1024, 0x100, 0x400)), {1, 0, 264, 760, ""}},
      {"other letters", BuildHeadedCalibBlock(other), {0, 0x7F000000, 0, 0, kIllegal}},
      {"packed", BuildPackedCalibBlock(900), {1, 0, 0, 900, ""}},
      {"packed, six signature bytes", short_packed, {0, 0x7F000000, 0, 0, kIllegal}},
      {"empty payload", BuildHeadedCalibBlock(Layout(1024, 0x100, 264)), {1, 0, 264, 0, ""}},
      {"E past the end", BuildHeadedCalibBlock(Layout(1024, 0x100, 1025)), {1, 0x7F000000, 0, 0, OutOfRange(264, 1025, 1024)}},
      {"E below H + 8", BuildHeadedCalibBlock(Layout(1024, 0x100, 263)), {1, 0x7F000000, 0, 0, OutOfRange(264, 263, 1024)}},
      {"H + 8 past the end", BuildHeadedCalibBlock(Layout(1024, 1020, 1024)), {1, 0x7F000000, 0, 0, OutOfRange(1028, 1024, 1024)}},
      // H + 8 wraps to 4 in 32 bits, which would put the payload over the signature.
      {"H + 8 wraps", BuildHeadedCalibBlock(Layout(1024, 0xFFFFFFFC, 0x400)),
       {1, 0x7F000000, 0, 0, OutOfRange(0x100000004, 0x400, 1024)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Outcome o = Examine(c.block);
    EXPECT_EQ(o.check, c.expect.check);
    EXPECT_EQ(o.payload_result, c.expect.payload_result);
    EXPECT_EQ(o.payload_offset, c.expect.payload_offset);
    EXPECT_EQ(o.payload_size, c.expect.payload_size);
    EXPECT_EQ(o.message, c.expect.message);
  }
}

TEST(CalibResource, PackedFormIsKnownBySevenBytesWhateverTheEighth) {
  // The whole block is handed on; which envelope variant it is (or whether
  // it is one at all) is for the unpacking layer to say.
  for (uint8_t last : {uint8_t{0xB9}, uint8_t{0xBA}, uint8_t{0x07}, uint8_t{0x00}}) {
    std::vector<uint8_t> block = BuildPackedCalibBlock(800);
    block[7] = last;
    const Outcome o = Examine(block);
    EXPECT_EQ(o.check, 1) << int{last};
    EXPECT_EQ(o.payload_result, 0u) << int{last};
    EXPECT_EQ(o.payload_offset, 0u) << int{last};
    EXPECT_EQ(o.payload_size, 800u) << int{last};
  }
}

TEST(CalibResource, PayloadPointsIntoTheBlock) {
  const std::vector<uint8_t> block = BuildHeadedCalibBlock(Layout(1024, 0x100, 0x400));
  CCalibResource r;
  r.SetCalibData(block.data(), static_cast<uint32_t>(block.size()));
  const uint8_t* p = nullptr;
  ASSERT_EQ(r.GetCalibPayload(&p, nullptr), 0u);  // each output is optional
  // Comparing addresses, not bytes, shows that no copy was made.
  EXPECT_EQ(p, block.data() + 264);
  EXPECT_EQ(r.GetCalibPayload(nullptr, nullptr), 0u);
}

TEST(CalibResource, NoDataAndHeaderTest) {
  CCalibResource r;
  EXPECT_EQ(r.CheckCalibResource(), 0);
  EXPECT_EQ(r.GetCalibPayload(nullptr, nullptr), 0x7F000000u);
  const std::vector<uint8_t> block = BuildPackedCalibBlock(1000);
  // 1000 is above the size limit, so a size kept beside the null pointer would get past that test
  // and the signature could be read through null.
  r.SetCalibData(nullptr, 1000);  // the size goes with the pointer
  EXPECT_EQ(r.CheckCalibResource(), 0);
  EXPECT_STREQ(r.message(), "");

  EXPECT_TRUE(CCalibResource::IsCalibHeader(block.data(), 7));
  EXPECT_FALSE(CCalibResource::IsCalibHeader(block.data(), 6));  // never reads past the size
  // The headed form is known by four letters, so 4 bytes are enough here where the packed form
  // needs 7.
  const uint8_t headed[4] = {'W', 'Z', 'L', 'B'};
  EXPECT_TRUE(CCalibResource::IsCalibHeader(headed, 4));
  EXPECT_FALSE(CCalibResource::IsCalibHeader(headed, 3));
  EXPECT_FALSE(CCalibResource::IsCalibHeader(nullptr, 100));
}

TEST(CalibResource, TakeMessage) {
  HeadedCalibLayout other = Layout(1000, 0x100, 0x300);
  std::memcpy(other.signature, "XXXX", 4);
  const std::vector<uint8_t> block = BuildHeadedCalibBlock(other);
  CCalibResource r;
  r.SetCalibData(block.data(), static_cast<uint32_t>(block.size()));
  char out[64] = "untouched";
  EXPECT_EQ(r.TakeMessage(out, sizeof out), 0u);  // nothing yet
  ASSERT_EQ(r.CheckCalibResource(), 0);
  // The result is the length of the message, not the number of bytes copied, so a caller has to
  // compare it with its buffer. Asking again with a larger buffer gives 0; only a new check brings
  // the text back.
  EXPECT_EQ(r.TakeMessage(out, 10), kIllegal.size());  // does not fit: not copied, still cleared
  EXPECT_STREQ(out, "untouched");
  EXPECT_EQ(r.TakeMessage(out, sizeof out), 0u);
  ASSERT_EQ(r.CheckCalibResource(), 0);
  EXPECT_EQ(r.TakeMessage(out, sizeof out), kIllegal.size());
  EXPECT_EQ(std::string(out), kIllegal);
}

TEST(FreeCalibData, ReleasesWhatTheBlockOwns) {
  // Zeroed as a whole, so the cache entries beyond the three filled below are null as well and the
  // loop over the entire cache can expect null throughout.
  CalibStateBlock block{};
  block.ink_count = 2;
  // The arrays and cache buffers hung on the block must come from the heap, since FreeCalibData
  // takes them over and releases them.
  block.ink_codes = static_cast<int32_t*>(SafeCalloc(2, 4));
  block.duty_count = 2;
  block.duty_values = static_cast<int32_t*>(SafeCalloc(2, 4));
  block.dg_sml0 = static_cast<int32_t*>(SafeCalloc(2, 4));
  block.dg_sml255 = static_cast<int32_t*>(SafeCalloc(2, 4));
  block.cache_count = 3;
  for (int i = 0; i < 3; ++i) block.cache[i] = {static_cast<uint32_t>(i + 1), 16, SafeMalloc(16)};
  const uint8_t payload[4] = {};
  block.payload = payload;  // not owned: only forgotten
  block.payload_size = 4;
  block.calibration_index = 5;
  FreeCalibData(&block);  // LeakSanitizer would report anything left
  EXPECT_EQ(block.cache_count, 0u);
  EXPECT_EQ(block.payload_size, 0u);
  EXPECT_EQ(block.payload, nullptr);
  EXPECT_EQ(block.ink_count, 0u);
  EXPECT_EQ(block.duty_count, 0u);
  EXPECT_EQ(block.ink_codes, nullptr);
  EXPECT_EQ(block.dg_sml255, nullptr);
  for (const auto& e : block.cache) {
    EXPECT_EQ(e.buffer, nullptr);
    EXPECT_EQ(e.size, 0u);
  }
  // The id of a cache entry and the calibration index survive the call, so neither can tell
  // whether the block still holds data.
  EXPECT_EQ(block.cache[0].resource_id, 1u);
  EXPECT_EQ(block.calibration_index, 5);
  FreeCalibData(&block);  // a second time: nothing left to free
  FreeCalibData(nullptr);
}

}  // namespace
