// The second-generation engine instance. It is the first block of its own
// pool: created from the image, halftone and option records and the engine
// callback table, it takes its set-up values, starts one job, and is
// deleted with everything its job built by destroying the pool.
#ifndef VORN_HALFTONE_RUK_DVN_DVN_INSTANCE_H
#define VORN_HALFTONE_RUK_DVN_DVN_INSTANCE_H

#include <cstdint>

#include "halftone/engine/engine_callbacks.h"
#include "halftone/engine/ruk_pool.h"
#include "halftone/ruk_dvn/dvn_ink_set.h"
#include "halftone/ruk_dvn/dvn_records.h"
#include "halftone/ruk_dvn/dvn_setup.h"
#include "halftone/ruk_dvn/job_objects.h"

namespace vorn::ht::dvn {

struct RUK_DVN_INSTANCE {
  RUK_MEM_POOL* pool;
  RUK_DVN_INK_SET* inkSet;                   // the job's, NULL until the job start
  RUK_DVN_CONVERSION* conversion;            // NULL until the job start
  METHOD_FOUR_OBJECT* methodFour;            // NULL unless built
  SLUT_OBJECT* slut;                         // NULL unless built
  RUK_DVN_HALFTONE_OBJECTS* halftoneObjects; // NULL unless built
  RUK_DVN_AREA_TABLES* areaTables;           // a zero-filled placeholder until the job start
  RUK_DVN_IMAGE image;
  RUK_DVN_HALFTONE halftone;
  // Its printer_id, calib_table and user_spec_color point to pool copies
  // (NULL where the caller gave none); the job start frees the first two
  // once the resources are loaded.
  RUK_DVN_OPTION option;
  ENGINE_CALLBACKS callbacks;
  int32_t mode;      // conversion method: 1, 2 or 4
  int32_t area_num;  // per-area records exist for 0..area_num - 1
  RUK_DVN_SETUP setup;
  // Set once a job start has begun to build: the instance then serves no
  // further job start.
  int32_t jobStarted;
};

// Copies of the 11-word halftone record and of the 13-entry callback table.
void CopyRecord11(RUK_DVN_HALFTONE* to, const RUK_DVN_HALFTONE* from);
void CopyRecord13(ENGINE_CALLBACKS* to, const ENGINE_CALLBACKS* from);

}  // namespace vorn::ht::dvn

#endif
