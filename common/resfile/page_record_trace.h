// Structure dumps of the host's page records for the core's export trace and
// the weave module's call trace: each
// appends its lines to the file at path, every line with `indent` tabs in
// front.
//
// The records are the host's, traced before they are checked: counts are
// printed as given, but no more entries are read than the page can hold
// (3 output groups, 10 CCC records, images and conversions, 20 codes per
// list, 20 custom parameters, 160 values per custom parameter).
#ifndef VORN_RESFILE_PAGE_RECORD_TRACE_H
#define VORN_RESFILE_PAGE_RECORD_TRACE_H

#include <cstdint>

#include "vorn_host_records.h"

namespace vorn::resfile {

void TraceBaseInfo(const char* path, const BASE_INFO* base, int indent);
void TraceCccInfo(const char* path, int32_t count, const CCC* records, int indent);
void TraceImageInfo(const char* path, int32_t count, const IMAGE_INFO* images, int indent);
void TraceConvInfo(const char* path, int32_t count, const CONV_INFO* convs, int indent);

}  // namespace vorn::resfile

#endif
