// The parameter manager: the one way into the parameter store for the core.
// It fills the store from the print-mode descriptions and the INI file,
// translates the host's public ids, filters the ink lists on reading and
// keeps dependent parameters consistent on writing.
#ifndef VORN_CORE_PARAMS_PARAM_MANAGER_H
#define VORN_CORE_PARAMS_PARAM_MANAGER_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/platform/error_text.h"
#include "core/params/ini_config.h"
#include "core/params/param_ids.h"
#include "core/params/param_store.h"
#include "core/params/pmi_records.h"
#include "core/params/print_mode_layout.h"
#include "core/params/print_mode_source.h"
#include "vorn_host_records.h"

namespace vorn::core {

// The longest ink list a parameter holds.
inline constexpr int32_t kInkListMax = VORN_INK_NUM_MAX;

struct PublicIdPair {
  int32_t public_id;
  uint32_t internal_id;
};

// Public ids of the parameters whose description asks for the built-in
// table (113 pairs, sorted by internal id).
extern const PublicIdPair StaticPublicIdTable[113];

class CParamManager {
 public:
  CParamManager();
  CParamManager(const CParamManager&) = delete;
  CParamManager& operator=(const CParamManager&) = delete;

  void SetStore(CParamStore* store) { store_ = store; }
  void SetResource(CPrintModeSource* resource) { resource_ = resource; }
  CParamStore* GetStore() const { return store_; }
  CPrintModeSource* GetResource() const { return resource_; }
  // Text of the manager's last failure.
  const char* GetMessage() const { return message_.c_str(); }
  // The public ids in the order the descriptions came.
  const std::vector<PublicIdPair>& id_table() const { return id_table_; }

  // Fills the store: descriptions, then the INI path and numeric items.
  // NULL lists: the saved path items are applied again, no numbers.
  uint32_t InitParamManager(const std::vector<IniPathItem>* paths, const std::vector<IniNumericItem>* numbers);

  uint32_t ConvertParamID(uint32_t public_id, uint32_t* internal_id) const;
  uint32_t ParamIdToPublic(uint32_t internal_id, int32_t* public_id) const;
  static uint32_t FindStaticPublicId(uint32_t internal_id, int32_t* public_id);

  uint32_t GetValuePtr(uint32_t id, void** pointer, int check) const;
  uint32_t GetValueCount(uint32_t id, int32_t* count, int check) const;
  uint32_t GetValueCopy(uint32_t id, void* buffer, int32_t* count, int check) const;
  uint32_t ValidateValue(uint32_t id, const void* values, int32_t count) const;
  // The core's only write path for internal ids.
  uint32_t SetValueCore(uint32_t id, const void* values, int32_t count, int check);
  uint32_t ResetParam(uint32_t id, int check);
  // The stored value by its own type and count (no access check); empty
  // without a store.
  ParamValue Read(uint32_t id) const { return store_ != nullptr ? store_->Read(id) : ParamValue(); }
  // Read(id).First and Read(id).CStr.
  bool FirstValue(uint32_t id, int32_t* value) const { return Read(id).First(value); }
  const char* TextValue(uint32_t id) const { return Read(id).CStr(); }

  // Print-mode ids the host may choose (those that list the spool type, or
  // list none); refreshes parameter 259.
  uint32_t EnumPmIndex(int32_t* indices, int32_t* count);
  // Selects a print mode: its description changes, then its values, which
  // also become the parameters' defaults.
  uint32_t ApplyPrintMode(int32_t index);
  // Opens (folder given) or closes (NULL) the override print-mode file.
  uint32_t LoadPrintModeByFolder(const char* folder);
  uint32_t CheckColorReproduction(int32_t value);

  // Recomputes the parameters derived from others before a page ends or a
  // repeat starts: the print-mode rules, then the two file parameters.
  uint32_t UpdateDependentParams();
  // Rule groups: in each group the first rule whose conditions hold is
  // applied.
  uint32_t ApplyDependencyRules();
  uint32_t ApplyDependencyRule(const ParamRule& rule, int* applied);
  uint32_t MatchRuleConditions(const ParamRule& rule, int* match);
  // The target takes the bytes of the file that path_id names (its default
  // when it names none).
  uint32_t LoadFileParam(uint32_t target, uint32_t path_id);
  // The page's one-pass layer table (parameter 2314) from the halftone
  // resource; the output group count must be the head split number.
  uint32_t SetOnePassLayerData(int32_t out_group_info_num);
  // Item {0x40000019, key} of the halftone resource (parameter 264):
  // *size elements of room in, its element count out; NULL buffer asks for
  // the size. *type (when set) receives the item's value type.
  uint32_t LoadHalftoneResourceItem(uint32_t key, void* buffer, int32_t* size, uint32_t* type = nullptr);

  // Ink densities: 1591 in percent and 1555 in 1/1024 per ink of 786,
  // with the summaries 1592 (average over 787), 1593 (ink 218), 1594 (219).
  uint32_t UpdateInkDensities(const void* values, int32_t count, int mode);
  uint32_t UpdateInkAverages(const void* values, int32_t count);
  uint32_t SetInkDensityForCode(int32_t value, int32_t ink_code);
  uint32_t SetInkDensityForColorSet(int32_t value);
  // out[i] for each ink i of 786: the current value i of id (or def), the
  // ink's entry of values where codes names it. Returns the ink count.
  int32_t MergeInkValues(const int32_t* values, const int32_t* codes, int32_t code_count, int32_t* out, uint32_t id,
                         int32_t def) const;
  int32_t ClampToRange(uint32_t id, int32_t value) const;
  // Writes a value cut to the parameter's largest allowed count.
  uint32_t SetStringParam(uint32_t id, const void* values, int32_t count);
  // Sets 1623 from the calibration data (1612) and the media profile (1622)
  // after either was written.
  uint32_t CheckProfileParams(uint32_t id);

 private:
  uint32_t SetupParamRecord(const ParamIDInfo& info);
  // 0x0C000000 (and the message) when the description of id gives it
  // another value type than the core writes into it: text, or 32-bit
  // integers.
  uint32_t CheckCoreValueType(uint32_t id, bool text);
  // Print-mode selection: the mode's description changes, one change, the
  // mode's values.
  uint32_t ApplyModeParamInfo(int32_t index);
  uint32_t ApplyParamInfo(const PmParamIDInfo& change);
  uint32_t ApplyModeValues(int32_t index);
  // The record's name for messages, or NULL when the id has no record.
  const char* RecordName(uint32_t id) const;
  uint32_t FilteredCount(uint32_t id, int32_t* count, int check) const;
  uint32_t FilteredCopy(uint32_t id, void* buffer, int32_t* count, int check) const;
  uint32_t StoreWrite(uint32_t id, const void* values, int32_t count, int check);
  void Format(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // Sets the default of a record, then its value to it. Returns the default
  // write's code; *value_result is the value write's (0x05000000 for a value
  // out of range). A refusal of either leaves a message that begins with
  // what and names the record.
  uint32_t WriteDefault(uint32_t internal_id, const void* value, int32_t count, const char* what, const char* name,
                        const char* value_tail, uint32_t* value_result);

  // Copies of the filtered ink list 786 (or 787), at most 20 codes.
  int32_t InkCodes(uint32_t id, int32_t* codes) const;
  bool ListsValue(uint32_t id, int32_t a, int32_t b) const;

  platform::ErrorText message_;
  CParamStore* store_ = nullptr;
  CPrintModeSource* resource_ = nullptr;
  std::vector<IniPathItem> ini_paths_;
  std::vector<PublicIdPair> id_table_;
};

// The stored value through a manager that may be missing (then empty).
inline ParamValue ReadParam(const CParamManager* manager, uint32_t id) {
  return manager != nullptr ? manager->Read(id) : ParamValue();
}

// Parameter 289 (the INI key HT_ThreadNum), the worker threads of the band
// stages: the stored count, none when it cannot be read. ThreadNum gives 1
// for none; each stage bounds the count as its own threads and tables need.
inline std::optional<int32_t> ReadThreadNum(const CParamManager* manager) {
  int32_t n = 0;
  if (!ReadParam(manager, kParamThreadNum).First(&n)) return std::nullopt;
  return n;
}
inline int32_t ThreadNum(const CParamManager* manager) { return ReadThreadNum(manager).value_or(1); }

// The ink lists whose reads the manager filters (786, 787 and their sources
// 518, 519).
bool IsFilteredInkList(uint32_t id);

// Percent and 1/1024 units (1024 = 100 %), rounded half up, truncated
// toward zero.
int32_t PercentToQ10(int32_t v);
int32_t Q10ToPercent(int32_t v);

// The store's read callback reached through a manager (the manager is the
// first argument); 0 for a NULL manager or one without a store.
uint32_t GetManagerValueCallback(void* manager, uint32_t id, void** value, uint32_t* element_size, uint32_t* type);

}  // namespace vorn::core

#endif
