/*
 * Derives a parameter's value type and element size from its id, and passes dictionary stores to
 * the trace log.
 */
#include "ink/param_dict.h"

#include "ink/log.h"

namespace korrin {

ValueType ValueTypeOf(uint32_t id) {
  // For id 0x00050010 the shift and mask leave 0x05, so the type is kFloat and ElementSize gives
  // 4.
  switch ((id >> 16) & 0xFF) {
    case 0x01: return ValueType::kInt32A;
    case 0x02: return ValueType::kInt32B;
    case 0x03: return ValueType::kInt32C;
    case 0x04: return ValueType::kInt8;
    case 0x05: return ValueType::kFloat;
    case 0x06: return ValueType::kDouble;
    case 0x07: return ValueType::kInt64;
    default: return ValueType::kNone;
  }
}

size_t ElementSize(ValueType type) {
  switch (type) {
    case ValueType::kInt32A:
    case ValueType::kInt32B:
    case ValueType::kInt32C:
    case ValueType::kFloat: return 4;
    case ValueType::kInt8: return 1;
    case ValueType::kDouble:
    case ValueType::kInt64: return 8;
    case ValueType::kNone: break;
  }
  return 0;
}

void ParamDict::TraceStore(uint32_t id, const void* data, size_t count) {
  // kLogTrace is below kLogThreshold, so LogWrite returns before formatting anything.
  LogWrite(kLogTrace, "id: {}, value: {}, num: {}", id, data, count);
}

}  // namespace korrin
