/*
 * Turns a resource file into dictionary entries in three stages: LoadResource checks the path and
 * reads the file, ParseResource walks the image, and LoadResourceToDict stores the result. One
 * ByteCursor carries both the position and the byte order through the walk, so the order has to be
 * set before the first multi-byte field. A failed read throws, which lets later steps rely on the
 * fields before them. The digest is compared only after the entries are parsed, so until then
 * counts and offsets are checked against the buffer alone.
 */
#include "ink/resource_file.h"

#include <nettle/md5.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>

#include "common/codec/byte_cursor.h"
#include "common/platform/platform.h"
#include "ink/log.h"
#include "zuif.h"

namespace korrin {

namespace {

using vorn::codec::ByteCursor;
using vorn::codec::ByteOrder;

constexpr std::string_view kChecksumMismatch = "Resource checksum is mismuch.";

// Whatever lies outside the file (a count, an offset or the digest beyond its
// end) can only fail the digest check, so it is refused with that message at
// once instead of being read as zeros.
[[noreturn]] void RefuseTruncated() { throw InvalidResource(ReadyText{}, std::string(kChecksumMismatch)); }

// T must be 1, 4 or 8 bytes wide, since any other size would fall into the 8-byte branch and not
// match v.
template <class T>
T Read(ByteCursor& c) {
  T v{};
  bool ok;
  if constexpr (sizeof(T) == 1) ok = c.ReadU8(reinterpret_cast<uint8_t*>(&v));
  else if constexpr (sizeof(T) == 4) ok = c.ReadU32(reinterpret_cast<uint32_t*>(&v));
  else ok = c.ReadU64(reinterpret_cast<uint64_t*>(&v));
  if (!ok) RefuseTruncated();
  return v;
}

void SeekTo(ByteCursor& c, uint64_t offset) {
  // The offset is compared as 64 bits before the cast, so a narrower size_t cannot cut it down to
  // a valid position. An offset equal to the size passes here, and the next read refuses it.
  if (offset > c.size() || !c.Seek(static_cast<size_t>(offset))) RefuseTruncated();
}

template <class T>
std::vector<T> ReadElements(ByteCursor& c, size_t count) {
  std::vector<T> v(count);
  for (auto& e : v) {
    // Floating-point values are read as integers of the same width and then bit-cast, so the
    // cursor's byte order applies to them too.
    if constexpr (std::is_same_v<T, float>) {
      e = std::bit_cast<float>(Read<uint32_t>(c));
    } else if constexpr (std::is_same_v<T, double>) {
      e = std::bit_cast<double>(Read<uint64_t>(c));
    } else if constexpr (sizeof(T) == 1) {
      e = static_cast<T>(Read<uint8_t>(c));
    } else {
      e = static_cast<T>(Read<uint32_t>(c));
    }
  }
  return v;
}

size_t FileElementSize(uint8_t file_type) {
  switch (file_type) {
    case kFileUInt8:
    case kFileInt8: return 1;
    case kFileDouble: return 8;
    // Covers both int32 types and float. ReadEntry refuses types above kFileDouble before it asks
    // for a size.
    default: return 4;
  }
}

// A count that the rest of the file cannot hold: the file is damaged there,
// and the refusal names what (its digest cannot match either).
[[noreturn]] void RefuseCount(const std::string& what) {
  throw InvalidResource(ReadyText{}, "Resource " + what + " does not fit the file.");
}

ResourceEntry ReadEntry(ByteCursor& c, uint32_t index) {
  ResourceEntry e;
  e.id = Read<uint32_t>(c);
  e.file_type = Read<uint8_t>(c);
  e.count = Read<uint8_t>(c);
  e.reserved0 = Read<uint8_t>(c);
  e.reserved1 = Read<uint8_t>(c);
  if (e.file_type > kFileDouble) throw InvalidResource("resource conteins uknown data type.");
  // Three doubles need 3 * 8 = 24 bytes. The count is a single byte, so the product stays at or
  // below 255 * 8 = 2040 and cannot overflow.
  if (FileElementSize(e.file_type) * e.count > c.remaining()) {
    RefuseCount(fmt::format("entry {0} (id 0x{1:08X}): count {2}", index, e.id, e.count));
  }
  // The branch fixes which vector type the variant holds, and with it the type under which
  // ParamDict::Find later finds the value. A count of 0 gives an empty vector.
  switch (e.file_type) {
    case kFileInt32A:
    case kFileInt32B: e.elements = ReadElements<int32_t>(c, e.count); break;
    case kFileUInt8: e.elements = ReadElements<uint8_t>(c, e.count); break;
    case kFileInt8: e.elements = ReadElements<int8_t>(c, e.count); break;
    case kFileFloat: e.elements = ReadElements<float>(c, e.count); break;
    default: e.elements = ReadElements<double>(c, e.count); break;
  }
  return e;
}

void CheckLowestVersion(const ResourceReader& r) {
  for (const ResourceEntry& e : r.entries) {
    if (e.id != ZUIDS32_ZU_LOWEST_SDK_VERSION) continue;
    // An empty entry sets no requirement, and leaving here keeps the [0] below from indexing an
    // empty vector.
    if (e.count == 0) return;
    const auto* v = std::get_if<std::vector<int32_t>>(&e.elements);
    if (v == nullptr) throw std::runtime_error("lowest version entry is not of 32-bit integers");
    // Equality passes: with kModuleVersion 10109, a file asking for 10109 loads and one asking for
    // 10110 is refused.
    if ((*v)[0] > kModuleVersion) {
      throw InvalidResource("Resource lowest versionn is {0}, but SDK vesion is {1}.", (*v)[0], kModuleVersion);
    }
    return;  // later entries of the id are not looked at
  }
}

std::vector<uint8_t> ReadWholeFile(const std::string& path) {
  std::unique_ptr<FILE, int (*)(FILE*)> f(vorn::platform::OpenStream(path.c_str(), "rb"), &std::fclose);
  if (!f) throw InvalidResource("Cannot read resource file({0}).", path);
  std::vector<uint8_t> data;
  uint8_t chunk[65536];
  for (;;) {
    const size_t got = std::fread(chunk, 1, sizeof chunk, f.get());
    data.insert(data.end(), chunk, chunk + got);
    // A short read means either end of file or an error; ferror after the loop tells them apart.
    if (got < sizeof chunk) break;
  }
  if (std::ferror(f.get())) {
    const std::error_code ec(errno, std::generic_category());
    throw InvalidResource("Caught std::exception({0}) at read ptr:{1} and size:{2}.", ec.message(),
                          static_cast<const void*>(chunk), sizeof chunk);
  }
  return data;
}

}  // namespace

std::array<uint8_t, 16> Md5Digest(const uint8_t* data, size_t size) {
  md5_ctx ctx;
  md5_init(&ctx);
  // Skipping the update for size 0 lets data be null; the result is then the MD5 of empty input.
  if (size != 0) md5_update(&ctx, size, data);
  std::array<uint8_t, 16> out{};
  md5_digest(&ctx, out.size(), out.data());
  return out;
}

ResourceReader ParseResource(const uint8_t* data, size_t size) {
  ResourceReader r;
  ByteCursor c(data, size);

  // Signature; a file shorter than it compares as if padded with zeros.
  std::array<uint8_t, 16> sig{};
  if (data != nullptr && size != 0) std::memcpy(sig.data(), data, std::min(size, sig.size()));
  if (sig != kResourceSignature) throw InvalidResource("File signature mismatch.");
  // The signature ends in four zero bytes, so a 12-byte file can match it through the padding. It
  // is refused here, because 16 lies past its end.
  SeekTo(c, sig.size());

  // Header.
  r.byte_order_mark[0] = Read<uint8_t>(c);
  r.byte_order_mark[1] = Read<uint8_t>(c);
  // Only "MM" selects big-endian, and every other mark is read as little-endian. The mark is taken
  // as single bytes, so it needs no byte order itself.
  r.big_endian = r.byte_order_mark[0] == 'M' && r.byte_order_mark[1] == 'M';
  c.set_order(r.big_endian ? ByteOrder::kBig : ByteOrder::kLittle);
  r.reserved_u8[0] = Read<uint8_t>(c);
  r.reserved_u8[1] = Read<uint8_t>(c);
  r.file_size = Read<uint32_t>(c);
  r.reserved_u32 = Read<uint32_t>(c);
  r.directory_offset = Read<uint32_t>(c);
  r.reserved_u64[0] = Read<uint64_t>(c);
  r.reserved_u64[1] = Read<uint64_t>(c);

  // Directory.
  SeekTo(c, r.directory_offset);
  r.directory_reserved[0] = Read<uint32_t>(c);
  r.id_table_offset = Read<uint32_t>(c);
  r.entry_offset = Read<uint32_t>(c);
  r.directory_reserved[1] = Read<uint32_t>(c);

  // Id table: N pairs of 8 bytes must fit before anything is read into it.
  SeekTo(c, r.id_table_offset);
  r.entry_count = Read<uint32_t>(c);
  r.id_table_reserved = Read<uint32_t>(c);
  // The product is taken in 64 bits: a count of 0x20000000 times 8 would wrap to 0 in 32 bits and
  // pass.
  if (uint64_t{8} * r.entry_count > c.remaining()) RefuseCount(fmt::format("entry count {0}", r.entry_count));
  for (uint32_t i = 0; i < r.entry_count; ++i) {
    // The id is read in its own statement because an assignment evaluates its right side first,
    // which would swap id and value. A repeated id keeps its last value.
    const uint32_t id = Read<uint32_t>(c);
    r.id_table[id] = Read<uint32_t>(c);
  }

  // Entries: each takes at least 8 bytes, so N of them must fit before the
  // table is allocated.
  SeekTo(c, r.entry_offset);
  if (uint64_t{8} * r.entry_count > c.remaining()) RefuseCount(fmt::format("entry count {0}", r.entry_count));
  r.entries.reserve(r.entry_count);
  for (uint32_t i = 0; i < r.entry_count; ++i) r.entries.push_back(ReadEntry(c, i));

  // Digest of the first S - 16 bytes; S must be the file's real size.
  if (!c.ReadBytes(r.stored_digest.data(), r.stored_digest.size())) RefuseTruncated();
  // Makes the hash below stay inside the buffer, since the covered length comes from file_size.
  // For a 100-byte file the first 84 bytes are hashed.
  if (r.file_size != size) RefuseTruncated();
  const size_t covered = r.file_size > kResourceDigestSize ? r.file_size - kResourceDigestSize : 0;
  if (Md5Digest(data, covered) != r.stored_digest) RefuseTruncated();

  // Runs after the digest check, so a damaged version entry is reported as a checksum mismatch and
  // not as a version conflict.
  CheckLowestVersion(r);
  return r;
}

ResourceReader LoadResource(const std::string& path) {
  std::error_code ec;
  const std::filesystem::file_status st = std::filesystem::status(path, ec);
  // not_found is tested without looking at ec, because a library may also set ec for a missing
  // path. Other query errors go on to the system_error below.
  if (st.type() == std::filesystem::file_type::not_found || (!ec && st.type() != std::filesystem::file_type::regular)) {
    throw InvalidArgument("Not exists resource file({0}).", path);
  }
  if (ec) throw std::system_error(ec, "resource file " + path);
  const std::vector<uint8_t> data = ReadWholeFile(path);
  return ParseResource(data.data(), data.size());
}

int32_t LoadResourceToDict(std::string_view path, ParamDict& dict) {
  const ResourceReader r = LoadResource(std::string(path));
  for (const ResourceEntry& e : r.entries) {
    // The stored element type follows the entry's file type; the type bits of the id are not
    // consulted here.
    std::visit([&](const auto& v) { dict.SetVector(e.id, v.data(), v.size()); }, e.elements);
  }
  return 0;
}

}  // namespace korrin
