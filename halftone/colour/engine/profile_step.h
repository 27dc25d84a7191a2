// Profile steps: one profile used in one direction, as the ordered list of
// processing elements that carry colours from its data colour space to its
// connection space (input direction) or back (output direction). Transform
// construction builds one step per use of a profile and frees each with
// FreeStepElements before it returns.
#ifndef VORN_HALFTONE_COLOUR_ENGINE_PROFILE_STEP_H
#define VORN_HALFTONE_COLOUR_ENGINE_PROFILE_STEP_H

#include <cstdint>

#include "halftone/colour/icc/icc_profile.h"
#include "halftone/colour/icc/icc_tag_records.h"

namespace vorn::colour {

// Element kinds.
inline constexpr int32_t kElementNone = 0;  // a cleared slot, skipped
inline constexpr int32_t kElementMatrix = 1;
inline constexpr int32_t kElementCurves = 2;
inline constexpr int32_t kElementGrey = 3;
inline constexpr int32_t kElementTable = 4;
inline constexpr int32_t kElementWhite = 5;
inline constexpr int32_t kElementBlackPoint = 6;
inline constexpr int32_t kElementGrid = 7;

// Bit of the transform flag word that asks for black-point compensation.
inline constexpr uint32_t kFlagBlackPoint = 0x1;

// A black point: L, 65536, X, 65536, Y, 65536, Z, 65536 (numerators over
// their denominators; L is L*/100).
struct BLACK_POINT {
  int32_t words[8];
};

// One processing element. Decoded tag data of the matrix, curve, grey,
// table and grid kinds belongs to the element (CmmAlloc blocks); white and
// black points are held inline.
struct STEP_ELEMENT {
  int32_t kind;
  union {
    struct {  // kElementMatrix: the colorants "rXYZ", "gXYZ", "bXYZ"
      CMM_DECODED_TAG* red;
      CMM_DECODED_TAG* green;
      CMM_DECODED_TAG* blue;
      int32_t inverted;  // 1 in the output direction
    } matrix;
    struct {  // kElementCurves: "rTRC", "gTRC", "bTRC"
      CMM_DECODED_TAG* red;
      CMM_DECODED_TAG* green;
      CMM_DECODED_TAG* blue;
      int32_t inverted;
    } curves;
    struct {  // kElementGrey: "kTRC"
      CMM_DECODED_TAG* curve;
      int32_t inverted;
    } grey;
    struct {  // kElementTable: the intent's A2Bn or B2An tag
      CMM_DECODED_TAG* lut;
    } table;
    struct {  // kElementWhite: X, 65536, Y, 65536, Z, 65536 of "wtpt"
      int32_t words[6];
    } white;
    struct {  // kElementBlackPoint
      BLACK_POINT source;
      BLACK_POINT destination;
    } blackPoint;
    struct {  // kElementGrid: "grdi"
      CMM_DECODED_TAG* info;
    } grid;
  };
};

struct PROFILE_STEP {
  int32_t elementCount;
  int32_t version;        // the profile's major version
  int32_t inputSpace;     // colour-space codes of the step's two sides
  int32_t outputSpace;
  int32_t illuminant[6];  // X, 65536, Y, 65536, Z, 65536 of the header
  int32_t kind;           // the profile kind in the step's direction
  STEP_ELEMENT* elements; // elementCount entries, owned by the step
};

// The profile of a step with its intent and the profile before it in the
// chain (for the first step both halves name the same entry).
struct PROFILE_PAIR {
  CMM_PROFILE* sourceProfile;
  int32_t sourceIntent;
  CMM_PROFILE* profile;
  int32_t intent;
};

// Clears *step, sets its version and builds it in the direction
// (kStepInput or kStepOutput; any other gives kEngineErrArgument). A step
// that fails once its elements are allocated keeps what it made; the caller
// releases it with FreeStepElements either way.
int32_t BuildProfileStep(const PROFILE_PAIR* pair, int32_t direction, uint32_t flagWord, PROFILE_STEP* step);
int32_t BuildInputStep(CMM_PROFILE* profile, int32_t intent, PROFILE_STEP* step);
int32_t BuildOutputStep(const PROFILE_PAIR* pair, uint32_t flagWord, PROFILE_STEP* step);
// Releases the elements' decoded tags and the element array, and clears
// the step's pointer and count. kEngineErrMissingRecord for a NULL step or
// one without elements.
int32_t FreeStepElements(PROFILE_STEP* step);

}  // namespace vorn::colour

#endif
