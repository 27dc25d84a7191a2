/*
 * Turns error codes, type codes and id paths into the names, element sizes and text that the rest
 * of the library builds on; nothing here keeps state.
 */
#include "common/resfile/plax_format.h"

#include <cstdio>

namespace vorn::resfile {

const char* PlaxErrorName(uint32_t code) {
  switch (code) {
    case PLAX_ERR_FILE: return "PLAX_ERR_FILE";
    case PLAX_ERR_FILE_OPEN: return "PLAX_ERR_FILE_OPEN";
    case PLAX_ERR_FILE_READ: return "PLAX_ERR_FILE_READ";
    case PLAX_ERR_FILE_WRITE: return "PLAX_ERR_FILE_WRITE";
    case PLAX_ERR_ALLOC_MEM: return "PLAX_ERR_ALLOC_MEM";
    case PLAX_ERR_MEMORY_ACCESS: return "PLAX_ERR_MEMORY_ACCESS";
    case PLAX_ERR_PARAM: return "PLAX_ERR_PARAM";
    case PLAX_ERR_INSUFFICENT_BUFFER: return "PLAX_ERR_INSUFFICENT_BUFFER";
    case PLAX_ERR_NOTSUPPORT: return "PLAX_ERR_NOTSUPPORT";
    // Success has no name of its own: 0 lands here too, so test for it first.
    default: return "PLAX_ERR_UNKNOWN";
  }
}

uint32_t PlaxTypeSize(uint32_t type) {
  switch (type) {
    case kPlaxType8:
    case kPlaxType8Alt:
    case kPlaxTypeText:
    case kPlaxTypeDirectory:
    case kPlaxTypeRaw:
      return 1;
    case kPlaxType16:
    case kPlaxType16Alt:
      return 2;
    case kPlaxType32:
    case kPlaxType32Alt:
      return 4;
    case kPlaxType64:
    case kPlaxType64Alt:
      return 8;
    case kPlaxTypeRecord12:
      return 12;
    default:
      // SameValueClass relies on this 0 to refuse unknown types.
      return 0;
  }
}

std::string PlaxPathText(const uint32_t* ids, size_t count) {
  std::string text;
  for (size_t i = 0; i < count; ++i) {
    char id[16];
    // The longest piece, "/0x" with eight digits, takes 12 bytes with its end mark. Ids {7, 21}
    // give "0x00000007/0x00000015".
    std::snprintf(id, sizeof id, "%s0x%08X", i == 0 ? "" : "/", ids[i]);
    text += id;
  }
  return text;
}

}  // namespace vorn::resfile
