# Windows packaging, included by the top-level CMakeLists.txt once every
# target is defined:
#  - the icon and version information on kivrane.exe, kivrane-merge.exe and
#    kivrane_gui.dll, and the manifest on both programs;
#  - the shipped copies, stripped (and signed when KIVRANE_SIGN_PKCS12 names
#    a certificate), with the README and the maker's site in installer/;
#  - the MSI made from them by wixl, named after the version and the
#    maker's server it was built for, e.g. kivrane-1.15-files.example.net.msi.

set(KIVRANE_SIGN_PKCS12 "" CACHE FILEPATH
    "PKCS#12 file (.pfx) holding the code-signing certificate and its key; empty signs nothing")
set(KIVRANE_SIGN_PASSWORD_FILE "" CACHE FILEPATH
    "File whose first line is the PKCS#12 file's password; empty for none")
set(KIVRANE_SIGN_TIMESTAMP "" CACHE STRING
    "Address of an RFC 3161 time-stamping server for the signatures; empty for none")
find_program(KIVRANE_WIXL NAMES wixl)
find_program(KIVRANE_OSSLSIGNCODE NAMES osslsigncode)

# The product's version in the MSI's three parts (which upgrades compare)
# and in the four of the version information and manifest, and the text
# that names the addresses the programs were built with.
set(kivrane_version_patch 0)
if(PROJECT_VERSION_PATCH)
  set(kivrane_version_patch ${PROJECT_VERSION_PATCH})
endif()
set(kivrane_msi_version "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${kivrane_version_patch}")
set(kivrane_windows_version "${kivrane_msi_version}.0")
string(REPLACE "." "," kivrane_windows_version_commas "${kivrane_windows_version}")
set(kivrane_server_text "Built for the server ${KIVRANE_SERVER}, sort script ${KIVRANE_SORT_SCRIPT}")
string(REGEX REPLACE "[^A-Za-z0-9._-]" "_" kivrane_server_tag "${KIVRANE_SERVER}")
set(kivrane_msi "${CMAKE_BINARY_DIR}/kivrane-${PROJECT_VERSION}-${kivrane_server_tag}.msi")

configure_file(${CMAKE_CURRENT_LIST_DIR}/kivrane.manifest.in
               ${CMAKE_BINARY_DIR}/generated/kivrane.manifest @ONLY)

# kivrane_windows_resources(target file description type): the icon and
# version information (type VFT_APP or VFT_DLL) of `target`, shipped as
# `file`; programs get the manifest too.
function(kivrane_windows_resources target file description type)
  set(kivrane_rc_file "${file}")
  string(REGEX REPLACE "\\.[a-z]+$" "" kivrane_rc_name "${file}")
  set(kivrane_rc_description "${description}")
  set(kivrane_rc_type "${type}")
  if(type STREQUAL "VFT_APP")
    set(kivrane_rc_manifest "1 24 \"${CMAKE_BINARY_DIR}/generated/kivrane.manifest\"")
  else()
    set(kivrane_rc_manifest "")
  endif()
  set(rc "${CMAKE_BINARY_DIR}/generated/${kivrane_rc_name}.rc")
  configure_file(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/kivrane.rc.in "${rc}" @ONLY)
  target_sources(${target} PRIVATE "${rc}")
  set_source_files_properties("${rc}" TARGET_DIRECTORY ${target} PROPERTIES OBJECT_DEPENDS
    "${CMAKE_BINARY_DIR}/generated/kivrane.manifest;${PROJECT_SOURCE_DIR}/packaging/windows/kivrane.ico")
endfunction()

kivrane_windows_resources(kivrane kivrane.exe
  "Kivrane: find Social Security and payment card numbers stored in files" VFT_APP)
kivrane_windows_resources(kivrane-merge kivrane-merge.exe
  "Kivrane merge: one report from the run folders of many machines" VFT_APP)
if(KIVRANE_GUI)
  kivrane_windows_resources(kivrane_gui kivrane_gui.dll "Kivrane dialogs" VFT_DLL)
endif()

if(NOT KIVRANE_WIXL OR NOT KIVRANE_GUI)
  message(STATUS "No MSI: it needs wixl (Debian package wixl) and the dialog module")
  return()
endif()
if(KIVRANE_SIGN_PKCS12 AND NOT KIVRANE_OSSLSIGNCODE)
  message(FATAL_ERROR "KIVRANE_SIGN_PKCS12 is set but osslsigncode is not installed")
endif()

# The shipped files, without debugging information, each signed when a
# certificate is named.
set(kivrane_stage "${CMAKE_BINARY_DIR}/installer")
set(kivrane_sign "${CMAKE_COMMAND}" -E env "KIVRANE_SIGN_PKCS12=${KIVRANE_SIGN_PKCS12}"
                 "KIVRANE_SIGN_PASSWORD_FILE=${KIVRANE_SIGN_PASSWORD_FILE}"
                 "KIVRANE_SIGN_TIMESTAMP=${KIVRANE_SIGN_TIMESTAMP}"
                 sh "${CMAKE_CURRENT_LIST_DIR}/sign.sh" "${KIVRANE_OSSLSIGNCODE}")
set(kivrane_stage_commands
  COMMAND "${CMAKE_COMMAND}" -E rm -rf "${kivrane_stage}"
  COMMAND "${CMAKE_COMMAND}" -E make_directory "${kivrane_stage}"
  COMMAND "${CMAKE_STRIP}" -o "${kivrane_stage}/kivrane.exe" "$<TARGET_FILE:kivrane>"
  COMMAND "${CMAKE_STRIP}" -o "${kivrane_stage}/kivrane-merge.exe" "$<TARGET_FILE:kivrane-merge>")
set(kivrane_shipped kivrane.exe kivrane-merge.exe kivrane_gui.dll)
list(APPEND kivrane_stage_commands
  COMMAND "${CMAKE_STRIP}" -o "${kivrane_stage}/kivrane_gui.dll" "$<TARGET_FILE:kivrane_gui>")
# The notices of the libraries linked into the programs (src/scan/formats).
get_property(kivrane_notices GLOBAL PROPERTY kivrane_notices)
list(APPEND kivrane_stage_commands
  COMMAND "${CMAKE_COMMAND}" -E copy "${kivrane_notices}" "${kivrane_stage}"
  COMMAND "${CMAKE_COMMAND}" -E copy "${PROJECT_SOURCE_DIR}/README.md" "${kivrane_stage}/README.md"
  COMMAND "${CMAKE_COMMAND}" -E copy_directory "${PROJECT_SOURCE_DIR}/site" "${kivrane_stage}/site")
if(KIVRANE_SIGN_PKCS12)
  foreach(file IN LISTS kivrane_shipped)
    list(APPEND kivrane_stage_commands COMMAND ${kivrane_sign} "${kivrane_stage}/${file}")
  endforeach()
endif()

list(APPEND kivrane_stage_commands
  COMMAND sh "${CMAKE_CURRENT_LIST_DIR}/make_msi.sh" "${KIVRANE_WIXL}" "${kivrane_stage}"
          "${kivrane_msi_version}" "${kivrane_server_text}" "${kivrane_msi}")
if(KIVRANE_SIGN_PKCS12)
  list(APPEND kivrane_stage_commands COMMAND ${kivrane_sign} "${kivrane_msi}")
endif()

file(GLOB_RECURSE kivrane_site_files CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/site/*")
add_custom_command(
  OUTPUT "${kivrane_msi}"
  ${kivrane_stage_commands}
  DEPENDS kivrane kivrane-merge kivrane_gui ${kivrane_site_files} ${kivrane_notices}
          "${CMAKE_CURRENT_LIST_DIR}/kivrane.wxs" "${CMAKE_CURRENT_LIST_DIR}/make_msi.sh"
          "${CMAKE_CURRENT_LIST_DIR}/sign.sh" "${PROJECT_SOURCE_DIR}/README.md"
          "${KIVRANE_SIGN_PKCS12}"
  COMMAND_EXPAND_LISTS
  VERBATIM)
add_custom_target(msi ALL DEPENDS "${kivrane_msi}")

# ---- Tests -------------------------------------------------------------------
# Under Wine in the tests' prefix: the MSI installed over an older build,
# its program run as the Start-menu shortcut starts it (serving the area
# table on the build's loopback port, so holding its lock), refused as a
# downgrade and uninstalled; the signatures of everything shipped, when a
# certificate was named; and scripts/windows refusing a build without a
# server address.
if(KIVRANE_TESTS)
  string(REGEX MATCH "^127\\.[0-9.]+:([0-9]+)$" kivrane_loopback "${KIVRANE_SERVER}")
  add_test(NAME msi
           COMMAND bash ${PROJECT_SOURCE_DIR}/tests/windows/msi_test.sh
                   ${CMAKE_CROSSCOMPILING_EMULATOR} "${kivrane_msi}" "${kivrane_stage}"
                   ${PROJECT_SOURCE_DIR} "${CMAKE_MATCH_1}" "${KIVRANE_WIXL}")
  set_tests_properties(msi PROPERTIES LABELS package TIMEOUT 300 SKIP_RETURN_CODE 77
                                      RESOURCE_LOCK loopback_port)
  add_test(NAME signatures
           COMMAND bash ${PROJECT_SOURCE_DIR}/tests/windows/signatures_test.sh
                   "${KIVRANE_OSSLSIGNCODE}" "${KIVRANE_SIGN_PKCS12}"
                   "${KIVRANE_SIGN_PASSWORD_FILE}" "${kivrane_msi}" "${kivrane_stage}"
                   ${kivrane_shipped})
  set_tests_properties(signatures PROPERTIES LABELS package SKIP_RETURN_CODE 77)
  add_test(NAME build_without_server
           COMMAND bash ${PROJECT_SOURCE_DIR}/tests/windows/refusal_test.sh ${PROJECT_SOURCE_DIR})
endif()
