# The Windows DLL QEN_WYX.dll: every module linked in whole, and only the four entry points
# exported, by name and undecorated, as the module-definition file lists them. The compiler's
# runtime is linked in statically (see toolchain-mingw64.cmake), so the DLL imports nothing but
# the system's DLLs.

if(NOT WIN32)
  return()
endif()

set(QEN_ENTRY_NAMES QEN_WY QEN_WY64 QEN_Test1 QEN_Test2)
set(QEN_DLL_DEF ${PROJECT_SOURCE_DIR}/src/entry/QEN_WYX.def)

set(qen_link_modules "")
foreach(module IN LISTS QEN_MODULES)
  if(TARGET qen_${module})
    list(APPEND qen_link_modules qen_${module})
  endif()
endforeach()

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
# Whole archives, so that no entry point is left out for want of a reference.
foreach(module IN LISTS qen_link_modules)
  target_link_libraries(qen_wyx_dll PRIVATE
    "-Wl,--whole-archive" "$<TARGET_FILE:${module}>" "-Wl,--no-whole-archive")
  add_dependencies(qen_wyx_dll ${module})
endforeach()
target_link_libraries(qen_wyx_dll PRIVATE qen_core)
# No reference may stay open, and nothing but the listed entries leaves the DLL.
target_link_options(qen_wyx_dll PRIVATE "-Wl,--no-undefined" "-Wl,--exclude-all-symbols")
