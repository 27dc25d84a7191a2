// Guarded string and memory routines, locks and sleeping.
//
// Every routine refuses a NULL pointer or a non-positive size by doing
// nothing and returning a neutral value; none of them throws.
#ifndef VORN_RESFILE_BASE_H
#define VORN_RESFILE_BASE_H

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "common/platform/platform.h"

namespace vorn::resfile {

// ---- Strings ----------------------------------------------------------------

// Copies src with its end mark into dst of `size` bytes. NULL dst or size 0:
// nothing. NULL src, or a src that does not fit (with its end mark): dst is
// emptied. Returns dst.
char* SafeStrCopy(char* dst, size_t size, const char* src);

// Formats into dst of `size` bytes. NULL dst, size 0 or NULL format: -1 and
// nothing written. A result that does not fit in size - 1 characters (or a
// format error): dst emptied and -1. Otherwise the number of characters.
int SafeVsnprintf(char* dst, size_t size, const char* format, va_list args);
int SafeSnprintf(char* dst, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));

// Length of text when its end mark lies within the first `limit` bytes:
// *length set and 0 returned. Otherwise (also for a NULL text) *length is 0
// and -1 is returned. Never reads beyond `limit` bytes.
int SafeStrLen(const char* text, size_t* length, size_t limit);

// Byte-wise comparison as unsigned characters: -1, 0 or 1. A NULL text
// sorts before every text; two NULL texts are equal.
int SafeStrCmp(const char* a, const char* b);
// strncmp with the same NULL rule.
int SafeStrNCmp(const char* a, const char* b, size_t n);
// atoi; 0 for NULL.
int SafeAtoi(const char* text);
// A whole text read as a decimal 32-bit number: an optional sign and digits,
// nothing else. False (out untouched) for anything else or a value outside
// the 32-bit range.
bool ParseInt32(std::string_view text, int32_t* out);
// Appends the UTF-16 form of the UTF-8 bytes to *out (see base.cpp for
// how stray and truncated sequences are treated). False when out is NULL or
// the text ends inside a run of stray continuation bytes.
bool Utf8ToUtf16(std::string_view text, std::vector<uint16_t>* out);

// ---- Memory -----------------------------------------------------------------

// malloc; NULL for a size below 1.
void* SafeMalloc(int64_t size);
// calloc; NULL for a size below 1 or a count * size that overflows.
void* SafeCalloc(size_t count, int64_t size);
// Frees a block: 0 for NULL, else 1.
int SafeFree(void* block);
// Copies n bytes when dst and src are set and n is at least 1.
void SafeMemCpy(void* dst, const void* src, int64_t n);
// Compares n bytes as unsigned: -1, 0, 1; 0 for n = 0. A NULL block sorts
// before every block.
int SafeMemCmp(const void* a, const void* b, size_t n);
// Zero-fills n bytes when block is set and n is at least 1: block, else NULL.
void* SafeMemSet(void* block, int64_t n);
// Fills n bytes with the low byte of value when block is set and n is not 0.
void SafeMemFill(void* block, int value, size_t n);

// ---- Locks and time -----------------------------------------------------------

// Enters the critical section (re-entrant for its owner) and returns 1; a
// NULL section gives 1 without locking; 0 when the section cannot be entered.
int EnterLock(platform::CriticalSection* lock);
// Leaves the critical section when it is set.
void LeaveLock(platform::CriticalSection* lock);
void SleepMs(uint32_t ms);

}  // namespace vorn::resfile

#endif
