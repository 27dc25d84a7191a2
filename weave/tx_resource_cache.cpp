/*
 * Serves weave resource blocks by id, from the stored entries first and otherwise from the file,
 * where a successful read yields a new malloc block. Ownership is told by pointer alone: Release
 * frees a block only when no entry holds it. Until SetPath has succeeded, only stored entries can
 * be found.
 */
#include "weave/tx_resource_cache.h"

#include <cstdlib>
#include <memory>
#include <new>

#include "common/resfile/plax_format.h"
#include "common/resfile/vorn_exception.h"
#include "vorn_result.h"

namespace vorn::tx {

CTxResourceCache::~CTxResourceCache() {
  Clear();
  document_.ClosePlaxDocument();
}

uint32_t CTxResourceCache::SetPath(const char* path) {
  if (path == nullptr) return VORN_ERR_PARAM;
  path_ = path;
  has_path_ = true;
  return VORN_OK;
}

bool CTxResourceCache::CheckFile(std::string* fault) {
  if (!has_path_) return true;
  // A separate document keeps the check from touching document_, which ReadItem uses.
  resfile::CPlaxDocument document;
  uint32_t r = document.OpenPlaxDocument(path_.c_str(), 0);
  if (r == resfile::PLAX_ERR_FILE_OPEN) return true;
  if (r == 0) r = document.CheckItemCounts();
  if (r == 0) return true;
  *fault = document.fault();
  return false;
}

uint8_t* CTxResourceCache::ReadItem(uint32_t id, uint32_t* size) {
  if (!has_path_) return nullptr;
  if (document_.OpenPlaxDocument(path_.c_str(), 0) != 0) return nullptr;
  const uint32_t item[] = {kWeaveResourceDirectory, id, resfile::kPlaxPathEnd};
  uint32_t type = 0, count = 0;
  // With no buffer, the insufficient-buffer answer is the expected one and supplies type and
  // count; any other result, even 0, ends the read.
  if (document_.GetItemValue(item, &type, &count, nullptr, 0, nullptr) != resfile::PLAX_ERR_INSUFFICENT_BUFFER) {
    return nullptr;
  }
  // The product is taken in 64 bits so that it cannot wrap: 4-byte items with count 0x40000000
  // give 0x100000000, which is refused.
  const uint64_t bytes = uint64_t{resfile::PlaxTypeSize(type)} * count;
  if (bytes == 0 || bytes > UINT32_MAX) return nullptr;
  std::unique_ptr<uint8_t, decltype(&std::free)> block(
      static_cast<uint8_t*>(std::malloc(static_cast<size_t>(bytes))), &std::free);
  if (block == nullptr) return nullptr;
  // The block was sized from the first answer, so the second must match it; otherwise unique_ptr
  // frees the block.
  uint32_t got_type = 0, got_count = 0;
  if (document_.GetItemValue(item, &got_type, &got_count, block.get(), count, nullptr) != 0 ||
      got_count != count || got_type != type) {
    return nullptr;
  }
  *size = static_cast<uint32_t>(bytes);
  return block.release();
}

uint8_t* CTxResourceCache::Fetch(uint32_t id, uint32_t* size) {
  uint32_t local = 0;
  uint32_t* out = size != nullptr ? size : &local;
  *out = 0;
  for (const Entry& e : entries_) {
    if (e.id == id) {
      if (e.data != nullptr && e.size != 0) {
        *out = e.size;
        return e.data;
      }
      // An entry without data or with size 0 falls through to the file.
      break;
    }
  }
  try {
    return ReadItem(id, out);
  } catch (...) {
    *out = 0;
    return nullptr;
  }
}

void CTxResourceCache::Release(const uint8_t* block) {
  if (block == nullptr) return;
  for (const Entry& e : entries_) {
    if (e.data == block) return;
  }
  std::free(const_cast<uint8_t*>(block));
}

uint32_t CTxResourceCache::Store(uint32_t id, uint8_t* data, uint32_t size) {
  for (Entry& e : entries_) {
    if (e.id == id) {
      e.size = size;
      // Storing the same block again only updates its size; freeing it here would leave the entry
      // dangling.
      if (e.data != data) std::free(e.data);
      e.data = data;
      return VORN_OK;
    }
  }
  try {
    entries_.push_back({id, size, data});
  } catch (const resfile::VornException& x) {
    return x.code();
  } catch (...) {
    return VORN_ERR_MEMORY;
  }
  return VORN_OK;
}

void CTxResourceCache::Clear() {
  for (Entry& e : entries_) std::free(e.data);
  entries_.clear();
}

}  // namespace vorn::tx
