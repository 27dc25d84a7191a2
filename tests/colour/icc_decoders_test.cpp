// The tag-type decoders: every type through both passes with the record
// sizes worked out from the record layouts, and the decoders' edge cases.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "halftone/colour/icc/icc_decode_support.h"
#include "halftone/colour/icc/icc_tag_decoders.h"
#include "tests/colour/icc_test_support.h"
#include "tools/fixtures/icc_builder.h"

namespace vorn::colour {
namespace {

using fixtures::BeWriter;
using testing::DecodeBytes;
using testing::Direct;

// Starts a tag with its signature and a zero reserved word, 8 bytes in all, so the first field
// chained onto the result lies at byte 8.
BeWriter Head(const char* sig) {
  BeWriter w;
  w.Sig(sig).U32(0);
  return w;
}

// A fixed 32-byte name field: the name, then zeros up to the end. The name may have at most 32
// bytes, since memcpy writes s.size() of them, and must be shorter if a zero is to follow it.
std::vector<uint8_t> Name32(const std::string& s) {
  std::vector<uint8_t> v(32, 0);
  std::memcpy(v.data(), s.data(), s.size());
  return v;
}

struct Sample {
  // Also the expected signature: the size test compares it with the decoder table, so the trailing
  // space in a name such as "sig " counts.
  const char* what;
  std::vector<uint8_t> bytes;
  CMM_TAG_TYPE type;
  // Covers the record alone; the frame that DecodeBytes() reports around it adds 44 bytes.
  uint32_t record_size;  // the decoder's result, worked out by hand
};

// One valid sample of each of the 34 types. Sizes: the fixed-field types
// report the classic sizes of their records; the types with pointer fields
// report their layout on this machine (8-byte pointers, parts aligned for
// their element type, sub-records at multiples of 8).
std::vector<Sample> Samples() {
  // A record's last part ends without padding, so a size need not be a multiple of 8. In "pseq"
  // the pointers end at 40 and the first description at 80; its texts, 125 bytes each, start at 80
  // and 208. The second description starts at 336, its texts at 376 and 504, and 504 + 125 = 629.
  std::vector<Sample> s;
  // The tag stores 8 + 4 + 6 x 4 = 36 bytes and its record takes 40: a record's size cannot be
  // read off the tag's length.
  s.push_back({"chrm", Head("chrm").U16(3).U16(1).S15(0.64).S15(0.33).S15(0.3).S15(0.6).S15(0.15).S15(0.06).Take(),
               kTagChrm, 40});
  s.push_back({"clro", Head("clro").U32(3).U8(2).U8(0).U8(1).Take(), kTagClro, 16});
  s.push_back({"clrt", Head("clrt").U32(2).Bytes(Name32("cyan")).U16(1).U16(2).U16(3).Bytes(Name32("magenta"))
                           .U16(4).U16(5).U16(6).Take(), kTagClrt, 128});
  // 56 fixed bytes, the 5-byte name, then {4 + c} per intent at multiples of 4: 64+7, 72+4, 76+6, 84+9.
  s.push_back({"crdi", Head("crdi").U32(5).Text("prod").U32(3).Text("ab").U32(0).U32(2).Text("c").U32(5)
                           .Text("defg").Take(), kTagCrdi, 93});
  // The first entry is covered by the 16 bytes a curve has at least, and each further one adds 2:
  // 16 + 2 x 2 = 20.
  s.push_back({"curv", fixtures::IccCurv({1, 2, 3}), kTagCurv, 20});
  // Text() appends a zero unless it is passed false, so "abcd" counts as 5 bytes: 20 + 5 = 25.
  s.push_back({"data", Head("data").U32(1).Text("abcd").Take(), kTagData, 25});
  s.push_back({"dtim", Head("dtim").U16(2020).U16(2).U16(29).U16(12).U16(0).U16(1).Take(), kTagDtim, 20});
  // devs 24 + 8, platform 24 + 8, combination 16 + 8, setting 12 + 6.
  s.push_back({"devs", Head("devs").U32(1).Sig("msft").U32(12 + 8 + 18).U32(1).U32(8 + 18).U32(1).Sig("rsln")
                           .U32(2).U32(3).Bytes({1, 2, 3, 4, 5, 6}).Take(), kTagDevs, 106});
  // One input, one output and two grid points make 2 + 2 + 2 = 6 values of 16 bits.
  fixtures::IccLut lut;
  lut.inputs = lut.outputs = 1;
  lut.grid = 2;
  lut.input_tables = {0, 65535};
  lut.clut = {10, 20};
  lut.output_tables = {0, 65535};
  s.push_back({"mft2", fixtures::IccLut16(lut), kTagMft2, 80 + 2 * 6});
  // The "mft1" tables have 256 one-byte entries, so the two-entry tables are replaced. The two
  // colour table values stay and now take one byte each.
  lut.input_tables.assign(256, 7);
  lut.output_tables.assign(256, 9);
  s.push_back({"mft1", fixtures::IccLut8(lut), kTagMft1, 72 + 256 + 2 + 256});
  fixtures::IccLutAb ab;
  ab.b_curves = {fixtures::IccCurv({}), fixtures::IccCurv({}), fixtures::IccCurv({})};
  // 72 fixed bytes, three curve pointers, three 12-byte curves at 96, 112, 128.
  s.push_back({"mAB ", fixtures::IccLutAbBytes(ab), kTagMab, 140});
  // Only the direction changes, so the layout and the 140 bytes stay those of "mAB ".
  ab.a_to_b = false;
  s.push_back({"mBA ", fixtures::IccLutAbBytes(ab), kTagMba, 140});
  s.push_back({"meas", Head("meas").U32(1).S15(0.1).S15(0.2).S15(0.3).U32(2).S15(0.01).U32(3).Take(), kTagMeas, 36});
  // 24 + two pointers, entries 8 + 4 at 40 and 8 + 10 at 52.
  s.push_back({"mluc", fixtures::IccMluc({{"en", "US", u"Hi"}, {"de", "", u"Hallo"}}), kTagMluc, 70});
  // 40 fixed, 2 pointers, 2 pairs, the 23 stored bytes from 16 to the end.
  s.push_back({"ncol", Head("ncol").U32(0).U32(2).Text("pre").Text("suf").Text("red").Bytes({1, 2, 3}).Text("blue")
                           .Bytes({4, 5, 6}).Take(), kTagNcol, 111});
  // 96 fixed, 1 pointer, one entry placed 2 x 2 + 40 bytes long.
  s.push_back({"ncl2", Head("ncl2").U32(0).U32(1).U32(2).Bytes(Name32("pre")).Bytes(Name32("suf"))
                           .Bytes(Name32("red")).U16(1).U16(2).U16(3).U16(4).U16(5).Take(), kTagNcl2, 148});
  // 20 bytes and 4 for each parameter: 20 + 4 x 4 = 36. The curve test below meets the same rule
  // with one parameter (24) and with five (40).
  s.push_back({"para", fixtures::IccPara(2, {2.2, 1, 0, 0}), kTagPara, 36});
  // 24 + 2 pointers; each description 40 bytes, then two "desc" records of
  // 56 + 2 ASCII + 67 script bytes each, every record at a multiple of 8.
  s.push_back({"pseq", Head("pseq").U32(2).Sig("mfg1").Sig("mod1").U64(0).Sig("CRT ").Bytes(fixtures::IccDesc("A"))
                           .Bytes(fixtures::IccDesc("B")).Sig("mfg2").Sig("mod2").U64(0).Sig("fscn")
                           .Bytes(fixtures::IccDesc("C")).Bytes(fixtures::IccDesc("D")).Take(), kTagPseq, 629});
  // 24 + 8, response 32, counts 4, patches 12, pointers 8, 2 measurements 16.
  s.push_back({"rcs2", Head("rcs2").U16(1).U16(1).U32(16).Sig("StaA").U32(2).S15(0.1).S15(0.2).S15(0.3)
                           .U16(0).U16(0).S15(0.5).U16(65535).U16(0).S15(1.0).Take(), kTagRcs2, 104});
  s.push_back({"sf32", fixtures::IccSf32({1, 0, 0, 0, 1, 0, 0, 0, 1}), kTagSf32, 9 * 4 + 16});
  s.push_back({"scrn", Head("scrn").U32(1).U32(2).S15(60).S15(45).U32(1).S15(60).S15(15).U32(2).Take(), kTagScrn, 52});
  s.push_back({"sig ", Head("sig ").Sig("prmg").Take(), kTagSig, 12});
  s.push_back({"text", fixtures::IccText("Hi"), kTagText, 19});
  s.push_back({"uf32", Head("uf32").S15(1.5).S15(2.5).Take(), kTagUf32, 24});
  // 40 fixed, 2 UCR values, 1 BG value, "ok" with its zero.
  s.push_back({"bfd ", Head("bfd ").U32(2).U16(1).U16(2).U32(1).U16(3).Text("ok").Take(), kTagBfd, 49});
  // The 8, 16 and 32-bit arrays follow the rule of "sf32", 16 bytes plus the elements: 16 + 3, 16
  // + 2 x 2 and 16 + 2 x 4. The 64-bit array does not: its two elements take 16 bytes and the
  // record 40.
  s.push_back({"ui08", Head("ui08").Bytes({1, 2, 3}).Take(), kTagUi08, 19});
  s.push_back({"ui16", Head("ui16").U16(1).U16(2).Take(), kTagUi16, 20});
  s.push_back({"ui32", Head("ui32").U32(1).U32(2).Take(), kTagUi32, 24});
  s.push_back({"ui64", Head("ui64").U64(1).U64(2).Take(), kTagUi64, 40});
  s.push_back({"view", Head("view").S15(1).S15(2).S15(3).S15(4).S15(5).S15(6).Sig("D50 ").Take(), kTagView, 36});
  s.push_back({"XYZ ", fixtures::IccXyz({{1, 2, 3}, {4, 5, 6}}), kTagXyz, 48});
  // 56 fixed, 5 ASCII bytes, 2 units at 62, 67 script bytes.
  s.push_back({"desc", fixtures::IccDesc("Test", u"T"), kTagDesc, 133});
  s.push_back({"grdi", Head("grdi").U16(1).U16(2).U16(3).U16(4).U16(5).U16(6).Take(), kTagGrdi, 30});
  // 24 values of 4 bytes follow the 8-byte head: 8 + 96 = 104. Steps of 1/8 have an exact 16.16
  // fixed-point form.
  BeWriter q = Head("qxtn");
  for (int k = 0; k < 24; ++k) q.S15(k / 8.0);
  s.push_back({"qxtn", q.Take(), kTagQxtn, 104});
  return s;
}

// Runs each sample through its decoder three times: with no output to get the size, into a buffer
// of just that size, and into a larger one whose tail must stay untouched. The sample then goes
// through the framed path, and to the other decoders, which must refuse it.
TEST(IccDecoders, EveryTypeDecodesWithinTheSizeItsFirstPassReports) {
  const std::vector<Sample> samples = Samples();
  // A type added to the decoder table needs a sample above, or the test stops here.
  ASSERT_EQ(samples.size(), kTagTypeCount);
  // With this zeroed header the "ncol" decoder has to take three coordinate bytes per colour, as
  // its sample stores them.
  static const CMM_PROFILE_HEADER header{};
  for (const Sample& s : samples) {
    SCOPED_TRACE(s.what);
    EXPECT_STREQ(kTagDecoders[s.type].signature, s.what);
    const int32_t r = kTagDecoders[s.type].decode(&header, s.bytes.data(), static_cast<int32_t>(s.bytes.size()),
                                                  nullptr, nullptr);
    EXPECT_EQ(r, static_cast<int32_t>(s.record_size));
    // The result is cast to size_t as an array size next, so a refusal of -1 must not get past
    // this line.
    ASSERT_GT(r, 0);
    // Exactly the reported bytes (the sanitizer sees a write past them),
    // then with a guarded tail.
    std::unique_ptr<uint8_t[]> exact(new uint8_t[static_cast<size_t>(r)]);
    CMM_TAG_NOTES notes{};
    EXPECT_EQ(kTagDecoders[s.type].decode(&header, s.bytes.data(), static_cast<int32_t>(s.bytes.size()), exact.get(),
                                          &notes),
              r);
    // Rounds up to whole words, which leaves at least 64 guard bytes: for r = 93, (93 + 71) / 8 =
    // 20 words or 160 bytes, with the guard from 93 to 159. The uint64_t elements give the 8-byte
    // alignment that the pointer fields need.
    std::vector<uint64_t> guarded((static_cast<size_t>(r) + 64 + 7) / 8, ~uint64_t{0});
    kTagDecoders[s.type].decode(&header, s.bytes.data(), static_cast<int32_t>(s.bytes.size()), guarded.data(), &notes);
    const auto* g = reinterpret_cast<const uint8_t*>(guarded.data());
    for (size_t k = static_cast<size_t>(r); k < guarded.size() * 8; ++k) ASSERT_EQ(g[k], 0xFF) << k;
    EXPECT_EQ(0, std::memcmp(exact.get(), s.bytes.data(), 8)) << "signature and reserved word as stored";

    // The frame: the first decoder that takes the data, 40 bytes of type and
    // notes and 4 of slack.
    const Direct d = DecodeBytes(s.bytes);
    EXPECT_EQ(d.size, s.record_size + 44);
    ASSERT_TRUE(d.ok);
    // DecodeBytes() is not told the type, so it has to be found from the bytes.
    EXPECT_EQ(d.tag()->tagType, s.type);
    // Every other decoder refuses a foreign signature.
    for (uint32_t t = 0; t < kTagTypeCount; ++t) {
      // The refusals matter because the frame settles on the first decoder that takes the data:
      // one that took a foreign signature could claim tags meant for an entry after it.
      if (t == s.type) continue;
      EXPECT_EQ(kTagDecoders[t].decode(&header, s.bytes.data(), static_cast<int32_t>(s.bytes.size()), nullptr, nullptr), -1)
          << kTagDecoders[t].signature;
    }
  }
}

TEST(IccDecoders, CurvesAndTheirLargeGammaNote) {
  // The size leaves out the 44 frame bytes, and notes is the expected number of notes, not a code.
  struct Case {
    std::vector<uint8_t> bytes;
    uint32_t size;
    uint32_t notes;
  } cases[] = {
      {fixtures::IccCurv({}), 16, 0},
      {fixtures::IccCurv({0x0300}), 16, 0},  // gamma 3.0
      {fixtures::IccCurv({0x0301}), 16, 1},  // above 3.0
      {fixtures::IccPara(0, {3.0}), 24, 1},
      {fixtures::IccPara(0, {2.99}), 24, 0},
      {fixtures::IccPara(3, {2.4, 1, 0, 0.1, 0.04}), 40, 0},
      // An unknown function type takes (size - 12) / 4 parameters.
      {fixtures::IccPara(9, {1, 2, 3, 4, 5}), 40, 0},
  };
  // The two curve types draw the line differently. A "curv" gamma has 8 fraction bits, so 0x0300
  // is exactly 3.0 and adds no note, while 0x0301 is 3 + 1/256 and does. A "para" gamma of exactly
  // 3.0 is already noted.
  for (const Case& c : cases) {
    const Direct d = DecodeBytes(c.bytes);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.size, c.size + 44);
    EXPECT_EQ(d.tag()->notes.count, c.notes);
    if (c.notes != 0) {
      EXPECT_EQ(d.tag()->notes.codes[0], kNoteLargeGamma);
    }
  }
  // The tag has 12 + 5 x 4 = 32 bytes, so (32 - 12) / 4 gives five parameters and params[4] is the
  // last one.
  const Direct para = DecodeBytes(fixtures::IccPara(9, {1, 2, 3, 4, 5}));
  const auto* p = para.record<CMM_TAG_PARA>();
  EXPECT_EQ(p->functionType, 9u);
  EXPECT_EQ(CmmFixedValue(p->params[4]), 5.0);
  // Values with the top bit set show that entries are read as unsigned, and 0x8000 would come out
  // as 0x0080 if its bytes were swapped.
  const Direct curv = DecodeBytes(fixtures::IccCurv({7, 65535, 0x8000}));
  EXPECT_EQ(curv.record<CMM_TAG_CURV>()->count, 3u);
  EXPECT_EQ(curv.record<CMM_TAG_CURV>()->entries[1], 65535);
  EXPECT_EQ(curv.record<CMM_TAG_CURV>()->entries[2], 0x8000);
}

// The tag stores its tables one channel after another; the record holds entry k of channel c at
// index k x 3 + c. The stored values encode both numbers, so a wrong index shows up as a wrong
// value.
TEST(IccDecoders, Lut16InterleavesItsTablesByChannel) {
  // 3 inputs, 3 outputs, 17 grid points, 256-entry tables: the stored values
  // number 3 x 256 + 17^3 x 3 + 3 x 256 = 16275; the record adds 80 bytes of
  // fixed fields and three pointers.
  static_assert(sizeof(CMM_TAG_MFT2) == 80);
  fixtures::IccLut lut;
  lut.grid = 17;
  lut.input_entries = lut.output_entries = 256;
  for (int c = 0; c < 3; ++c)
    for (int k = 0; k < 256; ++k) lut.input_tables.push_back(static_cast<uint16_t>(c * 1000 + k));
  // 17^3 = 4913 nodes with three values each; the last value, 14738, still fits 16 bits.
  for (int k = 0; k < 4913 * 3; ++k) lut.clut.push_back(static_cast<uint16_t>(k));
  for (int c = 0; c < 3; ++c)
    for (int k = 0; k < 256; ++k) lut.output_tables.push_back(static_cast<uint16_t>(40000 + c * 1000 + k));
  const Direct d = DecodeBytes(fixtures::IccLut16(lut));
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(d.size, 80u + 2 * 16275 + 44);
  const auto* r = d.record<CMM_TAG_MFT2>();
  EXPECT_EQ(r->gridPoints, 17);
  EXPECT_EQ(r->inputEntries, 256);
  // Stored as 2 x 1000 + 5. Without interleaving, index 17 would hold entry 17 of channel 0, which
  // is 17.
  EXPECT_EQ(r->inputTables[5 * 3 + 2], 2005) << "entry 5 of input channel 2";
  EXPECT_EQ(r->outputTables[255 * 3 + 1], 41255) << "entry 255 of output channel 1";
  EXPECT_EQ(r->clut[4913 * 3 - 1], 4913 * 3 - 1);
  // Element 4 is the middle of the 3 x 3 matrix, which is 1 in the identity.
  EXPECT_EQ(CmmFixedValue(r->matrix[4]), 1.0);
}

// The unused elements must be null, because a reader tells from the pointer whether a stage is
// present.
TEST(IccDecoders, LutAtoBWithOnlyBCurvesHasOnlyItsLastPointer) {
  fixtures::IccLutAb ab;
  ab.b_curves = {fixtures::IccCurv({1}), fixtures::IccPara(0, {2.2}), fixtures::IccCurv({2, 3})};
  const Direct d = DecodeBytes(fixtures::IccLutAbBytes(ab));
  ASSERT_TRUE(d.ok);
  const auto* r = d.record<CMM_TAG_LUTAB>();
  for (int k = 0; k < 4; ++k) EXPECT_EQ(r->elements[k], nullptr) << k;
  ASSERT_NE(r->elements[kAbBCurves], nullptr);
  // The curves follow straight after the header: 8 bytes of head, 4 of channel counts and padding,
  // and five 4-byte offsets make 32.
  EXPECT_EQ(r->offsetB, 32u);
  // The element points to an array with one pointer per channel. The records behind them can
  // differ in type, so the signature in the common head has to be looked at before a cast.
  const auto* const* b = static_cast<const void* const*>(r->elements[kAbBCurves]);
  EXPECT_EQ(std::string(static_cast<const CMM_TAG_HEAD*>(b[1])->signature, 4), "para");
  EXPECT_EQ(static_cast<const CMM_TAG_CURV*>(b[2])->entries[1], 3);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(b[2]) % 8, 0u);
}

TEST(IccDecoders, NotesKeepAtMostSevenCodes) {
  // Eight one-entry curves with a gamma above 3 each add the note.
  fixtures::IccLutAb ab;
  // The number of A curves follows the input channels, so eight inputs are needed to get more
  // notes than the seven that are kept.
  ab.inputs = 8;
  ab.outputs = 1;
  for (int k = 0; k < 8; ++k) ab.a_curves.push_back(fixtures::IccCurv({0x0400}));
  const Direct d = DecodeBytes(fixtures::IccLutAbBytes(ab));
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(d.tag()->notes.count, 7u);
  for (int k = 0; k < 7; ++k) EXPECT_EQ(d.tag()->notes.codes[k], kNoteLargeGamma);
  // The eighth note is dropped, not written: the count stays at 7 and the slot after the last code
  // stays zero.
  EXPECT_EQ(d.tag()->notes.codes[7], 0u);
}

TEST(IccDecoders, TextDescriptionEdgesAndNotes) {
  // Refused when the ASCII count is not below the tag's size.
  std::vector<uint8_t> bytes = fixtures::IccDesc("abc");
  // Overwrites the ASCII count at bytes 8 to 11, high byte first, with shifts of 24, 16, 8 and 0.
  const auto set_n = [](std::vector<uint8_t>& b, uint32_t n) {
    for (int i = 0; i < 4; ++i) b[8 + static_cast<size_t>(i)] = static_cast<uint8_t>(n >> (24 - 8 * i));
  };
  std::vector<uint8_t> refused = bytes;
  // A count equal to the size is the smallest one refused by this rule.
  set_n(refused, static_cast<uint32_t>(refused.size()));
  EXPECT_EQ(DecodeBytes(refused).size, 0u);

  // A description cut after its Unicode part: no ScriptCode, no script bytes.
  const std::vector<uint8_t> cut = BeWriter().Sig("desc").U32(0).U32(3).Text("ab").U32(0x656E0000).U32(0).Take();
  // The tag ends after the Unicode count and still decodes, with the script fields set to zero.
  // One that ends before the Unicode fields is refused, as the malformed-tag tests show.
  const Direct d = DecodeBytes(cut);
  ASSERT_TRUE(d.ok);
  const auto* r = d.record<CMM_TAG_DESC>();
  EXPECT_EQ(r->asciiCount, 3u);
  EXPECT_STREQ(r->ascii, "ab");
  EXPECT_EQ(r->scriptCode, 0);
  EXPECT_EQ(r->scriptCount, 0);
  EXPECT_EQ(r->scriptBytes, 0);
  // Note 3: the language code's low byte is zero.
  ASSERT_EQ(d.tag()->notes.count, 1u);
  EXPECT_EQ(d.tag()->notes.codes[0], kNoteZeroLanguageByte);

  // Not terminated, in both texts: "ab" without its zero, the unit 'x' last.
  const std::vector<uint8_t> open = BeWriter().Sig("desc").U32(0).U32(2).Text("ab", false).U32(0x01020304).U32(1)
                                        .U16(0x4142).U16(0).U8(0).Zeros(67).Take();
  // The count of 2 covers "ab" alone, and the only Unicode unit, 0x4142, is not zero, so one note
  // comes from each text. The language code ends in 0x04, which keeps the zero-byte note out of
  // the count.
  const Direct o = DecodeBytes(open);
  ASSERT_TRUE(o.ok);
  ASSERT_EQ(o.tag()->notes.count, 2u);
  EXPECT_EQ(o.tag()->notes.codes[0], kNoteTextNotTerminated);
  EXPECT_EQ(o.tag()->notes.codes[1], kNoteTextNotTerminated);
  EXPECT_EQ(o.record<CMM_TAG_DESC>()->unicode[0], 0x4142);
  EXPECT_EQ(o.record<CMM_TAG_DESC>()->scriptBytes, 67);
}

// Lengths are in bytes, not characters: three UTF-16 units give 6. The language and country codes
// are two letters packed high byte first, so 'f' (0x66) and 'r' (0x72) make 0x6672.
TEST(IccDecoders, LocalisedTextsKeepTheirUnits) {
  const Direct d = DecodeBytes(fixtures::IccMluc({{"fr", "FR", u"\u00E9t\u00E9"}, {"ja", "JP", u"\u8272"}}));
  ASSERT_TRUE(d.ok);
  const auto* r = d.record<CMM_TAG_MLUC>();
  ASSERT_EQ(r->count, 2u);
  EXPECT_EQ(r->recordSize, 12u);
  EXPECT_EQ(r->entries[0]->language, 0x6672);  // "fr"
  EXPECT_EQ(r->entries[0]->country, 0x4652);   // "FR"
  EXPECT_EQ(r->entries[0]->length, 6u);
  EXPECT_EQ(r->entries[0]->text[0], 0x00E9);
  EXPECT_EQ(r->entries[1]->text[0], 0x8272);
}

// The descriptions have no stored offsets, so the second is found only by adding up the lengths of
// the texts before it. The first one's localised texts and the second's "desc" texts need
// different length rules.
TEST(IccDecoders, ProfileSequenceFindsEachDescriptionAfterTheStoredTextsBeforeIt) {
  // The first description's texts are localised texts without entries,
  // whose stored length is their 16-byte header.
  const std::vector<uint8_t> bytes = BeWriter().Sig("pseq").U32(0).U32(2)
                                         .Sig("mfgA").Sig("modA").U64(1).Sig("CRT ")
                                         .Bytes(fixtures::IccMluc({})).Bytes(fixtures::IccMluc({}))
                                         .Sig("mfgB").Sig("modB").U64(2).Sig("fscn")
                                         .Bytes(fixtures::IccDesc("maker")).Bytes(fixtures::IccDesc("model"))
                                         .Take();
  EXPECT_EQ(TextElementLength(fixtures::IccMluc({}).data(), 16), 16);
  const Direct d = DecodeBytes(bytes);
  ASSERT_TRUE(d.ok);
  const auto* r = d.record<CMM_TAG_PSEQ>();
  ASSERT_EQ(r->count, 2u);
  // The four-byte signature fields have no terminating zero, so the string is built with an
  // explicit length.
  EXPECT_EQ(std::string(r->descriptions[1]->manufacturer, 4), "mfgB");
  EXPECT_EQ(std::string(r->descriptions[1]->technology, 4), "fscn");
  EXPECT_EQ(static_cast<const CMM_TAG_MLUC*>(r->descriptions[0]->modelText)->count, 0u);
  EXPECT_STREQ(static_cast<const CMM_TAG_DESC*>(r->descriptions[1]->manufacturerText)->ascii, "maker");
  EXPECT_STREQ(static_cast<const CMM_TAG_DESC*>(r->descriptions[1]->modelText)->ascii, "model");
}

// A text's length rounded up to a multiple of 4 is 36 here, so the decoder has to find out whether
// the next item starts at 34 or at 36.
TEST(IccDecoders, ProfileSequenceTakesUnpaddedLocalisedTextsAtTheirLength) {
  // Localised texts of 16 + 12 + 6 = 34 bytes, stored with and without the
  // two bytes that pad them to a multiple of 4.
  const std::vector<uint8_t> mluc = fixtures::IccMluc({{"en", "US", u"abc"}});
  ASSERT_EQ(mluc.size(), 34u);
  std::vector<uint8_t> padded = mluc;
  padded.insert(padded.end(), {0, 0});
  for (const auto& text : {mluc, padded}) {
    SCOPED_TRACE(text.size());
    // The last text is unpadded in both runs: it ends with the tag at 34 bytes, where a step of 36
    // would pass the end.
    const std::vector<uint8_t> bytes = BeWriter().Sig("pseq").U32(0).U32(2)
                                           .Sig("mfgA").Sig("modA").U64(1).Sig("CRT ").Bytes(text).Bytes(text)
                                           .Sig("mfgB").Sig("modB").U64(2).Sig("fscn").Bytes(text).Bytes(mluc)
                                           .Take();
    const Direct d = DecodeBytes(bytes);
    ASSERT_TRUE(d.ok);
    const auto* r = d.record<CMM_TAG_PSEQ>();
    ASSERT_EQ(r->count, 2u);
    EXPECT_EQ(std::string(r->descriptions[1]->manufacturer, 4), "mfgB");
    EXPECT_EQ(std::string(r->descriptions[1]->technology, 4), "fscn");
    for (int k = 0; k < 2; ++k) {
      for (const void* t : {r->descriptions[k]->manufacturerText, r->descriptions[k]->modelText}) {
        const auto* m = static_cast<const CMM_TAG_MLUC*>(t);
        ASSERT_EQ(m->count, 1u);
        EXPECT_EQ(m->entries[0]->length, 6u);
        // The last unit is checked because a text taken two bytes off would show it wrong.
        EXPECT_EQ(m->entries[0]->text[2], u'c');
      }
    }
  }
}

// The type is stored here as the number 1 instead of four letters, and its bytes must come through
// in stored order, not swapped into a native integer.
TEST(IccDecoders, ViewKeepsItsIlluminantTypeAsStored) {
  const Direct d = DecodeBytes(BeWriter().Sig("view").U32(0).S15(96.42).S15(100).S15(82.49).S15(19.6).S15(20)
                                   .S15(16.3).U32(0x00000001).Take());
  ASSERT_TRUE(d.ok);
  const uint8_t stored[4] = {0, 0, 0, 1};
  EXPECT_EQ(0, std::memcmp(d.record<CMM_TAG_VIEW>()->illuminantType, stored, 4));
  EXPECT_EQ(d.record<CMM_TAG_VIEW>()->illuminant.Y.integer, 100);
}

TEST(IccDecoders, NamedColoursTakeTheirCoordinateCountFromTheColourSpace) {
  const std::vector<uint8_t> bytes = BeWriter().Sig("ncol").U32(0).U32(0).U32(2).Text("p").Text("s").Text("one")
                                         .Bytes({1, 2, 3, 4}).Text("two").Bytes({5, 6, 7, 8}).Take();
  CMM_PROFILE_HEADER cmyk{};
  std::memcpy(cmyk.colourSpace, "CMYK", 4);
  // The same bytes decode differently under two headers: "ncol" does not store how many coordinate
  // bytes a colour has, so the header's colour space decides where the next name starts.
  const Direct four = DecodeBytes(bytes, &cmyk);
  ASSERT_TRUE(four.ok);
  const auto* r = four.record<CMM_TAG_NCOL>();
  EXPECT_STREQ(r->prefix, "p");
  EXPECT_STREQ(r->suffix, "s");
  EXPECT_STREQ(r->entries[1]->rootName, "two");
  EXPECT_EQ(r->entries[1]->device[3], 8);
  // With an unlisted space a colour has 3 coordinate bytes: the first
  // colour's fourth byte becomes the start of the second name.
  CMM_PROFILE_HEADER other{};
  std::memcpy(other.colourSpace, "????", 4);
  const Direct three = DecodeBytes(bytes, &other);
  ASSERT_TRUE(three.ok);
  EXPECT_EQ(three.record<CMM_TAG_NCOL>()->entries[0]->device[2], 3);
  // The hex escape ends at 't', which is no hex digit, so the string is the byte 4 followed by
  // "two".
  EXPECT_STREQ(three.record<CMM_TAG_NCOL>()->entries[1]->rootName, "\x04two");
  EXPECT_EQ(ColourSpaceChannels("CMYK"), 4u);
  EXPECT_EQ(ColourSpaceChannels("GRAY"), 1u);
  // The first letter is a hex digit here: F stands for 15 channels.
  EXPECT_EQ(ColourSpaceChannels("FCLR"), 15u);
  EXPECT_EQ(ColourSpaceChannels("????"), 3u);
}

TEST(IccDecoders, ElementLengths) {
  // 12 bytes of head and count plus 3 x 2 bytes of entries.
  EXPECT_EQ(CurveElementLength(fixtures::IccCurv({1, 2, 3}).data(), 18), 18);
  const int64_t para[] = {16, 24, 28, 32, 40};
  // The types have 1, 3, 4, 5 and 7 parameters, giving 12 + 4 x n bytes. The builder gets no
  // parameters and the size passed is 12, so the length comes from the function type alone.
  for (uint16_t t = 0; t < 5; ++t) EXPECT_EQ(CurveElementLength(fixtures::IccPara(t, {}).data(), 12), para[t]);
  // A whole tag of unknown type takes its parameter count from the tag's size; an element inside
  // another tag has no size of its own to use, so its length is unknown.
  EXPECT_EQ(CurveElementLength(fixtures::IccPara(5, {}).data(), 12), -1);
  EXPECT_EQ(CurveElementLength(fixtures::IccText("x").data(), 10), -1);
  const std::vector<uint8_t> desc = fixtures::IccDesc("abc", u"ab");
  // 4 ASCII bytes and 3 Unicode units, both with their zero, and 90 fixed bytes: 12 + 8 + 2 + 1 +
  // 67.
  EXPECT_EQ(TextElementLength(desc.data(), desc.size()), 4 + 2 * 3 + 90);
  const std::vector<uint8_t> mluc = fixtures::IccMluc({{"en", "US", u"abc"}});
  EXPECT_EQ(TextElementLength(mluc.data(), mluc.size()), 28 + 8);  // text at 28, 6 bytes, rounded up
  const std::vector<uint8_t> text = fixtures::IccText("other");
  // For any other signature the size passed in comes back as the length, so a length is no sign
  // that the element can be decoded; the next check shows it refused.
  EXPECT_EQ(TextElementLength(text.data(), 99), 99);
  EXPECT_EQ(DecodeTextElement(nullptr, text.data(), static_cast<int32_t>(text.size()), nullptr, nullptr), -1);
  // Curve elements decode without a profile header.
  EXPECT_GT(DecodeCurveElement(nullptr, fixtures::IccCurv({}).data(), 12, nullptr, nullptr), 0);
  EXPECT_EQ(DecodeCurveElement(nullptr, text.data(), static_cast<int32_t>(text.size()), nullptr, nullptr), -1);
}

}  // namespace
}  // namespace vorn::colour
