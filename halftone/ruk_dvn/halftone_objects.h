// The objects a conversion-method-1 job builds at its start: the direct-ink
// table of the option's user_spec_color block, the screen's level tables
// and per-ink dither states, and the threshold row of every ink written
// into its area's colour tables; with the step that hands the kernel record
// its per-class colour tables, and the colour-source reader and second
// colour step of the method. The engine has no band path: these objects are
// built and checked, and released with the pool.
#ifndef VORN_HALFTONE_RUK_DVN_HALFTONE_OBJECTS_H
#define VORN_HALFTONE_RUK_DVN_HALFTONE_OBJECTS_H

#include <cstdint>

#include "halftone/engine/ruk_pool.h"
#include "halftone/ruk/band/diffusion_state.h"
#include "halftone/ruk_dvn/colour_objects.h"
#include "halftone/ruk_dvn/conversion.h"
#include "halftone/ruk_dvn/dvn_ink_set.h"
#include "halftone/ruk_dvn/dvn_records.h"
#include "halftone/ruk_dvn/dvn_setup.h"
#include "halftone/ruk_dvn/dvn_tables.h"
#include "halftone/ruk_dvn/job_objects.h"
#include "halftone/ruk_dvn/screen_object.h"

namespace vorn::ht::dvn {

// Codes of the direct-ink step, kept in the engine error slot.
inline constexpr uint32_t kDirectInkNull = 1010010;
inline constexpr uint32_t kDirectInkNoKind = 1010011;  // no area-0 1024-word
inline constexpr uint32_t kDirectInkFailed = 1010012;

// Codes of ConversionFillTables.
inline constexpr uint32_t kConvFillNull = 1520021;
inline constexpr uint32_t kConvFillMethod = 1520022;
inline constexpr uint32_t kConvFillLevels = 1520023;

// The error-diffusion record of an ink: the first generation's diffusion
// state, whose error lines are the ink's dither state.
using DIFFUSION_RECORD = DIFFUSION_STATE;

// The per-ink record of an ink of dither mode 2.
struct DITHER_STATE {
  uint32_t halftoneKind;  // ht_type
  uint32_t count;         // the ink's channel-list position
  DIFFUSION_RECORD* state;
  DIFFUSION_KERNEL kernel;
  uint32_t phase;  // 0xFFFFFFFF at creation
};

// The method-1 objects: the direct-ink table (NULL without a
// user_spec_color block).
struct RUK_DVN_HALFTONE_OBJECTS {
  uint32_t* directInkTable;
  int32_t directInkWords;  // words per entry
};

// The direct-ink table of a user_spec_color block for conversion kind
// (the area-0 1024-word): the block's ink count must be the plane list's,
// its values lie in plane-list order, and kind 2 clears the value of ink
// code 10, kinds 4 and 5 every other value. Its entries hold valueBytes
// (1 or 2) a value, whatever the block's element size: 8-bit values four a
// word, 16-bit values two a word (a byte of the block becomes v x 256, a
// 16-bit value of the block its high byte). NULL with the failure's code
// in *code (kDirectInkFailed for any refusal of the block).
uint32_t* BuildDvnDirectInkTable(const uint8_t* block, size_t blockBytes, int32_t kind,
                                 int32_t valueBytes, const RUK_DVN_INK_SET* inkSet,
                                 int32_t* wordsPerEntry, uint32_t* code, RUK_MEM_POOL* pool);

// The screen's level tables from the areas' level tables: record r (0 the
// SMB tables, 1 the bSMB tables; a job without bSMB tables takes the SMB
// tables) and half h (the class: area 1 when there are two areas, else area
// 0; both halves must then have tables of one shape). The working and copy
// slots take class 0's tables: dither mode 1 a copy in both, mode 2 a copy
// and a wide (65536-row) zeroed table. 0, or 1 for a missing table, tables
// of different shapes, another dither mode, NULL arguments or an exhausted
// pool.
int32_t SetScreenLevels(SCREEN_OBJECT* screen, const RUK_DVN_AREA_TABLES* levels,
                        const RUK_DVN_INK_SET* inkSet, RUK_MEM_POOL* pool);

// Hands every ink's dither state the value as its phase word: 0, or 1 for
// a refused screen.
int32_t SetScreenDitherPhase(SCREEN_OBJECT* screen, uint32_t value);

// The method's per-class tables: kind 1 the areas' RGB tables (type 3), kind
// 2 their CMYK tables (type 4), each class c taking area c's or, beyond the
// areas or where the area has none, area 0's, which must exist; then the
// direct-ink table of the holder. Kind 4 the areas' direct objects (NULL
// where area 0 has none); kinds 5 and 6 nothing. 0, or 1.
int32_t FillMethodTables(RUK_DVN_METHOD* method, const RUK_DVN_HALFTONE_OBJECTS* holder,
                         const RUK_DVN_AREA_TABLES* areaTables);
// FillMethodTables, then SetScreenLevels: 0, 1520021 for NULL arguments,
// 1520022, 1520023.
uint32_t ConversionFillTables(RUK_DVN_CONVERSION* conversion,
                              const RUK_DVN_HALFTONE_OBJECTS* holder,
                              const RUK_DVN_AREA_TABLES* areaTables, const RUK_DVN_INK_SET* inkSet,
                              RUK_MEM_POOL* pool);

// Per area below two and ink of the channel list with a set-up threshold t
// of its class: the row of the ink's calibrated level table that matches row
// t of the table (NearestTotalRow) into the inkThreshold word of the ink's
// output position in the area's colour table; 0 for areas from 2 on and
// inks without a threshold. Direct objects (type 17) are passed over. 0, or
// 1 for a missing table, a threshold beyond the rows, NULL arguments or an
// exhausted pool.
int32_t SetInkThresholdRows(const RUK_DVN_AREA_TABLES* areaTables, const RUK_DVN_SETUP* setup,
                            const RUK_DVN_INK_SET* inkSet, RUK_MEM_POOL* pool);

// The method-1 objects of a job, or NULL. The direct-ink table is laid out
// as the job's separation kernels read it, a node of their colour tables
// (values of the method's element size); for a method without them, as
// the block holds its values. NULL for the image's element_size above
// InkElement; a refused direct-ink block; the halving scale with a
// direct-ink table, an extra ink, the blank flag or a method kind of 4, 5
// or 6; a refused table step or dither-state step; refused threshold rows.
RUK_DVN_HALFTONE_OBJECTS* BuildHalftoneObjects(RUK_DVN_CONVERSION* conversion,
                                               const RUK_DVN_AREA_TABLES* areaTables,
                                               const RUK_DVN_IMAGE* image,
                                               const RUK_DVN_HALFTONE* halftone,
                                               const RUK_DVN_OPTION* option, RUK_DVN_SETUP* setup,
                                               const RUK_DVN_JOB_SETTING* setting,
                                               const RUK_DVN_INK_SET* inkSet, RUK_MEM_POOL* pool);

}  // namespace vorn::ht::dvn

#endif
