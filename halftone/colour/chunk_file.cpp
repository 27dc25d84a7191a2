/*
 * Loads, edits and writes a colour-table document kept as a header, a directory and an array of
 * chunk pointers. Entry i of the directory and slot i of the array stand for the same chunk, so
 * adding and removing change both. Loading checks the signature, reads header and directory, then
 * reads each chunk at its entry's offset. Saving takes two passes: ComputeLayout assigns the
 * offsets, then WriteToBuffer copies everything to them.
 */
#include "halftone/colour/chunk_file.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace vorn::colour {

namespace {

// Each entry takes two words, tag then offset, so a count of 3 gives 6; widening to 64 bits first
// keeps the doubling from wrapping.
bool DirectoryWords(const CChunk& c, uint64_t* n) {
  *n = uint64_t{c.GetElement(0, 0)} * 2;
  return true;
}

}  // namespace

// ---- Header ---------------------------------------------------------------------

CChunkHeader::CChunkHeader() {
  BuildTable(5);
  BuildField(0, 1, 2);
  BuildField(1, 1, 12);
  BuildField(2, 1, 1);
  BuildField(3, 1, 1);
  BuildField(4, 1, 4);
  BuildLayout(0);
  SetDefaults();
}

void CChunkHeader::SetDefaults() {
  ZeroFill();
  // The literal is split after the zeros because \0 followed by 35 would be read as the single
  // octal escape \035. The pieces give 2 + 12 + 2 + 4 = 20 bytes.
  static const char kDefaults[] = "KQ\0\0\0\0\0\0\0\0\0\0\0\0" "35" "5100";
  for (uint32_t i = 0; i < kChunkHeaderBytes && i < GetSize(); ++i) {
    *GetDataPointer(i) = static_cast<uint8_t>(kDefaults[i]);
  }
}

uint32_t CChunkHeader::GetVersion() const {
  const uint8_t* chars = GetFieldPointer(4);
  return chars != nullptr && GetFieldEnd(4) <= GetSize() ? ParseChunkVersion(chars) : 0;
}

// ---- Directory ------------------------------------------------------------------

CChunkDirectory::CChunkDirectory() {
  BuildTable(2);
  BuildField(0, 4, 1);
  BuildField(1, 4, 0, DirectoryWords);
  BuildLayout(0);
}

// Field 1 takes its length from the count, so the count is written first and the field re-counted
// after it. If that fails the old count goes back, which keeps the two in step.
bool CChunkDirectory::SetEntryCount(uint32_t n) {
  const uint32_t old = GetEntryCount();
  if (!SetElement(0, 0, n)) return false;
  if (UpdateFieldCount(1)) return true;
  SetElement(0, 0, old);
  return false;
}

uint8_t* CChunkDirectory::GetEntry(int32_t i) {
  if (i < 0 || static_cast<uint32_t>(i) >= GetEntryCount()) return nullptr;
  return GetFieldPointer(1, 2 * static_cast<uint32_t>(i));
}

uint32_t CChunkDirectory::GetEntryTag(int32_t i) const {
  return i < 0 ? 0 : GetElement(1, 2 * static_cast<uint32_t>(i));
}

uint32_t CChunkDirectory::GetEntryOffset(int32_t i) const {
  return i < 0 ? 0 : GetElement(1, 2 * static_cast<uint32_t>(i) + 1);
}

bool CChunkDirectory::SetEntryOffset(int32_t i, uint32_t offset) {
  return i >= 0 && SetElement(1, 2 * static_cast<uint32_t>(i) + 1, offset);
}

int32_t CChunkDirectory::FindEntry(uint32_t tag) const {
  // Walking down makes the later of two equal tags win; the signed 64-bit index can reach -1, also
  // for an empty directory.
  for (int64_t i = static_cast<int64_t>(GetFieldCount(1) / 2) - 1; i >= 0; --i) {
    if (GetEntryTag(static_cast<int32_t>(i)) == tag) return static_cast<int32_t>(i);
  }
  return -1;
}

int32_t CChunkDirectory::FindOrAddEntry(uint32_t tag) {
  int32_t i = FindEntry(tag);
  if (i < 0) {
    const uint32_t n = GetEntryCount();
    if (n >= static_cast<uint32_t>(std::numeric_limits<int32_t>::max()) || !SetEntryCount(n + 1)) return -1;
    i = static_cast<int32_t>(n);
  }
  SetElement(1, 2 * static_cast<uint32_t>(i), tag);
  SetEntryOffset(i, 0);
  return i;
}

void CChunkDirectory::RemoveEntry(int32_t i) {
  const uint32_t n = GetEntryCount();
  if (i < 0 || static_cast<uint32_t>(i) >= n) return;
  uint8_t* at = GetEntry(i);
  // The gap closes before the count shrinks, while the last entry is still part of the field. With
  // n = 5 and i = 1, three entries (24 bytes) move down.
  std::memmove(at, at + 8, 8 * (n - 1 - static_cast<uint32_t>(i)));
  SetEntryCount(n - 1);
}

// ---- Document -------------------------------------------------------------------

CChunkFile::CChunkFile() = default;

CChunkFile::~CChunkFile() { DeleteChunks(); }

void CChunkFile::DeleteChunks() {
  for (CTaggedChunk*& slot : slots_) {
    delete slot;
    slot = nullptr;
  }
}

void CChunkFile::Reset() {
  DeleteChunks();
  directory_.SetEntryCount(0);
  header_.SetDefaults();
}

CTaggedChunk* CChunkFile::CreateChunk(uint32_t tag) const {
  return CreateChunkOfVersion(tag, header_.GetVersion());
}

CTaggedChunk* CChunkFile::GetChunk(uint32_t tag) {
  const int32_t i = directory_.FindEntry(tag);
  return i >= 0 && static_cast<uint32_t>(i) < kMaxChunkEntries ? slots_[i] : nullptr;
}

CTaggedChunk* CChunkFile::AddChunk(uint32_t tag, uint32_t layoutTag) {
  // Made before the directory is touched, so a failure here adds no entry.
  CTaggedChunk* chunk = CreateChunk(layoutTag);
  if (chunk == nullptr) return nullptr;
  if (directory_.FindEntry(tag) < 0 && directory_.GetEntryCount() >= kMaxChunkEntries) {
    delete chunk;
    return nullptr;
  }
  const int32_t i = directory_.FindOrAddEntry(tag);
  if (i < 0) {
    delete chunk;
    return nullptr;
  }
  delete slots_[i];
  slots_[i] = chunk;
  return chunk;
}

int32_t CChunkFile::RemoveChunk(uint32_t tag) {
  const int32_t i = directory_.FindEntry(tag);
  if (i < 0) return -1;
  directory_.RemoveEntry(i);
  if (static_cast<uint32_t>(i) < kMaxChunkEntries) {
    delete slots_[i];
    // Slots shift just as the directory entries did, so slot i still belongs to entry i. The last
    // slot is then cleared, or two slots could own one chunk.
    for (uint32_t k = static_cast<uint32_t>(i); k + 1 < kMaxChunkEntries; ++k) slots_[k] = slots_[k + 1];
    slots_[kMaxChunkEntries - 1] = nullptr;
  }
  return static_cast<int32_t>(directory_.GetEntryCount());
}

bool CChunkFile::Load(const uint8_t* bytes, size_t size) {
  if (bytes == nullptr || size < 1) return false;
  // These checks come before Reset, so a buffer refused here leaves the current document as it
  // was; a later refusal does not bring the old contents back.
  if (size < 16 || bytes[0] != 'K' || bytes[1] != 'Q' || bytes[15] != '5') return false;
  Reset();
  if (!header_.Read(bytes, 0, size) || size <= kChunkHeaderBytes) return false;
  if (!directory_.Read(bytes + kChunkHeaderBytes, 0, size - kChunkHeaderBytes)) return false;
  const uint32_t n = directory_.GetEntryCount();
  if (n > kMaxChunkEntries) return false;
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t offset = directory_.GetEntryOffset(static_cast<int32_t>(i));
    if (offset >= size) return false;
    // The layout depends on the chunk's own tag, so a bare tagged chunk reads that first and the
    // chosen layout then reads the same bytes again from the start.
    CTaggedChunk peek;
    if (!peek.IsBuilt() || !peek.Read(bytes + offset, 0, size - offset)) return false;
    slots_[i] = CreateChunk(peek.GetTag());
    if (slots_[i] == nullptr) continue;
    if (!slots_[i]->Read(bytes + offset, 0, size - offset)) return false;
  }
  return true;
}

int CChunkFile::LoadFromBuffer(int32_t size, const uint8_t* bytes, int32_t flags) {
  if (flags != 0 || size < 1) return 0;
  return Load(bytes, static_cast<size_t>(size)) ? 1 : 0;
}

int CChunkFile::LoadFromFile(const char* name, int32_t flags) {
  if ((flags & 1) != 0 || name == nullptr) return 0;
  std::FILE* f = std::fopen(name, "rb");
  if (f == nullptr) return 0;
  long length = -1;
  if (std::fseek(f, 0, SEEK_END) == 0) length = std::ftell(f);
  if (length < 0 || length > std::numeric_limits<int32_t>::max() || std::fseek(f, 0, SEEK_SET) != 0) {
    std::fclose(f);
    return 0;
  }
  const auto bytes = static_cast<size_t>(length);
  // malloc(0) may return NULL, so an empty file asks for one byte; Load then refuses its size of
  // 0.
  auto* buffer = static_cast<uint8_t*>(std::malloc(bytes > 0 ? bytes : 1));
  const bool read = buffer != nullptr && std::fread(buffer, 1, bytes, f) == bytes;
  std::fclose(f);
  const bool ok = read && Load(buffer, bytes);
  std::free(buffer);
  return ok ? 1 : 0;
}

int CChunkFile::SaveToFile(const char* name, int32_t flags) {
  if ((flags & 1) != 0 || name == nullptr) return 0;
  std::FILE* f = std::fopen(name, "wb");
  if (f == nullptr) return 0;
  uint32_t size = 0;
  uint8_t* buffer = nullptr;
  // The order matters: ComputeLayout yields the size that malloc needs and the offsets that
  // WriteToBuffer reads.
  bool ok = ComputeLayout(&size) == 1 && (buffer = static_cast<uint8_t*>(std::malloc(size))) != nullptr &&
            WriteToBuffer(size, buffer) == 1 && std::fwrite(buffer, 1, size, f) == size;
  std::free(buffer);
  // Buffered bytes may only reach the file at fclose, so its failure counts as a failed save.
  if (std::fclose(f) != 0) ok = false;
  return ok ? 1 : 0;
}

int CChunkFile::ComputeLayout(uint32_t* size) {
  if (size == nullptr) return 0;
  *size = 0;
  const uint32_t n = directory_.GetEntryCount();
  uint64_t at = uint64_t{header_.GetSize()} + directory_.GetSize();
  for (uint32_t i = 0; i < n; ++i) {
    if (at > std::numeric_limits<uint32_t>::max()) return 0;
    directory_.SetEntryOffset(static_cast<int32_t>(i), static_cast<uint32_t>(at));
    // Adding 3 and clearing the low two bits rounds up to a multiple of 4: a 13-byte chunk at 32
    // ends at 45, and the next offset is 48.
    if (i < kMaxChunkEntries && slots_[i] != nullptr) at = (at + slots_[i]->GetSize() + 3) & ~uint64_t{3};
  }
  if (at == 0 || at > std::numeric_limits<uint32_t>::max()) return 0;
  *size = static_cast<uint32_t>(at);
  return 1;
}

int CChunkFile::WriteToBuffer(uint32_t size, uint8_t* destination) {
  if (destination == nullptr || size < 1) return 0;
  // Padding between chunks is not written later, so its zeros come from here.
  std::memset(destination, 0, size);
  if (size <= header_.GetSize() || !header_.Write(destination, size)) return 0;
  const uint32_t at = header_.GetSize();
  if (!directory_.Write(destination + at, size - at)) return 0;
  const uint32_t n = directory_.GetEntryCount();
  for (uint32_t i = 0; i < n; ++i) {
    // An entry added or replaced since the last layout has offset 0, which would put its chunk
    // over the header, so ComputeLayout must run first.
    const uint32_t offset = directory_.GetEntryOffset(static_cast<int32_t>(i));
    if (offset >= size) return 0;
    if (i < kMaxChunkEntries && slots_[i] != nullptr && !slots_[i]->Write(destination + offset, size - offset)) {
      return 0;
    }
  }
  return 1;
}

}  // namespace vorn::colour
