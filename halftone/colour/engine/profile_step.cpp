/*
 * Turns a profile into a PROFILE_STEP, an ordered array of elements that hold decoded tags, white
 * points or black points. A builder checks header and profile kind, notes the elements to make in
 * StepNotes, allocates the array once and lets FillElements fill it in processing order. The step
 * owns the tags from the moment they are read, so a build that fails while filling leaves a partly
 * filled step for FreeStepElements to release. Building starts by clearing the step, so one that
 * still holds elements has to be freed first.
 */
#include "halftone/colour/engine/profile_step.h"

#include <cstring>

#include "common/codec/cmm_system.h"
#include "halftone/colour/engine/black_point.h"
#include "halftone/colour/engine/engine_codes.h"
#include "halftone/colour/engine/profile_object.h"

namespace vorn::colour {
namespace {

// What a tag must decode to for the element that reads it.
enum class TagRole { kColorant, kCurve, kTable, kGrid };

// Guards the casts made later: an element's tag is read as the record its kind implies, so a wrong
// type must be stopped here. A colorant also needs at least one XYZ value, as an empty record has
// none to read.
bool TypeFits(TagRole role, const CMM_DECODED_TAG* tag) {
  switch (role) {
    case TagRole::kColorant:
      return tag->tagType == kTagXyz && static_cast<const CMM_TAG_XYZ*>(CmmTagRecord(tag))->count >= 1;
    case TagRole::kCurve: return tag->tagType == kTagCurv || tag->tagType == kTagPara;
    case TagRole::kTable:
      return tag->tagType == kTagMft1 || tag->tagType == kTagMft2 || tag->tagType == kTagMab ||
             tag->tagType == kTagMba;
    case TagRole::kGrid: return tag->tagType == kTagGrdi;
  }
  return false;
}

// Reads the first tag of the signature into *out; a tag of a type the
// element cannot read is refused with kEngineErrData and not kept.
int32_t ReadElementTag(CMM_PROFILE* profile, const char* signature, TagRole role, CMM_DECODED_TAG** out) {
  // Held locally until its type is accepted, so on any failure the element's slot keeps the NULL
  // it got when the array was cleared.
  CMM_DECODED_TAG* tag = nullptr;
  const int32_t r = FindTagData(profile, signature, &tag);
  if (r != kEngineOk) return r;
  if (!TypeFits(role, tag)) {
    codec::CmmFree(tag);
    return kEngineErrData;
  }
  *out = tag;
  return kEngineOk;
}

// Checks presence only; reading one of the three may still fail later, and that then fails the
// build.
bool HasAll(CMM_PROFILE* profile, const char* a, const char* b, const char* c) {
  return HasTag(profile, a) != 0 && HasTag(profile, b) != 0 && HasTag(profile, c) != 0;
}

// The table tag of an intent: the first, second and third name of the
// direction for intents 0, 1 and 2, the second (relative colorimetric) for
// intent 3, none for any other.
bool TableTagName(int32_t intent, int32_t direction, char name[5]) {
  // The names are packed four characters apiece, so the index times 4 finds one: intent 2 for
  // output starts at offset 8, "B2A2".
  static constexpr const char kInput[] = "A2B0A2B1A2B2";
  static constexpr const char kOutput[] = "B2A0B2A1B2A2";
  std::memset(name, 0, 5);
  // Absolute colorimetric has no table of its own; the builders add a white point element for
  // intent 3 to go with the relative table.
  const int32_t index = intent == 3 ? 1 : intent;
  // The name stays empty for an unknown intent, and NoteKindElements then turns to the intent 0
  // table.
  if (index < 0 || index > 2) return false;
  std::memcpy(name, (direction == kStepInput ? kInput : kOutput) + 4 * index, 4);
  return true;
}

// The elements a step makes, noted before anything is allocated.
struct StepNotes {
  // The count sizes the element array, so it must never be lower than the number of slots
  // FillElements takes, or the walk would run past the end. Whoever sets a flag or the table name
  // here also has to raise the count.
  bool white = false;
  bool grid = false;
  bool curves = false;
  bool matrix = false;
  bool grey = false;
  bool blackPoint = false;
  char table[5] = {};  // the table tag, empty when none
  int32_t count = 0;
};

// Notes the tables, curves and colorants of a profile of `kind`; the grid
// information is read in the input direction only.
void NoteKindElements(CMM_PROFILE* profile, int32_t kind, int32_t intent, int32_t direction, StepNotes* notes) {
  if (kind == kProfileKindTable) {
    char name[5];
    const char* fallback = direction == kStepInput ? "A2B0" : "B2A0";
    // TableTagName must run first, as it fills the name that HasTag looks up. A profile with just
    // "A2B0" asked for intent 2 misses "A2B2" and gets "A2B0" from the branch below.
    if (TableTagName(intent, direction, name) && HasTag(profile, name) != 0) {
      std::memcpy(notes->table, name, 5);
    } else if (HasTag(profile, fallback) != 0) {
      std::memcpy(notes->table, fallback, 5);
    }
    if (notes->table[0] != '\0') ++notes->count;
    if (direction == kStepInput && HasTag(profile, "grdi") != 0) {
      notes->grid = true;
      ++notes->count;
    }
  } else if (kind == kProfileKindMatrix) {
    // Curves and colorants are noted separately, but each as a full set: with "bTRC" missing, the
    // other two curves are ignored and the matrix stands alone.
    notes->curves = HasAll(profile, "rTRC", "gTRC", "bTRC");
    notes->matrix = HasAll(profile, "rXYZ", "gXYZ", "bXYZ");
    notes->count += (notes->curves ? 1 : 0) + (notes->matrix ? 1 : 0);
  } else if (kind == kProfileKindGrey) {
    notes->grey = HasTag(profile, "kTRC") != 0;
    notes->count += notes->grey ? 1 : 0;
  }
}

// Allocates the step's cleared element array.
int32_t AllocateElements(PROFILE_STEP* step, int32_t count) {
  auto* elements = static_cast<STEP_ELEMENT*>(codec::CmmAlloc(static_cast<uint32_t>(count), sizeof(STEP_ELEMENT)));
  if (elements == nullptr) return kEngineErrMemory;
  // The clearing is what makes a partial fill releasable: tag pointers not yet read are NULL
  // rather than random.
  std::memset(elements, 0, sizeof(STEP_ELEMENT) * static_cast<size_t>(count));
  // Set only once the allocation has succeeded, so a failure leaves the step with no array and a
  // count of 0.
  step->elements = elements;
  step->elementCount = count;
  return kEngineOk;
}

// Fillers of one element each. The kind is set first, so that tags already
// read belong to the element when a later one fails.
int32_t FillThree(CMM_PROFILE* profile, STEP_ELEMENT* e, int32_t kind, const char* const names[3], TagRole role,
                  int32_t inverted) {
  e->kind = kind;
  // The slots point into the member that belongs to the kind, the same one FreeStepElements will
  // look at. Their order must match the names: red, green, blue.
  CMM_DECODED_TAG** slots[3];
  if (kind == kElementMatrix) {
    slots[0] = &e->matrix.red, slots[1] = &e->matrix.green, slots[2] = &e->matrix.blue;
    e->matrix.inverted = inverted;
  } else {
    slots[0] = &e->curves.red, slots[1] = &e->curves.green, slots[2] = &e->curves.blue;
    e->curves.inverted = inverted;
  }
  for (int k = 0; k < 3; ++k) {
    const int32_t r = ReadElementTag(profile, names[k], role, slots[k]);
    // Tags already read stay in their slots and are released with the step, not here.
    if (r != kEngineOk) return r;
  }
  return kEngineOk;
}

int32_t FillMatrix(CMM_PROFILE* profile, STEP_ELEMENT* e, int32_t inverted) {
  static constexpr const char* kNames[3] = {"rXYZ", "gXYZ", "bXYZ"};
  // The inversion is just recorded; the colorants are kept as the profile gives them, and the
  // matrix is inverted when its node is made.
  return FillThree(profile, e, kElementMatrix, kNames, TagRole::kColorant, inverted);
}

int32_t FillCurves(CMM_PROFILE* profile, STEP_ELEMENT* e, int32_t inverted) {
  static constexpr const char* kNames[3] = {"rTRC", "gTRC", "bTRC"};
  return FillThree(profile, e, kElementCurves, kNames, TagRole::kCurve, inverted);
}

int32_t FillGrey(CMM_PROFILE* profile, STEP_ELEMENT* e, int32_t inverted) {
  e->kind = kElementGrey;
  e->grey.inverted = inverted;
  return ReadElementTag(profile, "kTRC", TagRole::kCurve, &e->grey.curve);
}

int32_t FillTable(CMM_PROFILE* profile, STEP_ELEMENT* e, const char* name) {
  e->kind = kElementTable;
  return ReadElementTag(profile, name, TagRole::kTable, &e->table.lut);
}

int32_t FillGrid(CMM_PROFILE* profile, STEP_ELEMENT* e) {
  e->kind = kElementGrid;
  return ReadElementTag(profile, "grdi", TagRole::kGrid, &e->grid.info);
}

int32_t FillWhite(CMM_PROFILE* profile, STEP_ELEMENT* e) {
  e->kind = kElementWhite;
  // A missing or unreadable "wtpt" is no failure, as the words then hold D50; only a lack of
  // memory comes back as an error.
  return GetMediaWhitePoint(profile, e->white.words);
}

// A black point of zero lightness and XYZ over denominators of 1: what a
// failed detection leaves.
constexpr BLACK_POINT kZeroBlackPoint = {{0, 1, 0, 1, 0, 1, 0, 1}};

// Words 0 and 4 are the numerators of lightness and Y. Either one above zero counts as a detected
// black point; the zero record above has neither.
bool BlackPointSet(const BLACK_POINT& p) { return p.words[0] > 0 || p.words[4] > 0; }

// Fills the noted elements in their order for the direction; a failing
// element ends the walk with its code.
int32_t FillElements(CMM_PROFILE* profile, const StepNotes& notes, int32_t kind, int32_t direction,
                     const BLACK_POINT& source, const BLACK_POINT& destination, PROFILE_STEP* step) {
  // One cursor is shared by the two lambdas, which capture it by reference, and the code below. It
  // moves on as an element is started, even if its filler then fails, and stays put for elements
  // that were not noted.
  STEP_ELEMENT* next = step->elements;
  int32_t r = kEngineOk;
  const bool output = direction == kStepOutput;
  const int32_t inverted = output ? 1 : 0;
  auto white = [&] { return notes.white ? FillWhite(profile, next++) : kEngineOk; };
  auto black = [&] {
    if (!notes.blackPoint) return;
    next->kind = kElementBlackPoint;
    next->blackPoint.source = source;
    next->blackPoint.destination = destination;
    ++next;
  };
  // White and black points act on connection-space values, so an output step has them first,
  // before it leaves that space, and an input step has its white point last.
  if (output) {
    if ((r = white()) != kEngineOk) return r;
    if (kind != kProfileKindGrey) black();
  }
  if (kind == kProfileKindTable) {
    // The grid information takes the slot before the table it accompanies.
    if (notes.grid && (r = FillGrid(profile, next++)) != kEngineOk) return r;
    if (notes.table[0] != '\0' && (r = FillTable(profile, next++, notes.table)) != kEngineOk) return r;
  } else if (kind == kProfileKindMatrix) {
    // Curves then matrix into the connection space; matrix then curves back.
    for (int pass = 0; pass < 2; ++pass) {
      // Input: pass 0 gives true != false, so curves come first and the matrix second. Output:
      // pass 0 gives true != true, so the matrix comes first and the curves second. The inverse
      // steps thus undo the forward ones in reverse order.
      const bool curvesNow = (pass == 0) != output;
      if (curvesNow && notes.curves && (r = FillCurves(profile, next++, inverted)) != kEngineOk) return r;
      if (!curvesNow && notes.matrix && (r = FillMatrix(profile, next++, inverted)) != kEngineOk) return r;
    }
  } else if (kind == kProfileKindGrey) {
    if (notes.grey && (r = FillGrey(profile, next++, inverted)) != kEngineOk) return r;
  }
  return output ? kEngineOk : white();
}

// Clears the step and sets its version from the profile's header.
int32_t StartStep(CMM_PROFILE* profile, PROFILE_STEP* step) {
  // Overwrites the element pointer without freeing what it points to.
  std::memset(step, 0, sizeof *step);
  return GetProfileVersion(profile, &step->version);
}

}  // namespace

int32_t BuildInputStep(CMM_PROFILE* profile, int32_t intent, PROFILE_STEP* step) {
  if (profile == nullptr || step == nullptr) return kEngineErrArgument;
  int32_t hr = StartStep(profile, step);
  if (hr != kEngineOk) return hr;
  CMM_PROFILE_HEADER header{};
  hr = MapCmmError(IccReadHeader(profile, &header));
  if (hr != kEngineOk) return hr;
  const int32_t kind = GetProfileKind(profile, kStepInput);
  // All checks come before the allocation, so a refusal up to there leaves the step without
  // elements.
  if (kind == kProfileKindNone) return kEngineErrData;
  const int32_t input = ColourSpaceCode(header.colourSpace);
  const int32_t output = ColourSpaceCode(header.connectionSpace);
  // Code 0 stands for a space without a code, so the step could not state what it converts
  // between.
  if (input == 0 || output == 0) return kEngineErrData;

  StepNotes notes;
  if (intent == 3) {
    notes.white = true;
    ++notes.count;
  }
  NoteKindElements(profile, kind, intent, kStepInput, &notes);
  // Keeps AllocateElements from being asked for an empty array.
  if (notes.count == 0) return kEngineErrData;

  const int32_t ar = AllocateElements(step, notes.count);
  if (ar != kEngineOk) return ar;
  step->inputSpace = input;
  step->outputSpace = output;
  step->kind = kind;
  GetIlluminant(header, step->illuminant);
  // The two black points are fillers for the parameters: an input step never notes that element,
  // so they are not copied.
  return FillElements(profile, notes, kind, kStepInput, kZeroBlackPoint, kZeroBlackPoint, step);
}

int32_t BuildOutputStep(const PROFILE_PAIR* pair, uint32_t flagWord, PROFILE_STEP* step) {
  if (pair == nullptr || pair->profile == nullptr || pair->sourceProfile == nullptr || step == nullptr) {
    return kEngineErrArgument;
  }
  CMM_PROFILE* source = pair->sourceProfile;
  CMM_PROFILE* profile = pair->profile;
  int32_t r = StartStep(profile, step);
  if (r != kEngineOk) return r;
  CMM_PROFILE_HEADER sourceHeader{};
  CMM_PROFILE_HEADER header{};
  r = MapCmmError(IccReadHeader(source, &sourceHeader));
  if (r != kEngineOk) return r;
  r = MapCmmError(IccReadHeader(profile, &header));
  if (r != kEngineOk) return r;
  const int32_t kind = GetProfileKind(profile, kStepOutput);
  // The source is judged in the input direction, since that is how it feeds this step. It must be
  // usable even when no black point is asked for.
  if (GetProfileKind(source, kStepInput) == kProfileKindNone || kind == kProfileKindNone) return kEngineErrData;
  const int32_t pcs = ColourSpaceCode(header.connectionSpace);
  const int32_t data = ColourSpaceCode(header.colourSpace);
  if (ColourSpaceCode(sourceHeader.connectionSpace) == 0 || ColourSpaceCode(sourceHeader.colourSpace) == 0 ||
      pcs == 0 || data == 0) {
    return kEngineErrData;
  }

  StepNotes notes;
  if (pair->intent == 3) {
    notes.white = true;
    ++notes.count;
  }
  NoteKindElements(profile, kind, pair->intent, kStepOutput, &notes);
  if (notes.count == 0) return kEngineErrData;

  BLACK_POINT sourceBlack = kZeroBlackPoint;
  BLACK_POINT destinationBlack = kZeroBlackPoint;
  if ((flagWord & kFlagBlackPoint) != 0) {
    // The black points of the source (its intent) and of this profile (its
    // intent). A detection that fails leaves its record at zero: the step is
    // still built, with less or no compensation.
    (void)SourceBlackPoint(source, pair->sourceIntent, ColourSpaceCode(sourceHeader.connectionSpace),
                           ColourSpaceCode(sourceHeader.colourSpace), &sourceBlack);
    (void)DestinationBlackPoint(profile, pair->intent, pcs, data, &destinationBlack);
    // One detected black point is enough, because the other then stands for a black of zero. With
    // both at zero there is nothing to compensate and no element is made.
    if (BlackPointSet(sourceBlack) || BlackPointSet(destinationBlack)) {
      notes.blackPoint = true;
      ++notes.count;
    }
  }

  r = AllocateElements(step, notes.count);
  if (r != kEngineOk) return r;
  // The spaces are swapped compared with an input step: connection space in, data space out.
  step->inputSpace = pcs;
  step->outputSpace = data;
  step->kind = kind;
  GetIlluminant(header, step->illuminant);
  return FillElements(profile, notes, kind, kStepOutput, sourceBlack, destinationBlack, step);
}

int32_t BuildProfileStep(const PROFILE_PAIR* pair, int32_t direction, uint32_t flagWord, PROFILE_STEP* step) {
  if (pair == nullptr || pair->profile == nullptr || step == nullptr) return kEngineErrArgument;
  // The builders clear the step again, so this call matters for an unknown direction: the step
  // comes back cleared, with its version set, next to the argument error.
  const int32_t r = StartStep(pair->profile, step);
  if (r != kEngineOk) return r;
  // The input direction uses neither the source profile nor the flags, so such a pair may leave
  // sourceProfile NULL.
  if (direction == kStepInput) return BuildInputStep(pair->profile, pair->intent, step);
  if (direction == kStepOutput) return BuildOutputStep(pair, flagWord, step);
  return kEngineErrArgument;
}

int32_t FreeStepElements(PROFILE_STEP* step) {
  // Also the answer for a step freed before or one whose build failed before the allocation, so
  // after a failed build this code does not mean that something was left behind.
  if (step == nullptr || step->elements == nullptr) return kEngineErrMissingRecord;
  for (int32_t k = 0; k < step->elementCount; ++k) {
    STEP_ELEMENT& e = step->elements[k];
    switch (e.kind) {
      case kElementMatrix:
        codec::CmmFree(e.matrix.red);
        codec::CmmFree(e.matrix.green);
        codec::CmmFree(e.matrix.blue);
        break;
      case kElementCurves:
        codec::CmmFree(e.curves.red);
        codec::CmmFree(e.curves.green);
        codec::CmmFree(e.curves.blue);
        break;
      case kElementGrey: codec::CmmFree(e.grey.curve); break;
      case kElementTable: codec::CmmFree(e.table.lut); break;
      case kElementGrid: codec::CmmFree(e.grid.info); break;
      // White and black point elements hold their words in place and own no tag.
      default: break;
    }
  }
  codec::CmmFree(step->elements);
  // Clearing the pointer makes a second call stop at the test above instead of freeing the array
  // twice.
  step->elements = nullptr;
  step->elementCount = 0;
  return kEngineOk;
}

}  // namespace vorn::colour
