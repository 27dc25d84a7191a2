// The sample printer: one coherent set of resources for a small inkjet model
// in two ink configurations, written from the fixture builders, and the test
// chart it prints.
//
// Models (each a folder of its own with its INI file):
//   "cmyk4"  inks C, M, Y, K            (core codes 201-204, engine ink set 1)
//   "cmyk6"  inks C, M, Y, K, Lc, Lm    (core codes 201-206, engine ink set 3)
// Print modes of each model (parameter 258): 0 = 720 dpi 2-bit (default),
// 1 = 720 dpi 1-bit, 2 = 360 dpi 2-bit, 3 = 360 dpi 1-bit, and the stacked
// mode 4 = 720 dpi 2-bit in two layers (parameter 1610 = 2, engine subtypes
// from kStackedSubtypeBase, parameter 1560). The core chooses its page
// processor from parameter 1610 when the instance is created, before a
// print mode is chosen, so the stacked mode has a print-mode resource and
// an INI file of its own ("stacked.ini"), with a command resource of its
// own for spool type 5 (and on the six-ink model a print-mode resource of
// its own for it, see Model); the other files are shared.
// Paper size number
// (parameter 783) 1 is A4 (2976 x 4209 in 1/360 inch), 2 is Letter
// (3060 x 3960).
//
// Colour model (RGB 0..255 in, ink amounts 0..255 out; every step in
// integers, so the tables come out the same on every machine):
//   1. Complement: c = 255 - r, m = 255 - g, y = 255 - b.
//   2. Grey-component replacement from a black start point: g = min(c, m, y);
//      k = 0 for g <= kBlackStart, else (g - kBlackStart) * 255 /
//      (255 - kBlackStart), rounded half up; then c, m and y each lose k.
//      The start point is 0 (full replacement): a colour ink that gave way
//      to black above a later start point would fall along the grey ramp,
//      which must darken in every ink, while black (0, 0, 0) must print
//      black alone. So a neutral grey prints black only, and a pure primary
//      or secondary (g = 0) no black.
//   3. One tone curve per ink: v -> round(255 * (v / 255)^gamma) with the
//      gammas of kToneGamma (computed as a table, see ToneCurve).
//   4. Total-ink limit: when c + m + y + k exceeds kTotalInkLimit, c, m and
//      y are scaled by (kTotalInkLimit - k) / (c + m + y), rounded down; k
//      stays.
//   5. Six inks only: cyan amount a splits into light cyan min(255, 2a) and
//      dark cyan 0 below kDarkStart, else (a - kDarkStart) * 255 / (255 -
//      kDarkStart); magenta likewise. Both never fall as a rises.
// The colour table's 17 x 17 x 17 grid samples this model at the nodes
// (node i at input min(255, 16 i)); its grid curves are the identity.
//
// Grey pictures: the halftone module separates no one-channel image, so the
// sample host hands a grey picture over as RGB, each grey v as the neutral
// (v, v, v), and the grey takes the colour table's grey axis like the grey
// ramp of an RGB picture: c = m = y = 255 - v, full replacement gives k =
// 255 - v and c = m = y = 0, and black's tone curve gives the amount; every
// other ink (the light inks too) stays 0:
//   grey v     255  224  192  160  128   96   64   32    0
//   black k      0   20   48   78  110  145  180  217  255
//
// Dot sizes: 2-bit output prints a small, a medium and a large dot (levels
// 1 to 3), each covering kDotAreaPercent of its dot cell: S = 1632, M = 2856
// and L = 4080 of 4080; 1-bit output prints the large dot alone.
//
// Level tables (the SMB table of the halftone resource): an ink amount a
// covers the area T = 16 a of 4080 (the paper's share a / 255), and the
// table gives the dots (of 4080 cells) of each size that cover it. With
// 2-bit output: T <= S small dots only, 4080 T / S of them (40 a); S < T <=
// M every cell a dot, medium 4080 (T - S) / (M - S) and small the rest; T >
// M medium and large, large 4080 (T - M) / (L - M); each count rounded half
// up. With 1-bit output T large dots. The decoder's preview paints each dot
// at its area (the --dot-areas option of PreviewOptions), so that a grey
// previews as dark as it prints.
//   The engine reads the table as the level tables of its dot-level loader
//   (header u16 = row length R = 256, the per-ink count = the column count,
//   element (row r, column j) at data + (R x j + r) x element size). There
//   is no curve resource and no printer id, so the level tables' target
//   curves are their own total-amount curves (the identity curve): the ink
//   of amount a covers T / 4080 = a / 255 of the paper.
//
// Screen: one 128 x 128 threshold matrix made by void-and-cluster (a
// Gaussian filter of sigma 1.5 on the torus), rank n of N = 16384 becoming
// the threshold (2n + 1) x 4080 / (2N), so that an amount of D of 4080 sets
// D / 4080 of the cells, with no regular pattern.
//
// Stacked mode: the page's ink amounts are halftoned once per layer, layer
// s by an engine of subtype kStackedSubtypeBase + s, whose catalogue row
// names the screen of that layer: layer 0 the screen above, layer 1 its
// transpose (threshold (x, y) of layer 1 = threshold (y, x) of layer 0), so
// that the layers print the same share of dots in different cells. The
// layer engines read ink planes (image data type 3, the model's source
// inks; engine input type 100 + inks, parameter 1577). With spool type 5
// every page start opens the halftone module's second-generation engines
// instead, two layer engines and an image engine, whose table images the
// core joins into parameter 2340 for the page set-up record; on the
// four-ink model dot counting (parameter 1295 = 1, for the ink estimate)
// still runs the first-generation layer engines on every band. The
// six-ink model's page commands have catalogue rows of their own (see
// Model).
//
// Printer stream: the weave module's simple-transform mode with one colour
// byte per engine ink code (kInkColourBytes); command records in the
// "ESC ( letter nL nH bytes" family, so the printer-stream decoder reads the
// whole stream.
#ifndef VORN_TOOLS_SAMPLE_PRINTER_SAMPLE_PRINTER_H
#define VORN_TOOLS_SAMPLE_PRINTER_SAMPLE_PRINTER_H

#include <array>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tools/common/output_files.h"
#include "tools/fixtures/print_mode_builder.h"
#include "tools/fixtures/ruk_resources.h"

namespace vorn::sample_printer {

inline constexpr int kGridNodes = 17;
inline constexpr int kBlackStart = 0;
inline constexpr int kTotalInkLimit = 400;  // 157 % of 255
inline constexpr int kDarkStart = 96;
inline constexpr int kScreenSize = 128;
inline constexpr uint32_t kLevelFullScale = 4080;
// The share of a dot cell that a small, medium and large dot covers.
inline constexpr std::array<int, 3> kDotAreaPercent = {40, 70, 100};

// Inks in engine order: C, M, Y, K, Lc, Lm.
enum Ink { kCyan = 0, kMagenta, kYellow, kBlack, kLightCyan, kLightMagenta, kInkKinds };
inline constexpr std::array<double, kInkKinds> kToneGamma = {1.10, 1.10, 1.00, 1.20, 1.00, 1.00};
// Engine ink codes (the colour table's output codes), core ink codes and the
// colour bytes of the raster commands, by Ink.
inline constexpr std::array<uint8_t, kInkKinds> kEngineInkCodes = {1, 2, 3, 0, 4, 5};
// The colour table's code list must repeat the engine ink set's ink list
// code for code (C, M, Y, K, Lc, Lm), but the engine hands node byte j to
// band plane j, and band plane j holds the ink of plane-list position j,
// where each light ink follows its partner. So the node bytes go in plane
// order, by model.
inline constexpr std::array<Ink, 4> kFourInkNodeOrder = {kCyan, kMagenta, kYellow, kBlack};
inline constexpr std::array<Ink, kInkKinds> kSixInkNodeOrder = {kCyan,   kLightCyan, kMagenta,
                                                                kLightMagenta, kYellow, kBlack};
inline constexpr std::array<int32_t, kInkKinds> kCoreInkCodes = {201, 202, 203, 204, 205, 206};
inline constexpr std::array<uint8_t, kInkKinds> kInkColourBytes = {0x02, 0x01, 0x04, 0x00, 0x12, 0x11};
// How the preview paints a full dot of each ink (RGB): black at 0, so that
// the chart's black previews as black as it is.
inline constexpr std::array<uint32_t, kInkKinds> kInkPaint = {0x00AEEF, 0xEC008C, 0xFFF200, 0x000000,
                                                              0x8FD8F8, 0xF49AC9};

struct Model {
  std::string name;  // folder name
  int inks;          // 4 or 6
  int32_t engine_ink_set;
  // Whether the stacked mode's page commands (spool type 5) have tables of
  // their own. Their page start opens second-generation engines, which take
  // a colour table's output codes in the ink set's plane order, while the
  // first-generation engines take them in ink-list order; both kinds start
  // with the same halftone record and so pick the same catalogue row. One
  // colour table serves both only when the two orders agree: the four-ink
  // set (1 2 3 0), not the six-ink one (ink list 1 2 3 0 4 5, planes 1 4 2
  // 5 3 0). So on the six-ink model spool type 5 of the stacked mode has a
  // print-mode resource of its own (INI key PM5 of stacked.ini) whose layers
  // take the engine subtypes from kStackedPageCommandSubtypeBase, whose
  // catalogue rows name a colour table with the codes in plane order
  // (kColourTablePlanesId, the same nodes); it counts no dots (parameter
  // 1295 = 0), since the first-generation engines that count them would
  // read those rows too, so that job has no ink estimate.
  bool own_page_command_tables = false;
};
// The two models.
const std::vector<Model>& Models();
const Model* FindModel(const std::string& name);

struct PrintMode {
  int32_t id;
  int32_t dpi;
  int32_t bits;
  int32_t layers = 0;   // parameter 1610: 0 the plain stage, else the stacked stage's layers
  int32_t subtype = 0;  // parameter 1560, the engine subtype of layer 0
};
inline constexpr int32_t kStackedSubtypeBase = 2;
// Layer 0's engine subtype of the stacked page commands that have tables of
// their own (Model::own_page_command_tables), layer s at base + s.
inline constexpr int32_t kStackedPageCommandSubtypeBase = 4;
const std::vector<PrintMode>& PrintModes();
// Layer 0's engine subtype of the model's stacked page commands.
int32_t StackedPageCommandSubtype(const Model& model);
// The spool types every plain print mode supports, and those of the
// stacked mode on every model (printer data and the halftoned planes, layer
// 0's planes for spool type 3; the page commands, 5: the page set-up record
// carrying the page's joined table image; no output).
inline const std::vector<int32_t> kSpoolTypes = {0, 1, 2, 3, 5, 6, 7};
inline const std::vector<int32_t> kStackedSpoolTypes = {0, 1, 3, 5, 7};

// ---- Colour model ------------------------------------------------------------------

// The tone curve of an ink: 256 entries.
const std::array<uint8_t, 256>& ToneCurve(Ink ink);
// Ink amounts of an RGB colour for a model of 4 or 6 inks, in Ink order
// (entries past the model's inks are 0).
std::array<uint8_t, kInkKinds> Separate(int inks, uint8_t r, uint8_t g, uint8_t b);
// Dots (of 4080 cells) of each dot size of an ink amount a: {small, medium,
// large} for 2 bits, {all, 0, 0} for 1 bit.
std::array<uint16_t, 3> SplitLevels(int bits, uint8_t amount);
// The share of cells (0..1) that amount a sets a dot on: the dots of all
// sizes over 4080.
double Coverage(int bits, uint8_t amount);
// The share of the paper (0..1) that amount a covers with ink: each dot at
// its area; a / 255 up to the rounding of the dot counts.
double InkArea(int bits, uint8_t amount);
// The decoder's preview of a model: the paint of each ink's colour byte
// (kInkPaint), the areas of the dot levels 1 to 3 as shares of 1
// (kDotAreaPercent), and both as the decoder's options ("--ink CC=RRGGBB"
// for each ink, "--dot-areas 40,70,100").
std::map<uint8_t, uint32_t> PreviewPaints(const Model& model);
std::vector<double> PreviewDotAreas();
std::string PreviewOptions(const Model& model);

// ---- Screen ------------------------------------------------------------------------

// Ranks 0..n*n-1 of a void-and-cluster matrix, row after row; deterministic.
std::vector<uint32_t> VoidAndClusterRanks(int n);
// The 128 x 128 threshold matrix (values of kLevelFullScale).
std::vector<uint16_t> ScreenThresholds();
// Its transpose, the screen of the stacked mode's second layer.
std::vector<uint16_t> TransposedScreenThresholds();

// ---- Resources ---------------------------------------------------------------------

// The page's joined table image, which the stacked modes' page set-up
// record (3) of spool type 5 sends after the paper size as "ESC ( L", the
// image's byte count (u32, least significant byte first) and the image.
inline constexpr uint32_t kJoinedTableParam = 2340;

// Halftone resource ids.
inline constexpr uint32_t kInfoId = 0;
inline constexpr uint32_t kColourTableId = 10;
// The colour table with its output codes in plane order, for the stacked
// page commands that have tables of their own.
inline constexpr uint32_t kColourTablePlanesId = 11;
inline constexpr uint32_t kSmb2BitId = 20;
inline constexpr uint32_t kSmb1BitId = 21;
inline constexpr uint32_t kScreenId = 30;
inline constexpr uint32_t kScreenIdTableId = 31;
inline constexpr uint32_t kScreenInfoId = 40;
// The second layer's screen and its screen id table.
inline constexpr uint32_t kScreenTransposedId = 32;
inline constexpr uint32_t kScreenIdTableTransposedId = 33;

// The catalogue: a row per print mode and layer, and the rows of the
// stacked page commands when the model has tables of their own for them.
std::vector<std::string> InfoLines(const Model& model);
// The colour table; with `plane_codes` its output codes in the ink set's
// plane order (the node bytes are in plane order either way).
fixtures::ColourTable ColourTableFor(const Model& model, bool plane_codes = false);
fixtures::SmbTable SmbTableFor(const Model& model, int bits);
// The print-mode resource of the plain modes, or with `stacked` of the
// stacked modes (without their spool type 5 when the page commands have a
// resource of their own).
fixtures::PrintModeBuilder PrintModeFor(const Model& model, bool stacked = false);
// The print-mode resource of the stacked modes' spool type 5: the one of
// the stacked modes, or on a model with tables of their own for the page
// commands, a resource of spool type 5 alone, with the subtypes of
// kStackedPageCommandSubtypeBase and no dot counting.
fixtures::PrintModeBuilder StackedPageCommandPrintModeFor(const Model& model);
// The engine resources of the halftone resource file, {id, bytes}.
std::vector<std::pair<uint32_t, fixtures::Bytes>> HalftoneResources(const Model& model);

// Where the three real modules are.
struct Modules {
  std::string halftone, weave, ink;
};
// The real modules of a library folder (a build tree's lib folder or the
// installed one): their soname files, lib<name>.so.<major>.
Modules BuildTreeModules(const std::string& lib_dir);
// The file names of those modules that lib_dir lacks (or holds as no
// regular file, after links); empty when it holds all three.
std::vector<std::string> MissingModules(const std::string& lib_dir);

struct PrinterFiles {
  std::string folder;
  std::string ini;  // printer.ini
  std::string print_mode, commands, halftone, weave, ink;
  std::string stacked_ini;  // stacked.ini: the stacked modes
  std::string stacked_print_mode;
  // The stacked modes' command resource of spool type 5.
  std::string stacked_page_commands;
  // The print-mode resource of the stacked modes' spool type 5 when it is
  // one of its own (Model::own_page_command_tables), else empty.
  std::string stacked_page_command_print_mode;
};
// One model's files in folder (their paths in *names), each path with its
// bytes, built in memory: nothing is written.
std::vector<std::pair<std::string, fixtures::Bytes>> PrinterFileContents(const std::string& folder, const Model& model,
                                                                          const Modules& modules, int32_t thread_count,
                                                                          PrinterFiles* names);
// Writes one model's files into folder (created when missing), all or none
// (OutputFiles of tools/common/output_files.h); throws
// std::runtime_error, naming the file and the reason, when one cannot be
// written.
PrinterFiles WritePrinter(const std::string& folder, const Model& model, const Modules& modules,
                          int32_t thread_count = 4);
// A writer of OutputFiles that writes bytes (kept with it) as the file path.
tools::OutputFiles::Writer BytesWriter(fixtures::Bytes bytes, const std::string& path);

// ---- Test chart --------------------------------------------------------------------

struct Chart {
  int32_t width = 0, height = 0;
  std::vector<uint8_t> rgb;  // width x height x 3
  int32_t dpi = 0;           // the PNG's pHYs when not 0
};
// Regions of the chart, top to bottom, as fractions of its height: a grey
// ramp (white at the left to black at the right), the ramps of R, G, B, C, M
// and Y (from white), ten flat grey patches of GreyPatchLevel(i), a hue
// sweep and fine lines (1 and 2 pixel black lines on white).
Chart MakeChart(int32_t width, int32_t height);
inline constexpr int kGreyPatches = 10;
uint8_t GreyPatchLevel(int i);  // 255 (white) down to 0 in ten steps
// Rows of the chart's regions: [first, end).
struct ChartBand {
  int32_t first, end;
};
ChartBand GreyRampRows(int32_t height);
ChartBand GreyPatchRows(int32_t height);
// Columns of patch i.
ChartBand GreyPatchColumns(int32_t width, int i);
// Writes an RGB PNG (with its resolution, when it has one) to a stream or
// (through OutputFiles) as the file path; false with a message naming the
// file when it cannot.
bool WriteChartPng(const Chart& chart, std::FILE* f, const std::string& path, std::string* error);
bool WriteChartPng(const Chart& chart, const std::string& path, std::string* error);

}  // namespace vorn::sample_printer

#endif
