#include "tools/sample_host/host_job.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>

#include "common/resfile/ini_file.h"
#include "tools/common/output_file.h"
#include "tools/common/standard_streams.h"
#include "tools/sample_host/picture_resolutions.h"
#include "vornkg.h"

namespace vorn::sample_host {

using tools::OutputFile;

namespace {

// What a callback may hand over at most; anything beyond is refused as a
// broken peer rather than copied. Only a job kept in memory is limited in
// size; one written to a file is written as it arrives.
constexpr int32_t kMaxInks = VORN_INK_NUM_MAX;
constexpr int64_t kMaxCallbackLines = 1 << 16;
constexpr int64_t kMaxLineBytes = 1 << 20;
constexpr uint64_t kMaxOutputBytes = uint64_t{1} << 30;
// Small pieces of a callback's record are gathered up to this size before
// they go to the file; larger ones go straight through.
constexpr size_t kStagedBytes = size_t{1} << 16;

// Receives everything the core sends, into memory or, with a file, into
// the file as each callback delivers it; the spool thread may call it.
struct Sink {
  explicit Sink(OutputFile* to) : file(to) {}

  OutputFile* const file;  // NULL: kept in memory
  std::mutex m;
  std::vector<uint8_t> out;     // in memory: everything
  std::vector<uint8_t> staged;  // to a file: the current callback's small pieces
  uint64_t bytes = 0;
  std::map<uint32_t, uint64_t> tags;
  uint64_t calls = 0;
  std::string refusal;  // set when a call was refused

  // The reason the file cannot be written, "" while it can.
  std::string WriteError() const { return file != nullptr ? file->error() : std::string(); }

  void Put(const uint8_t* p, size_t n) {
    bytes += n;
    if (file == nullptr) {
      out.insert(out.end(), p, p + n);
      return;
    }
    if (staged.size() + n > kStagedBytes) {
      Flush();
      if (n >= kStagedBytes) {
        file->Write(p, n);
        return;
      }
    }
    staged.insert(staged.end(), p, p + n);
  }
  void Put32(uint32_t v) {
    const uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                          static_cast<uint8_t>(v >> 24)};
    Put(b, sizeof b);
  }
  // Sends what is staged to the file; false once the file failed.
  bool Flush() {
    if (file == nullptr) return true;
    if (!staged.empty()) file->Write(staged.data(), staged.size());
    staged.clear();
    return file->error().empty();
  }
  bool Room(uint64_t n) {
    if (file != nullptr || bytes + n <= kMaxOutputBytes) return true;
    if (refusal.empty()) refusal = "the output would exceed 1 GiB";
    return false;
  }
  // A call that comes after the file failed is refused at once.
  bool Usable() const { return file == nullptr || file->error().empty(); }

  uint32_t Data(const uint8_t* data, uint32_t size, const uint32_t* tag) {
    std::lock_guard<std::mutex> g(m);
    ++calls;
    if (!Usable()) return 0;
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
    if (size != 0) Put(data, size);
    return Flush() ? 1 : 0;
  }

  uint32_t Planes(uint8_t** pp_data, int32_t ink_num, const uint32_t* ink_order, const VORN_RECT* rect,
                  int32_t bits, int32_t line_bytes, int32_t layer) {
    std::lock_guard<std::mutex> g(m);
    ++calls;
    if (!Usable()) return 0;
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
      const uint8_t given = pp_data[i] != nullptr ? 1 : 0;
      Put(&given, 1);
      if (pp_data[i] != nullptr) Put(pp_data[i], static_cast<size_t>(plane));
    }
    return Flush() ? 1 : 0;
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

// The INI keys that name files the core opens (modules and resources). A
// key with the spool type appended stands before the plain key, as the
// core reads them; with spool type 5, 6 or 7 a command key of its own, when
// set, names the command resource in place of CR's.
constexpr const char* kIniFileKeys[] = {"PM", "CR", "HR", "HT", "TX", "XR", "ZM", "ZR"};

const char* CommandKeyOf(int32_t spool_type) {
  return spool_type == 5 ? "C3" : spool_type == 6 ? "CD" : spool_type == 7 ? "CU" : nullptr;
}

struct IniFile {
  std::string key;   // as the INI file gives it ("PM0", "HR", "C3")
  std::string path;  // resolved against the INI file's folder
  bool opened = true;  // false: CR's file, which the type's command key replaces
};

// The files the INI file names for the spool type, in the order of
// kIniFileKeys (a command key of the type just after the CR key it
// replaces); false with the key in *too_long when a value is longer than
// the core takes.
bool IniFiles(const std::string& ini, int32_t spool_type, std::vector<IniFile>* files, std::string* too_long) {
  // The key's value; "" when it has none, nullopt when it is too long.
  const auto read = [&](const std::string& key) -> std::optional<std::string> {
    char value[resfile::kIniValueMax + 1];
    // Module paths as the core completes them: absolute.
    const bool is_module = key.starts_with("HT") || key.starts_with("TX") || key.starts_with("ZM");
    const resfile::IniCompletion completion =
        is_module ? resfile::IniCompletion::kAbsolute : resfile::IniCompletion::kSpelled;
    if (resfile::GetIniString(ini.c_str(), "", key.c_str(), value, sizeof value, "", completion) >= 0) return value;
    *too_long = key;
    return std::nullopt;
  };
  for (const char* key : kIniFileKeys) {
    std::string name = key + std::to_string(spool_type);
    std::optional<std::string> value = read(name);
    if (value && value->empty()) value = read(name = key);
    if (!value) return false;
    const char* command = std::string(key) == "CR" ? CommandKeyOf(spool_type) : nullptr;
    const std::optional<std::string> own = command != nullptr ? read(command) : std::string();
    if (!own) return false;
    if (!value->empty()) files->push_back({name, *value, own->empty()});
    if (!own->empty()) files->push_back({command, *own});
  }
  return true;
}

// Why path cannot be read as a regular file, or "" when it can.
std::string FileProblem(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return std::strerror(errno);
  if (!S_ISREG(st.st_mode)) return "not a regular file";
  if (access(path.c_str(), R_OK) != 0) return std::strerror(errno);
  return "";
}

// The first file the INI file names that cannot be used, or the INI file
// itself (also a path longer than the core takes); "" when every file it
// names is there.
std::string CheckIniFiles(const std::string& ini, int32_t spool_type) {
  if (ini.size() > resfile::kIniValueMax) {
    return "the INI file's path is " + std::to_string(ini.size()) + " bytes long, longer than the " +
           std::to_string(resfile::kIniValueMax) + " the core takes";
  }
  if (const std::string problem = FileProblem(ini); !problem.empty()) {
    return "INI file " + ini + " cannot be read: " + problem;
  }
  std::vector<IniFile> files;
  std::string too_long;
  const bool read = IniFiles(ini, spool_type, &files, &too_long);
  for (const IniFile& f : files) {
    if (!f.opened) continue;
    if (const std::string problem = FileProblem(f.path); !problem.empty()) {
      return "INI key " + f.key + " of " + ini + " names " + f.path + ": " + problem;
    }
  }
  if (!read) {
    return "INI key " + too_long + " of " + ini + " is longer than the " + std::to_string(resfile::kIniValueMax) +
           " bytes the core takes (a value starting with \".\" counts with the INI file's folder)";
  }
  return "";
}

// The files no output of the run may be: the INI file, the picture and
// every file the INI file names for the spool type.
std::vector<tools::ReadFile> FilesOfTheRun(const HostOptions& options) {
  std::vector<tools::ReadFile> reads = {{"the INI file", options.ini}, {"the picture", options.image}};
  std::vector<IniFile> files;
  std::string too_long;
  IniFiles(options.ini, options.spool_type, &files, &too_long);
  for (const IniFile& f : files) reads.push_back({"INI key " + f.key, f.path});
  return reads;
}

// The error logs of the diagnostics folder and their sizes, so that what a
// call adds to them can be told from what was there before.
using LogSizes = std::map<std::string, uintmax_t>;

LogSizes ErrorLogSizes() {
  LogSizes sizes;
  const char* root = std::getenv("VORN_DIAG_ROOT");
  if (root == nullptr || *root == '\0') return sizes;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(std::string(root) + "/vornlog", ec)) {
    const std::string name = entry.path().filename().string();
    if (!name.ends_with("ErrStrInfo.log")) continue;
    std::error_code size_ec;
    const uintmax_t size = entry.file_size(size_ec);
    sizes[entry.path().string()] = size_ec ? 0 : size;
  }
  return sizes;
}

// The last line the core added to its error logs since `before`.
std::string NewErrorText(const LogSizes& before) {
  std::string last;
  for (const auto& [path, size] : ErrorLogSizes()) {
    const auto it = before.find(path);
    const uintmax_t from = it == before.end() ? 0 : it->second;
    if (size <= from) continue;
    std::ifstream in(path, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(from));
    std::string line;
    while (std::getline(in, line)) {
      while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
      if (!line.empty()) last = line;
    }
  }
  return last;
}

// A failed creation: the core's error text when its diagnostics folder got
// one, and what the host finds wrong with the files the INI file names; an
// output that failed to take the data the instance sends when it is made
// comes first.
std::string CreationFailure(uint32_t result, const std::string& error_text, const std::string& ini_problem,
                            const std::string& write_error) {
  std::string text = "VORN_CreateInstance2 failed with " + Hex(result);
  if (!error_text.empty()) text += ": " + error_text;
  if (!ini_problem.empty()) text += "; " + ini_problem;
  if (!write_error.empty()) return write_error + " (the instance sends its first data when it is made); " + text;
  if (error_text.empty() && ini_problem.empty()) text += " (no instance, so no error details)";
  return text;
}

// The failure of an export, with the instance's details.
std::string ExportFailure(const char* name, uint32_t result, VORN_HANDLE handle) {
  std::string text = std::string(name) + " failed with " + Hex(result);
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

// The public id of the print-mode parameter.
constexpr uint32_t kPublicPrintMode = 102;
// Internal ids of the ink set and the job's ink amounts.
constexpr int32_t kInkSetAll = 786;
constexpr int32_t kInkAmounts = 1301;

}  // namespace

std::vector<std::pair<int32_t, int32_t>> ReadInkEstimate(VORN_HANDLE handle) {
  int32_t inks[kMaxInks] = {}, amounts[kMaxInks] = {};
  uint32_t n_inks = kMaxInks, n_amounts = kMaxInks;
  std::vector<std::pair<int32_t, int32_t>> out;
  if (VORN_PrvGetValue(handle, kInkSetAll, inks, &n_inks) != VORN_OK ||
      VORN_PrvGetValue(handle, kInkAmounts, amounts, &n_amounts) != VORN_OK) {
    return out;
  }
  const uint32_t n = std::min({n_inks, n_amounts, static_cast<uint32_t>(kMaxInks)});
  for (uint32_t i = 0; i < n; ++i) out.emplace_back(inks[i], amounts[i]);
  return out;
}

std::string InkName(int32_t code) {
  // The colours of the ink codes 201 to 206, which the sample printer's
  // models use; other codes have no name here.
  static constexpr const char* kNames[] = {"cyan", "magenta", "yellow", "black", "light cyan", "light magenta"};
  if (code >= 201 && code < 201 + static_cast<int32_t>(std::size(kNames))) return kNames[code - 201];
  return "";
}

std::string InkEstimateLine(const HostResult& result) {
  if (result.ink_estimate.empty()) return "";
  std::string s = "ink estimate:";
  bool first = true;
  for (const auto& [code, amount] : result.ink_estimate) {
    s += first ? " " : ", ";
    first = false;
    const std::string name = InkName(code);
    s += name.empty() ? "ink " + std::to_string(code) : name + " (" + std::to_string(code) + ")";
    // The amount is a count of hundredths of a microlitre.
    const int64_t a = amount;
    const uint64_t magnitude = static_cast<uint64_t>(a < 0 ? -a : a);
    char text[40];
    std::snprintf(text, sizeof text, " %s%" PRIu64 ".%02" PRIu64 " \u00b5l", a < 0 ? "-" : "", magnitude / 100,
                  magnitude % 100);
    s += text;
  }
  return s;
}

std::string UsageText() {
  return std::string(
             "usage: vorn_sample_host [options] INI IMAGE OUTPUT\n"
             "  --spool-type N    0 to 3, 5, 6 or 7 (default 0); with 2 and 3 a record per callback, and\n"
             "                    a stacked page's type 3 hands over layer 0's output groups alone (the\n"
             "                    ink estimate counts both layers)\n"
             "  --band LINES      lines per band, 1 to 4096 (default 64)\n"
             "  --resolution DPI  resolution of the picture, 1 to 9600 (default: a PNG's pHYs of 1 to 9600,\n"
             "                    else the finest the print mode takes, or with spool type 6 the target of\n"
             "                    a geometric pre-pass); the print mode takes only some (a refusal lists\n"
             "                    them)\n"
             "  --print-mode N    print mode to select (default: the one the print-mode resource selects)\n"
             "  -h, --help        this text\n"
             "  --version         the program's version\n"
             "IMAGE is a binary PGM or PPM (8-bit samples) or a PNG file, at most ") +
         std::to_string(ImageLimits{}.max_side) + " pixels a side and " + ByteLimitText(ImageLimits{}.max_bytes) +
         " of samples.\nOUTPUT is replaced only when the job succeeds, and is never a file the run reads (the\n"
         "INI file, IMAGE, a file the INI file names); \"-\" is standard output. When the output goes to\n"
         "standard output, the summary goes to standard error.\n";
}

bool ParseCommandLine(int argc, const char* const* argv, HostOptions* options, std::string* error) {
  const auto bad = [&](const std::string& why) {
    *error = "vorn_sample_host: " + why + "\n" + UsageText();
    return false;
  };
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      options->help = true;
      return true;
    }
    if (arg == "--version") {
      options->version = true;
      return true;
    }
    int32_t* value = arg == "--spool-type"   ? &options->spool_type
                     : arg == "--band"       ? &options->band_lines
                     : arg == "--resolution" ? &options->resolution
                     : arg == "--print-mode" ? &options->print_mode
                                             : nullptr;
    if (value == nullptr) {
      if (arg.size() > 1 && arg[0] == '-') return bad("unknown option " + arg);
      files.push_back(arg);
      continue;
    }
    if (i + 1 >= argc) return bad(arg + " needs a value");
    const char* next = argv[++i];
    bool ok = false;
    if (arg == "--spool-type") {
      ok = ParseInt(next, 0, 7, value) && *value != 4;
    } else if (arg == "--band") {
      ok = ParseInt(next, 1, 4096, value);
    } else if (arg == "--resolution") {
      ok = ParseInt(next, kPictureDpiMin, kPictureDpiMax, value);
    } else {
      ok = ParseInt(next, 0, 0x7FFFFFFF, value);
    }
    if (!ok) return bad("bad argument " + arg + " " + next);
  }
  if (files.size() != 3) {
    return bad("give the INI, the IMAGE and the OUTPUT (" + std::to_string(files.size()) +
               (files.size() == 1 ? " was given)" : " were given)"));
  }
  options->ini = files[0];
  options->image = files[1];
  options->output = files[2];
  return true;
}

namespace {

// The print modes the instance offers for its spool type, as "0, 1, 2"; ""
// when it cannot tell.
std::string PrintModeList(VORN_HANDLE handle) {
  int32_t n = 0;
  if (VORN_EnumPmIndex(handle, nullptr, &n) == VORN_ERR_INTERNAL || n <= 0 || n > 4096) return "";
  std::vector<int32_t> modes(static_cast<size_t>(n));
  if (VORN_EnumPmIndex(handle, modes.data(), &n) != VORN_OK) return "";
  std::string list;
  for (int32_t i = 0; i < n && i < static_cast<int32_t>(modes.size()); ++i) {
    if (!list.empty()) list += ", ";
    list += std::to_string(modes[static_cast<size_t>(i)]);
  }
  return list;
}

// The first values of an int parameter (internal id); empty when it has
// none or cannot be read.
std::vector<int32_t> IntValues(VORN_HANDLE handle, int32_t id) {
  int32_t values[64] = {};
  uint32_t n = std::size(values);
  if (VORN_PrvGetValue(handle, id, values, &n) != VORN_OK) return {};
  return std::vector<int32_t>(values, values + std::min<uint32_t>(n, std::size(values)));
}

constexpr int32_t kPrintModeSelected = 258;
constexpr int32_t kPictureResolutions = 297;
constexpr int32_t kHeadResolutionX = 1566, kHeadResolutionY = 1567;
// The geometric pre-pass of spool type 6: enabled (835), its state (1079),
// its target resolution (1080, 1081); the stacked level (1610).
constexpr int32_t kGeometricEnable = 835, kGeometricState = 1079;
constexpr int32_t kGeometricTargetX = 1080, kGeometricTargetY = 1081;
constexpr int32_t kStackedLevel = 1610;

// The resolutions the selected print mode takes pictures at; empty when
// the instance does not tell.
std::vector<Resolution> ModeResolutions(VORN_HANDLE handle) {
  const std::vector<int32_t> head_x = IntValues(handle, kHeadResolutionX);
  const std::vector<int32_t> head_y = IntValues(handle, kHeadResolutionY);
  if (head_x.empty() || head_y.empty()) return {};
  return PictureResolutions({head_x[0], head_y[0]}, IntValues(handle, kPictureResolutions));
}

// When the print mode does not take pictures at `page`: which it takes, as
// "; print mode 2 takes pictures at 180 or 360 dpi, not 720 (--resolution)",
// with the note of a resolution the host chose (PageResolution); else "".
std::string ResolutionAdvice(VORN_HANDLE handle, Resolution page, const std::string& note) {
  const std::vector<Resolution> taken = ModeResolutions(handle);
  if (taken.empty()) return "";
  if (std::find(taken.begin(), taken.end(), page) != taken.end()) return "";
  const std::vector<int32_t> mode = IntValues(handle, kPrintModeSelected);
  std::string text = "; print mode ";
  if (!mode.empty()) text += std::to_string(mode[0]) + " ";
  text += "takes pictures at " + ResolutionsText(taken) + ", not " + std::to_string(page.x);
  if (page.y != page.x) text += " x " + std::to_string(page.y);
  return text + (note.empty() ? " (--resolution)" : " (" + note + "; --resolution)");
}

// The first value of an int parameter, or 0.
int32_t FirstValue(VORN_HANDLE handle, int32_t id) {
  const std::vector<int32_t> values = IntValues(handle, id);
  return values.empty() ? 0 : values[0];
}

// The resolution a picture that gives none is taken at, and in *source
// whose it is: in a print mode whose geometric pre-pass runs on the page
// (spool type 6, 835 and 1079 set, a stacked level other than 1) the
// pre-pass's target resolution, since the head resolution is then the
// merged page's and a picture there is printed without the pre-pass; else
// the finest the print mode takes, or 720 when the instance does not tell.
Resolution DefaultResolution(VORN_HANDLE handle, int32_t spool_type, std::string* source) {
  if (spool_type == 6 && FirstValue(handle, kGeometricEnable) != 0 && FirstValue(handle, kGeometricState) != 0 &&
      FirstValue(handle, kStackedLevel) != 1) {
    const Resolution target{FirstValue(handle, kGeometricTargetX), FirstValue(handle, kGeometricTargetY)};
    if (target.x > 0 && target.y > 0) {
      *source = "the target of the print mode's geometric pre-pass";
      return target;
    }
  }
  const Resolution finest = FinestResolution(ModeResolutions(handle));
  if (finest.x > 0) {
    *source = "the print mode's finest";
    return finest;
  }
  *source = "the host's default, the instance names none";
  return {720, 720};
}

// What the picture gives of its resolution when the host cannot take it
// (`way`: " across", " down" or "" for both): "the picture gives none", or
// the pHYs out of range.
std::string MissingResolution(const ImageRows& rows, const char* way) {
  const int32_t x = rows.ignored_dpi_x(), y = rows.ignored_dpi_y();
  if (x < 0 && y < 0) return std::string("the picture gives none") + way;
  std::string given = x >= 0 && y >= 0 && x != y ? std::to_string(x) + " x " + std::to_string(y)
                                                  : std::to_string(x >= 0 ? x : y);
  given += " dpi";
  if (x < 0 || y < 0) given += x >= 0 ? " across" : " down";
  return "the picture's pHYs gives " + given + ", out of the host's range " + std::to_string(kPictureDpiMin) +
         " to " + std::to_string(kPictureDpiMax);
}

// The page's resolution each way: the one given, else the picture's own,
// else the default (DefaultResolution), with *note saying why and which
// ("the picture gives none: the print mode's finest"); a picture that
// gives its resolution one way only keeps that way.
Resolution PageResolution(VORN_HANDLE handle, const HostOptions& options, const ImageRows& rows,
                          std::string* note) {
  note->clear();
  if (options.resolution > 0) return {options.resolution, options.resolution};
  if (rows.dpi_x() > 0 && rows.dpi_y() > 0) return {rows.dpi_x(), rows.dpi_y()};
  std::string source;
  Resolution own = DefaultResolution(handle, options.spool_type, &source);
  const char* way = "";
  if (rows.dpi_x() > 0) {
    own.x = rows.dpi_x();
    way = " down";
  }
  if (rows.dpi_y() > 0) {
    own.y = rows.dpi_y();
    way = " across";
  }
  *note = MissingResolution(rows, way) + ": " + source + way;
  return own;
}

// The job, its output kept in memory (file NULL) or written to file.
HostResult RunJobInto(const HostOptions& options, ImageRows& rows, OutputFile* file) {
  HostResult result;
  Sink sink(file);

  // The core splits an RGB pixel into four channels, red, green, blue and
  // an attribute byte, so RGB goes in four bytes a pixel (the attribute 0).
  // A grey picture goes as RGB too, each grey v as the neutral (v, v, v):
  // the halftone module separates no one-channel (Mono) image into inks,
  // so the printer's colour table separates a grey as it does the grey axis
  // of an RGB picture. Four bytes a pixel are RGB and the attribute byte,
  // or (a picture given with four channels) CMYK.
  const bool four_bytes = options.spool_type == 5 || rows.channels() != 4;
  const int32_t channels = four_bytes ? 4 : rows.channels();
  const int32_t width = rows.width(), height = rows.height();

  // The page: one image, one conversion into every ink of the print mode.
  int32_t rgb_channel = 50;
  int32_t cmyk_channel = 51;
  int32_t all_inks = 100;
  const bool cmyk = !four_bytes;
  const int32_t data_type = cmyk ? 2 : 1;
  int32_t* channel = cmyk ? &cmyk_channel : &rgb_channel;
  CONV_INFO conv{0, 1, &all_inks, 0, 0, nullptr};
  // One band's rows, read and converted in place; never the whole picture.
  const size_t line_bytes = static_cast<size_t>(width) * static_cast<size_t>(channels);
  const size_t band_rows = static_cast<size_t>(std::max(1, std::min(options.band_lines, height)));
  const std::unique_ptr<uint8_t[]> band(new (std::nothrow) uint8_t[line_bytes * band_rows]);
  if (band == nullptr) {
    result.message = "no memory for a band of the picture";
    return result;
  }

  using Clock = std::chrono::steady_clock;
  using Millis = std::chrono::duration<double, std::milli>;
  Clock::time_point page_start{};
  VORN_HANDLE handle = 0;
  IMAGE_INFO info{};
  BASE_INFO base{};
  // Once the print mode is selected: the page's resolution (the one given,
  // the picture's own, else the print mode's default), the image at it and
  // paper as large as the picture, in 1/360 inch.
  const auto describe_page = [&] {
    const Resolution page = PageResolution(handle, options, rows, &result.resolution_note);
    result.resolution_x = page.x;
    result.resolution_y = page.y;
    info = {page.x, page.y, width, height, data_type, 1, channel, channels};
    const auto paper = [](int32_t pixels, int32_t resolution) {
      return static_cast<int32_t>((int64_t{pixels} * 360 + resolution - 1) / resolution);
    };
    base = {0, paper(width, page.x), paper(height, page.y), 0, nullptr, 0, nullptr};
  };
  const LogSizes logs_before = ErrorLogSizes();
  uint32_t r = VORN_CreateInstance2(&handle, options.ini.c_str(), options.spool_type, CallbackFor(options.spool_type),
                                    &sink);
  if (r != VORN_OK) {
    // There is no instance to ask: the core's error log and the INI file say why.
    std::lock_guard<std::mutex> g(sink.m);
    result.message = CreationFailure(r, NewErrorText(logs_before), CheckIniFiles(options.ini, options.spool_type),
                                     sink.WriteError());
    return result;
  }
  // A failed call names what refused it and, when the print mode does not
  // take the picture's resolution, the resolutions it takes: the core
  // refuses some at the page start, a halftone module some only in the
  // band calls (a print mode that did not get selected has none to name).
  // An output that failed to take the data comes first: the core fails
  // the call for it.
  const auto fail = [&](const char* name, bool mode_selected = true) {
    result.message = ExportFailure(name, r, handle);
    {
      std::lock_guard<std::mutex> g(sink.m);
      if (!sink.refusal.empty()) result.message += "; the host refused " + sink.refusal;
      if (const std::string write = sink.WriteError(); !write.empty()) {
        result.message = write + "; " + result.message;
        return;
      }
    }
    if (mode_selected) {
      result.message += ResolutionAdvice(handle, {result.resolution_x, result.resolution_y}, result.resolution_note);
    }
  };
  if (options.print_mode >= 0 && (r = VORN_SetValue(handle, kPublicPrintMode, &options.print_mode, 1)) != VORN_OK) {
    fail("VORN_SetValue(print mode)", false);
    if (const std::string modes = PrintModeList(handle); !modes.empty()) {
      result.message += "; print mode " + std::to_string(options.print_mode) +
                        " is not one of the printer's modes for spool type " + std::to_string(options.spool_type) +
                        ": " + modes;
    }
  } else if (describe_page(); (r = VORN_StartJob(handle)) != VORN_OK) {
    fail("VORN_StartJob");
  } else if (page_start = Clock::now(); (r = VORN_StartPage(handle, &base, 1, &info, 1, &conv)) != VORN_OK) {
    fail("VORN_StartPage");
  } else {
    bool bands_ok = true;
    for (int32_t top = 0; top < height && bands_ok; top += options.band_lines) {
      const int32_t bottom = std::min(height, top + options.band_lines);
      std::string why;
      const Clock::time_point read_start = Clock::now();
      const bool read = rows.Read(band.get(), line_bytes, bottom - top, channels, &why);
      result.picture_ms += Millis(Clock::now() - read_start).count();
      if (!read) {
        result.message = (options.image.empty() ? std::string("the picture") : options.image) + ", lines " +
                         std::to_string(top) + " to " + std::to_string(bottom - 1) + ": " + why;
        bands_ok = false;
        break;
      }
      AREA_INFO area{{0, top, width, bottom}, {-1, -1, -1, -1}};
      BANDBMP_INFO bmp{band.get(), static_cast<int32_t>(line_bytes), 0};
      if ((r = VORN_BandOut(handle, 1, &area, 1, &bmp)) != VORN_OK) {
        fail("VORN_BandOut");
        bands_ok = false;
      } else {
        ++result.bands;
      }
    }
    if (bands_ok) {
      r = VORN_EndPage(handle, 0);
      result.page_ms = Millis(Clock::now() - page_start).count();
      if (r != VORN_OK) {
        fail("VORN_EndPage");
      } else if ((r = VORN_EndJob(handle)) != VORN_OK) {
        fail("VORN_EndJob");
      } else {
        result.ok = true;
        result.ink_estimate = ReadInkEstimate(handle);
      }
    }
  }
  r = VORN_DeleteInstance(handle);
  if (r != VORN_OK) {
    if (result.ok) {
      fail("VORN_DeleteInstance");
      result.ok = false;
    }
    // A failed delete keeps the instance until the next delete.
    VORN_DeleteInstance(handle);
  }
  std::lock_guard<std::mutex> g(sink.m);
  // A write that failed fails the job, even where the core went on.
  if (!sink.Flush() && result.ok) {
    result.ok = false;
    result.message = sink.WriteError();
  }
  result.calls = sink.calls;
  result.tags = sink.tags;
  result.bytes = sink.bytes;
  result.output = std::move(sink.out);
  return result;
}

}  // namespace

HostResult RunJob(const HostOptions& options, const HostImage& picture) {
  const std::unique_ptr<ImageRows> rows = PictureRows(picture);
  return RunJob(options, *rows);
}

HostResult RunJob(const HostOptions& options, ImageRows& rows) { return RunJobInto(options, rows, nullptr); }

std::string Summary(const HostOptions& options, const ImageRows& image, const HostResult& result) {
  std::string s = "spool type ";
  s += std::to_string(options.spool_type);
  s += ": ";
  s += std::to_string(image.width());
  s += " x ";
  s += std::to_string(image.height());
  s += image.channels() == 3 ? " RGB at " : " grey at ";
  s += std::to_string(result.resolution_x);
  if (result.resolution_y != result.resolution_x) s += " x " + std::to_string(result.resolution_y);
  s += " dpi";
  if (!result.resolution_note.empty()) s += " (" + result.resolution_note + ")";
  s += " in ";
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

PrivateDiagnostics::PrivateDiagnostics() {
  const char* given = std::getenv("VORN_DIAG_ROOT");
  if (given != nullptr && *given != '\0') return;
  const char* tmp = std::getenv("TMPDIR");
  const std::string pattern = std::string(tmp != nullptr && *tmp == '/' ? tmp : "/tmp") + "/vorn_sample_host.XXXXXX";
  // Removed at the end, and by a signal that ends the run.
  if (!folder_.Make(pattern)) return;  // the run goes on without error texts
  root_ = folder_.path();
  if (mkdir((root_ + "/vornlog").c_str(), 0700) != 0 || setenv("VORN_DIAG_ROOT", root_.c_str(), 1) != 0) {
    folder_.Remove();
    root_.clear();
  }
}

PrivateDiagnostics::~PrivateDiagnostics() {
  if (root_.empty()) return;
  unsetenv("VORN_DIAG_ROOT");
  folder_.Remove();
}

int RunHost(const HostOptions& options) {
  const PrivateDiagnostics diagnostics;
  // A failed run changes no file it did not make: the output goes to a new
  // file that replaces OUTPUT only when the job succeeded (see OutputFile).
  const auto failed = [&](const std::string& message) {
    std::cerr << "vorn_sample_host: " << message << "\n";
    return 1;
  };
  std::string error;
  const std::unique_ptr<ImageRows> image = OpenImageFile(options.image, &error);
  if (image == nullptr) return failed(error);
  // Opened before the instance, so that an output that cannot be written
  // fails before the job runs.
  // An output that is a file the run reads is refused, and one that is
  // standard output gets the stream alone: the summary goes to stderr.
  OutputFile output;
  const bool to_stdout = tools::IsStandardOutput(options.output);
  if (!output.Open(options.output, &error, FilesOfTheRun(options))) return failed(error);
  HostResult result = RunJobInto(options, *image, &output);
  if (!result.ok) return failed(result.message);  // the output abandons its new file
  if (!output.Commit()) return failed(output.error());
  std::ostream& summary = to_stdout ? std::cerr : std::cout;
  summary << Summary(options, *image, result) << "\n";
  if (const std::string ink = InkEstimateLine(result); !ink.empty()) summary << ink << "\n";
  // A summary that standard output does not take fails the run at the end
  // of main; one that standard error does not take fails it here (the
  // output stays).
  if (to_stdout) {
    if (const std::string problem = tools::StandardErrorProblem(); !problem.empty()) {
      return failed("cannot write the summary to standard error: " + problem);
    }
  }
  return 0;
}

}  // namespace vorn::sample_host
