// The record bodies of the 34 tag types (see icc_decode_support.h for the
// contract). Internal to the tag decoders.
#ifndef VORN_HALFTONE_COLOUR_ICC_ICC_DECODER_BODIES_H
#define VORN_HALFTONE_COLOUR_ICC_ICC_DECODER_BODIES_H

#include <cstdint>

#include "halftone/colour/icc/icc_decode_support.h"

namespace vorn::colour::detail {

// Fixed fields and flat arrays (icc_tag_decoders.cpp).
int64_t ChrmBody(const TagInput& in, RecordOut& out);
int64_t ClroBody(const TagInput& in, RecordOut& out);
int64_t ClrtBody(const TagInput& in, RecordOut& out);
int64_t DataBody(const TagInput& in, RecordOut& out);
int64_t DtimBody(const TagInput& in, RecordOut& out);
int64_t MeasBody(const TagInput& in, RecordOut& out);
int64_t Sf32Body(const TagInput& in, RecordOut& out);
int64_t ScrnBody(const TagInput& in, RecordOut& out);
int64_t SigBody(const TagInput& in, RecordOut& out);
int64_t TextBody(const TagInput& in, RecordOut& out);
int64_t Uf32Body(const TagInput& in, RecordOut& out);
int64_t Ui08Body(const TagInput& in, RecordOut& out);
int64_t Ui16Body(const TagInput& in, RecordOut& out);
int64_t Ui32Body(const TagInput& in, RecordOut& out);
int64_t Ui64Body(const TagInput& in, RecordOut& out);
int64_t ViewBody(const TagInput& in, RecordOut& out);
int64_t XyzBody(const TagInput& in, RecordOut& out);
int64_t GrdiBody(const TagInput& in, RecordOut& out);
int64_t QxtnBody(const TagInput& in, RecordOut& out);
// CurvBody and ParaBody are declared with the support.

// Colour tables (icc_decoders_lut.cpp).
int64_t Mft2Body(const TagInput& in, RecordOut& out);
int64_t Mft1Body(const TagInput& in, RecordOut& out);
int64_t MabBody(const TagInput& in, RecordOut& out);
int64_t MbaBody(const TagInput& in, RecordOut& out);

// Texts and named colours (icc_decoders_text.cpp); DescBody and MlucBody
// are declared with the support.
int64_t CrdiBody(const TagInput& in, RecordOut& out);
int64_t NcolBody(const TagInput& in, RecordOut& out);
int64_t Ncl2Body(const TagInput& in, RecordOut& out);
int64_t PseqBody(const TagInput& in, RecordOut& out);
int64_t BfdBody(const TagInput& in, RecordOut& out);

// Trees of records (icc_decoders_tree.cpp).
int64_t DevsBody(const TagInput& in, RecordOut& out);
int64_t Rcs2Body(const TagInput& in, RecordOut& out);

}  // namespace vorn::colour::detail

#endif
