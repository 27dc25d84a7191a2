// The colour-table reader: one colour-table document seen as one table.
//
// A loaded document holds either the 8-bit family ("clut" with "mlut",
// "cgry", "gmcn") or the 16-bit family ("wlut" with "wmlt", "wgry",
// "wgcn"), never both, and an "rstp" chunk; every other chunk passes through
// unchanged. The reader answers the geometry of the table chunk, hands its
// values out as u32 numbers from a cache, stores rebuilt values, and writes
// the document again, optionally converted to the other family.
//
// Getters answer -1 or NULL when nothing is loaded, when the table chunk is
// missing or when an index lies outside the table. Nothing throws.
#ifndef VORN_HALFTONE_COLOUR_LUT_READER_H
#define VORN_HALFTONE_COLOUR_LUT_READER_H

#include <cstdint>

#include "halftone/colour/chunk_file.h"
#include "halftone/colour/chunk_types.h"

namespace vorn::colour {

inline constexpr int32_t kLutKindNone = 0;
inline constexpr int32_t kLutKindNarrow = 1;  // "clut"
inline constexpr int32_t kLutKindWide = 2;    // "wlut"

// Write modes: as it is, narrowed to the 8-bit family, widened to 16 bits.
inline constexpr int32_t kLutWriteAsIs = 0;
inline constexpr int32_t kLutWriteNarrow = 1;
inline constexpr int32_t kLutWriteWide = 2;

class CLutReader {
 public:
  CLutReader() = default;
  virtual ~CLutReader();
  CLutReader(const CLutReader&) = delete;
  CLutReader& operator=(const CLutReader&) = delete;

  // 1 loaded; 0 refused, the reader empty (unchanged for a size below 1 or
  // NULL bytes).
  int Load(int32_t size, const uint8_t* bytes);
  void Reset();
  // 1 when the chunks form one family with its table chunk.
  int CheckTagSet();
  // Sets the kind from the table chunk present; 0 without "rstp" or without
  // exactly one of "clut" and "wlut" (the kind then stays as it was).
  int ReadKind();
  int32_t GetKind() const { return kind_; }

  int32_t GetInputCount();
  int32_t GetOutputCount();
  int32_t GetGridSize(int32_t axis);
  // Points into the table chunk; dies with any change that moves its bytes.
  const uint8_t* GetOutputInkCodes();
  // A byte for kind 1, a 16-bit value for kind 2.
  int32_t GetGridValue(int32_t axis, int32_t index);
  // O x G(0) x ... x G(I-1) values, node after node; NULL unless I is 3 or
  // 4. The cache lives until SetTableValues, Reset, Load, a conversion or
  // destruction.
  uint32_t* GetTableValues();
  // The O values of node n inside the cache.
  uint32_t* GetTableNode(int32_t node);
  // Stores the low 8 (kind 1) or 16 (kind 2) bits of each value; a table
  // whose I is not 3 or 4 takes nothing and still succeeds. Drops the cache
  // (values may be the cache itself).
  int SetTableValues(const uint32_t* values);

  // Lays the document out; must follow the last change and precede Write.
  int GetDocumentSize(uint32_t* size);
  // Mode 0 writes the document as laid out. Modes 1 and 2 first convert
  // (when the document is of the other family), lay it out again and write
  // only when `size` holds the new total; otherwise 0, the document stays
  // converted and GetDocumentSize gives the size a second write needs.
  int Write(uint8_t* destination, int32_t size, int32_t mode);

  // The 8-bit family becomes the 16-bit one and the reverse; 1 done. A
  // failure part-way leaves the pairs converted so far converted.
  int ConvertToWide();
  int ConvertToNarrow();

  CChunkFile* GetDocument() { return &doc_; }

 private:
  CTableChunk* TableChunk();
  // O x G(0) x ... for a table of 3 or 4 inputs; false otherwise.
  bool TableValueCount(CTableChunk* table, uint64_t* count);
  void DropCache();

  int32_t kind_ = kLutKindNone;
  uint32_t* cache_ = nullptr;
  uint64_t cacheCount_ = 0;
  CChunkFile doc_;
};

// The pair conversions on a document: each makes the chunk of the other
// family (appended to the directory unless its tag is present), fills it
// from the old one and removes the old one; 1 done, 0 when the source is
// missing or the new chunk cannot be set up. The table pairs refuse an I
// other than 3 or 4 and then leave the document as it was.
int ConvertClutToWlut(CChunkFile& doc);
int ConvertMlutToWmlt(CChunkFile& doc);
int ConvertCgryToWgry(CChunkFile& doc);
int ConvertGmcnToWgcn(CChunkFile& doc);
int ConvertWlutToClut(CChunkFile& doc);
int ConvertWmltToMlut(CChunkFile& doc);
int ConvertWgryToCgry(CChunkFile& doc);
int ConvertWgcnToGmcn(CChunkFile& doc);

// The chunk under `tag` when it has layout T with `valueBytes`-byte values;
// NULL otherwise (a directory entry may name a chunk of another layout).
template <class T>
T* FindTypedChunk(CChunkFile& doc, uint32_t tag, uint32_t valueBytes) {
  auto* chunk = dynamic_cast<T*>(doc.GetChunk(tag));
  return chunk != nullptr && chunk->GetValueBytes() == valueBytes ? chunk : nullptr;
}

}  // namespace vorn::colour

#endif
