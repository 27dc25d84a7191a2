/* Parameter callbacks: how a module reads and writes the core's parameter
 * store. The core hands both functions, bound to the store of its instance,
 * to the halftone module (HT_INIT_PARAM) and the read callback to the weave
 * module (TXIF_INIT_PARAM) and the command-resource reader. */
#ifndef VORN_PARAM_CALLBACKS_H
#define VORN_PARAM_CALLBACKS_H

#include <stddef.h>
#include <stdint.h>

#include "vorn_export.h"

VORN_EXTERN_C_BEGIN

/* Value types of a parameter, as the read callback reports them through its
 * u32 type word (compare as int32_t). The element size the read callback
 * reports is 1 for text, byte arrays and booleans, 4 for 32-bit integers. */
#define VORN_VALUE_TYPE_STR          (-4) /* "STR*": zero-terminated text, stored with its zero */
#define VORN_VALUE_TYPE_UINT08_ARRAY (-3) /* "UINT08*": array of unsigned bytes */
#define VORN_VALUE_TYPE_SINT32_ARRAY (-1) /* "SINT32*": array of signed 32-bit integers */
#define VORN_VALUE_TYPE_SINT32       1    /* "SINT32": one signed 32-bit integer */
#define VORN_VALUE_TYPE_BOOL         2    /* "BOOL": one 32-bit word, 0 or 1; read its low byte */

/* Read a parameter by internal id. Returns the element count, 0 when the
 * parameter is absent or holds no value, or when store or an out-pointer is
 * NULL. All three outputs are cleared first; on success *value points at the
 * stored elements inside the store (no copy), valid until the parameter is
 * written again. Writes through *value change the stored value in place. */
typedef uint32_t (*VORN_GET_VALUE_CALLBACK)(void* store, uint32_t id, void** value,
                                            uint32_t* element_size, uint32_t* type);

/* Write count elements of the parameter's own value type (no access check,
 * no dependent updates). NULL values or count 0 empty the parameter where its
 * type allows it. Returns count on success, 0 when the store refuses. */
typedef uint32_t (*VORN_SET_VALUE_CALLBACK)(void* store, uint32_t id, const void* values,
                                            uint32_t count);

VORN_EXTERN_C_END

#endif
