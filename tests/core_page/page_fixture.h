// A page description written in code, and a page description set checked
// against the page-level print-mode document.
#ifndef VORN_TESTS_CORE_PAGE_PAGE_FIXTURE_H
#define VORN_TESTS_CORE_PAGE_PAGE_FIXTURE_H

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "../core_rules/manager_fixture.h"
#include "core/params/prt_info_set.h"

namespace vorn_test {

// The host's records and the arrays they point at. Add* keep the counts
// and pointers consistent; a test may break them afterwards on purpose.
struct Page {
  BASE_INFO base{0, 1000, 1000, 0, nullptr, 0, nullptr};
  std::vector<IMAGE_INFO> images;
  std::vector<std::vector<int32_t>> channels;
  std::vector<CONV_INFO> convs;
  std::vector<std::vector<int32_t>> inks;
  std::vector<std::vector<VORN_CUSTOM_PARAM>> customs;
  std::vector<std::vector<int32_t>> custom_values;
  std::vector<OUTGROUP> groups;
  std::vector<std::vector<int32_t>> group_inks, group_convs;
  std::vector<CCC> cccs;
  std::vector<std::vector<int32_t>> ccc_index, ccc_value;
  int32_t image_count = -1;  // -1: the number of images
  int32_t conv_count = -1;

  Page() {
    // Room enough that no pointer moves while a test adds records.
    images.reserve(16);
    channels.reserve(16);
    convs.reserve(16);
    inks.reserve(16);
    customs.reserve(16);
    custom_values.reserve(64);
    groups.reserve(4);
    group_inks.reserve(4);
    group_convs.reserve(4);
    cccs.reserve(16);
    ccc_index.reserve(16);
    ccc_value.reserve(16);
  }
  IMAGE_INFO& AddImage(int32_t type, std::vector<int32_t> codes, int32_t res_x = 720, int32_t res_y = 720,
                       int32_t size_x = 100, int32_t size_y = 50, int32_t step = 4) {
    channels.push_back(std::move(codes));
    images.push_back({res_x, res_y, size_x, size_y, type, static_cast<int32_t>(channels.back().size()),
                      channels.back().data(), step});
    return images.back();
  }
  void SetChannels(size_t i, std::vector<int32_t> codes) {
    channels[i] = std::move(codes);
    images[i].p_data_ch_code = channels[i].data();
    images[i].data_ch_num = static_cast<int32_t>(channels[i].size());
  }
  CONV_INFO& AddConv(int32_t image, std::vector<int32_t> codes, int32_t repro = 0) {
    inks.push_back(std::move(codes));
    customs.emplace_back();
    convs.push_back({image, static_cast<int32_t>(inks.back().size()), inks.back().data(), repro, 0, nullptr});
    return convs.back();
  }
  // A custom parameter of conversion c.
  void AddCustom(size_t c, int32_t public_id, std::vector<int32_t> values) {
    custom_values.push_back(std::move(values));
    customs[c].push_back({public_id, static_cast<int32_t>(custom_values.back().size()), custom_values.back().data()});
    convs[c].custom_param_num = static_cast<int32_t>(customs[c].size());
    convs[c].p_custom_param = customs[c].data();
  }
  void SetInks(size_t c, std::vector<int32_t> codes) {
    inks[c] = std::move(codes);
    convs[c].p_out_ink_code = inks[c].data();
    convs[c].out_ink_num = static_cast<int32_t>(inks[c].size());
  }
  OUTGROUP& AddGroup(std::vector<int32_t> codes, std::vector<int32_t> conv_indices) {
    group_inks.push_back(std::move(codes));
    group_convs.push_back(std::move(conv_indices));
    groups.push_back({static_cast<int32_t>(group_inks.back().size()), group_inks.back().data(),
                      static_cast<int32_t>(group_convs.back().size()), group_convs.back().data()});
    base.out_group_info_num = static_cast<int32_t>(groups.size());
    base.p_out_group_info = groups.data();
    return groups.back();
  }
  CCC& AddCcc(int32_t image, std::vector<int32_t> conv_indices, std::vector<int32_t> values) {
    ccc_index.push_back(std::move(conv_indices));
    ccc_value.push_back(std::move(values));
    cccs.push_back({image, static_cast<int32_t>(ccc_index.back().size()), ccc_index.back().data(),
                    ccc_value.back().data()});
    base.color_conv_ch_info_num = static_cast<int32_t>(cccs.size());
    base.p_color_conv_ch_info = cccs.data();
    return cccs.back();
  }
  uint32_t CheckOn(vorn::core::CPRTInfoSet& set) {
    return set.CheckPageInfo(&base, image_count >= 0 ? image_count : static_cast<int32_t>(images.size()),
                             images.data(), conv_count >= 0 ? conv_count : static_cast<int32_t>(convs.size()),
                             convs.data());
  }
};

// The page document with what the page checks of these tests need on top:
// ink-group codes among the supported inks and channels, more input types
// and channel counts, custom parameters 624 to 627 (internal 1560 to 1563)
// and 609 (internal 1545, values 0 to 10).
class PageFixture : public ManagerFixture {
 protected:
  static vorn::fixtures::PrintModeBuilder Document() {
    using namespace vorn::fixtures;
    PrintModeBuilder b = PagePrintModeResource();
    for (int32_t k = 0; k < 4; ++k) b.Param(vorn::fixtures::IntListParam(1560 + static_cast<uint32_t>(k), {}, 624 + k));
    b.Param(vorn::fixtures::IntParam(1545, 0).Ranges({{0, 10}}));
    return b;
  }
  // Fills the store from the document (changed by `edit`) and sets the
  // lists the tests share.
  void Load(const std::function<void(vorn::fixtures::PrintModeBuilder&)>& edit = {}) {
    vorn::fixtures::PrintModeBuilder b = Document();
    if (edit) edit(b);
    ASSERT_EQ(Init(b), VORN_OK) << manager.GetMessage();
    Put(284, {100, 101, 102, 201, 202, 203, 204, 218, 219});
    Put(285, {1, -1, 2, -2, 3, -3, 4, -4, 8});
    Put(286, {1, 2, 3, 4, 5});
    Put(287, {17, 50, 51, 52, 100, 101, 102, 201, 202, 203, 204});
    set = vorn::core::CPRTInfoSet();
    set.SetParamManager(&manager);
  }
  // A store write the test needs to succeed.
  void Put(uint32_t id, const std::vector<int32_t>& v) {
    ASSERT_EQ(store.SetValue(id, v.empty() ? nullptr : v.data(), static_cast<int32_t>(v.size()), 0), VORN_OK) << id;
  }
  // A list longer than its description's count ranges allow.
  void PutUnchecked(uint32_t id, const std::vector<int32_t>& v) {
    store.FindParamRecord(id)->count_check = 0;
    Put(id, v);
  }
  // The page every case starts from: one RGB image and one conversion to
  // the whole ALL set.
  static Page RgbPage() {
    Page p;
    p.AddImage(1, {50});
    p.AddConv(0, {100});
    return p;
  }
  static std::vector<int32_t> Row(const int32_t* row, int32_t n) { return std::vector<int32_t>(row, row + n); }

  vorn::core::CPRTInfoSet set;
};

}  // namespace vorn_test

#endif
