# Run by `cmake --install` (cmake/VornInstall.cmake): writes the pkg-config
# file of one library for the prefix of this installation and installs it.
# Set by the caller: vorn_pc_name, vorn_pc_description, vorn_pc_module_vars,
# vorn_pc_libdir, vorn_pc_includedir, vorn_pc_version, vorn_pc_template,
# vorn_pc_stage.
set(vorn_pc_prefix "${CMAKE_INSTALL_PREFIX}")
string(REGEX REPLACE "(.)/+$" "\\1" vorn_pc_prefix "${vorn_pc_prefix}")
foreach(v libdir includedir)
  if(NOT IS_ABSOLUTE "${vorn_pc_${v}}")
    set(vorn_pc_${v} "\${prefix}/${vorn_pc_${v}}")
  endif()
endforeach()
set(vorn_pc_dest "${vorn_pc_libdir}")
string(REPLACE "\${prefix}" "${vorn_pc_prefix}" vorn_pc_dest "${vorn_pc_dest}")
configure_file("${vorn_pc_template}" "${vorn_pc_stage}/${vorn_pc_name}.pc" @ONLY)
file(INSTALL DESTINATION "${vorn_pc_dest}/pkgconfig" TYPE FILE FILES "${vorn_pc_stage}/${vorn_pc_name}.pc")
