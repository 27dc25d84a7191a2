// The colour-table document in memory: a 20-byte header ("KQ", twelve
// reserved bytes, format "3", generation "5", four version characters), a
// directory of {u32 tag, u32 offset} entries after a u32 count at byte 20,
// and up to 64 tagged chunks. Lookups use the directory's tag (the later of
// two equal tags wins); a chunk's layout follows its own tag.
//
// Loading is bounded by the buffer: a header, directory, tag or chunk that
// would pass its end, an offset at or past it, or more than 64 entries
// refuse the load. Writing places chunks after the directory in entry order,
// each at a multiple of 4 bytes, with zero padding.
#ifndef VORN_HALFTONE_COLOUR_CHUNK_FILE_H
#define VORN_HALFTONE_COLOUR_CHUNK_FILE_H

#include <cstdint>

#include "halftone/colour/chunk.h"
#include "halftone/colour/chunk_types.h"

namespace vorn::colour {

inline constexpr uint32_t kChunkHeaderBytes = 20;
inline constexpr uint32_t kMaxChunkEntries = 64;

// Fields: 0 magic u8 x 2, 1 reserved u8 x 12, 2 format, 3 generation,
// 4 version u8 x 4.
class CChunkHeader : public CChunk {
 public:
  CChunkHeader();
  // "KQ", twelve zero bytes, "3", "5", "5100".
  void SetDefaults();
  // The version characters as a number (see ParseChunkVersion).
  uint32_t GetVersion() const;
};

// Fields: 0 the entry count n, 1 the 2n entry words.
class CChunkDirectory : public CChunk {
 public:
  CChunkDirectory();
  uint32_t GetEntryCount() const { return GetElement(0, 0); }
  bool SetEntryCount(uint32_t n);
  // The 8 bytes of entry i, NULL when i is not below n.
  uint8_t* GetEntry(int32_t i);
  uint32_t GetEntryTag(int32_t i) const;
  uint32_t GetEntryOffset(int32_t i) const;
  bool SetEntryOffset(int32_t i, uint32_t offset);
  // The highest index with that tag, -1 when none.
  int32_t FindEntry(uint32_t tag) const;
  // FindEntry, or a new last entry; its tag is written and its offset
  // cleared. -1 when the directory cannot grow.
  int32_t FindOrAddEntry(uint32_t tag);
  // Moves the later entries forward; other indexes change nothing.
  void RemoveEntry(int32_t i);
};

class CChunkFile {
 public:
  CChunkFile();
  virtual ~CChunkFile();
  CChunkFile(const CChunkFile&) = delete;
  CChunkFile& operator=(const CChunkFile&) = delete;

  // 1 loaded, 0 refused. Only flags 0 are accepted.
  int LoadFromBuffer(int32_t size, const uint8_t* bytes, int32_t flags);
  // Flags with bit 0 set are refused.
  int LoadFromFile(const char* name, int32_t flags);
  int SaveToFile(const char* name, int32_t flags);
  // A new empty chunk of the layout of `layoutTag` under entry `tag`
  // (replacing the chunk of a present tag in place), owned by the document;
  // NULL when it cannot be made or a 65th entry would be needed.
  CTaggedChunk* AddChunk(uint32_t tag, uint32_t layoutTag);
  // The new entry count, -1 when the tag is absent.
  int32_t RemoveChunk(uint32_t tag);
  void Reset();
  uint32_t GetChunkCount() const { return directory_.GetEntryCount(); }
  // The tag of entry index, 0 when index is not below the count.
  uint32_t GetChunkTag(int32_t index) const { return directory_.GetEntryTag(index); }
  CChunkHeader* GetHeader() { return &header_; }
  CTaggedChunk* GetChunk(uint32_t tag);

  // Sets every entry's offset and the document's size.
  int ComputeLayout(uint32_t* size);
  // Writes the document at the offsets of the last layout or load.
  int WriteToBuffer(uint32_t size, uint8_t* destination);
  // A new chunk for `tag` under this document's version; the caller owns it.
  CTaggedChunk* CreateChunk(uint32_t tag) const;

 private:
  bool Load(const uint8_t* bytes, size_t size);
  void DeleteChunks();

  CChunkHeader header_;
  CChunkDirectory directory_;
  CTaggedChunk* slots_[kMaxChunkEntries] = {};
};

}  // namespace vorn::colour

#endif
