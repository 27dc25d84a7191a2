/*
 * Answers queries on print modes, parameter descriptions, per-mode changes and rule groups from
 * lists that are read from the document on first use and kept until Close. A query loads its list
 * when that is empty, then copies values out or lays records into the caller's buffer. Mode values
 * and per-mode changes are held for one mode at a time, with an owner field naming it, so asking
 * for another mode replaces them. An empty list means not loaded, which is why a source without
 * entries is read again on each request.
 */
#include <cstring>

#include "core/params/print_mode_reader.h"
#include "core/params/print_mode_records.h"

namespace vorn::core {

using namespace vorn::resfile;
using pmi_detail::FillRules;
using pmi_detail::LayRecords;
using pmi_detail::RecordCursor;

namespace {

// Closes each path array below. An id equal to this mark cannot be a path element, because the
// path would end there.
constexpr uint32_t kEnd = kPlaxPathEnd;

// The last value with the id in the list, or NULL.
const CPlaxValueBuffer* FindLast(const PlaxValueList& list, uint32_t id) {
  // The scan goes through the whole list on purpose: when an id occurs twice, the later value
  // wins. FindEntry, in contrast, returns the first match.
  const CPlaxValueBuffer* found = nullptr;
  for (const CPlaxValueBuffer& v : list) {
    if (v.id() == id) found = &v;
  }
  return found;
}

const PmiParamEntry* FindEntry(const std::vector<PmiParamEntry>& entries, uint32_t id) {
  for (const PmiParamEntry& e : entries) {
    if (e.id == id) return &e;
  }
  return nullptr;
}

// Summed in 64 bits so that the total of many entries does not wrap before LayRecords receives it.
uint64_t EntriesBytes(const std::vector<PmiParamEntry>& entries) {
  uint64_t total = 0;
  for (const PmiParamEntry& e : entries) total += pmi_detail::ValueBytes(e.values);
  return total;
}

// On failure the output holds the items converted so far, so callers pass a list they can throw
// away.
uint32_t CopyRuleList(const PlaxValueList& values, std::vector<ParamRuleItem>* out) {
  out->clear();
  out->reserve(values.size());
  for (const CPlaxValueBuffer& v : values) {
    ParamRuleItem item;
    item.id = v.id();
    if (const uint32_t r = pmi_detail::CopyInt32Values(v, &item.values); r != 0) return r;
    out->push_back(std::move(item));
  }
  return 0;
}

}  // namespace

// The qualified name fixes which Close runs here, independent of virtual dispatch.
CPmiCachedReader::~CPmiCachedReader() { CPmiCachedReader::Close(); }

// Emptying the lists is what makes the next query load again; anything left here would be served
// as data of whatever is opened next. The two owners go back to -1 together with their lists.
void CPmiCachedReader::Close() {
  CPmiReader::Close();
  param_infos_.clear();
  mode_param_infos_.clear();
  mode_param_owner_ = -1;
  mode_values_.clear();
  second_values_.clear();
  third_values_.clear();
  mode_values_owner_ = -1;
  visible_modes_.clear();
  rule_groups_.clear();
}

// ---- Print modes --------------------------------------------------------------------------

uint32_t CPmiCachedReader::GetModeId(int32_t index, int32_t* id) {
  if (id == nullptr) return PLAX_ERR_PARAM;
  return PlaxGuard([&]() -> uint32_t {
    // Keeps an error that interrupts the walk over the modes. The call that did the walk returns
    // it even when *id was set; later calls answer from the kept ids and return 0.
    uint32_t walk = 0;
    if (visible_modes_.empty()) {
      const uint32_t modes[] = {pmi::kPrintModeSection, pmi::kModes, kEnd};
      uint32_t n = 0;
      if (const uint32_t r = doc_.GetChildCount(modes, &n, nullptr); r != 0) return r;
      for (uint32_t i = 0; i < n; ++i) {
        uint32_t child = 0;
        walk = doc_.GetChildInfo(modes, static_cast<int32_t>(i), &child, nullptr, nullptr, nullptr);
        // Mode ids are handed out as int32_t, so an id with the top bit set would turn negative
        // and stops the walk.
        if (walk == 0 && static_cast<int32_t>(child) < 0) walk = PLAX_ERR_UNKNOWN;
        if (walk != 0) break;  // the ids found so far stay
        const uint32_t bits_path[] = {pmi::kPrintModeSection, pmi::kModes, child, pmi::kModeGroupBits, kEnd};
        uint32_t bits = 0;
        // A mode is listed when it shares a bit with mode_mask_ or when its bits cannot be read.
        // With mask 6, bits 4 are listed and bits 1 are not.
        if (ReadU32(bits_path, nullptr, &bits) != 0 || (bits & mode_mask_) != 0) {
          visible_modes_.push_back(static_cast<int32_t>(child));
        }
      }
      if (visible_modes_.empty()) return PLAX_ERR_UNKNOWN;
    }
    // The index counts visible modes, not children: if the first child is hidden, index 0 is the
    // second one.
    if (index < 0 || static_cast<size_t>(index) >= visible_modes_.size()) return PLAX_ERR_PARAM;
    *id = visible_modes_[static_cast<size_t>(index)];
    return walk;
  });
}

// Fills up to three lists for one mode and names the owner only after the last of them has been
// read. The mode is selected before its directory handles are used.
uint32_t CPmiCachedReader::LoadModeValues(int32_t mode) {
  if (!mode_values_.empty() && mode_values_owner_ == mode) return 0;
  // Until the load completes the lists are empty and belong to no mode, so
  // that a failed load is never answered from as some mode's values.
  mode_values_owner_ = -1;
  mode_values_.clear();
  second_values_.clear();
  third_values_.clear();
  if (const uint32_t r = SelectPrintMode(mode); r != 0) return r;
  const uint32_t here[] = {kEnd};
  if (const uint32_t r = doc_.GetAllValues(here, &mode_values_, &mode_dir_); r != 0) return r;
  for (auto [dir, list] : {std::pair{&second_dir_, &second_values_}, std::pair{&third_dir_, &third_values_}}) {
    list->clear();
    // A handle of 0 means there is nothing to read for this list, and it stays empty without an
    // error.
    if (*dir == 0) continue;
    if (const uint32_t r = doc_.GetAllValues(here, list, dir); r != 0) {
      list->clear();
      return r;
    }
  }
  mode_values_owner_ = mode;
  return 0;
}

// type and count are set before the buffer is looked at, so a call with a null buffer serves as a
// size query. capacity is compared with the element count and is therefore in elements, while the
// copy uses the byte size.
uint32_t CPmiCachedReader::GetModeValue(int32_t mode, uint32_t item, uint32_t* type, uint32_t* count, void* buffer,
                                        uint32_t capacity) {
  if (type == nullptr || count == nullptr) return PLAX_ERR_PARAM;
  return PlaxGuard([&]() -> uint32_t {
    if (mode_values_owner_ != mode || mode_values_.empty()) {
      if (const uint32_t r = LoadModeValues(mode); r != 0) return r;
    }
    // The lists are searched in order of priority: a value in the mode's own list hides one with
    // the same id in the second, and that one hides the third.
    const CPlaxValueBuffer* v = FindLast(mode_values_, item);
    if (v == nullptr) v = FindLast(second_values_, item);
    if (v == nullptr) v = FindLast(third_values_, item);
    if (v == nullptr) return PLAX_ERR_NOTSUPPORT;
    *type = v->type();
    *count = v->count();
    if (buffer == nullptr) return v->count() == 0 ? 0 : PLAX_ERR_INSUFFICENT_BUFFER;
    if (capacity < v->count()) return PLAX_ERR_INSUFFICENT_BUFFER;
    if (v->GetValueBufferSize() != 0) std::memcpy(buffer, v->data(), v->GetValueBufferSize());
    return 0;
  });
}

// ---- Parameter descriptions ---------------------------------------------------------------

uint32_t CPmiCachedReader::ReadEntriesAt(const uint32_t* path, const std::vector<uint32_t>& ids,
                                         std::vector<PmiParamEntry>* entries) {
  PlaxDirHandle dir = 0;
  if (const uint32_t r = doc_.GetSubDirectory(path, &dir); r != 0) return r;
  std::vector<PmiParamEntry> loaded(ids.size());
  for (size_t i = 0; i < ids.size(); ++i) {
    // The id at position i is paired with the values read at position i of the directory, so the
    // ids have to arrive in directory order.
    loaded[i].id = ids[i];
    // A load that fails half way holds nothing, so that the next request
    // reads again instead of answering from part of the entries.
    if (const uint32_t r = doc_.GetAllValuesAt(static_cast<int32_t>(i), &loaded[i].values, &dir); r != 0) return r;
  }
  *entries = std::move(loaded);
  return 0;
}

uint32_t CPmiCachedReader::LoadParamInfos() {
  std::vector<uint32_t> ids;
  if (const uint32_t r = ModelParamIds(&ids); r != 0) return r;
  const uint32_t path[] = {pmi::kParamSection, pmi::kParamInfos, kEnd};
  return ReadEntriesAt(path, ids, &param_infos_);
}

// *count is set before the records are laid, so the caller learns it even if LayRecords then
// reports an error for the buffer.
uint32_t CPmiCachedReader::EnumParamIDInfo(void* buffer, int32_t* count, int32_t* size) {
  if (count == nullptr || size == nullptr) return PLAX_ERR_PARAM;
  return PlaxGuard([&]() -> uint32_t {
    if (param_infos_.empty()) {
      if (const uint32_t r = LoadParamInfos(); r != 0) return r;
    }
    if (param_infos_.size() > INT32_MAX) return PLAX_ERR_PARAM;
    *count = static_cast<int32_t>(param_infos_.size());
    return LayRecords<ParamIDInfo>(param_infos_.size(), EntriesBytes(param_infos_), buffer, size,
                                   [&](size_t i, ParamIDInfo* rec, RecordCursor* c) {
                                     return pmi_detail::FillParamIDInfo(param_infos_[i], FillRules::kCached, rec, c);
                                   });
  });
}

uint32_t CPmiCachedReader::GetParamIDInfo(uint32_t param, void* buffer, int32_t* size) {
  if (size == nullptr) return PLAX_ERR_PARAM;
  return PlaxGuard([&]() -> uint32_t {
    if (param_infos_.empty()) {
      if (const uint32_t r = LoadParamInfos(); r != 0) return r;
    }
    const PmiParamEntry* entry = FindEntry(param_infos_, param);
    if (entry == nullptr) {
      // An unknown parameter is not given an error code here; zero records are laid and LayRecords
      // decides the result and the size.
      return LayRecords<ParamIDInfo>(0, 0, buffer, size, [](size_t, ParamIDInfo*, RecordCursor*) { return 0u; });
    }
    return LayRecords<ParamIDInfo>(1, pmi_detail::ValueBytes(entry->values), buffer, size,
                                   [&](size_t, ParamIDInfo* rec, RecordCursor* c) {
                                     return pmi_detail::FillParamIDInfo(*entry, FillRules::kCached, rec, c);
                                   });
  });
}

// Returns 0 for every failure: a load error, an unknown parameter, a missing type or one that is
// not exactly one number. In the store 0 is kTypeNone, so it cannot be mistaken for a real type.
int32_t CPmiCachedReader::DescribedParamType(uint32_t param) {
  const uint32_t r = PlaxGuard([&]() -> uint32_t { return param_infos_.empty() ? LoadParamInfos() : 0; });
  if (r != 0) return 0;
  const PmiParamEntry* entry = FindEntry(param_infos_, param);
  if (entry == nullptr) return 0;
  const CPlaxValueBuffer* type = FindLast(entry->values, pmi::kInfoType);
  std::vector<int32_t> value;
  if (type == nullptr || pmi_detail::CopyInt32Values(*type, &value) != 0 || value.size() != 1) return 0;
  return value[0];
}

// ---- Per-mode description changes ---------------------------------------------------------

uint32_t CPmiCachedReader::LoadModeParamInfos(int32_t mode) {
  // The old mode's entries are dropped before anything can fail, so an error leaves an empty list
  // without an owner and the next request reads again.
  mode_param_infos_.clear();
  mode_param_owner_ = -1;
  std::vector<uint32_t> ids;
  if (const uint32_t r = ModeParamIds(mode, &ids); r != 0) return r;
  // ModeParamIds refused a mode that is the end mark.
  const uint32_t path[] = {pmi::kParamSection, pmi::kModeParamInfos, static_cast<uint32_t>(mode), kEnd};
  if (const uint32_t r = ReadEntriesAt(path, ids, &mode_param_infos_); r != 0) return r;
  mode_param_owner_ = mode;
  return 0;
}

// Lays one entry when only is given, otherwise the whole list of the loaded mode. The entries are
// held as pointers into mode_param_infos_, so that list must not be reloaded until the records are
// laid.
uint32_t CPmiCachedReader::LayModeChanges(const PmiParamEntry* only, void* buffer, int32_t* count, int32_t* size) {
  std::vector<const PmiParamEntry*> entries;
  if (only != nullptr) {
    entries.push_back(only);
  } else {
    for (const PmiParamEntry& e : mode_param_infos_) entries.push_back(&e);
  }
  std::vector<int32_t> types;
  uint64_t data = 0;
  for (const PmiParamEntry* e : entries) {
    // PmParamIDInfo has no type field, so the type of the default values is looked up by id and
    // passed to the fill. types and entries run in parallel and share the index i.
    types.push_back(ChangeDefaultType(e->id));
    data += pmi_detail::ValueBytes(e->values);
  }
  if (entries.size() > INT32_MAX) return PLAX_ERR_PARAM;
  if (count != nullptr) *count = static_cast<int32_t>(entries.size());
  return LayRecords<PmParamIDInfo>(entries.size(), data, buffer, size,
                                   [&](size_t i, PmParamIDInfo* rec, RecordCursor* c) {
                                     return pmi_detail::FillPmParamIDInfo(*entries[i], FillRules::kCached, types[i],
                                                                          rec, c);
                                   });
}

uint32_t CPmiCachedReader::EnumModeParamIDInfo(int32_t mode, void* buffer, int32_t* count, int32_t* size) {
  if (count == nullptr || size == nullptr) return PLAX_ERR_PARAM;
  return PlaxGuard([&]() -> uint32_t {
    // Both conditions are needed: the list may be empty, or filled for a different mode.
    if (mode_param_infos_.empty() || mode_param_owner_ != mode) {
      if (const uint32_t r = LoadModeParamInfos(mode); r != 0) return r;
    }
    return LayModeChanges(nullptr, buffer, count, size);
  });
}

uint32_t CPmiCachedReader::GetModeParamIDInfo(int32_t mode, uint32_t param, void* buffer, int32_t* size) {
  if (size == nullptr) return PLAX_ERR_PARAM;
  return PlaxGuard([&]() -> uint32_t {
    if (mode_param_infos_.empty() || mode_param_owner_ != mode) {
      if (const uint32_t r = LoadModeParamInfos(mode); r != 0) return r;
    }
    const PmiParamEntry* entry = FindEntry(mode_param_infos_, param);
    if (entry == nullptr) {
      return LayRecords<PmParamIDInfo>(0, 0, buffer, size, [](size_t, PmParamIDInfo*, RecordCursor*) { return 0u; });
    }
    return LayModeChanges(entry, buffer, nullptr, size);
  });
}

// ---- Rule groups -----------------------------------------------------------------------------

uint32_t CPmiCachedReader::LoadRuleGroups() {
  uint32_t groups = 0;
  if (const uint32_t r = CountRuleGroups(&groups); r != 0) return r;
  std::vector<std::vector<HeldRule>> loaded(groups);
  for (uint32_t k = 0; k < groups; ++k) {
    // The group number becomes a path element, so it must differ from the end mark; the same holds
    // for rule.id below.
    if (k == kEnd) return PLAX_ERR_PARAM;
    const uint32_t group_path[] = {pmi::kRuleGroups, k, kEnd};
    PlaxDirHandle dir = 0;
    if (const uint32_t r = doc_.GetSubDirectory(group_path, &dir); r != 0) return r;
    const uint32_t here[] = {kEnd};
    uint32_t rules = 0;
    if (const uint32_t r = doc_.GetChildCount(here, &rules, &dir); r != 0) return r;
    for (uint32_t j = 0; j < rules; ++j) {
      HeldRule rule;
      const uint32_t r = doc_.GetChildInfo(here, static_cast<int32_t>(j), &rule.id, nullptr, nullptr, &dir);
      // This code ends the group early and keeps the rules already read, whereas any other error
      // fails the whole load.
      if (r == PLAX_ERR_NOTSUPPORT) break;
      if (r != 0) return r;
      if (rule.id == kEnd) return PLAX_ERR_PARAM;
      // These paths start at the rule because they are resolved from dir, the directory of the
      // current group.
      const uint32_t conditions[] = {rule.id, pmi::kRuleConditions, kEnd};
      const uint32_t settings[] = {rule.id, pmi::kRuleSettings, kEnd};
      if (const uint32_t e = doc_.GetAllValues(conditions, &rule.conditions, &dir); e != 0) return e;
      if (const uint32_t e = doc_.GetAllValues(settings, &rule.settings, &dir); e != 0) return e;
      loaded[k].push_back(std::move(rule));
    }
  }
  rule_groups_ = std::move(loaded);
  return 0;
}

uint32_t CPmiCachedReader::GetRuleGroups(ParamRuleGroups* groups) {
  if (groups == nullptr) return PLAX_ERR_PARAM;
  return PlaxGuard([&]() -> uint32_t {
    // Cleared first, so the caller holds no old groups if the load or a conversion fails.
    groups->clear();
    if (rule_groups_.empty()) {
      if (const uint32_t r = LoadRuleGroups(); r != 0) {
        rule_groups_.clear();
        return r;
      }
    }
    // The result is built aside and moved out only when each rule has been converted. The caller
    // gets its own copies, which stay valid after Close empties the held rules.
    ParamRuleGroups out(rule_groups_.size());
    for (size_t k = 0; k < rule_groups_.size(); ++k) {
      out[k].resize(rule_groups_[k].size());
      for (size_t j = 0; j < rule_groups_[k].size(); ++j) {
        const HeldRule& held = rule_groups_[k][j];
        if (const uint32_t r = CopyRuleList(held.conditions, &out[k][j].conditions); r != 0) return r;
        if (const uint32_t r = CopyRuleList(held.settings, &out[k][j].settings); r != 0) return r;
      }
    }
    *groups = std::move(out);
    return 0;
  });
}

}  // namespace vorn::core
