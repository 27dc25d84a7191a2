// Ink-consumption stand-in: the Zu exports over instances with the module's
// call order, a dictionary of int32 vectors and a simple ink sum. Behaviour
// and control: tests/support/standin_control.h. The variant
// STANDIN_NO_ADDDOTCOUNT leaves out ZuAddDotCount.
#include <algorithm>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "tests/support/standin_recorder.h"
#include "zuif.h"

namespace {

// Each call is logged through a call record, and all but create and delete reach their instance
// through Run. Job, page and repeat-mode calls go on through Event, which does its work only if
// Move accepts the call in the current state. Dot counts gather in pageCounts, are added to
// jobCounts when the page ends, and become one weighted amount per ink when the job ends. That
// result lands in the same dictionary that ZuSetValue fills, so ZuGetValue reads it like a set
// value.
constexpr int32_t kOk = 0;
constexpr int32_t kNullInstance = 2;
constexpr int32_t kRefused = 4;
constexpr int32_t kFailed = -1;
constexpr int32_t kVersion = 10109;

// Pages inside repeat mode have their own state so that ZuEndPage leads back to kRepMode there and
// to kJob elsewhere.
enum class State { kInit, kJob, kPage, kRepMode, kRepPage };

struct Instance {
  std::string resourcePath;
  State state = State::kInit;
  std::map<uint32_t, std::vector<int32_t>> values;
  std::vector<uint64_t> pageCounts;  // 3 per ink
  // Same layout as pageCounts, summed over the pages ended so far in the job.
  std::vector<uint64_t> jobCounts;
};

// The sum grows to the longest input and never shrinks: {1,2,3} plus {1,1,1,5,5,5} gives
// {2,3,4,5,5,5}. With n at 0, counts is not read and may be null.
void AddInto(std::vector<uint64_t>* sum, const uint64_t* counts, size_t n) {
  if (sum->size() < n) sum->resize(n, 0);
  for (size_t i = 0; i < n; ++i) (*sum)[i] += counts[i];
}

// The call-order table of the module: the next state, or false when refused.
bool Move(Instance* inst, const char* call) {
  // A std::string makes the == tests below compare the text, not the pointers.
  const std::string c = call;
  State next = inst->state;
  switch (inst->state) {
    case State::kInit:
      if (c == "ZuStartJob") next = State::kJob;
      else return false;
      break;
    case State::kJob:
      if (c == "ZuEndJob") next = State::kInit;
      else if (c == "ZuStartPage") next = State::kPage;
      else if (c == "ZuStartRepeatMode") next = State::kRepMode;
      else return false;
      break;
    case State::kPage:
      if (c == "ZuEndPage") next = State::kJob;
      else return false;
      break;
    case State::kRepMode:
      if (c == "ZuStartPage") next = State::kRepPage;
      else if (c == "ZuEndRepeatMode") next = State::kJob;
      else return false;
      break;
    case State::kRepPage:
      if (c == "ZuEndPage") next = State::kRepMode;
      else return false;
      break;
  }
  // Refused calls have already returned, so they leave the state as it was.
  inst->state = next;
  return true;
}

// A handle that is not live gives kNullInstance.
template <class Body>
int32_t Run(const char* function, void* h, Body body) {
  return standin::RunLive<Instance>(function, h, kNullInstance, body);
}

// A job or page event: the state move, then its work.
template <class Work>
int32_t Event(const char* function, void* h, Work work) {
  // The function name is also the key Move looks for, so a name that differs from its table is
  // refused. A refused call skips work and leaves counts and values untouched.
  return Run(function, h, [&](Instance* inst, standin::CallRecord&) {
    if (!Move(inst, function)) return kRefused;
    work(inst);
    return kOk;
  });
}

}  // namespace

extern "C" {

int32_t ZuCreateInstance(void** instance, const char* resourcePath) {
  int64_t faultResult = 0;
  bool faulted = false;
  standin::CallRecord rec = standin::Begin("ZuCreateInstance", nullptr, &faultResult, &faulted);
  // This runs before the null check below, so strlen needs its own guard.
  rec.AddData(resourcePath, resourcePath == nullptr ? 0 : std::strlen(resourcePath));
  int32_t r = kOk;
  // A fault replaces the whole call: no instance is made and the caller's pointer is not written.
  if (faulted) {
    r = static_cast<int32_t>(faultResult);
  } else if (instance == nullptr || resourcePath == nullptr) {
    r = kNullInstance;
  } else {
    auto* inst = new Instance;
    inst->resourcePath = resourcePath;
    standin::AddLive(inst);
    *instance = inst;
    rec.handle = inst;
  }
  return standin::Finish(rec, r);
}

int32_t ZuDeleteInstance(void* instance) {
  int64_t faultResult = 0;
  bool faulted = false;
  standin::CallRecord rec = standin::Begin("ZuDeleteInstance", instance, &faultResult, &faulted);
  // The deletion runs even when a fault is set; the fault changes only the result.
  standin::DeleteLive(standin::LiveAs<Instance>(instance));
  return standin::Finish(rec, faulted ? static_cast<int32_t>(faultResult) : kOk);
}

int32_t ZuStartJob(void* instance) {
  return Event("ZuStartJob", instance, [](Instance* inst) { inst->jobCounts.clear(); });
}

int32_t ZuEndJob(void* instance) {
  return Event("ZuEndJob", instance, [](Instance* inst) {
    size_t inks = inst->jobCounts.size() / 3;
    auto order = inst->values.find(ZUIDS32_ZU_INK_ORDER);
    // A set ink order decides the number of amounts. With 6 counts (2 inks) and an order of 4
    // entries, 4 amounts result, the last two 0.
    if (order != inst->values.end()) inks = order->second.size();
    std::vector<int32_t> amounts(inks, 0);
    for (size_t k = 0; k < inks && 3 * k + 2 < inst->jobCounts.size(); ++k) {
      const uint64_t* c = &inst->jobCounts[3 * k];
      // Counts {10,5,2} give 30 + 10 + 2 = 42. The floating-point sum cannot wrap on huge counts,
      // so the integer form is used only once the total is known to fit int32.
      const long double sum = 3.0L * c[0] + 2.0L * c[1] + c[2];
      amounts[k] = sum > std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max()
                                                             : static_cast<int32_t>(3 * c[0] + 2 * c[1] + c[2]);
    }
    // Without inks the entry goes, so amounts from an earlier job cannot be read as this one's.
    if (amounts.empty()) {
      inst->values.erase(ZUIDS32_ZU_INK_AMOUNT);
    } else {
      inst->values[ZUIDS32_ZU_INK_AMOUNT] = amounts;
    }
    inst->jobCounts.clear();
  });
}

int32_t ZuStartPage(void* instance) {
  return Event("ZuStartPage", instance, [](Instance* inst) { inst->pageCounts.clear(); });
}

int32_t ZuEndPage(void* instance) {
  return Event("ZuEndPage", instance, [](Instance* inst) {
    AddInto(&inst->jobCounts, inst->pageCounts.data(), inst->pageCounts.size());
    inst->pageCounts.clear();
  });
}

int32_t ZuStartRepeatMode(void* instance) {
  // Only the state changes; pages inside repeat mode are added to the job once, like others.
  return Event("ZuStartRepeatMode", instance, [](Instance*) {});
}

int32_t ZuEndRepeatMode(void* instance) {
  return Event("ZuEndRepeatMode", instance, [](Instance*) {});
}

int32_t ZuSetValue(void* instance, uint32_t id, const void* data, int32_t num) {
  return Run("ZuSetValue", instance, [&](Instance* inst, standin::CallRecord& rec) {
    rec.arg[0] = id;
    rec.arg[1] = num;
    if (num < 0) return kFailed;
    // Reset empties the whole dictionary, ink order and amounts included, but leaves the state and
    // counts alone.
    if (id == ZUIDS32_ZU_PARAM_RESET) {
      inst->values.clear();
      return kOk;
    }
    if (data == nullptr || num == 0) {
      inst->values.erase(id);
      return kOk;
    }
    const auto* v = static_cast<const int32_t*>(data);
    // The values are copied, replacing the old vector, so the caller's buffer need not outlive the
    // call.
    inst->values[id].assign(v, v + num);
    rec.AddData(data, static_cast<size_t>(num) * sizeof(int32_t));
    return kOk;
  });
}

int32_t ZuGetValue(void* instance, uint32_t id, void* out, uint32_t* num) {
  return Run("ZuGetValue", instance, [&](Instance* inst, standin::CallRecord& rec) {
    rec.arg[0] = id;
    // A recorded -1 marks a null num, distinct from a capacity of 0.
    rec.arg[1] = num != nullptr ? int64_t{*num} : int64_t{-1};
    if (id == ZUIDS32_ZU_VERSION) {
      if (out != nullptr && num != nullptr && *num > 0) {
        std::memcpy(out, &kVersion, sizeof kVersion);
        *num = 1;
        rec.AddData(out, sizeof kVersion);
      }
      rec.arg[2] = num != nullptr ? int64_t{*num} : int64_t{-1};
      return kOk;
    }
    if (num == nullptr) return kNullInstance;
    auto it = inst->values.find(id);
    if (it == inst->values.end()) {
      *num = 0;
    } else {
      // On entry *num is the capacity in int32 values, on return the stored size. With 3 stored
      // and *num at 2, two are copied and *num becomes 3; a null out just asks for the size.
      const size_t n = std::min<size_t>(*num, it->second.size());
      if (out != nullptr) {
        std::memcpy(out, it->second.data(), n * sizeof(int32_t));
        rec.AddData(out, n * sizeof(int32_t));
      }
      *num = static_cast<uint32_t>(it->second.size());
    }
    rec.arg[2] = *num;
    return kOk;
  });
}

#ifndef STANDIN_NO_ADDDOTCOUNT
int32_t ZuAddDotCount(void* instance, int32_t numInks, const uint64_t* counts) {
  return Run("ZuAddDotCount", instance, [&](Instance* inst, standin::CallRecord& rec) {
    rec.arg[0] = numInks;
    // Counts are taken only inside a page; this call moves no state, so it tests the state itself.
    if (inst->state != State::kPage && inst->state != State::kRepPage) return kRefused;
    constexpr int32_t kMaxInks = 64;
    // The limit is checked before counts is read, so at most 64 * 3 = 192 values are.
    if (numInks < 0 || numInks > kMaxInks || (numInks > 0 && counts == nullptr)) return kNullInstance;
    const size_t n = static_cast<size_t>(numInks) * 3;
    rec.AddData(counts, n * sizeof(uint64_t));
    // Several calls within one page add up.
    AddInto(&inst->pageCounts, counts, n);
    return kOk;
  });
}
#endif

}  // extern "C"
