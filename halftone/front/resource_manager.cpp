/*
 * Reads halftone resources from PLAX files and spares the caller from knowing whether a table
 * comes from the resource file, an override file or the editing layer. Open picks one of two
 * readers by resource id, lets it check its files and attaches the layer if the host parameters
 * call for one. GetResource then goes through the layer or straight to the reader, and buffers
 * come back through ReleaseResource. The readers keep paths rather than open files: each read
 * opens the document and closes it again. Ink data and host bindings are passed to the layer, so
 * they have an effect only after Open has attached one.
 */
#include "halftone/front/resource_manager.h"

#include <new>
#include <string>
#include <utility>

#include "common/codec/byte_cursor.h"
#include "common/platform/platform.h"
#include "common/platform/try_make.h"
#include "common/resfile/base.h"
#include "common/resfile/plax_format.h"
#include "common/resfile/vorn_exception.h"
#include "halftone/front/module_result.h"
#include "halftone/front/resource_edit.h"

namespace vorn::ht {

namespace {

using resfile::kPlaxPathEnd;
using resfile::PLAX_ERR_INSUFFICENT_BUFFER;
using resfile::PLAX_ERR_NOTSUPPORT;

// Halftone resources are opened so that every query reads the file again.
constexpr uint32_t kReadMode = 0;

// ItemBytes and CResourceBase::Open catch this exception and return a code instead.
[[noreturn]] void ThrowResource() { throw resfile::VornException(kErrResource, "VORN_ERR_RESOURCE"); }

// Byte size of a value of count elements of type; false when the type has
// no element size or the value is too large to hand out.
bool ValueBytes(uint32_t type, uint32_t count, uint32_t* bytes) {
  const uint32_t element = resfile::PlaxTypeSize(type);
  uint64_t total = 0;
  if (element == 0 || !codec::CheckedMul<uint64_t>(count, element, &total)) return false;
  if (total < 1 || total >= static_cast<uint64_t>(kSizeLimit)) return false;
  *bytes = static_cast<uint32_t>(total);
  return true;
}

// Reads item {kind, id} of the file at path into a new buffer: the buffer
// and *size, or NULL with *size untouched. The buffer holds every element
// of the item, whatever their width.
void* ReadItem(resfile::CPlaxDocument& document, const std::string& path, uint32_t kind, uint32_t id,
               uint32_t* size) {
  void* data = nullptr;
  uint32_t bytes = 0;
  if (document.OpenPlaxDocument(path.c_str(), kReadMode) == kResultOk) {
    const uint32_t item[] = {kind, id, kPlaxPathEnd};
    uint32_t type = 0, count = 0;
    // Without a buffer the call only reports type and count, and both codes count as an answer.
    // For 300 elements of 4 bytes the buffer gets 1200 bytes, while the second call is told 300,
    // since it counts in elements.
    const uint32_t rc = document.GetItemValue(item, &type, &count, nullptr, 0, nullptr);
    if ((rc == kResultOk || rc == PLAX_ERR_INSUFFICENT_BUFFER) && ValueBytes(type, count, &bytes)) {
      data = resfile::SafeCalloc(bytes, 1);
      uint32_t read_type = 0, read_count = 0;
      // A read that brings another count than announced is dropped as a whole, since the zeroed
      // rest of the buffer would pass for data.
      if (data != nullptr &&
          (document.GetItemValue(item, &read_type, &read_count, data, count, nullptr) != kResultOk ||
           read_count != count)) {
        resfile::SafeFree(data);
        data = nullptr;
      }
    }
  }
  // Runs on each path, a failed open included, because the document object is used again for the
  // next read.
  document.ClosePlaxDocument();
  if (data != nullptr) *size = bytes;
  return data;
}

// Byte size of engine resource id of the file at path without reading it.
uint32_t ItemBytes(resfile::CPlaxDocument& document, const std::string& path, uint32_t id,
                   uint32_t* size) {
  if (size == nullptr) return kErrParam;
  try {
    if (document.OpenPlaxDocument(path.c_str(), kReadMode) != kResultOk) {
      document.ClosePlaxDocument();
      return kErrResource;
    }
    const uint32_t item[] = {kEngineResourceKind, id, kPlaxPathEnd};
    uint32_t type = 0, count = 0;
    const uint32_t rc = document.GetItemValue(item, &type, &count, nullptr, 0, nullptr);
    // Closed before the result is judged, because ThrowResource would skip a later close.
    document.ClosePlaxDocument();
    if (rc != kResultOk && rc != PLAX_ERR_INSUFFICENT_BUFFER) ThrowResource();
    uint32_t bytes = 0;
    // An item without elements is a valid answer of 0 bytes, but ValueBytes refuses a total of 0,
    // so the count is tested first.
    if (count > 0 && !ValueBytes(type, count, &bytes)) ThrowResource();
    *size = bytes;
    return kResultOk;
  } catch (const resfile::VornException&) {
    return kErrResource;
  } catch (...) {
    return kErrInternal;
  }
}

}  // namespace

// Id 70001 gives kqmc_rsp70001.plx, and id 4294967295 gives kqmc_rsp-1.plx.
std::string OverrideFilePath(const std::string& directory, uint32_t resource_id) {
  // The id is written as the signed decimal number of its 32 bits.
  return platform::JoinPath(directory, "kqmc_rsp" +
                                           std::to_string(static_cast<int32_t>(resource_id)) +
                                           ".plx");
}

int32_t CalibrationIndex(const CHostParams& host) {
  const auto first = [&](uint32_t id, int32_t* v) {
    HostValue value;
    return host.Read(id, &value) == kResultOk && value.Present() && value.FirstInt(v);
  };
  int32_t v = 0;
  const IMAGE_INFO* image = host.selected_image();
  // For data type 3 with spool type 5 the host's index is not consulted. The result is the -1 that
  // also stands for a missing index, so callers treat both cases alike.
  if (image != nullptr && image->data_type == 3 && first(kHostSpoolType, &v) && v == 5) return -1;
  return first(kHostCalibIndex, &v) ? v : -1;
}

// ---- Readers ----------------------------------------------------------------

void IResourceReader::Free(void* data) { resfile::SafeFree(data); }

namespace {

// Opens the file once and walks its counts: 0 when it is sound or cannot be
// opened at all, else the PLAX code with *fault.
uint32_t CheckResourceFile(const std::string& path, std::string* fault) {
  resfile::CPlaxDocument document;
  uint32_t rc = document.OpenPlaxDocument(path.c_str(), kReadMode);
  // A file that can't be opened passes this check, so CResourceReader::Open succeeds for it and a
  // later Get returns NULL if it still can't be opened.
  if (rc == resfile::PLAX_ERR_FILE_OPEN) return kResultOk;
  if (rc == kResultOk) rc = document.CheckItemCounts();
  if (rc != kResultOk) *fault = path + ": " + document.fault();
  return rc;
}

}  // namespace

uint32_t CResourceReader::Open(const char* path, const char* override_directory) {
  (void)override_directory;
  if (path == nullptr) return kErrParam;
  fault_.clear();
  path_ = path;
  // Cleared before the check, so that after a failed reopening Get and GetSize refuse to read the
  // new path. The flag marks a checked path, not an open file.
  opened_ = false;
  if (CheckResourceFile(path_, &fault_) != kResultOk) return kErrResource;
  opened_ = true;
  return kResultOk;
}

void* CResourceReader::Get(uint32_t kind, uint32_t id, uint32_t* size) {
  if (size == nullptr || !opened_) return nullptr;
  return ReadItem(document_, path_, kind, id, size);
}

uint32_t CResourceReader::GetSize(uint32_t id, uint32_t* size) {
  if (size == nullptr) return kErrParam;
  if (!opened_) return kErrResource;
  return ItemBytes(document_, path_, id, size);
}

CResourceOverrideList::CResourceOverrideList() {
  for (int32_t& id : ids_) id = -1;
}

uint32_t CResourceOverrideList::Load(const char* directory, uint32_t resource_id, std::string* fault) {
  if (directory == nullptr) throw resfile::VornException(kErrParam, "VORN_ERR_PARAM");
  resource_id_ = resource_id;
  directory_ = directory;
  path_ = OverrideFilePath(directory_, resource_id_);

  resfile::CPlaxDocument document;
  // Here a file that can't be opened is an error, in contrast to the check of the plain resource
  // file.
  if (document.OpenPlaxDocument(path_.c_str(), kReadMode) != kResultOk || document.CheckItemCounts() != kResultOk) {
    if (fault != nullptr) *fault = path_ + ": " + document.fault();
    ThrowResource();
  }
  const uint32_t directory_path[] = {kEngineResourceKind, kPlaxPathEnd};
  uint32_t children = 0;
  const uint32_t rc = document.GetChildCount(directory_path, &children, nullptr);
  // This code is taken as a file that replaces nothing, so each resource then comes from the
  // resource file.
  if (rc == PLAX_ERR_NOTSUPPORT) {
    children = 0;
  } else if (rc != kResultOk) {
    ThrowResource();
  }
  // A file that replaces more resources than the list holds is refused
  // rather than read in part.
  if (children > static_cast<uint32_t>(kOverrideIdsMax)) ThrowResource();
  count_ = 0;
  for (uint32_t i = 0; i < children; ++i) {
    uint32_t id = 0, type = 0, count = 0;
    const uint32_t child =
        document.GetChildInfo(directory_path, static_cast<int32_t>(i), &id, &type, &count, nullptr);
    if (child != kResultOk) return child;
    // Ids are stored signed and cast back in Contains, so those above 2147483647 still match. Only
    // the first count_ slots are searched, which keeps the -1 of an unused slot from matching id
    // 4294967295.
    ids_[count_++] = static_cast<int32_t>(id);
  }
  document.ClosePlaxDocument();
  return kResultOk;
}

bool CResourceOverrideList::Contains(uint32_t id) const {
  for (int32_t i = 0; i < count_; ++i) {
    if (static_cast<uint32_t>(ids_[i]) == id) return true;
  }
  return false;
}

uint32_t COverrideResourceReader::Open(const char* path, const char* override_directory) {
  if (path == nullptr || override_directory == nullptr) return kErrParam;
  directory_ = override_directory;
  fault_.clear();
  uint32_t rc = plain_.Open(path, override_directory);
  if (rc != kResultOk) {
    fault_ = plain_.fault();
    return rc;
  }
  // Load reports some failures by exception, which passes through here to CResourceBase::Open. For
  // a file that fails its check the text is in fault_ before the throw, so it can still be fetched
  // there.
  rc = list_.Load(override_directory, resource_id_, &fault_);
  if (rc != kResultOk) return rc;
  override_count_ = list_.count();
  return kResultOk;
}

void* COverrideResourceReader::Get(uint32_t kind, uint32_t id, uint32_t* size) {
  if (size == nullptr) return nullptr;
  // A resource the override file does not replace comes from the resource
  // file under the kind that was asked for.
  if (!list_.Contains(id)) return plain_.Get(kind, id, size);
  return ReadItem(document_, list_.path(), kind, id, size);
}

uint32_t COverrideResourceReader::GetSize(uint32_t id, uint32_t* size) {
  if (size == nullptr) return kErrParam;
  // The choice between the two files has to be the one Get makes, or the size would belong to
  // another table.
  if (!list_.Contains(id)) return plain_.GetSize(id, size);
  return ItemBytes(document_, list_.path(), id, size);
}

// ---- Manager ----------------------------------------------------------------

CResourceBase::CResourceBase() = default;

CResourceBase::~CResourceBase() {
  // The layer's destructor uses its block and its write access but not its reader pointer, so the
  // readers can go first.
  plain_.reset();
  override_.reset();
  current_ = nullptr;
  edit_.reset();
}

uint32_t CResourceBase::Open(uint32_t id, const char* path, const char* override_directory,
                             const CHostParams& host) {
  if (path == nullptr) return kErrParam;
  fault_.clear();
  try {
    if (id > kOverrideResourceIdBase) {
      if (override_ == nullptr) override_ = platform::TryMake<COverrideResourceReader>(id);
      current_ = override_.get();
    } else {
      if (plain_ == nullptr) plain_ = platform::TryMake<CResourceReader>();
      current_ = plain_.get();
    }
    if (current_ == nullptr) return kErrParam;
    const uint32_t rc = current_->Open(path, override_directory);
    if (rc != kResultOk) {
      fault_ = current_->fault();
      return rc;
    }
    // The layer keeps a bare pointer to the reader, so it is made only after the reader has
    // opened. It is also bound to the caller's parameters, which have to stay alive until BindHost
    // replaces or clears them.
    if (ShouldAttachEdit(host) != 0) {
      edit_ = platform::TryMake<CResourceEdit>(current_, host);
      if (edit_ == nullptr) return kErrMemory;
      edit_->BindHost(&host);
    }
    return kResultOk;
  } catch (const resfile::VornException& e) {
    if (current_ != nullptr) fault_ = current_->fault();
    return e.code();
  } catch (const std::bad_alloc&) {
    return kErrMemory;
  } catch (...) {
    return kErrInternal;
  }
}

void* CResourceBase::GetResource(uint32_t id, uint32_t* size) {
  // With a selector other than 255 the stored table is returned even when a layer is attached;
  // ReleaseResource still works for it, as the layer frees what it hasn't cached.
  if (edit_ != nullptr && selector_ == 255) return edit_->GetResource(id, size);
  if (current_ == nullptr) return nullptr;
  return current_->GetById(id, size);
}

// Goes past the layer, so the result is the table as stored, even for an id that has a rebuilt
// one.
void* CResourceBase::GetResourceOfKind(uint32_t kind, uint32_t id, uint32_t* size) {
  if (current_ == nullptr) return nullptr;
  return current_->Get(kind, id, size);
}

void CResourceBase::ReleaseResource(void* data) {
  if (data == nullptr) return;
  // With a layer attached the buffer may be a cached one that has to stay, and only the layer can
  // tell.
  if (edit_ != nullptr) {
    edit_->ReleaseResource(data);
  } else if (current_ != nullptr) {
    current_->Free(data);
  }
}

void CResourceBase::BindHost(const CHostParams* host) {
  if (edit_ != nullptr) edit_->BindHost(host);
}

void CResourceBase::SetErrorSink(std::function<void(const char*)> sink) {
  if (edit_ != nullptr) edit_->SetErrorSink(std::move(sink));
}

int32_t CResourceBase::DualInitializeCheck(const CHostParams& host) const {
  // A layer that already holds a rebuilt table no longer qualifies for the preparatory pass.
  if (edit_ == nullptr || !edit_->CacheEmpty()) return 0;
  return CanPreCreate(host);
}

bool CResourceBase::NeedsEditRebuild(const CHostParams& host) const {
  // The qualifier is needed because inside the class the member of the same name hides the free
  // function.
  return ht::NeedsEditRebuild(*this, host) != 0;
}

void CResourceBase::SetOutputInkCodes(int32_t count, const uint8_t* codes) {
  if (edit_ != nullptr) edit_->SetOutputInkCodes(count, codes);
}

void CResourceBase::SetInkGammaEnds(int32_t count, const int32_t* dg_sml0, const int32_t* dg_sml255) {
  if (edit_ != nullptr) edit_->SetInkGammaEnds(count, dg_sml0, dg_sml255);
}

void CResourceBase::SetDutyValues(int32_t count, const int32_t* values) {
  if (edit_ != nullptr) edit_->SetDutyValues(count, values);
}

// Only the pointer is passed on, so the tables have to live as long as the layer may edit with
// them or NeedsEditRebuild may compare them.
void CResourceBase::SetGammaTables(resfile::CDoubleGammaTables* tables) {
  if (edit_ != nullptr) edit_->SetGammaTables(tables);
}

}  // namespace vorn::ht
