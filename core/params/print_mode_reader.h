// Readers of a print-mode resource (the layout of print_mode_layout.h).
//
// CPmiReader answers every question by reading the document item by item
// and remembers only the directory handles it found. CPmiCachedReader reads
// each directory it needs once, whole, and answers later questions from
// that copy; the core uses only the cached reader.
//
// Every operation returns 0 or a PLAX_ERR_ code and never throws; a NULL
// pointer where one is needed is PLAX_ERR_PARAM. Value reads take a
// capacity in elements of the value's own type, as the document does; a
// NULL buffer with a non-empty value is the size query
// (PLAX_ERR_INSUFFICENT_BUFFER with the count). Where a reader hands out
// 32-bit values (links, masks, id lists, rule values) an item stored with
// another element width is PLAX_ERR_PARAM, and so is a kind tag or a
// parameter name that is not a text ending in its end mark.
//
// Record buffers (EnumParamIDInfo, EnumModeParamIDInfo and the one-record
// forms): the ParamIDInfo or PmParamIDInfo records lie at the start of the
// buffer, followed by the data they point to, packed without alignment
// (copy the pointed-to values with memcpy). Every record is written whole:
// a field whose item is absent is 0 or NULL, so every pointer of a filled
// buffer is NULL or points inside it, and count x element size bytes from
// it lie inside it too (the element size of ranges and allowed values is 4;
// that of a default is the parameter's, see ParamElementBytes). `size` is
// in: the buffer's bytes, out: the bytes needed; a NULL buffer or a smaller
// size answers PLAX_ERR_INSUFFICENT_BUFFER with the need.
#ifndef VORN_CORE_PARAMS_PRINT_MODE_READER_H
#define VORN_CORE_PARAMS_PRINT_MODE_READER_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/resfile/plax_container.h"
#include "common/resfile/plax_document.h"
#include "core/params/pmi_records.h"
#include "core/params/print_mode_layout.h"

namespace vorn::core {

// A type-61 record: six 16-bit fields.
struct PmiRecord12 {
  uint16_t field[6];
};

// The values of one description (or description change) directory, in
// directory order.
struct PmiParamEntry {
  uint32_t id = 0;
  resfile::PlaxValueList values;
};

class CPmiReader {
 public:
  CPmiReader();
  virtual ~CPmiReader();
  CPmiReader(const CPmiReader&) = delete;
  CPmiReader& operator=(const CPmiReader&) = delete;

  // Closes, opens the document (doc_mode 0: file-backed index, as the core
  // uses; 1: in-memory directory, needed for the save, find and write
  // operations) and takes its default mode mask when it has one. A document
  // with a count that does not fit its block is refused
  // (PLAX_ERR_FILE_READ), so that no later query takes the damaged item
  // for an absent one; fault() then names the item.
  virtual uint32_t OpenMemory(const void* data, size_t size, uint32_t doc_mode);
  virtual uint32_t OpenFile(const char* path, uint32_t doc_mode);
  // Why the last open failed ("byte-order mark 0x2222 unknown", "item
  // 0x40000007: count 2147483647 does not fit its block", ...).
  const std::string& fault() const { return doc_.fault(); }
  // Document mode 1 only (PLAX_ERR_NOTSUPPORT otherwise).
  virtual uint32_t SaveMemory(void* buffer, size_t buffer_size, uint32_t* needed, uint16_t mark);
  virtual uint32_t SaveFile(const char* path, uint16_t mark);

  // The kind tag text; *size is the capacity in, the count (with the end
  // mark) out.
  virtual uint32_t GetKindTag(char* buffer, uint32_t* size);
  virtual uint32_t SetModeMask(uint32_t mask);
  virtual uint32_t GetResourceId(uint32_t* id);
  // Root items kRootRecord12A/B, or the mode's kModeRecord12A/B.
  virtual uint32_t GetRecord12Item(uint32_t item, PmiRecord12* value, int32_t mode);
  virtual uint32_t GetDefaultModeMask(uint32_t* mask);
  // Visible print modes; -1 when the mode directory cannot be counted.
  virtual int32_t CountModes();
  virtual uint32_t GetPmInfoIds(uint32_t* buffer, uint32_t capacity, uint32_t* count);
  virtual uint32_t GetPmValueIds(uint32_t* buffer, uint32_t capacity, uint32_t* count);
  virtual uint32_t GetIdListC(uint32_t* buffer, uint32_t capacity, uint32_t* count);
  // Id of the index-th visible print mode (in directory order).
  virtual uint32_t GetModeId(int32_t index, int32_t* id);
  // The item's value through the mode's chain: its own directory, its
  // second-level record, its third-level record.
  virtual uint32_t GetModeValue(int32_t mode, uint32_t item, uint32_t* type, uint32_t* count, void* buffer,
                                uint32_t capacity);
  virtual uint32_t GetSecondLevelValue(uint32_t item, int32_t record, uint32_t* type, uint32_t* count,
                                       void* buffer, uint32_t capacity);
  virtual uint32_t GetThirdLevelValue(uint32_t item, int32_t record, uint32_t* type, uint32_t* count,
                                      void* buffer, uint32_t capacity);
  // Item 0x622 of the mode's second-level record.
  virtual uint32_t GetColorReproductions(int32_t mode, int32_t* buffer, uint32_t capacity, uint32_t* count);
  virtual uint32_t LookupThreshold(int32_t mode, uint32_t key, uint32_t value, uint32_t* result);
  // Any item by its path from the root (ended by kPlaxPathEnd).
  virtual uint32_t GetItem(const uint32_t* path, uint32_t* type, uint32_t* count, void* buffer, uint32_t capacity);
  virtual uint32_t FindItem(const uint32_t* path, resfile::CPlaxValue** item);
  virtual uint32_t CountRuleGroups(uint32_t* count);
  virtual uint32_t CountRules(uint32_t group_id, uint32_t* count);
  virtual uint32_t GetRule(int32_t group_index, int32_t rule_index, ParamRule* rule);
  virtual uint32_t GetRuleGroupId(int32_t index, uint32_t* id);
  virtual uint32_t GetRuleId(uint32_t group_id, int32_t index, uint32_t* id);
  virtual uint32_t GetSecondLevelLink(int32_t mode, int32_t* id);
  virtual uint32_t GetThresholdLink(int32_t mode, int32_t* id);
  virtual uint32_t GetThirdLevelLink(int32_t mode, int32_t* id);
  // Ids of the described parameters, in directory order.
  virtual uint32_t EnumModelParamIds(uint32_t* buffer, uint32_t capacity, uint32_t* count);
  virtual uint32_t EnumParamIDInfo(void* buffer, int32_t* count, int32_t* size);
  // One record; a parameter without a description answers 0 with size 0.
  virtual uint32_t GetParamIDInfo(uint32_t param, void* buffer, int32_t* size);
  // Writes description items (document mode 1 only).
  virtual uint32_t WriteParamIDInfo(uint32_t param, const ParamIDInfo* records, int32_t record_count,
                                    uint32_t default_type);
  virtual uint32_t EnumModeParamIds(int32_t mode, uint32_t* buffer, uint32_t capacity, uint32_t* count);
  // PLAX_ERR_NOTSUPPORT for a mode without changes.
  virtual uint32_t EnumModeParamIDInfo(int32_t mode, void* buffer, int32_t* count, int32_t* size);
  virtual uint32_t GetModeParamIDInfo(int32_t mode, uint32_t param, void* buffer, int32_t* size);
  virtual uint32_t WriteModeParamIDInfo(int32_t mode, uint32_t param, const PmParamIDInfo* records,
                                        int32_t record_count, uint32_t default_type);
  // One 32-bit value of the mode's own directory.
  virtual uint32_t GetModeItem(uint32_t item, int32_t mode, uint32_t* value);
  virtual void Close();
  // Type and count (0 = any) of an item whose type the layout fixes; 0 and
  // nothing written for other ids.
  virtual uint32_t GetItemSchema(uint32_t item, uint32_t* type, uint32_t* count);

  // The value type (ParamType) that the document's description of the
  // parameter gives; 0 when it has none or it cannot be read.
  virtual int32_t DescribedParamType(uint32_t param);
  // Another reader whose descriptions give the value types of parameters
  // that this document does not describe itself (the main resource, for
  // the per-mode changes of an override resource). NULL: none. The source
  // must outlive its use here.
  void SetTypeSource(CPmiReader* source) { type_source_ = source; }

  uint32_t mode_mask() const { return mode_mask_; }
  int32_t selected_mode() const { return selected_mode_; }

 protected:
  // The mode's three directories; loads them when it is not the selected
  // mode.
  uint32_t SelectPrintMode(int32_t mode);
  // Value type of a parameter for checking a change's default: this
  // document's description, else the type source's.
  int32_t ChangeDefaultType(uint32_t param);
  // Reads one 32-bit value (types 5 and 6) at path (from start when set).
  uint32_t ReadU32(const uint32_t* path, const resfile::PlaxDirHandle* start, uint32_t* value);
  // Reads a list of 32-bit values into buffer (capacity values).
  uint32_t ReadU32List(const uint32_t* path, const resfile::PlaxDirHandle* start, uint32_t* buffer,
                       uint32_t capacity, uint32_t* count);
  // Reads a directory's items one by one, in order.
  uint32_t ReadItems(const resfile::PlaxDirHandle& dir, resfile::PlaxValueList* values);
  // Ids of the children of the directory at path, in order, as the id
  // enumerations answer: *count once it is known, PLAX_ERR_INSUFFICENT_BUFFER
  // when buffer is NULL or holds fewer than *count ids.
  uint32_t ListChildIds(const uint32_t* path, uint32_t* buffer, uint32_t capacity, uint32_t* count);
  // All ids that EnumModelParamIds or EnumModeParamIds gives, asked for the
  // count first; an enumeration that answers the count query with 0 gives
  // PLAX_ERR_UNKNOWN.
  uint32_t ModelParamIds(std::vector<uint32_t>* ids);
  uint32_t ModeParamIds(int32_t mode, std::vector<uint32_t>* ids);
  // Closes, then opens the document through open() and takes its mode mask.
  template <class Open>
  uint32_t OpenDocument(Open&& open);
  // A link item of a mode: relative to the selected mode's directory, else
  // by the full path.
  uint32_t ReadModeLink(int32_t mode, uint32_t item, int32_t* id);

  resfile::CPlaxDocument doc_;
  uint32_t mode_mask_ = 0xFFFFFFFF;
  int32_t selected_mode_ = -1;
  resfile::PlaxDirHandle mode_dir_ = 0;
  resfile::PlaxDirHandle second_dir_ = 0;
  resfile::PlaxDirHandle third_dir_ = 0;
  struct ParamHandle {
    uint32_t param;
    resfile::PlaxDirHandle dir;
  };
  struct ModeParamHandle {
    int32_t mode;
    uint32_t param;
    resfile::PlaxDirHandle dir;
  };
  std::vector<ParamHandle> param_dirs_;
  std::vector<ModeParamHandle> mode_param_dirs_;

 private:
  uint32_t ParamDirectory(uint32_t param, resfile::PlaxDirHandle* dir);
  uint32_t ModeParamDirectory(int32_t mode, uint32_t param, resfile::PlaxDirHandle* dir);

  CPmiReader* type_source_ = nullptr;
};

class CPmiCachedReader : public CPmiReader {
 public:
  CPmiCachedReader() = default;
  ~CPmiCachedReader() override;

  uint32_t GetModeId(int32_t index, int32_t* id) override;
  uint32_t GetModeValue(int32_t mode, uint32_t item, uint32_t* type, uint32_t* count, void* buffer,
                        uint32_t capacity) override;
  uint32_t EnumParamIDInfo(void* buffer, int32_t* count, int32_t* size) override;
  uint32_t GetParamIDInfo(uint32_t param, void* buffer, int32_t* size) override;
  uint32_t EnumModeParamIDInfo(int32_t mode, void* buffer, int32_t* count, int32_t* size) override;
  uint32_t GetModeParamIDInfo(int32_t mode, uint32_t param, void* buffer, int32_t* size) override;
  void Close() override;
  int32_t DescribedParamType(uint32_t param) override;
  // All rule groups, in group order, each rule with its conditions and
  // settings in directory order.
  virtual uint32_t GetRuleGroups(ParamRuleGroups* groups);

 private:
  struct HeldRule {
    uint32_t id = 0;
    resfile::PlaxValueList conditions;
    resfile::PlaxValueList settings;
  };

  uint32_t LoadModeValues(int32_t mode);
  uint32_t LoadParamInfos();
  uint32_t LoadModeParamInfos(int32_t mode);
  // The entries of the directory at path, one per id, in directory order.
  // *entries is replaced only when every entry was read.
  uint32_t ReadEntriesAt(const uint32_t* path, const std::vector<uint32_t>& ids,
                         std::vector<PmiParamEntry>* entries);
  uint32_t LoadRuleGroups();
  uint32_t LayModeChanges(const PmiParamEntry* only, void* buffer, int32_t* count, int32_t* size);

  std::vector<PmiParamEntry> param_infos_;
  std::vector<PmiParamEntry> mode_param_infos_;
  int32_t mode_param_owner_ = -1;
  std::vector<std::vector<HeldRule>> rule_groups_;
  resfile::PlaxValueList mode_values_;
  resfile::PlaxValueList second_values_;
  resfile::PlaxValueList third_values_;
  int32_t mode_values_owner_ = -1;
  std::vector<int32_t> visible_modes_;
};

}  // namespace vorn::core

#endif
