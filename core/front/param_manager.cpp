/*
 * Passes parameter reads and writes on to a store, translates between public and internal ids, and
 * lists the print modes that fit the current spool type. The store and the resource are plain
 * pointers handed in through setters and not freed here; calls that need one answer
 * VORN_ERR_INTERNAL until it is set. EnumPmIndex is where the two meet: it takes mode ids from the
 * resource, filters them by a store value and writes the resulting count back to the store.
 */
#include "core/front/param_manager.h"

#include <cstring>
#include <vector>

#include "vorn_result.h"

namespace vorn::core {

namespace {

// The first two are parameters of the store; the third is an item asked of the resource for a
// single print mode.
constexpr uint32_t kParamModeCount = 259;
constexpr uint32_t kParamSpoolType = 308;
constexpr uint32_t kItemModeSpoolTypes = 833;

// A size query without a buffer may succeed or report a small buffer, and both leave a usable
// count. The mask lets through every code of that kind, whatever its other bits.
bool IsSizeAnswer(uint32_t r) { return r == VORN_OK || (r & VORN_ERR_KIND_MASK) == VORN_ERR_BUFFER_SMALL; }

}  // namespace

CParamManager::CParamManager() { std::memset(message_, 0, sizeof message_); }

// The table is searched first, so an entry for 528 would win over the fixed pair below it. An
// unknown id leaves *internal_id untouched. No store is needed.
uint32_t CParamManager::ConvertParamID(uint32_t public_id, uint32_t* internal_id) const {
  if (internal_id == nullptr) return VORN_ERR_PARAM;
  for (const PublicIdPair& p : id_table_) {
    if (static_cast<uint32_t>(p.public_id) == public_id) {
      *internal_id = p.internal_id;
      return VORN_OK;
    }
  }
  if (public_id == 528) {
    *internal_id = 786;
    return VORN_OK;
  }
  return VORN_ERR_PARAM_OUTRANGE;
}

// Goes through the store's record rather than id_table_. A negative public_id in the record is
// answered like an unknown id.
uint32_t CParamManager::ParamIdToPublic(uint32_t internal_id, int32_t* public_id) const {
  if (public_id == nullptr) return VORN_ERR_PARAM;
  if (store_ == nullptr) return VORN_ERR_INTERNAL;
  const ParamRecord* rec = store_->FindParamRecord(internal_id);
  if (rec == nullptr || rec->public_id < 0) return VORN_ERR_PARAM_OUTRANGE;
  *public_id = rec->public_id;
  return VORN_OK;
}

uint32_t CParamManager::GetValuePtr(uint32_t id, void** pointer, int check) const {
  if (store_ == nullptr) return VORN_ERR_INTERNAL;
  return store_->GetValuePtr(id, pointer, check);
}

uint32_t CParamManager::GetValueCount(uint32_t id, int32_t* count, int check) const {
  if (store_ == nullptr) return VORN_ERR_INTERNAL;
  return store_->GetValueCount(id, count, check);
}

uint32_t CParamManager::GetValueCopy(uint32_t id, void* buffer, int32_t* count, int check) const {
  if (store_ == nullptr) return VORN_ERR_INTERNAL;
  return store_->GetValueCopy(id, buffer, count, check);
}

uint32_t CParamManager::ValidateValue(uint32_t id, const void* values, int32_t count) const {
  if (store_ == nullptr) return VORN_ERR_INTERNAL;
  return store_->ValidateValue(id, values, count);
}

// The message is cleared before anything can fail, so text from an earlier call does not outlive a
// new write.
uint32_t CParamManager::SetValueCore(uint32_t id, const void* values, int32_t count, int check) {
  std::memset(message_, 0, sizeof message_);
  if (store_ == nullptr) return VORN_ERR_INTERNAL;
  return store_->SetValue(id, values, count, check);
}

uint32_t CParamManager::UpdateDependentParams() {
  // The derived-parameter rules are not built yet: nothing depends on
  // anything, so there is nothing to recompute.
  return store_ == nullptr ? VORN_ERR_INTERNAL : VORN_OK;
}

}  // namespace vorn::core

namespace vorn::core {

// On entry *count is the room in indices, on return the number of modes. A null indices asks for
// the count alone and, when filtering works, is answered with VORN_ERR_BUFFER_SMALL.
uint32_t CParamManager::EnumPmIndex(int32_t* indices, int32_t* count) {
  if (count == nullptr) return VORN_ERR_PARAM_NOT_SUPPORT;
  if (store_ == nullptr || resource_ == nullptr) return VORN_ERR_INTERNAL;
  const int32_t modes = resource_->CountPrintModes();
  store_->SetValue(kParamModeCount, &modes, 1, 0);

  int32_t spool_count = 0;
  int32_t spool_type = 0;
  int32_t one = 1;
  // Without a readable spool type there is nothing to filter by, so the full list is returned and
  // parameter 259 keeps the unfiltered count set above.
  if (store_->GetValueCount(kParamSpoolType, &spool_count, 0) != VORN_OK || spool_count < 1 ||
      store_->GetValueCopy(kParamSpoolType, &spool_type, &one, 0) != VORN_OK) {
    return resource_->EnumPrintModeIds(indices, *count, count);
  }

  // Every mode id, then those whose spool-type list is empty or names ours.
  uint32_t result = VORN_OK;
  int32_t n = 0;
  std::vector<int32_t> ids;
  std::vector<int32_t> kept;
  uint32_t r = resource_->EnumPrintModeIds(nullptr, 0, &n);
  if (!IsSizeAnswer(r) || n < 0) {
    result = r == VORN_OK ? VORN_ERR_INTERNAL : r;
  } else {
    ids.resize(static_cast<size_t>(n));
    r = resource_->EnumPrintModeIds(ids.data(), n, &n);
    // The second call may report a different number than the first; one larger than the buffer is
    // treated as a failure, so ids is not read past its end.
    if (r != VORN_OK || n < 0 || static_cast<size_t>(n) > ids.size()) {
      result = r == VORN_OK ? VORN_ERR_INTERNAL : r;
    } else {
      for (int32_t i = 0; i < n; ++i) {
        int32_t c = 0;
        bool take = true;
        // A mode is dropped only when its list was actually read and lacks the spool type; a
        // failed query or an empty list keeps it.
        if (IsSizeAnswer(resource_->GetPrintModeValue(ids[i], kItemModeSpoolTypes, nullptr, 0, &c)) && c > 0) {
          std::vector<int32_t> types(static_cast<size_t>(c));
          if (resource_->GetPrintModeValue(ids[i], kItemModeSpoolTypes, types.data(), c, &c) == VORN_OK) {
            take = false;
            for (int32_t k = 0; k < c && k < static_cast<int32_t>(types.size()); ++k) {
              take = take || types[k] == spool_type;
            }
          }
        }
        if (take) kept.push_back(ids[i]);
      }
      const int32_t nkept = static_cast<int32_t>(kept.size());
      if (indices == nullptr) {
        result = VORN_ERR_BUFFER_SMALL;
      } else if (*count < 0) {
        result = VORN_ERR_PARAM_OUTRANGE;
      } else {
        // With 5 modes kept and room for 3, three ids are copied, *count becomes 5 and the answer
        // is VORN_ERR_BUFFER_SMALL.
        for (int32_t i = 0; i < nkept && i < *count; ++i) indices[i] = kept[static_cast<size_t>(i)];
        result = nkept > *count ? VORN_ERR_BUFFER_SMALL : VORN_OK;
      }
      *count = nkept;
    }
  }
  if (result != VORN_OK && result != VORN_ERR_BUFFER_SMALL && result != VORN_ERR_PARAM_OUTRANGE) {
    // The resource failed while filtering: answer unfiltered.
    result = resource_->EnumPrintModeIds(indices, *count, count);
  }
  // Replaces the full count stored at the start with the one reported to the caller.
  SetValueCore(kParamModeCount, count, 1, 0);
  return result;
}

}  // namespace vorn::core
