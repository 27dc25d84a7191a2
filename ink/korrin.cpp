/*
 * Builds the instance behind a handle and moves typed values in and out of its dictionary.
 * BuildKorrin loads the resource file first and then creates the calculator, which works on that
 * same dictionary. SetValueWork and GetValueWork pick the element type from the parameter id;
 * failures are raised or returned as codes, and CodeOfCurrentException turns an exception into
 * such a code.
 */
#include "ink/korrin.h"

#include <algorithm>
#include <cstring>

#include "ink/calculator.h"
#include "ink/log.h"
#include "ink/resource_file.h"
#include "zuif.h"

namespace korrin {

// Defined here because the header only forward-declares Calculator, and destroying the unique_ptr
// needs the complete type.
KorrinImpl::KorrinImpl() = default;
KorrinImpl::~KorrinImpl() = default;

Korrin::Korrin() : impl_(std::make_unique<KorrinImpl>()), state_(&KorrinState_Init::Instance()) {}
Korrin::~Korrin() = default;

namespace {

// num must not be negative: the cast to size_t would turn it into a huge length. SetValueWork
// rejects that case first.
template <class T>
void Store(ParamDict& dict, uint32_t id, const void* data, int32_t num) {
  dict.SetVector(id, static_cast<const T*>(data), static_cast<size_t>(num));
}

// num is the capacity on entry and the full stored length on return. With 5 values stored and a
// capacity of 3, three are copied and num becomes 5; a null out only asks for the length.
template <class T>
int32_t Copy(const ParamDict& dict, uint32_t id, void* out, uint32_t* num) {
  const std::vector<T>* v = dict.Find<T>(id);
  if (v == nullptr) {
    *num = 0;
    return 0;
  }
  if (out != nullptr) {
    const size_t n = std::min<size_t>(v->size(), *num);
    if (n != 0) std::memcpy(out, v->data(), n * sizeof(T));
  }
  *num = static_cast<uint32_t>(v->size());  // also when it exceeds the capacity given
  return 0;
}

}  // namespace

int32_t SetValueWork(KorrinImpl& impl, uint32_t id, const void* data, int32_t num) {
  if (id == ZUIDS32_ZU_PARAM_RESET) {
    // A reset ignores data and num. The dictionary is refilled in place, so the calculator's
    // pointer to it stays valid.
    impl.dict.Clear();
    return LoadResourceToDict(impl.resource_path, impl.dict);
  }
  const ValueType type = ValueTypeOf(id);
  if (type == ValueType::kNone) throw InvalidArgument("unknown paramid {0}.", id);
  if (num < 0) return -1;  // a negative count stores nothing
  switch (type) {
    case ValueType::kInt8: Store<int8_t>(impl.dict, id, data, num); break;
    case ValueType::kFloat: Store<float>(impl.dict, id, data, num); break;
    case ValueType::kDouble: Store<double>(impl.dict, id, data, num); break;
    case ValueType::kInt64: Store<int64_t>(impl.dict, id, data, num); break;
    default: Store<int32_t>(impl.dict, id, data, num); break;
  }
  return 0;
}

int32_t GetValueWork(const KorrinImpl& impl, uint32_t id, void* out, uint32_t* num) {
  if (id == ZUIDS32_ZU_VERSION) {
    // The version doesn't come from the dictionary. A null pointer or zero capacity writes nothing
    // and still returns 0.
    if (out != nullptr && num != nullptr && *num > 0) {
      const int32_t version = kModuleVersion;
      std::memcpy(out, &version, sizeof version);
      *num = 1;
    }
    return 0;
  }
  const ValueType type = ValueTypeOf(id);
  if (type == ValueType::kNone) throw InvalidArgument("unknown paramid {0}.", id);
  if (num == nullptr) throw InvalidArgument("count pointer for paramid {0} is NULL.", id);
  switch (type) {
    case ValueType::kInt8: return Copy<int8_t>(impl.dict, id, out, num);
    case ValueType::kFloat: return Copy<float>(impl.dict, id, out, num);
    case ValueType::kDouble: return Copy<double>(impl.dict, id, out, num);
    case ValueType::kInt64: return Copy<int64_t>(impl.dict, id, out, num);
    default: return Copy<int32_t>(impl.dict, id, out, num);
  }
}

std::unique_ptr<Korrin> BuildKorrin(const char* resource_path) {
  auto k = std::make_unique<Korrin>();
  KorrinImpl& impl = k->impl();
  impl.resource_path = resource_path;
  InitLogger();
  impl.dict.Clear();
  const int32_t status = LoadResourceToDict(impl.resource_path, impl.dict);
  if (status != 0) throw Except(status, "Fail to reset dict.");
  // The dictionary must be loaded by now because the calculator type is read from it. Its address
  // is stable, as Korrin holds KorrinImpl through a unique_ptr.
  impl.calculator = CreateCalculator(&impl.dict);
  if (!impl.calculator) throw Except(-1, "Fail to create calculator.");
  return k;
}

// Call it only inside a catch block: the bare throw rethrows the active exception to sort it by
// type, and without one the program terminates.
int32_t CodeOfCurrentException() noexcept {
  try {
    throw;
  } catch (const Except& e) {
    return e.code();
  } catch (...) {
    return -1;
  }
}

}  // namespace korrin
