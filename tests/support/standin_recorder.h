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

// ---- Shapes the stand-ins' exports share -----------------------------------
// Each module passes its own codes: they differ between modules.

// The live object of type T behind a handle; nullptr for any other handle.
template <class T>
T* LiveAs(const void* handle) {
  return IsLive(handle) ? static_cast<T*>(const_cast<void*>(handle)) : nullptr;
}

// Deletes an object of the library; nothing for nullptr or an object that
// is no longer live.
template <class T>
void DeleteLive(T* object) {
  if (object != nullptr && RemoveLive(object)) delete object;
}

// An export over one live object: logs the call with its result, which is
// the scripted one of a faulted call, `deadCode` for a handle that is not a
// live T, else body(object, rec).
template <class T, class R, class Body>
R RunLive(const char* function, const void* handle, R deadCode, Body body) {
  int64_t faultResult = 0;
  bool faulted = false;
  CallRecord rec = Begin(function, handle, &faultResult, &faulted);
  R r;
  if (faulted) {
    r = static_cast<R>(faultResult);
  } else if (T* object = LiveAs<T>(handle)) {
    r = body(object, rec);
  } else {
    r = deadCode;
  }
  return Finish(rec, r);
}

// The object an Initialize export sets up, for a module whose Initialize may
// be handed one of its own objects back to set up again. nullptr, with
// *result set, when the call goes no further: `refused` for a missing
// argument (handle NULL, or argumentsGiven false) or a handle that is not a
// live T (*handle then cleared; nothing is created); for a faulted call the
// scripted result, after deleting the object handed over and clearing
// *handle. Otherwise the object handed over, or a new live T; *result is
// left alone.
template <class T, class R>
T* InitializeTarget(void** handle, bool argumentsGiven, bool faulted, int64_t faultResult, R refused, R* result) {
  void* given = handle != nullptr ? *handle : nullptr;
  if (handle == nullptr || !argumentsGiven) {
    *result = refused;
    return nullptr;
  }
  if (given != nullptr && LiveAs<T>(given) == nullptr) {
    *handle = nullptr;
    *result = refused;
    return nullptr;
  }
  if (faulted) {
    DeleteLive(LiveAs<T>(given));
    *handle = nullptr;
    *result = static_cast<R>(faultResult);
    return nullptr;
  }
  T* object = LiveAs<T>(given);
  if (object == nullptr) {
    object = new T;
    AddLive(object);
  }
  return object;
}

}  // namespace standin

#endif
