# What the Windows build ships, made by CPack in the cross build folder (`cpack`, or
# scripts/test.sh stage_windows_package):
#   QEN_WYX-<version>-win64-setup.exe  a 64-bit installer (NSIS, Debian: nsis) that puts the DLL
#                                      into a charting platform's program folder
#   QEN_WYX-<version>-win64.zip        the same files and a short install text, to copy by hand
#   QEN_WYX-<version>-win64-debug.zip  QEN_WYX.dll.debug, the DLL's debugging information, kept
#                                      with the release for crash analysis (not for traders)
# The first two hold the stripped QEN_WYX.dll, the licence and the third-party notices, under
# names that cannot clash with the platform's own files. How the installer behaves:
# cmake/windows/NSIS.template.in.

if(NOT TARGET qen_wyx_dll)
  return()
endif()

# The texts with Windows line ends.
set(qen_package_texts ${CMAKE_CURRENT_BINARY_DIR}/package-texts)
configure_file(${PROJECT_SOURCE_DIR}/LICENSE ${qen_package_texts}/QEN_WYX-LICENSE.txt
               @ONLY NEWLINE_STYLE CRLF)
configure_file(${PROJECT_SOURCE_DIR}/THIRD-PARTY-NOTICES.txt ${qen_package_texts}/QEN_WYX-NOTICES.txt
               @ONLY NEWLINE_STYLE CRLF)
# The install text goes into the zip only: CPack adds this folder's files to the ZIP package.
configure_file(${CMAKE_CURRENT_LIST_DIR}/windows/INSTALL.txt.in
               ${CMAKE_CURRENT_BINARY_DIR}/package-zip-only/QEN_WYX-INSTALL.txt @ONLY NEWLINE_STYLE CRLF)

install(FILES $<TARGET_FILE:qen_wyx_dll>
              ${qen_package_texts}/QEN_WYX-LICENSE.txt ${qen_package_texts}/QEN_WYX-NOTICES.txt
        DESTINATION .)

set(CPACK_GENERATOR NSIS64 ZIP)
set(CPACK_PACKAGE_NAME QEN_WYX)
set(CPACK_PACKAGE_VENDOR "${QEN_AUTHORS}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "WYX Trend indicator DLL for 64-bit charting platforms")
set(CPACK_PACKAGE_FILE_NAME QEN_WYX-${PROJECT_VERSION}-win64)
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGE_CHECKSUM SHA256)

# The installer: our own template (found through CPACK_MODULE_PATH) instead of CPack's, which
# would offer Program Files, the PATH, a start menu and an uninstaller named Uninstall.exe
# beside the platform's own.
set(CPACK_MODULE_PATH ${CMAKE_CURRENT_LIST_DIR}/windows)
set(CPACK_NSIS_PACKAGE_NAME "WYX Trend ${PROJECT_VERSION}")
set(CPACK_NSIS_DISPLAY_NAME "WYX Trend indicator (QEN_WYX.dll)")
# The names of the installer's own: its uninstaller, and its entry among the installed programs.
set(CPACK_NSIS_UNINSTALL_NAME QEN_WYX-uninstall)
set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY QEN_WYX)
set(CPACK_NSIS_COMPRESSOR "/SOLID lzma")
# The installer's own version resource wants four numbers.
set(CPACK_NSIS_VERSION_NUMBERS ${QEN_VERSION_COMMAS})
string(REPLACE "," "." CPACK_NSIS_VERSION_NUMBERS "${CPACK_NSIS_VERSION_NUMBERS}")
set(CPACK_NSIS_COPYRIGHT "${QEN_COPYRIGHT}")
# Where the DLL reads its data folder's drive: key and value, in the registry's 32-bit view.
set(CPACK_NSIS_DATA_KEY "Software\\\\QEN\\\\HOLKMgr")
set(CPACK_NSIS_DATA_VALUE DRIVE)

# After the zip, the debug file's archive beside it.
set(qen_debug_archive_script ${CMAKE_CURRENT_BINARY_DIR}/WindowsPackageDebug.cmake)
file(CONFIGURE OUTPUT ${qen_debug_archive_script} @ONLY CONTENT [=[
if(CPACK_GENERATOR STREQUAL "ZIP")
  execute_process(COMMAND "@CMAKE_COMMAND@" -E tar cf
                          "@CMAKE_CURRENT_BINARY_DIR@/@CPACK_PACKAGE_FILE_NAME@-debug.zip" --format=zip
                          QEN_WYX.dll.debug
                  WORKING_DIRECTORY "@CMAKE_CURRENT_BINARY_DIR@" COMMAND_ERROR_IS_FATAL ANY)
  message(STATUS "- debug information: @CMAKE_CURRENT_BINARY_DIR@/@CPACK_PACKAGE_FILE_NAME@-debug.zip")
endif()
]=])
set(CPACK_POST_BUILD_SCRIPTS ${qen_debug_archive_script})

set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_BINARY_DIR}/WindowsPackageGenerators.cmake)
file(CONFIGURE OUTPUT ${CPACK_PROJECT_CONFIG_FILE} @ONLY CONTENT [=[
# Read by CPack once for each generator.
if(CPACK_GENERATOR STREQUAL "ZIP")
  set(CPACK_INSTALLED_DIRECTORIES "@CMAKE_CURRENT_BINARY_DIR@/package-zip-only;.")
elseif(CPACK_GENERATOR STREQUAL "NSIS64")
  set(CPACK_PACKAGE_FILE_NAME "${CPACK_PACKAGE_FILE_NAME}-setup")
endif()
]=])
include(CPack)
