// The weave resource 256 parser over resources from the field-by-field
// builder: the byte layout, field destinations per version, selection of
// unit, source and modes, refusals, truncation and allocation failures.
#include <gtest/gtest.h>

#include <string>

#include "tests/txif/txif_harness.h"
#include "tests/weave/engine_service.h"
#include "weave/engine/tx_resource.h"
#include "weave/txif_instance.h"

namespace vorn::testing {
namespace {

using namespace vorn::tx;
using fixtures::WeaveDescription;
using fixtures::WeaveMode;
using fixtures::WeavePattern;
using fixtures::WeaveUnit;

// Checks the parser that turns the bytes of resource 256 into the engine's core, logic, command
// and raster blocks. A description is serialised, a Parsed object serves the bytes through a
// service that counts live allocations and outstanding fetches, and the tests compare the blocks
// with the description. Refused input must give an error code, a null resource and no leftovers in
// either counter. The blocks belong to the resource, so pointers into them are good only while the
// Parsed object lives, except for tables moved out by the Take functions.
const std::vector<uint8_t> kInks = {0x01, 0x02};

// Parses bytes as resource 256 for the unit and paper source.
struct Parsed {
  // Keeps the return code instead of asserting on it, so the same helper serves the tests that
  // expect a refusal. The bytes are registered before the create call, which fetches them.
  explicit Parsed(const std::vector<uint8_t>& bytes, uint32_t unit = 0, uint32_t source = 0) {
    service.resources[256] = bytes;
    id.unit_no = unit;
    id.paper_source = source;
    rc = TX_ResourceCreate(&r, &id, &service.table);
  }
  explicit Parsed(const WeaveDescription& d, uint32_t unit = 0, uint32_t source = 0)
      : Parsed(d.Plain(), unit, source) {}
  // Also runs after a refused parse, where r is still null. The body runs before the members are
  // destroyed, so the service is still alive while the resource is released.
  ~Parsed() { TX_ResourceDestroy(r); }

  EngineService service;
  TX_IDENTIFIER id{};
  TX_RESOURCE* r = nullptr;
  int32_t rc = -1;
};

// Pins the byte layout by hand, independently of the parser. Numbers are little-endian, so 0x68,
// 0x01 is 0x0168 = 360. Each size counts the bytes after its record header: the mode's 0x40 is 28
// bytes of mode fields, 28 of pattern and 8 of phase table A. Adding or widening a field in the
// builder means changing both the listing and the size around it.
TEST(WeaveResource, OnePassSchemeIsTheListingOfItsFields) {
  // clang-format off
  const std::vector<uint8_t> listing = {
      // common section: base resolution 360, page length 0, 1 chip, 2 row kinds, off-areas 0,
      // options 0, presence 0, three unused words, 4 nozzles, row kinds 0 0
      0x68, 0x01, 0, 0, 0, 0, 0x01, 0x00, 0x02, 0x00, 0, 0, 0, 0, 0, 0, 0, 0,
      0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x04, 0x00, 0, 0, 0, 0,
      // byte-pair table: n = 0
      0, 0,
      // unit section: unused word, 1 unit, id 0, size 78
      0, 0, 0, 0, 0x01, 0x00, 0, 0, 0, 0, 0x4E, 0, 0, 0,
      // unit record: unit bits 1, line resolution 360, dot bits 2, cycle 1, expand 1, word B 0,
      // 0 items, list R 0, 2 inks, source mask 1, mode mask 1, factor 0
      0x01, 0x00, 0x68, 0x01, 0x02, 0x00, 0x01, 0x00, 0x01, 0x00, 0, 0, 0, 0,
      0, 0, 0, 0, 0x02, 0x00, 0x01, 0x00, 0x01, 0x00, 0, 0,
      // per source: word D, layout kind, core words A, B, words H, I, source flags
      0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
      // chip inks, per-ink values
      0x01, 0x02, 0, 0, 0, 0,
      // words E, F (-1), G; per-chip byte; mode key {1, 0}
      0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0x01, 0, 0, 0, 0, 0, 0, 0,
      // mode table: 1 record, key {1, 0}, size 64
      0x01, 0x00, 0x01, 0, 0, 0, 0, 0, 0, 0, 0x40, 0, 0, 0,
      // mode: pitch 1, origin 0, 1 pattern, L 0, flags 0, value B 0, no marked passes, a 1, b 0, c 0
      0x01, 0x00, 0, 0, 0, 0, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
      0x01, 0x00, 0, 0, 0, 0,
      // pattern: code 1, positions 0 0, period 1, group 1, sub 1, no mask, feed 4, range {0, 4}, 0, 0
      0x01, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0x01, 0x00, 0x01, 0x00, 0x01, 0x00, 0, 0,
      0x04, 0x00, 0, 0, 0x04, 0x00, 0, 0, 0, 0,
      // phase table A: length 4, relative 0, value 0, bottom start 0
      0x04, 0x00, 0, 0, 0, 0, 0, 0,
      // command section: 1 record, id 0, size 22
      0x01, 0x00, 0, 0, 0, 0, 0x16, 0, 0, 0,
      // ring 32, setupE 0, setupM 0, minRun 2, setupF 0, unit base 360, divisors 1 1, bits divisor 1, flags 0
      0x20, 0, 0, 0, 0, 0, 0, 0, 0, 0x02, 0, 0, 0x68, 0x01, 0x01, 0x00, 0x01, 0x00, 0x01, 0x00, 0, 0,
  };
  // clang-format on
  const WeaveDescription s1 = fixtures::WeaveSchemeOnePass(kInks, 2);
  EXPECT_EQ(s1.Body(), listing);
  const std::vector<uint8_t> plain = s1.Plain();
  // The plain form puts a 16-byte header before the body. It starts with the version as two 16-bit
  // numbers, 1 and 7, and the byte after them marks a compressed body, here 0.
  ASSERT_EQ(plain.size(), 16 + listing.size());
  EXPECT_EQ(std::vector<uint8_t>(plain.begin(), plain.begin() + 5), (std::vector<uint8_t>{1, 0, 7, 0, 0}));
}

TEST(WeaveResource, CompressedFileComesBackThroughTheCacheAsThePlainBytes) {
  const WeaveDescription s1 = fixtures::WeaveSchemeOnePass(kInks, 2);
  TxCore core(fixtures::WeaveSchemeFile(s1, true));
  // Declared after core, so it is destroyed first, while the core behind its init parameters still
  // exists.
  CTxifInstance instance;
  TXIF_INIT_PARAM p = core.MakeInitParam(0, 0);
  ASSERT_EQ(instance.Initialize(&p), 0u);
  uint32_t size = 0;
  const uint8_t* held = instance.cache()->Fetch(256, &size);
  ASSERT_NE(held, nullptr);
  // Copied by the size the cache reports, so that the comparison covers the length as well as the
  // content, and the parser gets a vector of its own.
  const std::vector<uint8_t> bytes(held, held + size);
  EXPECT_EQ(bytes, s1.Plain());
  Parsed parsed(bytes);
  EXPECT_EQ(parsed.rc, 0);
}

TEST(WeaveResource, SchemesParseIntoTheirBlocks) {
  struct Case {
    const char* name;
    WeaveDescription d;
    int16_t pitch;
    int32_t origin;
    // Unsigned in the block, so the two pass scheme's -3 is held as 0xFFFFFFFD.
    uint32_t start_offset;
    std::vector<int16_t> feeds;
    int16_t nozzles;
  };
  const Case cases[] = {
      {"one pass", fixtures::WeaveSchemeOnePass({1, 2, 3, 4}, 2), 1, 0, 0, {4}, 4},
      {"two pass", fixtures::WeaveSchemeTwoPass({1, 2, 3, 4}, 1), 2, 3, static_cast<uint32_t>(-3), {3}, 3},
      {"four pass", fixtures::WeaveSchemeFourPass({1, 2, 3, 4}, 2), 4, 0, 0, {1, 1, 1, 13}, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Parsed p(c.d);
    ASSERT_EQ(p.rc, 0);
    EXPECT_EQ(p.service.fetched, 0);  // the block went back
    TX_CORE_BLOCK* core = nullptr;
    TX_LOGIC_BLOCK* logic = nullptr;
    TX_CMD_SETTINGS* cmd = nullptr;
    TX_RASTER_BLOCK* raster = nullptr;
    TX_ResourceGetCore(p.r, &core);
    TX_ResourceGetLogic(p.r, &logic);
    TX_ResourceGetCmdSettings(p.r, &cmd);
    TX_ResourceGetRaster(p.r, &raster);
    EXPECT_EQ(core->base_resolution, 360);
    EXPECT_EQ(core->command_value, 32u);
    EXPECT_EQ(core->ink_count, 4);
    EXPECT_EQ(std::vector<uint8_t>(logic->ink_list, logic->ink_list + 4), (std::vector<uint8_t>{1, 2, 3, 4}));
    // Compares addresses: the core block points at the layout inside the logic block and has no
    // copy of its own.
    EXPECT_EQ(core->chip_layout, &logic->chip_layout);
    EXPECT_EQ(logic->chip_layout.chip_count, 1);
    EXPECT_EQ(logic->chip_layout.nozzles[0], c.nozzles);
    EXPECT_EQ(logic->chip_layout.overlaps, nullptr);
    EXPECT_EQ(logic->start_offset, c.start_offset);
    EXPECT_EQ(logic->head_arrangement, 0xFFFFFFFFu);
    EXPECT_EQ(logic->layer_split_present, 0);
    // The repeat is 2 when the optional part is absent; the presence field above tells this apart
    // from a stored 2.
    EXPECT_EQ(logic->layer_split_repeat, 2);
    ASSERT_EQ(logic->mode_count, 1);
    // The map goes from mode slot to index in modes. The scheme's mode mask is 1, so only slot 0
    // has a mode and the other slots hold -1.
    EXPECT_EQ(logic->mode_slot_map[0], 0);
    EXPECT_EQ(logic->mode_slot_map[1], -1);
    const TX_WEAVE_MODE& m = logic->modes[0];
    EXPECT_EQ(m.nozzle_pitch, c.pitch);
    EXPECT_EQ(m.origin, c.origin);
    ASSERT_EQ(m.pattern_num, 1);
    const TX_WEAVE_PATTERN& pat = m.p_pattern[0];
    EXPECT_EQ(pat.code, 1);
    ASSERT_EQ(pat.period, static_cast<int16_t>(c.feeds.size()));
    EXPECT_EQ(std::vector<int16_t>(pat.p_feed, pat.p_feed + pat.period), c.feeds);
    // There is one nozzle range per pass of the period, so the last one is at period - 1; for the
    // four pass scheme that is entry 3.
    EXPECT_EQ(pat.p_nozzle_range[pat.period - 1].end, c.nozzles);
    EXPECT_EQ(pat.p_mask_no, nullptr);
    ASSERT_EQ(m.a_num, 1);
    EXPECT_EQ(m.b_num, 0);
    EXPECT_EQ(m.p_b_length, nullptr);  // empty phase tables need no list
    EXPECT_EQ(cmd->minRun, 2);
    EXPECT_EQ(cmd->unitBase, 360);
    EXPECT_EQ(cmd->bitsPerDot, c.d.units[0].dot_bits);
    EXPECT_EQ(cmd->colourMap, nullptr);
    EXPECT_EQ(raster->dot_bits, c.d.units[0].dot_bits);
    EXPECT_EQ(raster->bits_divisor, 1);
  }
}

// A description that uses every section and optional part at a version.
WeaveDescription Rich(int16_t minor) {
  // The values are mostly distinct, so that a field read from the wrong place or with the wrong
  // width shows up in the checks. The result is meant to be parsed for unit 7 and source 1.
  WeaveDescription d;
  d.format_minor = minor;
  const bool v17 = minor >= 7;
  d.nozzles = {4, 4, 4};
  d.overlaps = {1, 2};
  d.row_kinds = {1, 2, 0};
  d.offarea_top_units = 3;
  d.offarea_bottom_units = 5;
  d.row_a_scale = 2;
  d.row_a_values = std::vector<int16_t>{7, 8, 9};
  d.row_b_kinds = std::vector<int16_t>{0, 2, 1};
  d.array_a = {0x11111111};
  d.array_b = {1, 2};
  d.array_c = {3};
  d.array_d = {4, 5};
  d.array_e = {6};
  d.array_h = {7, 8, 9};
  d.array_i = {10};
  d.v_records = {{{2, 1}, {1, 2}}};
  WeaveDescription::WRecord w;
  w.flags = 7;
  w.width = 2;
  w.length = 2;
  w.data = {1, 2, 3, 4};
  w.list_p = {5, 6};
  w.list_q = {7, 8};
  w.values = {0xAABBCCDD};
  d.w_records = {w};
  fixtures::WeaveGrid grid;
  grid.entries = {{1, 2, {{1, 2}}, 1, 1, {{3}, {4}}}, {0, 0, {}, 0, 0, {}}};
  grid.width = 2;
  grid.length = 1;
  grid.repeat = 2;
  // From 1.4 on the grid bytes are stored once per repeat: width 2 x length 1 x repeat 2 = 4
  // bytes. Before that there is a single copy of 2 bytes and the row count reads back as 1.
  grid.bytes = minor >= 4 ? std::vector<uint8_t>{1, 2, 3, 4} : std::vector<uint8_t>{1, 2};
  d.grid = grid;
  d.pair_list1 = {1, 2};
  d.pair_list2 = {3, 4};

  // Placed before the wanted unit, so the parser has to step over this record by its size to reach
  // unit 7.
  WeaveUnit other;
  other.id = 3;
  other.dot_bits = 9;  // an unparsed record of some other unit
  other.ink_count = 1;
  WeaveUnit u;
  u.id = 7;
  u.dot_bits = 2;
  u.expand_bits = 2;
  // The items differ in what follows them: the first has two values, the second has three records
  // but no values, and the third has neither. A wrong length for one of them would shift every
  // field after it.
  u.items = {{0x0001, 2, {5, 6}}, {0x0040 | 0x4000 | 0x0200, 3, {}, 9, 1, 2, {1, 2, 3}, {4, 5}}, {0x0004, 2, {}}};
  u.list_r = {1, 2, 3};
  u.ink_count = 2;
  // Two sources and four mode slots, so there are two source entries below and each one lists four
  // mode keys.
  u.source_mask = 0x3;
  u.mode_mask = 0xF;
  u.tail_length = 77;
  u.mode_words = {1, 2};
  fixtures::WeaveSource s0, s1;
  s0.start_offset = 10;
  s1.start_offset = 11;
  s1.layout_kind = -2;
  s1.word_a = 21;
  s1.word_b = 22;
  s1.layer_value = 23;
  s1.head_select = 24;
  s1.flags = 1u << 12;
  s1.head_start = 25;
  s1.head_arrangement = 26;
  s1.first_line_offset = 27;
  const uint32_t low = 5;
  // No mode record has key 9, so the parse succeeds only if the keys of the job's own source are
  // looked up and those of source 0 are passed over.
  s0.mode_keys = {{9, low}, {9, low}, {9, low}, {9, low}};
  s1.mode_keys = {{1, low}, {2, low}, {1, low}, {0xFFFFFFFF, 0xFFFFFFFF}};
  u.sources = {s0, s1};
  // Three chips with two inks each, chip by chip.
  u.ink_bytes = {1, 2, 3, 4, 5, 6};
  u.ink_values = {-1, 1};
  u.eight_bytes = std::array<uint8_t, 8>{1, 2, 3, 4, 5, 6, 7, 8};
  u.record_e = fixtures::WeaveRecordE{1, {1, 2}, {1, 2, 3, 4}};
  u.record_f = fixtures::WeaveRecordF{1, 2, 3, 4, {9, 9}};
  u.record_h = fixtures::WeaveRecordH{720, {1, -1}};
  u.record_i = fixtures::WeaveRecordI{1, {1, 2}, {3, 4}, {5, 6}};
  u.nozzle_table = fixtures::WeaveNozzleData{3, {0, 3, 6, 0, 2, 4}, {1, 2, 3, 4, 5, 6}, 1, 1, {1, 2, 3, 4, 5, 6}};
  u.offset_list = fixtures::WeaveOffsetData{-4, {1, 2}};
  // One list per chip, with an empty one in the middle: it must still take its place, or the
  // values 2, 3 would not be found at index 2.
  u.selectors = std::vector<std::vector<int16_t>>{{1}, {}, {2, 3}};
  u.grid_tail = fixtures::WeaveGridTail{9, {1, 2, 3}};
  u.byte_map = fixtures::WeaveByteMap{1, {1, 2}, {3, 4}};
  u.layer_split = 4;
  u.j_values = {1, 2, 3};
  u.chip_bytes = {1, 2, 3};
  d.units = {other, u};

  WeavePattern middle;
  middle.feeds = {2, 2};
  middle.ranges = {{0, 12}, {0, 12}};
  middle.mask_no = {1, 2};
  WeavePattern chip2;
  // Both spellings must read back as 405, operation 5 of chip 2. From 1.7 on the file holds 2 x
  // 200 + 5 = 405; the older form is 2 x 20 + 5 = 45.
  chip2.code = v17 ? 405 : 45;
  chip2.feeds = {1};
  chip2.ranges = {{8, 12}};
  chip2.groups = {1, 2};
  WeavePattern op19;
  // The same in every version, since a code below 20 belongs to chip 0 in the older form too.
  op19.code = 19;
  op19.feeds = {3};
  // An empty range is accepted, because first may equal end; a first past the end is refused in
  // the refusal test.
  op19.ranges = {{2, 2}};
  WeaveMode a;
  a.key_high = 1;
  a.key_low = minor >= 2 ? low : 0;
  a.nozzle_pitch = 9;  // replaced by the later record of the key
  a.patterns = {middle};
  // Copied to keep the same key; the changes below make it possible to tell which of the two
  // records was used.
  WeaveMode a2 = a;
  a2.nozzle_pitch = 2;
  // 70000 does not fit in 16 bits, so it proves the wide field that is read from 1.6 on. The
  // negative value for older versions proves that the narrow field is sign-extended.
  a2.origin = minor >= 6 ? 70000 : -5;
  // 0x10000 needs the 32-bit field of 1.7. In the older 16-bit field 0x8000 is the sign bit, so it
  // widens to 0xFFFF8000 in the parsed mode.
  a2.flags = v17 ? 0x10000 : 0x8000;
  // Two entries with code 10 around one with another code: the parser counts the two sorts
  // separately, as 2 and 1, but keeps the indices in file order.
  a2.marked = {{10, 1}, {3, 2}, {10, 3}};
  a2.patterns = {middle, chip2, op19};
  a2.list_l = {4, 4};
  a2.phase_a = {{4, 1, 2, 3, 0}};
  a2.phase_b = {{1, 0, 1, 1, 0}, {2, 0, 2, 2, 0}};
  a2.phase_c = {{5, 0, 6, 7, 0}};
  WeaveMode b;
  b.key_high = 2;
  b.key_low = a.key_low;
  // This mode sets flags that a2 leaves out, together with the excess, lead and window fields. In
  // a2 the window selection must read back as null.
  b.flags = 0x200 | 0x40 | 0x21;
  b.excess_base = 3;
  b.switch_lead = 2;
  middle.window_first_mode = 1;
  middle.window_first_value = 100;
  middle.window_last_mode = 2;
  // Read back as a signed -1, not as a large positive line number.
  middle.window_last_value = 0xFFFFFFFF;
  b.patterns = {middle};
  b.phase_a = {{4, 0, 0, 0, 1}};
  WeaveMode unused;
  // No slot of the job's source names key 99, so the record must be skipped and must not add to
  // the mode count.
  unused.key_high = 99;
  unused.patterns = {middle};
  // The order matters: a2 has to come after a to replace it, which turns pitch 9 into pitch 2. The
  // unused record in between makes the parser step over a mode by its size.
  d.modes = {a, unused, b, a2};

  fixtures::WeaveCommand c3;
  c3.id = 3;
  c3.command_values = {1, 1};
  fixtures::WeaveCommand c7;
  c7.id = 7;
  // One value per source entry, so source 1 gets 48.
  c7.command_values = {40, 48};
  c7.setup_e = 5;
  // The field is wider from 1.2 on, so every byte of the larger number is distinct; the older,
  // narrower field gets a value that fits it.
  c7.setup_m = minor >= 2 ? 0x01020304 : 4;
  c7.setup_f = {1, 2, 3};
  c7.flags = 0x4;
  c7.colour_map = std::pair{std::vector<uint8_t>{1, 2}, std::vector<uint8_t>{0x81, 0x82}};
  d.commands = {c3, c7};
  return d;
}

TEST(WeaveResource, VersionsReadTheirFieldWidths) {
  // The four versions fall on different sides of the format's changes. 1.1 has none of them, 1.4
  // has the low key halves, row tables and repeated grid rows, 1.6 adds the substitution flag and
  // the wide origin, and 1.7 adds wide mode flags and the new pattern codes.
  for (int16_t minor : {1, 4, 6, 7}) {
    SCOPED_TRACE("version 1." + std::to_string(minor));
    WeaveDescription d = Rich(minor);
    if (minor < 2) {
      // Before 1.2 a mode key has no low half (so never two all-ones
      // halves): slot 3 shares key 1 instead.
      for (auto& k : d.units[1].sources[1].mode_keys) k = {k.first == 0xFFFFFFFF ? 1 : k.first, 0};
    }
    Parsed p(d, 7, 1);
    ASSERT_EQ(p.rc, 0);
    const TX_CORE_BLOCK& c = *p.r->core;
    const TX_LOGIC_BLOCK& l = *p.r->logic;
    const TX_CMD_SETTINGS& cmd = *p.r->cmd;
    EXPECT_EQ(c.dot_bits, 2);  // unit 7, not unit 3
    EXPECT_EQ(c.item_count, 3);
    EXPECT_EQ(c.items[0].values[1], 6);
    EXPECT_EQ(c.items[1].values, nullptr);
    EXPECT_EQ(c.items[1].record_a->c, 2);
    EXPECT_EQ(c.items[1].record_b->c, 3);
    EXPECT_EQ(c.items[1].record_c->b, 5);
    EXPECT_EQ(c.items[2].values, nullptr);  // flag 0x4
    EXPECT_EQ(c.list_r[2], 3);
    EXPECT_EQ(l.tail_length, 77u);
    EXPECT_EQ(c.mode_words[1], 2u);
    // Entry 1 of every per-source array.
    EXPECT_EQ(l.start_offset, 11u);
    EXPECT_EQ(l.layout_kind, -2);
    EXPECT_EQ(c.word_a, 21u);
    EXPECT_EQ(c.word_b, 22u);
    EXPECT_EQ(l.layer_value, 23u);
    EXPECT_EQ(l.head_select, 24);
    EXPECT_EQ(l.correction_enabled, 1);
    EXPECT_EQ(l.head_start, 25u);
    EXPECT_EQ(l.head_arrangement, 26u);
    EXPECT_EQ(l.first_line_offset, 27u);
    EXPECT_EQ(c.command_value, 48u);
    // Chip inks and the first chip's as the ink list.
    EXPECT_EQ(c.chip_inks[5], 6);
    EXPECT_EQ(l.ink_list[1], 2);
    EXPECT_EQ(l.ink_values[0], -1);
    EXPECT_EQ(l.chip_layout.overlaps[1], 2);
    EXPECT_EQ(l.chip_layout.row_kinds[1], 2);
    EXPECT_EQ(l.chip_layout.offarea_bottom_units, 5);
    // Common arrays and records.
    EXPECT_EQ(c.count_b, 2);
    EXPECT_EQ(c.array_a[0], 0x11111111u);
    EXPECT_EQ(c.array_h[2], 9);
    EXPECT_EQ(c.array_i[0], 10);
    EXPECT_EQ(c.v_records[0].data[1], 2);
    EXPECT_EQ(c.w_records[0].data[3], 4);
    if (minor >= 4) {
      EXPECT_EQ(c.w_records[0].list_q[1], 8);
      EXPECT_EQ(c.w_records[0].values[0], 0xAABBCCDDu);
    } else {
      EXPECT_EQ(c.w_records[0].list_p, nullptr);  // no flag word before 1.4
    }
    EXPECT_EQ(c.byte_pair_list2[1], 4);
    EXPECT_EQ(c.eight_bytes[7], 8);
    EXPECT_EQ(l.eight_bytes_present, 1);
    EXPECT_EQ(c.record_e->grid[3], 4);
    EXPECT_EQ(c.record_f->bytes[1], 9);
    EXPECT_EQ(c.record_h->list[1], -1);
    // Compares pointers: both blocks refer to one shared record, so it must be freed only once.
    EXPECT_EQ(c.record_i, l.record_i);
    EXPECT_EQ(l.record_i->list3[1], 6);
    EXPECT_EQ(l.layer_split_present, 1);
    EXPECT_EQ(l.layer_split_repeat, 4);
    EXPECT_EQ(c.j_count, 3);
    EXPECT_EQ(c.j_factor, 3);  // the item count without bit 7
    EXPECT_EQ(c.j_values[2], 3);
    EXPECT_EQ(c.chip_count, 3);
    EXPECT_EQ(c.chip_bytes[2], 3);
    // Table objects.
    EXPECT_EQ(c.nozzle_count, 3);
    // This byte is read from 1.3 on and the flag below from 1.5 on; a file without them gives 0.
    // So 1.4 reads 1 here and 0 for the flag.
    EXPECT_EQ(c.nozzle_byte, minor >= 3 ? 1 : 0);
    EXPECT_EQ(c.subst_flag, minor >= 5 ? 1 : 0);
    EXPECT_EQ(p.r->nozzle_table->value_rows[1][2], 6);
    EXPECT_EQ(p.r->offset_list->base, -4);
    EXPECT_EQ(p.r->offset_list->values[1], 2);
    EXPECT_EQ(p.r->row_mask->selector_count, 3);
    EXPECT_EQ(p.r->row_mask->selectors[2].values[1], 3);
    const TX_GRID_TABLE& g = *c.extra_tables->grid;
    EXPECT_EQ(g.entry_count, 2);
    EXPECT_EQ(g.entries[0].grids_c[0][1], 2);
    EXPECT_EQ(g.entries[0].grids_f[1][0], 4);
    EXPECT_EQ(g.entries[1].grids_c, nullptr);
    EXPECT_EQ(g.byte_grid_rows, minor >= 4 ? 2 : 1);
    EXPECT_EQ(g.tail_byte, 9);
    EXPECT_EQ(g.codes[2], 3);
    EXPECT_EQ(c.extra_tables->byte_map->values[1], 4);
    if (minor >= 3) {
      EXPECT_EQ(p.r->row_table_a->scale, 2);
      EXPECT_EQ(p.r->row_table_a->values[2], 9);
      EXPECT_EQ(p.r->row_table_b->has_kind2, 1);
      EXPECT_EQ(p.r->row_mask->kinds[1], 2);
      // Inks from the chip inks, last first.
      EXPECT_EQ(p.r->row_table_a->inks[0], 6);
      // The chip inks 1 to 6 read backwards start 6, 5, 4, so entry 2 is 4.
      EXPECT_EQ(p.r->row_mask->inks[2], 4);
    } else {
      // The table object exists even when the file has no row data, but it is disabled and its
      // inks stay 0.
      EXPECT_EQ(p.r->row_table_a->enabled, 0);
      EXPECT_EQ(p.r->row_table_a->inks[0], 0);
    }
    // Slots 0 and 2 share key 1, slot 3 is all ones: two modes; the later
    // record of key 1 is taken.
    ASSERT_EQ(l.mode_count, 2);
    EXPECT_EQ(l.mode_slot_map[0], 0);
    EXPECT_EQ(l.mode_slot_map[1], 1);
    EXPECT_EQ(l.mode_slot_map[2], 0);
    EXPECT_EQ(l.mode_slot_map[3], minor >= 2 ? -1 : 0);
    const TX_WEAVE_MODE& m = l.modes[0];
    EXPECT_EQ(m.nozzle_pitch, 2);
    EXPECT_EQ(m.origin, minor >= 6 ? 70000 : -5);
    EXPECT_EQ(m.mode_flags, minor >= 7 ? 0x10000u : 0xFFFF8000u);
    ASSERT_EQ(m.pattern_num, 3);
    EXPECT_EQ(m.p_pattern[0].p_mask_no[1], 2);
    EXPECT_EQ(m.p_pattern[1].code, 405);
    EXPECT_EQ(m.p_pattern[1].p_group[1], 2);
    EXPECT_EQ(m.p_pattern[2].code, 19);
    EXPECT_EQ(m.marked_num, 3);
    EXPECT_EQ(m.marked_code10_num, 2);
    EXPECT_EQ(m.marked_other_num, 1);
    EXPECT_EQ(m.p_marked_indices[2], 3);
    EXPECT_EQ(m.p_l[1], 4);
    EXPECT_EQ(m.p_a_bottom_start[0], 3);
    EXPECT_EQ(m.p_b_switch_start[1], 2);
    EXPECT_EQ(m.p_c_lower_start[0], 7);
    EXPECT_EQ(m.p_a_window_select, nullptr);
    const TX_WEAVE_MODE& w = l.modes[1];
    EXPECT_EQ(w.excess_base, 3);
    EXPECT_EQ(w.switch_lead, 2);
    EXPECT_EQ(w.p_a_window_select[0], 1);
    ASSERT_NE(w.p_pattern[0].p_window, nullptr);
    EXPECT_EQ(w.p_pattern[0].p_window->first_value, 100);
    EXPECT_EQ(w.p_pattern[0].p_window->last_mode, 2);
    EXPECT_EQ(w.p_pattern[0].p_window->last_value, -1);
    // Command record of unit 7.
    EXPECT_EQ(cmd.setupE, 5);
    EXPECT_EQ(cmd.setupM, minor >= 2 ? 0x01020304u : 4u);
    EXPECT_EQ(cmd.setupFCount, 3);
    EXPECT_EQ(cmd.setupFData[2], 3);
    EXPECT_EQ(c.cmd_flag_bit2, 1);
    ASSERT_NE(cmd.colourMap, nullptr);
    EXPECT_EQ(cmd.colourMap->count, 2);
    EXPECT_EQ(cmd.colourMap->values[1], 0x82);
  }
}

TEST(WeaveResource, SourceMaskSelectsTheEntryOfTheJobsSource) {
  WeaveDescription d = fixtures::WeaveSchemeOnePass(kInks, 1);
  WeaveUnit& u = d.units[0];
  // Entries are stored only for the sources in the mask, so a source's entry is the number of set
  // bits below its own. Source 2 has one bit below it and takes entry 1, and source 4 has two and
  // takes entry 2. The command values follow the same index.
  u.source_mask = 0x15;  // sources 0, 2 and 4
  u.sources.resize(3, u.sources[0]);
  for (size_t i = 0; i < 3; ++i) u.sources[i].start_offset = static_cast<uint32_t>(100 + i);
  d.commands[0].command_values = {30, 31, 32};
  {
    Parsed two(d, 0, 2);
    ASSERT_EQ(two.rc, 0);
    EXPECT_EQ(two.r->logic->start_offset, 101u);
    EXPECT_EQ(two.r->core->command_value, 31u);
  }
  {
    Parsed four(d, 0, 4);
    ASSERT_EQ(four.rc, 0);
    EXPECT_EQ(four.r->logic->start_offset, 102u);
  }
  // Source 1 falls in a gap of the mask and source 5 lies above its highest bit; neither may fall
  // back to a neighbouring entry.
  EXPECT_EQ(Parsed(d, 0, 1).rc, kResErrSource);
  EXPECT_EQ(Parsed(d, 0, 5).rc, kResErrSource);
}

// For units the first record with the id is taken, unlike modes, where a later record with the
// same key replaces the earlier one.
TEST(WeaveResource, FirstOfTwoUnitRecordsWithTheSameId) {
  WeaveDescription d = fixtures::WeaveSchemeOnePass(kInks, 1);
  WeaveUnit second = d.units[0];
  second.dot_bits = 2;
  d.units.push_back(second);
  Parsed p(d);
  ASSERT_EQ(p.rc, 0);
  EXPECT_EQ(p.r->core->dot_bits, 1);
}

TEST(WeaveResource, RecordGMultipliesTheChipLayout) {
  WeaveDescription d = fixtures::WeaveSchemeOnePass(kInks, 1);
  d.nozzles = {4, 3};
  d.overlaps = {1};
  d.row_kinds = {0, 0, 0, 0};
  d.row_a_scale = 3;
  d.row_a_values = std::vector<int16_t>{0, 0, 0, 0};
  d.row_b_kinds = std::vector<int16_t>{0, 0, 0, 0};
  WeaveUnit& u = d.units[0];
  u.ink_bytes = {1, 2};  // one chip's with record G
  u.chip_bytes = {0, 0};
  // The factor 2 multiplies the layout: nozzles 4 and 3 become 8 and 6, overlap 1 becomes 2, and
  // the row scale 3 becomes 6. The first four bytes form the ink rows {A, B} and {C, D}, which the
  // row tables take in reverse order as C, D, A, B.
  u.record_g = fixtures::WeaveRecordG{0, 2, {0xA, 0xB, 0xC, 0xD, 0xE, 0xF, 0x10, 0x11}};
  Parsed p(d);
  ASSERT_EQ(p.rc, 0);
  const TX_CHIP_LAYOUT& l = p.r->logic->chip_layout;
  EXPECT_EQ(l.nozzles[0], 8);
  EXPECT_EQ(l.nozzles[1], 6);
  EXPECT_EQ(l.overlaps[0], 2);
  EXPECT_EQ(p.r->core->record_g->k, 2);
  // Two ink rows of two entries, the rows in reverse.
  const uint8_t* inks = p.r->row_table_a->inks;
  EXPECT_EQ(std::vector<uint8_t>(inks, inks + 4), (std::vector<uint8_t>{0xC, 0xD, 0xA, 0xB}));
  EXPECT_EQ(p.r->row_table_a->scale, 6);
  EXPECT_EQ(p.r->row_table_b->inks[0], 0xC);
}

TEST(WeaveResource, GridTailWithoutTheFirstPartHasATableOfItsOwn) {
  WeaveDescription d = fixtures::WeaveSchemeOnePass(kInks, 1);
  // The description has no grid of its own, so the parser must create the table that holds the
  // tail, and the byte map stays null.
  d.units[0].grid_tail = fixtures::WeaveGridTail{7, {5}};
  Parsed p(d);
  ASSERT_EQ(p.rc, 0);
  ASSERT_NE(p.r->core->extra_tables, nullptr);
  EXPECT_EQ(p.r->core->extra_tables->grid->tail_byte, 7);
  EXPECT_EQ(p.r->core->extra_tables->grid->codes[0], 5);
  EXPECT_EQ(p.r->core->extra_tables->byte_map, nullptr);
}

TEST(WeaveResource, TakenTablesLeaveTheResource) {
  Parsed p(Rich(7), 7, 1);
  ASSERT_EQ(p.rc, 0);
  TX_NOZZLE_TABLE* nozzles = nullptr;
  TX_OFFSET_LIST* offsets = nullptr;
  TX_ROW_TABLE_A* a = nullptr;
  TX_ROW_TABLE_B* b = nullptr;
  TX_ROW_MASK_TABLE* mask = nullptr;
  // Each Take call moves ownership to the caller and clears the resource's pointer, so the table
  // is freed by its own destroy function and not with the resource.
  EXPECT_EQ(TX_ResourceTakeNozzleTable(&nozzles, p.r), 0);
  EXPECT_EQ(TX_ResourceTakeOffsetList(&offsets, p.r), 0);
  EXPECT_EQ(TX_ResourceTakeRowTableA(&a, p.r), 0);
  EXPECT_EQ(TX_ResourceTakeRowTableB(&b, p.r), 0);
  EXPECT_EQ(TX_ResourceTakeRowMaskTable(&mask, p.r), 0);
  ASSERT_NE(nozzles, nullptr);
  EXPECT_EQ(p.r->nozzle_table, nullptr);
  EXPECT_EQ(p.r->row_mask, nullptr);
  TX_ResourceDestroy(p.r);
  // Without this the destructor of p would destroy the resource a second time.
  p.r = nullptr;
  EXPECT_EQ(offsets->values[0], 1);  // still the taker's
  // The destroy functions take the address of the pointer so that they can set it to null, as
  // checked below.
  TX_NozzleTableDestroy(&nozzles);
  TX_OffsetListDestroy(&offsets);
  TX_RowTableADestroy(&a);
  TX_RowTableBDestroy(&b);
  TX_RowMaskDestroy(&mask);
  EXPECT_EQ(nozzles, nullptr);
  // Zero only if the resource freed everything that was not taken and the five destroy calls freed
  // the rest.
  EXPECT_EQ(p.service.live, 0);
}

TEST(WeaveResource, EachRefusalHasItsCode) {
  using Mutation = void (*)(WeaveDescription&);
  struct Case {
    const char* name;
    Mutation mutate;
    int32_t code;
  };
  // Each case alters a scheme that parses as it stands. A size delta changes just the recorded
  // size and leaves the fields alone. The setupF counts lie around the limit: 257 is refused as a
  // value, while 256 passes that check and fails because the bytes are not there.
  const Case cases[] = {
      {"no unit for the id", [](WeaveDescription& d) { d.units[0].id = 5; }, kResErrNoUnit},
      {"no units", [](WeaveDescription& d) { d.units.clear(); }, kResErrNoUnit},
      {"source not in the mask", [](WeaveDescription& d) { d.units[0].source_mask = 2; }, kResErrSource},
      {"mode key without record", [](WeaveDescription& d) { d.modes[0].key_low = 1; }, kResErrNoModeRecord},
      {"no command record", [](WeaveDescription& d) { d.commands[0].id = 1; }, kResErrNoCommandRecord},
      {"unit record larger than its fields", [](WeaveDescription& d) { d.units[0].size_delta = 1; },
       kResErrShort},
      {"unit record smaller than its fields", [](WeaveDescription& d) { d.units[0].size_delta = -1; },
       kResErrShort},
      {"mode record smaller than its fields", [](WeaveDescription& d) { d.modes[0].size_delta = -1; },
       kResErrShort},
      {"mode record past the block", [](WeaveDescription& d) { d.modes[0].size_delta = 1000; }, kResErrShort},
      {"setupF count 257", [](WeaveDescription& d) { d.commands[0].setup_f_count = 257; }, kResErrValue},
      {"setupF count -1", [](WeaveDescription& d) { d.commands[0].setup_f_count = -1; }, kResErrValue},
      {"setupF count 256 with fewer bytes", [](WeaveDescription& d) { d.commands[0].setup_f_count = 256; },
       kResErrShort},
      {"period 0", [](WeaveDescription& d) { d.modes[0].patterns[0].feeds.clear(); }, kResErrValue},
      {"group_num 0", [](WeaveDescription& d) { d.modes[0].patterns[0].groups.clear(); }, kResErrValue},
      {"sub_num 0", [](WeaveDescription& d) { d.modes[0].patterns[0].subs.clear(); }, kResErrValue},
      {"feed cycle 0", [](WeaveDescription& d) { d.modes[0].patterns[0].feeds = {0}; }, kResErrValue},
      {"nozzle pitch 0", [](WeaveDescription& d) { d.modes[0].nozzle_pitch = 0; }, kResErrValue},
      {"feed cycle negative",
       [](WeaveDescription& d) {
         // The check is on the sum of the feeds, 5 - 5 = 0, though neither feed is 0. Two ranges
         // are given because each pass needs one of its own.
         d.modes[0].patterns[0].feeds = {5, -5};
         d.modes[0].patterns[0].ranges = {{0, 4}, {0, 4}};
       },
       kResErrValue},
      {"range first negative", [](WeaveDescription& d) { d.modes[0].patterns[0].ranges = {{-1, 4}}; },
       kResErrValue},
      {"range first past end", [](WeaveDescription& d) { d.modes[0].patterns[0].ranges = {{3, 2}}; },
       kResErrValue},
      {"chip outside the head",
       [](WeaveDescription& d) {
         // 201 is operation 1 of chip 1, but the head has only chip 0. The copy is valid
         // otherwise, and the original stays in place so that the mode still has its middle
         // pattern.
         WeavePattern p = d.modes[0].patterns[0];
         p.code = 201;
         d.modes[0].patterns.push_back(p);
       },
       kResErrValue},
      {"no middle pattern", [](WeaveDescription& d) { d.modes[0].patterns[0].code = 2; }, kResErrValue},
      {"base resolution 0", [](WeaveDescription& d) { d.base_resolution = 0; }, kResErrValue},
      {"unit divisor 1 is 0", [](WeaveDescription& d) { d.commands[0].unit_divisor1 = 0; }, kResErrValue},
      {"unit divisor 2 is 0", [](WeaveDescription& d) { d.commands[0].unit_divisor2 = 0; }, kResErrValue},
      {"33 inks per chip",
       [](WeaveDescription& d) {
         d.units[0].ink_count = 33;
         // Both ink lists grow with the count, so the record is complete and the refusal comes
         // from the number of inks and not from missing bytes.
         d.units[0].ink_bytes.assign(33, 1);
         d.units[0].ink_values.assign(33, 0);
       },
       kResErrValue},
      {"negative ink count", [](WeaveDescription& d) { d.units[0].ink_count = -1; }, kResErrAllocInks},
      {"no mode key",
       [](WeaveDescription& d) { d.units[0].sources[0].mode_keys = {{0xFFFFFFFF, 0xFFFFFFFF}}; },
       kResErrNoModeKeys},
      // 32800 x 2 cells do not fit the 16-bit cell count, which reads 64.
      {"position table past 16-bit cells",
       [](WeaveDescription& d) {
         // 32800 x 2 = 65600, and 65600 - 65536 = 64. The grid has exactly 64 cells, so the record
         // matches the wrapped count and only a check on the full product can refuse it.
         d.units[0].expand_bits = 2;
         d.units[0].record_e = fixtures::WeaveRecordE{1, std::vector<int16_t>(32800, 1), std::vector<int16_t>(64, 0)};
       },
       kResErrValue},
      {"negative major", [](WeaveDescription& d) { d.format_major = -1; }, kResErrVersion},
      {"negative minor", [](WeaveDescription& d) { d.format_minor = -1; }, kResErrVersion},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WeaveDescription d = fixtures::WeaveSchemeOnePass(kInks, 1);
    c.mutate(d);
    Parsed p(d);
    EXPECT_EQ(p.rc, c.code);
    EXPECT_EQ(p.r, nullptr);
    // Many refusals come after some blocks have been allocated, so the parser has to free its
    // partial work and give the fetched block back itself; the caller gets no resource to destroy.
    EXPECT_EQ(p.service.live, 0);
    EXPECT_EQ(p.service.fetched, 0);
  }
}

TEST(WeaveResource, RefusesWhatIsNotAParsableBlock) {
  std::vector<uint8_t> plain = fixtures::WeaveSchemeOnePass(kInks, 1).Plain();
  // Offset 4 is the compression mark of the header. The parser takes plain bytes only, so it
  // refuses the mark and does not try to expand the body.
  plain[4] = 1;
  EXPECT_EQ(Parsed(plain).rc, kResErrCompressed);
  EngineService service;  // no resource 256
  TX_IDENTIFIER id{};
  TX_RESOURCE* r = nullptr;
  EXPECT_EQ(TX_ResourceCreate(&r, &id, &service.table), kResErrMissing);
  EXPECT_EQ(r, nullptr);
  EXPECT_EQ(service.live, 0);
  // Without a service there is nothing to allocate from, so the code is that of a failed resource
  // allocation.
  EXPECT_EQ(TX_ResourceCreate(&r, &id, nullptr), kResErrAllocResource);
  // A null resource is accepted, which the destructor of Parsed relies on after each refused
  // parse.
  TX_ResourceDestroy(nullptr);
}

TEST(WeaveResource, EveryCutOfTheTwoPassSchemeIsRefused) {
  const std::vector<uint8_t> plain = fixtures::WeaveSchemeTwoPass({1, 2, 3, 4}, 2).Plain();
  // Shows that the full block parses, so the failures below come from the cuts alone.
  ASSERT_EQ(Parsed(plain).rc, 0);
  for (size_t n = 0; n < plain.size(); ++n) {
    Parsed p(std::vector<uint8_t>(plain.begin(), plain.begin() + static_cast<std::ptrdiff_t>(n)));
    // Any error will do, since the code depends on which field the cut falls in. The loop covers
    // every length from 0 to one byte short of the whole.
    EXPECT_NE(p.rc, 0) << n;
    EXPECT_EQ(p.service.live, 0) << n;
  }
}

TEST(WeaveResource, EveryFailedAllocationIsReportedWithoutLeaks) {
  const WeaveDescription d = Rich(7);
  int total = 0;
  {
    // A run without failures counts the allocations, which gives the loop below its upper bound.
    // Both runs must use the same description.
    Parsed whole(d, 7, 1);
    ASSERT_EQ(whole.rc, 0);
    total = whole.service.allocations;
  }
  // Guards against an empty test: if the counter stayed near 0, the loop would check almost
  // nothing and still pass.
  ASSERT_GT(total, 50);
  for (int n = 1; n <= total; ++n) {
    EngineService service;
    service.resources[256] = d.Plain();
    // Makes the n-th allocation of this run fail. Each round has a new service, so the counting
    // starts again and every allocation of the successful run gets its turn to fail.
    service.fail_at = n;
    TX_IDENTIFIER id{7, 1, 1, 5, 7};
    TX_RESOURCE* r = nullptr;
    const int32_t rc = TX_ResourceCreate(&r, &id, &service.table);
    // The codes for failed allocations lie in the 2000s and 8000s. Which one comes back depends on
    // the block being allocated, so only the range is checked; a code outside it would mean that
    // the failure was taken for bad data.
    EXPECT_TRUE((rc >= 2000 && rc < 3000) || (rc >= 8000 && rc < 9000)) << n << ": " << rc;
    EXPECT_EQ(r, nullptr) << n;
    EXPECT_EQ(service.live, 0) << n;
    EXPECT_EQ(service.fetched, 0) << n;
  }
}

}  // namespace
}  // namespace vorn::testing
