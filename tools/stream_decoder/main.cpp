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

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tools/common/standard_streams.h"
#include "tools/stream_decoder/output_files.h"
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
    "Planes show white paper and black at the highest dot level.\n"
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

// A plane's picture; `kept` holds a plane made for the file alone.
bool AddPlane(OutputFiles& files, const Options& o, const std::string& stem, const DotPlane& plane,
              std::shared_ptr<const DotPlane> kept = nullptr) {
  if (plane.width < 1 || plane.height < 1) return true;  // no picture of nothing
  const std::string path = o.prefix + stem + (o.png ? ".png" : ".pgm");
  return AddOne(files, path, [&o, &plane, path, kept](std::FILE* f, std::string* error) {
    return o.png ? WritePng(plane, f, path, error) : WritePgm(plane, f, path, error);
  });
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

// The dot planes of a printer stream, tagged blocks or line records: their
// files, the summary, the preview.
bool WriteDotPlanes(OutputFiles& files, const Options& o, const HostOutput& out, std::string* summary) {
  const DecodedStream& d = out.stream;
  for (const DotPlane* plane : d.AllPlanes()) {
    const bool layered = !d.layers.empty();
    const std::string layer = layered ? "-L" + std::to_string(plane->layer) : "";
    *summary += PlaneLine("colour " + Hex2(plane->colour) + (layered ? " layer " + std::to_string(plane->layer) : ""),
                          *plane);
    std::string stem = "-";
    stem += Hex2(plane->colour);
    stem += layer;
    if (!AddPlane(files, o, stem, *plane)) return false;
  }
  if (out.kind == StreamKind::kLineRecords) {
    *summary += "line records: " + std::to_string(out.lines) + " lines of " + std::to_string(out.inks) +
                " inks, " + std::to_string(out.command_records) + " command records\n";
  } else {
    const char* names[] = {"feed", "position", "raster", "carriage return", "other", "unknown byte"};
    for (int k = 0; k < 6; ++k) {
      const size_t n = d.Of(static_cast<CommandKind>(k)).size();
      if (n != 0) *summary += std::string(names[k]) + ": " + std::to_string(n) + "\n";
    }
    for (const auto& [tag, n] : out.tags) {
      *summary += "blocks of tag " + std::to_string(tag) + ": " + std::to_string(n) + "\n";
    }
    // Layers printed without --layers come out as one plane a colour.
    int heads = 0;
    for (const Command* c : d.Of(CommandKind::kRaster)) heads = std::max<int>(heads, c->head);
    if (o.decode.layers == 0 && o.decode.row_pitch == 1 && heads > 1) {
      Warn("the raster commands carry head bytes up to " + std::to_string(heads) +
           ", as a stacked page's layers do: --layers " + std::to_string(heads) + " keeps them apart");
    }
  }
  if (o.preview.empty()) return true;
  if (!o.areas.empty()) {
    const auto planes = d.AllPlanes();
    if (std::none_of(planes.begin(), planes.end(),
                     [&](const DotPlane* p) { return static_cast<size_t>(p->MaxLevel()) == o.areas.size(); })) {
      Warn("--dot-areas gives " + std::to_string(o.areas.size()) +
           " levels, but no plane's highest level is that: each dot covers its level over the highest level");
    }
  }
  const auto picture =
      std::make_shared<const RgbPicture>(CompositePreview(d, o.paints, o.max_side, o.areas));
  if (picture->rgb.empty()) {
    Warn("no dot planes: no preview");
    return true;
  }
  if (!AddOne(files, o.preview, [&o, picture](std::FILE* f, std::string* error) {
        return WriteRgbPng(*picture, f, o.preview, error);
      })) {
    return false;
  }
  *summary += "preview: " + std::to_string(picture->width) + " x " + std::to_string(picture->height) +
              " pixels, 1:" + std::to_string(picture->scale) + ", " + o.preview + "\n";
  return true;
}

bool WriteCallbackPlanes(OutputFiles& files, const Options& o, const HostOutput& out, std::string* summary) {
  bool layered = false;
  for (const auto& [key, plane] : out.callbacks.planes) layered = layered || key.first != 0;
  for (const auto& [key, plane] : out.callbacks.planes) {
    const std::string layer = layered ? "-L" + std::to_string(key.first) : "";
    *summary += PlaneLine("ink " + std::to_string(key.second) + (layered ? " layer " + std::to_string(key.first) : ""),
                          plane);
    if (!AddPlane(files, o, "-ink" + std::to_string(key.second) + layer, plane)) return false;
  }
  *summary += "callback records: " + std::to_string(out.callbacks.records) + "\n";
  if (!o.preview.empty()) Warn("callback records name their inks by ink code, not by colour byte: no preview");
  return true;
}

bool WritePage(OutputFiles& files, const Options& o, const HostOutput& out, std::string* summary) {
  const PagePixels& p = out.pixels;
  if (p.width > 0 && p.height > 0) {
    const size_t n = static_cast<size_t>(p.components);
    if (p.rgb()) {
      auto picture = std::make_shared<RgbPicture>();
      picture->width = p.width;
      picture->height = p.height;
      picture->rgb.resize(3 * p.samples.size() / n);
      for (size_t i = 0, j = 0; i < p.samples.size(); i += n, j += 3) std::copy_n(&p.samples[i], 3, &picture->rgb[j]);
      const std::string path = o.prefix + "-page" + (o.png ? ".png" : ".ppm");
      if (!AddOne(files, path, [&o, picture, path](std::FILE* f, std::string* error) {
            return o.png ? WriteRgbPng(*picture, f, path, error) : WritePpm(*picture, f, path, error);
          })) {
        return false;
      }
      *summary += "page: " + std::to_string(p.width) + " x " + std::to_string(p.height) + " pixels, RGB\n";
    } else {
      *summary += "page: " + std::to_string(p.width) + " x " + std::to_string(p.height) + " pixels, " +
                  std::to_string(n) + " components (strip mode byte " + std::to_string(p.mode_byte) + ")\n";
      for (size_t k = 0; k < n; ++k) {
        auto c = std::make_shared<DotPlane>();
        c->bits = 8;
        c->width = p.width;
        c->height = p.height;
        c->levels.resize(p.samples.size() / n);
        for (size_t i = 0; i < c->levels.size(); ++i) c->levels[i] = p.samples[i * n + k];
        if (!AddPlane(files, o, "-page-" + std::to_string(k), *c, c)) return false;
      }
    }
  }
  *summary += "images: " + std::to_string(out.page_commands.images.size()) + "\n";
  for (size_t t = 0; t < out.page_commands.tables.size(); ++t) {
    const std::vector<uint8_t>& bytes = out.page_commands.tables[t].bytes;
    std::string path = o.prefix + "-table";
    if (t > 0) {
      path += '-';
      path += std::to_string(t + 1);
    }
    path += ".bin";
    if (!AddOne(files, path, [&bytes, path](std::FILE* f, std::string* error) {
          if (std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size() && std::fflush(f) == 0) return true;
          *error = "cannot write " + path + ": " + std::strerror(errno);
          return false;
        })) {
      return false;
    }
    *summary += "table image: " + std::to_string(bytes.size()) + " bytes, " + path + "\n";
  }
  if (!o.preview.empty()) Warn("page commands carry the page's pixels, not dot planes: no preview");
  return true;
}

int Run(int argc, char** argv) {
  Options o;
  if (const std::optional<int> exit = ParseCommandLine(argc, argv, &o)) return *exit;

  std::vector<uint8_t> stream;
  std::string read_error;
  if (!ReadStream(o.stream, &stream, &read_error)) {
    std::fprintf(stderr, "%s: %s\n", kProgram, read_error.c_str());
    return 1;
  }
  const HostOutput out = DecodeHostOutput(stream, o.kind, o.decode, o.inks);
  const std::string kind = StreamKindName(out.kind) + (out.detected ? ", told from the stream" : "");
  WarnUnusedOptions(o, out.kind);
  if (!out.ok) {
    const std::string at = out.error_at_offset ? " at offset " + std::to_string(out.error_offset) : "";
    std::fprintf(stderr, "%s: %s (%s): %s%s\n", kProgram, o.stream.c_str(), kind.c_str(), out.error.c_str(),
                 at.c_str());
    return 1;
  }
  OutputFiles files;
  std::string summary = "stream: " + kind + "\n";
  bool written = false;
  switch (out.kind) {
    case StreamKind::kCallbacks: written = WriteCallbackPlanes(files, o, out, &summary); break;
    case StreamKind::kPageCommands: written = WritePage(files, o, out, &summary); break;
    default: written = WriteDotPlanes(files, o, out, &summary); break;
  }
  if (!written) return 1;
  // A file of the run that goes to standard output gets it alone: the
  // summary goes to standard error then. No file of the run may be the
  // stream.
  const bool to_stderr = files.ToStandardOutput();
  std::string error;
  if (!files.Write(&error, {{"the stream", o.stream}})) {
    std::fprintf(stderr, "%s: %s\n", kProgram, error.c_str());
    return 1;  // the files of the run went with it
  }
  // The summary goes out before the files are put in place, so that a run
  // whose standard output fails keeps none of them.
  std::FILE* const to = to_stderr ? stderr : stdout;
  std::fputs(summary.c_str(), to);
  if (std::fflush(to) != 0 || std::ferror(to) != 0) {
    std::fprintf(stderr, "%s: cannot write the summary to standard %s: %s\n", kProgram,
                 to_stderr ? "error" : "output", std::strerror(errno));
    files.Abandon();
    return 1;
  }
  if (!files.Commit(&error)) {
    std::fprintf(stderr, "%s: %s\n", kProgram, error.c_str());
    return 1;
  }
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
