// Opens arbitrary bytes as a memory profile and decodes every tag through
// both passes: every input opens or is refused with the reader's codes, and
// no tag is read or decoded out of bounds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "halftone/colour/icc/icc_profile.h"

using namespace vorn::colour;

namespace {

void Exercise(const std::vector<uint8_t>& bytes) {
  PROFILE_LOCATION loc{kProfileInMemory, bytes.data(), static_cast<int32_t>(bytes.size())};
  CMM_PROFILE* p = nullptr;
  if (IccOpenProfile(&loc, &p) != kIccOk) {
    if (p != nullptr) std::abort();
    return;
  }
  CMM_PROFILE_HEADER header{};
  if (IccReadHeader(p, &header) != kIccOk) std::abort();

  uint32_t sig = 0, size = 0;
  for (int32_t r = p->FirstTag(p, &sig, &size); r == 0; r = p->NextTag(p, &sig, &size)) {
    const uint8_t* c = reinterpret_cast<const uint8_t*>(&sig);
    p->SeekToTag(p, uint32_t{c[0]} << 24 | uint32_t{c[1]} << 16 | uint32_t{c[2]} << 8 | c[3]);
  }
  uint8_t lab[3], xyz[3];
  p->XyzToLab8(p, bytes.data() + 68, lab);
  p->LabToXyz8(p, lab, xyz);

  uint32_t count = 0;
  IccGetTagCount(p, &count);
  for (uint32_t i = 0; i < count; ++i) {
    CMM_TAG_INFO info{};
    if (IccGetTagInfo(p, static_cast<int32_t>(i), &info) != kIccOk) std::abort();
    // Bytes outside the profile are refused whatever the caller asks for.
    if (info.dataSize > bytes.size()) info.dataSize = static_cast<uint32_t>(bytes.size()) + 1;
    if (info.dataSize == 0) continue;
    std::vector<uint8_t> data(info.dataSize);
    if (IccReadTagData(p, &info, data.data()) != kIccOk) continue;
    uint32_t need = 0;
    if (IccDecodeTag(p, static_cast<int32_t>(data.size()), data.data(), &need, nullptr) != kIccOk) std::abort();
    if (need == 0) continue;
    // Exactly the reported size: the sanitizer sees any write past it.
    std::unique_ptr<uint8_t[]> out(new uint8_t[need]);
    uint32_t have = need;
    if (IccDecodeTag(p, static_cast<int32_t>(data.size()), data.data(), &have,
                     reinterpret_cast<CMM_DECODED_TAG*>(out.get())) != kIccOk) {
      std::abort();
    }
    const auto* tag = reinterpret_cast<const CMM_DECODED_TAG*>(out.get());
    if (tag->tagType >= kTagTypeCount || tag->notes.count > 7) std::abort();
  }
  if (IccCloseProfile(p) != kIccOk) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 24)) return 0;
  std::vector<uint8_t> bytes(data, data + size);
  Exercise(bytes);
  // Named-colour profiles are refused at opening; decode their tags from a
  // copy that says monitor.
  if (size >= 16 && std::memcmp(bytes.data() + 12, "nmcl", 4) == 0) {
    std::memcpy(bytes.data() + 12, "mntr", 4);
    Exercise(bytes);
  }
  return 0;
}
