// The stacked mode's page commands (spool type 5) through the exports with
// the four real libraries: every page start opens the second-generation
// engines of the page (two layer engines and the image engine), and the page
// set-up record carries the join of their table images. The test opens the
// same engines through the halftone module's exports on the same job,
// fetches each one's image and joins them with its own block walk; the
// stream decoder finds the same image in the stream.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tests/sample_printer/host_records.h"
#include "tests/sample_printer/printer_job.h"
#include "tools/fixtures/ht_module.h"
#include "tools/fixtures/ht_page.h"
#include "tools/fixtures/job_files.h"
#include "tools/fixtures/param_table.h"
#include "tools/fixtures/slut_image.h"
#include "tools/fixtures/temp_dir.h"
#include "tools/stream_decoder/page_commands.h"
#include "tools/stream_decoder/stream_kinds.h"
#include "vorn_debug_logger.h"

namespace vorn_test {
namespace {

using namespace vorn::sample_printer;
using vorn::fixtures::Bytes;
using vorn::fixtures::SlutBlockHead;

constexpr uint32_t kTableHeader = 0x40000;
constexpr uint32_t kFirstTable = 0x40010;

void Append(Bytes* out, const Bytes& b) { out->insert(out->end(), b.begin(), b.end()); }

// The parameters of the stacked print mode as the core holds them for the
// page of spool type 5: every value its print-mode resource gives, the
// mode's own values, and what the core sets itself (the mode, the resource
// files, the spool type).
vorn::fixtures::ParamTable StackedJobParams(const Model& model, const PrintMode& mode, const PrinterFiles& files) {
  vorn::fixtures::ParamTable table;
  vorn::fixtures::PrintModeBuilder b = StackedPageCommandPrintModeFor(model);
  const auto put = [&table](uint32_t id, int32_t type, const vorn::fixtures::PmValue& v) {
    if (type == -3) {
      table.SetBytes(id, v.bytes);
      return;
    }
    std::vector<int32_t> ints(v.count);
    if (v.bytes.size() == 4 * ints.size()) std::memcpy(ints.data(), v.bytes.data(), v.bytes.size());
    if (type == -1) {
      table.SetInts(id, ints);
    } else if (!ints.empty()) {
      table.SetInt(id, ints[0]);
    }
  };
  for (const vorn::fixtures::PmParam& p : b.params()) {
    const vorn::fixtures::PmValue* type = p.items().Find(vorn::core::pmi::kInfoType);
    const vorn::fixtures::PmValue* value = p.items().Find(vorn::core::pmi::kInfoDefault);
    if (type == nullptr || value == nullptr || type->bytes.size() != 4) continue;
    int32_t t = 0;
    std::memcpy(&t, type->bytes.data(), 4);
    if (t == 1 || t == -1 || t == -3) put(p.id(), t, *value);
  }
  for (uint32_t id : {770u, 771u, 1566u, 1567u, 1568u}) {
    if (const vorn::fixtures::PmValue* v = b.mode(mode.id)->items().Find(id)) put(id, -1, *v);
  }
  table.SetInt(258, mode.id);
  table.SetInt(308, 5);
  vorn::fixtures::SetHalftoneResource(&table, files.halftone, files.folder);
  table.Declare(1626, VORN_VALUE_TYPE_UINT08_ARRAY);
  table.Declare(1627, VORN_VALUE_TYPE_UINT08_ARRAY);
  return table;
}

// The table images of the page's second-generation engines, slot by slot:
// the layer engines 0 to L - 1 (ink planes of the model's inks, subtype of
// layer 0 plus s) and the image engine L (the page's RGB image, conversion
// only, layer 0's subtype).
class SlutEngines {
 public:
  SlutEngines(const Model& model, const PrintMode& mode, const PrinterFiles& files, int32_t width, int32_t height)
      : params_(StackedJobParams(model, mode, files)) {
    std::vector<int32_t> inks(kCoreInkCodes.begin(), kCoreInkCodes.begin() + model.inks);
    page_.conversions[0].ink_codes = inks;
    vorn::fixtures::ImageSpec& image = page_.images[0];
    image.res_x = image.res_y = mode.dpi;
    image.size_x = width;
    image.size_y = height;
    for (int32_t slot = 0; slot <= mode.layers; ++slot) {
      const bool layer = slot < mode.layers;
      image.data_type = layer ? 3 : 1;
      image.channels = layer ? inks : std::vector<int32_t>{0, 1, 2, 3};
      image.bytes_for_next_pixel = layer ? 1 : 4;
      HT_INIT_PARAM init = page_.MakeInitParam(&params_, 0);
      init.debug_settings = &logger_;
      init.front_kind = 1;
      init.dvn_enable = 1;
      init.ruk_enable = 0;
      init.ht_mode = layer ? 3 : 0x10000001;
      init.slot_index = slot;
      init.cmm_subtype_proper = StackedPageCommandSubtype(model) + (layer ? slot : 0);
      HTIF_HANDLE h = nullptr;
      const uint32_t r = ht_.Initialize(&h, &init);
      if (h != nullptr) handles_.push_back(h);
      if (r != 0) {
        error_ = "engine " + std::to_string(slot) + ": " + std::to_string(r) + " " + logger_.error_text;
        return;
      }
      uint32_t size = 0;
      void* data = nullptr;
      if (ht_.GetSlut(h, &size, &data) != 0 || data == nullptr) {
        error_ = "engine " + std::to_string(slot) + " has no table image";
        return;
      }
      const auto* p = static_cast<const uint8_t*>(data);
      images_.emplace_back(p, p + size);
    }
  }
  ~SlutEngines() {
    for (HTIF_HANDLE h : handles_) ht_.Terminate(h, 0);
  }
  SlutEngines(const SlutEngines&) = delete;
  SlutEngines& operator=(const SlutEngines&) = delete;

  const std::string& error() const { return error_; }
  const std::vector<Bytes>& images() const { return images_; }

 private:
  static vorn::fixtures::HtModule& Module() {
    static vorn::fixtures::HtModule module(std::string(VORN_LIB_DIR) + "/libvornht.so");
    return module;
  }
  vorn::fixtures::HtModule& ht_ = Module();
  vorn::fixtures::ParamTable params_;
  vorn::fixtures::HtPage page_;
  CDebugLogger logger_{};
  std::vector<HTIF_HANDLE> handles_;
  std::vector<Bytes> images_;
  std::string error_;
};

// The walk's first block of the id; nullptr when it has none.
const SlutBlockHead* FindBlock(const std::vector<SlutBlockHead>& blocks, uint32_t id) {
  for (const SlutBlockHead& b : blocks) {
    if (b.id == id) return &b;
  }
  return nullptr;
}

// The joined image: the image engine's blocks before its first table block,
// its table header's layer count set to L, each layer's first table block
// renumbered 0x40010 + j, then the image engine's blocks after its first
// table block.
Bytes JoinImages(const std::vector<Bytes>& images, std::string* error) {
  const size_t layers = images.size() - 1;
  const Bytes& m = images.back();
  const std::vector<SlutBlockHead> own = vorn::fixtures::SlutBlocksOf(m);
  const SlutBlockHead* header = FindBlock(own, kTableHeader);
  const SlutBlockHead* table = FindBlock(own, kFirstTable);
  if (header == nullptr || table == nullptr || header->payload < 5 || header->offset + 8 + 5 > table->offset ||
      table->offset + 8 + table->payload > m.size()) {
    *error = "the image engine's image has no table header before a table";
    return {};
  }
  Bytes joined(m.begin(), m.begin() + static_cast<std::ptrdiff_t>(table->offset));
  joined[header->offset + 8 + 4] = static_cast<uint8_t>(layers);
  for (size_t j = 0; j < layers; ++j) {
    const std::vector<SlutBlockHead> blocks = vorn::fixtures::SlutBlocksOf(images[j]);
    const SlutBlockHead* first = FindBlock(blocks, kFirstTable);
    if (first == nullptr || first->offset + 8 + first->payload > images[j].size()) {
      *error = "layer " + std::to_string(j) + "'s image has no table";
      return {};
    }
    const auto from = images[j].begin() + static_cast<std::ptrdiff_t>(first->offset);
    Bytes block(from, from + 8 + first->payload);
    block[0] = static_cast<uint8_t>(kFirstTable + j);
    Append(&joined, block);
  }
  joined.insert(joined.end(), m.begin() + static_cast<std::ptrdiff_t>(table->offset + 8 + table->payload), m.end());
  return joined;
}

class StackedPageCommands : public ::testing::Test {
 protected:
  StackedPageCommands() { MakeLogFolders(dir_.path()); }
  void PageSetUpCarriesTheJoin(const Model& model, const PrintMode& stacked);

  vorn::fixtures::TempDir dir_;
  vorn::fixtures::EnvOverride diag_{"VORN_DIAG_ROOT", dir_.path()};
  vorn::fixtures::EnvOverride clock_{"SOURCE_DATE_EPOCH", "1736067600"};
};

// One chart page in the stacked mode for 1 and 4 halftone threads, on both
// models (the six-ink one through the catalogue rows of its page commands):
// the two streams are the same bytes; the records before the first image
// are the job's and page's set-up, the page set-up record sending
// "ESC ( L", the joined image's size and the image, which is the join of
// the engines' images; and the layers' images differ (their screens do).
TEST_F(StackedPageCommands, PageSetUpCarriesTheJoinOfTheEnginesImages) {
  const PrintMode& stacked = PrintModes()[4];
  ASSERT_EQ(stacked.layers, 2);
  for (const Model& model : Models()) {
    SCOPED_TRACE(model.name);
    PageSetUpCarriesTheJoin(model, stacked);
  }
}

void StackedPageCommands::PageSetUpCarriesTheJoin(const Model& model, const PrintMode& stacked) {
  const HostImage image = ChartImage(64, 48);
  std::vector<Bytes> streams;
  PrinterFiles files;
  for (int32_t threads : {1, 4}) {
    SCOPED_TRACE(testing::Message() << threads << " threads");
    files = WritePrinter(dir_ / (model.name + "_t" + std::to_string(threads)), model, BuildTreeModules(VORN_LIB_DIR),
                         threads);
    HostOptions o;
    o.ini = files.stacked_ini;
    o.spool_type = 5;
    o.band_lines = 16;
    o.resolution = stacked.dpi;
    o.print_mode = stacked.id;
    const HostResult r = vorn::sample_host::RunJob(o, image);
    ASSERT_TRUE(r.ok) << r.message;
    // Page commands with tables of their own count no dots.
    EXPECT_EQ(r.ink_estimate.size(), model.own_page_command_tables ? 0u : static_cast<size_t>(model.inks));
    streams.push_back(r.output);
  }
  EXPECT_TRUE(streams[0] == streams[1]) << "the streams of 1 and 4 threads differ";

  const SlutEngines engines(model, stacked, files, image.width, image.height);
  ASSERT_EQ(engines.error(), "");
  ASSERT_EQ(engines.images().size(), 3u);
  std::string why;
  const Bytes joined = JoinImages(engines.images(), &why);
  ASSERT_FALSE(joined.empty()) << why;
  EXPECT_FALSE(engines.images()[0] == engines.images()[1]) << "the layers' images are the same";

  const vorn::tools::PageCommandStream s = vorn::tools::DecodePageCommands(streams[0].data(), streams[0].size());
  ASSERT_TRUE(s.ok) << s.error << " at " << s.errorOffset;
  ASSERT_FALSE(s.images.empty());
  ASSERT_GE(s.others.size(), 1u);
  EXPECT_EQ(s.others[0].imagesBefore, 0u);
  // ESC ( I 1 0 1; ESC ( D 2 0 <720>; ESC ( S 8 0 <784, 785: the page's
  // paper as the core holds it, 64 x 48>; ESC ( L <size> <image>;
  // ESC ( P 1 0 1.
  Bytes want = {0x1B, 0x28, 'I', 1, 0, 1, 0x1B, 0x28, 'D', 2, 0, 0xD0, 0x02, 0x1B, 0x28, 'S', 8, 0};
  Put32(&want, 64);
  Put32(&want, 48);
  Append(&want, {0x1B, 0x28, 'L'});
  Put32(&want, static_cast<uint32_t>(joined.size()));
  Append(&want, joined);
  Append(&want, {0x1B, 0x28, 'P', 1, 0, 1});
  const Bytes& got = s.others[0].bytes;
  ASSERT_EQ(got.size(), want.size());
  size_t differ = 0;
  while (differ < got.size() && got[differ] == want[differ]) ++differ;
  EXPECT_EQ(differ, got.size()) << "first difference at byte " << differ;

  // The decoder, told the kind by the stream, gives that image as the table
  // image and the page's pixels as the host sent them.
  const vorn::tools::HostOutput out = vorn::tools::DecodeHostOutput(streams[0], std::nullopt);
  ASSERT_TRUE(out.ok) << out.error;
  EXPECT_EQ(out.kind, vorn::tools::StreamKind::kPageCommands);
  ASSERT_EQ(out.page_commands.tables.size(), 1u);
  EXPECT_TRUE(out.page_commands.tables[0].bytes == joined);
  ASSERT_TRUE(out.pixels.rgb());
  ASSERT_EQ(out.pixels.width * out.pixels.height, image.width * image.height);
  size_t wrong = 0;
  for (size_t i = 0; i < image.pixels.size() / 3; ++i) {
    for (size_t k = 0; k < 3; ++k) wrong += out.pixels.samples[4 * i + k] != image.pixels[3 * i + k] ? 1 : 0;
  }
  EXPECT_EQ(wrong, 0u);
}

}  // namespace
}  // namespace vorn_test
