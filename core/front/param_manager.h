// The parameter manager: the one way into the parameter store for the core.
// It fills the store from the print-mode descriptions and the INI file,
// translates the host's public ids, filters the ink lists on reading and
// keeps dependent parameters consistent on writing.
#ifndef VORN_CORE_FRONT_PARAM_MANAGER_H
#define VORN_CORE_FRONT_PARAM_MANAGER_H

#include <cstdint>
#include <string>
#include <vector>

#include "core/front/param_store.h"
#include "core/front/print_mode_source.h"

namespace vorn::core {

// One item read from the INI file: an internal id with a text or a number.
struct IniPathItem {
  uint32_t id;
  std::string text;
};
struct IniNumericItem {
  uint32_t id;
  int32_t value;
};

struct PublicIdPair {
  int32_t public_id;
  uint32_t internal_id;
};

class CParamManager {
 public:
  static constexpr size_t kMessageSize = 2048;

  CParamManager();

  void SetStore(CParamStore* store) { store_ = store; }
  void SetResource(CPrintModeSource* resource) { resource_ = resource; }
  CParamStore* GetStore() const { return store_; }
  CPrintModeSource* GetResource() const { return resource_; }
  // Text of the manager's last failure.
  const char* GetMessage() const { return message_; }

  uint32_t ConvertParamID(uint32_t public_id, uint32_t* internal_id) const;
  uint32_t ParamIdToPublic(uint32_t internal_id, int32_t* public_id) const;

  uint32_t GetValuePtr(uint32_t id, void** pointer, int check) const;
  uint32_t GetValueCount(uint32_t id, int32_t* count, int check) const;
  uint32_t GetValueCopy(uint32_t id, void* buffer, int32_t* count, int check) const;
  uint32_t ValidateValue(uint32_t id, const void* values, int32_t count) const;
  // The core's only write path for internal ids.
  uint32_t SetValueCore(uint32_t id, const void* values, int32_t count, int check);

  // Print-mode ids the host may choose (those that list the spool type, or
  // list none); refreshes parameter 259.
  uint32_t EnumPmIndex(int32_t* indices, int32_t* count);

  // Recomputes the parameters derived from others before a page ends or a
  // repeat starts.
  uint32_t UpdateDependentParams();

 private:
  char message_[kMessageSize];
  CParamStore* store_ = nullptr;
  CPrintModeSource* resource_ = nullptr;
  std::vector<IniPathItem> ini_paths_;
  std::vector<PublicIdPair> id_table_;
};

}  // namespace vorn::core

#endif
