// The weave instance's resource cache: reads items {0x40000016, id} of the
// weave resource file through the PLAX reader, and keeps blocks that the
// instance stored in it (the expanded resource 256).
//
// An entry's block belongs to the cache. A block that Fetch returns and that
// is not an entry's belongs to the caller and goes back through Release.
// Blocks come from malloc; a block given to Store is freed with free.
#ifndef VORN_WEAVE_TX_RESOURCE_CACHE_H
#define VORN_WEAVE_TX_RESOURCE_CACHE_H

#include <cstdint>
#include <string>
#include <vector>

#include "common/resfile/plax_document.h"

namespace vorn::tx {

// Directory of the weave resources in the resource file.
inline constexpr uint32_t kWeaveResourceDirectory = 0x40000016;
inline constexpr uint32_t kWeaveTablesId = 256;

class CTxResourceCache {
 public:
  CTxResourceCache() = default;
  ~CTxResourceCache();
  CTxResourceCache(const CTxResourceCache&) = delete;
  CTxResourceCache& operator=(const CTxResourceCache&) = delete;

  // Keeps a copy of the path (the core's store may change the text later).
  // 0x0A000000 for NULL.
  uint32_t SetPath(const char* path);
  // Opens the file once and checks its header and every count against its
  // block: true when it is sound or cannot be opened at all (its items are
  // then absent), false with *fault naming what is wrong, so that a damaged
  // item is never fetched as if it were absent.
  bool CheckFile(std::string* fault);
  const std::string& path() const { return path_; }

  // The block of resource id and its byte count; NULL with *size 0 when it
  // cannot be had. A cached entry is returned as it is; any other id is read
  // from the file into a new block.
  uint8_t* Fetch(uint32_t id, uint32_t* size);
  // NULL is ignored; an entry's block stays; any other block is freed.
  void Release(const uint8_t* block);
  // Takes data (size bytes) as the entry of id, freeing a block it replaces.
  // 0, or 0x09000000 when the list cannot grow (data then stays the
  // caller's).
  uint32_t Store(uint32_t id, uint8_t* data, uint32_t size);
  // Frees every entry's block and empties the list.
  void Clear();

 private:
  struct Entry {
    uint32_t id;
    uint32_t size;
    uint8_t* data;
  };
  uint8_t* ReadItem(uint32_t id, uint32_t* size);

  resfile::CPlaxDocument document_;
  std::string path_;
  bool has_path_ = false;
  std::vector<Entry> entries_;
};

}  // namespace vorn::tx

#endif
