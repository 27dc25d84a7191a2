// The objects a job start builds from its table set: the halftone set-up
// (always), the table image (creation-mode bit 1) and the set-up image
// (creation-mode bit 2). Each builder reads the instance's records, the
// table set, band processor and ink set of the job, and answers NULL on
// failure (the cause recorded).
//
// The builders come with the colour tables, level tables and screens; until
// then each answers NULL.
#ifndef VORN_HALFTONE_RUK_JOB_BUILDERS_H
#define VORN_HALFTONE_RUK_JOB_BUILDERS_H

#include "halftone/ruk/ruk_instance.h"

namespace vorn::ht {

struct SEP_LUT;
struct RUK_GREY_TABLE;

RUK_HALFTONE_SETUP* BuildHalftoneSetup(RUK_JOB_CONTEXT* job);
RUK_TABLE_IMAGE* BuildTableImage(RUK_JOB_CONTEXT* job);
RUK_SETUP_IMAGE* BuildSetupImage(RUK_JOB_CONTEXT* job);
// The direct-ink table of a halftone set-up (from the option's
// user_spec_color block); NULL without one or for NULL.
const void* GetHalftoneSetupDirectInk(const RUK_HALFTONE_SETUP* setup);
// The separation LUT of input kind 3 (RGB) or 4 (CMYK) of table entry 0 or 1
// of a halftone set-up; NULL without one or for NULL.
const SEP_LUT* GetHalftoneSetupSepLut(const RUK_HALFTONE_SETUP* setup, int32_t entry,
                                      int32_t inputKind);
// The grey table of table entry 0 or 1 of a halftone set-up; NULL without
// one or for NULL.
const RUK_GREY_TABLE* GetHalftoneSetupGreyTable(const RUK_HALFTONE_SETUP* setup, int32_t entry);

}  // namespace vorn::ht

#endif
