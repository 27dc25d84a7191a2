/* Interface of the ink-consumption module zumod.
 *
 * The core loads the module by path and binds its Zu exports by name
 * (pointer types PFN_<export name>). An instance estimates the ink a job
 * uses from the dot counts of its pages. Every export returns a signed
 * result: 0 success, 1 unusable resource, 2 NULL instance or bad argument,
 * 4 call not allowed in the instance's state, -1 or another module code for
 * other failures. An instance is driven by one caller at a time. */
#ifndef ZUIF_H
#define ZUIF_H

#include <stddef.h>
#include <stdint.h>

#include "vorn_export.h"

VORN_EXTERN_C_BEGIN

/* Parameter ids. Bits 16-23 select the element type; all of these hold
 * signed 32-bit integers. */
#define ZUIDS32_ZU_VERSION               UINT32_C(0x01010001) /* read only: module version */
#define ZUIDS32_ZU_PARAM_RESET           UINT32_C(0x01010002) /* set: reload the resource file */
#define ZUIDS32_ZU_INK_ORDER             UINT32_C(0x01010003) /* ink codes in dot-count order */
#define ZUIDS32_ZU_INK_AMOUNT            UINT32_C(0x01010004) /* job result: one amount per ink */
#define ZUIDS32_ZU_PRINT_UNIT            UINT32_C(0x01010005) /* selects the print mode */
#define ZUIDS32_ZU_PRINT_RESOLUTION_X    UINT32_C(0x01010006)
#define ZUIDS32_ZU_PRINT_RESOLUTION_Y    UINT32_C(0x01010007)
#define ZUIDS32_ZU_PRINT_PASS            UINT32_C(0x01010008)
#define ZUIDS32_ZU_PRINT_VSD             UINT32_C(0x01010009)
#define ZUIDS32_ZU_SOURCE_RESOLUTION_X   UINT32_C(0x0101000A) /* image dots per inch */
#define ZUIDS32_ZU_SOURCE_RESOLUTION_Y   UINT32_C(0x0101000B)
#define ZUIDS32_ZU_IMAGE_SIZE_X          UINT32_C(0x0101000C) /* image size in dots */
#define ZUIDS32_ZU_IMAGE_SIZE_Y          UINT32_C(0x0101000D)
#define ZUIDS32_ZU_SPECIAL_PRINT_MODE    UINT32_C(0x0101000E)
#define ZUIDS32_ZU_CRS_RATE              UINT32_C(0x0101000F)
#define ZUIDS32_ZU_PRINT_BI_DIRECTION    UINT32_C(0x01010010) /* 1: both directions */
#define ZUIDS32_ZU_PRINT_EDGE_QUALITY    UINT32_C(0x01010011)
#define ZUIDS32_ZU_LOWEST_SDK_VERSION    UINT32_C(0x01010012) /* resource entry only */
#define ZUIDS32_ZU_CALCULATOR_TYPE       UINT32_C(0x01010013) /* resource entry only */

/* Creates an instance from the module's resource file; on success the
 * handle is written through instance, else it is left unchanged. */
VORN_EXPORT int32_t ZuCreateInstance(void** instance, const char* resourcePath);
typedef int32_t (*PFN_ZuCreateInstance)(void** instance, const char* resourcePath);

/* Deletes the instance in any state; NULL is accepted. Always 0. */
VORN_EXPORT int32_t ZuDeleteInstance(void* instance);
typedef int32_t (*PFN_ZuDeleteInstance)(void* instance);

VORN_EXPORT int32_t ZuStartJob(void* instance);
typedef int32_t (*PFN_ZuStartJob)(void* instance);

/* Computes the job's amount per ink into ZUIDS32_ZU_INK_AMOUNT. */
VORN_EXPORT int32_t ZuEndJob(void* instance);
typedef int32_t (*PFN_ZuEndJob)(void* instance);

VORN_EXPORT int32_t ZuStartPage(void* instance);
typedef int32_t (*PFN_ZuStartPage)(void* instance);

/* Adds the page to the job. */
VORN_EXPORT int32_t ZuEndPage(void* instance);
typedef int32_t (*PFN_ZuEndPage)(void* instance);

VORN_EXPORT int32_t ZuStartRepeatMode(void* instance);
typedef int32_t (*PFN_ZuStartRepeatMode)(void* instance);

VORN_EXPORT int32_t ZuEndRepeatMode(void* instance);
typedef int32_t (*PFN_ZuEndRepeatMode)(void* instance);

/* Stores num values under id; NULL data or num 0 erases it. */
VORN_EXPORT int32_t ZuSetValue(void* instance, uint32_t id, const void* data, int32_t num);
typedef int32_t (*PFN_ZuSetValue)(void* instance, uint32_t id, const void* data, int32_t num);

/* Copies up to *num values of id into out (NULL: size query) and sets *num
 * to the stored count, which may exceed the capacity given. num may be NULL
 * only for ZUIDS32_ZU_VERSION; otherwise the call is refused with 2. */
VORN_EXPORT int32_t ZuGetValue(void* instance, uint32_t id, void* out, uint32_t* num);
typedef int32_t (*PFN_ZuGetValue)(void* instance, uint32_t id, void* out, uint32_t* num);

/* Adds numInks x 3 dot counters to the current page, one triple per ink in
 * the order of ZUIDS32_ZU_INK_ORDER, from dot size 3 down to dot size 1
 * (a 1-bit page's {count, 0, 0} counts as dot size 3). Inks beyond the
 * resource's are ignored; a negative numInks is refused with 2. */
VORN_EXPORT int32_t ZuAddDotCount(void* instance, int32_t numInks, const uint64_t* counts);
typedef int32_t (*PFN_ZuAddDotCount)(void* instance, int32_t numInks, const uint64_t* counts);

VORN_EXTERN_C_END

#endif
