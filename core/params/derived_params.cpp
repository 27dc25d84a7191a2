// Parameters that follow from others: the print-mode rules, the two file
// parameters, the one-pass layer table, the ink densities in their two
// units with their summaries, texts cut to their allowed length, and the
// calibration and media-profile check. Every write here goes to the store
// directly and starts no further dependent update.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include "common/resfile/calib_resource.h"
#include "common/resfile/file_handle.h"
#include "common/resfile/plax_document.h"
#include "core/params/media_profile_check.h"
#include "core/params/param_ids.h"
#include "core/params/param_manager.h"
#include "core/params/print_mode_resource.h"
#include "vorn_host_records.h"
#include "vorn_result.h"

namespace vorn::core {

namespace {

constexpr uint32_t kHalftoneLayerSection = 0x40000019;
constexpr uint32_t kLayerKeyOneGroup = 0x400012BC;
constexpr uint32_t kLayerKeyVariant0 = 0x400012BD;
constexpr uint32_t kLayerKeyVariant1 = 0x400012BE;

// The widest element of any PLAX value type (a type-61 record).
constexpr uint64_t kWidestPlaxElement = 12;

// The parameters filled from data given directly or from a file.
struct FileParam {
  uint32_t target;
  uint32_t direct;
  uint32_t path;
};
// Example: 1585 takes the data in 1551 if there is any, else the content of the file named by
// 1550.
constexpr FileParam kFileParams[] = {{1585, 1551, 1550}, {1586, 1553, 1552}};

// The negated tests also catch NaN: each comparison with it is false, so it takes the first return
// and never reaches the cast, whose result would be undefined.
int32_t ToInt32(double v) {
  // Out-of-range doubles cannot be converted; they saturate.
  if (!(v > static_cast<double>(std::numeric_limits<int32_t>::min()))) return std::numeric_limits<int32_t>::min();
  if (!(v < static_cast<double>(std::numeric_limits<int32_t>::max()))) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(v);
}

int32_t Saturate(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

// Copies bytes because values is untyped memory with no promise of alignment. The caller keeps i
// within the element count.
int32_t IntAt(const void* values, int32_t i) {
  int32_t v;
  std::memcpy(&v, static_cast<const uint8_t*>(values) + static_cast<size_t>(i) * 4, 4);
  return v;
}

}  // namespace

// The cast drops the fraction, so the added half rounds values from zero up to the nearest: 33
// gives 337.92 + 0.5, stored as 338, and 338 gives 33.008 + 0.5, back to 33.
int32_t PercentToQ10(int32_t v) { return ToInt32(static_cast<double>(v) * 1024.0 / 100.0 + 0.5); }
int32_t Q10ToPercent(int32_t v) { return ToInt32(static_cast<double>(v) * 100.0 / 1024.0 + 0.5); }

// ---- Small readers --------------------------------------------------------

int32_t CParamManager::InkCodes(uint32_t id, int32_t* codes) const {
  // n goes in as the room in codes, which must be kInkListMax entries, and comes back as the
  // count. A failed copy reads as an empty list.
  int32_t n = kInkListMax;
  return FilteredCopy(id, codes, &n, 0) == VORN_OK ? n : 0;
}

bool CParamManager::ListsValue(uint32_t id, int32_t a, int32_t b) const {
  const ParamValue stored = Read(id);
  if (stored.element_size != 4) return false;
  for (int32_t v : stored.Ints()) {
    if (v == a || v == b) return true;
  }
  return false;
}

// ---- Rules ----------------------------------------------------------------

uint32_t CParamManager::UpdateDependentParams() {
  if (store_ == nullptr || resource_ == nullptr) return VORN_ERR_INTERNAL;
  // The rules run first, so a direct value or a path that a rule writes is in place when the loop
  // below reads it.
  if (const uint32_t r = ApplyDependencyRules(); r != VORN_OK) return r;
  for (const FileParam& f : kFileParams) {
    uint32_t r;
    if (const ParamValue direct = store_->Read(f.direct); direct.count >= 1) {
      const ParamRecord* to = store_->FindParamRecord(f.target);
      // direct.count counts elements, not bytes, so with unequal widths the same count would stand
      // for a different amount of data.
      if (direct.data == nullptr || to == nullptr || direct.element_size != ParamElementBytes(to->type)) {
        return VORN_ERR_INTERNAL;  // no data, or elements of another width than the target's
      }
      r = store_->SetValue(f.target, direct.data, direct.count, 0);
    } else {
      r = LoadFileParam(f.target, f.path);
    }
    if (r != VORN_OK) return r;
  }
  return VORN_OK;
}

uint32_t CParamManager::ApplyDependencyRules() {
  if (store_ == nullptr || resource_ == nullptr) return VORN_ERR_INTERNAL;
  ParamRuleGroups groups;
  if (const uint32_t r = resource_->GetRuleGroups(&groups); r != VORN_OK) return r;
  // Within a group the first rule that applies wins, so the order of the rules is their priority.
  // Groups run in sequence against the live store: a later group's conditions see what earlier
  // groups wrote.
  for (const ParamRuleGroup& group : groups) {
    for (const ParamRule& rule : group) {
      int applied = 0;
      if (const uint32_t r = ApplyDependencyRule(rule, &applied); r != VORN_OK) return r;
      if (applied != 0) break;
    }
  }
  return VORN_OK;
}

uint32_t CParamManager::MatchRuleConditions(const ParamRule& rule, int* match) {
  if (store_ == nullptr) return VORN_ERR_INTERNAL;
  if (match == nullptr) return VORN_ERR_PARAM;
  *match = 1;
  uint32_t result = VORN_OK;
  // All conditions have to hold. A rule without conditions leaves match at 1 and applies whenever
  // its turn comes.
  for (const ParamRuleItem& cond : rule.conditions) {
    // Room for as many values as the condition lists, in any element width.
    std::vector<int32_t> stored(cond.values.size());
    int32_t n = static_cast<int32_t>(cond.values.size());
    result = store_->GetValueCopy(cond.id, stored.empty() ? nullptr : stored.data(), &n, 0);
    if (result != VORN_OK) continue;  // a value that cannot be read is passed over
    const ParamRecord* rec = store_->FindParamRecord(cond.id);
    // A byte array is copied packed, so its values sit in the first n bytes of stored, not one per
    // int: 3 and 5 occupy bytes 0 and 1 of stored[0].
    const bool bytes = rec != nullptr && IsArrayType(rec->type) && ParamElementBytes(rec->type) == 1;
    const auto* raw = reinterpret_cast<const uint8_t*>(stored.data());
    // Only positions present in both lists are compared, and -1 closes the wanted list early: {3,
    // -1, 7} tests the first stored value alone.
    const int32_t k_end = std::min<int32_t>(n, static_cast<int32_t>(cond.values.size()));
    for (int32_t k = 0; k < k_end; ++k) {
      const int32_t want = cond.values[static_cast<size_t>(k)];
      if (want == -1) break;  // end mark
      const int32_t have = bytes ? raw[k] : stored[static_cast<size_t>(k)];
      if (want != have) {
        *match = 0;
        return result;
      }
    }
  }
  return result;
}

uint32_t CParamManager::ApplyDependencyRule(const ParamRule& rule, int* applied) {
  if (store_ == nullptr) return VORN_ERR_INTERNAL;
  if (applied == nullptr) return VORN_ERR_PARAM;
  *applied = 0;
  int match = 0;
  if (const uint32_t r = MatchRuleConditions(rule, &match); r != VORN_OK) return r;
  if (match == 0) return VORN_OK;
  *applied = 1;

  // The paper rule is known by its exact shape: one condition on the paper id and two settings,
  // width before height. The loop below pairs them with the X and Y resolution in that order.
  // Other rules are written without conversion.
  const bool paper_rule = rule.conditions.size() == 1 && rule.conditions[0].id == kParamPaperId &&
                          rule.settings.size() == 2 && rule.settings[0].id == kParamPaperWidth &&
                          rule.settings[1].id == kParamPaperHeight;
  if (paper_rule) {
    // Sizes in 1/360 inch become dots; a size the page already has stays.
    const uint32_t dpi_ids[2] = {kParamDpiX, kParamDpiY};
    for (size_t k = 0; k < 2; ++k) {
      const ParamRuleItem& setting = rule.settings[k];
      int32_t current = 0, dpi = 0;
      if (!FirstValue(setting.id, &current)) return VORN_ERR_INTERNAL;
      if (current >= 1) continue;
      if (!FirstValue(dpi_ids[k], &dpi) || setting.values.empty()) return VORN_ERR_INTERNAL;
      // Example: 2976 at 600 dpi gives 2976 * 600 / 360 = 4960 dots. The product is formed in 64
      // bits because it can pass the 32-bit range before the division.
      const int64_t dots = int64_t{setting.values[0]} * dpi / 360;
      if (dots < std::numeric_limits<int32_t>::min() || dots > std::numeric_limits<int32_t>::max()) {
        return VORN_ERR_PARAM_SETUP;
      }
      const auto v = static_cast<int32_t>(dots);
      const uint32_t r = store_->SetValue(setting.id, &v, 1, 0);
      // A size the store refuses as out of range is reported like the overflow above, as a set-up
      // error.
      if (r == VORN_ERR_PARAM_OUTRANGE) return VORN_ERR_PARAM_SETUP;
      if (r != VORN_OK) return r;
    }
    return VORN_OK;
  }

  for (const ParamRuleItem& setting : rule.settings) {
    const ParamRecord* rec = store_->FindParamRecord(setting.id);
    const auto n = static_cast<int32_t>(setting.values.size());
    uint32_t r;
    if (n == 0) {
      r = store_->SetValue(setting.id, nullptr, 0, 0);
    } else if (rec != nullptr && ParamElementBytes(rec->type) == 1 && IsArrayType(rec->type)) {
      // Rule values are 32-bit; a byte parameter takes their low bytes.
      std::vector<uint8_t> bytes(setting.values.begin(), setting.values.end());
      r = store_->SetValue(setting.id, bytes.data(), n, 0);
    } else {
      r = store_->SetValue(setting.id, setting.values.data(), n, 0);
    }
    if (r != VORN_OK) return r;
  }
  return VORN_OK;
}

// ---- File parameters and the halftone resource ------------------------------

uint32_t CParamManager::LoadFileParam(uint32_t target, uint32_t path_id) {
  if (store_ == nullptr) return VORN_ERR_INTERNAL;
  std::string path;
  // An unset or empty path puts the target back to its default, so content loaded from an earlier
  // file does not linger.
  if (!store_->Read(path_id).Text(&path) || path.empty()) return store_->ResetToDefault(target, 0);
  const ParamRecord* to = store_->FindParamRecord(target);
  if (to == nullptr || !IsArrayType(to->type) || ParamElementBytes(to->type) != 1) return VORN_ERR_INTERNAL;
  if (resfile::CFileHandle::GetPathType(path.c_str()) != 1) return VORN_ERR_FILE_OPEN;
  resfile::CFileHandle file(path.c_str(), 6);
  if (file.Open() == 0) return VORN_ERR_FILE_OPEN;
  const uint32_t size = resfile::GetFileSizeOf(path.c_str());  // 0 also above 2 GiB
  if (size == 0) return VORN_ERR_FILE_CONTENT;
  // The buffer is handed over when AttachBuffer succeeds and must not be freed here then; after a
  // short read or a refusal it still belongs to this method.
  auto* buffer = static_cast<uint8_t*>(std::malloc(size));
  if (buffer == nullptr) return VORN_ERR_MEMORY;
  size_t done = 0;
  while (done < size) {
    // A read may return fewer bytes than asked for, so the loop goes on until the size is reached
    // or nothing more comes. A file that shrank meanwhile counts as bad content.
    const size_t got = file.Read(buffer + done, size - done);
    if (got == 0) break;
    done += got;
  }
  if (done != size) {
    std::free(buffer);
    return VORN_ERR_FILE_CONTENT;
  }
  const uint32_t r = store_->AttachBuffer(target, buffer, static_cast<int32_t>(size));
  if (r != VORN_OK) std::free(buffer);
  return r;
}

uint32_t CParamManager::LoadHalftoneResourceItem(uint32_t key, void* buffer, int32_t* size, uint32_t* type) {
  if (store_ == nullptr) return VORN_ERR_INTERNAL;
  if (size == nullptr) return VORN_ERR_PARAM;
  std::string path;
  if (!store_->Read(kParamHalftoneResource).Text(&path)) return VORN_ERR_INTERNAL;
  resfile::CPlaxDocument doc;
  if (const uint32_t r = doc.OpenPlaxDocument(path.c_str(), 0); r != 0) return MapPlaxError(r);
  const uint32_t item[] = {kHalftoneLayerSection, key, resfile::kPlaxPathEnd};
  uint32_t t = 0, count = 0;
  // *size goes in as the capacity and comes out as the item's count. With a null buffer the
  // capacity is 0 and the call only asks for count and type.
  const uint32_t capacity = buffer != nullptr && *size > 0 ? static_cast<uint32_t>(*size) : 0;
  const uint32_t r = doc.GetItemValue(item, &t, &count, buffer, capacity, nullptr);
  // Count and type are handed out on a short buffer too, which is how a query without a buffer
  // learns them; the mapped error is still returned.
  if (r == 0 || r == resfile::PLAX_ERR_INSUFFICENT_BUFFER) {
    if (count > static_cast<uint32_t>(INT32_MAX)) return VORN_ERR_INTERNAL;
    *size = static_cast<int32_t>(count);
    if (type != nullptr) *type = t;
  }
  return MapPlaxError(r);
}

uint32_t CParamManager::SetOnePassLayerData(int32_t out_group_info_num) {
  if (store_ == nullptr) return VORN_ERR_INTERNAL;
  // Zero counts as one group, and so does an unreadable head split. The two must agree even when
  // one-pass layering is off, since that switch is read afterwards: 2 groups with a split of 1 are
  // refused either way.
  const int32_t groups = out_group_info_num == 0 ? 1 : out_group_info_num;
  int32_t split = 1;
  if (!FirstValue(kParamHeadSplit, &split)) split = 1;
  if (groups != split) return VORN_ERR_PARAM_OUTRANGE;
  int32_t on = 0;
  if (!FirstValue(kParamOnePassLayer, &on) || on == 0) return VORN_OK;
  uint32_t key = kLayerKeyOneGroup;
  if (groups >= 2) {
    int32_t variant = -1;
    if (!FirstValue(kParamLayerVariant, &variant) || (variant != 0 && variant != 1)) return VORN_ERR_INTERNAL;
    key = variant == 0 ? kLayerKeyVariant0 : kLayerKeyVariant1;
  }
  int32_t count = 0;
  uint32_t type = 0;
  const uint32_t query = LoadHalftoneResourceItem(key, nullptr, &count, &type);
  // The query has no buffer and can report a short one although the item exists. So the count
  // decides, and the status is returned only when there is nothing to read.
  if (count <= 0) return query;
  // Room for the count in the widest element type: a file that changes
  // between the two reads cannot make the second one pass the buffer.
  std::vector<uint8_t> buffer;
  try {
    buffer.resize(static_cast<size_t>(count) * kWidestPlaxElement);
  } catch (const std::bad_alloc&) {
    return VORN_ERR_MEMORY;
  }
  int32_t got = count;
  uint32_t got_type = 0;
  if (const uint32_t r = LoadHalftoneResourceItem(key, buffer.data(), &got, &got_type); r != VORN_OK) return r;
  // The file is opened anew for each call. The byte length below rests on the first count and
  // type, so the second read has to confirm both.
  if (got != count || got_type != type) return VORN_ERR_FILE_CONTENT;
  // The table is stored by its byte length, not its element count: 10 elements of 4 bytes are
  // written with a count of 40. A type of size 0 is refused.
  const uint64_t bytes = uint64_t{resfile::PlaxTypeSize(type)} * static_cast<uint64_t>(count);
  if (bytes == 0 || bytes > static_cast<uint64_t>(INT32_MAX)) return VORN_ERR_FILE_CONTENT;
  return store_->SetValue(kParamLayerTable, buffer.data(), static_cast<int32_t>(bytes), 0);
}

// ---- Ink densities --------------------------------------------------------

int32_t CParamManager::ClampToRange(uint32_t id, int32_t value) const {
  // A value the store accepts is returned untouched. If no range can be read the value also passes
  // as it is, and the later SetValue decides.
  if (store_ == nullptr || store_->ValidateValue(id, &value, 1) == VORN_OK) return value;
  int32_t lo = 0, hi = 0;
  if (store_->GetRange(id, &lo, &hi) != VORN_OK) return value;
  // std::clamp needs a lower bound not above the upper one, which max(lo, hi) ensures. With 0 to
  // 200, 250 becomes 200; with a reversed 5 to 3, the result is 5.
  return std::clamp(value, lo, std::max(lo, hi));
}

uint32_t CParamManager::UpdateInkDensities(const void* values, int32_t count, int mode) {
  if (store_ == nullptr) return VORN_ERR_INTERNAL;
  // Mode 1 takes percent and fills the Q10 list; mode 2 takes Q10 and fills the percent list. The
  // list in the caller's own unit is not written here.
  if (mode != 1 && mode != 2) return VORN_ERR_PARAM;
  const uint32_t target = mode == 1 ? kParamInkDensityQ10 : kParamInkDensity;
  uint32_t r;
  if (values != nullptr && count > 0) {
    std::vector<int32_t> converted;
    try {
      converted.resize(static_cast<size_t>(count));
    } catch (const std::bad_alloc&) {
      return VORN_ERR_MEMORY;
    }
    for (int32_t i = 0; i < count; ++i) {
      const int32_t v = IntAt(values, i);
      converted[static_cast<size_t>(i)] =
          mode == 1 ? ClampToRange(target, PercentToQ10(v)) : ClampToRange(target, Q10ToPercent(v));
    }
    r = store_->SetValue(target, converted.data(), count, 0);
  } else {
    r = store_->SetValue(target, nullptr, 0, 0);
  }
  if (r != VORN_OK) return r;
  // The averages work in percent. Mode 1 has percent values at hand; in mode 2 they are Q10, so
  // the null argument makes UpdateInkAverages read the percent list just stored.
  return mode == 1 ? UpdateInkAverages(values, count) : UpdateInkAverages(nullptr, 0);
}

uint32_t CParamManager::UpdateInkAverages(const void* values, int32_t count) {
  if (store_ == nullptr) return VORN_ERR_INTERNAL;
  int32_t all[kInkListMax], color[kInkListMax];
  // Entry i of a density list belongs to entry i of the full ink set; the colour set only tells
  // which of those entries enter the sum.
  const int32_t n_all = InkCodes(kParamInkSetAll, all);
  const int32_t n_color = InkCodes(kParamInkSetColor, color);
  std::vector<int32_t> v;
  if (values != nullptr && count > 0) {
    // Only the entries that stand for an ink of 786 count.
    v.resize(static_cast<size_t>(std::min(count, n_all)));
    for (size_t i = 0; i < v.size(); ++i) v[i] = IntAt(values, static_cast<int32_t>(i));
  } else {
    v = Read(kParamInkDensity).Ints();
    if (v.empty()) return VORN_OK;
  }
  int64_t sum = 0;
  // 100 percent stands for an ink that is not in the set. If a code occurs twice, its first entry
  // counts.
  int32_t v218 = 100, v219 = 100;
  bool seen218 = false, seen219 = false;
  for (size_t i = 0; i < v.size() && i < static_cast<size_t>(n_all); ++i) {
    const int32_t code = all[i];
    if (std::find(color, color + n_color, code) != color + n_color) sum += v[i];
    if (code == 218 && !seen218) {
      v218 = v[i];
      seen218 = true;
    }
    if (code == 219 && !seen219) {
      v219 = v[i];
      seen219 = true;
    }
  }
  // Without colour inks there is no average: 1592 keeps its value.
  if (n_color > 0) {
    // The divisor is the length of the colour list, and the remainder is dropped: 100, 100, 80 and
    // 61 over four colours give 341 / 4 = 85.
    const int32_t average = ClampToRange(kParamColorDensity, Saturate(sum / n_color));
    store_->SetValue(kParamColorDensity, &average, 1, 0);
  }
  const int32_t a = ClampToRange(kParamInk218Density, v218);
  const int32_t b = ClampToRange(kParamInk219Density, v219);
  store_->SetValue(kParamInk218Density, &a, 1, 0);
  store_->SetValue(kParamInk219Density, &b, 1, 0);
  return VORN_OK;
}

int32_t CParamManager::MergeInkValues(const int32_t* values, const int32_t* codes, int32_t code_count, int32_t* out,
                                      uint32_t id, int32_t def) const {
  if (store_ == nullptr || values == nullptr || codes == nullptr || out == nullptr || code_count < 0) return 0;
  int32_t inks[kInkListMax];
  const int32_t n = InkCodes(kParamInkSetAll, inks);
  const std::vector<int32_t> current = Read(id).Ints();
  // Example: inks {1, 2, 3}, stored {90, 80}, code 2 with value 50 and default 100 give {90, 50,
  // 100}. Codes outside the ink set are ignored, and the first of two equal codes wins.
  for (int32_t i = 0; i < n; ++i) {
    out[i] = static_cast<size_t>(i) < current.size() ? current[static_cast<size_t>(i)] : def;
    for (int32_t j = 0; j < code_count; ++j) {
      if (codes[j] == inks[i]) {
        out[i] = values[j];
        break;
      }
    }
  }
  return n;
}

uint32_t CParamManager::SetInkDensityForCode(int32_t value, int32_t ink_code) {
  if (store_ == nullptr) return VORN_ERR_INTERNAL;
  // Both lists are rebuilt for the current ink set with this ink's entry replaced: a value of 50
  // is written as 50 and as 512. If the percent list is refused, the Q10 list is not touched.
  int32_t out[kInkListMax];
  int32_t n = MergeInkValues(&value, &ink_code, 1, out, kParamInkDensity, 100);
  if (const uint32_t r = store_->SetValue(kParamInkDensity, n > 0 ? out : nullptr, n, 0); r != VORN_OK) return r;
  const int32_t q = PercentToQ10(value);
  n = MergeInkValues(&q, &ink_code, 1, out, kParamInkDensityQ10, 1024);
  return store_->SetValue(kParamInkDensityQ10, n > 0 ? out : nullptr, n, 0);
}

uint32_t CParamManager::SetInkDensityForColorSet(int32_t value) {
  if (store_ == nullptr) return VORN_ERR_INTERNAL;
  int32_t color[kInkListMax];
  const int32_t n_color = InkCodes(kParamInkSetColor, color);
  int32_t percent[kInkListMax], q10[kInkListMax];
  // MergeInkValues pairs values[j] with codes[j], so the one value is repeated for each possible
  // colour position. Inks outside the colour set keep their stored density.
  std::fill(percent, percent + kInkListMax, value);
  std::fill(q10, q10 + kInkListMax, PercentToQ10(value));
  int32_t out[kInkListMax];
  int32_t n = MergeInkValues(percent, color, n_color, out, kParamInkDensity, 100);
  if (const uint32_t r = store_->SetValue(kParamInkDensity, n > 0 ? out : nullptr, n, 0); r != VORN_OK) return r;
  n = MergeInkValues(q10, color, n_color, out, kParamInkDensityQ10, 1024);
  return store_->SetValue(kParamInkDensityQ10, n > 0 ? out : nullptr, n, 0);
}

// ---- Texts ------------------------------------------------------------------

uint32_t CParamManager::SetStringParam(uint32_t id, const void* values, int32_t count) {
  if (store_ == nullptr) return VORN_ERR_INTERNAL;
  int32_t max = 0;
  if (values == nullptr || store_->GetMaxCount(id, &max) != VORN_OK || count <= max) {
    return store_->SetValue(id, values, count, 0);
  }
  if (max <= 0) return store_->SetValue(id, nullptr, 0, 0);
  const ParamRecord* rec = store_->FindParamRecord(id);
  const int32_t elem = ParamElementBytes(rec->type);
  if (elem == 0) return VORN_ERR_INTERNAL;
  // With a maximum of 8 one-byte elements, a text of 12 keeps its first 7 and the eighth becomes
  // the end mark. The cut goes by elements, so it can fall inside a multi-byte character.
  std::vector<uint8_t> cut;
  try {
    cut.assign(static_cast<const uint8_t*>(values),
               static_cast<const uint8_t*>(values) + static_cast<size_t>(max) * static_cast<size_t>(elem));
  } catch (const std::bad_alloc&) {
    return VORN_ERR_MEMORY;
  }
  // The last element kept becomes the end mark.
  std::memset(cut.data() + (cut.size() - static_cast<size_t>(elem)), 0, static_cast<size_t>(elem));
  return store_->SetValue(id, cut.data(), max, 0);
}

// ---- Calibration and media profile -----------------------------------------

uint32_t CParamManager::CheckProfileParams(uint32_t id) {
  if (store_ == nullptr) return VORN_ERR_INTERNAL;
  const int32_t no = 0;
  // Written first, so that an early return below leaves "no match" instead of an older result.
  store_->SetValue(kParamProfileMatch, &no, 1, 0);
  // The pointers handed out are used after v is gone, so the blocks must stay in place; nothing
  // here writes to the store between these reads and the comparison.
  auto bytes_of = [this](uint32_t pid, const uint8_t** data, uint32_t* size) {
    const ParamValue v = store_->Read(pid);
    if (v.empty() || v.element_size != 1) return false;
    *data = static_cast<const uint8_t*>(v.data);
    *size = static_cast<uint32_t>(v.count);
    return true;
  };

  resfile::CCalibResource reader;
  bool calib_valid = false, profile_valid = false;
  const uint8_t* calib = nullptr;
  const uint8_t* profile = nullptr;
  uint32_t calib_size = 0, profile_size = 0;
  if (bytes_of(kParamCalibration, &calib, &calib_size)) {
    reader.SetCalibData(calib, calib_size);
    // Acceptable, and its payload lies inside the block.
    if (reader.GetCalibPayload(nullptr, nullptr) == 0) {
      calib_valid = true;
    } else if (id == kParamCalibration) {
      // An unusable block is an error only when id names it; otherwise it merely rules out a
      // match. The profile below is treated alike.
      reader.TakeMessage(&message_);
      return VORN_ERR_PARAM_OUTRANGE;
    }
  }
  if (bytes_of(kParamMediaProfile, &profile, &profile_size)) {
    // The sign of an input type makes no difference here: 2 and -2 both count as CMYK, 1 and -1 as
    // RGB.
    const bool cmyk = ListsValue(kParamInputTypes, 2, -2);
    const bool rgb = ListsValue(kParamInputTypes, 1, -1);
    if (CheckMediaProfile(&reader, profile, profile_size, cmyk, rgb) != 0) {
      profile_valid = true;
    } else if (id == kParamMediaProfile) {
      reader.TakeMessage(&message_);
      return VORN_ERR_PARAM_OUTRANGE;
    }
  }
  if (calib_valid && profile_valid) {
    // Drops any text left by the two checks, so that a message taken below comes from the
    // comparison.
    reader.SetMessage("");
    const int32_t match = CompareCalibProfile(&reader, profile, profile_size);
    store_->SetValue(kParamProfileMatch, &match, 1, 0);
    // A mismatch is no failure: the reason goes to message_ and the call still returns VORN_OK.
    if (match == 0) reader.TakeMessage(&message_);
  }
  return VORN_OK;
}

}  // namespace vorn::core
