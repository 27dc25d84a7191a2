/*
 * Holds, behind one mutex, the log of export calls, the rules that make chosen calls fail, the
 * options and data set by a test, and the addresses of live objects. An export calls Begin, which
 * numbers the call and looks for a fault rule, fills the record without the lock, and hands it to
 * Commit. Fault rules therefore follow the order in which calls start, the log the order in which
 * they finish. The functions lock the non-recursive mutex themselves, so calling one from another
 * while holding it would deadlock.
 */
#include "tests/support/standin_recorder.h"

#include <limits>
#include <map>

#include "vorn_export.h"

namespace standin {

namespace {

// Covers the calls first to last, both included.
struct FaultRule {
  std::string function;
  uint64_t first;  // call numbers of the function, from 1
  uint64_t last;
  int64_t result;
};

struct State {
  std::mutex mutex;
  std::vector<CallRecord> log;
  std::map<std::string, uint64_t> calls;  // calls of each function since the reset
  std::vector<FaultRule> faults;
  std::map<std::string, int64_t> options;
  std::map<std::string, std::vector<uint8_t>> data;
  std::unordered_set<const void*> live;
};

State g_state;

}  // namespace

// *faulted is written on every call, *faultResult only when a rule matches.
CallRecord Begin(const char* function, const void* handle, int64_t* faultResult, bool* faulted) {
  CallRecord rec;
  rec.function = function;
  rec.handle = handle;
  std::lock_guard<std::mutex> lock(g_state.mutex);
  // A name not seen before starts at 0, so its first call is number 1. Counting and matching share
  // one lock, so concurrent calls get different numbers.
  const uint64_t n = ++g_state.calls[rec.function];
  *faulted = false;
  // The latest matching rule decides.
  for (auto it = g_state.faults.rbegin(); it != g_state.faults.rend(); ++it) {
    if (it->function == rec.function && n >= it->first && n <= it->last) {
      *faulted = true;
      *faultResult = it->result;
      break;
    }
  }
  rec.faulted = *faulted;
  return rec;
}

void Commit(CallRecord& rec) {
  std::lock_guard<std::mutex> lock(g_state.mutex);
  // Moves the record out; the caller must not rely on its contents afterwards.
  g_state.log.push_back(std::move(rec));
}

int64_t Option(const char* name, int64_t fallback) {
  std::lock_guard<std::mutex> lock(g_state.mutex);
  auto it = g_state.options.find(name);
  return it == g_state.options.end() ? fallback : it->second;
}

std::vector<uint8_t> Data(const char* name) {
  std::lock_guard<std::mutex> lock(g_state.mutex);
  auto it = g_state.data.find(name);
  return it == g_state.data.end() ? std::vector<uint8_t>{} : it->second;
}

// Tells an entry that was set empty from one never set; Data returns an empty vector for both.
bool HasData(const char* name) {
  std::lock_guard<std::mutex> lock(g_state.mutex);
  return g_state.data.count(name) != 0;
}

void AddLive(const void* object) {
  std::lock_guard<std::mutex> lock(g_state.mutex);
  g_state.live.insert(object);
}

bool IsLive(const void* object) {
  if (object == nullptr) return false;
  std::lock_guard<std::mutex> lock(g_state.mutex);
  return g_state.live.count(object) != 0;
}

// True only for the call that took the address out, which lets DeleteLive delete an object once.
bool RemoveLive(const void* object) {
  std::lock_guard<std::mutex> lock(g_state.mutex);
  return g_state.live.erase(object) != 0;
}

}  // namespace standin

using standin::g_state;

extern "C" {

// Live objects stay registered, so handles from before the reset keep working and still count as
// live.
VORN_EXPORT void StandinReset(void) {
  std::lock_guard<std::mutex> lock(g_state.mutex);
  g_state.log.clear();
  g_state.calls.clear();
  g_state.faults.clear();
  g_state.options.clear();
  g_state.data.clear();
}

VORN_EXPORT void StandinFailCall(const char* function, uint64_t nth, uint64_t count, int64_t result) {
  if (function == nullptr) return;
  std::lock_guard<std::mutex> lock(g_state.mutex);
  // nth counts from the calls already begun. After 3 calls, nth 2 and count 2 fault calls 5 and 6;
  // nth 0 means the same as 1.
  const uint64_t done = g_state.calls[function];
  const uint64_t first = done + (nth == 0 ? 1 : nth);
  // A count of 0 keeps the rule in force until the faults are cleared.
  const uint64_t last = count == 0 ? std::numeric_limits<uint64_t>::max() : first + count - 1;
  g_state.faults.push_back({function, first, last, result});
}

VORN_EXPORT void StandinClearFaults(void) {
  std::lock_guard<std::mutex> lock(g_state.mutex);
  g_state.faults.clear();
}

VORN_EXPORT void StandinSetOption(const char* name, int64_t value) {
  if (name == nullptr) return;
  std::lock_guard<std::mutex> lock(g_state.mutex);
  g_state.options[name] = value;
}

VORN_EXPORT void StandinSetData(const char* name, const void* data, size_t size) {
  if (name == nullptr) return;
  std::lock_guard<std::mutex> lock(g_state.mutex);
  const auto* b = static_cast<const uint8_t*>(data);
  // Null data stores an empty entry, which HasData still reports as present.
  g_state.data[name] = data == nullptr ? std::vector<uint8_t>{} : std::vector<uint8_t>(b, b + size);
}

VORN_EXPORT size_t StandinCallCount(const char* function) {
  std::lock_guard<std::mutex> lock(g_state.mutex);
  // Without a name the result is the length of the whole log, the bound for the indexes below.
  if (function == nullptr) return g_state.log.size();
  size_t n = 0;
  for (const auto& r : g_state.log) n += r.function == function ? 1 : 0;
  return n;
}

VORN_EXPORT int StandinGetCall(size_t index, STANDIN_CALL* call) {
  std::lock_guard<std::mutex> lock(g_state.mutex);
  if (call == nullptr || index >= g_state.log.size()) return -1;
  const auto& r = g_state.log[index];
  // The zeroed record ends the name with a null byte, as strncpy copies at most one byte less than
  // the field holds; longer names are cut.
  std::memset(call, 0, sizeof *call);
  call->index = index;
  std::strncpy(call->function, r.function.c_str(), sizeof call->function - 1);
  call->handle = r.handle;
  for (int k = 0; k < STANDIN_ARG_NUM; ++k) call->arg[k] = r.arg[k];
  call->result = r.result;
  call->faulted = r.faulted ? 1 : 0;
  // The number of parts, not of bytes.
  call->data_count = static_cast<uint32_t>(r.data.size());
  return 0;
}

VORN_EXPORT size_t StandinGetCallData(size_t index, uint32_t part, void* buffer, size_t capacity) {
  std::lock_guard<std::mutex> lock(g_state.mutex);
  if (index >= g_state.log.size() || part >= g_state.log[index].data.size()) return 0;
  const auto& d = g_state.log[index].data[part];
  // Copies no more than capacity, yet the full size is returned, so a null buffer can be used to
  // ask for the size first.
  if (buffer != nullptr && !d.empty()) std::memcpy(buffer, d.data(), std::min(capacity, d.size()));
  return d.size();
}

VORN_EXPORT size_t StandinLiveCount(void) {
  std::lock_guard<std::mutex> lock(g_state.mutex);
  return g_state.live.size();
}

}  // extern "C"
