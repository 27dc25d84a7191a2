// Decoders of the types that hold trees of records: deviceSettingsType
// ("devs") and responseCurveSet16Type ("rcs2").
#include "halftone/colour/icc/icc_decode_support.h"
#include "halftone/colour/icc/icc_decoder_bodies.h"

namespace vorn::colour::detail {

namespace {


// The stored fields of a platform and of a combination. A size below them
// could never move the walk on; a count of records that the bytes cannot
// hold at this size each is refused.
constexpr uint32_t kPlatformFields = 12;
// A combination's 8 bytes are its own size and its setting count. A platform's 12 put a four-byte
// identifier in front of the same two.
constexpr uint32_t kCombinationFields = 8;

// Each record lies inside the one that holds it: a setting inside its
// combination, a combination inside its platform (`end` is where the
// holder's stored bytes end).
int64_t DevsSetting(const TagInput& in, RecordOut& out, uint64_t at, uint64_t end, uint64_t* next) {
  // A setting is stored as four identifier bytes, the size of one value (v), the number of values
  // (k), then v * k value bytes from at + 12.
  uint32_t v, k;
  if (!in.Inside(at, 4) || !in.Read(at + 4, &v) || !in.Read(at + 8, &k)) return -1;
  // Widened before multiplying: v = k = 65536 gives 2^32, which 32-bit arithmetic would turn into
  // 0 and so pass the range check below.
  const uint64_t bytes = uint64_t{v} * k;
  if (!in.Inside(at + 12, bytes) || at + 12 + bytes > end) return -1;
  // The values sit in the record itself, behind its fixed fields, so the record's length varies
  // and no pointer to them is needed. Records are named by their offset in the output, which
  // leaves -1 free to mean failure.
  const uint64_t rec = out.Place(offsetof(CMM_DEVS_SETTING, values) + bytes, 8);
  if (!out.ok()) return -1;
  out.PutBytes(rec, in.At(at), 4);
  out.Put(rec + offsetof(CMM_DEVS_SETTING, valueSize), v);
  out.Put(rec + offsetof(CMM_DEVS_SETTING, valueCount), k);
  out.PutBytes(rec + offsetof(CMM_DEVS_SETTING, values), in.At(at + 12), bytes);
  *next = at + 12 + bytes;
  return static_cast<int64_t>(rec);
}

// Settings vary in length, so they can only be found by walking: DevsSetting hands back where the
// next one starts. The check of 12 bytes per setting covers its fixed fields alone, as a setting
// may have no value bytes. It bounds s before the pointer array is sized from it.
int64_t DevsCombination(const TagInput& in, RecordOut& out, uint64_t at, uint64_t end) {
  uint32_t size, s;
  if (!in.Read(at, &size) || !in.Read(at + 4, &s) || at + size > end || !in.Inside(at + 8, uint64_t{12} * s)) {
    return -1;
  }
  const uint64_t rec = out.PlaceRecord<CMM_DEVS_COMBINATION>();
  const uint64_t pointers = out.Place(uint64_t{8} * s, 8);
  if (!out.ok()) return -1;
  out.Put(rec + offsetof(CMM_DEVS_COMBINATION, size), size);
  out.Put(rec + offsetof(CMM_DEVS_COMBINATION, settingCount), s);
  out.PutPointer(rec + offsetof(CMM_DEVS_COMBINATION, settings), pointers);
  uint64_t setting_at = at + 8;
  for (uint64_t l = 0; l < s; ++l) {
    // `setting_at` goes in by value as the start and by address as the result, so the update
    // cannot disturb the setting being read. Settings may end short of at + size; the platform
    // steps on by the stored size, not by where the last setting ended.
    const int64_t setting = DevsSetting(in, out, setting_at, at + size, &setting_at);
    if (setting < 0) return -1;
    out.PutPointer(pointers + 8 * l, static_cast<uint64_t>(setting));
  }
  return static_cast<int64_t>(rec);
}

int64_t DevsPlatform(const TagInput& in, RecordOut& out, uint64_t at, uint64_t* next) {
  uint32_t size, c;
  if (!in.Inside(at, 4) || !in.Read(at + 4, &size) || !in.Read(at + 8, &c) || size < kPlatformFields ||
      !in.Inside(at + 12, uint64_t{kCombinationFields} * c)) {
    return -1;
  }
  const uint64_t rec = out.PlaceRecord<CMM_DEVS_PLATFORM>();
  // The pointer array is placed before any combination, so slot k lies at pointers + 8 * k however
  // long the combinations turn out.
  const uint64_t pointers = out.Place(uint64_t{8} * c, 8);
  if (!out.ok()) return -1;
  out.PutBytes(rec, in.At(at), 4);
  out.Put(rec + offsetof(CMM_DEVS_PLATFORM, size), size);
  out.Put(rec + offsetof(CMM_DEVS_PLATFORM, combinationCount), c);
  out.PutPointer(rec + offsetof(CMM_DEVS_PLATFORM, combinations), pointers);
  uint64_t combination_at = at + 12;
  for (uint64_t k = 0; k < c; ++k) {
    uint32_t combination_size;
    if (!in.Read(combination_at, &combination_size) || combination_size < kCombinationFields) return -1;
    const int64_t combination = DevsCombination(in, out, combination_at, at + size);
    if (combination < 0) return -1;
    out.PutPointer(pointers + 8 * k, static_cast<uint64_t>(combination));
    combination_at += combination_size;
  }
  *next = at + size;
  return static_cast<int64_t>(rec);
}

}  // namespace

// The platform count is at byte 8 and the platforms follow from byte 12. Each holds at least 12
// bytes, so p = 100 is refused unless 1200 bytes follow the count. After that DevsPlatform moves
// `at` on by each platform's stored size.
int64_t DevsBody(const TagInput& in, RecordOut& out) {
  uint32_t p;
  if (!in.Read(8, &p) || !in.Inside(12, uint64_t{kPlatformFields} * p)) return -1;
  const uint64_t rec = out.PlaceRecord<CMM_TAG_DEVS>();
  const uint64_t pointers = out.Place(uint64_t{8} * p, 8);
  if (!out.ok()) return -1;
  PutHead(in, out, rec);
  out.Put(rec + offsetof(CMM_TAG_DEVS, platformCount), p);
  out.PutPointer(rec + offsetof(CMM_TAG_DEVS, platforms), pointers);
  uint64_t at = 12;
  for (uint64_t j = 0; j < p; ++j) {
    const int64_t platform = DevsPlatform(in, out, at, &at);
    if (platform < 0) return -1;
    out.PutPointer(pointers + 8 * j, static_cast<uint64_t>(platform));
  }
  return static_cast<int64_t>(rec);
}

// ---- "rcs2" ----------------------------------------------------------------------

namespace {

int64_t Rcs2Response(const TagInput& in, RecordOut& out, uint64_t at, uint16_t ch) {
  // unit, ch counts, ch XYZ; then the measurements channel after channel
  const uint64_t counts_at = at + 4;
  // With ch = 3 and at = 100, the counts start at 104, the patches at 116 and the measurements at
  // 152. This fixed part is checked as a whole, which is why the loop below can read the counts
  // without testing the result.
  const uint64_t patches_at = counts_at + 4 * uint64_t{ch};
  uint64_t measure_at = patches_at + 12 * uint64_t{ch};
  if (!in.Inside(at, measure_at - at)) return -1;

  const uint64_t rec = out.PlaceRecord<CMM_RCS2_RESPONSE>();
  const uint64_t counts = out.Place(4 * uint64_t{ch}, 4);
  const uint64_t patches = out.Place(sizeof(CMM_XYZ) * ch, 4);
  const uint64_t pointers = out.Place(8 * uint64_t{ch}, 8);
  if (!out.ok()) return -1;
  out.PutBytes(rec + offsetof(CMM_RCS2_RESPONSE, unit), in.At(at), 4);
  out.PutPointer(rec + offsetof(CMM_RCS2_RESPONSE, counts), counts);
  out.PutPointer(rec + offsetof(CMM_RCS2_RESPONSE, patches), patches);
  out.PutPointer(rec + offsetof(CMM_RCS2_RESPONSE, measurements), pointers);
  for (uint64_t c = 0; c < ch; ++c) {
    uint32_t count = 0;
    in.Read(counts_at + 4 * c, &count);
    const uint64_t stored = 8 * uint64_t{count};
    if (!in.Inside(measure_at, stored)) return -1;
    // Space is placed whether or not anything is being written, so that a sizing pass arrives at
    // the same total as the writing pass. Only the copying loop further down is skipped.
    const uint64_t measurements = out.Place(sizeof(CMM_RCS2_MEASUREMENT) * uint64_t{count}, 4);
    if (!out.ok()) return -1;
    out.Put(counts + 4 * c, count);
    CopyFixed(in, out, patches_at + 12 * c, patches + sizeof(CMM_XYZ) * c, 3);
    out.PutPointer(pointers + 8 * c, measurements);
    if (out.writing()) {
      for (uint64_t k = 0; k < count; ++k) {
        const uint64_t from = measure_at + 8 * k;
        const uint64_t to = measurements + sizeof(CMM_RCS2_MEASUREMENT) * k;
        // A stored measurement is 8 bytes: two 16-bit numbers, then one fixed-point number at byte
        // 4.
        CopyU16(in, out, from, to, 2);
        CopyFixed(in, out, from + 4, to + offsetof(CMM_RCS2_MEASUREMENT, measurement), 1);
      }
    }
    measure_at += stored;
  }
  return static_cast<int64_t>(rec);
}

}  // namespace

// The table at byte 12 holds one offset per measurement type, counted from the start of the tag
// data, so the responses may lie in any order. Offsets are not compared with each other: two equal
// ones yield two separate records. The range check here covers every offset read in the loop.
int64_t Rcs2Body(const TagInput& in, RecordOut& out) {
  uint16_t ch, t;
  if (!in.Read(8, &ch) || !in.Read(10, &t) || !in.Inside(12, 4 * uint64_t{t})) return -1;
  const uint64_t rec = out.PlaceRecord<CMM_TAG_RCS2>();
  const uint64_t pointers = out.Place(8 * uint64_t{t}, 8);
  if (!out.ok()) return -1;
  PutHead(in, out, rec);
  out.Put(rec + offsetof(CMM_TAG_RCS2, channels), ch);
  out.Put(rec + offsetof(CMM_TAG_RCS2, measurementTypes), t);
  out.PutPointer(rec + offsetof(CMM_TAG_RCS2, responses), pointers);
  for (uint64_t j = 0; j < t; ++j) {
    uint32_t offset = 0;
    in.Read(12 + 4 * j, &offset);
    const int64_t response = Rcs2Response(in, out, offset, ch);
    if (response < 0) return -1;
    out.PutPointer(pointers + 8 * j, static_cast<uint64_t>(response));
  }
  return static_cast<int64_t>(rec);
}

}  // namespace vorn::colour::detail
