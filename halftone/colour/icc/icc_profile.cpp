/*
 * Opens ICC profiles and hands out their header, their tags' stored bytes and the decoded form of
 * tag data. Opening checks the file signature, keeps a host-order image of the header, and reads
 * the tag directory twice: once as a plain list, once into a table that can hold loaded bytes. A
 * read of tag data then finds the entry, loads it under a use count, copies and releases it.
 * Decoding takes bytes from the caller and only the header from the profile. All of these share
 * the profile's one stream and its position, without locking.
 */
#include "halftone/colour/icc/icc_profile.h"

#include <cstring>

#include "common/codec/byte_cursor.h"
#include "common/codec/cmm_system.h"
#include "halftone/colour/icc/icc_tag_decoders.h"
#include "halftone/colour/lab_functions.h"

namespace vorn::colour {

namespace {

using codec::ByteCursor;
using codec::ByteOrder;
using codec::CmmAlloc;
using codec::CmmFree;

constexpr uint64_t kHeaderBytes = 128;
constexpr uint64_t kDirectoryEntryBytes = 12;

// ---- Header ------------------------------------------------------------------

uint8_t SwapNibbles(uint8_t b) { return static_cast<uint8_t>((b << 4) | (b >> 4)); }

// Stores in the host's byte order, unlike the file, which is big-endian. The copy works at any
// alignment of the image.
void PutU32(uint8_t* image, size_t at, uint32_t v) { std::memcpy(image + at, &v, 4); }

// The big-endian value of four signature characters.
uint32_t SignatureValue(const char* s) { return ByteCursor::Decode<uint32_t>(reinterpret_cast<const uint8_t*>(s), ByteOrder::kBig); }

// ---- Directory and tag table -----------------------------------------------------

void FreeDirectoryEntries(CMM_TAG_DIRECTORY* directory) {
  // Leaves the directory empty instead of dangling, since the same structure can be read into
  // again or freed later by FreeProfile.
  CmmFree(directory->entries);
  directory->entries = nullptr;
  directory->count = 0;
}

// Reads the tag count and the entries at base + 128; 0 or -1. A count the
// stream cannot hold is refused before anything is allocated.
int32_t ReadTagDirectory(CMM_STREAM* stream, uint64_t base, CMM_TAG_DIRECTORY* directory) {
  // Old entries are released first, so the caller must pass a directory that is zeroed or was
  // filled here before.
  FreeDirectoryEntries(directory);
  uint32_t count;
  if (StreamReadU32(stream, base + kHeaderBytes, &count) != 0) return -1;
  const int64_t length = stream->Length(stream);
  const uint64_t first = base + kHeaderBytes + 4;
  // The test against `first` has to precede the unsigned subtraction, which would otherwise wrap
  // for a short stream. With base 0 and a stream of 168 bytes, (168 - 132) / 12 = 3 entries fit
  // and a count of 4 is refused.
  if (length < 0 || static_cast<uint64_t>(length) < first ||
      count > (static_cast<uint64_t>(length) - first) / kDirectoryEntryBytes) {
    return -1;
  }
  auto* entries = static_cast<CMM_TAG_DIR_ENTRY*>(CmmAlloc(count, sizeof(CMM_TAG_DIR_ENTRY)));
  if (entries == nullptr) return -1;
  for (uint32_t i = 0; i < count; ++i) {
    const uint64_t at = first + kDirectoryEntryBytes * i;
    if (StreamReadAt(stream, entries[i].signature, at, 4) != 0 || StreamReadU32(stream, at + 4, &entries[i].offset) != 0 ||
        StreamReadU32(stream, at + 8, &entries[i].size) != 0) {
      CmmFree(entries);
      return -1;
    }
  }
  // Attached only once every entry has been read, so a failure leaves the directory empty.
  directory->entries = entries;
  directory->count = count;
  return 0;
}

// Frees loaded bytes whatever their use count, so no entry may be in use any more. The stream is
// left open because the profile owns it.
void FreeTagTable(CMM_TAG_TABLE* table) {
  if (table == nullptr) return;
  for (uint32_t i = 0; i < table->count; ++i) CmmFree(table->entries[i].data);
  CmmFree(table->entries);
  CmmFree(table);
}

CMM_TAG_TABLE* CreateTagTable(CMM_STREAM* stream, uint64_t base) {
  if (stream == nullptr) return nullptr;
  auto* table = static_cast<CMM_TAG_TABLE*>(CmmAlloc(1, sizeof(CMM_TAG_TABLE)));
  if (table == nullptr) return nullptr;
  std::memset(table, 0, sizeof *table);
  CMM_TAG_DIRECTORY directory{};
  if (ReadTagDirectory(stream, base, &directory) != 0) {
    CmmFree(table);
    return nullptr;
  }
  // Added in 64 bits: a count of 4294967295 would wrap to 4 in 32 bits. A capacity that does not
  // fit takes the same way out as a failed allocation.
  const uint64_t capacity = uint64_t{directory.count} + 5;
  auto* entries = capacity <= UINT32_MAX
                      ? static_cast<CMM_TAG_ENTRY*>(CmmAlloc(static_cast<uint32_t>(capacity), sizeof(CMM_TAG_ENTRY)))
                      : nullptr;
  if (entries == nullptr) {
    FreeDirectoryEntries(&directory);
    CmmFree(table);
    return nullptr;
  }
  std::memset(entries, 0, static_cast<size_t>(capacity) * sizeof(CMM_TAG_ENTRY));
  for (uint32_t i = 0; i < directory.count; ++i) {
    std::memcpy(entries[i].signature, directory.entries[i].signature, 4);
    entries[i].dataSize = directory.entries[i].size;
    entries[i].data = nullptr;
    // Directory offsets count from the start of the profile, table offsets from the start of the
    // stream. They agree for a base of 0.
    entries[i].dataOffset = static_cast<uint32_t>(directory.entries[i].offset + base);
    entries[i].table = table;
    entries[i].useCount = 0;
  }
  table->stream = stream;
  table->count = directory.count;
  table->entries = entries;
  table->capacity = static_cast<uint32_t>(capacity);
  FreeDirectoryEntries(&directory);
  return table;
}

// kOutside concerns the index only; a byte range beyond the end of the stream is reported as
// kRead. IccReadTagData turns each value into its own result code.
enum class LoadResult { kOk, kOutside, kMemory, kRead };

// Loads the bytes of entry `index` (counting one more use). Bytes that lie
// outside the stream are refused before anything is allocated.
LoadResult LoadTagData(CMM_TAG_TABLE* table, int64_t index, CMM_TAG_ENTRY** out) {
  if (index < 0 || index >= table->count) return LoadResult::kOutside;
  CMM_TAG_ENTRY* e = &table->entries[index];
  // Bytes that are already loaded are used again without touching the stream.
  if (e->data == nullptr) {
    const int64_t length = table->stream->Length(table->stream);
    if (length < 0 || !codec::RangeInside(e->dataOffset, e->dataSize, static_cast<uint64_t>(length))) {
      return LoadResult::kRead;
    }
    auto* data = static_cast<uint8_t*>(CmmAlloc(1, e->dataSize));
    if (data == nullptr) return LoadResult::kMemory;
    if (StreamReadAt(table->stream, data, e->dataOffset, e->dataSize) != 0) {
      CmmFree(data);
      return LoadResult::kRead;
    }
    e->data = data;
  }
  // Counted only on success, so each kOk must be paired with one ReleaseTagData and a failed load
  // with none.
  ++e->useCount;
  *out = e;
  return LoadResult::kOk;
}

// The index of the first entry with the signature, -1 when none has it.
int64_t FindTagEntry(const CMM_TAG_TABLE* table, const char* signature) {
  for (uint32_t i = 0; i < table->count; ++i) {
    if (std::memcmp(table->entries[i].signature, signature, 4) == 0) return i;
  }
  return -1;
}

// The last release drops the bytes, and a later load reads them from the stream again. After two
// loads, the first release only lowers the count from 2 to 1; the second frees. Setting the count
// to 0 keeps it from staying negative.
void ReleaseTagData(CMM_TAG_ENTRY* e) {
  if (--e->useCount < 1) {
    CmmFree(e->data);
    e->data = nullptr;
    e->useCount = 0;
  }
}

// ---- Operation slots -----------------------------------------------------------

uint32_t SlotTagCount(CMM_PROFILE* p) { return p->directory->count; }

// At the end the iterator stays where it is, so further calls keep returning 1: with 3 tags and
// the iterator at 2, 2 + 1 >= 3 holds each time. The sum is formed in 64 bits, clear of the limit
// of int32_t.
int32_t SlotNextTag(CMM_PROFILE* p, uint32_t* signature, uint32_t* size) {
  if (static_cast<int64_t>(p->tagIterator) + 1 >= p->tagTable->count) return 1;
  ++p->tagIterator;
  const CMM_TAG_ENTRY& e = p->tagTable->entries[p->tagIterator];
  // The characters are copied as they lie in memory. On a little-endian host this value differs
  // from the one SlotSeekToTag expects and must be byte-swapped before it is passed there.
  if (signature != nullptr) std::memcpy(signature, e.signature, 4);
  if (size != nullptr) *size = e.dataSize;
  return 0;
}

int32_t SlotFirstTag(CMM_PROFILE* p, uint32_t* signature, uint32_t* size) {
  p->tagIterator = -1;
  return SlotNextTag(p, signature, size);
}

// The first entry with the signature decides: if its offset is too large, later entries of the
// same signature are not tried. The profile size comes from the header image, where it is already
// in host order.
int32_t SlotSeekToTag(CMM_PROFILE* p, uint32_t signature) {
  uint32_t profile_size;
  std::memcpy(&profile_size, p->headerImage, 4);
  for (uint32_t i = 0; i < p->directory->count; ++i) {
    const CMM_TAG_DIR_ENTRY& e = p->directory->entries[i];
    if (SignatureValue(e.signature) != signature) continue;
    if (e.offset > profile_size) return 1;
    return p->stream->Seek(p->stream, e.offset, kStreamFromStart) == 0 ? 0 : 1;
  }
  return 1;
}

struct Lab8Tables {
  uint8_t l_of_y[256];  // LabL8
  uint8_t y_of_l[256];  // LabY8
};

// Drops the fraction, so 254.9 becomes 254. The range tests come first because converting an
// out-of-range double to uint8_t is undefined.
uint8_t ClampToByte(double v) {
  if (v <= 0) return 0;
  if (v >= 255) return 255;
  return static_cast<uint8_t>(v);
}

// The tables are built on the first call and shared by all profiles; C++ guarantees that the
// static is initialised once even when threads meet here.
const Lab8Tables& Lab8() {
  static const Lab8Tables tables = [] {
    Lab8Tables t{};
    for (int v = 0; v < 256; ++v) {
      // White, v = 255, has f = 1, so L is 116 - 16 = 100 and the entry 100 * 255 / 100 = 255.
      const double l = 116 * LabForwardF(v / 255.0) - 16;
      // Rounding makes L of black a hair below 0; it stays black.
      t.l_of_y[v] = ClampToByte(codec::CmmFloor(l * 255 / 100));
      t.y_of_l[v] = ClampToByte(codec::CmmFloor(255 * LabInverseClampedF((v * 100 / 255.0 + 16) / 116)));
    }
    return t;
  }();
  return tables;
}

// L depends on Y alone and comes from the table, while a and b need differences of two channels
// and are computed. Both are shifted by 128 to fit a byte: a grey with X = Y = Z has equal f
// values and gives a = b = 128.
void SlotXyzToLab8(CMM_PROFILE*, const uint8_t* xyz, uint8_t* lab) {
  const double fx = LabForwardF(xyz[0] / 255.0);
  const double fy = LabForwardF(xyz[1] / 255.0);
  const double fz = LabForwardF(xyz[2] / 255.0);
  lab[0] = Lab8().l_of_y[xyz[1]];
  lab[1] = ClampToByte((fx - fy) * 500 + 128);
  lab[2] = ClampToByte((fy - fz) * 200 + 128);
}

void SlotLabToXyz8(CMM_PROFILE*, const uint8_t* lab, uint8_t* xyz) {
  const double fy = (lab[0] * 100 / 255.0 + 16) / 116;
  const double fx = fy + (lab[1] - 128) / 500.0;
  const double fz = fy - (lab[2] - 128) / 200.0;
  // The factor 255.99 lets values just under 1 still reach 255: 0.9999 * 255.99 is about 255.96
  // and floors to 255, where a factor of 255 would give 254.
  xyz[0] = ClampToByte(codec::CmmFloor(LabInverseClampedF(fx) * 255.99));
  xyz[1] = Lab8().y_of_l[lab[0]];
  xyz[2] = ClampToByte(codec::CmmFloor(LabInverseClampedF(fz) * 255.99));
}

// Also takes a half-built profile, as IccOpenProfile zeroes the structure before its first failure
// exit and parts not yet made are null.
void FreeProfile(CMM_PROFILE* p) {
  FreeTagTable(p->tagTable);
  if (p->directory != nullptr) {
    FreeDirectoryEntries(p->directory);
    CmmFree(p->directory);
  }
  CloseStream(p->stream);
  CmmFree(p);
}

// Named-colour profiles are refused.
int32_t IccCheckProfileClass(const CMM_PROFILE_HEADER& header) {
  return std::memcmp(header.deviceClass, "nmcl", 4) == 0 ? kIccErrRefused : kIccOk;
}

}  // namespace

// ---- Header --------------------------------------------------------------------

int32_t ReadHeaderRecord(CMM_STREAM* stream, uint64_t base, CMM_PROFILE_HEADER* h) {
  uint8_t raw[kHeaderBytes];
  // The whole header is read before any field is set, so a failed read leaves the caller's record
  // as it was.
  if (h == nullptr || StreamReadAt(stream, raw, base, kHeaderBytes) != 0) return -1;
  ByteCursor c(raw, sizeof raw, ByteOrder::kBig);
  c.ReadAt(0, &h->size);
  std::memcpy(h->cmm, raw + 4, 4);
  // Only the low byte is replaced and the upper 24 bits keep what the caller had there, so the
  // record should be zeroed beforehand. A stored 0x42 is kept as 0x24; BuildHeaderImage swaps it
  // back.
  h->versionMajor = (h->versionMajor & ~0xFFu) | SwapNibbles(raw[8]);
  h->versionMinor = (h->versionMinor & ~0xFFu) | SwapNibbles(raw[9]);
  h->versionBytes[0] = raw[10];
  h->versionBytes[1] = raw[11];
  std::memcpy(h->deviceClass, raw + 12, 4);
  std::memcpy(h->colourSpace, raw + 16, 4);
  std::memcpy(h->connectionSpace, raw + 20, 4);
  for (int i = 0; i < 6; ++i) c.ReadAt(24 + 2 * static_cast<size_t>(i), &h->date[i]);
  std::memcpy(h->fileSignature, raw + 36, 4);
  std::memcpy(h->platform, raw + 40, 4);
  // Bits are numbered from the lowest of each byte: i = 9 is bit 1 of byte 45.
  for (int i = 0; i < 16; ++i) h->flagBits[i] = (raw[44 + i / 8] >> (i % 8)) & 1u;
  h->flagValue = raw[46] * 256u + raw[47];
  std::memcpy(h->manufacturer, raw + 48, 4);
  std::memcpy(h->model, raw + 52, 4);
  std::memcpy(h->attributes, raw + 56, 8);
  std::memcpy(h->renderingIntent, raw + 64, 4);
  uint16_t halves[6];
  for (int i = 0; i < 6; ++i) c.ReadAt(68 + 2 * static_cast<size_t>(i), &halves[i]);
  // Each number is a signed integer half plus an unsigned fraction in 65536ths: halves 0 and 63190
  // stand for about 0.9642.
  h->illuminant = {{static_cast<int16_t>(halves[0]), halves[1]},
                   {static_cast<int16_t>(halves[2]), halves[3]},
                   {static_cast<int16_t>(halves[4]), halves[5]}};
  std::memcpy(h->creator, raw + 80, 4);
  std::memcpy(h->profileId, raw + 84, 16);
  std::memcpy(h->reserved, raw + 100, 28);
  return 0;
}

void BuildHeaderImage(const CMM_PROFILE_HEADER& h, uint8_t image[128]) {
  std::memset(image, 0, 128);
  PutU32(image, 0, h.size);
  PutU32(image, 4, SignatureValue(h.cmm));
  const uint32_t major = SwapNibbles(static_cast<uint8_t>(h.versionMajor));
  const uint32_t minor = SwapNibbles(static_cast<uint8_t>(h.versionMinor));
  // The version becomes a number in the low 16 bits: stored bytes 0x04 and 0x20 give 4 * 256 + 32
  // = 1056. The record's two further version bytes do not enter the image.
  PutU32(image, 8, major * 256 + minor);
  PutU32(image, 12, SignatureValue(h.deviceClass));
  PutU32(image, 16, SignatureValue(h.colourSpace));
  PutU32(image, 20, SignatureValue(h.connectionSpace));
  std::memcpy(image + 24, h.date, 12);
  PutU32(image, 36, SignatureValue(h.fileSignature));
  PutU32(image, 40, SignatureValue(h.platform));
  uint32_t flags = h.flagValue << 16;
  // The mask keeps a flag value above 1 from spilling into the neighbouring bits.
  for (int i = 0; i < 16; ++i) flags |= (h.flagBits[i] & 1u) << i;
  PutU32(image, 44, flags);
  PutU32(image, 48, SignatureValue(h.manufacturer));
  PutU32(image, 52, SignatureValue(h.model));
  std::memcpy(image + 56, h.attributes, 8);
  PutU32(image, 64, h.renderingIntent[0] | static_cast<uint32_t>(h.renderingIntent[1]) << 16);
  const uint16_t halves[6] = {static_cast<uint16_t>(h.illuminant.X.integer), h.illuminant.X.fraction,
                              static_cast<uint16_t>(h.illuminant.Y.integer), h.illuminant.Y.fraction,
                              static_cast<uint16_t>(h.illuminant.Z.integer), h.illuminant.Z.fraction};
  // Each half is put in host order by itself, integer first. On a little-endian host a pair
  // therefore cannot be read as one 32-bit fixed-point number: 1.0 would read as 1, not 65536.
  std::memcpy(image + 68, halves, 12);
  PutU32(image, 80, SignatureValue(h.creator));
  std::memcpy(image + 84, h.profileId, 16);
  std::memcpy(image + 100, h.reserved, 28);
}

// ---- Profile functions -----------------------------------------------------------

int32_t IccOpenProfile(const PROFILE_LOCATION* location, CMM_PROFILE** out) {
  if (location == nullptr || out == nullptr) {
    if (out != nullptr) *out = nullptr;
    return kIccErrArgument;
  }
  *out = nullptr;
  CMM_STREAM* stream = OpenProfileStream(location, true, false);
  if (stream == nullptr) return kIccErrStream;
  char acsp[4];
  // Tests the signature before anything is allocated for the profile. A stream too short to hold
  // it counts as no profile, not as a stream error.
  if (StreamReadAt(stream, acsp, 36, 4) != 0 || std::memcmp(acsp, "acsp", 4) != 0) {
    CloseStream(stream);
    return kIccErrNotProfile;
  }
  auto* p = static_cast<CMM_PROFILE*>(CmmAlloc(1, sizeof(CMM_PROFILE)));
  if (p == nullptr) {
    CloseStream(stream);
    return kIccErrMemory;
  }
  std::memset(p, 0, sizeof *p);
  p->location = *location;
  // From here on the profile owns the stream, so the failure exits below call FreeProfile and must
  // not close the stream themselves.
  p->stream = stream;

  CMM_PROFILE_HEADER header{};
  if (ReadHeaderRecord(stream, 0, &header) != 0 || std::memcmp(header.fileSignature, "acsp", 4) != 0) {
    FreeProfile(p);
    return kIccErrNotProfile;
  }
  BuildHeaderImage(header, p->headerImage);

  p->directory = static_cast<CMM_TAG_DIRECTORY*>(CmmAlloc(1, sizeof(CMM_TAG_DIRECTORY)));
  if (p->directory == nullptr) {
    FreeProfile(p);
    return kIccErrNotProfile;
  }
  std::memset(p->directory, 0, sizeof *p->directory);
  if (ReadTagDirectory(stream, 0, p->directory) != 0) {
    FreeProfile(p);
    return kIccErrStream;
  }
  p->tagTable = CreateTagTable(stream, 0);
  if (p->tagTable == nullptr) {
    FreeProfile(p);
    return kIccErrStream;
  }

  p->TagCount = SlotTagCount;
  p->FirstTag = SlotFirstTag;
  p->NextTag = SlotNextTag;
  p->SeekToTag = SlotSeekToTag;
  p->XyzToLab8 = SlotXyzToLab8;
  p->LabToXyz8 = SlotLabToXyz8;
  // Lets NextTag deliver the first tag even if FirstTag was never called.
  p->tagIterator = -1;

  const int32_t r = IccCheckProfileClass(header);
  if (r != kIccOk) {
    IccCloseProfile(p);
    return r;
  }
  *out = p;
  return kIccOk;
}

int32_t IccCloseProfile(CMM_PROFILE* profile) {
  if (profile == nullptr) return kIccErrArgument;
  FreeProfile(profile);
  return kIccOk;
}

int32_t IccReadHeader(CMM_PROFILE* profile, CMM_PROFILE_HEADER* header) {
  if (profile == nullptr || header == nullptr) return kIccErrArgument;
  return ReadHeaderRecord(profile->stream, 0, header) == 0 ? kIccOk : kIccErrRefused;
}

int32_t IccGetTagCount(CMM_PROFILE* profile, uint32_t* count) {
  if (profile == nullptr || count == nullptr) return kIccErrArgument;
  *count = profile->TagCount(profile);
  return kIccOk;
}

int32_t IccGetTagInfo(CMM_PROFILE* profile, int32_t index, CMM_TAG_INFO* info) {
  // The directory and the table come from separate readings of the stream, so the index is held
  // against both counts.
  if (profile == nullptr || info == nullptr || index < 0 || static_cast<uint32_t>(index) >= profile->directory->count ||
      static_cast<uint32_t>(index) >= profile->tagTable->count) {
    return kIccErrArgument;
  }
  const CMM_TAG_ENTRY& e = profile->tagTable->entries[index];
  std::memcpy(info->signature, e.signature, 4);
  info->signature[4] = '\0';
  info->dataSize = e.dataSize;
  info->dataOffset = e.dataOffset;
  return kIccOk;
}

// Only the signature and size of `info` matter; its offset is ignored. The buffer must have room
// for info->dataSize bytes. Since that size is neither 0 nor above the entry's, LoadTagData is
// never asked for an empty entry.
int32_t IccReadTagData(CMM_PROFILE* profile, const CMM_TAG_INFO* info, void* buffer) {
  if (profile == nullptr || buffer == nullptr || info == nullptr || info->dataSize == 0) return kIccErrArgument;
  const int64_t index = FindTagEntry(profile->tagTable, info->signature);
  // The first tag of that signature must hold the bytes the info asks for
  // (a later tag of the same signature may be larger).
  if (index < 0 || info->dataSize > profile->tagTable->entries[index].dataSize) return kIccErrArgument;
  CMM_TAG_ENTRY* e = nullptr;
  switch (LoadTagData(profile->tagTable, index, &e)) {
    case LoadResult::kOk: break;
    case LoadResult::kMemory: return kIccErrMemory;
    case LoadResult::kOutside: return kIccErrArgument;
    case LoadResult::kRead: return kIccErrStream;
  }
  std::memcpy(buffer, e->data, info->dataSize);
  // Unless another use is open this frees the bytes at once, so reading the same tag again goes
  // back to the stream.
  ReleaseTagData(e);
  return kIccOk;
}

// Call it first with `out` null to learn the size, then with a buffer of at least that size. The
// data need not come from this profile, but the header handed to the decoder does.
int32_t IccDecodeTag(CMM_PROFILE* profile, int32_t data_size, const void* data, uint32_t* size,
                     CMM_DECODED_TAG* out) {
  if (profile == nullptr || data_size <= 0 || data == nullptr || size == nullptr || (out != nullptr && *size < 1)) {
    return kIccErrArgument;
  }
  CMM_PROFILE_HEADER header{};
  if (ReadHeaderRecord(profile->stream, 0, &header) != 0) return kIccErrRefused;
  const auto* bytes = static_cast<const uint8_t*>(data);
  const uint32_t needed = DecodeTagSize(&header, bytes, data_size);
  // The size pass succeeds even when no decoder takes the data, so the caller has to test for a
  // size of 0.
  if (out == nullptr) {
    *size = needed;
    return kIccOk;
  }
  // The buffer must hold what the first pass reports, and there must be a
  // decoded form to write.
  if (needed == 0 || *size < needed) return kIccErrArgument;
  return DecodeTagRecord(&header, bytes, data_size, out, *size) ? kIccOk : kIccErrArgument;
}

}  // namespace vorn::colour
