// The ink module's resource file: a 48-byte header with the "KQZURSC"
// signature and a byte-order mark, a directory block, an id table, a run of
// typed entries and an MD5 digest of everything before it.
//
// The reader knows the file's real size and reads through a bounded cursor:
// a count, offset or size that the file cannot hold is refused before
// anything is allocated for it.
#ifndef VORN_INK_RESOURCE_FILE_H
#define VORN_INK_RESOURCE_FILE_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "ink/param_dict.h"

namespace korrin {

// Version of this module; files that require a higher one are refused.
inline constexpr int32_t kModuleVersion = 10109;

inline constexpr std::array<uint8_t, 16> kResourceSignature = {
    0x89, 'K', 'Q', 'Z', 'U', 'R', 'S', 'C', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 0};
inline constexpr size_t kResourceHeaderSize = 48;
inline constexpr size_t kResourceDigestSize = 16;

// Element types of an entry (bytes 4 of an entry).
enum ResourceFileType : uint8_t {
  kFileInt32A = 0,
  kFileInt32B = 1,
  kFileUInt8 = 2,
  kFileInt8 = 3,
  kFileFloat = 4,
  kFileDouble = 5,
};

struct ResourceEntry {
  uint32_t id = 0;
  uint8_t file_type = 0;
  uint8_t count = 0;
  uint8_t reserved0 = 0;
  uint8_t reserved1 = 0;
  ParamValue elements;
};

// Everything read from one file; lives only while the file is loaded.
struct ResourceReader {
  std::array<uint8_t, 2> byte_order_mark{};
  bool big_endian = false;
  uint8_t reserved_u8[2] = {};
  uint32_t file_size = 0;  // S
  uint32_t reserved_u32 = 0;
  uint32_t directory_offset = 0;  // A
  uint64_t reserved_u64[2] = {};
  uint32_t directory_reserved[2] = {};
  uint32_t id_table_offset = 0;  // B
  uint32_t entry_offset = 0;     // C
  uint32_t entry_count = 0;      // N
  uint32_t id_table_reserved = 0;
  std::map<uint32_t, uint32_t> id_table;
  std::vector<ResourceEntry> entries;
  std::array<uint8_t, kResourceDigestSize> stored_digest{};
};

// Reads and checks a whole file image. Raises InvalidResource with the
// file's message for every refusal; a lowest-version entry that is not of
// 32-bit integers is a general failure.
ResourceReader ParseResource(const uint8_t* data, size_t size);

// Reads the file at path and parses it. Raises InvalidArgument when the path
// is not an existing regular file, InvalidResource when it cannot be read or
// is refused, std::system_error when the file system cannot be queried.
ResourceReader LoadResource(const std::string& path);

// Loads the file and stores its entries in file order (a later entry of an
// id replaces an earlier one, a count of 0 erases it). Nothing is stored
// unless the whole file passed. Returns 0.
int32_t LoadResourceToDict(std::string_view path, ParamDict& dict);

// MD5 digest of a block.
std::array<uint8_t, 16> Md5Digest(const uint8_t* data, size_t size);

}  // namespace korrin

#endif
