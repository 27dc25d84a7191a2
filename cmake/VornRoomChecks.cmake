# Tests of the include rules (cmake/VornTargets.cmake): each compiles a file
# that holds only one include, with the include directories that a room's
# library compiles its own sources with. A forbidden include must not be
# found; an allowed one compiles.

# vorn_room_check(<library> <header> FORBIDDEN|ALLOWED)
function(vorn_room_check library header rule)
  string(MAKE_C_IDENTIFIER "${library}_${header}" id)
  set(source ${CMAKE_BINARY_DIR}/room_checks/${id}.cpp)
  file(WRITE ${source} "#include \"${header}\"\n")
  add_test(NAME room_check_${id}
    COMMAND ${CMAKE_CXX_COMPILER} -std=c++20 -fsyntax-only
            "-I$<JOIN:$<TARGET_PROPERTY:${library},INCLUDE_DIRECTORIES>,;-I>" ${source}
    COMMAND_EXPAND_LISTS)
  set_tests_properties(room_check_${id} PROPERTIES LABELS rooms)
  if(rule STREQUAL "FORBIDDEN")
    # gcc and clang name the header they cannot find.
    set_tests_properties(room_check_${id} PROPERTIES
      PASS_REGULAR_EXPRESSION "${header}'?: No such file or directory|'${header}' file not found")
  elseif(NOT rule STREQUAL "ALLOWED")
    message(FATAL_ERROR "vorn_room_check: rule ${rule} is neither FORBIDDEN nor ALLOWED")
  endif()
endfunction()

# The modules see common/ only.
vorn_room_check(peldapi_impl core/diag/core_trace_log.h FORBIDDEN)
vorn_room_check(peldapi_impl common/resfile/page_record_trace.h ALLOWED)
vorn_room_check(vornht_impl core/params/param_ids.h FORBIDDEN)
vorn_room_check(vornht_impl weave/txif_instance.h FORBIDDEN)
vorn_room_check(zumod_impl core/pipeline/engine_module.h FORBIDDEN)
# The core's rooms see those below them only.
vorn_room_check(vorn_core_pipeline core/api/core_instance.h FORBIDDEN)
vorn_room_check(vorn_core_pipeline core/params/param_ids.h ALLOWED)
vorn_room_check(vorn_core_diag core/params/param_ids.h FORBIDDEN)
# common/ sees neither the core nor the rooms above its own.
vorn_room_check(vorn_resfile core/diag/core_trace_log.h FORBIDDEN)
vorn_room_check(vorn_platform common/codec/byte_cursor.h FORBIDDEN)
# The halftone rooms: front -> engines -> the shared engine room.
vorn_room_check(vornht_engine halftone/ruk/job/ruk_instance.h FORBIDDEN)
vorn_room_check(vornht_engine halftone/front/halftone_front.h FORBIDDEN)
vorn_room_check(vornht_ruk halftone/front/engine_adapter.h FORBIDDEN)
vorn_room_check(vornht_ruk halftone/ruk_dvn/dvn_instance.h FORBIDDEN)
vorn_room_check(vornht_ruk halftone/colour/lut_editor.h FORBIDDEN)
vorn_room_check(vornht_ruk halftone/engine/engine_callbacks.h ALLOWED)
vorn_room_check(vornht_dvn halftone/front/engine_adapter.h FORBIDDEN)
vorn_room_check(vornht_dvn halftone/engine/band_buffer.h ALLOWED)
vorn_room_check(vornht_colour halftone/engine/ruk_pool.h FORBIDDEN)
vorn_room_check(vornht_impl halftone/ruk/job/ruk_entries.h ALLOWED)
