/* The public headers compile as C and their callback types accept plain C
 * functions of the documented shapes. */
#include <string.h>

#include "htif.h"
#include "txif.h"
#include "vorn_debug_logger.h"
#include "vorn_param_callbacks.h"
#include "vornkg.h"
#include "zuif.h"

/* Main stores this one stub in both the halftone and the weave record, so its signature has to
   suit both fields. It clears all three outputs, so a caller would see a null value of size 0
   along with the return code 0. */
static uint32_t get_value(void* store, uint32_t id, void** value, uint32_t* element_size,
                          uint32_t* type)
{
    (void)store;
    (void)id;
    *value = NULL;
    *element_size = 0;
    *type = 0;
    return 0;
}

static uint32_t set_value(void* store, uint32_t id, const void* values, uint32_t count)
{
    (void)store;
    (void)id;
    (void)values;
    return count;
}

static uint32_t raster_out(void* param, const uint8_t* data, uint32_t size)
{
    (void)param;
    (void)data;
    return size;
}

static uint32_t tagged_out(void* param, const uint8_t* data, uint32_t size, uint32_t tag)
{
    (void)param;
    (void)data;
    (void)tag;
    return size;
}

static uint32_t plane_out(void* param, uint8_t** pp_data, int32_t ink_num,
                          const uint32_t* p_ink_order, const VORN_RECT* p_data_rect,
                          int32_t bit_per_pixel, int32_t bytes_for_next_line, int32_t layer_number)
{
    (void)param;
    (void)pp_data;
    (void)p_ink_order;
    (void)bit_per_pixel;
    (void)bytes_for_next_line;
    (void)layer_number;
    /* Yields 1 or 0. Reading these two parameters here is why they have no void cast above. */
    return p_data_rect != NULL && ink_num > 0;
}

_Static_assert(sizeof(VORN_HANDLE) == 4, "the host handle is a 32-bit id");
_Static_assert(sizeof(HTIF_HANDLE) == sizeof(void*), "module handles are pointer-sized");
/* The operand of sizeof is not evaluated, so the null pointer is never followed. Array size over
   pointer size gives the element count, 2 * 20 = 40. */
_Static_assert(sizeof(((HT_DO_OUTPUT*)0)->outputLine) / sizeof(uint8_t*) == 40,
               "two lines of up to 20 inks");
_Static_assert(sizeof(((HT_DO_OUTPUT*)0)->inkCode) / sizeof(int32_t) == 20, "20 ink codes");
_Static_assert(sizeof(((HT_DO_PARAM*)0)->inputData) / sizeof(uint8_t*) == 20,
               "20 input channels");
_Static_assert(sizeof(((HT_INIT_PARAM*)0)->message_buffer) == sizeof(void*),
               "the message buffer travels as a pointer");
/* Together with the next check this pins the layer bits: the two sums share only 0x7F000000, so
   0x00100000 must come from the halftone layer and 0x00200000 from the output layer. */
_Static_assert((VORN_ERR_INTERNAL | VORN_LAYER_HALFTONE) == UINT32_C(0x7F100000),
               "halftone engine codes");
_Static_assert((VORN_ERR_INTERNAL | VORN_LAYER_OUTPUT) == UINT32_C(0x7F200000),
               "weave engine codes");

int main(void)
{
    HT_INIT_PARAM init = {0};
    TXIF_INIT_PARAM tx = {0};
    struct CDebugLogger logger;
    /* These initialisations are the test itself: a stub whose signature differs from the callback
       type draws a compiler diagnostic. */
    SPOOL_FUNC spool = raster_out;
    SPOOL_FUNC_TAGGED tagged = tagged_out;
    CallBack_Halftone halftone = plane_out;
    CallBack_InkAmount ink_amount = plane_out;

    /* Clears the whole record first, so every field not set below is zero. */
    memset(&logger, 0, sizeof logger);
    logger.flags = VORN_LOG_API | VORN_LOG_CMC_C;
    init.debug_settings = &logger;
    tx.log = &logger;
    init.get_value_func = get_value;
    init.set_value_func = set_value;
    tx.m_getValueFunc = get_value;
    tx.rasterOut = raster_out;
    (void)spool;
    (void)tagged;
    (void)halftone;
    (void)ink_amount;
    /* Both fields were given get_value, so the program exits with 0. */
    return init.get_value_func == tx.m_getValueFunc ? 0 : 1;
}
