// The profile reader on made profiles: opening and its refusals, the decoded
// header and its host-order image, the tag directory, the operation slots
// and the memory stream.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "halftone/colour/icc/icc_profile.h"
#include "halftone/colour/icc/icc_stream.h"
#include "tests/colour/icc_test_support.h"
#include "tools/fixtures/icc_builder.h"
#include "tools/fixtures/temp_dir.h"

namespace vorn::colour {
namespace {

using fixtures::IccProfileBuilder;
using testing::OpenBytes;
using testing::ProfilePtr;

// The four bytes are copied with memcpy, so the offset needs no alignment, and they are read in
// host byte order. The words expected by the header test therefore assume a little-endian machine.
// The caller keeps at + 4 inside the image.
uint32_t ImageWord(const CMM_PROFILE* p, size_t at) {
  uint32_t v;
  std::memcpy(&v, p->headerImage + at, 4);
  return v;
}

TEST(IccReader, DecodesTheHeaderAndBuildsItsHostOrderImage) {
  const std::vector<uint8_t> bytes = IccProfileBuilder()
                                         .Version(0x04, 0x30)
                                         .DeviceClass("mntr")
                                         .Flags(0x00000003)
                                         .Intent(0x00000001)
                                         .Manufacturer("ACME")
                                         .Attributes(0x0102030405060708)
                                         .Date(2021, 12, 31, 23, 59, 58)
                                         .Illuminant(0.9642, 1.0, 0.8249)
                                         .Tag("wtpt", fixtures::IccXyz({{0.5, 0.5, 0.5}}))
                                         .Build();
  ProfilePtr p;
  ASSERT_EQ(OpenBytes(bytes, &p), kIccOk);

  CMM_PROFILE_HEADER h;
  // The same fill makes the zero checks below meaningful: a flagBits entry can read 0 only because
  // IccReadHeader stored it.
  std::memset(&h, 0xFF, sizeof h);  // the upper bits of the version words are kept
  ASSERT_EQ(IccReadHeader(p.get(), &h), kIccOk);
  EXPECT_EQ(h.size, bytes.size());
  // The version bytes 04 30 are taken apart by nibbles: 0x04 moves up to 0x40 in the low byte of
  // versionMajor, 0x30 moves down to 0x03 in versionMinor, and the other 24 bits of both words
  // keep the fill.
  EXPECT_EQ(h.versionMajor, 0xFFFFFF40u) << "major 4 in bits 4-7";
  EXPECT_EQ(h.versionMinor, 0xFFFFFF03u) << "minor 3 in bits 0-3";
  EXPECT_EQ(std::string(h.deviceClass, 4), "mntr");
  EXPECT_EQ(std::string(h.manufacturer, 4), "ACME");
  // The two bits set through Flags(3) are reported by flagValue; none of them shows up in the
  // sixteen flagBits entries.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(h.flagBits[i], 0u) << i;
  EXPECT_EQ(h.flagValue, 3u);
  // Year, month, day, hour, minute and second are consecutive 16-bit numbers in host order, twelve
  // bytes without gaps, which lets one memcmp check the decoded date here and the image's date at
  // the end.
  const uint16_t date[6] = {2021, 12, 31, 23, 59, 58};
  EXPECT_EQ(0, std::memcmp(h.date, date, sizeof date));
  const uint8_t attributes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(0, std::memcmp(h.attributes, attributes, 8));
  // 0.9642 is stored as 0x0000F6D6 (0.9642 x 65536 = 63190).
  EXPECT_EQ(h.illuminant.X.integer, 0);
  EXPECT_EQ(h.illuminant.X.fraction, 63190);
  EXPECT_EQ(h.illuminant.Y.integer, 1);
  EXPECT_EQ(h.illuminant.Y.fraction, 0);

  EXPECT_EQ(ImageWord(p.get(), 0), bytes.size());
  // The image is not swapped uniformly. Size, class and signature are turned as 32-bit words, but
  // version and flags as two 16-bit halves: stored bytes 04 30 00 00 become the halves 0x0430 and
  // 0, which read as the word 0x00000430. Flags 00 00 00 03 become the halves 0 and 3, hence
  // 0x00030000 below. The intent keeps its stored bytes.
  EXPECT_EQ(ImageWord(p.get(), 8), 0x0430u);
  EXPECT_EQ(ImageWord(p.get(), 12), 0x6D6E7472u);  // "mntr"
  EXPECT_EQ(ImageWord(p.get(), 36), 0x61637370u);  // "acsp"
  EXPECT_EQ(ImageWord(p.get(), 44), 0x00030000u);
  EXPECT_EQ(ImageWord(p.get(), 64), 0x01000000u);  // the intent bytes in little-endian order
  // The illuminant's six halves: 0.9642, 1.0, 0.8249 (54061 / 65536).
  const uint16_t halves[6] = {0, 63190, 1, 0, 0, 54061};
  // Each coordinate lies in the image as its integer half followed by its fraction half. So 1.0 is
  // the pair 1, 0; swapping it as one 32-bit word would leave 0, 1 on a little-endian host.
  uint16_t image_halves[6];
  std::memcpy(image_halves, p->headerImage + 68, 12);
  EXPECT_EQ(0, std::memcmp(image_halves, halves, sizeof halves));
  EXPECT_EQ(0, std::memcmp(p->headerImage + 56, attributes, 8));
  uint16_t image_date[6];
  std::memcpy(image_date, p->headerImage + 24, 12);
  EXPECT_EQ(0, std::memcmp(image_date, date, sizeof date));
}

TEST(IccReader, RefusesWhatIsNotAnOpenableProfile) {
  // The cuts below take this profile apart at known points: 38 bytes leave half of the signature
  // at 36 to 39, 100 bytes keep the signature but not the full 128-byte header, and 130 bytes keep
  // the header but only half of the four-byte tag count. That last cut is reported as a stream
  // error, not as a foreign file.
  const std::vector<uint8_t> good = IccProfileBuilder().Tag("wtpt", fixtures::IccXyz({{1, 1, 1}})).Build();
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    int32_t code;
  } cases[] = {
      {"no acsp at byte 36", IccProfileBuilder().FileSignature("xxxx").Build(), kIccErrNotProfile},
      {"shorter than the acsp field", std::vector<uint8_t>(good.begin(), good.begin() + 38), kIccErrNotProfile},
      {"header cut short", std::vector<uint8_t>(good.begin(), good.begin() + 100), kIccErrNotProfile},
      {"no tag count", std::vector<uint8_t>(good.begin(), good.begin() + 130), kIccErrStream},
      {"named colour", IccProfileBuilder().DeviceClass("nmcl").Build(), kIccErrRefused},
      {"a monitor profile", good, kIccOk},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ProfilePtr p;
    EXPECT_EQ(OpenBytes(c.bytes, &p), c.code);
  }

  // The handle starts as a non-null value, so finding it null after the refused call proves that
  // IccOpenProfile cleared it.
  CMM_PROFILE* out = reinterpret_cast<CMM_PROFILE*>(&out);
  EXPECT_EQ(IccOpenProfile(nullptr, &out), kIccErrArgument);
  EXPECT_EQ(out, nullptr);
  PROFILE_LOCATION loc{kProfileInMemory, good.data(), static_cast<int32_t>(good.size())};
  EXPECT_EQ(IccOpenProfile(&loc, nullptr), kIccErrArgument);
  // An unknown location kind counts as a failure to open the stream, not as a bad argument.
  loc.kind = 7;
  EXPECT_EQ(IccOpenProfile(&loc, &out), kIccErrStream);
  loc.kind = kProfileInMemoryAlt;  // read as memory by the reader
  ASSERT_EQ(IccOpenProfile(&loc, &out), kIccOk);
  EXPECT_EQ(IccCloseProfile(out), kIccOk);
  EXPECT_EQ(IccCloseProfile(nullptr), kIccErrArgument);

  fixtures::TempDir dir;
  const std::string path = dir.path() + "/p.icc";
  IccProfileBuilder().Tag("wtpt", fixtures::IccXyz({{1, 1, 1}})).WriteTo(path);
  // For a file the data member carries the path as a C string, and the size of 0 does not stop the
  // open.
  PROFILE_LOCATION file{kProfileInFile, path.c_str(), 0};
  ASSERT_EQ(IccOpenProfile(&file, &out), kIccOk);
  IccCloseProfile(out);
  // The path needs a named string, because file.data keeps a bare pointer into it until the open
  // below.
  const std::string missing = dir.path() + "/missing.icc";
  file.data = missing.c_str();
  // The handle still holds the address of the profile closed above. The failed open must overwrite
  // it with null, or a caller could close the same profile twice.
  EXPECT_EQ(IccOpenProfile(&file, &out), kIccErrStream);
  EXPECT_EQ(out, nullptr);
}

TEST(IccReader, ListsTheTagDirectory) {
  const std::vector<uint8_t> empty = IccProfileBuilder().Build();
  ProfilePtr p;
  ASSERT_EQ(OpenBytes(empty, &p), kIccOk);
  uint32_t count = 99;
  EXPECT_EQ(IccGetTagCount(p.get(), &count), kIccOk);
  EXPECT_EQ(count, 0u);
  CMM_TAG_INFO info;
  EXPECT_EQ(IccGetTagInfo(p.get(), 0, &info), kIccErrArgument);
  uint32_t sig, size;
  // FirstTag and NextTag return 0 when they deliver a tag and 1 when there is none, so an empty
  // directory ends a walk at its first step.
  EXPECT_EQ(p->FirstTag(p.get(), &sig, &size), 1);

  const std::vector<uint8_t> three = IccProfileBuilder()
                                         .Tag("wtpt", fixtures::IccXyz({{1, 1, 1}}))
                                         .Tag("rTRC", fixtures::IccCurv({0x0233}))
                                         .Tag("cprt", fixtures::IccText("free"))
                                         .Build();
  ASSERT_EQ(OpenBytes(three, &p), kIccOk);
  EXPECT_EQ(IccGetTagCount(p.get(), &count), kIccOk);
  EXPECT_EQ(count, 3u);
  std::memset(&info, 0x7E, sizeof info);
  ASSERT_EQ(IccGetTagInfo(p.get(), 2, &info), kIccOk);
  EXPECT_STREQ(info.signature, "cprt");
  EXPECT_EQ(info.signature[5], 0x7E) << "the three bytes after the zero are not written";
  EXPECT_EQ(info.dataSize, 13u);           // "text", reserved, "free" and its zero
  // The directory starts after the 128-byte header and the four-byte count, at 132, and takes 3 x
  // 12 = 36 bytes. The tag data follow in order, each padded to a multiple of four, which puts
  // "cprt" at 204.
  EXPECT_EQ(info.dataOffset, 132u + 36 + 20 + 16);  // directory, then 20-byte XYZ, 16-byte curv (14 + pad)
  // Valid indexes run from 0 to count - 1, here 0 to 2. The refused calls must also leave info
  // alone, since the read below still uses the "cprt" entry in it.
  EXPECT_EQ(IccGetTagInfo(p.get(), 3, &info), kIccErrArgument);
  EXPECT_EQ(IccGetTagInfo(p.get(), -1, &info), kIccErrArgument);
  EXPECT_EQ(IccGetTagInfo(nullptr, 0, &info), kIccErrArgument);
  EXPECT_EQ(IccGetTagCount(p.get(), nullptr), kIccErrArgument);

  std::vector<uint8_t> data(info.dataSize);
  ASSERT_EQ(IccReadTagData(p.get(), &info, data.data()), kIccOk);
  EXPECT_EQ(0, std::memcmp(data.data() + 8, "free", 5));
  // Nothing stays loaded between calls.
  EXPECT_EQ(p->tagTable->entries[2].data, nullptr);
  // IccReadTagData loads the tag, copies it to the caller's buffer and gives its own hold back, so
  // the count returns to 0 and the caller's copy is independent of the entry.
  EXPECT_EQ(p->tagTable->entries[2].useCount, 0);
  EXPECT_EQ(IccReadTagData(p.get(), &info, nullptr), kIccErrArgument);
  // Each request below spoils one field of a valid one: an unknown signature finds no entry, and a
  // size of 0 is refused although the signature matches.
  CMM_TAG_INFO none = info;
  std::memcpy(none.signature, "zzzz", 4);
  EXPECT_EQ(IccReadTagData(p.get(), &none, data.data()), kIccErrArgument);
  none = info;
  none.dataSize = 0;
  EXPECT_EQ(IccReadTagData(p.get(), &none, data.data()), kIccErrArgument);

  // The slots walk the same list.
  EXPECT_EQ(p->TagCount(p.get()), 3u);
  std::vector<std::string> walked;
  // The profile keeps the walk's position between calls: FirstTag restarts it and NextTag moves it
  // on. The signature word holds its bytes in file order, so it can be read directly as four
  // characters.
  for (int32_t r = p->FirstTag(p.get(), &sig, &size); r == 0; r = p->NextTag(p.get(), &sig, &size)) {
    walked.emplace_back(reinterpret_cast<const char*>(&sig), 4);
  }
  EXPECT_EQ(walked, (std::vector<std::string>{"wtpt", "rTRC", "cprt"}));
  // The call that ended the loop returned 1 without touching size, which still belongs to "cprt".
  // Asking again at the end gives 1 once more.
  EXPECT_EQ(size, 13u);
  EXPECT_EQ(p->NextTag(p.get(), &sig, &size), 1);
}

TEST(IccReader, SeeksToATagByItsBigEndianSignature) {
  const std::vector<uint8_t> bytes = IccProfileBuilder()
                                         .Tag("wtpt", fixtures::IccXyz({{1, 1, 1}}))
                                         .RawEntry("far ", 4000, 4)
                                         .Build();
  ProfilePtr p;
  ASSERT_EQ(OpenBytes(bytes, &p), kIccOk);
  // The signature is passed as a number with its first character in the top byte, unlike the
  // file-order word that FirstTag delivers. A successful seek leaves the stream at the tag's data,
  // so the next four bytes are the type "XYZ ", not the tag's name.
  ASSERT_EQ(p->SeekToTag(p.get(), 0x77747074), 0);  // "wtpt"
  char sig[4];
  ASSERT_EQ(p->stream->Read(p->stream, sig, 4), 4u);
  EXPECT_EQ(std::string(sig, 4), "XYZ ");
  EXPECT_EQ(p->SeekToTag(p.get(), 0x7A7A7A7A), 1) << "no such tag";
  // The directory does list "far ", but its offset of 4000 lies outside the profile, and the
  // caller gets the same 1 as for a missing tag.
  EXPECT_EQ(p->SeekToTag(p.get(), 0x66617220), 1) << "offset beyond the header's profile size";
}

TEST(IccReader, ConvertsEightBitXyzAndLab) {
  const std::vector<uint8_t> bytes = IccProfileBuilder().Build();
  ProfilePtr p;
  ASSERT_EQ(OpenBytes(bytes, &p), kIccOk);
  struct Case {
    uint8_t in[3], out[3];
  };
  // Worked from the formulas: white stays white; black is L 0 (116 f(0) - 16
  // comes out a hair below 0 in doubles, and black must not become 255); for
  // (200, 128, 40): f = 0.9222, 0.7947, 0.5393, L = 76.18 x 2.55 = 194.3,
  // a = 63.75 + 128, b = 51.1 + 128.
  const Case to_lab[] = {{{255, 255, 255}, {255, 128, 128}}, {{0, 0, 0}, {0, 128, 128}}, {{200, 128, 40}, {194, 191, 179}}};
  for (const Case& c : to_lab) {
    uint8_t out[3];
    // Results are cut, not rounded: a = 63.75 + 128 = 191.75 is stored as 191.
    p->XyzToLab8(p.get(), c.in, out);
    EXPECT_EQ(0, std::memcmp(out, c.out, 3)) << int(c.in[0]) << " " << int(c.in[1]) << " " << int(c.in[2]) << " -> "
                                             << int(out[0]) << " " << int(out[1]) << " " << int(out[2]);
  }
  // White: g(1) = 1, 255 x 255.99 limited to 255; black: g(16/116) = 0;
  // (128, 160, 100): fy = 0.5702, fx = 0.6342, fz = 0.7102.
  const Case to_xyz[] = {{{255, 128, 128}, {255, 255, 255}}, {{0, 128, 128}, {0, 0, 0}}, {{128, 160, 100}, {65, 47, 91}}};
  for (const Case& c : to_xyz) {
    uint8_t out[3];
    // In the last case a is 32 and b is -28, so fx = fy + 32/500 and fz = fy + 28/200. Then 0.7102
    // cubed is 0.3582, times 255.99 is 91.7, and the fraction is dropped to give 91.
    p->LabToXyz8(p.get(), c.in, out);
    EXPECT_EQ(0, std::memcmp(out, c.out, 3)) << int(out[0]) << " " << int(out[1]) << " " << int(out[2]);
  }
}

TEST(IccReader, MemoryStreamSeeksAsSpecifiedAndReadsOnlyItsBlock) {
  const uint8_t block[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  CMM_STREAM* s = OpenMemoryStream(block, sizeof block, true, false);
  ASSERT_NE(s, nullptr);
  uint8_t buf[16];
  EXPECT_EQ(s->Seek(s, 6, kStreamFromStart), 0);
  EXPECT_EQ(s->Read(s, buf, 16), 4u) << "no more than the block holds";
  EXPECT_EQ(buf[0], 6);
  EXPECT_EQ(s->Read(s, buf, 1), 0u);
  // The short read moved the position to 10, the end of the block, so going back by 10 is the
  // furthest step allowed.
  EXPECT_EQ(s->Seek(s, -10, kStreamFromCurrent), 0) << "minus the position lands at 0";
  EXPECT_EQ(s->Read(s, buf, 1), 1u);
  EXPECT_EQ(buf[0], 0);
  EXPECT_EQ(s->Seek(s, -2, kStreamFromCurrent), -1) << "one more than the position is refused";
  EXPECT_EQ(s->Seek(s, -10, kStreamFromEnd), 0);
  EXPECT_EQ(s->Seek(s, -11, kStreamFromEnd), -1);
  EXPECT_EQ(s->Seek(s, -1, kStreamFromStart), -1);
  EXPECT_EQ(s->Seek(s, 50, kStreamFromStart), 0) << "the position may pass the end";
  EXPECT_EQ(s->Read(s, buf, 1), 0u);
  EXPECT_EQ(s->Write(s, buf, 1), 0u) << "not writable";
  EXPECT_EQ(s->Length(s), 10);
  // StreamReadAt seeks by itself, so the position of 50 left above does not matter. It takes all
  // the bytes or fails: two from 8 fit, but two from 9 give -1 where Read would return 1.
  EXPECT_EQ(StreamReadAt(s, buf, 8, 2), 0);
  EXPECT_EQ(buf[1], 9);
  EXPECT_EQ(StreamReadAt(s, buf, 9, 2), -1);
  uint32_t v;
  // The bytes 2, 3, 4, 5 are joined with the first as the highest, whatever the host's byte order.
  EXPECT_EQ(StreamReadU32(s, 2, &v), 0);
  EXPECT_EQ(v, 0x02030405u);
  CloseStream(s);
  EXPECT_EQ(OpenMemoryStream(block, sizeof block, false, false), nullptr);
  EXPECT_EQ(OpenMemoryStream(nullptr, 4, true, false), nullptr);
}

}  // namespace
}  // namespace vorn::colour
