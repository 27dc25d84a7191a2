// The table set of a job: the resources a job start matches against the
// key/value information table and reads (colour tables, SMB tables, ink
// segments, screens, dot values). It lives only during the job start.
//
// These steps come with the resource fetching; until then loading fails.
#ifndef VORN_HALFTONE_RUK_TABLE_SET_H
#define VORN_HALFTONE_RUK_TABLE_SET_H

#include <cstdint>

#include "halftone/ruk/ruk_instance.h"

namespace vorn::ht {

// Creates and loads the job's table set and builds the job's ink set (the
// halftone record's output_type and bit_per_color with the table set's black
// code) into job->tableSet and job->inkSet: 0, or non-zero with the cause
// recorded.
uint32_t LoadJobTables(RUK_JOB_CONTEXT* job);
// The general double-gamma end points of the job's first colour table into
// instance->gammaEnds, and the per-ink ones of its SMB table into
// instance->inkGammaEnds; -1 where a value is not available.
void ReadDoubleGammaEnds(RUK_JOB_CONTEXT* job);
void ReadInkDoubleGamma(RUK_JOB_CONTEXT* job);
// Releases the set and everything it holds: 0, or the first failing code.
uint32_t ReleaseTableSet(RUK_TABLE_SET* tableSet);

}  // namespace vorn::ht

#endif
