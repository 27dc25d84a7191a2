# What `cmake --install` puts under the prefix: the four shared libraries with
# versioned sonames, the public headers in include/vorn/, one pkg-config file
# per library, the CMake package `vorn` and the tools. The build tree keeps
# its own layout (lib/, bin/) and its own RUNPATHs; only the installed copies
# change.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(VORN_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/vorn)
set(VORN_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/vorn)

# The RUNPATH of an installed program: the library folder relative to bin/
# (or as given when the library folder is absolute).
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(VORN_TOOL_RUNPATH "${CMAKE_INSTALL_LIBDIR}")
else()
  file(RELATIVE_PATH vorn_bin_to_lib /vorn/${CMAKE_INSTALL_BINDIR} /vorn/${CMAKE_INSTALL_LIBDIR})
  set(VORN_TOOL_RUNPATH "$ORIGIN/${vorn_bin_to_lib}")
endif()

# Sets out to the file name of module `name` that INI files give: its soname
# file, lib<name>.so.<major>, the link that stays with the major version.
function(vorn_module_file_name name out)
  set(${out} ${CMAKE_SHARED_LIBRARY_PREFIX}${name}${CMAKE_SHARED_LIBRARY_SUFFIX}.${PROJECT_VERSION_MAJOR} PARENT_SCOPE)
endfunction()

# One of the four libraries: versioned soname (lib<name>.so.<major> ->
# lib<name>.so.<version>, and the link lib<name>.so), installed into the
# library folder as a target of the package's export set, with a pkg-config
# file <name>.pc written when it is installed. MODULE: the library is a
# module the core loads by the path its INI file gives; its .pc file names
# that path (variables moduledir and module).
function(vorn_install_library name)
  cmake_parse_arguments(A "MODULE" "DESCRIPTION" "" ${ARGN})
  set_target_properties(${name} PROPERTIES
    VERSION ${PROJECT_VERSION}
    SOVERSION ${PROJECT_VERSION_MAJOR})
  # Installed consumers include the headers as the tree does (<vornkg.h>).
  target_include_directories(${name} INTERFACE $<INSTALL_INTERFACE:${VORN_INSTALL_INCLUDEDIR}>)
  install(TARGETS ${name} EXPORT vornTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})

  set(module_vars "")
  if(A_MODULE)
    vorn_module_file_name(${name} file)
    set(module_vars "moduledir=\${libdir}\nmodule=\${moduledir}/${file}\n")
  endif()
  # The prefix is the one given at install time (cmake --install --prefix,
  # or the package's /usr under cpack), not the configured one.
  install(CODE "
    set(vorn_pc_name [==[${name}]==])
    set(vorn_pc_description [==[${A_DESCRIPTION}]==])
    set(vorn_pc_module_vars [==[${module_vars}]==])
    set(vorn_pc_libdir [==[${CMAKE_INSTALL_LIBDIR}]==])
    set(vorn_pc_includedir [==[${VORN_INSTALL_INCLUDEDIR}]==])
    set(vorn_pc_version [==[${PROJECT_VERSION}]==])
    set(vorn_pc_template [==[${PROJECT_SOURCE_DIR}/cmake/vorn.pc.in]==])
    set(vorn_pc_stage [==[${PROJECT_BINARY_DIR}/pkgconfig]==])
    include([==[${PROJECT_SOURCE_DIR}/cmake/VornPkgConfigFile.cmake]==])
  ")
endfunction()

# A tool program installed into bin/, finding the installed libraries
# through its RUNPATH.
function(vorn_install_tool name)
  set_target_properties(${name} PROPERTIES INSTALL_RPATH "${VORN_TOOL_RUNPATH}")
  install(TARGETS ${name} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endfunction()

# The headers, the CMake package and the Debian package's settings; called
# once, after every library and tool has been declared.
function(vorn_install_package)
  set(headers htif.h txif.h vorn_debug_logger.h vorn_export.h vorn_host_records.h
    vorn_param_callbacks.h vorn_result.h vornkg.h zuif.h)
  list(TRANSFORM headers PREPEND ${PROJECT_SOURCE_DIR}/include/)
  install(FILES ${headers} DESTINATION ${VORN_INSTALL_INCLUDEDIR})

  install(EXPORT vornTargets NAMESPACE vorn:: DESTINATION ${VORN_INSTALL_CMAKEDIR})
  configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/vornConfig.cmake.in
    ${PROJECT_BINARY_DIR}/cmake/vornConfig.cmake
    INSTALL_DESTINATION ${VORN_INSTALL_CMAKEDIR})
  write_basic_package_version_file(${PROJECT_BINARY_DIR}/cmake/vornConfigVersion.cmake
    VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
  install(FILES ${PROJECT_BINARY_DIR}/cmake/vornConfig.cmake ${PROJECT_BINARY_DIR}/cmake/vornConfigVersion.cmake
    DESTINATION ${VORN_INSTALL_CMAKEDIR})
endfunction()
