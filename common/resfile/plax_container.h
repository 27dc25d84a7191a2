// The two containers behind a PLAX document's root.
//
// CPlaxDirectory holds a directory tree in memory, supports every change and
// writes itself back. CPlaxFileIndex keeps only where the stored document is
// (a file path or a private copy of a block) and walks the stored bytes again
// for each query; it reads but never changes.
//
// Paths are arrays of u32 ids ended by kPlaxPathEnd. A directory path names a
// directory (the lone kPlaxPathEnd is the starting directory); an item path
// holds at least one id. `start`, when set, points to a handle from
// GetSubDirectory of the same container, and paths are resolved from there.
//
// Every operation returns 0 or a PLAX_ERR_ code and never throws.
#ifndef VORN_RESFILE_PLAX_CONTAINER_H
#define VORN_RESFILE_PLAX_CONTAINER_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/resfile/plax_format.h"
#include "common/resfile/plax_stream.h"
#include "common/resfile/plax_value.h"

namespace vorn::resfile {

using PlaxValueList = std::vector<CPlaxValueBuffer>;

class CPlaxContainer {
 public:
  virtual ~CPlaxContainer() = default;
  // Reads the directory block at the stream's position.
  virtual uint32_t Parse(CPlaxStream* stream) = 0;
  // Writes the directory block at the stream's position.
  virtual uint32_t Write(CPlaxStream* stream) = 0;
  virtual uint32_t FindItem(const uint32_t* path, CPlaxValue** item, const PlaxDirHandle* start) = 0;
  virtual uint32_t AddItem(const uint32_t* path, CPlaxValue* source) = 0;
  virtual uint32_t DeleteItem(const uint32_t* path) = 0;
  virtual uint32_t MoveChild(const uint32_t* path, int32_t from, int32_t to) = 0;
  virtual uint32_t SortChildren(const uint32_t* path, int descending) = 0;
  virtual uint32_t GetAllValuesAt(int32_t index, PlaxValueList* values, const PlaxDirHandle* start) = 0;
  virtual uint32_t GetAllValues(const uint32_t* path, PlaxValueList* values, const PlaxDirHandle* start) = 0;
  // type and count of the item; with a buffer of `capacity` elements also
  // its data. A NULL buffer or capacity 0 is the size query:
  // PLAX_ERR_INSUFFICENT_BUFFER for a non-empty item. A count is only
  // answered when the document holds that many elements, so a buffer sized
  // by it is never larger than the item's bytes.
  virtual uint32_t GetValue(const uint32_t* path, uint32_t* type, uint32_t* count, void* buffer, uint32_t capacity,
                            const PlaxDirHandle* start) = 0;
  virtual uint32_t SetValue(const uint32_t* path, uint32_t type, const void* data, uint32_t count) = 0;
  virtual uint32_t GetWriteSize(uint32_t* size) = 0;
  virtual uint32_t GetChildInfo(const uint32_t* path, int32_t index, uint32_t* id, uint32_t* type, uint32_t* count,
                                const PlaxDirHandle* start) = 0;
  virtual uint32_t GetChildCount(const uint32_t* path, uint32_t* count, const PlaxDirHandle* start) = 0;
  virtual uint32_t GetSubDirectory(const uint32_t* path, PlaxDirHandle* handle) = 0;
  virtual void Clear() = 0;
};

class CPlaxDirectory : public CPlaxContainer {
 public:
  CPlaxDirectory() = default;
  ~CPlaxDirectory() override;
  CPlaxDirectory(const CPlaxDirectory&) = delete;
  CPlaxDirectory& operator=(const CPlaxDirectory&) = delete;

  // Merges the block into the directory by id: a repeated id keeps its first
  // position and takes the last value. The block and everything it names
  // must lie within the stream's bytes; see ParseBlock.
  uint32_t Parse(CPlaxStream* stream) override;
  uint32_t Write(CPlaxStream* stream) override;
  uint32_t FindItem(const uint32_t* path, CPlaxValue** item, const PlaxDirHandle* start) override;
  uint32_t AddItem(const uint32_t* path, CPlaxValue* source) override;
  uint32_t DeleteItem(const uint32_t* path) override;
  uint32_t MoveChild(const uint32_t* path, int32_t from, int32_t to) override;
  uint32_t SortChildren(const uint32_t* path, int descending) override;
  uint32_t GetAllValuesAt(int32_t, PlaxValueList*, const PlaxDirHandle*) override { return PLAX_ERR_NOTSUPPORT; }
  uint32_t GetAllValues(const uint32_t*, PlaxValueList*, const PlaxDirHandle*) override { return PLAX_ERR_NOTSUPPORT; }
  uint32_t GetValue(const uint32_t* path, uint32_t* type, uint32_t* count, void* buffer, uint32_t capacity,
                    const PlaxDirHandle* start) override;
  uint32_t SetValue(const uint32_t* path, uint32_t type, const void* data, uint32_t count) override;
  uint32_t GetWriteSize(uint32_t* size) override;
  uint32_t GetChildInfo(const uint32_t* path, int32_t index, uint32_t* id, uint32_t* type, uint32_t* count,
                        const PlaxDirHandle* start) override;
  uint32_t GetChildCount(const uint32_t* path, uint32_t* count, const PlaxDirHandle* start) override;
  uint32_t GetSubDirectory(const uint32_t* path, PlaxDirHandle* handle) override;
  void Clear() override;

  // The child at index (still owned by the directory).
  virtual uint32_t GetChildAt(int32_t index, CPlaxValue** item);

  size_t child_count() const { return children_.size(); }

 private:
  friend class CPlaxDirectoryValue;

  // Parses the block at position p whose bytes end at `end`, `depth` levels
  // below the first block parsed.
  void ParseBlock(CPlaxStream* s, uint64_t p, uint64_t end, int depth);
  void WriteBlock(CPlaxStream* s);
  uint64_t WriteSize() const;
  CPlaxValue* FindChild(uint32_t id, size_t* index) const;
  CPlaxDirectory* ResolveStart(const PlaxDirHandle* start);
  bool Contains(const CPlaxDirectory* dir) const;
  CPlaxDirectory* WalkDirectory(const uint32_t* path, const PlaxDirHandle* start);
  CPlaxDirectory* LocateItem(const uint32_t* path, const PlaxDirHandle* start, size_t* index);
  void SetValueAt(const uint32_t* path, uint32_t type, const void* data, uint32_t count);

  std::vector<std::unique_ptr<CPlaxValue>> children_;
};

class CPlaxFileIndex : public CPlaxContainer {
 public:
  CPlaxFileIndex() = default;
  ~CPlaxFileIndex() override = default;

  uint32_t Parse(CPlaxStream*) override { return 0; }
  uint32_t Write(CPlaxStream*) override { return PLAX_ERR_NOTSUPPORT; }
  uint32_t FindItem(const uint32_t*, CPlaxValue**, const PlaxDirHandle*) override { return PLAX_ERR_NOTSUPPORT; }
  uint32_t AddItem(const uint32_t*, CPlaxValue*) override { return PLAX_ERR_NOTSUPPORT; }
  uint32_t DeleteItem(const uint32_t*) override { return PLAX_ERR_NOTSUPPORT; }
  uint32_t MoveChild(const uint32_t*, int32_t, int32_t) override { return PLAX_ERR_NOTSUPPORT; }
  uint32_t SortChildren(const uint32_t*, int) override { return PLAX_ERR_NOTSUPPORT; }
  uint32_t GetAllValuesAt(int32_t index, PlaxValueList* values, const PlaxDirHandle* start) override;
  uint32_t GetAllValues(const uint32_t* path, PlaxValueList* values, const PlaxDirHandle* start) override;
  uint32_t GetValue(const uint32_t* path, uint32_t* type, uint32_t* count, void* buffer, uint32_t capacity,
                    const PlaxDirHandle* start) override;
  uint32_t SetValue(const uint32_t*, uint32_t, const void*, uint32_t) override { return PLAX_ERR_NOTSUPPORT; }
  uint32_t GetWriteSize(uint32_t*) override { return PLAX_ERR_NOTSUPPORT; }
  uint32_t GetChildInfo(const uint32_t* path, int32_t index, uint32_t* id, uint32_t* type, uint32_t* count,
                        const PlaxDirHandle* start) override;
  uint32_t GetChildCount(const uint32_t* path, uint32_t* count, const PlaxDirHandle* start) override;
  // The handle is the absolute position of the sub-directory's block.
  uint32_t GetSubDirectory(const uint32_t* path, PlaxDirHandle* handle) override;
  // Releases the memory copy; the path stays.
  void Clear() override;

  // Binds the index to a file; the file is opened by each query.
  virtual uint32_t OpenFile(const char* path);
  // Binds the index to a private copy of the block.
  virtual uint32_t OpenMemory(const void* data, size_t size);
  // Walks the whole stored tree (at most kPlaxMaxDepth levels) and checks
  // every count against the block that holds it. 0, or PLAX_ERR_FILE_READ
  // with *fault naming the first directory or item that does not fit (a
  // stored document that cannot be opened gives its own code).
  uint32_t CheckCounts(std::string* fault);

 private:
  template <class Query>
  uint32_t QueryStored(const PlaxDirHandle* start, Query&& query);

  bool from_memory_ = false;
  std::vector<uint8_t> copy_;
  std::string path_;
};

}  // namespace vorn::resfile

#endif
