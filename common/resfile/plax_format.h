// The PLAX tagged resource-file format: error codes, value types, limits and
// the library's exception.
//
// A document is a 28-byte header ("PLAX", byte-order mark, version, root
// offset, 16 reserved bytes) followed by a tree of directory blocks. A block
// is a u32 entry count N, N entries of four u32 {id, type, count, value} and
// a data area holding the out-of-line values and sub-directory blocks of its
// entries; offsets inside a block are relative to the block's start. Mark
// 0x1111 means big-endian, mark 0 little-endian; readers refuse any other
// mark and a major version other than 1.
#ifndef VORN_RESFILE_PLAX_FORMAT_H
#define VORN_RESFILE_PLAX_FORMAT_H

#include <cstdint>
#include <new>
#include <stdexcept>
#include <string>

#include "common/codec/byte_cursor.h"

namespace vorn::resfile {

// ---- Result codes (0 is success) -------------------------------------------------

constexpr uint32_t PLAX_ERR_FILE = 0x1000;                 // a file stream cannot be positioned
constexpr uint32_t PLAX_ERR_FILE_OPEN = 0x1100;            // a file cannot be opened / stream not open
constexpr uint32_t PLAX_ERR_FILE_READ = 0x1200;            // a file read fails or is short; wrong magic
constexpr uint32_t PLAX_ERR_FILE_WRITE = 0x1300;           // a file write fails or is short
constexpr uint32_t PLAX_ERR_ALLOC_MEM = 0x2000;            // no memory; no stream or container; bad type in a block
constexpr uint32_t PLAX_ERR_MEMORY_ACCESS = 0x2001;        // a memory stream would pass its block
constexpr uint32_t PLAX_ERR_PARAM = 0x3000;                // missing or malformed argument or structure
constexpr uint32_t PLAX_ERR_INSUFFICENT_BUFFER = 0x3100;   // buffer missing or too small; size query
constexpr uint32_t PLAX_ERR_NOTSUPPORT = 0x3200;           // id or index not found; not supported here
constexpr uint32_t PLAX_ERR_UNKNOWN = 0xFFFF;              // position lost, internal object missing, other

// The name of a code ("PLAX_ERR_PARAM", ...); "PLAX_ERR_UNKNOWN" for any
// other value.
const char* PlaxErrorName(uint32_t code);

// Raised inside the library where a failure is found; every public operation
// catches it and returns its code.
class PlaxException : public std::domain_error {
 public:
  explicit PlaxException(uint32_t code) : std::domain_error(PlaxErrorName(code)), code_(code) {}
  PlaxException(uint32_t code, const char* message) : std::domain_error(message), code_(code) {}
  uint32_t code() const noexcept { return code_; }

 private:
  uint32_t code_;
};

// Runs one public operation: a PlaxException becomes its code, an allocation
// failure PLAX_ERR_ALLOC_MEM, anything else PLAX_ERR_UNKNOWN. Readers built
// over the library run their own operations through it too.
template <class F>
uint32_t PlaxGuard(F&& body) noexcept {
  try {
    return body();
  } catch (const PlaxException& e) {
    return e.code();
  } catch (const std::bad_alloc&) {
    return PLAX_ERR_ALLOC_MEM;
  } catch (...) {
    return PLAX_ERR_UNKNOWN;
  }
}

// ---- Types --------------------------------------------------------------------

constexpr uint32_t kPlaxType8 = 1;         // 1-byte elements
constexpr uint32_t kPlaxType8Alt = 2;      // 1-byte elements, own code
constexpr uint32_t kPlaxType16 = 3;        // 16-bit elements
constexpr uint32_t kPlaxType16Alt = 4;
constexpr uint32_t kPlaxType32 = 5;        // 32-bit elements
constexpr uint32_t kPlaxType32Alt = 6;
constexpr uint32_t kPlaxType64 = 25;       // two 32-bit words per element, each in document order
constexpr uint32_t kPlaxType64Alt = 26;
constexpr uint32_t kPlaxTypeText = 51;     // complemented text with its end mark
constexpr uint32_t kPlaxTypeRecord12 = 61; // one record of six 16-bit fields
constexpr uint32_t kPlaxTypeDirectory = 71;
constexpr uint32_t kPlaxTypeRaw = 99;      // raw bytes

// Element size of a type code; 0 for a code that is not a type.
uint32_t PlaxTypeSize(uint32_t type);

// The ids of an item path as "0x40000007/0x4000100A" (no end mark).
std::string PlaxPathText(const uint32_t* ids, size_t count);

// ---- Paths, marks, handles and limits ----------------------------------------------

// Ends an item path (an array of u32 ids); never an item id.
constexpr uint32_t kPlaxPathEnd = 0xFFFFFFFF;
constexpr uint16_t kPlaxBigEndianMark = 0x1111;
constexpr uint16_t kPlaxLittleEndianMark = 0;
constexpr uint32_t kPlaxHeaderSize = 28;
// The layout this library reads and writes is version 1.x; a document of
// another major version is not one it knows.
constexpr uint8_t kPlaxMajorVersion = 1;

// The two byte-order marks a document may carry.
inline bool IsKnownPlaxMark(uint16_t mark) { return mark == kPlaxBigEndianMark || mark == kPlaxLittleEndianMark; }

inline codec::ByteOrder PlaxByteOrder(uint16_t mark) {
  return mark == kPlaxBigEndianMark ? codec::ByteOrder::kBig : codec::ByteOrder::kLittle;
}

// A directory handle from GetSubDirectory: the address of the in-memory
// directory, or the absolute position of the block in a stored document.
using PlaxDirHandle = uintptr_t;

// Positions are 32-bit signed: a document holds at most this many bytes.
constexpr uint64_t kPlaxMaxDocumentSize = INT32_MAX;
// Deepest nesting of sub-directories that a reader follows.
constexpr int kPlaxMaxDepth = 64;

}  // namespace vorn::resfile

#endif
