# The Linux shared library libqen_wyx.so: every module linked in whole, and only the four entry
# points exported. Every other symbol stays local, whatever its visibility in the objects.

set(QEN_ENTRY_NAMES QEN_WY QEN_WY64 QEN_Test1 QEN_Test2)

if(WIN32)
  return()
endif()

set(qen_link_modules "")
foreach(module IN LISTS QEN_MODULES)
  if(TARGET qen_${module})
    list(APPEND qen_link_modules qen_${module})
  endif()
endforeach()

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
# Whole archives, so that no entry point is left out for want of a reference; the modules'
# own dependencies follow through qen_core.
foreach(module IN LISTS qen_link_modules)
  target_link_libraries(qen_wyx PRIVATE
    "-Wl,--whole-archive" "$<TARGET_FILE:${module}>" "-Wl,--no-whole-archive")
  add_dependencies(qen_wyx ${module})
endforeach()
target_link_libraries(qen_wyx PRIVATE qen_core)
# No reference may stay open: the host would fail to load the library.
target_link_options(qen_wyx PRIVATE "-Wl,--version-script=${qen_export_map}" "-Wl,--no-undefined")
