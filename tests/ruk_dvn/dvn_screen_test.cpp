// The second generation's screen object: the halftone types and keys it
// takes, the ink dither modes, the threshold-kernel choice by dither mode
// over stand-in tables, its empty level tables and edge record, and its
// queries.
#include "halftone/ruk_dvn/screen_object.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "halftone/ruk/band/halftoner.h"
#include "halftone/ruk_dvn/conversion.h"
#include "tests/ruk/engine_host.h"
#include "tests/ruk_dvn/dvn_kernel_fixture.h"

namespace vorn::testing {
namespace {

using namespace vorn::ht::dvn;

// The screen's result depends on halftone_, the kind, the mode and the ink set together, so a test
// edits halftone_ first and then calls Screen.
class DvnScreenTest : public RukPoolTest {
 protected:
  // Ink set 11 serves the split bits code only.
  RUK_DVN_INK_SET* Inks(int32_t id) {
    RUK_DVN_INK_SET* s = InkSetCreate(id, id == 11 ? ht::kBitsSplit : 2, 0, pool_);
    // EXPECT_NE, because ASSERT_NE cannot be used in a function that returns a value. A null set
    // therefore goes on to CreateScreenObject, which answers it with null.
    EXPECT_NE(s, nullptr) << "ink set " << id;
    return s;
  }
  SCREEN_OBJECT* Screen(int32_t kind, int32_t mode, int32_t inkSet = 1) {
    return CreateScreenObject(&halftone_, kind, 100, mode, Inks(inkSet), pool_);
  }

  // The dither rows that the kernel choice reads. A cell cleared through ditherRows() takes effect
  // at the next screen made.
  StandInKernelTables tables_;
  // Initialised by position, so the values must follow the field order of RUK_DVN_HALFTONE. gtest
  // builds a new fixture for each test, so edits do not carry over.
  RUK_DVN_HALFTONE halftone_{1, 0, 0, 0, 3, 720, 720, 2, 0, 1, 1};
};

TEST_F(DvnScreenTest, HalftoneTypesAndKeys) {
  // Key 2 makes a screen of kind 6 while 0x22 does not, although their low four bits agree: the
  // whole key takes part in the choice.
  const struct {
    int32_t htType, key, kind;
    bool made;
  } cases[] = {
      {3, 2, 1, true},     {5, 2, 1, true},     {6, 1, 2, true},     {4, 2, 1, false},
      {0, 2, 1, false},    {3, 0x22, 1, true},  {3, 0x22, 5, true},  {3, 0x22, 6, false},
      {3, 0x22, 4, false}, {5, 0x22, 1, false}, {6, 0x22, 2, false}, {3, 2, 6, true},
      {3, 3, 1, false},  // no row for the key
  };
  for (const auto& c : cases) {
    halftone_.ht_type = c.htType;
    halftone_.bit_per_color = c.key;
    EXPECT_EQ(Screen(c.kind, 1) != nullptr, c.made)
        << "ht_type " << c.htType << " key " << c.key << " kind " << c.kind;
  }
  EXPECT_EQ(CreateScreenObject(nullptr, 1, 100, 1, Inks(1), pool_), nullptr);
  EXPECT_EQ(CreateScreenObject(&halftone_, 1, 100, 1, nullptr, pool_), nullptr);
}

TEST_F(DvnScreenTest, InkDitherModes) {
  const struct {
    int32_t htType, inkSet;
    int32_t twos;  // positions of mode 2 (ht_type 5 and 6)
  } cases[] = {{5, 1, 4}, {6, 3, 6}, {5, 11, 0}, {5, 0, 1}};
  for (const auto& c : cases) {
    halftone_.ht_type = c.htType;
    halftone_.output_type = c.inkSet;
    const SCREEN_OBJECT* s = Screen(1, 1, c.inkSet);
    ASSERT_NE(s, nullptr);
    // The loop runs over the whole array, so the tail is tested as well: for ink set 1, positions
    // 0 to 3 hold 2 and the rest 0.
    for (int k = 0; k < kDvnInkMax; ++k) {
      EXPECT_EQ(s->data->inkModes[k], k < c.twos ? 2u : 0u) << "ink set " << c.inkSet << " " << k;
    }
  }
  // Type 3: mode 1 at every channel position of the ink set, 0 beyond.
  halftone_.ht_type = 3;
  // Unlike the loop above, output_type (11) and the ink set passed (3) differ here; the screen is
  // still made, with six ones.
  halftone_.output_type = 11;
  const SCREEN_OBJECT* s = Screen(1, 1, 3);
  ASSERT_NE(s, nullptr);
  for (int k = 0; k < kDvnInkMax; ++k) EXPECT_EQ(s->data->inkModes[k], k < 6 ? 1u : 0u) << k;
  EXPECT_EQ(GetScreenFullState(s), 1);
}

TEST_F(DvnScreenTest, DitherModeTakesItsColumnOfTheKindsTable) {
  using Kernel = ht::DITHER_KERNEL;
  const struct {
    int32_t kind, key, mode;
    Kernel kernel8, kernel16;
  } cases[] = {
      {1, 2, 1, DitherStandIn<2>, nullptr},       {1, 2, 2, nullptr, DitherStandIn<102>},
      {2, 1, 2, nullptr, DitherStandIn<101>},     {5, 0x22, 1, DitherStandIn<0x22>, nullptr},
      {4, 1, 1, DitherStandIn<201>, nullptr},     {6, 2, 2, nullptr, DitherStandIn<302>},
  };
  for (const auto& c : cases) {
    halftone_.bit_per_color = c.key;
    const SCREEN_OBJECT* s = Screen(c.kind, c.mode);
    ASSERT_NE(s, nullptr) << c.kind << " " << c.mode;
    const ht::DITHER_SELECTION* sel = s->data->selection;
    // Both pointers are compared, since the column that the mode does not name must stay null.
    EXPECT_EQ(sel->kernel8, c.kernel8) << c.kind << " " << c.mode;
    EXPECT_EQ(sel->kernel16, c.kernel16) << c.kind << " " << c.mode;
    EXPECT_EQ(sel->conversionKind, static_cast<uint32_t>(c.kind));
    EXPECT_EQ(sel->sampleSize, static_cast<uint32_t>(c.mode));
    EXPECT_EQ(s->data->ditherMode, static_cast<uint32_t>(c.mode));
    // The stored key keeps the low four bits, so 0x22 becomes 2, although the kernel was chosen by
    // the full 0x22.
    EXPECT_EQ(s->kernelKey, static_cast<uint32_t>(c.key & 15));
  }
  halftone_.bit_per_color = 2;
  EXPECT_EQ(Screen(1, 3), nullptr) << "no third dither mode";
  // An empty cell leaves the screen, and with it the conversion object,
  // unmade.
  tables_.ditherRows()[1].kernel16 = nullptr;
  EXPECT_EQ(Screen(1, 2), nullptr);
  // The same row still serves mode 1 through its 8-bit cell, so a missing kernel refuses one mode
  // and not the whole row.
  EXPECT_NE(Screen(1, 1), nullptr);
}

TEST_F(DvnScreenTest, FreshScreenAndItsQueries) {
  SCREEN_OBJECT* s = CreateScreenObject(&halftone_, 1, 101, 1, Inks(1), pool_);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->type, 1u);
  // The width 101 is rounded up to 104.
  EXPECT_EQ(s->bandWidth, 104u);
  const LEVEL_TABLE_SET* levels = s->data->levelTables;
  EXPECT_EQ(levels->sourceWords[0], 0);
  for (const auto& pair : levels->presetPairs) {
    EXPECT_EQ(pair[0], 0xFFFFFFFFu);
    EXPECT_EQ(pair[1], 0xFFFFFFFFu);
  }
  for (const SML_TABLE* t : levels->working[1]) EXPECT_EQ(t, nullptr);
  for (const DITHER_STATE* d : s->data->ditherStates) EXPECT_EQ(d, nullptr);
  // The edge record is the line map in its default state.
  const ht::LINE_MAP* edge = s->data->edge;
  EXPECT_EQ(edge->lastLine, 0x7FFFFFFF);
  EXPECT_EQ(edge->entrySize, 0u);
  // The pointer leads into the record itself, so a plain byte copy of a LINE_MAP would still point
  // at the entry of the original.
  EXPECT_EQ(edge->data, &edge->defaultEntry);
  EXPECT_EQ(edge->defaultEntry.row[1], 0xFFFF);
  EXPECT_EQ(edge->defaultEntry.level[0], 255);

  EXPECT_EQ(ScreenLevelCount(s), 256);
  EXPECT_EQ(GetScreenUnit(s), 8192);
  EXPECT_EQ(GetMethodFour(s), 4);
  EXPECT_EQ(GetScreenFullState(s), 1);
  EXPECT_EQ(StartScreenPage(s, nullptr), 0) << "no dither states to re-seed";

  // Level sources: 0 or NULL clears, anything else is refused.
  int32_t* words = s->data->levelTables->sourceWords;
  // Both words are made nonzero so that the refusal and the clearing below can be told apart.
  words[0] = 5;
  words[1] = 6;
  const int32_t seven = 7;
  EXPECT_EQ(ResetScreenLevelSources(s, &seven), 1);
  EXPECT_EQ(words[0], 5);
  const int32_t zero = 0;
  EXPECT_EQ(ResetScreenLevelSources(s, &zero), 0);
  EXPECT_EQ(words[0], 0);
  EXPECT_EQ(words[1], 0);

  // The other type, or none: every query refuses.
  s->type = 2;
  // The refusal value depends on the call: the getters give 0, while the reset and start calls,
  // where 0 means success, give 1.
  EXPECT_EQ(ScreenLevelCount(s), 0);
  EXPECT_EQ(GetScreenUnit(s), 0);
  EXPECT_EQ(GetMethodFour(s), 0);
  EXPECT_EQ(GetScreenFullState(s), 0);
  EXPECT_EQ(ResetScreenLevelSources(s, &zero), 1);
  EXPECT_EQ(ResetScreenEdge(s, nullptr, nullptr), 1);
  EXPECT_EQ(StartScreenPage(s, nullptr), 1);
  EXPECT_EQ(ScreenLevelCount(nullptr), 0);
  EXPECT_EQ(GetScreenUnit(nullptr), 0);
}

}  // namespace
}  // namespace vorn::testing
