// Feeds arbitrary bytes to the command-resource reader and sends every
// record it loaded: every input is read or refused, and every block built
// stays inside its buffer.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/pipeline/command_resource.h"
#include "core/pipeline/spool.h"
#include "vorn_param_callbacks.h"

namespace {

int32_t g_int = 0x01020304;
char g_text[] = "AB";
uint8_t g_bytes[] = {1, 2, 3};
uint8_t g_bool = 1;

// A few parameters of each value type; id 5 is known without a value.
uint32_t GetValue(void*, uint32_t id, void** value, uint32_t* elem, uint32_t* type) {
  *value = nullptr;
  *elem = 0;
  *type = 0;
  switch (id) {
    case 1: *value = &g_int; *elem = 4; *type = VORN_VALUE_TYPE_SINT32; return 1;
    case 2: *value = g_text; *elem = 1; *type = static_cast<uint32_t>(VORN_VALUE_TYPE_STR); return 3;
    case 3: *value = g_bytes; *elem = 1; *type = static_cast<uint32_t>(VORN_VALUE_TYPE_UINT08_ARRAY); return 3;
    case 4: *value = &g_bool; *elem = 1; *type = VORN_VALUE_TYPE_BOOL; return 1;
    case 5: *elem = 4; *type = VORN_VALUE_TYPE_SINT32; return 0;
    default: return 0;
  }
}

uint32_t Sink(void*, const uint8_t* data, uint32_t size) {
  volatile uint8_t x = 0;
  for (uint32_t i = 0; i < size; ++i) x = static_cast<uint8_t>(x ^ data[i]);
  return 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vorn::core::CCommandResource res;
  res.LoadFromMemory(data, size, nullptr, &GetValue);
  vorn::core::CSpool spool(0, &Sink, nullptr);
  for (const auto& r : res.records()) res.SendCommand(r.id, &spool);
  return 0;
}
