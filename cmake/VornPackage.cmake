# `cpack -G DEB` in a configured tree: one Debian package holding what
# `cmake --install` installs (libraries, headers, pkg-config files, the CMake
# package, the tools), under /usr. The dependencies on the system's shared
# libraries (libc, libstdc++, fmt, nettle, libpng, zlib) are found by
# dpkg-shlibdeps from the installed programs and libraries.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vorn)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "vorn developers")
set(CPACK_PACKAGE_CONTACT "vorn developer <dev@vorn.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "raster back end of an inkjet printer driver")
set(CPACK_PACKAGE_DESCRIPTION "The render core libvornkg turns a host's page raster, handed over in bands, into a printer's data stream; it loads the halftone module libvornht, the weave and command module libpeldapi and the ink-consumption module libzumod by the paths its INI file gives. With the headers, pkg-config files, the CMake package vorn and the sample printer, sample host and printer-stream decoder.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
