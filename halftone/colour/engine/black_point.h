// Black points of the profiles of an output step, for black-point
// compensation: the source black point (the darkest colour a source profile
// can describe) and the destination black point (the darkest colour a
// destination profile reproduces), after the detection of ISO 18619. A
// profile may carry both per intent in the private tag "qxtn"; otherwise a
// table profile's black is read from the corner of its colour table, or
// found by a round trip through the profile (out to the device and back to
// the connection space) with a least-squares fit of the shadow region.
//
// Lab triples here are normalised: L' = L*/100, a' = (a* + 128)/255,
// b' = (b* + 128)/255; the neutral black is (0, 128/255, 128/255). A black
// point record holds L', X, Y, Z (D50, Y of white 1), each over 65536.
#ifndef VORN_HALFTONE_COLOUR_ENGINE_BLACK_POINT_H
#define VORN_HALFTONE_COLOUR_ENGINE_BLACK_POINT_H

#include <cstdint>

#include "halftone/colour/engine/profile_step.h"
#include "halftone/colour/icc/icc_profile.h"
#include "halftone/colour/tables/table_records.h"

namespace vorn::colour {

inline constexpr double kNeutralAB = 128.0 / 255.0;

// The two profile uses of a round trip: `outward` in the output direction
// (connection space to device) with its intent, then `back` in the input
// direction (device to connection space) with its intent.
struct ROUND_TRIP_PAIR {
  CMM_PROFILE* outward;
  int32_t outwardIntent;
  CMM_PROFILE* back;
  int32_t backIntent;
};

// The black points of a profile for an intent, with the profile's
// connection-space and data colour-space codes. A failed version, class or
// tag read ends the detection with that code and leaves *out unchanged.
int32_t SourceBlackPoint(CMM_PROFILE* profile, int32_t intent, int32_t pcs, int32_t dataSpace, BLACK_POINT* out);
int32_t DestinationBlackPoint(CMM_PROFILE* profile, int32_t intent, int32_t pcs, int32_t dataSpace,
                             BLACK_POINT* out);

// The starting black of a destination: neutral for Lab data, the perceptual
// black of a CMYK profile at intent 1, else the table corner.
int32_t InitialBlackPoint(CMM_PROFILE* profile, int32_t intent, int32_t pcs, int32_t dataSpace, double lab[3]);
// The black of a round trip out through the intent's table and back through
// the relative-colorimetric one, fitted in the shadows.
int32_t RoundTripBlackPoint(CMM_PROFILE* profile, int32_t intent, int32_t pcs, int32_t dataSpace, double lab[3]);
// The black read from the intent's A2B colour table: its first grid point
// for RGB and grey data, its last (all inks at maximum) for CMYK data. What
// cannot be read leaves the neutral black.
int32_t BlackPointFromTable(CMM_PROFILE* profile, int32_t intent, int32_t pcs, int32_t dataSpace, double lab[3]);

// 1 when the intent's A2B (direction kStepInput) or B2A (kStepOutput) tag
// decodes to a lut8, lut16, lutAtoB or lutBtoA table; 0 otherwise.
int32_t HasTableForIntent(CMM_PROFILE* profile, int32_t intent, int32_t direction);

// Samples the round trip of the pair into *table (17 points per input, Lab
// to Lab). kEngineErrArgument for a NULL pair, profile or table;
// kEngineErrMemory with nothing kept when memory runs out.
int32_t BuildRoundTripTable(const ROUND_TRIP_PAIR* pair, CMM_LUT* table);
void FreeRoundTripTable(CMM_LUT* table);

// One normalised Lab triple through a Lab-to-Lab table; with Lab version 2
// the values pass the version-2 encoding on the way in and out.
// kEngineErrArgument for a NULL table or one that is not 3 to 3 with data.
int32_t ConvertOneLab(const CMM_LUT* table, int32_t labVersion, const double in[3], double out[3]);

// The root of the least-squares quadratic through n points, limited to
// 0..50; 0 for fewer than 4 points, a singular system or no real root.
double RootOfQuadraticFit(int32_t n, const double* x, const double* y);

}  // namespace vorn::colour

#endif
