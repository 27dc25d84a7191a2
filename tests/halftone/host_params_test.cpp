// Host parameter access: reads with the custom-parameter overrides of the
// served conversion, writes through the core's set-value callback, and the
// checks of the record's indices.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "halftone/front/host_params.h"
#include "tools/fixtures/ht_page.h"
#include "tools/fixtures/param_table.h"

namespace vorn::ht {
namespace {

using fixtures::CustomParamEntry;

// Expected for bad arguments, for a record whose counts or indices do not fit, and for a write
// without its callback or callback parameter.
constexpr uint32_t kHostParam = 0x0A000000;
// Expected when a read is well formed but there is neither an override nor a read callback to
// answer it.
constexpr uint32_t kInternal = 0x7F000000;

// Copies n 32-bit elements, not n bytes. A null pointer gives an empty vector whatever n says, so
// an absent value compares equal to {}. Byte arrays must not be passed here.
std::vector<int32_t> Values(const void* p, uint32_t n) {
  if (p == nullptr) return {};
  const auto* v = static_cast<const int32_t*>(p);
  return std::vector<int32_t>(v, v + n);
}

class HostParamsTest : public ::testing::Test {
 protected:
  // The four values differ, so an answer tells which id was read. 1628, 1537 and 1543 have a
  // custom id that can override them; 1612 has none and serves as the counterexample.
  void SetUp() override {
    store.SetInts(1628, {11});
    store.SetInts(1537, {22});
    store.SetInts(1612, {33});
    store.SetInts(1543, {44});
  }
  // Builds the host parameters of conversion 0 with these custom parameters.
  void Build(const std::vector<CustomParamEntry>& custom) {
    page.conversions[0].custom = custom;
    init = page.MakeInitParam(&store);
    // A failed assertion leaves this helper but not the test that called it, so the test's later
    // checks still run.
    ASSERT_EQ(host.Build(init), 0u);
  }

  // The host parameters hand out pointers into the arrays of init and read through the store.
  // Members are destroyed in reverse order, so store, page and init outlive host.
  fixtures::ParamTable store;
  fixtures::HtPage page;
  HT_INIT_PARAM init{};
  CHostParams host;
};

struct ReadCase {
  // Also becomes the test's name, so it must be non-empty and stay unique once its punctuation and
  // blanks are replaced.
  const char* what;
  std::vector<CustomParamEntry> custom;
  uint32_t id;
  std::vector<int32_t> expected;  // empty: absent
  bool from_core;                 // the core was asked for id
};

class HostReadTest : public HostParamsTest, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(HostReadTest, ReadsAnswerAsTheRemapTableSays) {
  const ReadCase& c = GetParam();
  Build(c.custom);
  // Clearing after Build leaves in the log just the reads made by the GetValue call below.
  store.ClearLog();
  // Neither start value is a valid answer. A read that finds nothing must therefore overwrite
  // both, with NULL and 0, to pass.
  void* value = reinterpret_cast<void*>(1);
  uint32_t count = 99;
  // An absent value is not an error: the call still returns 0 and reports the absence through the
  // pointer and the count.
  EXPECT_EQ(host.GetValue(c.id, &value, &count), 0u);
  EXPECT_EQ(count, c.expected.size());
  EXPECT_EQ(Values(value, count), c.expected);
  if (c.expected.empty()) {
    EXPECT_EQ(value, nullptr);
  }
  if (c.from_core) {
    // Exactly one read under the caller's own id: the core is not asked for the custom id, nor
    // asked twice.
    EXPECT_EQ(store.reads(), std::vector<uint32_t>{c.id});
  } else {
    EXPECT_TRUE(store.reads().empty());
  }
}

// For example, 1537 is overridden by custom id 601. With records {1} and {2, 3} the later one
// replaces the earlier, giving two elements and no core read. A record without values still
// overrides: 1543 comes back absent although the store holds 44.
const ReadCase kReadCases[] = {
    {"override by custom 636", {{636, {7, 8}}}, 1628, {7, 8}, false},
    {"no custom parameters", {}, 1628, {11}, true},
    {"only a neighbouring custom id", {{635, {9}}}, 1628, {11}, true},
    {"later duplicate wins", {{601, {1}}, {601, {2, 3}}}, 1537, {2, 3}, false},
    {"duplicate around another id", {{601, {1}}, {607, {5}}, {601, {4}}}, 1537, {4}, false},
    {"id outside the table goes to the core", {{1612, {5}}}, 1612, {33}, true},
    {"custom id itself is not remapped", {{601, {5}}}, 601, {}, true},
    {"absent in the core", {}, 1700, {}, true},
    {"custom record without values", {{607, {}}}, 1543, {}, false},
};

INSTANTIATE_TEST_SUITE_P(Cases, HostReadTest, ::testing::ValuesIn(kReadCases),
                         [](const ::testing::TestParamInfo<ReadCase>& info) {
                           std::string name;
                           for (const char* p = info.param.what; *p; ++p) {
                             // Test names may hold only letters, digits and underscores, so
                             // "override by custom 636" becomes override_by_custom_636. The cast
                             // is needed because isalnum is undefined for negative char values.
                             name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           }
                           return name;
                         });

TEST_F(HostParamsTest, EveryRemappedIdHasItsCustomId) {
  // The distance between the two ids is not constant: 1543 - 607 is 936, 1585 - 615 is 970 and
  // 1628 - 636 is 992. The mapping has to be listed and cannot be computed.
  const std::pair<uint32_t, int32_t> pairs[] = {
      {1543, 607}, {1537, 601}, {1538, 602}, {1539, 603}, {1540, 604}, {1541, 605},
      {1542, 606}, {1549, 613}, {1585, 615}, {1555, 619}, {1591, 624}, {1628, 636},
      {1552, 616}, {1553, 617}, {1631, 639}, {1633, 641},
  };
  std::vector<CustomParamEntry> custom;
  // Each custom id carries ten times itself, so 607 holds 6070, and an answer taken from the wrong
  // record shows at once.
  for (const auto& [id, custom_id] : pairs) custom.push_back({custom_id, {custom_id * 10}});
  Build(custom);
  for (const auto& [id, custom_id] : pairs) {
    void* value = nullptr;
    uint32_t count = 0;
    ASSERT_EQ(host.GetValue(id, &value, &count), 0u);
    EXPECT_EQ(Values(value, count), std::vector<int32_t>{custom_id * 10}) << id;
  }
}

TEST_F(HostParamsTest, WithoutConversionsTheCoreAnswersEveryId) {
  // Without a conversion there are no custom parameters and no served image. Build accepts this,
  // and even an id with a custom counterpart, such as 1543, falls through to the core.
  page.conversions.clear();
  init = page.MakeInitParam(&store);
  ASSERT_EQ(host.Build(init), 0u);
  EXPECT_EQ(host.selected_conversion(), nullptr);
  EXPECT_EQ(host.selected_image(), nullptr);
  void* value = nullptr;
  uint32_t count = 0;
  EXPECT_EQ(host.GetValue(1543, &value, &count), 0u);
  EXPECT_EQ(Values(value, count), std::vector<int32_t>{44});
}

TEST_F(HostParamsTest, ReadFailures) {
  // The override makes 1543 answerable, so the two failures below can come only from the missing
  // output pointers.
  Build({{607, {1}}});
  void* value = nullptr;
  uint32_t count = 0;
  EXPECT_EQ(host.GetValue(1543, nullptr, &count), kHostParam);
  EXPECT_EQ(host.GetValue(1543, &value, nullptr), kHostParam);

  // Neither callback nor conversion: nothing can answer.
  page.conversions.clear();
  HT_INIT_PARAM bare = page.MakeInitParam(nullptr);
  CHostParams none;
  ASSERT_EQ(none.Build(bare), 0u);
  EXPECT_EQ(none.GetValue(1543, &value, &count), kInternal);
}

TEST_F(HostParamsTest, WithoutReadCallbackOnlyOverridesAnswer) {
  // The override is the sole source here, since the record is made without a store.
  page.conversions[0].custom = {{607, {3}}};
  HT_INIT_PARAM no_read = page.MakeInitParam(nullptr);
  CHostParams p;
  ASSERT_EQ(p.Build(no_read), 0u);
  void* value = nullptr;
  uint32_t count = 9;
  EXPECT_EQ(p.GetValue(1543, &value, &count), 0u);
  EXPECT_EQ(Values(value, count), std::vector<int32_t>{3});
  // A read that needs the core fails instead of calling through NULL.
  EXPECT_EQ(p.GetValue(1612, &value, &count), kInternal);
  // The pointer still holds the address from the successful read above. The failing read must
  // reset it, or a caller that ignores the code would use a stale value.
  EXPECT_EQ(value, nullptr);
  EXPECT_EQ(count, 0u);
}

TEST_F(HostParamsTest, ByteAndBooleanValuesReadElementWise) {
  store.SetBytes(1549, {0x81, 0x02});
  store.SetBool(1057, true);
  Build({});
  HostValue v;
  ASSERT_EQ(host.Read(1549, &v), 0u);
  EXPECT_EQ(v.element_size, 1u);
  int32_t x = 0;
  EXPECT_TRUE(v.IntAt(0, &x));
  // Bytes widen without a sign: 0x81 reads as 129, not as -127.
  EXPECT_EQ(x, 0x81);
  EXPECT_TRUE(v.IntAt(1, &x));
  EXPECT_EQ(x, 2);
  EXPECT_FALSE(v.IntAt(2, &x)) << "no element past the value";
  ASSERT_EQ(host.Read(1057, &v), 0u);
  EXPECT_TRUE(v.FirstInt(&x));
  EXPECT_EQ(x, 1);
}

TEST_F(HostParamsTest, WritesReachTheStore) {
  // The store refuses ids it does not know, so the two output ids are declared before the first
  // write.
  store.Declare(1626, VORN_VALUE_TYPE_UINT08_ARRAY);
  store.Declare(1627, VORN_VALUE_TYPE_UINT08_ARRAY);
  Build({});

  const uint8_t order[4] = {0, 1, 2, 3};
  // The return value is the number of elements stored, and 0 stands for a refusal.
  EXPECT_EQ(host.SetHostValue(1626, order, 4), 4u);
  EXPECT_EQ(store.Bytes(1626), (std::vector<uint8_t>{0, 1, 2, 3}));

  // The block is longer than 256 bytes, so the pattern wraps: byte 255 holds 255 and byte 256
  // holds 0 again.
  std::vector<uint8_t> block(260);
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(i);
  EXPECT_EQ(host.SetHostValue(1627, block.data(), 260), 260u);
  EXPECT_EQ(store.Bytes(1627), block);

  // A read after the write points at the store's own copy, which the module
  // may write; setting it again keeps the copy where it is.
  void* value = nullptr;
  uint32_t count = 0;
  ASSERT_EQ(host.GetValue(1627, &value, &count), 0u);
  EXPECT_EQ(count, 260u);
  EXPECT_EQ(value, store.Data(1627));
  static_cast<uint8_t*>(value)[0] = 0xEE;
  // Source and destination are the same memory here. A store that released its copy before taking
  // the new values would read freed memory.
  EXPECT_EQ(host.SetHostValue(1627, value, 260), 260u);
  EXPECT_EQ(store.Data(1627), value);
  EXPECT_EQ(store.Bytes(1627)[0], 0xEE);

  // Clearing the block: NULL values and count 0.
  EXPECT_EQ(host.SetHostValue(1627, nullptr, 0), 0u);
  EXPECT_EQ(store.Count(1627), 0u);
  // One write of 1626 and three of 1627. The byte changed directly through the pointer passes no
  // callback and leaves no entry.
  ASSERT_EQ(store.writes().size(), 4u);
  EXPECT_EQ(store.writes()[3].id, 1627u);
  // The call above returned 0, which a refusal would return too; this flag tells the accepted
  // clearing from a refused write.
  EXPECT_TRUE(store.writes()[3].stored);
}

TEST_F(HostParamsTest, WriteFailures) {
  Build({});
  const uint8_t b = 1;
  EXPECT_EQ(host.SetHostValue(1999, &b, 1), 0u) << "the store refuses an id it lacks";

  HT_INIT_PARAM no_write = page.MakeInitParam(&store);
  // A write needs the callback and its parameter. Each is taken away on its own, and either gap
  // must be reported without a call.
  no_write.set_value_func = nullptr;
  CHostParams p;
  ASSERT_EQ(p.Build(no_write), 0u);
  EXPECT_EQ(p.SetHostValue(1626, &b, 1), kHostParam);
  // A fresh record brings the callback back, so that only the parameter is missing in the second
  // half.
  no_write = page.MakeInitParam(&store);
  no_write.set_value_param = nullptr;
  ASSERT_EQ(p.Build(no_write), 0u);
  EXPECT_EQ(p.SetHostValue(1626, &b, 1), kHostParam);
}

TEST_F(HostParamsTest, SelectsTheServedConversionAndItsImages) {
  page.images.resize(3);
  page.images[2].size_x = 222;
  page.conversions.resize(2);
  // Conversion 1 serves image 2, so the two indices differ and a mix-up of conversion and image
  // index would select the wrong image.
  page.conversions[1].image_index = 2;
  page.conversions[1].custom = {{601, {5}}};
  // The first field of a record is its image index. The image list follows the order of the
  // records: entry 0 is image 0 and entry 1 is image 2.
  page.cccs = {{0, {1}, {9}}, {2, {1}, {8}}};
  init = page.MakeInitParam(&store, 1);
  ASSERT_EQ(host.Build(init), 0u);
  EXPECT_EQ(host.selected_conversion(), &init.p_conv_info[1]);
  EXPECT_EQ(host.selected_image(), &init.p_image_info[2]);
  ASSERT_EQ(host.ccc_image_count(), 2u);
  EXPECT_EQ(host.ccc_images()[0], &init.p_image_info[0]);
  EXPECT_EQ(host.ccc_images()[1], &init.p_image_info[2]);
  EXPECT_EQ(host.ccc_num(), 2);

  void* value = nullptr;
  uint32_t count = 0;
  ASSERT_EQ(host.GetValue(1537, &value, &count), 0u);
  EXPECT_EQ(Values(value, count), std::vector<int32_t>{5}) << "custom parameters of conversion 1";

  page.cccs.clear();
  init = page.MakeInitParam(&store, 1);
  // Building the same object again replaces the earlier selection, so the list of two images must
  // be gone.
  ASSERT_EQ(host.Build(init), 0u);
  EXPECT_EQ(host.ccc_images(), nullptr);
}

// Each case takes a valid record and changes one field, so the refusal belongs to that field. The
// fixture has one conversion, which makes index 1 the first one past the end.
TEST_F(HostParamsTest, RecordIndicesAreChecked) {
  struct Case {
    const char* what;
    // A plain function pointer is enough because the lambdas below capture nothing.
    void (*change)(HT_INIT_PARAM*);
  } cases[] = {
      {"conversion index past the end", [](HT_INIT_PARAM* i) { i->ht_conv_index = 1; }},
      {"negative conversion index", [](HT_INIT_PARAM* i) { i->ht_conv_index = -1; }},
      {"negative image count", [](HT_INIT_PARAM* i) { i->image_info_num = -1; }},
      {"image count without images", [](HT_INIT_PARAM* i) { i->p_image_info = nullptr; }},
      {"conversion count without conversions", [](HT_INIT_PARAM* i) { i->p_conv_info = nullptr; }},
      {"CCC count without records", [](HT_INIT_PARAM* i) { i->ccc_num = 1; }},
      {"served image not among the images", [](HT_INIT_PARAM* i) { i->image_info_num = 0; }},
  };
  for (const Case& c : cases) {
    HT_INIT_PARAM bad = page.MakeInitParam(&store);
    c.change(&bad);
    CHostParams p;
    EXPECT_EQ(p.Build(bad), kHostParam) << c.what;
  }
  page.cccs = {{4, {0}, {1}}};
  HT_INIT_PARAM bad = page.MakeInitParam(&store);
  EXPECT_EQ(host.Build(bad), kHostParam) << "CCC image not among the images";
}

TEST_F(HostParamsTest, ChannelCode3) {
  page.images.resize(2);
  page.images[0].channels = {0, 1, 2, 3};
  page.images[0].bytes_for_next_pixel = 4;
  init = page.MakeInitParam(&store);
  ASSERT_EQ(host.Build(init), 0u);
  // A code 3 in a colour image concerns that image alone and does not set the flag of the page.
  EXPECT_FALSE(host.channel3_flag());
  EXPECT_EQ(host.UsesChannelCode3(&init.p_image_info[0]), 1);
  EXPECT_EQ(host.UsesChannelCode3(&init.p_image_info[1]), 0);

  // A mono image whose first channel is 3 marks the whole page.
  page.images[1].data_type = 4;
  page.images[1].channels = {3};
  init = page.MakeInitParam(&store);
  ASSERT_EQ(host.Build(init), 0u);
  EXPECT_TRUE(host.channel3_flag());
  page.images[0].channels = {0, 1, 2};
  init = page.MakeInitParam(&store);
  ASSERT_EQ(host.Build(init), 0u);
  // Image 0 no longer lists code 3 itself; the answer now comes from the page flag that the mono
  // image sets.
  EXPECT_EQ(host.UsesChannelCode3(&init.p_image_info[0]), 1);
}

}  // namespace
}  // namespace vorn::ht

namespace vorn::ht {
namespace {

// The blocks of 1549, 1585 and 1587 fit their value or are refused.
TEST(HostBlocks, DeclaredLengthMustLieInsideTheValue) {
  // A printer id starts with a tag. After a blank, one length byte follows: 2 + 3 = 5 bytes. After
  // '0', two length bytes follow, low byte first: 3 + 2 = 5, and {0, 1} means 256, far past the
  // value. With another tag the block is the tag byte alone, and the 200 after it is not taken as
  // a length.
  struct Case {
    const char* what;
    HostBlock kind;
    std::vector<uint8_t> bytes;
    bool fits;
    // The bytes the block occupies, header included, which may be fewer than the value holds. It
    // is compared only for blocks that fit.
    uint32_t size;
  } cases[] = {
      {"printer id, short form", HostBlock::kPrinterId, {' ', 3, 'a', 'b', 'c'}, true, 5},
      {"printer id, short form past the value", HostBlock::kPrinterId, {' ', 4, 'a', 'b', 'c'}, false, 0},
      {"printer id, long form", HostBlock::kPrinterId, {'0', 2, 0, 'a', 'b', 0xEE}, true, 5},
      {"printer id, long form past the value", HostBlock::kPrinterId, {'0', 0, 1, 'a'}, false, 0},
      {"printer id, length cut off", HostBlock::kPrinterId, {'0', 2}, false, 0},
      {"printer id, other tag", HostBlock::kPrinterId, {'x', 200}, true, 1},
      {"calibration table", HostBlock::kCalibTable, {6, 0, 0, 0, 9, 9, 9}, true, 6},
      {"calibration table past the value", HostBlock::kCalibTable, {8, 0, 0, 0, 9, 9, 9}, false, 0},
      {"calibration table shorter than its size", HostBlock::kCalibTable, {3, 0, 0, 0}, false, 0},
      {"calibration table of 2^32 - 1 bytes", HostBlock::kCalibTable, {0xFF, 0xFF, 0xFF, 0xFF}, false, 0},
      // (1 * 256 + 2) * 3 + 4 = 778 bytes.
      {"spot colours past the value", HostBlock::kUserSpecColor, {3, 0, 2, 1, 0, 0}, false, 0},
      // (0 * 256 + 2) * 3 + 4 = 10 bytes.
      {"spot colours", HostBlock::kUserSpecColor, {3, 0, 2, 0, 1, 2, 3, 4, 5, 6}, true, 10},
      {"spot colours, header cut off", HostBlock::kUserSpecColor, {3, 0, 2}, false, 0},
  };
  for (const Case& c : cases) {
    // The value refers to these bytes without owning them, so the copy must live until the check
    // is done.
    std::vector<uint8_t> data = c.bytes;
    HostValue v{data.data(), static_cast<uint32_t>(data.size()), 1};
    uint32_t size = 0;
    // A calibration table opens with its size in four bytes, low byte first, and the size counts
    // those four. So 6 fits into 7 bytes, 8 does not, and 3 is refused because it is smaller than
    // its own header.
    EXPECT_EQ(HostBlockFits(c.kind, v, &size), c.fits) << c.what;
    if (c.fits) {
      EXPECT_EQ(size, c.size) << c.what;
    }
  }
  // A value of 32-bit elements holds four bytes per element.
  std::vector<int32_t> words = {0x0C, 0, 0};
  HostValue v{words.data(), 3, 4};
  uint32_t size = 0;
  EXPECT_TRUE(HostBlockFits(HostBlock::kCalibTable, v, &size));
  // The size word says 12 bytes, and three elements of four bytes hold exactly that. Taking the
  // element count for a byte count would refuse it, since 12 is more than 3.
  EXPECT_EQ(size, 12u);
  EXPECT_FALSE(HostBlockFits(HostBlock::kCalibTable, HostValue{}, &size)) << "an absent value";
}

}  // namespace
}  // namespace vorn::ht
