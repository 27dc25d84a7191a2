// What the core instance and the parameter manager ask of the print-mode
// resource. The resource implements it; tests substitute descriptions of
// their own.
#ifndef VORN_CORE_PARAMS_PRINT_MODE_SOURCE_H
#define VORN_CORE_PARAMS_PRINT_MODE_SOURCE_H

#include <cstdint>
#include <memory>

#include "core/params/pmi_records.h"
#include "core/params/print_mode_layout.h"

namespace vorn::core {

class CPrintModeSource {
 public:
  virtual ~CPrintModeSource() = default;

  // Loads the main file and/or the override file (either may be NULL).
  virtual uint32_t LoadPrintModeResource(const char* main_path, const char* override_path) = 0;
  // What the last failed load found wrong with its file, for messages
  // ("cannot be opened", "item 0x40000007: count 2147483647 does not fit
  // its block", ...); "" when it said nothing.
  virtual const char* LoadFault() const { return ""; }
  virtual void CloseOverride() = 0;
  // Number of visible print modes of both files (a plain count).
  virtual int32_t CountPrintModes() = 0;
  virtual uint32_t EnumPrintModeIds(int32_t* buffer, int32_t capacity, int32_t* count) = 0;
  // Value of an item of a print mode; capacity and count in elements.
  virtual uint32_t GetPrintModeValue(int32_t mode, uint32_t item, void* buffer, int32_t capacity,
                                     int32_t* count) = 0;
  // Internal ids the host may query per print mode.
  virtual uint32_t GetPmInfoIds(uint32_t* buffer, int32_t capacity, int32_t* count) = 0;
  virtual uint32_t GetPmInfoValue(int32_t mode, uint32_t param, void* buffer, int32_t capacity,
                                  int32_t* count) = 0;
  // Table of PmInfoValue entries with their values; *size in: buffer bytes,
  // out: bytes needed.
  virtual uint32_t EnumPmInfoValue(int32_t mode, void* buffer, int32_t* count, int32_t* size) = 0;
  virtual uint32_t GetColorReproductions(int32_t mode, int32_t* buffer, int32_t capacity, int32_t* count) = 0;
  // ParamIDInfo records of every parameter; *size as for EnumPmInfoValue.
  virtual uint32_t EnumParamIDInfo(void* buffer, int32_t* count, int32_t* size) = 0;
  // PmParamIDInfo records of one print mode.
  virtual uint32_t EnumModeParamIDInfo(int32_t mode, void* buffer, int32_t* count, int32_t* size) = 0;
  // The parameter rule groups of the main resource.
  virtual uint32_t GetRuleGroups(ParamRuleGroups* groups) = 0;
};

// The print-mode resource of a new core instance.
std::unique_ptr<CPrintModeSource> MakePrintModeResource();

}  // namespace vorn::core

#endif
