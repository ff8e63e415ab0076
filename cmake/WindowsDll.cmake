# The Windows DLL QEN_WYX.dll: every module linked in whole, and only the four entry points
# exported, by name and undecorated, as the module-definition file lists them. The compiler's
# runtime is linked in statically (see toolchain-mingw64.cmake), so the DLL imports nothing but
# the system's DLLs. It carries a version resource made from the project's version, and is
# shipped stripped: its debugging information goes into QEN_WYX.dll.debug beside it, which the
# DLL names (.gnu_debuglink) for a debugger or a crash analysis.

if(NOT WIN32)
  return()
endif()

set(QEN_DLL_DEF ${PROJECT_SOURCE_DIR}/src/entry/QEN_WYX.def)

# The library's code lives in the module archives; this unit only gives the target a source.
set(qen_dll_source ${CMAKE_CURRENT_BINARY_DIR}/qen_wyx_dll.cpp)
file(CONFIGURE OUTPUT ${qen_dll_source}
     CONTENT "// The DLL's code comes whole from the module archives.\n")

# The version resource: FileVersion and ProductVersion from the project's version (four
# numbers, the missing ones 0), with the description and the licence notice.
enable_language(RC)
set(qen_version_numbers ${PROJECT_VERSION_MAJOR} ${PROJECT_VERSION_MINOR} ${PROJECT_VERSION_PATCH}
    ${PROJECT_VERSION_TWEAK})
list(TRANSFORM qen_version_numbers REPLACE "^$" "0")
list(LENGTH qen_version_numbers qen_version_count)
while(qen_version_count LESS 4)
  list(APPEND qen_version_numbers 0)
  math(EXPR qen_version_count "${qen_version_count} + 1")
endwhile()
list(JOIN qen_version_numbers "," QEN_VERSION_COMMAS)
set(QEN_DLL_DESCRIPTION "WYX Trend, a trend-strength indicator for 64-bit charting platforms")
set(QEN_COPYRIGHT_NOTICE
    "${QEN_COPYRIGHT}. MIT License, see QEN_WYX-LICENSE.txt; third-party notices in QEN_WYX-NOTICES.txt")
set(qen_dll_resource ${CMAKE_CURRENT_BINARY_DIR}/QEN_WYX.rc)
configure_file(${CMAKE_CURRENT_LIST_DIR}/windows/QEN_WYX.rc.in ${qen_dll_resource} @ONLY)

add_library(qen_wyx_dll SHARED ${qen_dll_source} ${QEN_DLL_DEF} ${qen_dll_resource})
set_target_properties(qen_wyx_dll PROPERTIES
  OUTPUT_NAME QEN_WYX
  PREFIX ""
  IMPORT_PREFIX ""
  LINK_DEPENDS ${QEN_DLL_DEF})
qen_link_whole_modules(qen_wyx_dll)
# Nothing but the listed entries leaves the DLL.
target_link_options(qen_wyx_dll PRIVATE "-Wl,--exclude-all-symbols")

# As shipped: the debugging information moved into QEN_WYX.dll.debug, the DLL stripped of it and
# of its symbol table, and a link from the DLL to the debug file (its name and checksum).
add_custom_command(TARGET qen_wyx_dll POST_BUILD
  COMMAND ${CMAKE_OBJCOPY} --only-keep-debug QEN_WYX.dll QEN_WYX.dll.debug
  COMMAND ${CMAKE_OBJCOPY} --strip-all QEN_WYX.dll
  COMMAND ${CMAKE_OBJCOPY} --add-gnu-debuglink=QEN_WYX.dll.debug QEN_WYX.dll
  WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
  BYPRODUCTS ${CMAKE_CURRENT_BINARY_DIR}/QEN_WYX.dll.debug
  COMMENT "QEN_WYX.dll stripped, its debugging information in QEN_WYX.dll.debug"
  VERBATIM)
