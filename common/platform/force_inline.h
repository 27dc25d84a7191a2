// Forced inlining for the kernel templates: every helper of a kernel's step
// is inlined into its walk, so that the step's state stays in registers.
// Sanitizer trees (VORN_NO_FORCED_INLINE) build the helpers as ordinary
// inline functions: forcing every helper into every template instance makes
// those units several times slower to build at -O0, and inlining changes
// nothing the sanitizers check.
#ifndef VORN_COMMON_PLATFORM_FORCE_INLINE_H
#define VORN_COMMON_PLATFORM_FORCE_INLINE_H

#ifdef VORN_NO_FORCED_INLINE
#define VORN_FORCE_INLINE inline
#define VORN_FORCE_INLINE_LAMBDA
#else
#define VORN_FORCE_INLINE [[gnu::always_inline]] inline
#define VORN_FORCE_INLINE_LAMBDA __attribute__((always_inline))
#endif

#endif  // VORN_COMMON_PLATFORM_FORCE_INLINE_H
