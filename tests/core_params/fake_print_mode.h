// A print-mode description provider written in code, in place of the
// print-mode resource: parameter descriptions, print modes with their
// items, and the ids the host may query. It lays its records out in the
// caller's buffer as the resource does, variable data packed behind them.
#ifndef VORN_TESTS_CORE_PARAMS_FAKE_PRINT_MODE_H
#define VORN_TESTS_CORE_PARAMS_FAKE_PRINT_MODE_H

#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/params/param_store.h"
#include "core/params/print_mode_source.h"
#include "vorn_result.h"

namespace vorn_test {

using vorn::core::CPrintModeSource;

// Answers print-mode queries from plain vectors that a test fills before passing the object on as
// a CPrintModeSource. The helper functions turn an id and a value into a FakeParam, and
// EnumParamIDInfo flattens those into one block of records and data. Array answers follow a
// two-step exchange: a call with a null or short buffer yields kPlaxSmall with the needed count or
// size, and a second call fills the buffer. Mode values go through Find, so print modes, info
// values and color reproductions share the same stored items.
constexpr uint32_t kPlaxSmall = 0x02603100;    // buffer too small, from the resource
constexpr uint32_t kPlaxMissing = 0x03603200;  // unknown mode or item

// Owns what a ParamIDInfo record merely points to. List lengths are derived from the vectors when
// the record is written, but default_count is copied as given and has to agree with default_bytes.
struct FakeParam {
  uint32_t id = 0;
  int32_t public_id = PMI_PUBLIC_ID_FROM_TABLE;
  int32_t type = vorn::core::kTypeSint32;
  uint32_t access = 0;
  uint32_t value_check = 0;
  // Reported as size / 2 pairs: {0, 10, 20, 30} gives a range_num of 2.
  std::vector<int32_t> ranges;  // flat {min, max} pairs
  std::vector<int32_t> allowed;
  uint32_t count_check = 0;
  std::vector<int32_t> count_ranges;
  uint32_t empty_allowed = 0;
  std::string name;
  // Raw bytes in host order: three int32_t elements take 12 bytes with a default_count of 3.
  std::vector<uint8_t> default_bytes;  // default_count elements of the type
  uint32_t default_count = 0;
};

inline std::vector<uint8_t> IntBytes(const std::vector<int32_t>& v) {
  std::vector<uint8_t> b(v.size() * 4);
  // An empty vector may have a null data(), which memcpy must not be given even for zero bytes.
  if (!v.empty()) std::memcpy(b.data(), v.data(), b.size());
  return b;
}

// Descriptions of the common shapes. Each is named by a letter for its
// shape and its id; the array and text shapes may be empty.
inline FakeParam ShapedParam(uint32_t id, int32_t public_id, int32_t type, char letter, std::vector<uint8_t> bytes,
                             uint32_t count) {
  FakeParam p;
  p.id = id;
  p.public_id = public_id;
  p.type = type;
  p.empty_allowed = type == vorn::core::kTypeSint32 ? 0 : 1;
  // Letter 'P' with id 259 gives "P259".
  p.name = std::string(1, letter).append(std::to_string(id));
  p.default_bytes = std::move(bytes);
  p.default_count = count;
  return p;
}
// Passes public_id -1 explicitly, so the default in FakeParam does not apply to parameters built
// by these helpers.
inline FakeParam IntParam(uint32_t id, int32_t value, int32_t public_id = -1) {
  return ShapedParam(id, public_id, vorn::core::kTypeSint32, 'P', IntBytes({value}), 1);
}
inline FakeParam IntArrayParam(uint32_t id, const std::vector<int32_t>& values, int32_t public_id = -1) {
  return ShapedParam(id, public_id, vorn::core::kTypeSint32Array, 'A', IntBytes(values),
                     static_cast<uint32_t>(values.size()));
}
inline FakeParam BytesParam(uint32_t id, const std::vector<uint8_t>& values, int32_t public_id = -1) {
  return ShapedParam(id, public_id, vorn::core::kTypeUint08Array, 'B', values, static_cast<uint32_t>(values.size()));
}
inline FakeParam TextParam(uint32_t id, const std::string& text = "", int32_t public_id = -1) {
  std::vector<uint8_t> bytes;
  // Text "ab" becomes 3 bytes with its terminator and a count of 3; empty text stays at zero bytes
  // and count 0, not a lone terminator.
  if (!text.empty()) {
    bytes.assign(text.begin(), text.end());
    bytes.push_back(0);
  }
  // Taken before the call because argument evaluation order is not fixed: next to the move, size()
  // could be read from an already emptied vector.
  const auto count = static_cast<uint32_t>(bytes.size());
  return ShapedParam(id, public_id, vorn::core::kTypeStr, 'T', std::move(bytes), count);
}

// An item present with an empty vector differs from an absent one: the first is answered with
// VORN_OK and count 0, the second with kPlaxMissing.
struct FakeMode {
  int32_t id;
  std::map<uint32_t, std::vector<int32_t>> items;
};

// Nothing is cached, so a change to the public vectors shows in the next answer.
class FakePrintModeSource : public CPrintModeSource {
 public:
  std::vector<FakeParam> params;
  std::vector<FakeMode> modes;
  std::vector<uint32_t> pm_info_ids;
  // Scripted answers and what was asked.
  uint32_t load_result = VORN_OK;
  uint32_t enum_param_result = VORN_OK;  // replaces the answer to the filling call
  std::vector<std::string> loaded_main;
  int close_override_calls = 0;

  uint32_t LoadPrintModeResource(const char* main_path, const char*) override {
    // The path is recorded even when load_result is a failure, so a test can check attempts as
    // well as successes.
    if (main_path != nullptr) loaded_main.emplace_back(main_path);
    return load_result;
  }
  void CloseOverride() override { ++close_override_calls; }
  int32_t CountPrintModes() override { return static_cast<int32_t>(modes.size()); }

  uint32_t EnumPrintModeIds(int32_t* buffer, int32_t capacity, int32_t* count) override {
    if (count == nullptr) return VORN_ERR_PARAM_NOT_SUPPORT;
    if (capacity < 0) return VORN_ERR_PARAM_OUTRANGE;
    const int32_t n = CountPrintModes();
    *count = n;
    // The count is already stored here, so a source without modes reports 0 along with the error.
    if (n < 1) return VORN_ERR_INTERNAL;
    if (buffer == nullptr || capacity < n) return kPlaxSmall;
    for (int32_t i = 0; i < n; ++i) buffer[i] = modes[static_cast<size_t>(i)].id;
    return VORN_OK;
  }

  uint32_t GetPrintModeValue(int32_t mode, uint32_t item, void* buffer, int32_t capacity, int32_t* count) override {
    if (count == nullptr) return VORN_ERR_PARAM_NOT_SUPPORT;
    const std::vector<int32_t>* v = Find(mode, item);
    // Leaves count untouched, unlike the short-buffer answer below.
    if (v == nullptr) return kPlaxMissing;
    *count = static_cast<int32_t>(v->size());
    // Tested ahead of the buffer, so an empty item succeeds even with a null buffer.
    if (v->empty()) return VORN_OK;
    // Capacity counts 4-byte elements, not bytes: an item of 3 values needs capacity 3 and writes
    // 12 bytes.
    if (buffer == nullptr || capacity < *count) return kPlaxSmall;
    std::memcpy(buffer, v->data(), v->size() * 4);
    return VORN_OK;
  }

  uint32_t GetPmInfoIds(uint32_t* buffer, int32_t capacity, int32_t* count) override {
    if (count == nullptr) return VORN_ERR_PARAM_NOT_SUPPORT;
    *count = static_cast<int32_t>(pm_info_ids.size());
    if (buffer == nullptr || capacity < *count) return kPlaxSmall;
    for (size_t i = 0; i < pm_info_ids.size(); ++i) buffer[i] = pm_info_ids[i];
    return VORN_OK;
  }

  uint32_t GetPmInfoValue(int32_t mode, uint32_t param, void* buffer, int32_t capacity, int32_t* count) override {
    bool listed = false;
    for (uint32_t id : pm_info_ids) listed = listed || id == param;
    // An id missing from pm_info_ids is refused even if the mode holds the item. A listed id can
    // still end in kPlaxMissing when the mode lacks it.
    if (!listed) return kPlaxMissing;
    return GetPrintModeValue(mode, param, buffer, capacity, count);
  }

  uint32_t EnumPmInfoValue(int32_t, void*, int32_t*, int32_t*) override { return VORN_OK; }

  uint32_t GetColorReproductions(int32_t mode, int32_t* buffer, int32_t capacity, int32_t* count) override {
    // Reads the item directly, so 0x622 need not be in pm_info_ids.
    return GetPrintModeValue(mode, 0x622, buffer, capacity, count);
  }

  uint32_t EnumParamIDInfo(void* buffer, int32_t* count, int32_t* size) override {
    if (count == nullptr || size == nullptr) return VORN_ERR_PARAM;
    // This sum must match what the put calls below write, or they would run past the size the
    // caller was told. One IntParam(259, 0) needs a record plus 4 default bytes plus 5 for "P259"
    // and its terminator.
    size_t needed = params.size() * sizeof(ParamIDInfo);
    for (const FakeParam& p : params) {
      needed += (p.ranges.size() + p.allowed.size() + p.count_ranges.size()) * 4 + p.default_bytes.size() +
                (p.name.empty() ? 0 : p.name.size() + 1);
    }
    *count = static_cast<int32_t>(params.size());
    // size is in bytes and works both ways: the room offered on entry, the room needed on return.
    if (buffer == nullptr || *size < static_cast<int32_t>(needed)) {
      *size = static_cast<int32_t>(needed);
      return kPlaxSmall;
    }
    *size = static_cast<int32_t>(needed);
    // Comes after the size check, so the sizing call still works and the scripted failure hits the
    // second call, with count and size set but the buffer unwritten.
    if (enum_param_result != VORN_OK) return enum_param_result;
    auto* records = static_cast<ParamIDInfo*>(buffer);
    auto* cursor = static_cast<uint8_t*>(buffer) + params.size() * sizeof(ParamIDInfo);
    // Packed: no alignment, so a reader that dereferences an int32_t
    // pointer into it trips the sanitizers.
    auto put = [&cursor](const void* data, size_t n) -> uint8_t* {
      // Gives an absent list a null pointer instead of the address of whatever is packed next.
      if (n == 0) return nullptr;
      uint8_t* at = cursor;
      std::memcpy(at, data, n);
      cursor += n;
      return at;
    };
    for (size_t i = 0; i < params.size(); ++i) {
      const FakeParam& p = params[i];
      // The pointers stored in a record are addresses inside this buffer, so they last only as
      // long as it does, and a byte copy of the block would still point into the original.
      ParamIDInfo& r = records[i];
      r.internal_id = p.id;
      r.public_id = p.public_id;
      r.type = p.type;
      r.access = p.access;
      r.value_check = p.value_check;
      if (!p.name.empty()) r.name = reinterpret_cast<char*>(put(p.name.c_str(), p.name.size() + 1));
      r.ranges = reinterpret_cast<int32_t*>(put(p.ranges.data(), p.ranges.size() * 4));
      r.range_num = static_cast<uint32_t>(p.ranges.size() / 2);
      r.values_allowed = reinterpret_cast<int32_t*>(put(p.allowed.data(), p.allowed.size() * 4));
      r.values_allowed_num = static_cast<uint32_t>(p.allowed.size());
      r.count_check = p.count_check;
      r.count_ranges = reinterpret_cast<int32_t*>(put(p.count_ranges.data(), p.count_ranges.size() * 4));
      r.count_range_num = static_cast<uint32_t>(p.count_ranges.size() / 2);
      r.empty_allowed = p.empty_allowed;
      r.default_value = put(p.default_bytes.data(), p.default_bytes.size());
      r.default_count = p.default_count;
    }
    return VORN_OK;
  }

  uint32_t EnumModeParamIDInfo(int32_t, void*, int32_t*, int32_t*) override { return kPlaxMissing; }

  vorn::core::ParamRuleGroups rule_groups;
  uint32_t GetRuleGroups(vorn::core::ParamRuleGroups* groups) override {
    if (groups == nullptr) return VORN_ERR_PARAM;
    *groups = rule_groups;
    return VORN_OK;
  }

  // The descriptions every created instance needs: the INI parameters, the
  // version parameters, the mode count and id limit, repeat mode.
  void AddCoreParams() {
    // Text parameters with no default, so their default_value is null and their count 0. Calling
    // this twice would append the same ids again.
    for (uint32_t id : {261u, 262u, 263u, 264u, 265u, 266u, 267u, 268u, 269u, 290u, 291u, 292u, 293u, 294u, 295u,
                        299u, 302u, 312u, 313u, 811u}) {
      params.push_back(TextParam(id));
    }
    // These integers start at 0 and, unlike the text parameters, are marked as not allowed to be
    // empty.
    for (uint32_t id : {259u, 260u, 270u, 288u, 289u, 300u, 301u, 795u}) params.push_back(IntParam(id, 0));
    params.push_back(IntParam(308, -1));  // no spool type until the INI file or the host gives one
  }

 private:
  // The returned pointer refers into modes and is valid only until that data is changed.
  const std::vector<int32_t>* Find(int32_t mode, uint32_t item) const {
    for (const FakeMode& m : modes) {
      if (m.id != mode) continue;
      auto it = m.items.find(item);
      // The search ends at the first mode with this id, so a later duplicate is not consulted even
      // when the first lacks the item.
      return it == m.items.end() ? nullptr : &it->second;
    }
    return nullptr;
  }
};

}  // namespace vorn_test

#endif
