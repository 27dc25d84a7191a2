/*
 * Opens, queries and saves a tagged resource document through one root container, whose kind
 * follows the mode. An open closes the old document, creates the root, reads the header from a
 * stream and hands that stream, placed at the root block, to the root's Parse. Queries need a root
 * and forward to it, while edits and saves need mode 1. Saving writes the header fields in the
 * order they are read and ends in the root's Write. Stream work runs inside PlaxGuard, so its
 * failures come back as codes, and fault_ keeps the text for messages.
 */
#include "common/resfile/plax_document.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "common/platform/platform.h"
#include "common/platform/try_make.h"
#include "common/resfile/plax_internal.h"

namespace vorn::resfile {


namespace {

// Holds no end mark, so it is compared and written as exactly four bytes, not as a string.
constexpr char kMagic[4] = {'P', 'L', 'A', 'X'};
constexpr uint32_t kModeDirectory = 1;

std::unique_ptr<CPlaxContainer> CreateRootContainer(const char* path, uint32_t mode) {
  if (mode == kModeDirectory) return platform::TryMake<CPlaxDirectory>();
  // The index must be bound to its source here, because its Parse reads nothing. A failed bind and
  // a failed allocation both come back as null, which the opens report as PLAX_ERR_ALLOC_MEM.
  auto index = platform::TryMake<CPlaxFileIndex>();
  if (!index || index->OpenFile(path) != 0) return nullptr;
  return index;
}

std::unique_ptr<CPlaxContainer> CreateRootContainerFromMemory(const void* data, size_t size, uint32_t mode) {
  if (mode == kModeDirectory) return platform::TryMake<CPlaxDirectory>();
  auto index = platform::TryMake<CPlaxFileIndex>();
  if (!index || index->OpenMemory(data, size) != 0) return nullptr;
  return index;
}

// A fault text for an open that failed without a more telling one.
const char* OpenFaultText(uint32_t code) {
  switch (code) {
    case PLAX_ERR_FILE_OPEN: return "cannot be opened";
    // A wrong magic, mark or version gives PLAX_ERR_FILE_READ too, but ParsePlaxHeader has set its
    // own text by then, so this one is left for reads that fall short.
    case PLAX_ERR_FILE_READ:
    case PLAX_ERR_MEMORY_ACCESS: return "ends before what its header or directories describe";
    case PLAX_ERR_ALLOC_MEM: return "cannot be read into memory";
    default: return "cannot be parsed";
  }
}

std::string Hex16(uint16_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%04X", v);
  return text;
}

}  // namespace

CPlaxDocument::CPlaxDocument() = default;

CPlaxDocument::~CPlaxDocument() { ClosePlaxDocument(); }

// Leaves mode_ as it was, so a closed document is recognised by its missing root and not by its
// mode. Directory handles must not be used after this: in mode 1 they are addresses inside the
// released tree.
void CPlaxDocument::ClosePlaxDocument() {
  std::memset(magic_, 0, sizeof magic_);
  mark_ = 0;
  major_ = 1;
  minor_ = 0;
  if (root_) {
    root_->Clear();
    root_.reset();
  }
}

uint32_t CPlaxDocument::OpenPlaxDocument(const char* path, uint32_t mode) {
  fault_.clear();
  const uint32_t r = PlaxGuard([&]() -> uint32_t {
    // The old document goes first, so it is lost even when the new open fails.
    ClosePlaxDocument();
    mode_ = mode;
    root_ = CreateRootContainer(path, mode);
    if (!root_) return PLAX_ERR_ALLOC_MEM;
    std::unique_ptr<CPlaxStream> stream = CreateFileStream(path, 6, 0);
    if (!stream) return PLAX_ERR_FILE_OPEN;
    return ParsePlaxHeader(stream.get());
  });
  // Only fills a gap: a text set while the header was parsed says more than the code does. It
  // stands behind the guard so that codes made from exceptions get a text too.
  if (r != 0 && fault_.empty()) fault_ = OpenFaultText(r);
  return r;
}

uint32_t CPlaxDocument::OpenPlaxDocumentFromMemory(const void* data, size_t size, uint32_t mode) {
  fault_.clear();
  const uint32_t r = PlaxGuard([&]() -> uint32_t {
    ClosePlaxDocument();
    mode_ = mode;
    // Must come before the cast to 32 bits below. The limit is INT32_MAX, so a size that passes is
    // not cut.
    if (size > kPlaxMaxDocumentSize) return PLAX_ERR_PARAM;
    root_ = CreateRootContainerFromMemory(data, size, mode);
    if (!root_) return PLAX_ERR_ALLOC_MEM;
    std::unique_ptr<CPlaxStream> stream = CreateMemoryStream(data, static_cast<uint32_t>(size), 0);
    if (!stream) return PLAX_ERR_ALLOC_MEM;
    return ParsePlaxHeader(stream.get());
  });
  if (r != 0 && fault_.empty()) fault_ = OpenFaultText(r);
  return r;
}

// Needs root_ to be created beforehand. The magic, mark and version fields are stored as they are
// read, so after a refusal they show what the document carried.
uint32_t CPlaxDocument::ParsePlaxHeader(CPlaxStream* stream) {
  return PlaxGuard([&]() -> uint32_t {
    if (stream == nullptr) return PLAX_ERR_PARAM;
    if (uint32_t r = ReadBytes(stream, magic_, 4); r != 0) return r;
    if (std::memcmp(magic_, kMagic, 4) != 0) {
      fault_ = "is no PLAX document";
      return PLAX_ERR_FILE_READ;
    }
    uint8_t b[2];
    if (uint32_t r = ReadBytes(stream, b, 2); r != 0) return r;
    // The byte order is not known yet, so the low byte is taken first by hand. Both known marks,
    // 0x1111 and 0, have two equal bytes and read the same either way.
    mark_ = static_cast<uint16_t>(b[0] | (b[1] << 8));
    // Any other mark would be read in a byte order it may not have.
    if (!IsKnownPlaxMark(mark_)) {
      fault_ = "byte-order mark " + Hex16(mark_) + " unknown";
      return PLAX_ERR_FILE_READ;
    }
    // Must precede the root offset, the first multi-byte number that the stream decodes in the
    // document's order.
    stream->set_mark(mark_);
    // The version is stored like one 16-bit number with major as its high byte: 1.0 is 01 00 in a
    // big-endian document and 00 01 in a little-endian one.
    uint8_t* first = mark_ == kPlaxBigEndianMark ? &major_ : &minor_;
    uint8_t* second = mark_ == kPlaxBigEndianMark ? &minor_ : &major_;
    if (uint32_t r = ReadBytes(stream, first, 1); r != 0) return r;
    if (uint32_t r = ReadBytes(stream, second, 1); r != 0) return r;
    if (major_ != kPlaxMajorVersion) {
      fault_ = "version " + std::to_string(major_) + "." + std::to_string(minor_) + " unknown";
      return PLAX_ERR_FILE_READ;
    }
    uint32_t root_offset = 0;
    if (uint32_t r = ReadU32Array(stream, &root_offset, 1); r != 0) return r;
    if (stream->Seek(root_offset) != 0) return PLAX_ERR_UNKNOWN;
    if (!root_) return PLAX_ERR_UNKNOWN;
    // In mode 1 this reads the whole tree. The file index returns 0 without reading, so its
    // directories are still unchecked after a successful open.
    return root_->Parse(stream);
  });
}

uint32_t CPlaxDocument::CheckItemCounts() {
  if (!root_) return PLAX_ERR_NOTSUPPORT;
  // Besides skipping a second check, this makes the cast below valid: in any other mode the root
  // is a CPlaxFileIndex.
  if (mode_ == kModeDirectory) return 0;
  const uint32_t r = static_cast<CPlaxFileIndex*>(root_.get())->CheckCounts(&fault_);
  if (r != 0 && fault_.empty()) fault_ = PlaxErrorName(r);
  return r;
}

uint32_t CPlaxDocument::GetItemValue(const uint32_t* path, uint32_t* type, uint32_t* count, void* buffer,
                                     uint32_t capacity, const PlaxDirHandle* start) {
  // A closed document answers with the same code as an id that is not found, so the code alone
  // does not tell them apart.
  if (!root_) return PLAX_ERR_NOTSUPPORT;
  return root_->GetValue(path, type, count, buffer, capacity, start);
}

uint32_t CPlaxDocument::GetChildInfo(const uint32_t* path, int32_t index, uint32_t* id, uint32_t* type,
                                     uint32_t* count, const PlaxDirHandle* start) {
  if (!root_) return PLAX_ERR_NOTSUPPORT;
  return root_->GetChildInfo(path, index, id, type, count, start);
}

uint32_t CPlaxDocument::GetChildCount(const uint32_t* path, uint32_t* count, const PlaxDirHandle* start) {
  if (!root_) return PLAX_ERR_NOTSUPPORT;
  return root_->GetChildCount(path, count, start);
}

uint32_t CPlaxDocument::GetSubDirectory(const uint32_t* path, PlaxDirHandle* handle) {
  if (!root_) return PLAX_ERR_NOTSUPPORT;
  return root_->GetSubDirectory(path, handle);
}

uint32_t CPlaxDocument::GetAllValues(const uint32_t* path, PlaxValueList* values, const PlaxDirHandle* start) {
  if (!root_) return PLAX_ERR_NOTSUPPORT;
  return root_->GetAllValues(path, values, start);
}

uint32_t CPlaxDocument::GetAllValuesAt(int32_t index, PlaxValueList* values, const PlaxDirHandle* start) {
  if (!root_) return PLAX_ERR_NOTSUPPORT;
  return root_->GetAllValuesAt(index, values, start);
}

uint32_t CPlaxDocument::FindItem(const uint32_t* path, CPlaxValue** item) {
  if (mode_ != kModeDirectory || !root_) return PLAX_ERR_NOTSUPPORT;
  return root_->FindItem(path, item, nullptr);
}

uint32_t CPlaxDocument::SetItemValue(const uint32_t* path, uint32_t type, const void* data, uint32_t count) {
  if (mode_ != kModeDirectory || !root_) return PLAX_ERR_NOTSUPPORT;
  return root_->SetValue(path, type, data, count);
}

uint32_t CPlaxDocument::WritePlaxHeader(CPlaxStream* stream) {
  return PlaxGuard([&]() -> uint32_t {
    if (stream == nullptr) return PLAX_ERR_PARAM;
    if (uint32_t r = WriteBytes(stream, kMagic, 4); r != 0) return r;
    // Low byte first, matching how ParsePlaxHeader puts the mark together.
    const uint8_t mark[2] = {static_cast<uint8_t>(mark_ & 0xFF), static_cast<uint8_t>(mark_ >> 8)};
    if (uint32_t r = WriteBytes(stream, mark, 2); r != 0) return r;
    const bool big = mark_ == kPlaxBigEndianMark;
    const uint8_t version[2] = {big ? major_ : minor_, big ? minor_ : major_};
    if (uint32_t r = WriteBytes(stream, version, 2); r != 0) return r;
    const uint32_t root_offset = kPlaxHeaderSize;
    if (uint32_t r = WriteU32Array(stream, &root_offset, 1); r != 0) return r;
    // The fields written so far take 4 + 2 + 2 + 4 = 12 bytes; the seek passes over the 16
    // reserved ones to the root block at 28.
    if (stream->Seek(kPlaxHeaderSize) != 0) return PLAX_ERR_UNKNOWN;
    if (!root_) return 0;
    return root_->Write(stream);
  });
}

uint32_t CPlaxDocument::SavePlaxDocument(const char* path, uint16_t mark) {
  return PlaxGuard([&]() -> uint32_t {
    if (mode_ != kModeDirectory) return PLAX_ERR_NOTSUPPORT;
    // Checked before the stream is created, so a refused mark does not touch the file.
    if (path == nullptr || !IsKnownPlaxMark(mark)) return PLAX_ERR_PARAM;
    std::unique_ptr<CPlaxStream> stream = CreateFileStream(path, 7, 0);
    if (!stream) return PLAX_ERR_FILE_OPEN;
    // The document and the stream must carry the same mark: mark_ decides the stored mark and
    // version bytes, the stream's mark the order of the numbers. mark() reports the new one from
    // here on.
    mark_ = mark;
    stream->set_mark(mark);
    return WritePlaxHeader(stream.get());
  });
}

uint32_t CPlaxDocument::SavePlaxDocumentToMemory(void* buffer, size_t capacity, uint32_t* needed, uint16_t mark) {
  return PlaxGuard([&]() -> uint32_t {
    if (mode_ != kModeDirectory || !root_) return PLAX_ERR_NOTSUPPORT;
    if (needed == nullptr || !IsKnownPlaxMark(mark)) return PLAX_ERR_PARAM;
    uint32_t size = 0;
    if (uint32_t r = root_->GetWriteSize(&size); r != 0) return r;
    *needed = size + kPlaxHeaderSize;  // GetWriteSize keeps room for the header
    if (buffer == nullptr || capacity < *needed) return PLAX_ERR_INSUFFICENT_BUFFER;
    // The writer skips the reserved header bytes; the image must not carry
    // what the buffer held there.
    std::memset(buffer, 0, *needed);
    // The stream covers *needed bytes, not capacity, so the rest of a larger buffer stays as it
    // was.
    std::unique_ptr<CPlaxStream> stream = CreateMemoryStream(buffer, *needed, 7, 0);
    if (!stream) return PLAX_ERR_ALLOC_MEM;
    mark_ = mark;
    stream->set_mark(mark);
    return WritePlaxHeader(stream.get());
  });
}

bool CPlaxDocument::IsPlaxMagic(const void* bytes, size_t size) {
  return bytes != nullptr && size >= 4 && std::memcmp(bytes, kMagic, 4) == 0;
}

int CPlaxDocument::BuildPrintModeFileName(int kind, const char* folder, std::string* out) {
  if (kind != 0 || out == nullptr) return 0;
  *out = folder != nullptr ? folder : "";
  if (platform::FindLastSeparator(*out) == std::string::npos) return 0;
  // A separator was found, so the text is not empty and back() is valid. Folders "a/b" and "a/b/"
  // both end up with a single separator before the file name.
  if (!platform::IsPathSeparator(out->back())) *out += platform::kPathSeparator;
  *out += "kqmc_pmi";
  *out += ".plx";
  return 1;
}

}  // namespace vorn::resfile
