// vorn_sample_printer: writes the sample printer and its test chart.
//
//   vorn_sample_printer [--lib DIR] [--threads N] [--chart-dpi D] FOLDER
//
// FOLDER/cmyk4 and FOLDER/cmyk6 receive each model's resources and its
// printer.ini, which names the real modules of DIR, their soname files
// (default: the installed library folder when this program runs from an
// installed tree, else the lib folder next to this program's bin folder; a
// relative DIR is taken in the working folder, as the core loads modules
// by absolute path only; a folder that lacks one of them, or whose module
// paths an INI file cannot carry, is refused);
// FOLDER/chart.png is the test chart, an
// A4 page at D dpi (default 180) that says so in its pHYs chunk; D is one
// that every print mode of both models prints. FOLDER/<model>/preview_inks
// holds the decoder's preview options for the model (--ink for each colour
// byte, --dot-areas). Every file is written all or none (OutputFiles): a run
// that fails keeps every file of an earlier run as it was and leaves none of
// its own, nor a folder it made; one ended by a signal before its files are
// put in place leaves none of its own either, but the folders it made stay
// (empty). The summary follows once all are in place.
// Exit 0, or 1 with a message when a file cannot be written or standard
// output does not take the summary, 2 for a bad command line (0 for --help
// and --version).
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "tools/common/standard_streams.h"
#include "tools/fixtures/ini_builder.h"
#include "tools/sample_host/picture_resolutions.h"
#include "tools/sample_printer/sample_printer.h"

namespace {

using namespace vorn::sample_printer;
using vorn::sample_host::Resolution;

constexpr const char* kUsage = "usage: vorn_sample_printer [--lib DIR] [--threads N] [--chart-dpi D] FOLDER\n";

// A bad command line: what is wrong (when anything is named) and the usage.
int Usage(const std::string& problem = "") {
  if (!problem.empty()) std::fprintf(stderr, "vorn_sample_printer: %s\n", problem.c_str());
  std::fputs(kUsage, stderr);
  return 2;
}

bool ParseInt(const char* text, long low, long high, long* v) {
  if (text == nullptr) return false;
  char* end = nullptr;
  errno = 0;
  *v = std::strtol(text, &end, 10);
  return errno == 0 && end != text && *end == '\0' && *v >= low && *v <= high;
}

// The int values of a print-mode resource value, in the host order the
// builder keeps them.
std::vector<int32_t> Ints(const vorn::fixtures::PmValue* v) {
  std::vector<int32_t> out;
  if (v == nullptr) return out;
  out.resize(v->bytes.size() / 4);
  if (!out.empty()) std::memcpy(out.data(), v->bytes.data(), out.size() * 4);
  return out;
}

// The chart resolutions (the same across and down) that every print mode
// of both models prints: those each mode's print-mode resource takes (its
// head resolution and the resolution list) and the halftone module scales.
std::vector<int32_t> ChartResolutions() {
  std::vector<int32_t> common;
  bool first = true;
  for (const Model& model : Models()) {
    for (const bool stacked : {false, true}) {
      vorn::fixtures::PrintModeBuilder b = PrintModeFor(model, stacked);
      const vorn::fixtures::PmParam* list_param = b.param(297);
      const std::vector<int32_t> list =
          Ints(list_param != nullptr ? list_param->items().Find(vorn::core::pmi::kInfoDefault) : nullptr);
      for (const PrintMode& m : PrintModes()) {
        const vorn::fixtures::PmMode* mode = b.mode(m.id);
        if ((m.layers > 0) != stacked || mode == nullptr) continue;
        const std::vector<int32_t> x = Ints(mode->items().Find(1566)), y = Ints(mode->items().Find(1567));
        if (x.empty() || y.empty()) continue;
        std::vector<int32_t> square;
        for (const Resolution& d : vorn::sample_host::PictureResolutions({x[0], y[0]}, list)) {
          if (d.x == d.y) square.push_back(d.x);
        }
        if (first) {
          common = square;
          first = false;
        } else {
          std::erase_if(common, [&](int32_t d) { return std::find(square.begin(), square.end(), d) == square.end(); });
        }
      }
    }
  }
  return common;
}

std::string ListText(const std::vector<int32_t>& values) {
  std::vector<Resolution> pairs;
  for (int32_t v : values) pairs.push_back({v, v});
  return vorn::sample_host::ResolutionsText(pairs);
}

// The folder of the real modules: run from an installed tree, the installed
// library folder (<prefix>/VORN_INSTALL_LIBDIR when that is relative) if it
// holds the modules; else the build tree's <folder of this program>/../lib.
// "" when the program's path is unknown.
std::string DefaultLibDir() {
  char self[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return "";
  std::string path(self, static_cast<size_t>(n));
  for (int up = 0; up < 2; ++up) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return "";
    path.resize(slash);
  }
  const std::string build_tree = path + "/lib";
  const std::string libdir = VORN_INSTALL_LIBDIR;
  const bool absolute = !libdir.empty() && libdir[0] == '/';
  const std::string installed = absolute ? libdir : path + "/" + libdir;
  const auto holds_modules = [](const std::string& dir) { return MissingModules(dir).empty(); };
  // An absolute library folder is also where a build tree's program would
  // find an earlier installation: the build tree's own modules come first.
  if (absolute && holds_modules(build_tree)) return build_tree;
  if (holds_modules(installed)) return installed;
  return build_tree;
}

// Makes folder and the folders it lies in; those it made go to *made, the
// outermost first. False with a message when one cannot be made.
bool MakeFolders(const std::string& folder, std::vector<std::string>* made, std::string* error) {
  for (size_t end = 0; end != std::string::npos;) {
    end = folder.find('/', end + 1);
    const std::string prefix = folder.substr(0, end);
    struct stat st;
    if (stat(prefix.c_str(), &st) == 0) {
      if (S_ISDIR(st.st_mode)) continue;
      *error = "cannot make the folder " + prefix + ": a file that is no folder is there";
      return false;
    }
    if (mkdir(prefix.c_str(), 0777) != 0) {
      *error = "cannot make the folder " + prefix + ": " + std::strerror(errno);
      return false;
    }
    made->push_back(prefix);
  }
  return true;
}

// The folders a failed run made, innermost first (each only when empty).
void RemoveFolders(const std::vector<std::string>& made) {
  for (auto it = made.rbegin(); it != made.rend(); ++it) rmdir(it->c_str());
}

// What standard output gets from the run.
std::string g_printed = "the summary";

int Run(int argc, char** argv) {
  std::string lib, folder;
  long threads = 4, dpi = 180;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const char* next = i + 1 < argc ? argv[i + 1] : nullptr;
    std::string named = "bad argument ";
    named += arg;
    if (next != nullptr && arg.rfind("--", 0) == 0) {
      named += ' ';
      named += next;
    }
    if (arg == "--help" || arg == "-h") {
      g_printed = "the usage";
      std::fputs(kUsage, stdout);
      std::printf("  --lib DIR      the real modules' folder (default: the lib folder beside bin in a build\n"
                  "                 tree; the installed library folder when run from an installed tree)\n"
                  "  --threads N    halftone threads of the INI files, 1 to 16 (default 4)\n"
                  "  --chart-dpi D  the chart's resolution, one every print mode prints: %s (default 180)\n"
                  "  -h, --help     this text\n"
                  "  --version      the program's version\n",
                  ListText(ChartResolutions()).c_str());
      return 0;
    } else if (arg == "--version") {
      g_printed = "the version";
      std::printf("vorn_sample_printer %s\n", VORN_VERSION_STRING);
      return 0;
    } else if (arg == "--lib") {
      if (next == nullptr || *next == '\0') return Usage(named);
      lib = next;
      ++i;
    } else if (arg == "--threads") {
      if (!ParseInt(next, 1, 16, &threads)) return Usage(named);
      ++i;
    } else if (arg == "--chart-dpi") {
      const std::vector<int32_t> printed = ChartResolutions();
      if (!ParseInt(next, 1, 9600, &dpi) || std::find(printed.begin(), printed.end(), dpi) == printed.end()) {
        return Usage(named + ": every print mode of both models prints " + ListText(printed));
      }
      ++i;
    } else if (arg.size() > 1 && arg[0] == '-') {
      return Usage("unknown option " + arg);
    } else if (arg.empty() || arg == "-" || !folder.empty()) {
      return Usage("bad argument " + arg);
    } else {
      folder = arg;
    }
  }
  if (folder.empty()) return Usage("no FOLDER");
  const bool given = !lib.empty();
  const std::string as_given = lib;
  if (!given) lib = DefaultLibDir();
  if (lib.empty()) return Usage("the modules' folder is unknown: give --lib");
  // The INI files name the modules by absolute path, the only kind the core
  // loads: a relative folder is taken in the working folder; no "//" of a
  // trailing separator may reach them, as it starts a comment there.
  std::error_code ec;
  lib = vorn::fixtures::IniAbsolutePath(lib, &ec);
  if (ec) return Usage("bad argument --lib " + as_given + ": " + ec.message());
  if (given && std::filesystem::exists(lib, ec) && !std::filesystem::is_directory(lib, ec)) {
    return Usage("bad argument --lib " + as_given + ": it is no folder");
  }
  // The INI files would name modules that are not there.
  if (const std::vector<std::string> missing = MissingModules(lib); !missing.empty()) {
    std::string names;
    for (const std::string& m : missing) names += (names.empty() ? "" : ", ") + m;
    return Usage(given ? "bad argument --lib " + as_given + ": the folder lacks " + names
                       : "the modules' folder " + lib + " lacks " + names + ": give --lib");
  }
  const Modules modules = BuildTreeModules(lib);
  // Nor may they name a module that the INI reader would read otherwise.
  for (const std::string* path : {&modules.halftone, &modules.weave, &modules.ink}) {
    if (const std::string problem = vorn::fixtures::IniPathProblem(*path); !problem.empty()) {
      const std::string what = "the INI files cannot name " + *path + ": " + problem;
      return Usage(given ? "bad argument --lib " + as_given + ": " + what : what + ": give --lib");
    }
  }
  // Every file of the run, all or none: put in place only when all were
  // written, so that a failure keeps the printer folder of an earlier run
  // as it was.
  vorn::tools::OutputFiles files;
  std::vector<std::string> folders = {folder}, summary;
  std::string error;
  const auto add = [&](const std::string& path, vorn::tools::OutputFiles::Writer write) {
    if (!files.Add(path, std::move(write), &error)) throw std::runtime_error(error);
  };
  for (const Model& model : Models()) {
    PrinterFiles names;
    for (auto& [path, bytes] :
         PrinterFileContents(folder + "/" + model.name, model, modules, static_cast<int32_t>(threads), &names)) {
      add(path, BytesWriter(std::move(bytes), path));
    }
    const std::string inks = PreviewOptions(model) + "\n";
    const std::string inks_path = names.folder + "/preview_inks";
    add(inks_path, BytesWriter(vorn::fixtures::Bytes(inks.begin(), inks.end()), inks_path));
    folders.push_back(names.folder);
    summary.push_back(model.name + ": " + names.ini + " (stacked modes: " + names.stacked_ini + ")");
  }
  // A4: 210 x 297 mm.
  auto chart = std::make_shared<Chart>(
      MakeChart(static_cast<int32_t>(210 * dpi * 10 / 254), static_cast<int32_t>(297 * dpi * 10 / 254)));
  chart->dpi = static_cast<int32_t>(dpi);
  const std::string chart_path = folder + "/chart.png";
  add(chart_path, [chart, chart_path](std::FILE* f, std::string* why) { return WriteChartPng(*chart, f, chart_path, why); });
  summary.push_back("chart: " + chart_path + " (" + std::to_string(chart->width) + " x " +
                    std::to_string(chart->height) + " pixels at " + std::to_string(dpi) + " dpi)");
  // No file of the run may be a module the INI files name.
  const std::vector<vorn::tools::ReadFile> reads = {
      {"the halftone module", modules.halftone}, {"the weave module", modules.weave}, {"the ink module", modules.ink}};
  std::vector<std::string> made;
  bool written = true;
  for (const std::string& f : folders) written = written && MakeFolders(f, &made, &error);
  if (!written || !files.Write(&error, reads) || !files.Commit(&error)) {
    files.Abandon();
    RemoveFolders(made);
    std::fprintf(stderr, "vorn_sample_printer: %s\n", error.c_str());
    return 1;
  }
  for (const std::string& line : summary) std::printf("%s\n", line.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  vorn::tools::KeepStandardDescriptors();
  int code = 1;
  try {
    code = Run(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vorn_sample_printer: %s\n", e.what());
  }
  return vorn::tools::FinishStandardOutput("vorn_sample_printer", code, g_printed);
}
