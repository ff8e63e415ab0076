# The Linux shared library libqen_wyx.so: every module linked in whole, and only the four entry
# points exported. Every other symbol stays local, whatever its visibility in the objects.

if(WIN32 OR EMSCRIPTEN)
  return()
endif()

# An anonymous version node: the entries are global, everything else local, and no version
# name of our own appears among the exported symbols.
set(qen_export_map ${CMAKE_CURRENT_BINARY_DIR}/qen_wyx.map)
list(JOIN QEN_ENTRY_NAMES "; " qen_export_list)
file(CONFIGURE OUTPUT ${qen_export_map}
     CONTENT "{\n  global: ${qen_export_list};\n  local: *;\n};\n")

# The library's code lives in the module archives; this unit only gives the target a source.
set(qen_shared_source ${CMAKE_CURRENT_BINARY_DIR}/qen_wyx_shared.cpp)
file(CONFIGURE OUTPUT ${qen_shared_source}
     CONTENT "// The shared library's code comes whole from the module archives.\n")

add_library(qen_wyx SHARED ${qen_shared_source})
set_target_properties(qen_wyx PROPERTIES OUTPUT_NAME qen_wyx LINK_DEPENDS ${qen_export_map})
qen_link_whole_modules(qen_wyx)
target_link_options(qen_wyx PRIVATE "-Wl,--version-script=${qen_export_map}")
