// Opens the input as a print-mode resource from memory with both readers
// and asks every question the core and the tools ask. Record buffers are
// sized exactly as the readers say, and every pointer in them must lie
// inside them with all the elements it stands for.
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "core/params/param_store.h"
#include "core/params/print_mode_reader.h"

using namespace vorn::core;
using namespace vorn::resfile;

namespace {

// Puts queries to print-mode readers and traps when a returned record points outside its buffer.
// Exercise runs them on one opened reader, feeding the mode and item ids it lists into later
// calls. Record answers go through Records, which asks for the size, fills a buffer and hands it
// to CheckParamInfos or CheckModeChanges, and these test pointers with Inside. ModeValue also asks
// for the size first, but its plain values need no pointer check.
constexpr uint32_t kMaxBytes = 1u << 24;
constexpr int32_t kMaxModes = 16;
constexpr uint32_t kMaxIds = 64;

// Tells whether n bytes at p lie behind the record array and before the buffer's end; null is
// right only for n == 0. Comparing n with the room left avoids adding a huge n to a pointer. With
// 40 bytes of records in a buffer of 100, a pointer to offset 96 may stand for 4 bytes but not for
// 8.
bool Inside(const uint8_t* b, size_t records, size_t size, const void* p, uint64_t n) {
  if (p == nullptr) return n == 0;
  const auto* q = static_cast<const uint8_t*>(p);
  return q >= b + records && q <= b + size && n <= static_cast<uint64_t>(b + size - q);
}

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

void CheckParamInfos(const uint8_t* b, int32_t n, int32_t size) {
  const size_t records = static_cast<size_t>(n) * sizeof(ParamIDInfo);
  Check(records <= static_cast<size_t>(size));
  for (int32_t i = 0; i < n; ++i) {
    ParamIDInfo r;
    // Copying the record out means the byte buffer need not be aligned for it.
    std::memcpy(&r, b + static_cast<size_t>(i) * sizeof r, sizeof r);
    // Widening before the multiplication keeps a large 32-bit count from wrapping to a small size
    // that would pass.
    Check(Inside(b, records, size, r.ranges, uint64_t{r.range_num} * 8));
    Check(Inside(b, records, size, r.values_allowed, uint64_t{r.values_allowed_num} * 4));
    Check(Inside(b, records, size, r.count_ranges, uint64_t{r.count_range_num} * 8));
    const int32_t elem = ParamElementBytes(r.type);
    // A type without a positive element size is counted as one byte per element.
    Check(Inside(b, records, size, r.default_value, uint64_t{r.default_count} * (elem > 0 ? elem : 1)));
    if (r.name != nullptr) {
      Check(Inside(b, records, size, r.name, 1));
      const auto* q = reinterpret_cast<const uint8_t*>(r.name);
      // The terminating zero must also lie inside the buffer, or reading the name would run past
      // the end.
      Check(std::memchr(q, 0, static_cast<size_t>(b + size - q)) != nullptr);
    }
  }
}

void CheckModeChanges(const uint8_t* b, int32_t n, int32_t size) {
  const size_t records = static_cast<size_t>(n) * sizeof(PmParamIDInfo);
  Check(records <= static_cast<size_t>(size));
  for (int32_t i = 0; i < n; ++i) {
    PmParamIDInfo r;
    std::memcpy(&r, b + static_cast<size_t>(i) * sizeof r, sizeof r);
    Check(Inside(b, records, size, r.ranges, uint64_t{r.range_num} * 8));
    Check(Inside(b, records, size, r.values_allowed, uint64_t{r.values_allowed_num} * 4));
    Check(Inside(b, records, size, r.count_ranges, uint64_t{r.count_range_num} * 8));
    // Here default_count is taken as a number of bytes, with no element size applied.
    Check(Inside(b, records, size, r.default_value, r.default_count));
  }
}

// Fills a record buffer of exactly the size asked for.
template <class Ask, class Verify>
void Records(Ask ask, Verify verify) {
  int32_t count = 0, size = 0;
  if (ask(nullptr, &count, &size) != PLAX_ERR_INSUFFICENT_BUFFER) return;
  if (size < 0 || static_cast<uint32_t>(size) > kMaxBytes) return;
  // The extra byte past the reported size is a guard, compared again after the short call below.
  std::unique_ptr<uint8_t[]> buffer(new uint8_t[static_cast<size_t>(size) + 1]);
  // A fixed fill means a field the reader leaves unset holds a pattern, not a chance zero.
  std::memset(buffer.get(), 0x5A, static_cast<size_t>(size) + 1);
  int32_t in = size;
  if (ask(buffer.get(), &count, &in) == 0) verify(buffer.get(), count, size);
  // One byte short is refused and writes nothing.
  if (size > 0) {
    // For a size of 100 the reader is offered 99, and it must refuse and set the size back to 100.
    int32_t short_size = size - 1;
    const uint8_t last = buffer[static_cast<size_t>(size)];
    Check(ask(buffer.get(), &count, &short_size) == PLAX_ERR_INSUFFICENT_BUFFER && short_size == size);
    Check(buffer[static_cast<size_t>(size)] == last);
  }
}

// Only the insufficient-buffer answer to the null call gives a type and count to size the buffer
// from; other answers end the query.
void ModeValue(CPmiReader& r, int32_t mode, uint32_t item) {
  uint32_t type = 0, count = 0;
  if (r.GetModeValue(mode, item, &type, &count, nullptr, 0) != PLAX_ERR_INSUFFICENT_BUFFER) return;
  const uint64_t bytes = uint64_t{PlaxTypeSize(type)} * count;
  if (bytes == 0 || bytes > kMaxBytes) return;
  std::vector<uint8_t> buffer(bytes);
  r.GetModeValue(mode, item, &type, &count, buffer.data(), count);
}

void Exercise(CPmiReader& r, CPmiCachedReader* cached) {
  char kind[16];
  uint32_t size = sizeof kind;
  r.GetKindTag(kind, &size);
  uint32_t value = 0;
  r.GetResourceId(&value);
  r.GetDefaultModeMask(&value);
  PmiRecord12 rec;
  r.GetRecord12Item(pmi::kRootRecord12A, &rec, 0);

  uint32_t ids[kMaxIds];
  uint32_t id_count = 0;
  // A failed listing counts as empty, so that the loops below read no unset ids.
  if (r.GetPmValueIds(ids, kMaxIds, &id_count) != 0) id_count = 0;
  uint32_t info_ids[kMaxIds], info_count = 0;
  r.GetPmInfoIds(info_ids, kMaxIds, &info_count);
  r.GetIdListC(info_ids, kMaxIds, &info_count);

  const int32_t modes = r.CountModes();
  for (int32_t i = 0; i < modes && i < kMaxModes; ++i) {
    int32_t mode = -1;
    if (r.GetModeId(i, &mode) != 0) continue;
    for (uint32_t k = 0; k < id_count; ++k) ModeValue(r, mode, ids[k]);
    // These items are asked for in each mode whether or not the resource listed them.
    for (uint32_t item : {288u, 786u, 833u, pmi::kColorReproductions, pmi::kBaseModeLink}) ModeValue(r, mode, item);
    int32_t repro[32];
    uint32_t n = 0;
    r.GetColorReproductions(mode, repro, 32, &n);
    for (uint32_t v : {0u, 100u, 300u, 0xFFFFFFFFu}) {
      uint32_t result = 0;
      r.LookupThreshold(mode, 770, v, &result);
    }
    r.GetModeItem(pmi::kModeGroupBits, mode, &value);
    r.GetRecord12Item(pmi::kModeRecord12A, &rec, mode);
    Records([&](void* b, int32_t* c, int32_t* s) { return r.EnumModeParamIDInfo(mode, b, c, s); }, CheckModeChanges);
    // This query reports no count, so a positive size is checked as exactly one record.
    Records([&](void* b, int32_t*, int32_t* s) { return r.GetModeParamIDInfo(mode, 288, b, s); },
            [](const uint8_t* b, int32_t, int32_t s) { CheckModeChanges(b, s > 0 ? 1 : 0, s); });
  }

  Records([&](void* b, int32_t* c, int32_t* s) { return r.EnumParamIDInfo(b, c, s); }, CheckParamInfos);
  for (uint32_t param : {258u, 288u, 786u}) {
    Records([&](void* b, int32_t*, int32_t* s) { return r.GetParamIDInfo(param, b, s); },
            [](const uint8_t* b, int32_t, int32_t s) { CheckParamInfos(b, s > 0 ? 1 : 0, s); });
  }

  uint32_t groups = 0;
  if (r.CountRuleGroups(&groups) == 0) {
    for (int32_t g = 0; g < 4 && static_cast<uint32_t>(g) < groups; ++g) {
      for (int32_t k = 0; k < 4; ++k) {
        ParamRule rule;
        // The first refused index ends the group.
        if (r.GetRule(g, k, &rule) != 0) break;
      }
    }
  }
  // GetRuleGroups is asked only of the cached reader, so the other two pass null.
  if (cached != nullptr) {
    ParamRuleGroups all;
    cached->GetRuleGroups(&all);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CPmiCachedReader cached;
  if (cached.OpenMemory(data, size, 0) == 0) Exercise(cached, &cached);
  CPmiReader base;
  // The cached reader is declared before base and so is destroyed after it, which keeps the type
  // source alive while base uses it.
  base.SetTypeSource(&cached);
  if (base.OpenMemory(data, size, 0) == 0) Exercise(base, nullptr);
  CPmiReader tree;
  if (tree.OpenMemory(data, size, 1) == 0) Exercise(tree, nullptr);
  return 0;
}
