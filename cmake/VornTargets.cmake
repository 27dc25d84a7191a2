# Helpers that keep the per-folder CMake files short.

# Rooms. The libraries' sources lie in rooms: folders of the tree such as
# common/platform, core/pipeline or weave, named by their path. Includes
# spell that path ("core/params/param_ids.h"), but no library sees the
# project root: each room has an include root of its own in the build tree
# that holds only a link to the room's folder, and a library sees the root of
# its own room, those of the libraries it links and include/. An include of a
# room that the library does not link fails to compile.

# Sets out to the include root of room (a folder relative to the project
# root), made at configure time.
function(vorn_room_root room out)
  if(NOT IS_DIRECTORY ${PROJECT_SOURCE_DIR}/${room})
    message(FATAL_ERROR "room ${room} is no folder of the tree")
  endif()
  string(REPLACE "/" "_" id "${room}")
  set(root ${CMAKE_BINARY_DIR}/rooms/${id})
  get_filename_component(parent ${root}/${room} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${room} ${root}/${room} SYMBOLIC)
  set(${out} ${root} PARENT_SCOPE)
endfunction()

# The libraries' sources compile in batches of VORN_UNITY_BATCH, each batch
# one translation unit, so that the headers they share are parsed once per
# batch: file-local names are therefore unique within a library. Kernel
# sources stay alone (vorn_kernel_sources, vorn_unity_skip).
option(VORN_UNITY_BUILD "Compile each library's sources in batches" ON)
set(VORN_UNITY_BATCH 8 CACHE STRING "Library sources compiled together in one unity source")

# Sources compiled alone, outside the batches: heavy kernels whose files
# keep helpers of their own.
function(vorn_unity_skip)
  set_property(SOURCE ${ARGN} PROPERTY SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()

# A static PIC library made of the sources listed (relative to the calling
# folder). Every source is named: a file is part of a target because its
# CMakeLists.txt says so, not because it lies in a folder. ROOM is the room
# the library serves (default: the calling folder); it sees that room, the
# rooms of LIBS and include/.
function(vorn_static_library name)
  cmake_parse_arguments(A "" "ROOM" "SOURCES;LIBS" ${ARGN})
  if(NOT A_SOURCES)
    message(FATAL_ERROR "vorn_static_library(${name}) lists no sources")
  endif()
  if(NOT A_ROOM)
    file(RELATIVE_PATH A_ROOM ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  vorn_room_root(${A_ROOM} root)
  add_library(${name} STATIC ${A_SOURCES})
  if(VORN_UNITY_BUILD)
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${VORN_UNITY_BATCH})
  endif()
  target_include_directories(${name} PUBLIC ${root} ${PROJECT_SOURCE_DIR}/include)
  # Fixture builders and tools are not what the fuzz targets test.
  string(FIND "${CMAKE_CURRENT_SOURCE_DIR}/" "${PROJECT_SOURCE_DIR}/tools/" in_tools)
  if(NOT in_tools EQUAL 0)
    target_compile_options(${name} PRIVATE ${VORN_COVERAGE_OPTIONS})
  endif()
  if(A_LIBS)
    target_link_libraries(${name} PUBLIC ${A_LIBS})
  endif()
endfunction()

# A thin shared library around an implementation library. Only symbols that
# start with one of the PREFIX words and carry the export macro are in its
# dynamic table: the version script makes every other symbol local, those of
# the static common libraries included. (The exports live in the
# implementation library, so archive symbols must not be hidden wholesale.)
# SOURCES are compiled into the shared library itself.
function(vorn_shared_library name)
  cmake_parse_arguments(A "" "IMPL" "PREFIX;SOURCES;LIBS" ${ARGN})
  set(map ${CMAKE_CURRENT_BINARY_DIR}/${name}.map)
  set(globals "")
  foreach(p IN LISTS A_PREFIX)
    string(APPEND globals "    ${p}*;\n")
  endforeach()
  # Written only when its text changes: the map is a link dependency, and a
  # new time stamp on every configure would relink the library each time.
  file(CONFIGURE OUTPUT ${map} CONTENT "{\n  global:\n${globals}  local:\n    *;\n};\n" @ONLY)
  if(NOT A_SOURCES)
    set(A_SOURCES ${PROJECT_SOURCE_DIR}/cmake/empty.cpp)
  endif()
  add_library(${name} SHARED ${A_SOURCES})
  target_link_libraries(${name} PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${A_IMPL}>" ${A_LIBS})
  # The common static libraries never export anything; the implementation
  # library's prefixed functions are what the version script lets out.
  target_link_options(${name} PRIVATE
    -Wl,--version-script=${map}
    -Wl,--exclude-libs,libvorn_platform.a:libvorn_codec.a:libvorn_resfile.a
    ${VORN_NO_UNDEFINED})
  set_target_properties(${name} PROPERTIES LINK_DEPENDS ${map})
endfunction()

# Kernel instances that no band path runs (the second engine's separation
# kernels: its jobs are selected and started, never halftoned): they build
# at -O1 without forced inlining in every tree, a fraction of the time of
# the band path's -O3 with every helper inlined. Their results are the same;
# only their speed differs. List them with vorn_kernel_sources as well.
function(vorn_cold_kernel_sources)
  if(NOT VORN_SANITIZE)
    set_property(SOURCE ${ARGN} APPEND PROPERTY COMPILE_OPTIONS -O1)
    set_property(SOURCE ${ARGN} APPEND PROPERTY COMPILE_DEFINITIONS VORN_NO_FORCED_INLINE)
  endif()
endfunction()

# Sources made of many instances of always-inlined kernel templates (the
# separation and dither kernels of every ink count). In sanitizer trees they
# compile at -O0, which takes about a third of the time of -O1 and keeps
# every check of the sanitizers. In the fuzz tree they carry no coverage
# instrumentation: their branches follow pixel values, not the structure of
# the inputs the fuzz targets mutate. Call it in the folder whose
# CMakeLists.txt lists them.
function(vorn_kernel_sources)
  vorn_unity_skip(${ARGN})
  if(VORN_SANITIZE)
    set_property(SOURCE ${ARGN} APPEND PROPERTY COMPILE_OPTIONS -O0)
  endif()
  if(VORN_FUZZ)
    set_property(SOURCE ${ARGN} APPEND PROPERTY COMPILE_OPTIONS -fno-sanitize=fuzzer-no-link)
  endif()
endfunction()
