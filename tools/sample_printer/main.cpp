// vorn_sample_printer: writes the sample printer and its test chart.
//
//   vorn_sample_printer [--lib DIR] [--threads N] [--chart-dpi D] FOLDER
//
// FOLDER/cmyk4 and FOLDER/cmyk6 receive each model's resources and its
// printer.ini, which names the real modules of DIR (default: the lib folder
// next to this program's bin folder); FOLDER/chart.png is the test chart, an
// A4 page at D dpi (default 180) that says so in its pHYs chunk;
// FOLDER/<model>/preview_inks holds the decoder's preview options for the
// model (--ink for each colour byte, --dot-areas). Exit 0, or 1 with a
// message when a file cannot be written, 2 for a bad command line.
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <string>

#include "tools/sample_printer/sample_printer.h"

namespace {

using namespace vorn::sample_printer;

int Usage() {
  std::fprintf(stderr, "usage: vorn_sample_printer [--lib DIR] [--threads N] [--chart-dpi D] FOLDER\n");
  return 2;
}

bool ParseInt(const char* text, long low, long high, long* v) {
  if (text == nullptr) return false;
  char* end = nullptr;
  errno = 0;
  *v = std::strtol(text, &end, 10);
  return errno == 0 && end != text && *end == '\0' && *v >= low && *v <= high;
}

// The folder of the real modules: run from an installed tree, the installed
// library folder (<prefix>/VORN_INSTALL_LIBDIR when that is relative) if it
// holds the halftone module; else the build tree's <folder of this
// program>/../lib. "" when the program's path is unknown.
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
  const auto holds_modules = [](const std::string& dir) {
    return access((dir + "/libvornht.so").c_str(), F_OK) == 0;
  };
  // An absolute library folder is also where a build tree's program would
  // find an earlier installation: the build tree's own modules come first.
  if (absolute && holds_modules(build_tree)) return build_tree;
  if (holds_modules(installed)) return installed;
  return build_tree;
}

int Run(int argc, char** argv) {
  std::string lib = DefaultLibDir(), folder;
  long threads = 4, dpi = 180;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const char* next = i + 1 < argc ? argv[i + 1] : nullptr;
    if (arg == "--lib" && next != nullptr) {
      lib = next;
      ++i;
    } else if (arg == "--threads") {
      if (!ParseInt(next, 1, 16, &threads)) return Usage();
      ++i;
    } else if (arg == "--chart-dpi") {
      if (!ParseInt(next, 36, 720, &dpi)) return Usage();
      ++i;
    } else if (arg.empty() || arg[0] == '-' || !folder.empty()) {
      return Usage();
    } else {
      folder = arg;
    }
  }
  if (folder.empty() || lib.empty()) return Usage();
  for (const Model& model : Models()) {
    const PrinterFiles files = WritePrinter(folder + "/" + model.name, model, BuildTreeModules(lib),
                                            static_cast<int32_t>(threads));
    std::ofstream inks(files.folder + "/preview_inks");
    inks << PreviewOptions(model) << "\n";
    if (!inks) throw std::runtime_error("cannot write " + files.folder + "/preview_inks");
    std::printf("%s: %s (stacked modes: %s)\n", model.name.c_str(), files.ini.c_str(), files.stacked_ini.c_str());
  }
  // A4: 210 x 297 mm.
  Chart chart = MakeChart(static_cast<int32_t>(210 * dpi * 10 / 254), static_cast<int32_t>(297 * dpi * 10 / 254));
  chart.dpi = static_cast<int32_t>(dpi);
  const std::string chart_path = folder + "/chart.png";
  std::string error;
  if (!WriteChartPng(chart, chart_path, &error)) {
    std::fprintf(stderr, "vorn_sample_printer: %s\n", error.c_str());
    return 1;
  }
  std::printf("chart: %s (%d x %d pixels at %ld dpi)\n", chart_path.c_str(), chart.width, chart.height, dpi);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vorn_sample_printer: %s\n", e.what());
  }
  return 1;
}
