// Inside of the stand-in modules: the call log, fault rules, options and
// data that the Standin control functions reach, and the registry of live
// objects. Each stand-in library holds its own copy.
#ifndef VORN_TESTS_SUPPORT_STANDIN_RECORDER_H
#define VORN_TESTS_SUPPORT_STANDIN_RECORDER_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "tests/support/standin_control.h"

namespace standin {

// One call being logged: filled by the export, committed by Finish.
struct CallRecord {
  std::string function;
  const void* handle = nullptr;
  int64_t arg[STANDIN_ARG_NUM] = {};
  int64_t result = 0;
  bool faulted = false;
  std::vector<std::vector<uint8_t>> data;

  void AddData(const void* p, size_t size) {
    const auto* b = static_cast<const uint8_t*>(p);
    data.emplace_back(b, b + (p == nullptr ? 0 : size));
  }
  template <class T>
  void AddRecord(const T* record) {
    AddData(record, record == nullptr ? 0 : sizeof(T));
  }
};

// Starts the log entry of a call and decides whether it is faulted.
CallRecord Begin(const char* function, const void* handle, int64_t* faultResult, bool* faulted);
// Appends the entry to the log.
void Commit(CallRecord& rec);
// Sets the entry's result, appends it to the log and returns result.
template <class R>
R Finish(CallRecord& rec, R result) {
  rec.result = static_cast<int64_t>(result);
  Commit(rec);
  return result;
}

int64_t Option(const char* name, int64_t fallback);
std::vector<uint8_t> Data(const char* name);
bool HasData(const char* name);

// Live objects of the library.
void AddLive(const void* object);
bool IsLive(const void* object);
bool RemoveLive(const void* object);

}  // namespace standin

#endif
