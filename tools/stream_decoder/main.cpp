// vorn_stream_decode: rebuilds what a file of the sample host carries (see
// UsageText and tools/stream_decoder/stream_kinds.h): the dot planes of a
// printer stream, tagged blocks, callback records or line records, one
// picture per plane, or the page's pixels and table images of page
// commands; with --preview the composite of the dot planes.
//
// Exit 0 when the stream decoded and every file was written; 1 with a
// message for every failure (a stream that cannot be read or does not
// decode, planes beyond the limits, a file that cannot be written, a
// summary that standard output does not take), and then no file of the run
// is left; 2 with the usage for a bad command line.
// Warnings go to standard error and leave the exit code as it is.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tools/common/standard_streams.h"
#include "tools/common/output_files.h"
#include "tools/stream_decoder/stream_kinds.h"

namespace {

using namespace vorn::tools;

constexpr char kProgram[] = "vorn_stream_decode";

const char kSynopsis[] =
    "usage: vorn_stream_decode [--spool-type N] [--png] [--skip-unknown] [--row-pitch N] [--first-line N]\n"
    "                          [--layers N] [--inks N] [--preview FILE [--max-side N] [--ink CC=RRGGBB]...\n"
    "                          [--dot-areas P1,P2,...]] STREAM PREFIX\n"
    "       vorn_stream_decode --help | --version\n";

const char kOptions[] =
    "Rebuilds what a file of vorn_sample_host carries, one picture per plane:\n"
    "  printer stream (spool types 0, 7) and tagged blocks (1): a plane per colour byte of the raster\n"
    "                   commands, PREFIX-<colour in hex>.pgm (with --layers PREFIX-<colour>-L<layer>.pgm)\n"
    "  callback records (2, 3): a plane per ink code, PREFIX-ink<code>.pgm (PREFIX-ink<code>-L<n>.pgm\n"
    "                   for a record whose layer number n, the core's index of its output group, is\n"
    "                   above 0); a stacked page's spool type 3 carries layer 0's output groups only,\n"
    "                   so its second layer gives no file (the ink estimate counts both layers)\n"
    "  page commands (5): the page's pixels, PREFIX-page.ppm (RGB) or PREFIX-page-<component>.pgm, and\n"
    "                   each table image as sent, PREFIX-table.bin (then PREFIX-table-2.bin, ...)\n"
    "  line records (6): a plane per ink, named by its line headers' value (the colour byte)\n"
    "Planes show white paper and black at the highest dot level. A stream of several pages (each ended by\n"
    "its eject, ESC ( j; callback records by a record that goes back up the page) decodes page by page,\n"
    "each page's files named PREFIX-p<page>-... and its preview FILE with -p<page> before the extension.\n"
    "  --spool-type N   the spool type the file was printed with (0 to 3, 5 to 7); without it the kind\n"
    "                   is told from the stream\n"
    "  --png            PNG pictures in place of PGM and PPM\n"
    "  --skip-unknown   step over bytes of a printer stream that start no command\n"
    "  --row-pitch N    lines between the rows of one raster command, the nozzle pitch of an\n"
    "                   interleaved stream (1 to 1024, default 1)\n"
    "  --first-line N   the line the vertical position stands at before the first feed\n"
    "                   (-1000000 to 1000000, default 0)\n"
    "  --layers N       a stacked page's layers (1 to 16): each raster command's layer is its long\n"
    "                   header's head byte less 1, and every colour and layer gets its own plane\n"
    "  --inks N         line records: the headers of one output line (1 to 256; default: told from\n"
    "                   the headers' values)\n"
    "  --preview FILE   also the composite of the dot planes as an RGB PNG, each colour painted by the\n"
    "                   area its dots cover (of the layers of one colour, each cell's largest dot);\n"
    "                   \"-\" is standard output\n"
    "  --max-side N     the preview reduced by a whole factor to at most N pixels a side\n"
    "                   (16 to 16384, default 1600)\n"
    "  --ink CC=RRGGBB  the paint of colour byte CC in the preview (default grey)\n"
    "  --dot-areas P1,P2,...\n"
    "                   the area of a dot of each level, 1 up, in percent of its pixel (0 to 100), for\n"
    "                   the planes whose highest level is the list's count (else a dot covers its\n"
    "                   level over the highest level)\n"
    "  --help, -h       this text;  --version  the version\n"
    "No file written may be STREAM. When a file goes to standard output, the summary goes to standard error.\n";

// A bad command line: the reason and the usage on standard error.
int BadCommandLine(const std::string& why) {
  std::fprintf(stderr, "%s: %s\n%s(%s --help tells more)\n", kProgram, why.c_str(), kSynopsis, kProgram);
  return 2;
}

void Warn(const std::string& what) { std::fprintf(stderr, "%s: warning: %s\n", kProgram, what.c_str()); }

// The whole regular file at path; false with a message otherwise.
bool ReadStream(const std::string& path, std::vector<uint8_t>* out, std::string* error) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    *error = "cannot read " + path + ": " + std::strerror(errno);
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    *error = "cannot read " + path + ": not a regular file";
    return false;
  }
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) {
    *error = "cannot read " + path + ": " + std::strerror(errno);
    return false;
  }
  uint8_t chunk[1 << 16];
  size_t n = 0;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) out->insert(out->end(), chunk, chunk + n);
  const bool failed = std::ferror(f) != 0;
  const int saved = errno;
  std::fclose(f);
  if (failed) *error = "cannot read " + path + ": " + std::strerror(saved);
  return !failed;
}

// "CC=RRGGBB": a colour byte and its paint.
bool ParseInk(const std::string& text, std::map<uint8_t, uint32_t>* paints) {
  if (text.size() != 9 || text[2] != '=') return false;
  for (size_t i = 0; i < text.size(); ++i) {
    if (i != 2 && std::isxdigit(static_cast<unsigned char>(text[i])) == 0) return false;
  }
  (*paints)[static_cast<uint8_t>(std::stoul(text.substr(0, 2), nullptr, 16))] =
      static_cast<uint32_t>(std::stoul(text.substr(3), nullptr, 16));
  return true;
}

// A decimal number in [lo, hi].
bool ParseNumber(const char* text, long lo, long hi, long* out) {
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || v < lo || v > hi) return false;
  *out = v;
  return true;
}

// "P1,P2,...": 1 to 255 percentages of 0 to 100, as shares of 1.
bool ParseAreas(const std::string& text, std::vector<double>* areas) {
  areas->clear();
  size_t at = 0;
  while (at <= text.size() && areas->size() < 256) {
    const size_t comma = std::min(text.find(',', at), text.size());
    const std::string item = text.substr(at, comma - at);
    if (item.empty()) return false;
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(item.c_str(), &end);
    if (errno != 0 || end == item.c_str() || *end != '\0' || !(v >= 0 && v <= 100)) return false;
    areas->push_back(v / 100);
    at = comma + 1;
  }
  return !areas->empty() && areas->size() <= 255;
}

struct Options {
  std::optional<StreamKind> kind;
  bool png = false;
  DecodeOptions decode;
  int32_t inks = 0;
  std::string stream, prefix;
  std::string preview;
  int32_t max_side = 1600;
  std::map<uint8_t, uint32_t> paints;
  std::vector<double> areas;
  std::set<std::string> given;  // the options on the command line
};

// Parses the command line; an exit code when the run ends there.
std::optional<int> ParseCommandLine(int argc, char** argv, Options* o) {
  std::vector<std::string> paths;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::printf("%s\n%s", kSynopsis, kOptions);
      return 0;
    }
    if (arg == "--version") {
      std::printf("%s %s\n", kProgram, VORN_VERSION_STRING);
      return 0;
    }
    if (arg == "--png" || arg == "--skip-unknown") {
      o->given.insert(arg);
      (arg == "--png" ? o->png : o->decode.skip_unknown) = true;
      continue;
    }
    static const std::set<std::string> kWithValue = {"--spool-type", "--row-pitch", "--first-line", "--layers",
                                                     "--inks",       "--preview",   "--max-side",   "--ink",
                                                     "--dot-areas"};
    if (kWithValue.count(arg) == 0) {
      if (arg.size() > 1 && arg[0] == '-') return BadCommandLine("unknown option " + arg);
      paths.push_back(arg);
      continue;
    }
    if (i + 1 >= argc) return BadCommandLine(arg + " needs a value");
    const std::string value = argv[++i];
    o->given.insert(arg);
    long v = 0;
    bool ok = true;
    if (arg == "--spool-type") {
      StreamKind kind{};
      ok = ParseNumber(value.c_str(), 0, 7, &v) && StreamKindOfSpoolType(static_cast<int32_t>(v), &kind);
      if (ok) o->kind = kind;
    } else if (arg == "--row-pitch") {
      ok = ParseNumber(value.c_str(), 1, 1024, &v);
      o->decode.row_pitch = static_cast<int32_t>(v);
    } else if (arg == "--first-line") {
      ok = ParseNumber(value.c_str(), -1000000, 1000000, &v);
      o->decode.first_line = v;
    } else if (arg == "--layers") {
      ok = ParseNumber(value.c_str(), 1, 16, &v);
      o->decode.layers = static_cast<int32_t>(v);
    } else if (arg == "--inks") {
      ok = ParseNumber(value.c_str(), 1, 256, &v);
      o->inks = static_cast<int32_t>(v);
    } else if (arg == "--preview") {
      ok = !value.empty();
      o->preview = value;
    } else if (arg == "--max-side") {
      ok = ParseNumber(value.c_str(), 16, 16384, &v);
      o->max_side = static_cast<int32_t>(v);
    } else if (arg == "--ink") {
      ok = ParseInk(value, &o->paints);
    } else {
      ok = ParseAreas(value, &o->areas);
    }
    if (!ok) return BadCommandLine("bad value for " + arg + ": " + value);
  }
  if (paths.size() != 2) return BadCommandLine("give the STREAM and the PREFIX");
  // The head bytes of an interleaved stream name the head's chips.
  if (o->decode.layers > 0 && o->decode.row_pitch > 1) {
    return BadCommandLine("--layers reads the head bytes of a stream without interleave, not with --row-pitch");
  }
  o->stream = paths[0];
  o->prefix = paths[1];
  // The files' names start with the PREFIX's last name.
  if (o->prefix.empty()) return BadCommandLine("the PREFIX is empty");
  if (o->prefix.back() == '/') {
    return BadCommandLine("the PREFIX " + o->prefix +
                          " ends in /: it names a folder, not the start of the files' names");
  }
  if (o->preview.empty()) {
    for (const char* option : {"--max-side", "--ink", "--dot-areas"}) {
      if (o->given.count(option) != 0) Warn(std::string(option) + " is ignored without --preview");
    }
  }
  return std::nullopt;
}

// The options that say nothing for a kind.
void WarnUnusedOptions(const Options& o, StreamKind kind) {
  const bool printer = kind == StreamKind::kPrinter || kind == StreamKind::kTagged;
  for (const char* option : {"--skip-unknown", "--row-pitch", "--first-line", "--layers"}) {
    if (!printer && o.given.count(option) != 0) {
      Warn(std::string(option) + " is for printer streams and tagged blocks, not " + StreamKindName(kind));
    }
  }
  if (kind != StreamKind::kLineRecords && o.given.count("--inks") != 0) {
    Warn("--inks is for line records, not " + StreamKindName(kind));
  }
}

// Adds one file to the run; false with the message printed. The writer
// runs after every file of the run was added, so what it writes must live
// as long as the run (or go with the writer).
bool AddOne(OutputFiles& files, const std::string& path, OutputFiles::Writer write) {
  std::string error;
  if (files.Add(path, std::move(write), &error)) return true;
  std::fprintf(stderr, "%s: %s\n", kProgram, error.c_str());
  return false;
}

std::string Hex2(uint32_t v) {
  char text[8];
  std::snprintf(text, sizeof text, "%02X", v & 0xFF);
  return text;
}

std::string PlaneLine(const std::string& what, const DotPlane& plane) {
  return what + ": " + std::to_string(plane.width) + " x " + std::to_string(plane.height) + " pixels, " +
         std::to_string(plane.bits) + " bits\n";
}

// ---- Pages ---------------------------------------------------------------------
//
// The stream is decoded twice, a page at a time: the first pass finds its
// pages, checks that each decodes and plans each page's files and summary;
// the files are then opened, and each is written from its page decoded
// again (a stream of one page keeps the page of the first pass). So no more
// than one page's planes are held, and a stream that does not decode, or a
// file that cannot be opened, ends the run before anything is written.

// The pages of the stream: the one held, and any other decoded anew (the
// pages go forward from the first).
class PageSource {
 public:
  PageSource(const std::vector<uint8_t>& stream, const Options& o) : stream_(stream), o_(o) { Restart(); }

  StreamKind kind() const { return pages_->kind(); }
  bool detected() const { return pages_->detected(); }
  // The next page into page(); false after the last.
  bool Next() {
    if (!pages_->Next(&page_)) return false;
    ++index_;
    return true;
  }
  const HostOutput& page() const { return page_; }
  // Page k (0 up); NULL with a message when it does not decode as in the
  // first pass.
  const HostOutput* Get(int32_t k, const std::string& path, std::string* error) {
    if (k < index_) Restart();
    while (index_ < k && Next()) {
    }
    if (index_ == k && page_.ok) return &page_;
    *error = "cannot write " + path + ": page " + std::to_string(k + 1) + " of " + o_.stream + " did not decode again";
    return nullptr;
  }

 private:
  void Restart() {
    page_ = HostOutput{};
    pages_ = std::make_unique<HostPages>(stream_.data(), stream_.size(), o_.kind, o_.decode, o_.inks);
    index_ = -1;
  }

  const std::vector<uint8_t>& stream_;
  const Options& o_;
  std::unique_ptr<HostPages> pages_;
  HostOutput page_;
  int32_t index_ = -1;
};

// A file of a page: its name after the prefix and the page's part
// ("-05.pgm"; empty for the preview, which --preview names), the summary's
// line that names it (its text before the path; empty for none), and what
// it writes from its page.
struct PlannedFile {
  std::string name;
  std::string line;
  std::function<bool(const HostOutput&, std::FILE*, const std::string& path, std::string*)> write;
};

// A page's part of the summary (up to the files it names), its files and
// its warnings.
struct PagePlan {
  std::string lines;
  std::vector<PlannedFile> files;
  std::vector<std::string> warnings;
};

// What the pages found that is warned of once for the stream.
struct Findings {
  int heads = 0;               // the highest raster head byte
  bool areas_matched = false;  // a plane's highest level is the --dot-areas count
};

bool WritePlane(const Options& o, const DotPlane& plane, std::FILE* f, const std::string& path, std::string* error) {
  return o.png ? WritePng(plane, f, path, error) : WritePgm(plane, f, path, error);
}

bool Gone(const std::string& path, std::string* error) {
  *error = "cannot write " + path + ": its plane is not in its page decoded again";
  return false;
}

// The dot planes of a printer stream, tagged blocks or line records.
void PlanDotPlanes(const Options& o, const HostOutput& out, PagePlan* plan, Findings* found) {
  const DecodedStream& d = out.stream;
  const bool layered = !d.layers.empty();
  const std::string ext = o.png ? ".png" : ".pgm";
  for (const DotPlane* plane : d.AllPlanes()) {
    plan->lines +=
        PlaneLine("colour " + Hex2(plane->colour) + (layered ? " layer " + std::to_string(plane->layer) : ""), *plane);
    found->areas_matched = found->areas_matched || static_cast<size_t>(plane->MaxLevel()) == o.areas.size();
    if (plane->width < 1 || plane->height < 1) continue;  // no picture of nothing
    const uint8_t colour = plane->colour;
    const int32_t layer = plane->layer;
    const std::string stem = "-" + Hex2(colour) + (layered ? "-L" + std::to_string(layer) : "");
    plan->files.push_back({stem + ext, "",
                           [&o, colour, layer, layered](const HostOutput& page, std::FILE* f, const std::string& path,
                                                        std::string* error) {
                             const DotPlane* p = layered ? page.stream.Plane(colour, layer) : page.stream.Plane(colour);
                             return p != nullptr ? WritePlane(o, *p, f, path, error) : Gone(path, error);
                           }});
  }
  if (out.kind == StreamKind::kLineRecords) {
    plan->lines += "line records: " + std::to_string(out.lines) + " lines of " + std::to_string(out.inks) +
                   " inks, " + std::to_string(out.command_records) + " command records\n";
  } else {
    const char* names[] = {"feed", "position", "raster", "carriage return", "other", "unknown byte"};
    for (int k = 0; k < 6; ++k) {
      const size_t n = d.Of(static_cast<CommandKind>(k)).size();
      if (n != 0) plan->lines += std::string(names[k]) + ": " + std::to_string(n) + "\n";
    }
    for (const Command* c : d.Of(CommandKind::kRaster)) found->heads = std::max<int>(found->heads, c->head);
  }
  if (o.preview.empty()) return;
  const RgbPicture size = CompositePreviewSize(d, o.max_side);
  if (size.width < 1) {
    plan->warnings.push_back("no dot planes: no preview");
    return;
  }
  plan->files.push_back({"",
                         "preview: " + std::to_string(size.width) + " x " + std::to_string(size.height) +
                             " pixels, 1:" + std::to_string(size.scale) + ", ",
                         [&o](const HostOutput& page, std::FILE* f, const std::string& path, std::string* error) {
                           const RgbPicture picture = CompositePreview(page.stream, o.paints, o.max_side, o.areas);
                           return WriteRgbPng(picture, f, path, error);
                         }});
}

void PlanCallbackPlanes(const Options& o, const HostOutput& out, PagePlan* plan) {
  bool layered = false;
  for (const auto& [key, plane] : out.callbacks.planes) layered = layered || key.first != 0;
  const std::string ext = o.png ? ".png" : ".pgm";
  for (const auto& [key, plane] : out.callbacks.planes) {
    const std::string layer = layered ? "-L" + std::to_string(key.first) : "";
    plan->lines += PlaneLine(
        "ink " + std::to_string(key.second) + (layered ? " layer " + std::to_string(key.first) : ""), plane);
    if (plane.width < 1 || plane.height < 1) continue;
    plan->files.push_back({"-ink" + std::to_string(key.second) + layer + ext, "",
                           [&o, key = key](const HostOutput& page, std::FILE* f, const std::string& path,
                                           std::string* error) {
                             const auto it = page.callbacks.planes.find(key);
                             return it != page.callbacks.planes.end() ? WritePlane(o, it->second, f, path, error)
                                                                      : Gone(path, error);
                           }});
  }
  plan->lines += "callback records: " + std::to_string(out.callbacks.records) + "\n";
}

// The page's pixels as one RGB picture.
RgbPicture PagePicture(const PagePixels& p) {
  RgbPicture picture;
  picture.width = p.width;
  picture.height = p.height;
  const size_t n = static_cast<size_t>(p.components);
  picture.rgb.resize(3 * p.samples.size() / n);
  for (size_t i = 0, j = 0; i < p.samples.size(); i += n, j += 3) std::copy_n(&p.samples[i], 3, &picture.rgb[j]);
  return picture;
}

// Component k of the page's pixels as a plane.
DotPlane PageComponent(const PagePixels& p, size_t k) {
  DotPlane c;
  c.bits = 8;
  c.width = p.width;
  c.height = p.height;
  const size_t n = static_cast<size_t>(p.components);
  c.levels.resize(p.samples.size() / n);
  for (size_t i = 0; i < c.levels.size(); ++i) c.levels[i] = p.samples[i * n + k];
  return c;
}

void PlanPage(const Options& o, const HostOutput& out, PagePlan* plan) {
  const PagePixels& p = out.pixels;
  if (p.width > 0 && p.height > 0) {
    const size_t n = static_cast<size_t>(p.components);
    if (p.rgb()) {
      plan->files.push_back({std::string("-page") + (o.png ? ".png" : ".ppm"), "",
                             [&o](const HostOutput& page, std::FILE* f, const std::string& path, std::string* error) {
                               const RgbPicture picture = PagePicture(page.pixels);
                               return o.png ? WriteRgbPng(picture, f, path, error)
                                            : WritePpm(picture, f, path, error);
                             }});
      plan->lines += "page: " + std::to_string(p.width) + " x " + std::to_string(p.height) + " pixels, RGB\n";
    } else {
      plan->lines += "page: " + std::to_string(p.width) + " x " + std::to_string(p.height) + " pixels, " +
                     std::to_string(n) + " components (strip mode byte " + std::to_string(p.mode_byte) + ")\n";
      for (size_t k = 0; k < n; ++k) {
        plan->files.push_back({"-page-" + std::to_string(k) + (o.png ? ".png" : ".pgm"), "",
                               [&o, k](const HostOutput& page, std::FILE* f, const std::string& path,
                                       std::string* error) {
                                 if (k >= static_cast<size_t>(page.pixels.components)) return Gone(path, error);
                                 return WritePlane(o, PageComponent(page.pixels, k), f, path, error);
                               }});
      }
    }
  }
  plan->lines += "images: " + std::to_string(out.page_commands.images.size()) + "\n";
  for (size_t t = 0; t < out.page_commands.tables.size(); ++t) {
    plan->files.push_back(
        {"-table" + (t > 0 ? "-" + std::to_string(t + 1) : std::string()) + ".bin",
         "table image: " + std::to_string(out.page_commands.tables[t].bytes.size()) + " bytes, ",
         [t](const HostOutput& page, std::FILE* f, const std::string& path, std::string* error) {
           if (t >= page.page_commands.tables.size()) return Gone(path, error);
           const std::vector<uint8_t>& bytes = page.page_commands.tables[t].bytes;
           if (std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size() && std::fflush(f) == 0) return true;
           *error = "cannot write " + path + ": " + std::strerror(errno);
           return false;
         }});
  }
}

// Whether a path can be named by page: a regular file, or none yet (not
// a device, a FIFO, a socket or a folder), and no name of standard output
// ("-", /dev/stdout, /proc/self/fd/1 or the file it goes to: a link of
// /dev or /proc leads to it, and names by page beside the link are no
// files of it).
bool NamesAFile(const std::string& path) {
  if (IsStandardOutput(path)) return false;
  struct stat st;
  return stat(path.c_str(), &st) != 0 ? errno == ENOENT : S_ISREG(st.st_mode);
}

// The preview of page k (0 up): --preview's path, in a stream of several
// pages with "-p<page>" before the extension of its last name.
std::string PreviewPath(const std::string& preview, int32_t k, bool by_page) {
  if (!by_page || !NamesAFile(preview)) return preview;
  const size_t slash = preview.rfind('/');
  const size_t name = slash == std::string::npos ? 0 : slash + 1;
  size_t dot = preview.rfind('.');
  if (dot == std::string::npos || dot <= name) dot = preview.size();
  return preview.substr(0, dot) + "-p" + std::to_string(k + 1) + preview.substr(dot);
}

// The regular file that the stream is, when `path` ("-": standard output)
// names it too.
bool IsTheStream(const Options& o, const std::string& path) {
  struct stat in, out;
  if (stat(o.stream.c_str(), &in) != 0) return false;
  const bool named = path == "-" ? fstat(STDOUT_FILENO, &out) == 0 : stat(path.c_str(), &out) == 0;
  return named && S_ISREG(out.st_mode) && out.st_dev == in.st_dev && out.st_ino == in.st_ino;
}

int Fail(const std::string& message) {
  std::fprintf(stderr, "%s: %s\n", kProgram, message.c_str());
  return 1;
}

int Run(int argc, char** argv) {
  Options o;
  if (const std::optional<int> exit = ParseCommandLine(argc, argv, &o)) return *exit;

  std::vector<uint8_t> stream;
  std::string read_error;
  if (!ReadStream(o.stream, &stream, &read_error)) return Fail(read_error);
  PageSource source(stream, o);
  const std::string kind = StreamKindName(source.kind()) + (source.detected() ? ", told from the stream" : "");
  WarnUnusedOptions(o, source.kind());
  // The first pass: each page decodes, and its plan.
  std::vector<PagePlan> plans;
  Findings found;
  while (source.Next()) {
    const HostOutput& page = source.page();
    if (!page.ok) {
      const std::string at = page.error_at_offset ? " at offset " + std::to_string(page.error_offset) : "";
      return Fail(o.stream + " (" + kind + "): " + page.error + at);
    }
    PagePlan& plan = plans.emplace_back();
    switch (page.kind) {
      case StreamKind::kCallbacks: PlanCallbackPlanes(o, page, &plan); break;
      case StreamKind::kPageCommands: PlanPage(o, page, &plan); break;
      default: PlanDotPlanes(o, page, &plan, &found); break;
    }
  }
  const bool by_page = plans.size() > 1;
  const bool dot_planes = source.kind() != StreamKind::kCallbacks && source.kind() != StreamKind::kPageCommands;
  // Layers printed without --layers come out as one plane a colour.
  if (o.decode.layers == 0 && o.decode.row_pitch == 1 && found.heads > 1) {
    Warn("the raster commands carry head bytes up to " + std::to_string(found.heads) +
         ", as a stacked page's layers do: --layers " + std::to_string(found.heads) + " keeps them apart");
  }
  if (!o.preview.empty() && dot_planes && !o.areas.empty() && !found.areas_matched) {
    Warn("--dot-areas gives " + std::to_string(o.areas.size()) +
         " levels, but no plane's highest level is that: each dot covers its level over the highest level");
  }
  if (!o.preview.empty() && source.kind() == StreamKind::kCallbacks) {
    Warn("callback records name their inks by ink code, not by colour byte: no preview");
  }
  if (!o.preview.empty() && source.kind() == StreamKind::kPageCommands) {
    Warn("page commands carry the page's pixels, not dot planes: no preview");
  }
  size_t previews = 0;
  for (size_t k = 0; k < plans.size(); ++k) {
    for (const std::string& w : plans[k].warnings) Warn((by_page ? "page " + std::to_string(k + 1) + ": " : "") + w);
    for (const PlannedFile& f : plans[k].files) previews += f.name.empty() ? 1 : 0;
  }
  // What the options name, whether the run writes it or not: --preview is
  // never the stream nor a closed standard output, and a summary never goes
  // into the stream.
  if (!o.preview.empty() && IsTheStream(o, o.preview)) {
    return Fail("cannot write " + o.preview + ": it is " + o.stream + " (the stream), which the run reads");
  }
  if (!o.preview.empty() && StandardOutputWasClosed() && IsStandardOutput(o.preview)) {
    return Fail("cannot write " + o.preview + ": standard output is closed");
  }
  if (previews > 1 && !NamesAFile(o.preview)) {
    return Fail("cannot write the previews of " + std::to_string(previews) + " pages to " + o.preview +
                ": give --preview a file, which is named by page");
  }

  // The files of the run, by page.
  OutputFiles files;
  std::string summary = "stream: " + kind + "\n";
  if (by_page) summary += "pages: " + std::to_string(plans.size()) + "\n";
  std::string tags;
  for (const auto& [tag, n] : source.page().tags) {
    tags += "blocks of tag " + std::to_string(tag) + ": " + std::to_string(n) + "\n";
  }
  for (size_t k = 0; k < plans.size(); ++k) {
    const int32_t page = static_cast<int32_t>(k);
    if (by_page) summary += "page " + std::to_string(k + 1) + ":\n";
    summary += plans[k].lines;
    if (!by_page) summary += tags;
    const std::string prefix = o.prefix + (by_page ? "-p" + std::to_string(k + 1) : "");
    for (PlannedFile& f : plans[k].files) {
      const std::string path = f.name.empty() ? PreviewPath(o.preview, page, by_page) : prefix + f.name;
      if (!f.line.empty()) summary += f.line + path + "\n";
      auto write = [&source, page, path, write = std::move(f.write)](std::FILE* to, std::string* error) {
        const HostOutput* p = source.Get(page, path, error);
        return p != nullptr && write(*p, to, path, error);
      };
      if (!AddOne(files, path, std::move(write))) return 1;
    }
  }
  if (by_page) summary += tags;
  // A file of the run that goes to standard output gets it alone: the
  // summary goes to standard error then, as it does when --preview names
  // standard output and the stream gives no preview. No file of the run may
  // be the stream.
  const bool to_stderr = files.ToStandardOutput() || (!o.preview.empty() && IsStandardOutput(o.preview));
  if (!to_stderr && IsTheStream(o, "-")) {
    return Fail("cannot write the summary to standard output: it is " + o.stream +
                " (the stream), which the run reads");
  }
  std::string error;
  if (!files.Write(&error, {{"the stream", o.stream}})) return Fail(error);  // the files of the run went with it
  // The summary goes out before the files are put in place, so that a run
  // whose standard output fails keeps none of them.
  std::FILE* const to = to_stderr ? stderr : stdout;
  std::fputs(summary.c_str(), to);
  if (const std::string problem = to_stderr ? StandardErrorProblem() : StandardOutputProblem(); !problem.empty()) {
    std::fprintf(stderr, "%s: cannot write the summary to standard %s: %s\n", kProgram,
                 to_stderr ? "error" : "output", problem.c_str());
    files.Abandon();
    return 1;
  }
  if (!files.Commit(&error)) return Fail(error);
  return 0;
}

}  // namespace

// No file of the run may take a closed standard descriptor; what standard
// output does not take (the usage, the version) fails the run.
int main(int argc, char** argv) {
  KeepStandardDescriptors();
  int code = 1;
  try {
    code = Run(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", kProgram, e.what());
  } catch (...) {
    std::fprintf(stderr, "%s: unexpected failure\n", kProgram);
  }
  return FinishStandardOutput(kProgram, code);
}
