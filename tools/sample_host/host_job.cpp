#include "tools/sample_host/host_job.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <iostream>
#include <mutex>

#include "vornkg.h"

namespace vorn::sample_host {

namespace {

// What a callback may hand over at most; anything beyond is refused as a
// broken peer rather than copied.
constexpr int32_t kMaxInks = VORN_INK_NUM_MAX;
constexpr int64_t kMaxCallbackLines = 1 << 16;
constexpr int64_t kMaxLineBytes = 1 << 20;
constexpr uint64_t kMaxOutputBytes = uint64_t{1} << 30;

// Receives everything the core sends; the spool thread may call it.
struct Sink {
  int32_t spool_type = 0;
  std::mutex m;
  std::vector<uint8_t> out;
  std::map<uint32_t, uint64_t> tags;
  uint64_t calls = 0;
  std::string refusal;  // set when a call was refused

  void Put32(uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  bool Room(uint64_t n) {
    if (out.size() + n <= kMaxOutputBytes) return true;
    if (refusal.empty()) refusal = "the output would exceed 1 GiB";
    return false;
  }

  uint32_t Data(const uint8_t* data, uint32_t size, const uint32_t* tag) {
    std::lock_guard<std::mutex> g(m);
    ++calls;
    if (data == nullptr && size != 0) {
      refusal = "a data block without data";
      return 0;
    }
    if (!Room(uint64_t{size} + 8)) return 0;
    if (tag != nullptr) {
      Put32(*tag);
      Put32(size);
      ++tags[*tag];
    }
    if (size != 0) out.insert(out.end(), data, data + size);
    return 1;
  }

  uint32_t Planes(uint8_t** pp_data, int32_t ink_num, const uint32_t* ink_order, const VORN_RECT* rect,
                  int32_t bits, int32_t line_bytes, int32_t layer) {
    std::lock_guard<std::mutex> g(m);
    ++calls;
    const int64_t lines = rect == nullptr ? -1 : int64_t{rect->bottom} - rect->top;
    if (ink_num < 0 || ink_num > kMaxInks || (ink_num > 0 && (pp_data == nullptr || ink_order == nullptr)) ||
        lines < 0 || lines > kMaxCallbackLines || line_bytes < 0 || line_bytes > kMaxLineBytes) {
      refusal = "a callback with a record out of range";
      return 0;
    }
    const uint64_t plane = static_cast<uint64_t>(lines) * static_cast<uint64_t>(line_bytes);
    if (!Room(4 * (8 + static_cast<uint64_t>(ink_num)) + static_cast<uint64_t>(ink_num) * (plane + 1))) return 0;
    for (int32_t v : {layer, ink_num, rect->left, rect->top, rect->right, rect->bottom, bits, line_bytes}) {
      Put32(static_cast<uint32_t>(v));
    }
    for (int32_t i = 0; i < ink_num; ++i) Put32(ink_order[i]);
    for (int32_t i = 0; i < ink_num; ++i) {
      out.push_back(pp_data[i] != nullptr ? 1 : 0);
      if (pp_data[i] != nullptr) out.insert(out.end(), pp_data[i], pp_data[i] + plane);
    }
    return 1;
  }
};

uint32_t OnData(void* user, const uint8_t* data, uint32_t size) {
  return static_cast<Sink*>(user)->Data(data, size, nullptr);
}
uint32_t OnTaggedData(void* user, const uint8_t* data, uint32_t size, uint32_t tag) {
  return static_cast<Sink*>(user)->Data(data, size, &tag);
}
uint32_t OnPlanes(void* user, uint8_t** pp_data, int32_t ink_num, const uint32_t* ink_order, const VORN_RECT* rect,
                  int32_t bits, int32_t line_bytes, int32_t layer) {
  return static_cast<Sink*>(user)->Planes(pp_data, ink_num, ink_order, rect, bits, line_bytes, layer);
}

template <class Fn>
SPOOL_FUNC AsSpoolFunc(Fn f) {
  return reinterpret_cast<SPOOL_FUNC>(reinterpret_cast<void (*)()>(f));
}

SPOOL_FUNC CallbackFor(int32_t spool_type) {
  switch (spool_type) {
    case 1: return AsSpoolFunc(&OnTaggedData);
    case 2: return AsSpoolFunc(static_cast<CallBack_InkAmount>(&OnPlanes));
    case 3: return AsSpoolFunc(static_cast<CallBack_Halftone>(&OnPlanes));
    default: return &OnData;
  }
}

std::string Hex(uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08" PRIX32, v);
  return text;
}

// The failure of an export, with the instance's details when there is one.
std::string ExportFailure(const char* name, uint32_t result, VORN_HANDLE handle) {
  std::string text = std::string(name) + " failed with " + Hex(result);
  if (handle == 0) return text + " (no instance, so no error details)";
  uint32_t layer = 0, detail = 0;
  char* last = nullptr;
  if (VORN_GetErrDetails(handle, &layer, &detail, &last) == VORN_OK) {
    text += " (layer " + Hex(layer) + ", detail " + Hex(detail) + ")";
    std::string error = last != nullptr ? last : "";
    while (!error.empty() && (error.back() == '\n' || error.back() == '\r')) error.pop_back();
    text += error.empty() ? ": no error text" : ": " + error;
  }
  return text;
}

bool ParseInt(const char* text, int32_t low, int32_t high, int32_t* value) {
  if (text == nullptr || *text == '\0') return false;
  errno = 0;
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  if (errno != 0 || *end != '\0' || v < low || v > high) return false;
  *value = static_cast<int32_t>(v);
  return true;
}

}  // namespace

std::string UsageText() {
  return "usage: vorn_sample_host [options] INI IMAGE OUTPUT\n"
         "  --spool-type N    0, 1, 2, 3 or 7 (default 0)\n"
         "  --band LINES      lines per band, 1 to 4096 (default 64)\n"
         "  --resolution DPI  resolution of the picture, 1 to 9600 (default 720)\n"
         "  --mono-channel C  channel code of a grey picture (default 204)\n"
         "IMAGE is a binary PGM or PPM (8-bit samples) or a PNG file.\n";
}

bool ParseCommandLine(int argc, const char* const* argv, HostOptions* options, std::string* error) {
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const char* next = i + 1 < argc ? argv[i + 1] : nullptr;
    bool ok = true;
    if (arg == "--spool-type") {
      ok = ParseInt(next, 0, 7, &options->spool_type) &&
           (options->spool_type <= 3 || options->spool_type == 7);
      ++i;
    } else if (arg == "--band") {
      ok = ParseInt(next, 1, 4096, &options->band_lines);
      ++i;
    } else if (arg == "--resolution") {
      ok = ParseInt(next, 1, 9600, &options->resolution);
      ++i;
    } else if (arg == "--mono-channel") {
      ok = ParseInt(next, 0, 3000, &options->mono_channel);
      ++i;
    } else if (arg.size() > 1 && arg[0] == '-') {
      ok = false;
    } else {
      files.push_back(arg);
    }
    if (!ok) {
      std::string text = "bad argument ";
      text += arg;
      if (next != nullptr && arg.rfind("--", 0) == 0) {
        text += ' ';
        text += next;
      }
      text += '\n';
      text += UsageText();
      *error = text;
      return false;
    }
  }
  if (files.size() != 3) {
    *error = UsageText();
    return false;
  }
  options->ini = files[0];
  options->image = files[1];
  options->output = files[2];
  return true;
}

HostResult RunJob(const HostOptions& options, const HostImage& image) {
  HostResult result;
  Sink sink;
  sink.spool_type = options.spool_type;

  // The page: one image, one conversion into every ink of the print mode.
  int32_t rgb_channel = 50;
  int32_t grey_channel = options.mono_channel;
  int32_t all_inks = 100;
  const bool rgb = image.channels == 3;
  IMAGE_INFO info{options.resolution, options.resolution, image.width, image.height, rgb ? 1 : 4, 1,
                  rgb ? &rgb_channel : &grey_channel, rgb ? 3 : 1};
  CONV_INFO conv{0, 1, &all_inks, 0, 0, nullptr};
  // Paper as large as the picture, in 1/360 inch.
  const auto paper = [&](int32_t pixels) {
    return static_cast<int32_t>((int64_t{pixels} * 360 + options.resolution - 1) / options.resolution);
  };
  BASE_INFO base{0, paper(image.width), paper(image.height), 0, nullptr, 0, nullptr};

  VORN_HANDLE handle = 0;
  uint32_t r = VORN_CreateInstance2(&handle, options.ini.c_str(), options.spool_type, CallbackFor(options.spool_type),
                                    &sink);
  if (r != VORN_OK) {
    result.message = ExportFailure("VORN_CreateInstance2", r, 0);
    return result;
  }
  const auto fail = [&](const char* name) {
    result.message = ExportFailure(name, r, handle);
    std::lock_guard<std::mutex> g(sink.m);
    if (!sink.refusal.empty()) result.message += "; the host refused " + sink.refusal;
  };
  const size_t line_bytes = static_cast<size_t>(image.width) * static_cast<size_t>(image.channels);
  if ((r = VORN_StartJob(handle)) != VORN_OK) {
    fail("VORN_StartJob");
  } else if ((r = VORN_StartPage(handle, &base, 1, &info, 1, &conv)) != VORN_OK) {
    fail("VORN_StartPage");
  } else {
    bool bands_ok = true;
    for (int32_t top = 0; top < image.height && bands_ok; top += options.band_lines) {
      const int32_t bottom = std::min(image.height, top + options.band_lines);
      AREA_INFO area{{0, top, image.width, bottom}, {-1, -1, -1, -1}};
      BANDBMP_INFO bmp{const_cast<uint8_t*>(image.pixels.data()) + static_cast<size_t>(top) * line_bytes,
                       static_cast<int32_t>(line_bytes), 0};
      if ((r = VORN_BandOut(handle, 1, &area, 1, &bmp)) != VORN_OK) {
        fail("VORN_BandOut");
        bands_ok = false;
      } else {
        ++result.bands;
      }
    }
    if (bands_ok) {
      if ((r = VORN_EndPage(handle, 0)) != VORN_OK) {
        fail("VORN_EndPage");
      } else if ((r = VORN_EndJob(handle)) != VORN_OK) {
        fail("VORN_EndJob");
      } else {
        result.ok = true;
      }
    }
  }
  r = VORN_DeleteInstance(handle);
  if (r != VORN_OK && result.ok) {
    fail("VORN_DeleteInstance");
    result.ok = false;
  }
  std::lock_guard<std::mutex> g(sink.m);
  result.calls = sink.calls;
  result.tags = sink.tags;
  result.bytes = sink.out.size();
  result.output = std::move(sink.out);
  return result;
}

std::string Summary(const HostOptions& options, const HostImage& image, const HostResult& result) {
  std::string s = "spool type ";
  s += std::to_string(options.spool_type);
  s += ": ";
  s += std::to_string(image.width);
  s += " x ";
  s += std::to_string(image.height);
  s += image.channels == 3 ? " RGB in " : " grey in ";
  s += std::to_string(result.bands);
  s += result.bands == 1 ? " band; " : " bands; ";
  s += std::to_string(result.calls);
  s += " callback calls, ";
  s += std::to_string(result.bytes);
  s += " bytes to ";
  s += options.output;
  if (!result.tags.empty()) {
    s += "; tags";
    for (const auto& [tag, n] : result.tags) {
      s += ' ';
      s += std::to_string(tag);
      s += ':';
      s += std::to_string(n);
    }
  }
  return s;
}

int RunHost(const HostOptions& options) {
  HostImage image;
  std::string error;
  if (!ReadImageFile(options.image, &image, &error)) {
    std::cerr << "vorn_sample_host: " << error << "\n";
    return 1;
  }
  HostResult result = RunJob(options, image);
  if (!result.ok) {
    std::cerr << "vorn_sample_host: " << result.message << "\n";
    return 1;
  }
  std::FILE* f = std::fopen(options.output.c_str(), "wb");
  bool written = f != nullptr && (result.output.empty() || std::fwrite(result.output.data(), 1, result.output.size(),
                                                                       f) == result.output.size());
  if (f != nullptr) written = std::fclose(f) == 0 && written;
  if (!written) {
    std::cerr << "vorn_sample_host: cannot write " << options.output << "\n";
    return 1;
  }
  std::cout << Summary(options, image, result) << "\n";
  return 0;
}

}  // namespace vorn::sample_host
