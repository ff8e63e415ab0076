# Read right after project() in the mingw-w64 cross build (see toolchain-mingw64.cmake).

# Every test program runs under wine64 through the runner, which keeps a throwaway prefix in the
# build folder. The runner is copied there so that it can be run whatever the source's modes.
set(QEN_WINE_PREFIX ${CMAKE_BINARY_DIR}/wine-prefix CACHE PATH "Throwaway wine prefix of the tests")
set(QEN_WINE_RUNNER ${CMAKE_BINARY_DIR}/wine-run.sh)
file(COPY ${CMAKE_CURRENT_LIST_DIR}/../tests/windows/wine-run.sh DESTINATION ${CMAKE_BINARY_DIR}
     FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ
                      WORLD_EXECUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR ${QEN_WINE_RUNNER} --prefix ${QEN_WINE_PREFIX})

# GoogleTest built for mingw from Debian's sources (package googletest), under the names that
# find_package(GTest) gives on Linux.
if(NOT DEFINED QEN_BUILD_TESTS OR QEN_BUILD_TESTS)
  set(QEN_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources to build for mingw")
  if(NOT EXISTS ${QEN_GOOGLETEST_SOURCE}/CMakeLists.txt)
    message(FATAL_ERROR "GoogleTest sources not found in ${QEN_GOOGLETEST_SOURCE} (Debian: googletest)")
  endif()
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(${QEN_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  foreach(library gtest gtest_main gmock gmock_main)
    if(NOT TARGET GTest::${library})
      add_library(GTest::${library} ALIAS ${library})
    endif()
  endforeach()
  # find_package(GTest) looks for a package configuration first; this one names the targets
  # above.
  set(qen_gtest_config ${CMAKE_BINARY_DIR}/googletest-config)
  file(WRITE ${qen_gtest_config}/GTestConfig.cmake
       "# GoogleTest of this build: the targets exist already.\nset(GTest_FOUND TRUE)\n")
  set(GTest_DIR ${qen_gtest_config} CACHE PATH "" FORCE)
endif()
