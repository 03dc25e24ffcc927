# The Windows installer, made with NSIS in every build as
# kivrane-VERSION-setup.exe in the build folder. It installs the program,
# its dialog module, the README and the maker's site content into
# Program Files\Kivrane, adds a Start-menu entry and an uninstaller, and
# registers the uninstaller with Windows.
find_program(KIVRANE_MAKENSIS NAMES makensis)
set(kivrane_installer "${CMAKE_BINARY_DIR}/kivrane-${PROJECT_VERSION}-setup.exe")
if(KIVRANE_GUI)
  set(kivrane_installer_module "$<TARGET_FILE:kivrane_gui>")
else()
  set(kivrane_installer_module "")
endif()
# The installer carries the program without its debugging information.
set(kivrane_installed_program "${CMAKE_BINARY_DIR}/installer/kivrane.exe")
if(KIVRANE_MAKENSIS)
  add_custom_command(
    OUTPUT "${kivrane_installer}"
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${CMAKE_BINARY_DIR}/installer"
    COMMAND "${CMAKE_STRIP}" -o "${kivrane_installed_program}" "$<TARGET_FILE:kivrane>"
    COMMAND "${KIVRANE_MAKENSIS}" -V2 -INPUTCHARSET UTF8
            "-DVERSION=${PROJECT_VERSION}"
            "-DPROGRAM=${kivrane_installed_program}"
            "-DMODULE=${kivrane_installer_module}"
            "-DSOURCE=${PROJECT_SOURCE_DIR}"
            "-DOUTPUT=${kivrane_installer}"
            "${PROJECT_SOURCE_DIR}/packaging/windows/kivrane.nsi"
    DEPENDS kivrane "${PROJECT_SOURCE_DIR}/packaging/windows/kivrane.nsi"
            "${PROJECT_SOURCE_DIR}/README.md"
    VERBATIM)
  add_custom_target(installer ALL DEPENDS "${kivrane_installer}")
  if(KIVRANE_GUI)
    add_dependencies(installer kivrane_gui)
  endif()
endif()
