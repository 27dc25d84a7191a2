// The print-mode resource of a core instance: the main document (kind
// "PMID", INI key PM) and an optional override document (kind "KQMI",
// "kqmc_pmi.plx" in a folder the host names), read through two cached
// readers. Print-mode ids at or above kOverrideModeIdBase belong to the
// override document; what an override mode does not hold itself comes from
// the main mode it names as its base.
//
// The same class checks the kind tag of other resource files (halftone
// resource "QAR", weave resource "TXR") before their paths are handed on.
//
// Every operation that returns a code answers a core result code: the
// readers' PLAX codes pass through MapPlaxError.
#ifndef VORN_CORE_PARAMS_PRINT_MODE_RESOURCE_H
#define VORN_CORE_PARAMS_PRINT_MODE_RESOURCE_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/params/print_mode_reader.h"
#include "core/params/print_mode_source.h"

namespace vorn::core {

// Kinds of the system's PLAX resources, named by the text item kKindTag of
// their root directory.
enum ResourceKind : int32_t {
  kResourceKindPrintMode = 0,          // "PMID"
  kResourceKindPrintModeOverride = 1,  // "KQMI"
  kResourceKindHalftone = 2,           // "QAR"
  kResourceKindHalftoneOverride = 3,   // "KRSP"
  kResourceKindWeave = 4,              // "TXR"
};

// The tag text of a kind; NULL outside 0 to 4.
const char* ResourceKindTag(int32_t kind);

// A PLAX code as a core code: the detail kept, layer 0x60, the kind chosen
// by bits 8-15 of the code. 0 stays 0.
uint32_t MapPlaxError(uint32_t plax_code);

// The main and the override reader. The override reader takes the value
// types of parameters it does not describe from the main reader.
class CPmiReaderPair {
 public:
  CPmiReaderPair();
  CPmiReaderPair(const CPmiReaderPair&) = delete;
  CPmiReaderPair& operator=(const CPmiReaderPair&) = delete;

  // Open each document that is given (document mode 0); with an override,
  // the two resource ids must agree, else the override is closed again.
  // PLAX codes.
  uint32_t OpenResourceFiles(const char* main_path, const char* override_path);
  uint32_t OpenResourceImages(const void* main_data, size_t main_size, const void* override_data,
                              size_t override_size);
  // Why the last open of the pair failed; empty when it did not.
  const std::string& fault() const { return fault_; }

  CPmiCachedReader& main() { return main_; }
  CPmiCachedReader& override_reader() { return override_; }

 private:
  template <class Open>
  uint32_t OpenBoth(bool has_main, bool has_override, Open&& open);
  uint32_t MatchResourceIds();

  CPmiCachedReader main_;
  CPmiCachedReader override_;
  std::string fault_;
};

class CPrintModeResource : public CPrintModeSource {
 public:
  CPrintModeResource() = default;
  ~CPrintModeResource() override = default;

  // Kind checks on a scratch reader; the object's readers are untouched.
  // 0 when the document opens (its counts fit their blocks) and carries the
  // kind's tag, else a code with the kind byte only; 0 without a check for
  // a kind outside 0 to 4. On a refusal *reason (when set) says what is
  // wrong: "cannot be opened", "byte-order mark 0x2222 unknown", "item
  // 0x40000015/0x00000003: count 2147483647 does not fit its block", "kind
  // tag is not QAR", ...
  static uint32_t CheckResourceFileKind(const char* path, int32_t kind, std::string* reason = nullptr);
  static uint32_t CheckResourceImageKind(const void* data, size_t size, int32_t kind,
                                         std::string* reason = nullptr);

  // Reads each given file whole, then OpenPrintModeImages.
  uint32_t LoadPrintModeResource(const char* main_path, const char* override_path) override;
  // Kind checks (failures carry layer 0x30), then both images open.
  uint32_t OpenPrintModeImages(const void* main_data, size_t main_size, const void* override_data,
                               size_t override_size);
  const char* LoadFault() const override { return load_fault_.c_str(); }
  void CloseOverride() override;

  int32_t CountPrintModes() override;
  uint32_t GetPrintModeIdAt(int32_t index, int32_t* id);
  uint32_t EnumPrintModeIds(int32_t* buffer, int32_t capacity, int32_t* count) override;
  uint32_t GetPmInfoIds(uint32_t* buffer, int32_t capacity, int32_t* count) override;
  uint32_t GetPmValueIds(uint32_t* buffer, int32_t capacity, int32_t* count);
  // Only values of types 5, 6 and 51 are handed out.
  uint32_t GetPrintModeValue(int32_t mode, uint32_t item, void* buffer, int32_t capacity, int32_t* count) override;
  uint32_t GetPmInfoValue(int32_t mode, uint32_t param, void* buffer, int32_t capacity, int32_t* count) override;
  uint32_t EnumPmInfoValue(int32_t mode, void* buffer, int32_t* count, int32_t* size) override;
  uint32_t GetColorReproductions(int32_t mode, int32_t* buffer, int32_t capacity, int32_t* count) override;
  uint32_t EnumParamIDInfo(void* buffer, int32_t* count, int32_t* size) override;
  uint32_t EnumModeParamIDInfo(int32_t mode, void* buffer, int32_t* count, int32_t* size) override;
  uint32_t GetRuleGroups(ParamRuleGroups* groups) override;

  CPmiReaderPair& readers() { return readers_; }

 private:
  // The reader and mode id that answer for an item of a mode: the main
  // reader below the override base; else the override reader when its mode
  // holds the item, or the main reader for the override mode's base mode.
  // A PLAX code.
  uint32_t ResolveMode(int32_t mode, uint32_t item, CPmiCachedReader** reader, int32_t* answering_mode);

  CPmiReaderPair readers_;
  std::string load_fault_;
};

}  // namespace vorn::core

#endif
