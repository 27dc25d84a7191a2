# Warnings, floating-point and sanitizer settings for every target of the project.
add_compile_options(-Wall -Wextra -ffp-contract=off)

# LLVM's linker where it is installed (the test command installs it): it
# links a sanitizer tree's test programs about three times faster.
find_program(VORN_LLD ld.lld)
if(VORN_LLD)
  add_link_options(-fuse-ld=lld)
endif()

# The fuzz tree is a clang tree with AddressSanitizer and
# UndefinedBehaviorSanitizer; the tests and tools it builds beside the fuzz
# targets run under the same sanitizers.
if(VORN_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "The fuzz tree needs clang (CC=clang CXX=clang++)")
  endif()
  if(NOT VORN_SANITIZE)
    set(VORN_SANITIZE address,undefined)
  elseif(VORN_SANITIZE MATCHES "thread")
    message(FATAL_ERROR "The fuzz tree runs with address,undefined, not ${VORN_SANITIZE}")
  endif()
endif()

if(VORN_SANITIZE)
  add_compile_options(-fsanitize=${VORN_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${VORN_SANITIZE})
  # Kernel helpers are ordinary inline functions here, not forced into every
  # template instance (common/platform/force_inline.h): the kernel units
  # build about seven times faster at -O0.
  add_compile_definitions(VORN_NO_FORCED_INLINE)
endif()

# Coverage instrumentation for the fuzz targets to steer by: the libraries
# under test and the targets' own sources carry it (vorn_static_library,
# vorn_fuzz); tests, tools and benchmarks do not, nor do the kernel sources
# (vorn_kernel_sources). Only the fuzz targets link libFuzzer's main.
set(VORN_COVERAGE_OPTIONS "")
if(VORN_FUZZ)
  set(VORN_COVERAGE_OPTIONS -fsanitize=fuzzer-no-link)
endif()

# Shared libraries resolve every symbol at link time, except in clang
# sanitizer trees: there the sanitizer runtime is linked into the program
# only, and a shared library takes its symbols from it when loaded.
set(VORN_NO_UNDEFINED -Wl,--no-undefined)
if(VORN_SANITIZE AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  set(VORN_NO_UNDEFINED "")
endif()
