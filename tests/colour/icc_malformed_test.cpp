// Malformed profiles and tags: each is refused with the reader's codes,
// without reading or writing outside the bytes it was given (the sanitizer
// tree runs these too).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "halftone/colour/icc/icc_profile.h"
#include "tests/colour/icc_test_support.h"
#include "tools/fixtures/icc_builder.h"

namespace vorn::colour {
namespace {

using fixtures::BeWriter;
using fixtures::IccProfileBuilder;
using testing::OpenBytes;
using testing::ProfilePtr;

// A valid 20-byte tag, 8 bytes of head and three 4-byte numbers; the file offsets worked out in
// the tests below rely on that size.
std::vector<uint8_t> GoodXyz() { return fixtures::IccXyz({{0.9642, 1.0, 0.8249}}); }

TEST(IccMalformed, DirectoriesThatTheFileCannotHoldAreRefusedBeforeAllocating) {
  // Only a prefix of this profile is used: 132 bytes of header and count, two whole entries of 12
  // bytes and 4 bytes of the third, 160 in all, while the count still says three.
  const std::vector<uint8_t> three = IccProfileBuilder()
                                         .Tag("wtpt", GoodXyz())
                                         .Tag("bkpt", GoodXyz())
                                         .Tag("rTRC", fixtures::IccCurv({0x0100}))
                                         .Build();
  // The counts are picked for their 32-bit results: 0xFFFFFFFB + 5 wraps to 0, and 0x15555556 x 12
  // is 2^32 + 8, which wraps to 8. A check done in 32 bits would take both for small directories.
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"tag count past the file", IccProfileBuilder().Tag("wtpt", GoodXyz()).TagCount(1000).Build()},
      {"count that wraps count + 5", IccProfileBuilder().Tag("wtpt", GoodXyz()).TagCount(0xFFFFFFFB).Build()},
      {"count of 2^32 - 1", IccProfileBuilder().TagCount(0xFFFFFFFF).Build()},
      {"count x 12 wrapping 32 bits", IccProfileBuilder().TagCount(0x15555556).Build()},
      {"directory cut short", std::vector<uint8_t>(three.begin(), three.begin() + 132 + 12 * 2 + 4)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ProfilePtr p;
    EXPECT_EQ(OpenBytes(c.bytes, &p), kIccErrStream);
  }
}

// The directory itself is sound, so opening succeeds; the damaged range is reported when the tag's
// data is read, and the profile stays usable for its other tag.
TEST(IccMalformed, TagBytesOutsideTheFileFailOnlyThatTag) {
  // Each profile: a good "wtpt" first, then the damaged entry.
  struct Case {
    const char* what;
    // Two of the sums look harmless in 32 bits: 156 + 0xFFFFFFF0 wraps to 140, inside the 176-byte
    // file, and 0xFFFFFFF0 + 0x20 wraps to 16. The last case misses by one byte: 172 + 5 = 177.
    uint32_t offset, size;
  } cases[] = {
      {"offset past the file", 0x7FFFFFF0, 14},
      {"size reaching past the file", 132 + 24, 0xFFFFFFF0},
      {"offset + size wrapping 32 bits", 0xFFFFFFF0, 0x20},
      // The file: header, count, two entries, the 20-byte "wtpt" at 156.
      {"ending one byte past the file", 172, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    IccProfileBuilder b;
    b.Tag("wtpt", GoodXyz());
    const std::vector<uint8_t> bytes = b.RawEntry("rTRC", c.offset, c.size).Build();
    // 132 bytes of header and count, two 12-byte entries and the 20-byte "wtpt". RawEntry() adds
    // no data, and the offsets in the cases hold only for this size.
    ASSERT_EQ(bytes.size(), 176u);
    ProfilePtr p;
    ASSERT_EQ(OpenBytes(bytes, &p), kIccOk);
    CMM_TAG_INFO info;
    ASSERT_EQ(IccGetTagInfo(p.get(), 1, &info), kIccOk);
    // The stored size can be close to 4 GB, so the buffer is capped at 64 bytes and a copy of the
    // entry carries the capped size. The range is still bad: 156 + 64 = 220 lies past the file's
    // 176 bytes.
    std::vector<uint8_t> buffer(std::min<uint32_t>(info.dataSize, 64));
    CMM_TAG_INFO small = info;
    small.dataSize = static_cast<uint32_t>(buffer.size());
    EXPECT_EQ(IccReadTagData(p.get(), &small, buffer.data()), kIccErrStream);
    // The other tag stays readable.
    ASSERT_EQ(IccGetTagInfo(p.get(), 0, &info), kIccOk);
    std::vector<uint8_t> good(info.dataSize);
    EXPECT_EQ(IccReadTagData(p.get(), &info, good.data()), kIccOk);
    EXPECT_EQ(0, std::memcmp(good.data(), "XYZ ", 4));
  }
}

// Reading looks the tag up by its signature and finds the first of the two, whichever entry the
// caller holds. The requested size therefore has to be checked against the tag that was found.
TEST(IccMalformed, DuplicatedSignaturesNeverCopyMoreThanTheTagFoundHolds) {
  const std::vector<uint8_t> bytes = IccProfileBuilder()
                                         .Tag("rTRC", fixtures::IccCurv({0x0100}))
                                         .Tag("rTRC", fixtures::IccCurv(std::vector<uint16_t>(100, 7)))
                                         .Build();
  ProfilePtr p;
  ASSERT_EQ(OpenBytes(bytes, &p), kIccOk);
  CMM_TAG_INFO first, second;
  ASSERT_EQ(IccGetTagInfo(p.get(), 0, &first), kIccOk);
  ASSERT_EQ(IccGetTagInfo(p.get(), 1, &second), kIccOk);
  // 12 + 100 x 2 bytes, against 14 for the first curve.
  ASSERT_EQ(second.dataSize, 212u);
  // The signature finds the 14-byte tag; 212 bytes of it cannot be copied.
  std::vector<uint8_t> buffer(second.dataSize);
  EXPECT_EQ(IccReadTagData(p.get(), &second, buffer.data()), kIccErrArgument);
  buffer.resize(first.dataSize);
  EXPECT_EQ(IccReadTagData(p.get(), &first, buffer.data()), kIccOk);
  // The data comes back as stored, high byte first, so 0x0100 gives 1 at byte 12 and 0 at byte 13.
  EXPECT_EQ(buffer[13], 0x00);
  EXPECT_EQ(buffer[12], 0x01);
}

TEST(IccMalformed, SecondPassRefusesABufferSmallerThanTheFirstPassReports) {
  const std::vector<uint8_t> bytes = IccProfileBuilder().Tag("rTRC", fixtures::IccCurv({1, 2, 3})).Build();
  ProfilePtr p;
  ASSERT_EQ(OpenBytes(bytes, &p), kIccOk);
  const std::vector<uint8_t> curve = fixtures::IccCurv({1, 2, 3});
  uint32_t size = 0;
  ASSERT_EQ(IccDecodeTag(p.get(), static_cast<int32_t>(curve.size()), curve.data(), &size, nullptr), kIccOk);
  ASSERT_EQ(size, 20u + 44);
  // The buffer has 256 bytes, more than the 64 needed, so a refusal can come only from the size
  // passed in. The fill pattern shows up a partial write.
  std::vector<uint64_t> buffer(32, 0x5A5A5A5A5A5A5A5Au);
  uint32_t small = size - 1;
  EXPECT_EQ(IccDecodeTag(p.get(), static_cast<int32_t>(curve.size()), curve.data(), &small,
                         reinterpret_cast<CMM_DECODED_TAG*>(buffer.data())),
            kIccErrArgument);
  for (uint64_t w : buffer) ASSERT_EQ(w, 0x5A5A5A5A5A5A5A5Au) << "nothing written";
  // A size of zero with an output buffer is refused as well; it does not turn the call into a
  // request for the size.
  uint32_t zero = 0;
  EXPECT_EQ(IccDecodeTag(p.get(), static_cast<int32_t>(curve.size()), curve.data(), &zero,
                         reinterpret_cast<CMM_DECODED_TAG*>(buffer.data())),
            kIccErrArgument);
  // One argument is bad in each of these calls. The arguments have to be checked before the data
  // is read, since the curve has 18 bytes and the later calls say 20.
  EXPECT_EQ(IccDecodeTag(p.get(), 0, curve.data(), &size, nullptr), kIccErrArgument);
  EXPECT_EQ(IccDecodeTag(p.get(), -5, curve.data(), &size, nullptr), kIccErrArgument);
  EXPECT_EQ(IccDecodeTag(p.get(), 20, nullptr, &size, nullptr), kIccErrArgument);
  EXPECT_EQ(IccDecodeTag(p.get(), 20, curve.data(), nullptr, nullptr), kIccErrArgument);
  EXPECT_EQ(IccDecodeTag(nullptr, 20, curve.data(), &size, nullptr), kIccErrArgument);
}

// Puts the first chained field at byte 8. In the lookup table cases the four one-byte fields and
// Zeros(36) for the matrix then end at byte 48.
BeWriter MalformedHead(const char* sig) {
  BeWriter w;
  w.Sig(sig).U32(0);
  return w;
}

// An "mAB " tag whose only element is a colour table, at byte 32 right after the header: 16 grid
// bytes, the precision, 3 padding bytes, then value_bytes zeros. With a grid of {17, 17, 17} and
// 2-byte values, three outputs need 17^3 x 3 x 2 = 29478 bytes, and the case supplies 100.
std::vector<uint8_t> LutAbWithClut(std::array<uint8_t, 16> grid, uint8_t precision, size_t value_bytes) {
  BeWriter w = MalformedHead("mAB ");
  // The five offsets run B curves, matrix, M curves, colour table, A curves; zero marks an absent
  // element.
  w.U8(3).U8(3).U16(0).U32(0).U32(0).U32(0).U32(32).U32(0);
  for (uint8_t g : grid) w.U8(g);
  w.U8(precision).Zeros(3).Zeros(value_bytes);
  return w.Take();
}

// Tags whose own counts, lengths or offsets reach past their bytes, or whose
// decoded size would overflow. None decodes: the first pass reports 0 and a
// second pass with a generous buffer is refused and writes nothing.
TEST(IccMalformed, TagsWhoseFieldsReachPastTheirBytesDoNotDecode) {
  // 600 records that all name one text of 500000 bytes: 300 MB decoded.
  std::vector<uint8_t> shared_text;
  {
    BeWriter w = MalformedHead("mluc");
    w.U32(600).U32(12);
    const uint32_t text_at = 16 + 600 * 12;
    // Each record is valid by itself: the shared text starts at 16 + 600 x 12 = 7216 and ends with
    // the tag. Only the sum of the decoded copies is too large, so the total has to be checked as
    // well as the single ranges.
    for (int k = 0; k < 600; ++k) w.U16(0x656E).U16(0).U32(500000).U32(text_at);
    w.Zeros(500000);
    shared_text = w.Take();
  }
  // The bad curve stands between two good ones, so checking only the first or the last would miss
  // it.
  fixtures::IccLutAb unknown_curve;
  unknown_curve.b_curves = {fixtures::IccCurv({}), fixtures::IccText("not a curve"), fixtures::IccCurv({})};

  // Several cases look valid in 32-bit arithmetic. The "curv" count 0x80000001 x 2 wraps to 2,
  // just the bytes stored; the "scrn" count 0x40000000 x 12 wraps to 0; 16^8 grid nodes are 2^32,
  // also 0; the "mluc" sum 0x20 + 0xFFFFFFF0 gives 0x10; and the "devs" product of two 0xFFFFFFFF
  // gives 1. The sizes need wider arithmetic or checks before multiplying.
  struct Case {
    const char* what;
    // Other cases miss narrowly. "qxtn" has 95 of its 96 value bytes, and the "devs" combination
    // says 8 + 13 bytes where its setting needs 8 + 14. The "mluc" records 0 bytes apart make
    // count x distance zero, so that product cannot stand in for a check of the count.
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"shorter than the reserved word", BeWriter().Sig("curv").U16(0).Take()},
      {"curv count past the tag", MalformedHead("curv").U32(1000).U16(1).U16(2).Take()},
      {"curv count whose byte size wraps 32 bits", MalformedHead("curv").U32(0x80000001).U16(1).Take()},
      {"para type 4 with three parameters", MalformedHead("para").U16(4).U16(0).S15(1).S15(2).S15(3).Take()},
      {"para without its reserved half", MalformedHead("para").U16(0).Take()},
      {"chrm count past the tag", MalformedHead("chrm").U16(3).U16(0).S15(0.6).S15(0.3).Take()},
      {"clro count past the tag", MalformedHead("clro").U32(9).U8(0).Take()},
      {"clrt count past the tag", MalformedHead("clrt").U32(2).Zeros(38).Take()},
      {"scrn count past the tag", MalformedHead("scrn").U32(0).U32(0x40000000).Take()},
      {"dtim cut short", MalformedHead("dtim").U16(2020).Take()},
      {"meas cut short", MalformedHead("meas").U32(1).Take()},
      {"view cut short", MalformedHead("view").S15(1).Take()},
      {"qxtn cut short", MalformedHead("qxtn").Zeros(95).Take()},
      {"sig  cut short", MalformedHead("sig ").U16(0).Take()},
      {"grdi count past the tag", MalformedHead("grdi").U16(0).U16(0).U16(9).U16(1).Take()},
      {"mft2 tables past the tag", MalformedHead("mft2").U8(3).U8(3).U8(17).U8(0).Zeros(36).U16(4096).U16(4096).Zeros(64).Take()},
      {"mft2 grid nodes overflowing 64 bits", MalformedHead("mft2").U8(15).U8(3).U8(255).U8(0).Zeros(36).U16(2).U16(2).Zeros(64).Take()},
      {"mft2 grid nodes of 2^32 (0 in 32 bits)", MalformedHead("mft2").U8(8).U8(1).U8(16).U8(0).Zeros(36).U16(0).U16(0).Zeros(64).Take()},
      {"mft1 colour table past the tag", MalformedHead("mft1").U8(3).U8(3).U8(33).U8(0).Zeros(36).Zeros(3 * 256 + 10).Take()},
      {"mAB element offset past the tag", MalformedHead("mAB ").U8(3).U8(3).U16(0).U32(0xFFFFFFF0).Zeros(16).Take()},
      {"mAB curve that is neither curv nor para", fixtures::IccLutAbBytes(unknown_curve)},
      {"mAB curve count past the tag", MalformedHead("mAB ").U8(1).U8(1).U16(0).U32(32).Zeros(16).Sig("curv").U32(0)
                                           .U32(500).Take()},
      {"mAB colour table past the tag", LutAbWithClut({17, 17, 17}, 2, 100)},
      {"mAB grid product overflowing 64 bits",
       LutAbWithClut({255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255}, 2, 16)},
      {"mluc record count past the tag", MalformedHead("mluc").U32(1000).U32(12).Take()},
      {"mluc text past the tag", MalformedHead("mluc").U32(1).U32(12).U16(0x656E).U16(0).U32(40).U32(28).U16(0x41).Take()},
      {"mluc text offset + length wrapping 32 bits",
       MalformedHead("mluc").U32(1).U32(12).U16(0x656E).U16(0).U32(0x20).U32(0xFFFFFFF0).Take()},
      {"mluc records said to lie 0 bytes apart, more than the tag holds", MalformedHead("mluc").U32(0x7FFFFFFF).U32(0).U16(0).U16(0).U32(0).U32(0).Take()},
      {"mluc texts shared beyond the largest record", shared_text},
      {"desc ASCII count not below the size", MalformedHead("desc").U32(0x100).Text("abc").Take()},
      {"desc ASCII past the tag", MalformedHead("desc").U32(60).Text("abc").Zeros(40).Take()},
      {"desc Unicode count past the tag", MalformedHead("desc").U32(2).Text("a").U32(0).U32(40).Zeros(20).Take()},
      {"desc without its Unicode fields", MalformedHead("desc").U32(2).Text("a").Take()},
      {"devs platform size below its fields", MalformedHead("devs").U32(2).Sig("msft").U32(0).U32(0).Zeros(12).Take()},
      {"devs setting past its combination", MalformedHead("devs").U32(1).Sig("msft").U32(12 + 8 + 14).U32(1).U32(8 + 13)
                                                .U32(1).Sig("rsln").U32(1).U32(2).Zeros(2).Take()},
      {"devs setting bytes overflowing 32 bits", MalformedHead("devs").U32(1).Sig("msft").U32(100).U32(1).U32(100).U32(1)
                                                     .Sig("rsln").U32(0xFFFFFFFF).U32(0xFFFFFFFF).Zeros(8).Take()},
      {"devs platform count past the tag", MalformedHead("devs").U32(0xFFFFFFFF).Take()},
      {"rcs2 structure offset past the tag", MalformedHead("rcs2").U16(3).U16(1).U32(0xFFFFFF00).Take()},
      {"rcs2 measurement count past the tag", MalformedHead("rcs2").U16(1).U16(1).U32(16).Sig("StaA").U32(1000).S15(1).S15(1)
                                                  .S15(1).Zeros(8).Take()},
      {"ncol prefix not terminated", MalformedHead("ncol").U32(0).U32(1).Text("prefix", false).Take()},
      {"ncol coordinates past the tag", MalformedHead("ncol").U32(0).U32(1).Text("p").Text("s").Text("red").U8(1).Take()},
      {"ncol count past the tag", MalformedHead("ncol").U32(0).U32(1000).Text("p").Text("s").Text("red").Zeros(3).Take()},
      {"ncl2 entries past the tag", MalformedHead("ncl2").U32(0).U32(5).U32(3).Zeros(64).Zeros(44).Take()},
      {"ncl2 coordinate count past the tag", MalformedHead("ncl2").U32(0).U32(1).U32(0xFFFFFFFF).Zeros(64).Zeros(44).Take()},
      {"pseq count past the tag", MalformedHead("pseq").U32(3).Zeros(20).Bytes(fixtures::IccDesc("a")).Bytes(fixtures::IccDesc("b")).Take()},
      {"pseq text that is neither desc nor mluc", MalformedHead("pseq").U32(1).Zeros(20).Bytes(fixtures::IccText("maker"))
                                                      .Bytes(fixtures::IccText("model")).Take()},
      {"bfd  UCR count past the tag", MalformedHead("bfd ").U32(100).U16(1).Take()},
      {"bfd  BG count past the tag", MalformedHead("bfd ").U32(1).U16(1).U32(100).Take()},
      {"crdi name length past the tag", MalformedHead("crdi").U32(2).Text("a").U32(1000).Take()},
      {"crdi without its CRD names", MalformedHead("crdi").U32(2).Text("a").U32(0).U32(0).Take()},
  };
  // IccDecodeTag() takes the tag's bytes from the caller, so this one valid profile serves for the
  // direct calls of all cases.
  const std::vector<uint8_t> profile_bytes = IccProfileBuilder().Tag("wtpt", GoodXyz()).Build();
  ProfilePtr p;
  ASSERT_EQ(OpenBytes(profile_bytes, &p), kIccOk);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Through a profile's tag, as callers meet them.
    const std::vector<uint8_t> with_tag = IccProfileBuilder().Tag("test", c.bytes).Build();
    ProfilePtr q;
    // The damage lies inside the tag, so opening the profile and reading the raw bytes must still
    // succeed; only decoding fails, which shows as a size of 0.
    ASSERT_EQ(OpenBytes(with_tag, &q), kIccOk);
    const testing::Decoded d = testing::DecodeTag(q.get(), 0);
    EXPECT_EQ(d.read, kIccOk);
    EXPECT_EQ(d.size, 0u);
    // 4096 bytes, passed as the available size, so the refusal cannot be put down to a short
    // buffer.
    std::vector<uint64_t> buffer(512, 0x5A5A5A5A5A5A5A5Au);
    uint32_t size = sizeof(uint64_t) * 512;
    EXPECT_EQ(IccDecodeTag(p.get(), static_cast<int32_t>(c.bytes.size()), c.bytes.data(), &size,
                           reinterpret_cast<CMM_DECODED_TAG*>(buffer.data())),
              kIccErrArgument);
    // A decoder that checked its fields while writing could leave half a record behind; the
    // pattern must be whole after the refusal.
    for (uint64_t w : buffer) ASSERT_EQ(w, 0x5A5A5A5A5A5A5A5Au);
    // Every decoder refuses the bytes, not only the one of their type.
    static const CMM_PROFILE_HEADER header{};
    // The frame takes the first decoder that accepts the data, so one wrong acceptance anywhere in
    // the table would let a malformed tag through as another type.
    for (const TagDecoderEntry& e : kTagDecoders) {
      EXPECT_EQ(e.decode(&header, c.bytes.data(), static_cast<int32_t>(c.bytes.size()), nullptr, nullptr), -1)
          << e.signature;
    }
  }
}

}  // namespace
}  // namespace vorn::colour
