// The halftone resources: the resource manager that answers the engines'
// resource requests, and the two readers behind it. Resources are items of a
// tagged resource file addressed by {kind, id}; the engines' resources all
// have one kind. A resource id above 100000000 names an override file in the
// resource folder ("kqmc_rsp", the id, ".plx") whose items replace up to ten
// resources of the resource file.
#ifndef VORN_HALFTONE_FRONT_RESOURCE_MANAGER_H
#define VORN_HALFTONE_FRONT_RESOURCE_MANAGER_H

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "common/resfile/double_gamma.h"
#include "common/resfile/plax_document.h"
#include "halftone/front/host_params.h"

namespace vorn::ht {

// Kind of every engine resource.
inline constexpr uint32_t kEngineResourceKind = 0x40000015;
// Kind of the resources the front reads for itself (white-print settings).
inline constexpr uint32_t kFrontResourceKind = 0x40000021;
// Resource ids above this one come with an override file.
inline constexpr uint32_t kOverrideResourceIdBase = 100000000;
// Most resources an override file replaces.
inline constexpr int32_t kOverrideIdsMax = 10;

// What both readers answer. Buffers from Get belong to the caller until it
// hands them back through Free of the same reader.
class IResourceReader {
 public:
  IResourceReader() = default;
  virtual ~IResourceReader() = default;
  IResourceReader(const IResourceReader&) = delete;
  IResourceReader& operator=(const IResourceReader&) = delete;

  virtual uint32_t Open(const char* path, const char* override_directory) = 0;
  // A new buffer with the bytes of item {kind, id}, its byte size in *size;
  // NULL (and *size untouched) when there is no such item or it cannot be
  // read.
  virtual void* Get(uint32_t kind, uint32_t id, uint32_t* size) = 0;
  // Get of an engine resource.
  virtual void* GetById(uint32_t id, uint32_t* size) { return Get(kEngineResourceKind, id, size); }
  // Releases a buffer of Get; NULL is ignored.
  virtual void Free(void* data);
  // Byte size of engine resource id without reading it: 0 and *size, or
  // 0x0A000000 (size NULL), 0x0C000000 (file or item unreadable).
  virtual uint32_t GetSize(uint32_t id, uint32_t* size) = 0;
  // What the last failed Open found wrong with a file, for messages; empty
  // when it said nothing.
  const std::string& fault() const { return fault_; }

 protected:
  std::string fault_;
};

// Reads the resource file. Every read opens the file again; nothing is
// cached.
class CResourceReader final : public IResourceReader {
 public:
  // path NULL: 0x0A000000. The override directory is not used. A file that
  // opens but is no resource document this reader knows, or holds a count
  // that does not fit its block, is refused with 0x0C000000 and fault()
  // (a damaged count is damage, not an absent item); a file that cannot be
  // opened is left to the reads, which find nothing.
  uint32_t Open(const char* path, const char* override_directory) override;
  void* Get(uint32_t kind, uint32_t id, uint32_t* size) override;
  uint32_t GetSize(uint32_t id, uint32_t* size) override;

 private:
  resfile::CPlaxDocument document_;
  std::string path_;
  bool opened_ = false;
};

// The ids an override file replaces.
class CResourceOverrideList {
 public:
  CResourceOverrideList();

  // Reads the override file of resource_id in directory. Throws
  // VornException: "VORN_ERR_PARAM" for a NULL directory, "VORN_ERR_RESOURCE"
  // when the file does not open, holds a count that does not fit its block,
  // its list cannot be counted or holds more than kOverrideIdsMax ids (with
  // *fault, when set, saying which). A child that cannot be asked for ends
  // the loading with that code (the ids before it stay). 0 on success.
  uint32_t Load(const char* directory, uint32_t resource_id, std::string* fault = nullptr);
  bool Contains(uint32_t id) const;

  int32_t count() const { return count_; }
  const int32_t* ids() const { return ids_; }
  const std::string& path() const { return path_; }

 private:
  uint32_t resource_id_ = 0;
  std::string path_;
  int32_t count_ = 0;
  int32_t ids_[kOverrideIdsMax];
  std::string directory_;
};

// Reads the replaced resources from the override file and every other one
// from the resource file.
class COverrideResourceReader final : public IResourceReader {
 public:
  explicit COverrideResourceReader(uint32_t resource_id) : resource_id_(resource_id) {}

  // Either argument NULL: 0x0A000000.
  uint32_t Open(const char* path, const char* override_directory) override;
  void* Get(uint32_t kind, uint32_t id, uint32_t* size) override;
  uint32_t GetSize(uint32_t id, uint32_t* size) override;

  const CResourceOverrideList& list() const { return list_; }

 private:
  resfile::CPlaxDocument document_;
  CResourceReader plain_;
  CResourceOverrideList list_;
  std::string directory_;
  uint32_t resource_id_;
  int32_t override_count_ = 0;
};

class CResourceEdit;

// One per initialised front. Engine reads and releases arrive through the
// engine callback table with the manager as their context.
class CResourceBase {
 public:
  CResourceBase();
  // Deletes the readers, then the editing layer.
  ~CResourceBase();
  CResourceBase(const CResourceBase&) = delete;
  CResourceBase& operator=(const CResourceBase&) = delete;

  // Opens the resources of resource id: the resource file at path and, for
  // an id above 100000000, the override file in override_directory; then
  // attaches the editing layer when the host's colour data asks for it.
  // 0x0A000000 for a NULL path or directory, 0x0C000000 for a resource or
  // override file that is damaged (fault() says where) or an override file
  // that is missing or malformed, a tagged-file code from a failing entry of
  // its list, 0x09000000 when memory is short, 0x7F000000 for any other
  // failure.
  uint32_t Open(uint32_t id, const char* path, const char* override_directory,
                const CHostParams& host);
  // What the failed Open found wrong with which file: "<path>: item
  // 0x40000015/0x00000003: count 2147483647 does not fit its block"; empty
  // when it said nothing.
  const std::string& fault() const { return fault_; }

  // The engines' reads: engine resource id, or NULL. Through the editing
  // layer while the selector is 255 and a layer is attached.
  void* GetResource(uint32_t id, uint32_t* size);
  // The front's reads of other kinds, always from the reader.
  void* GetResourceOfKind(uint32_t kind, uint32_t id, uint32_t* size);
  // Hands a buffer of either read back; NULL does nothing.
  void ReleaseResource(void* data);

  // 255: engine reads go through the editing layer when one is attached;
  // any other value sends them to the reader directly.
  void SetSelector(uint32_t value) { selector_ = value; }
  uint32_t selector() const { return selector_; }

  // The parameters of the initialisation in progress, for the layer; NULL
  // when it ends.
  void BindHost(const CHostParams* host);
  // Where the layer's failure texts go.
  void SetErrorSink(std::function<void(const char*)> sink);

  bool has_edit_layer() const { return edit_ != nullptr; }
  const CResourceEdit* edit_layer() const { return edit_.get(); }
  // 1 when a preparatory engine pass would let the layer prepare its
  // tables: a layer whose cache is empty, and the host parameters allow it.
  int32_t DualInitializeCheck(const CHostParams& host) const;
  // Whether these host parameters need a new manager and layer.
  bool NeedsEditRebuild(const CHostParams& host) const;

  // The front's ink data, forwarded to the layer; nothing without one.
  void SetOutputInkCodes(int32_t count, const uint8_t* codes);
  void SetInkGammaEnds(int32_t count, const int32_t* dg_sml0, const int32_t* dg_sml255);
  void SetDutyValues(int32_t count, const int32_t* values);
  void SetGammaTables(resfile::CDoubleGammaTables* tables);

  IResourceReader* current_reader() const { return current_; }

 private:
  std::unique_ptr<CResourceReader> plain_;
  std::unique_ptr<COverrideResourceReader> override_;
  IResourceReader* current_ = nullptr;
  std::unique_ptr<CResourceEdit> edit_;
  uint32_t selector_ = 255;
  std::string fault_;
};

// The calibration index from which the front builds its double-gamma
// tables: -1 (none) for an ink-plane image (data type 3) when host 308 is 5,
// else the first word of host 1628, -1 when it is absent.
int32_t CalibrationIndex(const CHostParams& host);

// The override file of resource id in directory: directory, '/',
// "kqmc_rsp", the id as a signed decimal number, ".plx".
std::string OverrideFilePath(const std::string& directory, uint32_t resource_id);

}  // namespace vorn::ht

#endif
