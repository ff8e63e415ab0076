# The Windows DLL QEN_WYX.dll: every module linked in whole, and only the four entry points
# exported, by name and undecorated, as the module-definition file lists them. The compiler's
# runtime is linked in statically (see toolchain-mingw64.cmake), so the DLL imports nothing but
# the system's DLLs.

if(NOT WIN32)
  return()
endif()

set(QEN_DLL_DEF ${PROJECT_SOURCE_DIR}/src/entry/QEN_WYX.def)

# The library's code lives in the module archives; this unit only gives the target a source.
set(qen_dll_source ${CMAKE_CURRENT_BINARY_DIR}/qen_wyx_dll.cpp)
file(CONFIGURE OUTPUT ${qen_dll_source}
     CONTENT "// The DLL's code comes whole from the module archives.\n")

add_library(qen_wyx_dll SHARED ${qen_dll_source} ${QEN_DLL_DEF})
set_target_properties(qen_wyx_dll PROPERTIES
  OUTPUT_NAME QEN_WYX
  PREFIX ""
  IMPORT_PREFIX ""
  LINK_DEPENDS ${QEN_DLL_DEF})
qen_link_whole_modules(qen_wyx_dll)
# Nothing but the listed entries leaves the DLL.
target_link_options(qen_wyx_dll PRIVATE "-Wl,--exclude-all-symbols")
