/* Host page records: the page and band descriptions that the host hands to
 * the core, and that the core passes on to the halftone and weave modules.
 *
 * Each record is a C struct whose fields are laid out in the host's order
 * with native types (pointers are pointer-sized). */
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

/* One output group: inks that travel together to one output of the page. */
struct OUTGROUP {
    int32_t out_ink_num;        /* entries in p_out_ink_code, 0 to 20 */
    int32_t* p_out_ink_code;    /* ink codes or ink-group codes; never NULL */
    int32_t use_conv_num;       /* entries in p_use_conv_index, 1 to 10 */
    int32_t* p_use_conv_index;  /* indices into the page's CONV_INFO array */
};

/* The page: paper, output groups and colour-conversion-channel records. */
struct BASE_INFO {
    int32_t paper_size_id;           /* paper size number, at least 0 */
    int32_t paper_size_x;            /* paper width, at least 1 */
    int32_t paper_size_y;            /* paper height, at least 1 */
    int32_t out_group_info_num;      /* OUTGROUP records, 0 to 3 (0: one group of every ink) */
    OUTGROUP* p_out_group_info;      /* the output groups */
    int32_t color_conv_ch_info_num;  /* CCC records, 0 to 10 */
    CCC* p_color_conv_ch_info;       /* the colour-conversion-channel records */
};

/* One input image of a page. */
struct IMAGE_INFO {
    int32_t image_res_x;          /* horizontal resolution, at least 1 */
    int32_t image_res_y;          /* vertical resolution, at least 1 */
    int32_t image_size_x;         /* width in pixels, at least 1 */
    int32_t image_size_y;         /* height in lines, at least 1 */
    int32_t data_type;            /* kind of the samples: 1/-1 RGB, 2/-2 CMYK, 3/-3 ink planes, ... */
    int32_t data_ch_num;          /* entries in p_data_ch_code, 1 to 20 */
    int32_t* p_data_ch_code;      /* channel codes */
    int32_t bytes_for_next_pixel; /* byte distance between pixels; -1 and -2 mark packed planes */
};

/* A custom parameter that one conversion sets for itself. */
struct VORN_CUSTOM_PARAM {
    int32_t param_id;   /* public parameter id */
    int32_t num;        /* number of values, at least 1 */
    int32_t* the_value; /* the values */
};

/* One conversion: which image becomes which inks. */
struct CONV_INFO {
    int32_t image_index;               /* the IMAGE_INFO this conversion reads */
    int32_t out_ink_num;               /* entries in p_out_ink_code */
    int32_t* p_out_ink_code;           /* output ink codes or ink-group codes */
    int32_t color_reproduction;        /* colour reproduction number */
    int32_t custom_param_num;          /* entries in p_custom_param */
    VORN_CUSTOM_PARAM* p_custom_param; /* custom parameters */
};

/* One colour-conversion-channel record: the image whose channel holds, per
 * pixel, the value that selects a conversion. */
struct CCC {
    int32_t image_index;                /* the image that carries the channel */
    int32_t color_conv_index_value_num; /* entries in both arrays */
    int32_t* p_conv_info_index;         /* conversion indices */
    int32_t* p_color_conv_ch_value;     /* channel values 0 to 255 */
};

/* A rectangle of a band, in pixels of the page. */
typedef struct VORN_AREA_RECT {
    int32_t x0;
    int32_t y0;
    int32_t x1;
    int32_t y1;
} VORN_AREA_RECT;

/* One area of a band. */
struct AREA_INFO {
    VORN_AREA_RECT band_rect;
    VORN_AREA_RECT clip_rect;
};

/* One band bitmap: the band's lines of one image. */
struct BANDBMP_INFO {
    void* p_bits;                 /* the band's first line, or the list of one pointer per channel */
    int32_t bytes_for_next_line;  /* at least 1 */
    int32_t area_info_index;      /* the AREA_INFO the bitmap belongs to */
};

VORN_EXTERN_C_END

#endif
