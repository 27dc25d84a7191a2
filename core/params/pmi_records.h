// Records in which the print-mode resource hands parameter descriptions,
// per-mode description changes and print-mode values to the core. The
// records lie at the start of a caller's buffer and their pointers point at
// variable data behind them in the same buffer. That data is packed without
// alignment, so readers copy the pointed-to values with memcpy.
#ifndef VORN_CORE_PARAMS_PMI_RECORDS_H
#define VORN_CORE_PARAMS_PMI_RECORDS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Public id that asks the parameter manager's built-in table for the id. */
#define PMI_PUBLIC_ID_FROM_TABLE (-9999)

/* Description of one parameter of the store. */
typedef struct ParamIDInfo {
    uint32_t internal_id;
    int32_t public_id;         /* PMI_PUBLIC_ID_FROM_TABLE: from the built-in table */
    int32_t type;              /* value type of the store */
    uint32_t access;
    uint32_t value_check;
    int32_t* ranges;           /* range_num pairs {min, max} */
    uint32_t range_num;
    int32_t* values_allowed;
    uint32_t values_allowed_num;
    uint32_t count_check;
    int32_t* count_ranges;     /* count_range_num pairs {min, max} */
    uint32_t count_range_num;
    uint32_t empty_allowed;    /* low byte used */
    char* name;                /* zero-terminated */
    uint32_t default_count;
    void* default_value;       /* default_count elements of the parameter's type */
} ParamIDInfo;

/* The change one print mode makes to one parameter's description. */
typedef struct PmParamIDInfo {
    uint32_t internal_id;
    uint32_t has_value_check;
    uint32_t value_check;
    int32_t* ranges;
    uint32_t range_num;
    int32_t* values_allowed;
    uint32_t values_allowed_num;
    uint32_t has_count_check;
    uint32_t count_check;
    int32_t* count_ranges;
    uint32_t count_range_num;
    uint32_t empty_allowed;
    uint32_t has_default;
    uint32_t default_count;
    void* default_value;
} PmParamIDInfo;

/* One value a print mode supplies when it is selected. */
typedef struct PmInfoValue {
    uint32_t id;
    int32_t* values;           /* count 32-bit values; NULL when count is 0 */
    uint32_t count;
} PmInfoValue;

#ifdef __cplusplus
}
#endif

#endif
