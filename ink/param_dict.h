// The parameter dictionary of an ink-module instance: every value the
// instance knows (resource entries, the caller's parameters, the job result)
// under a 32-bit id, each a non-empty vector of one element type.
#ifndef VORN_INK_PARAM_DICT_H
#define VORN_INK_PARAM_DICT_H

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <type_traits>
#include <variant>
#include <vector>

namespace korrin {

// The element vectors a value can hold.
using ParamValue = std::variant<std::vector<int32_t>, std::vector<uint8_t>, std::vector<int8_t>,
                                std::vector<float>, std::vector<double>, std::vector<int64_t>>;

template <class T>
inline constexpr bool kIsParamElement =
    std::is_same_v<T, int32_t> || std::is_same_v<T, uint8_t> || std::is_same_v<T, int8_t> ||
    std::is_same_v<T, float> || std::is_same_v<T, double> || std::is_same_v<T, int64_t>;

// Value types that bits 16-23 of an id select.
enum class ValueType : uint8_t {
  kInt32B = 0,  // 0x02
  kInt32A = 1,  // 0x01
  kInt32C = 2,  // 0x03
  kInt8 = 3,    // 0x04
  kFloat = 4,   // 0x05
  kDouble = 5,  // 0x06
  kInt64 = 6,   // 0x07
  kNone = 0xFF,
};

ValueType ValueTypeOf(uint32_t id);
// Size in bytes of one element of the value type, 0 for kNone.
size_t ElementSize(ValueType type);

class ParamDict {
 public:
  ParamDict() = default;
  virtual ~ParamDict() = default;
  ParamDict(const ParamDict&) = delete;
  ParamDict& operator=(const ParamDict&) = delete;

  // Replaces the value of id with a copy of count elements; a null pointer or
  // a count of 0 erases the id instead. The old value stays when the copy
  // cannot be made.
  template <class T>
  void SetVector(uint32_t id, const T* data, size_t count) {
    static_assert(kIsParamElement<T>);
    TraceStore(id, data, count);
    if (data == nullptr || count == 0) {
      values_.erase(id);
      return;
    }
    ParamValue v(std::in_place_type<std::vector<T>>, data, data + count);
    values_.insert_or_assign(id, std::move(v));
  }

  // The stored vector of id when it holds elements of type T, else nullptr.
  // Valid until the next change of the dictionary.
  template <class T>
  const std::vector<T>* Find(uint32_t id) const {
    static_assert(kIsParamElement<T>);
    auto it = values_.find(id);
    if (it == values_.end()) return nullptr;
    return std::get_if<std::vector<T>>(&it->second);
  }

  // A copy of the stored vector when present and of type T.
  template <class T>
  std::optional<std::vector<T>> GetVector(uint32_t id) const {
    const std::vector<T>* v = Find<T>(id);
    if (v == nullptr) return std::nullopt;
    return *v;
  }

  // The first element of id when present and of type T.
  template <class T>
  std::optional<T> First(uint32_t id) const {
    const std::vector<T>* v = Find<T>(id);
    if (v == nullptr) return std::nullopt;
    return v->front();
  }

  bool Contains(uint32_t id) const { return values_.count(id) != 0; }
  size_t size() const { return values_.size(); }
  void Clear() { values_.clear(); }

 private:
  static void TraceStore(uint32_t id, const void* data, size_t count);

  std::map<uint32_t, ParamValue> values_;
};

}  // namespace korrin

#endif
