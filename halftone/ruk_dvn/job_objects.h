// The objects a job start builds for an instance, each by its own part of
// the engine, and the steps and queries that reach them. A step that fails
// stops the job start with its code; a query of an object the job has not
// built gives its code for a missing object.
#ifndef VORN_HALFTONE_RUK_DVN_JOB_OBJECTS_H
#define VORN_HALFTONE_RUK_DVN_JOB_OBJECTS_H

#include <cstdint>

#include "halftone/ruk_dvn/dvn_ink_set.h"
#include "halftone/ruk_dvn/dvn_records.h"

namespace vorn::ht::dvn {

struct RUK_DVN_INSTANCE;
struct RUK_DVN_TABLE_SET;
struct RUK_DVN_CONVERSION;
struct RUK_DVN_HALFTONE_OBJECTS;  // conversion method 1
struct SLUT_OBJECT;               // conversion method 2
struct METHOD_FOUR_OBJECT;        // conversion method 4
struct RUK_DVN_COLOUR_PAIR;
struct RUK_DVN_SML_SOURCE;
struct RUK_DVN_DITHER_SOURCE;
struct slut_general_value;

// What each area of a job draws on; at creation a zero-filled placeholder.
struct RUK_DVN_AREA_TABLES {
  RUK_DVN_COLOUR_PAIR** colourObjects;  // area_num, for methods with a channel code
  RUK_DVN_SML_SOURCE* smlSources[2];    // variant 0 (SMB), variant 1 (bSMB)
  RUK_DVN_DITHER_SOURCE* ditherSources;
  int32_t areaCount;
  int32_t doubleGamma0;
  int32_t doubleGamma255;
};

// The objects of one job start, handed from step to step; the instance
// takes them when the steps up to the method objects have succeeded.
struct RUK_DVN_JOB {
  RUK_DVN_INSTANCE* instance;
  RUK_DVN_JOB_SETTING* setting;
  RUK_DVN_TABLE_SET* tableSet;
  RUK_DVN_INK_SET* inkSet;
  RUK_DVN_CONVERSION* conversion;
  RUK_DVN_AREA_TABLES* areaTables;
  RUK_DVN_HALFTONE_OBJECTS* halftoneObjects;
  SLUT_OBJECT* slut;
  METHOD_FOUR_OBJECT* methodFour;
};

// ---- Job-start steps: 0, or the job start's code for the step ----

// The table set and the job's ink set from the resources: 60003.
uint32_t LoadJobResources(RUK_DVN_JOB* job);
// The conversion object: 60004.
uint32_t BuildJobConversion(RUK_DVN_JOB* job);
// The area tables: 60005.
uint32_t BuildJobAreaTables(RUK_DVN_JOB* job);
// The method objects of methods 1, 2 and 4: 60006, 60007, 60008.
uint32_t BuildJobHalftoneObjects(RUK_DVN_JOB* job);
uint32_t BuildJobSlutObject(RUK_DVN_JOB* job);
uint32_t BuildJobMethodFourObject(RUK_DVN_JOB* job);
// Hands the table set back: 60010.
uint32_t ReleaseJobTableSet(RUK_DVN_JOB* job);

// ---- Queries of a job's objects ----

// The screen object's answers through the conversion object: 0, or 1520031
// (BRS), 1520011 (data shift), 1520041 (page start) without a conversion
// object, or the screen object's refusal.
uint32_t ConversionSetBRS(RUK_DVN_CONVERSION* conversion, const int32_t* record);
uint32_t ConversionSetDataShift(RUK_DVN_CONVERSION* conversion, const int32_t* record,
                                const RUK_DVN_INK_SET* inkSet);
uint32_t ConversionStartPage(RUK_DVN_CONVERSION* conversion);
// The SLUT summary and image: 1150000 / 1160000 for a NULL argument,
// 1150001 / 1160001 without a SLUT object.
uint32_t FillSlutGeneralValue(const RUK_DVN_INSTANCE* instance, slut_general_value* out);
uint32_t GetSlutImage(const RUK_DVN_INSTANCE* instance, void** image, uint32_t* size);
// The double-gamma query of an area: 0, or 92503 when an object or output
// is missing, 92502 for a negative area, 92504-92509 from the objects.
uint32_t QueryDoubleGamma(const RUK_DVN_AREA_TABLES* areaTables,
                          const RUK_DVN_CONVERSION* conversion, const RUK_DVN_INK_SET* inkSet,
                          int32_t area, int32_t selector, int32_t* dgLut0, int32_t* dgLut255,
                          int32_t* dgSml0, int32_t* dgSml255, int32_t* dgDec0,
                          int32_t* dgDec255);

}  // namespace vorn::ht::dvn

#endif
