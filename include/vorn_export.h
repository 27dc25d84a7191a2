/* Export marker shared by the four libraries.
 *
 * Every library is built with hidden visibility; only functions declared
 * with VORN_EXPORT leave a shared library, and a version script restricts
 * the dynamic symbol table further to the library's own prefix. */
#ifndef VORN_EXPORT_H
#define VORN_EXPORT_H

#if defined(__GNUC__) || defined(__clang__)
#define VORN_EXPORT __attribute__((visibility("default")))
#else
#define VORN_EXPORT
#endif

#ifdef __cplusplus
#define VORN_EXTERN_C_BEGIN extern "C" {
#define VORN_EXTERN_C_END }
#else
#define VORN_EXTERN_C_BEGIN
#define VORN_EXTERN_C_END
#endif

#endif
