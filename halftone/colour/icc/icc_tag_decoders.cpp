// The decoder table, the two-pass frame and the decoders of the types with
// fixed fields and flat arrays.
#include "halftone/colour/icc/icc_tag_decoders.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>
#include <utility>

#include "halftone/colour/icc/icc_decode_support.h"
#include "halftone/colour/icc/icc_decoder_bodies.h"

namespace vorn::colour {

namespace detail {

// Every decoder goes through here. The same body runs first against an empty RecordOut, which only
// measures, and then, if a record is given, against one bound to the caller's memory. A body must
// therefore place the same things and report the same size in both runs, and may depend only on
// its input. A body returns the offset of its record, or a negative number on failure. Only the
// sign is looked at here; the result is the reported size.
int32_t RunDecoder(const char* signature, RecordBody body, const CMM_PROFILE_HEADER* header,
                   const uint8_t* data, int32_t size, void* record, CMM_TAG_NOTES* notes) {
  // The signature and the reserved word are part of every record.
  if (data == nullptr || size < 8) return -1;
  // The signed size has been checked to be at least 8, so the cast to size_t below cannot turn a
  // negative number into a huge one. It also lets the bodies subtract 8 from in.size() without
  // wrapping.
  TagInput in;
  in.header = header;
  in.bytes = codec::ByteCursor(data, static_cast<size_t>(size), codec::ByteOrder::kBig);
  if (!in.HasSignature(signature)) return -1;

  // All checks on the stored bytes happen in this run, so bad input is refused before a byte of
  // the record is written.
  RecordOut measure;
  if (body(in, measure) < 0 || !measure.ok()) return -1;
  const uint64_t reported = measure.reported();
  // The limit is applied to the 64-bit size, before the result is narrowed to int32_t.
  if (reported > kMaxDecodedTagSize) return -1;
  if (record != nullptr) {
    // The notes are attached only for the writing run, once the measuring run has accepted the
    // input.
    in.notes = notes;
    RecordOut write(record, reported);
    // The result can be dropped because the same body has just accepted the same bytes in the
    // measuring run.
    body(in, write);
  }
  return static_cast<int32_t>(reported);
}

namespace {

// A flat record: the fixed fields up to `array_at`, then `bytes` of array.
uint64_t PlaceFlat(RecordOut& out, uint64_t array_at, uint64_t bytes) { return out.Place(array_at + bytes, 8); }

}  // namespace

// ---- "chrm" ----------------------------------------------------------------------

int64_t ChrmBody(const TagInput& in, RecordOut& out) {
  uint16_t n, type;
  // The 16-bit count is widened before it is multiplied. Each channel takes 8 bytes, so three
  // channels need bytes 12 to 35.
  if (!in.Read(8, &n) || !in.Read(10, &type) || !in.Inside(12, uint64_t{8} * n)) return -1;
  const uint64_t rec = PlaceFlat(out, offsetof(CMM_TAG_CHRM, points), uint64_t{8} * n);
  // The reported size has a floor of 40, which is what three channels give: 8 x 3 + 16. Four
  // channels give 48, while one or two still report 40.
  out.ReportAtLeast(std::max<uint64_t>(uint64_t{8} * n + 16, 40));
  PutHead(in, out, rec);
  out.Put(rec + offsetof(CMM_TAG_CHRM, channels), n);
  out.Put(rec + offsetof(CMM_TAG_CHRM, alignment), uint16_t{0});
  out.Put(rec + offsetof(CMM_TAG_CHRM, colorantType), uint32_t{type});
  // Each point is a pair of 4-byte fixed numbers, hence two numbers per channel.
  CopyFixed(in, out, 12, rec + offsetof(CMM_TAG_CHRM, points), uint64_t{2} * n);
  return static_cast<int64_t>(rec);
}

// ---- "clro" ----------------------------------------------------------------------

int64_t ClroBody(const TagInput& in, RecordOut& out) {
  uint32_t n;
  // The count is a full 32-bit number from the file, so this test is what ties it to the bytes
  // present. Everything after it may use n freely in 64-bit arithmetic.
  if (!in.Read(8, &n) || !in.Inside(12, n)) return -1;
  const uint64_t rec = PlaceFlat(out, offsetof(CMM_TAG_CLRO, order), n);
  // Up to four entries report 16; five report 17.
  out.ReportAtLeast(std::max<uint64_t>(uint64_t{n} + 12, 16));
  PutHead(in, out, rec);
  out.Put(rec + offsetof(CMM_TAG_CLRO, count), n);
  out.PutBytes(rec + offsetof(CMM_TAG_CLRO, order), in.At(12), n);
  return static_cast<int64_t>(rec);
}

// ---- "clrt" ----------------------------------------------------------------------

int64_t ClrtBody(const TagInput& in, RecordOut& out) {
  uint32_t n;
  // A stored entry is 38 bytes, a 32-byte name and three 16-bit values. The 64-bit product keeps a
  // large count from wrapping to a small one that would pass the test.
  if (!in.Read(8, &n) || !in.Inside(12, uint64_t{38} * n)) return -1;
  const uint64_t rec = PlaceFlat(out, offsetof(CMM_TAG_CLRT, entries), uint64_t{38} * n);
  // The floor of 128 is reached exactly at three entries (38 x 3 + 14). Four entries report 166.
  out.ReportAtLeast(std::max<uint64_t>(uint64_t{38} * n + 14, 128));
  PutHead(in, out, rec);
  out.Put(rec + offsetof(CMM_TAG_CLRT, count), n);
  // The loop is skipped while measuring, since it moves only data and does not affect the size.
  if (out.writing()) {
    for (uint64_t j = 0; j < n; ++j) {
      const uint64_t from = 12 + 38 * j;
      // The entries keep the 38-byte stride of the file in the record too. Entry 1, for example,
      // is read from byte 50, and its three values from byte 82.
      const uint64_t to = rec + offsetof(CMM_TAG_CLRT, entries) + 38 * j;
      out.PutBytes(to, in.At(from), 32);
      CopyU16(in, out, from + 32, to + offsetof(CMM_CLRT_ENTRY, pcs), 3);
    }
  }
  return static_cast<int64_t>(rec);
}

// ---- "curv" ----------------------------------------------------------------------

int64_t CurvBody(const TagInput& in, RecordOut& out) {
  uint32_t n;
  if (!in.Read(8, &n) || !in.Inside(12, uint64_t{2} * n)) return -1;
  const uint64_t rec = PlaceFlat(out, offsetof(CMM_TAG_CURV, entries), uint64_t{2} * n);
  // Counts 0 and 1 both report 16; from two entries on the size grows by 2 each, so 2 gives 18 and
  // 256 gives 526.
  out.ReportAtLeast(n <= 1 ? 16 : uint64_t{2} * n + 14);
  PutHead(in, out, rec);
  out.Put(rec + offsetof(CMM_TAG_CURV, count), n);
  CopyU16(in, out, 12, rec + offsetof(CMM_TAG_CURV, entries), n);
  // A curve with a single entry holds a gamma in u8Fixed8 rather than a table, so only then is the
  // value compared with a gamma limit. A stored 768 is exactly 3.0 and gets no note; 769 does.
  if (out.writing() && n == 1) {
    uint16_t gamma = 0;
    in.Read(12, &gamma);
    if (gamma > 768) AddTagNote(in.notes, kNoteLargeGamma);  // above 3.0 in u8Fixed8
  }
  return static_cast<int64_t>(rec);
}

// ---- "data" ----------------------------------------------------------------------

int64_t DataBody(const TagInput& in, RecordOut& out) {
  uint32_t flag;
  if (!in.Read(8, &flag)) return -1;
  // The successful read at byte 8 proves that there are at least 12 bytes, so the subtraction
  // cannot wrap. A tag of exactly 12 bytes gives a count of 0.
  const uint64_t count = in.size() - 12;
  const uint64_t rec = PlaceFlat(out, offsetof(CMM_TAG_DATA, bytes), count);
  out.ReportAtLeast(in.size() + 8);
  PutHead(in, out, rec);
  out.Put(rec + offsetof(CMM_TAG_DATA, flag), flag);
  out.Put(rec + offsetof(CMM_TAG_DATA, count), static_cast<uint32_t>(count));
  out.PutBytes(rec + offsetof(CMM_TAG_DATA, bytes), in.At(12), count);
  return static_cast<int64_t>(rec);
}

// ---- "dtim" ----------------------------------------------------------------------

int64_t DtimBody(const TagInput& in, RecordOut& out) {
  // Six 16-bit numbers, bytes 8 to 19. This one range check covers the whole copy below.
  if (!in.Inside(8, 12)) return -1;
  const uint64_t rec = out.PlaceRecord<CMM_TAG_DTIM>();
  out.ReportAtLeast(20);
  PutHead(in, out, rec);
  CopyU16(in, out, 8, rec + offsetof(CMM_TAG_DTIM, year), 6);
  return static_cast<int64_t>(rec);
}

// ---- "meas" ----------------------------------------------------------------------

int64_t MeasBody(const TagInput& in, RecordOut& out) {
  uint32_t observer, geometry, illuminant;
  CMM_XYZ backing;
  CMM_FIXED flare;
  // The fields follow each other without gaps: 8, 12 to 23, 24, 28 and 32, ending at byte 36. All
  // are read before anything is placed, so a short tag fails on the first field it lacks.
  if (!in.Read(8, &observer) || !in.ReadXyz(12, &backing) || !in.Read(24, &geometry) ||
      !in.ReadFixed(28, &flare) || !in.Read(32, &illuminant)) {
    return -1;
  }
  const uint64_t rec = out.PlaceRecord<CMM_TAG_MEAS>();
  out.ReportAtLeast(36);
  PutHead(in, out, rec);
  out.Put(rec + offsetof(CMM_TAG_MEAS, observer), observer);
  out.PutXyz(rec + offsetof(CMM_TAG_MEAS, backing), backing);
  out.Put(rec + offsetof(CMM_TAG_MEAS, geometry), geometry);
  out.PutFixed(rec + offsetof(CMM_TAG_MEAS, flare), flare);
  out.Put(rec + offsetof(CMM_TAG_MEAS, illuminant), illuminant);
  return static_cast<int64_t>(rec);
}

// ---- "para" ----------------------------------------------------------------------

namespace {
// Parameters of the function types 0 to 4; -1 for any other type.
int ParameterCount(uint16_t type) {
  // ParaBody and CurveElementLength both size their data from this table. The stored length is 12
  // + 4 x count, so type 3 with its five parameters takes 32 bytes.
  static constexpr int kCounts[] = {1, 3, 4, 5, 7};
  return type < 5 ? kCounts[type] : -1;
}
}  // namespace

int64_t ParaBody(const TagInput& in, RecordOut& out) {
  uint16_t type, reserved;
  if (!in.Read(8, &type) || !in.Read(10, &reserved)) return -1;
  int64_t k = ParameterCount(type);
  // An unknown function type is still decoded, with as many whole 4-byte parameters as the tag has
  // left. A tag of 30 bytes gives (30 - 12) / 4 = 4, and the last two bytes are ignored. The read
  // at byte 10 has already shown that 12 bytes are present.
  if (k < 0) k = static_cast<int64_t>((in.size() - 12) / 4);
  // This matters for the known types, whose count comes from the table and not from the tag's
  // size.
  if (!in.Inside(12, 4 * static_cast<uint64_t>(k))) return -1;
  const uint64_t rec = PlaceFlat(out, offsetof(CMM_TAG_PARA, params), 4 * static_cast<uint64_t>(k));
  out.ReportAtLeast(4 * static_cast<uint64_t>(k) + 20);
  PutHead(in, out, rec);
  out.Put(rec + offsetof(CMM_TAG_PARA, functionType), uint32_t{type});
  out.Put(rec + offsetof(CMM_TAG_PARA, reserved2), reserved);
  CopyFixed(in, out, 12, rec + offsetof(CMM_TAG_PARA, params), static_cast<uint64_t>(k));
  // One parameter means a plain gamma. The test looks at the integer part alone, so 3.0 itself
  // gets the note here, whereas CurvBody notes only values above 3.0.
  if (out.writing() && k == 1) {
    CMM_FIXED gamma{};
    in.ReadFixed(12, &gamma);
    if (gamma.integer >= 3) AddTagNote(in.notes, kNoteLargeGamma);
  }
  return static_cast<int64_t>(rec);
}

// ---- "sf32", "uf32" ------------------------------------------------------------

namespace {
// Both array types are written through the offsets of CMM_TAG_SF32, so the two record layouts have
// to stay alike; the assertion guards the position of the values.
int64_t FixedArrayBody(const TagInput& in, RecordOut& out) {
  static_assert(offsetof(CMM_TAG_SF32, values) == offsetof(CMM_TAG_UF32, values));
  // No count is stored; it follows from the tag's size. A 3 x 3 matrix in 44 bytes gives n = 9.
  // One to three left-over bytes are dropped by the division, and because n is derived from the
  // size, the copy needs no range check.
  const uint64_t n = (in.size() - 8) / 4;
  const uint64_t rec = PlaceFlat(out, offsetof(CMM_TAG_SF32, values), 4 * n);
  out.ReportAtLeast(4 * n + 16);
  PutHead(in, out, rec);
  out.Put(rec + offsetof(CMM_TAG_SF32, count), static_cast<uint32_t>(n));
  CopyFixed(in, out, 8, rec + offsetof(CMM_TAG_SF32, values), n);
  return static_cast<int64_t>(rec);
}
}  // namespace

int64_t Sf32Body(const TagInput& in, RecordOut& out) { return FixedArrayBody(in, out); }
int64_t Uf32Body(const TagInput& in, RecordOut& out) { return FixedArrayBody(in, out); }

// ---- "scrn" ----------------------------------------------------------------------

int64_t ScrnBody(const TagInput& in, RecordOut& out) {
  uint32_t flags, n;
  // Each stored entry is 12 bytes: two fixed numbers and a 32-bit spot shape.
  if (!in.Read(8, &flags) || !in.Read(12, &n) || !in.Inside(16, uint64_t{12} * n)) return -1;
  const uint64_t rec = PlaceFlat(out, offsetof(CMM_TAG_SCRN, entries), uint64_t{12} * n);
  out.ReportAtLeast(uint64_t{12} * n + 28);
  PutHead(in, out, rec);
  out.Put(rec + offsetof(CMM_TAG_SCRN, flags), flags);
  out.Put(rec + offsetof(CMM_TAG_SCRN, channels), n);
  if (out.writing()) {
    for (uint64_t j = 0; j < n; ++j) {
      const uint64_t from = 16 + 12 * j;
      // The source advances by the stored 12 bytes and the record by the size of its own struct,
      // so the two strides are kept apart. Entry 1 starts at byte 28 and its spot shape is at byte
      // 36.
      const uint64_t to = rec + offsetof(CMM_TAG_SCRN, entries) + sizeof(CMM_SCRN_ENTRY) * j;
      CopyFixed(in, out, from, to + offsetof(CMM_SCRN_ENTRY, frequency), 2);
      uint32_t spot = 0;
      // The result is not tested, as the range check above already covers every entry.
      in.Read(from + 8, &spot);
      out.Put(to + offsetof(CMM_SCRN_ENTRY, spotShape), spot);
    }
  }
  return static_cast<int64_t>(rec);
}

// ---- "sig " ----------------------------------------------------------------------

int64_t SigBody(const TagInput& in, RecordOut& out) {
  if (!in.Inside(8, 4)) return -1;
  const uint64_t rec = out.PlaceRecord<CMM_TAG_SIG>();
  out.ReportAtLeast(12);
  PutHead(in, out, rec);
  // The signature is moved as four bytes, not as a number, so its characters stay in file order.
  out.PutBytes(rec + offsetof(CMM_TAG_SIG, value), in.At(8), 4);
  return static_cast<int64_t>(rec);
}

// ---- "text" ----------------------------------------------------------------------

int64_t TextBody(const TagInput& in, RecordOut& out) {
  // Everything behind the first 8 bytes counts as text, including a stored terminator. None is
  // looked for or added here, so readers of the record should go by the count.
  const uint64_t count = in.size() - 8;
  const uint64_t rec = PlaceFlat(out, offsetof(CMM_TAG_TEXT, text), count);
  out.ReportAtLeast(in.size() + 8);
  PutHead(in, out, rec);
  out.Put(rec + offsetof(CMM_TAG_TEXT, count), static_cast<uint32_t>(count));
  out.PutBytes(rec + offsetof(CMM_TAG_TEXT, text), in.At(8), count);
  return static_cast<int64_t>(rec);
}

// ---- "ui08", "ui16", "ui32", "ui64" ------------------------------------------------

int64_t Ui08Body(const TagInput& in, RecordOut& out) {
  // One byte per value, so the count is simply the rest of the tag; a tag of 8 bytes gives an
  // empty array.
  const uint64_t n = in.size() - 8;
  const uint64_t rec = PlaceFlat(out, offsetof(CMM_TAG_UI08, values), n);
  out.ReportAtLeast(in.size() + 8);
  PutHead(in, out, rec);
  out.Put(rec + offsetof(CMM_TAG_UI08, count), static_cast<uint32_t>(n));
  out.PutBytes(rec + offsetof(CMM_TAG_UI08, values), in.At(8), n);
  return static_cast<int64_t>(rec);
}

int64_t Ui16Body(const TagInput& in, RecordOut& out) {
  const uint64_t n = (in.size() - 8) / 2;
  const uint64_t rec = PlaceFlat(out, offsetof(CMM_TAG_UI16, values), 2 * n);
  // Setting the low bit makes a stray odd byte leave the size unchanged: 4 and 5 bytes of data
  // both report 20, and 6 and 7 both report 22. This equals 2 x n + 16.
  out.ReportAtLeast(((in.size() - 8) | 1) + 15);
  PutHead(in, out, rec);
  out.Put(rec + offsetof(CMM_TAG_UI16, count), static_cast<uint32_t>(n));
  CopyU16(in, out, 8, rec + offsetof(CMM_TAG_UI16, values), n);
  return static_cast<int64_t>(rec);
}

int64_t Ui32Body(const TagInput& in, RecordOut& out) {
  const uint64_t n = (in.size() - 8) / 4;
  const uint64_t rec = PlaceFlat(out, offsetof(CMM_TAG_UI32, values), 4 * n);
  // Built from n and not from the tag's size, so left-over bytes do not count: 10 bytes of data
  // give n = 2 and report 24.
  out.ReportAtLeast(4 * n + 16);
  PutHead(in, out, rec);
  out.Put(rec + offsetof(CMM_TAG_UI32, count), static_cast<uint32_t>(n));
  if (out.writing()) {
    for (uint64_t j = 0; j < n; ++j) {
      uint32_t v = 0;
      // n was rounded down from the tag's size, so each of these reads lies inside the tag.
      in.Read(8 + 4 * j, &v);
      out.Put(rec + offsetof(CMM_TAG_UI32, values) + 4 * j, v);
    }
  }
  return static_cast<int64_t>(rec);
}

int64_t Ui64Body(const TagInput& in, RecordOut& out) {
  // With the record placed on an 8-byte boundary, offset 16 keeps the 64-bit values aligned as
  // well.
  static_assert(offsetof(CMM_TAG_UI64, values) == 16);
  const uint64_t n = (in.size() - 8) / 8;
  const uint64_t rec = PlaceFlat(out, offsetof(CMM_TAG_UI64, values), 8 * n);
  out.ReportAtLeast(8 * n + 24);
  PutHead(in, out, rec);
  out.Put(rec + offsetof(CMM_TAG_UI64, count), static_cast<uint32_t>(n));
  if (out.writing()) {
    for (uint64_t j = 0; j < n; ++j) {
      uint64_t v = 0;
      in.Read(8 + 8 * j, &v);
      out.Put(rec + offsetof(CMM_TAG_UI64, values) + 8 * j, v);
    }
  }
  return static_cast<int64_t>(rec);
}

// ---- "view" ----------------------------------------------------------------------

int64_t ViewBody(const TagInput& in, RecordOut& out) {
  CMM_XYZ illuminant, surround;
  // Two XYZ triples of 12 bytes, at 8 and 20, then the four bytes at 32. Together they need 36
  // bytes.
  if (!in.ReadXyz(8, &illuminant) || !in.ReadXyz(20, &surround) || !in.Inside(32, 4)) return -1;
  const uint64_t rec = out.PlaceRecord<CMM_TAG_VIEW>();
  out.ReportAtLeast(36);
  PutHead(in, out, rec);
  out.PutXyz(rec + offsetof(CMM_TAG_VIEW, illuminant), illuminant);
  out.PutXyz(rec + offsetof(CMM_TAG_VIEW, surround), surround);
  out.PutBytes(rec + offsetof(CMM_TAG_VIEW, illuminantType), in.At(32), 4);
  return static_cast<int64_t>(rec);
}

// ---- "XYZ " ----------------------------------------------------------------------

int64_t XyzBody(const TagInput& in, RecordOut& out) {
  const uint64_t n = (in.size() - 8) / 12;
  const uint64_t rec = PlaceFlat(out, offsetof(CMM_TAG_XYZ, values), 12 * n);
  // Equal to 12 x n + 24; a tag of 20 bytes holds one triple and reports 36.
  out.ReportAtLeast((n + 2) * 12);
  PutHead(in, out, rec);
  out.Put(rec + offsetof(CMM_TAG_XYZ, count), static_cast<uint32_t>(n));
  // A triple is three fixed numbers, so the copy counts 3 x n of them.
  CopyFixed(in, out, 8, rec + offsetof(CMM_TAG_XYZ, values), 3 * n);
  return static_cast<int64_t>(rec);
}

// ---- "grdi" (private) --------------------------------------------------------------

// Two 16-bit values, a 16-bit entry count at bytes 12-13, the entries from
// byte 14.
int64_t GrdiBody(const TagInput& in, RecordOut& out) {
  uint16_t first, second, n;
  if (!in.Read(8, &first) || !in.Read(10, &second) || !in.Read(12, &n) || !in.Inside(14, uint64_t{2} * n)) {
    return -1;
  }
  const uint64_t rec = out.PlaceRecord<CMM_TAG_GRDI>();
  // Here the array is a block of its own that the record points to, unlike the flat records above.
  // Both placements must happen in the measuring run too, and in this order, so that the offsets
  // are the same when writing.
  const uint64_t entries = out.Place(uint64_t{2} * n, 2);
  out.ReportAtLeast(uint64_t{2} * n + 24);
  PutHead(in, out, rec);
  out.Put(rec + offsetof(CMM_TAG_GRDI, first), first);
  out.Put(rec + offsetof(CMM_TAG_GRDI, second), second);
  out.Put(rec + offsetof(CMM_TAG_GRDI, count), uint32_t{n});
  // `entries` is an offset within the output, as is `rec`; PutPointer stores it as the record's
  // link to the array. The copy below therefore uses it directly, without adding `rec`.
  out.PutPointer(rec + offsetof(CMM_TAG_GRDI, entries), entries);
  CopyU16(in, out, 14, entries, n);
  return static_cast<int64_t>(rec);
}

// ---- "qxtn" (private) --------------------------------------------------------------

int64_t QxtnBody(const TagInput& in, RecordOut& out) {
  if (!in.Inside(8, 96)) return -1;
  const uint64_t rec = out.PlaceRecord<CMM_TAG_QXTN>();
  out.ReportAtLeast(104);
  PutHead(in, out, rec);
  // The 96 bytes checked above are 24 fixed numbers of 4 bytes, ending at byte 104.
  CopyFixed(in, out, 8, rec + offsetof(CMM_TAG_QXTN, values), 24);
  return static_cast<int64_t>(rec);
}

}  // namespace detail

// ---- The table and the two passes ------------------------------------------------

namespace {

// The source rows for kTagDecoders. They name a body, which cannot be called as a TagDecoder;
// DecodeAs and MakeTable turn each row into one that can.
struct DecoderEntry {
  CMM_TAG_TYPE type;
  const char* signature;
  detail::RecordBody body;
};

// The position of a row has two meanings. It is the order in which FindDecoder tries the types,
// and it must equal the row's CMM_TAG_TYPE value, because DecodeCurveElement and DecodeTextElement
// index the finished table with kTagCurv, kTagPara, kTagMluc and kTagDesc. A new type needs its
// row at the matching place and a larger kTagTypeCount; a missing row would still compile and
// leave a null signature and body at the end.
constexpr DecoderEntry kDecoders[kTagTypeCount] = {
    {kTagChrm, "chrm", detail::ChrmBody}, {kTagClro, "clro", detail::ClroBody},
    {kTagClrt, "clrt", detail::ClrtBody}, {kTagCrdi, "crdi", detail::CrdiBody},
    {kTagCurv, "curv", detail::CurvBody}, {kTagData, "data", detail::DataBody},
    {kTagDtim, "dtim", detail::DtimBody}, {kTagDevs, "devs", detail::DevsBody},
    {kTagMft2, "mft2", detail::Mft2Body}, {kTagMft1, "mft1", detail::Mft1Body},
    {kTagMab, "mAB ", detail::MabBody},   {kTagMba, "mBA ", detail::MbaBody},
    {kTagMeas, "meas", detail::MeasBody}, {kTagMluc, "mluc", detail::MlucBody},
    {kTagNcol, "ncol", detail::NcolBody}, {kTagNcl2, "ncl2", detail::Ncl2Body},
    {kTagPara, "para", detail::ParaBody}, {kTagPseq, "pseq", detail::PseqBody},
    {kTagRcs2, "rcs2", detail::Rcs2Body}, {kTagSf32, "sf32", detail::Sf32Body},
    {kTagScrn, "scrn", detail::ScrnBody}, {kTagSig, "sig ", detail::SigBody},
    {kTagText, "text", detail::TextBody}, {kTagUf32, "uf32", detail::Uf32Body},
    {kTagBfd, "bfd ", detail::BfdBody},   {kTagUi08, "ui08", detail::Ui08Body},
    {kTagUi16, "ui16", detail::Ui16Body}, {kTagUi32, "ui32", detail::Ui32Body},
    {kTagUi64, "ui64", detail::Ui64Body}, {kTagView, "view", detail::ViewBody},
    {kTagXyz, "XYZ ", detail::XyzBody},   {kTagDesc, "desc", detail::DescBody},
    {kTagGrdi, "grdi", detail::GrdiBody}, {kTagQxtn, "qxtn", detail::QxtnBody},
};

// A TagDecoder is a plain function pointer and has no parameter for the signature or the body. One
// instance per row fixes both through the index I.
template <size_t I>
int32_t DecodeAs(const CMM_PROFILE_HEADER* header, const uint8_t* data, int32_t size, void* record,
                 CMM_TAG_NOTES* notes) {
  return detail::RunDecoder(kDecoders[I].signature, kDecoders[I].body, header, data, size, record, notes);
}

// Expands to one entry per index, in the order of kDecoders, so positions carry over unchanged.
template <size_t... I>
constexpr std::array<TagDecoderEntry, kTagTypeCount> MakeTable(std::index_sequence<I...>) {
  return {{{kDecoders[I].type, kDecoders[I].signature, &DecodeAs<I>}...}};
}

}  // namespace

// MakeTable is constexpr and its argument is constant, so the table is filled before any dynamic
// initialisation runs and can be used from other static initialisers.
const std::array<TagDecoderEntry, kTagTypeCount> kTagDecoders =
    MakeTable(std::make_index_sequence<kTagTypeCount>());

namespace {

// The first decoder that accepts the bytes and its record size; -1 when none.
int FindDecoder(const CMM_PROFILE_HEADER* header, const uint8_t* data, int32_t size, int32_t* record_size) {
  // Each decoder is run without a record, so this is a complete check of the tag and not just a
  // look at its signature. A tag with a known signature but bad contents is refused by its own
  // decoder, and the search goes on to the end and gives -1.
  for (uint32_t i = 0; i < kTagTypeCount; ++i) {
    const int32_t r = kTagDecoders[i].decode(header, data, size, nullptr, nullptr);
    if (r > 0) {
      *record_size = r;
      return static_cast<int>(i);
    }
  }
  return -1;
}

// The CMM_DECODED_TAG frame in front of the record, and its slack.
constexpr uint32_t kFrameBytes = sizeof(CMM_DECODED_TAG) + 4;

}  // namespace


// The decoders only measure here. A record of 104 bytes, for example, gives 148 with the frame
// added.
uint32_t DecodeTagSize(const CMM_PROFILE_HEADER* header, const uint8_t* data, int32_t size) {
  int32_t r = 0;
  if (FindDecoder(header, data, size, &r) < 0) return 0;
  return static_cast<uint32_t>(r) + kFrameBytes;
}

// The search is repeated here, so the call does not rely on an earlier DecodeTagSize; that call
// only tells how much memory to provide. The capacity is compared before the first write, which is
// why a refusal leaves `out` untouched.
bool DecodeTagRecord(const CMM_PROFILE_HEADER* header, const uint8_t* data, int32_t size,
                     CMM_DECODED_TAG* out, uint32_t capacity) {
  if (header == nullptr || data == nullptr || out == nullptr) return false;
  int32_t r = 0;
  const int i = FindDecoder(header, data, size, &r);
  if (i < 0 || capacity < static_cast<uint32_t>(r) + kFrameBytes) return false;
  // This has to come before the decoding, because AddTagNote appends at the current count and
  // would otherwise use whatever the memory held.
  std::memset(&out->notes, 0, sizeof out->notes);
  out->tagType = kTagDecoders[i].type;
  // The decoder measures once more before it writes. Its result is dropped, since FindDecoder has
  // just accepted the same bytes and the size was compared with the capacity.
  kTagDecoders[i].decode(header, data, size, CmmTagRecord(out), &out->notes);
  return true;
}

void AddTagNote(CMM_TAG_NOTES* notes, uint32_t code) {
  // The codes fill indexes 0 to 6; an eighth is dropped silently and the count stays at 7.
  if (notes == nullptr || notes->count >= 7) return;
  notes->codes[notes->count++] = code;
}

int32_t DecodeCurveElement(const CMM_PROFILE_HEADER* header, const uint8_t* data, int32_t size,
                           void* record, CMM_TAG_NOTES* notes) {
  // Four bytes are enough for the comparisons below; the chosen decoder makes its own check for
  // the full 8-byte head.
  if (data != nullptr && size >= 4) {
    if (std::memcmp(data, "curv", 4) == 0) return kTagDecoders[kTagCurv].decode(header, data, size, record, notes);
    if (std::memcmp(data, "para", 4) == 0) return kTagDecoders[kTagPara].decode(header, data, size, record, notes);
  }
  return -1;
}

// The length is computed from the head of the element alone and is not compared with `size`. A
// "curv" with a count of 1000 among 20 bytes still gives 2012, so whoever steps by the result has
// to check that it fits. No padding after the element is included.
int64_t CurveElementLength(const uint8_t* data, uint64_t size) {
  if (data == nullptr) return -1;
  const codec::ByteCursor c(data, static_cast<size_t>(size), codec::ByteOrder::kBig);
  if (size < 4) return -1;
  if (std::memcmp(data, "curv", 4) == 0) {
    uint32_t n;
    if (!c.ReadAt(8, &n)) return -1;
    // The count is widened to 64 bits first, so even the largest one gives a positive length.
    return 12 + 2 * int64_t{n};
  }
  if (std::memcmp(data, "para", 4) == 0) {
    uint16_t type;
    if (!c.ReadAt(8, &type)) return -1;
    const int k = detail::ParameterCount(type);
    // ParaBody can take the end of its tag as the end of an unknown function type, but among
    // several elements the end is not known, so such a type has no length here.
    return k < 0 ? -1 : 12 + 4 * k;
  }
  return -1;
}

int32_t DecodeTextElement(const CMM_PROFILE_HEADER* header, const uint8_t* data, int32_t size,
                          void* record, CMM_TAG_NOTES* notes) {
  if (data != nullptr && size >= 4) {
    if (std::memcmp(data, "mluc", 4) == 0) return kTagDecoders[kTagMluc].decode(header, data, size, record, notes);
    if (std::memcmp(data, "desc", 4) == 0) return kTagDecoders[kTagDesc].decode(header, data, size, record, notes);
  }
  return -1;
}

namespace {
// The fifth character is the terminator of the literal; the lookup compares only the first four.
struct ColourSpaceRow {
  char signature[5];
  uint32_t channels;
  const char* name;  // for display; nothing here reads it
};
constexpr ColourSpaceRow kColourSpaces[] = {
    {"XYZ ", 3, "CIE XYZ"},   {"Lab ", 3, "CIE L*a*b*"}, {"Luv ", 3, "Luv"},       {"YCbr", 3, "YCbCr"},
    {"Yxy ", 3, "Yxy"},       {"RGB ", 3, "RGB"},        {"GRAY", 1, "Gray-scale"}, {"HSV ", 3, "HSV"},
    {"HLS ", 3, "HLS"},       {"CMYK", 4, "CMYK"},       {"CMY ", 3, "CMY"},        {"2CLR", 2, "2-colour"},
    {"3CLR", 3, "3-colour"},  {"4CLR", 4, "4-colour"},   {"5CLR", 5, "5-colour"},   {"6CLR", 6, "6-colour"},
    {"7CLR", 7, "7-colour"},  {"8CLR", 8, "8-colour"},   {"9CLR", 9, "9-colour"},   {"ACLR", 10, "10-colour"},
    {"BCLR", 11, "11-colour"}, {"CCLR", 12, "12-colour"}, {"DCLR", 13, "13-colour"}, {"ECLR", 14, "14-colour"},
    {"FCLR", 15, "15-colour"},
};
// Fails the build when a row is added or removed without adjusting the number here.
static_assert(std::size(kColourSpaces) == 25);
}  // namespace

// Exactly four bytes are compared, so the signature needs no terminator but must have four
// readable bytes. Case and trailing spaces count: "RGB " is found, "rgb " is not and falls through
// to 3. The fallback means that a result of 3 does not prove that the signature is known.
uint32_t ColourSpaceChannels(const char* signature) {
  if (signature == nullptr) return 3;
  for (const ColourSpaceRow& row : kColourSpaces) {
    if (std::memcmp(row.signature, signature, 4) == 0) return row.channels;
  }
  return 3;
}

}  // namespace vorn::colour
