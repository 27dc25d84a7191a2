// Opens and closes a region of code compiled for AVX2 inside a file built
// for the base machine. GCC takes the target as an option pragma, clang as
// an attribute applied to every function of the region; callers pick the
// region's rows at run time by the processor's features.
#pragma once

#if defined(__clang__)
#define VORN_WIDE_ROWS_BEGIN \
  _Pragma("clang attribute push(__attribute__((target(\"avx2\"))), apply_to = function)")
#define VORN_WIDE_ROWS_END _Pragma("clang attribute pop")
#else
#define VORN_WIDE_ROWS_BEGIN _Pragma("GCC push_options") _Pragma("GCC target(\"avx2\")")
#define VORN_WIDE_ROWS_END _Pragma("GCC pop_options")
#endif
