#include "tools/sample_printer/sample_printer.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <utility>

#include "tools/fixtures/command_resource.h"
#include "tools/fixtures/ht_resource.h"
#include "tools/fixtures/ini_builder.h"
#include "tools/fixtures/ink_resource.h"
#include "tools/fixtures/job_files.h"
#include "tools/fixtures/weave_resource.h"

namespace vorn::sample_printer {

using fixtures::Bytes;

const std::vector<Model>& Models() {
  static const std::vector<Model> models = {{"cmyk4", 4, 1, false}, {"cmyk6", 6, 3, true}};
  return models;
}

const Model* FindModel(const std::string& name) {
  for (const Model& m : Models()) {
    if (m.name == name) return &m;
  }
  return nullptr;
}

const std::vector<PrintMode>& PrintModes() {
  static const std::vector<PrintMode> modes = {
      {0, 720, 2}, {1, 720, 1}, {2, 360, 2}, {3, 360, 1}, {4, 720, 2, 2, kStackedSubtypeBase}};
  return modes;
}

int32_t StackedPageCommandSubtype(const Model& model) {
  return model.own_page_command_tables ? kStackedPageCommandSubtypeBase : kStackedSubtypeBase;
}

// ---- Colour model ------------------------------------------------------------------

namespace {

int RoundDiv(int num, int den) { return (2 * num + den) / (2 * den); }

std::array<std::array<uint8_t, 256>, kInkKinds> MakeToneCurves() {
  std::array<std::array<uint8_t, 256>, kInkKinds> curves{};
  for (int ink = 0; ink < kInkKinds; ++ink) {
    for (int v = 0; v < 256; ++v) {
      // Rounded at a fixed precision first, so that pow's last bits cannot
      // move an entry across a rounding edge on another machine.
      const double x = std::round(std::pow(v / 255.0, kToneGamma[ink]) * 1e6) / 1e6;
      curves[ink][v] = static_cast<uint8_t>(std::clamp(static_cast<int>(std::floor(255.0 * x + 0.5)), 0, 255));
    }
  }
  return curves;
}

}  // namespace

const std::array<uint8_t, 256>& ToneCurve(Ink ink) {
  static const auto curves = MakeToneCurves();
  return curves[static_cast<size_t>(ink)];
}

std::array<uint8_t, kInkKinds> Separate(int inks, uint8_t r, uint8_t g, uint8_t b) {
  int c = 255 - r, m = 255 - g, y = 255 - b;
  const int grey = std::min({c, m, y});
  const int k = grey <= kBlackStart ? 0 : RoundDiv((grey - kBlackStart) * 255, 255 - kBlackStart);
  c -= k;
  m -= k;
  y -= k;
  c = ToneCurve(kCyan)[c];
  m = ToneCurve(kMagenta)[m];
  y = ToneCurve(kYellow)[y];
  const int kk = ToneCurve(kBlack)[k];
  if (c + m + y + kk > kTotalInkLimit) {
    const int room = kTotalInkLimit - kk, sum = c + m + y;
    c = c * room / sum;
    m = m * room / sum;
    y = y * room / sum;
  }
  std::array<uint8_t, kInkKinds> out{};
  out[kYellow] = static_cast<uint8_t>(y);
  out[kBlack] = static_cast<uint8_t>(kk);
  if (inks == 6) {
    const auto dark = [](int a) { return a <= kDarkStart ? 0 : RoundDiv((a - kDarkStart) * 255, 255 - kDarkStart); };
    out[kCyan] = static_cast<uint8_t>(dark(c));
    out[kMagenta] = static_cast<uint8_t>(dark(m));
    out[kLightCyan] = static_cast<uint8_t>(std::min(255, 2 * c));
    out[kLightMagenta] = static_cast<uint8_t>(std::min(255, 2 * m));
  } else {
    out[kCyan] = static_cast<uint8_t>(c);
    out[kMagenta] = static_cast<uint8_t>(m);
  }
  return out;
}

std::array<uint16_t, 3> SplitLevels(int bits, uint8_t amount) {
  const int target = 16 * amount;  // the area to cover, of 4080
  if (bits == 1) return {static_cast<uint16_t>(target), 0, 0};
  constexpr int kFull = static_cast<int>(kLevelFullScale);
  // The dot areas of 4080: 1632, 2856, 4080.
  std::array<int, 3> area{};
  for (size_t j = 0; j < area.size(); ++j) area[j] = kFull * kDotAreaPercent[j] / 100;
  if (target <= area[0]) return {static_cast<uint16_t>(RoundDiv(kFull * target, area[0])), 0, 0};
  // Every cell holds a dot; the larger of two neighbouring sizes takes the
  // share of cells that brings the area up to the target.
  const size_t j = target <= area[1] ? 0 : 1;
  const int larger = RoundDiv(kFull * (target - area[j]), area[j + 1] - area[j]);
  std::array<uint16_t, 3> split{};
  split[j] = static_cast<uint16_t>(kFull - larger);
  split[j + 1] = static_cast<uint16_t>(larger);
  return split;
}

double Coverage(int bits, uint8_t amount) {
  const auto l = SplitLevels(bits, amount);
  return (l[0] + l[1] + l[2]) / static_cast<double>(kLevelFullScale);
}

double InkArea(int bits, uint8_t amount) {
  const auto l = SplitLevels(bits, amount);
  if (bits == 1) return Coverage(bits, amount);
  double area = 0;
  for (size_t j = 0; j < l.size(); ++j) area += l[j] * (kDotAreaPercent[j] / 100.0);
  return area / kLevelFullScale;
}

std::map<uint8_t, uint32_t> PreviewPaints(const Model& model) {
  std::map<uint8_t, uint32_t> paints;
  for (int i = 0; i < model.inks; ++i) {
    paints[kInkColourBytes[static_cast<size_t>(i)]] = kInkPaint[static_cast<size_t>(i)];
  }
  return paints;
}

std::vector<double> PreviewDotAreas() {
  std::vector<double> areas;
  for (int percent : kDotAreaPercent) areas.push_back(percent / 100.0);
  return areas;
}

std::string PreviewOptions(const Model& model) {
  std::string options;
  for (const auto& [colour, paint] : PreviewPaints(model)) {
    char ink[32];
    std::snprintf(ink, sizeof ink, "--ink %02X=%06X ", colour, paint);
    options += ink;
  }
  options += "--dot-areas ";
  for (size_t j = 0; j < kDotAreaPercent.size(); ++j) {
    if (j != 0) options += ',';
    options += std::to_string(kDotAreaPercent[j]);
  }
  return options;
}

// ---- Resources ---------------------------------------------------------------------

std::vector<std::string> InfoLines(const Model& model) {
  std::vector<std::string> lines = {
      "sample printer halftone catalogue", "//1", "columns",
      "CMM-ID SMB-ID qorv_dither qorv_vinfo ink_set Micro Halftone media H-RES V-RES DocType subType OUT_BIT "
      "cDbG0 cDbG255"};
  // One row a layer (the plain modes one), layer s at subtype base + s
  // with its own screen.
  const auto rows = [&lines](const PrintMode& m, uint32_t colour_table, int32_t subtype) {
    const uint32_t smb = m.bits == 2 ? kSmb2BitId : kSmb1BitId;
    for (int32_t s = 0; s < std::max(m.layers, 1); ++s) {
      const uint32_t screens = s % 2 == 0 ? kScreenIdTableId : kScreenIdTableTransposedId;
      lines.push_back(std::to_string(colour_table) + " " + std::to_string(smb) + " " + std::to_string(screens) +
                      " " + std::to_string(kScreenInfoId) + " 0 M SCR PLAIN " + std::to_string(m.dpi) + " " +
                      std::to_string(m.dpi) + " PHOTO " + std::to_string(subtype + s) + " " +
                      std::to_string(m.bits) + " 100 100");
    }
  };
  for (const PrintMode& m : PrintModes()) rows(m, kColourTableId, m.subtype);
  if (model.own_page_command_tables) {
    for (const PrintMode& m : PrintModes()) {
      if (m.layers > 0) rows(m, kColourTablePlanesId, kStackedPageCommandSubtypeBase);
    }
  }
  lines.insert(lines.end(), {"//", "H0 H1 H2 SCR", "PLAIN", "PHOTO", "PHOTO"});
  return lines;
}

fixtures::ColourTable ColourTableFor(const Model& model, bool plane_codes) {
  fixtures::ClutChunk clut;
  clut.channels = 3;
  clut.grids = {kGridNodes, kGridNodes, kGridNodes};
  const std::vector<Ink> node_order = model.inks == 6
                                          ? std::vector<Ink>(kSixInkNodeOrder.begin(), kSixInkNodeOrder.end())
                                          : std::vector<Ink>(kFourInkNodeOrder.begin(), kFourInkNodeOrder.end());
  for (int i = 0; i < model.inks; ++i) {
    const Ink ink = plane_codes ? node_order[static_cast<size_t>(i)] : static_cast<Ink>(i);
    clut.codes.push_back(kEngineInkCodes[static_cast<size_t>(ink)]);
  }
  std::vector<uint8_t> axis;
  for (int i = 0; i < kGridNodes; ++i) axis.push_back(static_cast<uint8_t>(std::min(255, 16 * i)));
  clut.curves = {axis, axis, axis};
  for (uint8_t r : axis) {
    for (uint8_t g : axis) {
      for (uint8_t b : axis) {
        const auto amounts = Separate(model.inks, r, g, b);
        for (Ink ink : node_order) clut.nodes.push_back(amounts[static_cast<size_t>(ink)]);
      }
    }
  }
  fixtures::ColourTable t;
  t.chunks = {{"clut", fixtures::ClutChunkBytes(clut)},
              {"cdbg", fixtures::EndPointChunkBytes("cdbg", 100, 100)},
              {"gama", fixtures::GamaChunkBytes(100)}};
  return t;
}

fixtures::SmbTable SmbTableFor(const Model& model, int bits) {
  fixtures::SmbRecord rec;
  rec.elementSize = 2;
  rec.value1 = kLevelFullScale;
  rec.columnValues = bits == 2 ? std::vector<int16_t>{10, 20, 30} : std::vector<int16_t>{10};
  rec.end0 = 100;
  rec.end255 = 100;
  const size_t columns = rec.columnValues.size();
  rec.data.assign(256 * columns, 0);
  for (int a = 0; a < 256; ++a) {
    const auto split = SplitLevels(bits, static_cast<uint8_t>(a));
    for (size_t j = 0; j < columns; ++j) rec.data[256 * j + static_cast<size_t>(a)] = split[j];
  }
  fixtures::SmbTable t;
  t.rowLength = 256;
  t.records = {rec};
  for (int i = 0; i < model.inks; ++i) t.inks.emplace_back(kEngineInkCodes[static_cast<size_t>(i)], 0);
  return t;
}

namespace {

std::vector<int32_t> CoreInks(const Model& model) {
  return {kCoreInkCodes.begin(), kCoreInkCodes.begin() + model.inks};
}

// A record "ESC ( letter nL nH" and its parameter items.
fixtures::CommandElement Command(char letter, std::vector<fixtures::CommandItem> items, uint16_t bytes) {
  fixtures::CommandElement e = {fixtures::CommandItem::Bytes(
      {0x1B, 0x28, static_cast<uint8_t>(letter), static_cast<uint8_t>(bytes & 0xFF), static_cast<uint8_t>(bytes >> 8)})};
  e.insert(e.end(), items.begin(), items.end());
  return e;
}

fixtures::CommandItem Byte(uint8_t v) { return fixtures::CommandItem::Bytes({v}); }

// The command records; with `joined_table` (the stacked modes' page
// commands) the page set-up record also sends the page's joined table image
// (parameter 2340) as "ESC ( L", a u32 byte count and the image.
fixtures::CommandResourceBuilder Commands(bool joined_table = false) {
  using fixtures::CommandItem;
  fixtures::CommandResourceBuilder b;
  // Initialise and start: ESC ( I 1 0 1, ESC ( C 1 0 1.
  b.Record(0, {Command('I', {Byte(1)}, 1)});
  b.Record(1, {Command('C', {Byte(1)}, 1)});
  // Job: the print resolution, ESC ( D 2 0 <u16 dpi>.
  b.Record(2, {Command('D', {CommandItem::Param(770, CommandItem::kU16)}, 2)});
  // Page set-up: paper width and height in 1/360 inch.
  std::vector<fixtures::CommandElement> setup = {
      Command('S', {CommandItem::Param(784, CommandItem::kU32), CommandItem::Param(785, CommandItem::kU32)}, 8)};
  if (joined_table) {
    setup.push_back({CommandItem::Bytes({0x1B, 0x28, 'L'}),
                     CommandItem::Computed(CommandItem::kTotalSize, CommandItem::kU32, 2, 2),
                     CommandItem::Param(kJoinedTableParam, CommandItem::kString)});
  }
  b.Record(3, setup);
  b.Record(4, {Command('P', {Byte(1)}, 1)});
  b.Record(6, {Command('E', {Byte(0)}, 1)});
  b.Record(7, {Command('j', {Byte(1)}, 1)});
  // Page mode: bits per dot.
  b.Record(8, {Command('m', {CommandItem::Param(1568, CommandItem::kU8)}, 1)});
  b.Record(9, {Command('Z', {Byte(0)}, 1)});
  b.Record(10, {Command('T', {Byte(0)}, 1)});
  // Repeat: start, do, end.
  b.Record(11, {Command('r', {Byte(1)}, 1)});
  b.Record(12, {Command('r', {Byte(2)}, 1)});
  b.Record(13, {Command('r', {Byte(3)}, 1)});
  return b;
}

fixtures::WeaveResourceFile WeaveFor(const Model& model) {
  fixtures::WeaveResourceFile f = fixtures::DefaultWeaveResourceFile();
  fixtures::SimpleResource simple;
  simple.ink_codes.clear();
  simple.colours.clear();
  for (uint8_t layer : {uint8_t{0x00}, uint8_t{0x80}}) {
    for (int i = 0; i < model.inks; ++i) {
      simple.ink_codes.push_back(static_cast<uint8_t>(layer | kEngineInkCodes[static_cast<size_t>(i)]));
      simple.colours.push_back(kInkColourBytes[static_cast<size_t>(i)]);
    }
  }
  f.simple = simple.Bytes();
  return f;
}

// Amount per dot of each size (pl x 1e3), the same for every ink; the
// event kind (cleaning, flushing) uses no ink, so every periodic and per-job
// term is 0 and the estimate follows the dots alone. Units, scan lengths
// and times are those of the fixture's two-ink resource; the per-ink rows
// (event tables, divisors) have one entry per ink.
fixtures::InkResourceBuilder InkResourceFor(const Model& model) {
  const std::vector<int32_t> inks = CoreInks(model);
  const size_t n = inks.size();
  std::vector<double> per_dot;
  for (double size : {2e3, 5e3, 10e3, 0.0}) per_dot.insert(per_dot.end(), n, size);
  fixtures::InkResourceBuilder b;
  b.CalculatorType(0)
      .LowestVersion(10109)
      .Ints(0x2010002, inks)
      .Ints(0x2010003, {2})
      .Ints(0x2010004, {0x101, 0x102, 0x103, 0x8001})
      .Ints(0x2010005, {1, 2})
      .Ints(0x2010007, {0x8001})
      .Ints(0x2010008, std::vector<int32_t>(n, 1))
      .Ints(0x2010009, std::vector<int32_t>(n, 0))
      .Ints(0x201000A, std::vector<int32_t>(n, 1))
      .Ints(0x201000C, {3})
      .Ints(0x201000D, {4})
      .Doubles(0x2060001, std::vector<double>(n, 1.0))
      .Doubles(0x2060004, per_dot)
      .Ints(0x201000F, {7, 8})
      .Ints(0x2010014, {1800, 1800})
      .Ints(0x2010011, {360, 360});
  return fixtures::WithDtfKeys(std::move(b));
}

}  // namespace

std::vector<std::pair<uint32_t, Bytes>> HalftoneResources(const Model& model) {
  fixtures::ScreenFormA screen;
  screen.width = kScreenSize;
  screen.height = kScreenSize;
  screen.maximum = kLevelFullScale;
  screen.values = ScreenThresholds();
  fixtures::ScreenFormA transposed = screen;
  transposed.values = TransposedScreenThresholds();
  fixtures::ScreenIdTable ids;
  ids.form = 1;
  ids.entries = static_cast<uint8_t>(std::max(4, model.inks));
  ids.sets = {std::vector<uint16_t>(ids.entries, static_cast<uint16_t>(kScreenId))};
  fixtures::ScreenIdTable transposed_ids = ids;
  transposed_ids.sets = {std::vector<uint16_t>(ids.entries, static_cast<uint16_t>(kScreenTransposedId))};
  std::vector<std::pair<uint32_t, Bytes>> resources = {
      {kInfoId, fixtures::InfoText(InfoLines(model))},
      {kColourTableId, fixtures::ColourTableBytes(ColourTableFor(model))},
      {kSmb2BitId, fixtures::SmbTableBytes(SmbTableFor(model, 2))},
      {kSmb1BitId, fixtures::SmbTableBytes(SmbTableFor(model, 1))},
      {kScreenId, fixtures::ScreenFormABytes(screen)},
      {kScreenIdTableId, fixtures::ScreenIdTableBytes(ids)},
      {kScreenTransposedId, fixtures::ScreenFormABytes(transposed)},
      {kScreenIdTableTransposedId, fixtures::ScreenIdTableBytes(transposed_ids)},
      {kScreenInfoId, fixtures::ScreenInfoBytes(fixtures::MinimalScreenInfo())}};
  if (model.own_page_command_tables) {
    resources.insert(resources.begin() + 2,
                     {kColourTablePlanesId, fixtures::ColourTableBytes(ColourTableFor(model, true))});
  }
  return resources;
}

namespace {

// The print-mode resources of a model: the plain modes, the stacked modes,
// and the stacked modes' page commands when they have a resource of their
// own.
enum class ModeSet { kPlain, kStacked, kStackedPageCommands };

fixtures::PrintModeBuilder PrintModeResource(const Model& model, ModeSet set) {
  const bool stacked = set != ModeSet::kPlain;
  const bool page_commands = set == ModeSet::kStackedPageCommands;
  // The spool types of the resource: the plain or the stacked modes', less
  // the page commands when they have a resource of their own, or the page
  // commands alone.
  std::vector<int32_t> spool_types = stacked ? kStackedSpoolTypes : kSpoolTypes;
  if (page_commands) {
    spool_types = {5};
  } else if (stacked && model.own_page_command_tables) {
    spool_types.erase(std::remove(spool_types.begin(), spool_types.end(), 5), spool_types.end());
  }
  using fixtures::IntListParam;
  using fixtures::IntParam;
  using fixtures::PmItems;
  using fixtures::PmMode;
  using fixtures::PmRule;
  fixtures::PrintModeBuilder b = fixtures::JobPrintModeResource();
  const std::vector<int32_t> all = CoreInks(model);
  const std::vector<int32_t> colour = {201, 202, 203};
  b.Param(IntListParam(786, all).CountRanges({{0, 20}}));
  b.Param(IntListParam(518, all));
  b.Param(IntListParam(1596, all));  // the halftone output set
  std::vector<int32_t> usable = {100, 101, 102};
  usable.insert(usable.end(), all.begin(), all.end());
  b.Param(IntListParam(284, usable));
  std::vector<int32_t> channels = {17, 50, 51, 52, 100, 101};
  channels.insert(channels.end(), all.begin(), all.end());
  b.Param(IntListParam(287, channels));
  // The RGB channels of a picture (517) and the halftone record: ink set,
  // media, halftone type, input type of 3-channel RGB, colour adjustment
  // left neutral.
  b.Param(IntListParam(517, {0, 1, 2, 3}));
  // Pictures at 180, 360 and 720 dpi.
  b.Param(IntListParam(297, {180, 180, 360, 360, 720, 720}));
  b.Param(IntParam(1569, model.engine_ink_set));
  b.Param(IntParam(1559, 0));
  b.Param(IntParam(1536, 3));
  // RGB input (engine input type 3) in both of its layouts: three bytes a
  // pixel, or the four-channel form the core hands over.
  b.Param(IntParam(1575, 3));
  b.Param(IntParam(1574, 3));
  // Ink planes of the model's inks (the stacked mode's layer engines).
  b.Param(IntParam(1577, 100 + model.inks));
  // No colour adjustment (gamma -1) and neutral duty factors.
  for (uint32_t id : {1537u, 1538u, 1539u, 1540u, 1541u, 1542u}) b.Param(IntParam(id, 0));
  b.Param(IntParam(1543, -1));
  b.Param(IntListParam(1555, std::vector<int32_t>(static_cast<size_t>(model.inks), 1024)));
  b.Param(IntParam(1057, 0));
  // Dot counting with printer data, ink amounts from the ink module; none
  // for page commands whose first-generation engines would find no
  // colour table of theirs in their catalogue rows.
  b.Param(IntParam(1295, page_commands ? 0 : 1));
  b.Param(IntParam(1299, 1).Allowed({0, 1, 2}));
  b.Param(IntListParam(1301, {}));
  b.Param(fixtures::BytesParam(1296, {}));  // page dot counts
  b.Param(fixtures::BytesParam(1305, {}));  // band dot counts
  b.Param(IntParam(816, 8));
  // What the weave module reads: unidirectional printing, the print byte,
  // the long raster header, the base unit; and the values it writes back.
  b.Param(IntParam(774, 0));
  b.Param(fixtures::BytesParam(2305, {7}));
  b.Param(fixtures::BytesParam(814, {1}));
  b.Param(IntListParam(2318, {2880, 1}));
  for (uint32_t id : {2319u, 2320u, 2324u, 2325u, 2327u, 2329u, 2330u, 2331u, 2332u, 2333u, 2334u, 2335u, 2336u,
                      2339u}) {
    b.Param(IntParam(id, 0));
  }
  // Paper sizes in 1/360 inch: 1 A4, 2 Letter.
  b.Param(IntParam(783, 1));
  b.RuleGroup({PmRule().When(783, {1}).Then(784, {2976}).Then(785, {4209}),
               PmRule().When(783, {2}).Then(784, {3060}).Then(785, {3960})});
  // The spool types of the plain modes: printer data (0, 1), the planes
  // (2, 3), the page commands with the picture itself (5), the line
  // records of the halftoned lines (6) and no output (7); or those of the
  // stacked modes.
  b.Param(IntListParam(303, spool_types));
  // The page-command stage: the page geometry, the direction and the spot
  // colour mode it sets, and no page format (scales 0, empty templates).
  for (uint32_t id : {526u, 527u, 817u, 818u, 836u, 1065u, 1066u}) b.Param(IntParam(id, 0));
  for (uint32_t id : {2349u, 2350u, 2351u, 2352u}) b.Param(fixtures::BytesParam(id, {}));
  // The line records: the inks in the model's order, each line header
  // carrying the ink's colour byte of the raster commands.
  std::vector<int32_t> headers;
  for (int i = 0; i < model.inks; ++i) headers.push_back(kInkColourBytes[static_cast<size_t>(i)]);
  b.Param(IntListParam(2345, all));
  b.Param(IntListParam(2348, headers));
  // The stacked modes' joined table image, which each page start of spool
  // type 5 stores.
  if (stacked && std::find(spool_types.begin(), spool_types.end(), 5) != spool_types.end()) {
    b.Param(fixtures::BytesParam(kJoinedTableParam, {}));
  }
  // The page processor (the plain stage, or the stacked stage's layers)
  // and the engine subtype of layer 0.
  int32_t first = -1;
  for (const PrintMode& m : PrintModes()) {
    if ((m.layers > 0) != stacked) continue;
    if (first < 0) {
      first = m.id;
      b.Param(IntParam(1610, m.layers));
      b.Param(IntParam(1560, page_commands ? kStackedPageCommandSubtypeBase : m.subtype));
    }
    PmMode mode(m.id);
    mode.SecondLevel(1).Ints(833, spool_types).Int(288, 1);
    for (uint32_t id : {770u, 771u, 1566u, 1567u}) mode.Int(id, m.dpi);
    mode.Int(1568, m.bits);
    b.Mode(mode);
  }
  // The resource's first mode is the one selected at initialisation.
  if (first != 0) {
    b.RemoveMode(0);
    b.Param(IntParam(258, first));
  }
  b.SecondLevel(1, PmItems().Ints(786, all).Ints(core::pmi::kColorReproductions, {0, 1}));
  // The values a print mode gives.
  b.PmValueIds({288, 786, 770, 771, 1566, 1567, 1568});
  return b;
}

}  // namespace

fixtures::PrintModeBuilder PrintModeFor(const Model& model, bool stacked) {
  return PrintModeResource(model, stacked ? ModeSet::kStacked : ModeSet::kPlain);
}

fixtures::PrintModeBuilder StackedPageCommandPrintModeFor(const Model& model) {
  return PrintModeResource(model, model.own_page_command_tables ? ModeSet::kStackedPageCommands : ModeSet::kStacked);
}

Modules BuildTreeModules(const std::string& lib_dir) {
  // One separator between folder and name, also after "/".
  const std::string dir = lib_dir.ends_with('/') ? lib_dir : lib_dir + "/";
  return {dir + VORN_HALFTONE_MODULE_FILE, dir + VORN_WEAVE_MODULE_FILE, dir + VORN_INK_MODULE_FILE};
}

std::vector<std::string> MissingModules(const std::string& lib_dir) {
  std::vector<std::string> missing;
  const Modules m = BuildTreeModules(lib_dir);
  for (const std::string* path : {&m.halftone, &m.weave, &m.ink}) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(*path, ec)) missing.push_back(path->substr(path->rfind('/') + 1));
  }
  return missing;
}

std::vector<std::pair<std::string, Bytes>> PrinterFileContents(const std::string& folder, const Model& model,
                                                               const Modules& modules, int32_t thread_count,
                                                               PrinterFiles* names) {
  PrinterFiles& f = *names;
  f = PrinterFiles{};
  f.folder = folder;
  f.ini = folder + "/printer.ini";
  f.print_mode = folder + "/printmode.plx";
  f.commands = folder + "/commands.res";
  f.halftone = folder + "/halftone.plx";
  f.weave = folder + "/weave.plx";
  f.ink = folder + "/ink.res";
  f.stacked_ini = folder + "/stacked.ini";
  f.stacked_print_mode = folder + "/printmode_stacked.plx";
  f.stacked_page_commands = folder + "/commands_stacked5.res";
  if (model.own_page_command_tables) f.stacked_page_command_print_mode = folder + "/printmode_stacked5.plx";
  std::vector<std::pair<std::string, Bytes>> files;
  files.emplace_back(f.print_mode, PrintModeFor(model).Image());
  files.emplace_back(f.stacked_print_mode, PrintModeFor(model, true).Image());
  if (!f.stacked_page_command_print_mode.empty()) {
    files.emplace_back(f.stacked_page_command_print_mode, StackedPageCommandPrintModeFor(model).Image());
  }
  files.emplace_back(f.commands, Commands().Build());
  files.emplace_back(f.stacked_page_commands, Commands(true).Build());
  fixtures::HtResourceBuilder halftone;
  for (const auto& [id, bytes] : HalftoneResources(model)) halftone.Resource(id, bytes);
  files.emplace_back(f.halftone, halftone.Image());
  files.emplace_back(f.weave, WeaveFor(model).Image());
  files.emplace_back(f.ink, InkResourceFor(model).Build());
  const auto ini_file = [&](const std::string& path, const std::string& what, const std::string& print_mode,
                            const std::string& page_command_modes, const std::string& page_commands) {
    fixtures::IniBuilder ini;
    ini.Line("; sample printer " + model.name + what).Key("PM", print_mode);
    if (!page_command_modes.empty()) ini.Key("PM5", page_command_modes);
    ini.Key("CR", "./commands.res");
    if (!page_commands.empty()) ini.Key("C3", page_commands);
    ini.Key("HR", "./halftone.plx")
        .Key("XR", "./weave.plx")
        .Key("ZR", "./ink.res")
        .Key("HT", modules.halftone)
        .Key("TX", modules.weave)
        .Key("ZM", modules.ink)
        .Key("HT_ThreadNum", thread_count)
        .Key("DefSpoolType", 0)
        .Key("TX_SpoolBufferSize", 4);
    const std::string text = ini.Text();
    files.emplace_back(path, Bytes(text.begin(), text.end()));
  };
  ini_file(f.ini, "", "./printmode.plx", "", "");
  ini_file(f.stacked_ini, ", stacked modes", "./printmode_stacked.plx",
           model.own_page_command_tables ? "./printmode_stacked5.plx" : "", "./commands_stacked5.res");
  return files;
}

PrinterFiles WritePrinter(const std::string& folder, const Model& model, const Modules& modules,
                          int32_t thread_count) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) throw std::runtime_error("cannot create " + folder + ": " + ec.message());
  PrinterFiles names;
  tools::OutputFiles files;
  std::string error;
  for (auto& [path, bytes] : PrinterFileContents(folder, model, modules, thread_count, &names)) {
    if (!files.Add(path, BytesWriter(std::move(bytes), path), &error)) throw std::runtime_error(error);
  }
  if (!files.Write(&error) || !files.Commit(&error)) throw std::runtime_error(error);
  return names;
}

tools::OutputFiles::Writer BytesWriter(Bytes bytes, const std::string& path) {
  auto kept = std::make_shared<const Bytes>(std::move(bytes));
  return [kept, path](std::FILE* f, std::string* error) {
    if (std::fwrite(kept->data(), 1, kept->size(), f) == kept->size() && std::fflush(f) == 0) return true;
    *error = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  };
}

}  // namespace vorn::sample_printer
