/*
 * Fills an area's colour work record before its colour object is built, and finishes or checks
 * that object afterwards. The readers for methods 1, 2 and 4 share one routine and differ in the
 * base of their error codes. The second steps run on the built pair: method 1's checks its
 * arguments, while method 2's also copies two table flags from the job setting into the object.
 */
#include "halftone/ruk_dvn/colour_source.h"

#include "halftone/ruk_dvn/dvn_colour_table.h"

namespace vorn::ht::dvn {

namespace {

// The codes of one method's reader: base + 1 .. base + 3. The class maps
// name the classes a table serves and carry no grid of their own, so the
// grid is always the conversion's.
uint32_t ReadColourSource(COLOUR_WORK_RECORD* work, const COLOUR_STEP_ARGS& a, uint32_t base) {
  if (work == nullptr || a.colourTable == nullptr || a.conversion == nullptr ||
      a.halftone == nullptr || a.option == nullptr || a.setup == nullptr || a.area < 0) {
    return base + 1;
  }
  if (a.setup->wPrintOutput == nullptr) return base + 2;
  const int32_t channels = GetConversionChannels(a.conversion);
  int32_t count = -1;
  // Starts as a failure, so a channel code without a case ends in base + 3 just like a failed
  // query. The count is not used afterwards; the queries serve as a check that the section can be
  // read.
  int32_t rc = -1;
  switch (channels) {
    case 1:
      rc = GetMonoClassMap(a.colourTable, &count, nullptr);
      break;
    case 3:
    case 4:
      rc = GetLutClassMap(a.colourTable, &count, nullptr);
      break;
    case kColourObjectDirect:
      rc = GetAbwpClassMap(a.colourTable, &count, nullptr);
      break;
    default:
      break;
  }
  if (rc != 0) return base + 3;
  // The record is written after the last check, so a refused call leaves it as it was. The caller
  // keeps area within the per-area array.
  work->channels = channels;
  work->gridSize = GetConversionGridSize(a.conversion);
  work->wPrintOutput = a.setup->wPrintOutput[a.area];
  work->inkFlagA = GetInkFlagA(a.inkFlags);
  return 0;
}

// inkFlags is left out of the test because NULL is a valid value for it.
bool StepArgsPresent(const RUK_DVN_COLOUR_PAIR* pair, const COLOUR_WORK_RECORD* work,
                     const COLOUR_STEP_ARGS& a) {
  return pair != nullptr && work != nullptr && a.colourTable != nullptr &&
         a.conversion != nullptr && a.halftone != nullptr && a.option != nullptr &&
         a.setup != nullptr && a.setting != nullptr && a.inkSet != nullptr && a.pool != nullptr;
}

}  // namespace

uint32_t ReadColourSourceM1(COLOUR_WORK_RECORD* work, const COLOUR_STEP_ARGS& a) {
  return ReadColourSource(work, a, 1020000);
}

uint32_t ReadColourSourceM2(COLOUR_WORK_RECORD* work, const COLOUR_STEP_ARGS& a) {
  return ReadColourSource(work, a, 1110000);
}

uint32_t ReadColourSourceM4(COLOUR_WORK_RECORD* work, const COLOUR_STEP_ARGS& a) {
  return ReadColourSource(work, a, 1220000);
}

uint32_t ColourSecondStepM1(RUK_DVN_COLOUR_PAIR* pair, const COLOUR_WORK_RECORD* work,
                            const COLOUR_STEP_ARGS& a) {
  return StepArgsPresent(pair, work, a) ? 0 : 1020030;
}

uint32_t ColourSecondStepM2(RUK_DVN_COLOUR_PAIR* pair, const COLOUR_WORK_RECORD* work,
                            const COLOUR_STEP_ARGS& a) {
  if (!StepArgsPresent(pair, work, a)) return 1110030;
  if (pair->object == nullptr) return 1110031;
  // A direct table has neither flag, so it is accepted unchanged before the casts to SEP_LUT are
  // tried.
  if (pair->type == kColourObjectDirect) return 0;
  SEP_LUT* lut = GetType3Object(pair);
  if (lut == nullptr) lut = GetType4Object(pair);
  if (lut == nullptr) return 1110031;
  lut->packedFlag = a.setting->SlutTableType;
  lut->gridTableFlag = a.setting->GridTableType;
  return 0;
}

}  // namespace vorn::ht::dvn
