# The Windows application: a GUI program (no console) carrying the icon, the
# version and the manifest from packaging/windows/vireloc.rc.in, statically
# linked (the toolchain's -static), so it runs without any DLL beside it; and
# its NSIS installer (target installer, needs Debian's nsis).
set(VIRELOC_WINDOWS_DIR ${PROJECT_SOURCE_DIR}/packaging/windows)
set(VIRELOC_VERSION_COMMAS ${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},0)
set(VIRELOC_VERSION4 ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0)
set(VIRELOC_MANIFEST ${CMAKE_BINARY_DIR}/packaging/windows/vireloc.manifest)
configure_file(${VIRELOC_WINDOWS_DIR}/vireloc.manifest ${VIRELOC_MANIFEST} @ONLY)
configure_file(${VIRELOC_WINDOWS_DIR}/vireloc.rc.in ${CMAKE_BINARY_DIR}/packaging/windows/vireloc.rc @ONLY)
target_sources(vireloc PRIVATE ${CMAKE_BINARY_DIR}/packaging/windows/vireloc.rc)
set_property(SOURCE ${CMAKE_BINARY_DIR}/packaging/windows/vireloc.rc APPEND PROPERTY OBJECT_DEPENDS
  ${VIRELOC_WINDOWS_DIR}/vireloc.ico ${VIRELOC_MANIFEST})
set_target_properties(vireloc PROPERTIES WIN32_EXECUTABLE ON)

# The installer: vireloc-<version>-setup.exe in the build folder, with the
# stripped program, Vireloc's licence, Qt's (LGPL-3, which refers to GPL-3) and
# that of the DejaVu font built into the window.
find_program(VIRELOC_MAKENSIS makensis)
set(VIRELOC_LICENCE_TEXTS /usr/share/common-licenses CACHE PATH "Where the LGPL-3 and GPL-3 texts are (Debian's base-files)")
set(VIRELOC_FONT_LICENCE /usr/share/doc/fonts-dejavu-core/copyright CACHE FILEPATH "The DejaVu fonts' licence (Debian's fonts-dejavu-core)")
if(VIRELOC_MAKENSIS AND EXISTS ${VIRELOC_LICENCE_TEXTS}/LGPL-3 AND EXISTS ${VIRELOC_LICENCE_TEXTS}/GPL-3
   AND EXISTS ${VIRELOC_FONT_LICENCE})
  set(Stage ${CMAKE_BINARY_DIR}/packaging/windows/stage)
  set(Setup ${CMAKE_BINARY_DIR}/vireloc-${PROJECT_VERSION}-setup.exe)
  configure_file(${VIRELOC_WINDOWS_DIR}/vireloc.nsi.in ${CMAKE_BINARY_DIR}/packaging/windows/vireloc.nsi @ONLY)
  add_custom_command(OUTPUT ${Setup}
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${Stage}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${Stage}/licences
    COMMAND ${CMAKE_STRIP} -o ${Stage}/vireloc.exe $<TARGET_FILE:vireloc>
    COMMAND ${CMAKE_STRIP} -o ${Stage}/vireloc-scan.exe $<TARGET_FILE:vireloc-scan>
    COMMAND ${CMAKE_COMMAND} -E copy ${VIRELOC_WINDOWS_DIR}/vireloc.ico ${Stage}/
    COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/packaging/copyright ${Stage}/licences/Vireloc.txt
    COMMAND ${CMAKE_COMMAND} -E copy ${VIRELOC_WINDOWS_DIR}/Qt.txt ${Stage}/licences/Qt.txt
    COMMAND ${CMAKE_COMMAND} -E copy ${VIRELOC_LICENCE_TEXTS}/LGPL-3 ${Stage}/licences/LGPL-3.txt
    COMMAND ${CMAKE_COMMAND} -E copy ${VIRELOC_LICENCE_TEXTS}/GPL-3 ${Stage}/licences/GPL-3.txt
    COMMAND ${CMAKE_COMMAND} -E copy ${VIRELOC_FONT_LICENCE} ${Stage}/licences/DejaVu.txt
    COMMAND ${VIRELOC_MAKENSIS} -V2 -INPUTCHARSET UTF8 ${CMAKE_BINARY_DIR}/packaging/windows/vireloc.nsi
    DEPENDS vireloc vireloc-scan ${CMAKE_BINARY_DIR}/packaging/windows/vireloc.nsi ${VIRELOC_WINDOWS_DIR}/Qt.txt
            ${VIRELOC_WINDOWS_DIR}/vireloc.ico ${PROJECT_SOURCE_DIR}/packaging/copyright
    COMMENT "Building vireloc-${PROJECT_VERSION}-setup.exe"
    VERBATIM)
  add_custom_target(installer DEPENDS ${Setup})
else()
  message(STATUS "Windows build: no installer (needs makensis, the LGPL-3 and GPL-3 texts in VIRELOC_LICENCE_TEXTS and VIRELOC_FONT_LICENCE)")
endif()

# The UI tests run with Qt's minimal platform (grabs only) or the windows one
# (real windows, under Xvfb): both linked into them, as this Qt is static.
function(vireloc_windows_test_plugins)
  foreach(Target window_ui_tests window_prompts_tests vireloc_quit_during_scan)
    if(TARGET ${Target})
      qt_import_plugins(${Target} INCLUDE Qt6::QMinimalIntegrationPlugin Qt6::QWindowsIntegrationPlugin)
    endif()
  endforeach()
endfunction()
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL vireloc_windows_test_plugins)
