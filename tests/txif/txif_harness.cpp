/*
 * Drives the weave module's exports from a page description and a parameter table. StartPage has
 * MakeInitParam build a record that points into the harness's own members, and keeps the handle
 * and feed unit that come back. Band and EndPage then send their blocks through DoTravex to each
 * of those handles, and drawn output returns through RasterOut into the outputs entry of its
 * instance. The handle list is sized by StartPage, so before it Band, EndPage and Flush reach no
 * instance and return 0.
 */
#include "tests/txif/txif_harness.h"

#include <cstring>

namespace vorn::testing {

TxModule::TxModule(const std::string& path) : ModuleExports(path) {
  // Without the library the export pointers stay null, so a test checks ok() before calling
  // through them.
  if (!loaded()) return;
  Bind("TXIF_Initialize", &Initialize);
  Bind("TXIF_DoTravex", &DoTravex);
  Bind("TXIF_MoveDown", &MoveDown);
  Bind("TXIF_Terminate", &Terminate);
  Bind("TXIF_Flush", &Flush);
}

TxModule& Peldapi() {
  static TxModule module(std::string(VORN_LIB_DIR) + "/libpeldapi.so");
  return module;
}

TxModule& PeldapiWeave() {
  static TxModule module(std::string(VORN_LIB_DIR) + "/standin/libpeldapi_weave.so");
  return module;
}

const uint32_t kWrittenParams[14] = {0x90F, 0x910, 0x914, 0x915, 0x917, 0x919, 0x91A,
                                     0x91B, 0x91C, 0x91D, 0x91E, 0x91F, 0x920, 0x923};

void AddWeaveParams(fixtures::ParamTable* t, const std::string& path) {
  t->SetInt(0x302, 720);   // print resolution x
  t->SetInt(0x303, 720);   // print resolution y
  t->SetInt(0x200, 720);   // units of leftMargin
  t->SetInt(0x201, 720);   // units of the margins
  t->SetInt(0x203, 0);     // top margin
  t->SetInt(0x210, 0);     // bottom margin
  t->SetInt(0x620, 2);     // dot depth
  t->SetInt(0x317, 1);     // layer factor
  t->SetText(0x10A, path);
  t->SetBytes(0x901, {7});
  t->SetInt(0x306, 1);     // bidirectional
  t->SetBytes(0x32E, {1}); // long raster header
  t->SetInts(0x90E, {2880, 1});
  for (uint32_t id : kWrittenParams) t->SetInts(id, {0, 0});
}

TxCore::TxCore(const fixtures::WeaveResourceFile& file, TxModule& module) : tx(module) {
  // The path comes first, because both the save and parameter 0x10A use it.
  resource_path_ = dir_ / "weave.plx";
  SaveResource(file);
  AddWeaveParams(&params, resource_path_);
}

// Runs before the members are destroyed, while the parameter table and outputs that the instances
// were given still exist.
TxCore::~TxCore() { Release(); }

void TxCore::SaveResource(const fixtures::WeaveResourceFile& file) { file.Save(resource_path_); }

uint32_t TxCore::RasterOut(void* param, const uint8_t* data, uint32_t size) {
  auto* out = static_cast<Output*>(param);
  if (out == nullptr || !out->accept) return 0;
  // The bytes are copied, so a stored block does not depend on the caller's buffer.
  out->blocks.emplace_back(data, data + size);
  return 1;
}

TXIF_INIT_PARAM TxCore::MakeInitParam(int32_t instanceNo, size_t index) {
  base_ = BASE_INFO{};
  base_.paper_size_x = page.paper_size_x;
  base_.paper_size_y = page.paper_size_y;
  base_.out_group_info_num = page.out_groups;
  IMAGE_INFO image{};
  image.image_res_x = page.res_x;
  image.image_res_y = page.res_y;
  image.image_size_x = page.size_x;
  image.image_size_y = page.size_y;
  image.data_type = 3;
  image.bytes_for_next_pixel = -2;
  images_.assign(1, image);
  ht_ink_codes_ = page.ht_ink_codes;
  hr_ink_codes_.assign(page.ht_ink_codes.begin(), page.ht_ink_codes.end());

  TXIF_INIT_PARAM p{};
  p.m_getValueParam = &params;
  p.m_getValueFunc = fixtures::ParamTable::kGet;
  p.leftMargin = page.left_margin;
  p.inkNum = static_cast<int32_t>(ht_ink_codes_.size());
  p.hr_inkCode = hr_ink_codes_.data();
  p.ht_inkCode = ht_ink_codes_.data();
  p.rasterOut = &TxCore::RasterOut;
  p.rasterOutParam = &outputs[index];
  p.m_repeatModeFlg = page.repeat_mode;
  p.ht_image_info_num = 1;
  p.ht_conv_info_num = 0;
  p.p_base_info = &base_;
  p.p_image_info = images_.data();
  p.p_conv_info = nullptr;
  p.instanceNo = instanceNo;
  // Stays 0 when the module starts no page, which is how a test tells that case from a started
  // one.
  p.feedUnit = 0;
  p.workBuffer = work_buffer_;
  p.workBufferSize = sizeof work_buffer_;
  p.log = log;
  return p;
}

uint32_t TxCore::StartPage(int instances) {
  handles.resize(static_cast<size_t>(instances), nullptr);
  feed_units.assign(static_cast<size_t>(instances), 0);
  for (int i = 0; i < instances; ++i) {
    // Three instances get numbers 1, 2, 3 and outputs entries 0, 1, 2; the 16 entries limit the
    // count.
    TXIF_INIT_PARAM p = MakeInitParam(instances == 1 ? 0 : i + 1, static_cast<size_t>(i));
    const uint32_t rc = tx.Initialize(&handles[static_cast<size_t>(i)], &p);
    feed_units[static_cast<size_t>(i)] = p.feedUnit;
    if (rc != 0) return rc;
  }
  return 0;
}

uint32_t TxCore::DoTravex(size_t index, const TXIF_DO_PARAM& p) { return tx.DoTravex(handles.at(index), &p); }

uint32_t TxCore::Band(int32_t lines, uint32_t v_position, int32_t line_bytes, uint8_t fill) {
  const auto inks = static_cast<int32_t>(page.ht_ink_codes.size()) * page.out_groups;
  band_.assign(static_cast<size_t>(inks) * static_cast<size_t>(lines) * static_cast<size_t>(line_bytes), fill);
  TXIF_DO_PARAM p{};
  p.inkNum = inks;
  p.inkOffset = lines * line_bytes;
  p.data = band_.data();
  // One line across all inks, not the whole buffer: 4 inks of 50 bytes give 200, while 2 such
  // lines fill 400 bytes with planes 100 apart.
  p.size = inks * line_bytes;
  p.htLineNum = lines;
  p.vPosition = v_position;
  p.bPageEnd = 0;
  uint32_t last = 0;
  // Every instance gets the band even after a refusal, and only the last one's code is returned.
  for (size_t i = 0; i < handles.size(); ++i) last = DoTravex(i, p);
  return last;
}

uint32_t TxCore::EndPage() {
  // Carries no data: a block with data and bPageEnd set only draws and leaves the page open.
  TXIF_DO_PARAM p{};
  p.htLineNum = 1;
  p.bPageEnd = 1;
  uint32_t last = 0;
  for (size_t i = 0; i < handles.size(); ++i) last = DoTravex(i, p);
  return last;
}

uint32_t TxCore::Flush() {
  uint32_t last = 0;
  for (void* h : handles) last = tx.Flush(h);
  return last;
}

uint32_t TxCore::EndJob() {
  uint32_t first = 0;
  for (void*& h : handles) {
    if (h == nullptr) continue;
    const uint32_t rc = tx.Terminate(h, 1);
    // Cleared whatever the code, so that Release does not terminate it again; the first failure is
    // what the caller sees.
    h = nullptr;
    if (first == 0) first = rc;
  }
  return first;
}

void TxCore::Release() {
  for (void*& h : handles) {
    if (h != nullptr) tx.Terminate(h, 0);
    h = nullptr;
  }
}

}  // namespace vorn::testing
