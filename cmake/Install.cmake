# What `cmake --install` puts where on Linux, in three components that CPack turns into three
# Debian packages:
#   library      the shared library with its soname (libqen-wyx1)
#   development  the public C header, the linker name, pkg-config and CMake package files
#                (libqen-wyx-dev)
#   tool         the replay tool wyx and the bundled samples (qen-wyx-tool)
# Each package carries LICENSE and the third-party notices in its documentation folder. The
# Windows build packages the DLL instead (cmake/WindowsPackage.cmake).

if(WIN32)
  include(${CMAKE_CURRENT_LIST_DIR}/WindowsPackage.cmake)
  return()
endif()
if(NOT TARGET qen_wyx)
  return()
endif()

include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set_target_properties(qen_wyx PROPERTIES
  VERSION ${PROJECT_VERSION}
  SOVERSION ${PROJECT_VERSION_MAJOR})
target_include_directories(qen_wyx INTERFACE
  $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
  $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)

install(TARGETS qen_wyx EXPORT QenWyxTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    COMPONENT library
    NAMELINK_COMPONENT development)
install(FILES ${PROJECT_SOURCE_DIR}/include/qen_wyx.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development)

# pkg-config: paths relative to the prefix the package lands in, so that a copy installed with
# --prefix elsewhere still describes itself.
set(qen_pc ${CMAKE_CURRENT_BINARY_DIR}/qen-wyx.pc)
file(RELATIVE_PATH QEN_PC_TO_PREFIX /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
string(REGEX REPLACE "/$" "" QEN_PC_TO_PREFIX "${QEN_PC_TO_PREFIX}")
file(CONFIGURE OUTPUT ${qen_pc} @ONLY CONTENT [=[
prefix=${pcfiledir}/@QEN_PC_TO_PREFIX@
libdir=${prefix}/@CMAKE_INSTALL_LIBDIR@
includedir=${prefix}/@CMAKE_INSTALL_INCLUDEDIR@

Name: qen-wyx
Description: WYX Trend, a trend-strength indicator library
Version: @PROJECT_VERSION@
Libs: -L${libdir} -lqen_wyx
Cflags: -I${includedir}
]=])
install(FILES ${qen_pc} DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT development)

# find_package(QenWyx) gives the imported target QenWyx::qen_wyx.
set(qen_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/QenWyx)
install(EXPORT QenWyxTargets NAMESPACE QenWyx:: DESTINATION ${qen_cmake_dir}
  COMPONENT development)
file(CONFIGURE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/QenWyxConfig.cmake @ONLY CONTENT [=[
include("${CMAKE_CURRENT_LIST_DIR}/QenWyxTargets.cmake")
]=])
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/QenWyxConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/QenWyxConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/QenWyxConfigVersion.cmake
  DESTINATION ${qen_cmake_dir} COMPONENT development)

if(TARGET wyx)
  install(TARGETS wyx RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tool)
  install(FILES ${PROJECT_SOURCE_DIR}/data/sample_daily.csv ${PROJECT_SOURCE_DIR}/data/sample_ticks.csv
    DESTINATION ${CMAKE_INSTALL_DATADIR}/qen-wyx/data COMPONENT tool)
endif()

set(qen_package_names library libqen-wyx${PROJECT_VERSION_MAJOR} development libqen-wyx-dev
    tool qen-wyx-tool)
while(qen_package_names)
  list(POP_FRONT qen_package_names component package)
  if(component STREQUAL "tool" AND NOT TARGET wyx)
    continue()
  endif()
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/THIRD-PARTY-NOTICES.txt
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package} COMPONENT ${component})
endwhile()

# Debian packages: `cpack -G DEB` in the build folder (configured with CMAKE_INSTALL_PREFIX=/usr).
set(CPACK_PACKAGE_NAME qen-wyx)
set(CPACK_PACKAGE_VENDOR "QEN")
set(CPACK_PACKAGE_CONTACT "WYX Trend maintainers <wyx@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "WYX Trend trend-strength indicator")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_COMPONENTS_ALL library development tool)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_LIBRARY_PACKAGE_NAME libqen-wyx${PROJECT_VERSION_MAJOR})
set(CPACK_DEBIAN_LIBRARY_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_LIBRARY_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_LIBRARY_DESCRIPTION
  "WYX Trend indicator library\n The shared library libqen_wyx.so with the four entries QEN_WY, QEN_WY64,\n QEN_Test1 and QEN_Test2.")
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libqen-wyx-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS
  "libqen-wyx${PROJECT_VERSION_MAJOR} (= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION
  "WYX Trend indicator library: development files\n The public C header qen_wyx.h, the pkg-config file qen-wyx.pc and the CMake\n package QenWyx (find_package(QenWyx), target QenWyx::qen_wyx).")
set(CPACK_DEBIAN_TOOL_PACKAGE_NAME qen-wyx-tool)
# --tz reads the system's time-zone database.
set(CPACK_DEBIAN_TOOL_PACKAGE_RECOMMENDS tzdata)
set(CPACK_DEBIAN_TOOL_DESCRIPTION
  "WYX Trend replay tool\n wyx replay runs the indicator on a CSV of bars as the platform calls it and\n writes its results as CSV and a chart as PNG and SVG; with bundled samples.")
include(CPack)
