// Helpers of the profile reader's tests: opening profiles from bytes and
// decoding tags through both passes with a guard on the second one.
#ifndef VORN_TESTS_COLOUR_ICC_TEST_SUPPORT_H
#define VORN_TESTS_COLOUR_ICC_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <cstdint>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "halftone/colour/icc/icc_profile.h"
#include "halftone/colour/icc/icc_tag_decoders.h"

namespace vorn::colour::testing {

// The real profiles of the Debian packages icc-profiles-free, colord-data and
// libgs-common that are installed.
inline std::vector<std::string> PackageProfiles() {
  std::vector<std::string> files;
  FILE* p = popen("dpkg-query -L icc-profiles-free colord-data libgs-common 2>/dev/null", "r");
  if (p == nullptr) return files;
  char line[4096];
  while (std::fgets(line, sizeof line, p) != nullptr) {
    std::string s(line);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    if (s.size() < 4) continue;
    std::string ext = s.substr(s.size() - 4);
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (ext != ".icc" && ext != ".icm") continue;
    std::ifstream f(s, std::ios::binary);
    if (f) files.push_back(s);  // absent files are skipped
  }
  pclose(p);
  return files;
}

inline std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

struct ProfileCloser {
  void operator()(CMM_PROFILE* p) const { IccCloseProfile(p); }
};
using ProfilePtr = std::unique_ptr<CMM_PROFILE, ProfileCloser>;

// Opens bytes as a memory profile; the bytes must outlive the profile.
inline int32_t OpenBytes(const std::vector<uint8_t>& bytes, ProfilePtr* out) {
  PROFILE_LOCATION loc{kProfileInMemory, bytes.data(), static_cast<int32_t>(bytes.size())};
  CMM_PROFILE* p = nullptr;
  const int32_t r = IccOpenProfile(&loc, &p);
  if (r != kIccOk) {
    EXPECT_EQ(p, nullptr) << "a refused profile leaves no handle";
  }
  out->reset(r == kIccOk ? p : nullptr);
  return r;
}

inline std::string Sig(const char* s) { return std::string(s, 4); }

// A decoded tag in a buffer of exactly the size the first pass reported.
struct Decoded {
  int32_t read = 0;         // IccReadTagData
  uint32_t size = 0;        // first pass
  int32_t decode = 0;       // second pass
  std::vector<uint8_t> raw; // stored bytes
  std::unique_ptr<uint64_t[]> buffer;

  const CMM_DECODED_TAG* tag() const { return reinterpret_cast<const CMM_DECODED_TAG*>(buffer.get()); }
  template <class T>
  const T* record() const { return static_cast<const T*>(CmmTagRecord(tag())); }
};

// Reads and decodes tag `index`. The second pass runs twice: once into a
// buffer of exactly the reported size (AddressSanitizer sees any write past
// it) and once into a larger one whose tail must stay untouched.
inline Decoded DecodeTag(CMM_PROFILE* p, int32_t index) {
  Decoded d;
  CMM_TAG_INFO info{};
  EXPECT_EQ(IccGetTagInfo(p, index, &info), kIccOk);
  d.raw.assign(info.dataSize, 0);
  d.read = IccReadTagData(p, &info, d.raw.data());
  if (d.read != kIccOk) return d;
  EXPECT_EQ(IccDecodeTag(p, static_cast<int32_t>(d.raw.size()), d.raw.data(), &d.size, nullptr), kIccOk);
  if (d.size == 0) return d;

  constexpr size_t kGuard = 256;
  std::vector<uint64_t> guarded((d.size + kGuard + 7) / 8, 0xA5A5A5A5A5A5A5A5u);
  uint32_t capacity = d.size;
  EXPECT_EQ(IccDecodeTag(p, static_cast<int32_t>(d.raw.size()), d.raw.data(), &capacity,
                         reinterpret_cast<CMM_DECODED_TAG*>(guarded.data())),
            kIccOk);
  const auto* bytes = reinterpret_cast<const uint8_t*>(guarded.data());
  for (size_t k = d.size; k < guarded.size() * 8; ++k) {
    if (bytes[k] != 0xA5) {
      ADD_FAILURE() << "second pass wrote byte " << k << " past the reported size " << d.size;
      break;
    }
  }

  d.buffer.reset(new uint64_t[(d.size + 7) / 8]);
  // An exact-size heap block for the sanitizer: allocate d.size bytes only.
  std::unique_ptr<uint8_t[]> exact(new uint8_t[d.size]);
  capacity = d.size;
  d.decode = IccDecodeTag(p, static_cast<int32_t>(d.raw.size()), d.raw.data(), &capacity,
                          reinterpret_cast<CMM_DECODED_TAG*>(exact.get()));
  // Pointers in the record point into the buffer it was decoded in: decode
  // once more into the buffer that is kept.
  capacity = d.size;
  EXPECT_EQ(IccDecodeTag(p, static_cast<int32_t>(d.raw.size()), d.raw.data(), &capacity,
                         reinterpret_cast<CMM_DECODED_TAG*>(d.buffer.get())),
            d.decode);
  return d;
}

// Decodes stored tag bytes directly through the two passes of the frame.
struct Direct {
  uint32_t size = 0;
  bool ok = false;
  std::unique_ptr<uint64_t[]> buffer;
  const CMM_DECODED_TAG* tag() const { return reinterpret_cast<const CMM_DECODED_TAG*>(buffer.get()); }
  template <class T>
  const T* record() const { return static_cast<const T*>(CmmTagRecord(tag())); }
};

inline Direct DecodeBytes(const std::vector<uint8_t>& bytes, const CMM_PROFILE_HEADER* header = nullptr) {
  static const CMM_PROFILE_HEADER kEmpty{};
  if (header == nullptr) header = &kEmpty;
  Direct d;
  d.size = DecodeTagSize(header, bytes.data(), static_cast<int32_t>(bytes.size()));
  if (d.size == 0) return d;
  d.buffer.reset(new uint64_t[(d.size + 7) / 8]);
  d.ok = DecodeTagRecord(header, bytes.data(), static_cast<int32_t>(bytes.size()),
                         reinterpret_cast<CMM_DECODED_TAG*>(d.buffer.get()), d.size);
  return d;
}

}  // namespace vorn::colour::testing

#endif
