# What `cmake --install` puts into the prefix, and the .deb that
# `cpack -G DEB` makes of it:
#
#   lib/<arch>/librasterout.so.MAJOR.MINOR.PATCH, its SONAME link
#     librasterout.so.MAJOR and the link librasterout.so
#   include/rasterout/output.h
#   lib/<arch>/pkgconfig/rasterout.pc
#   lib/<arch>/cmake/rasterout/ (find_package(rasterout) gives the target
#     rasterout::rasterout; with a version file)
#   bin/rasterout (the command-line tool, when it is built)
#   bin/rasterout-printer-app (the printer application, when PAPPL is found)
#
# On Windows the DLL, its import library, the .def and the header.
include(CMakePackageConfigHelpers)

set(RASTEROUT_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/rasterout)

install(TARGETS rasterout EXPORT rasteroutTargets
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/rasterout/output.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/rasterout)
if(WIN32)
  install(FILES ${PROJECT_SOURCE_DIR}/src/api/rasterout.def DESTINATION ${CMAKE_INSTALL_LIBDIR})
endif()
if(TARGET rasterout_tool)
  install(TARGETS rasterout_tool RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
if(TARGET rasterout_printer_app)
  install(TARGETS rasterout_printer_app RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

install(EXPORT rasteroutTargets NAMESPACE rasterout:: DESTINATION ${RASTEROUT_CMAKE_DIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/rasterout-config.cmake.in
                              ${CMAKE_CURRENT_BINARY_DIR}/rasterout-config.cmake
                              INSTALL_DESTINATION ${RASTEROUT_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/rasterout-config-version.cmake
                                 VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/rasterout-config.cmake ${CMAKE_CURRENT_BINARY_DIR}/rasterout-config-version.cmake
        DESTINATION ${RASTEROUT_CMAKE_DIR})

# pkg-config: paths relative to the .pc file, so that the installed tree
# can be moved (or installed with --prefix) and still be found.
file(RELATIVE_PATH RASTEROUT_PC_TO_PREFIX ${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" RASTEROUT_PC_TO_PREFIX "${RASTEROUT_PC_TO_PREFIX}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/rasterout.pc.in ${CMAKE_CURRENT_BINARY_DIR}/rasterout.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/rasterout.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# The Debian package.
set(CPACK_PACKAGE_NAME rasterout)
set(CPACK_PACKAGE_VENDOR "rasterout developers")
set(CPACK_PACKAGE_CONTACT "rasterout developers <rasterout@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# PDF documents, in the tool and in the printer application, are rendered by
# Ghostscript, run as a program: no library dependency names it.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS ghostscript)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "The raster output module of an inkjet printer driver: a C library that turns\nraster lines into printer command streams, its header, pkg-config and CMake\npackage files, the rasterout command-line tool and the rasterout-printer-app\nprinter application.")
set(CPACK_STRIP_FILES TRUE)
include(CPack)
