/* Host page records: the page and band descriptions that the host hands to
 * the core, and that the core passes on to the halftone and weave modules.
 *
 * Only the tags are declared here; the record layouts follow with the page
 * description checks. Each record is a C struct whose fields are laid out in
 * the host's order with native types (pointers are pointer-sized). */
#ifndef VORN_HOST_RECORDS_H
#define VORN_HOST_RECORDS_H

#include <stddef.h>
#include <stdint.h>

#include "vorn_export.h"

VORN_EXTERN_C_BEGIN

/* Most entries of an ink list or channel list. */
#define VORN_INK_NUM_MAX 20

typedef struct BASE_INFO BASE_INFO;                 /* paper, output groups, CCC records */
typedef struct OUTGROUP OUTGROUP;                   /* one output group */
typedef struct CCC CCC;                             /* one colour-conversion-channel record */
typedef struct IMAGE_INFO IMAGE_INFO;               /* one input image */
typedef struct CONV_INFO CONV_INFO;                 /* one conversion: image to inks */
typedef struct VORN_CUSTOM_PARAM VORN_CUSTOM_PARAM; /* custom parameter of a conversion */
typedef struct AREA_INFO AREA_INFO;                 /* band and clip rectangle of one area */
typedef struct BANDBMP_INFO BANDBMP_INFO;           /* one band bitmap */

VORN_EXTERN_C_END

#endif
