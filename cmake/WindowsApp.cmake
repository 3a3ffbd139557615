# The Windows application: a GUI program (no console) carrying the icon, the
# version and the manifest (cmake/WindowsResources.cmake), statically
# linked (the toolchain's -static), so it runs without any DLL beside it; and
# its NSIS installer (target installer, needs Debian's nsis).
vireloc_windows_resources(vireloc "Vireloc")
set_target_properties(vireloc PROPERTIES WIN32_EXECUTABLE ON)

# The installer: vireloc-<version>-setup.exe in the build folder, with the
# stripped program, the IEEE registries beside it (ieee-data\) and, in
# licences\, with Windows line ends, the notice of everything built into it:
# Vireloc's licence (the licence page), Qt's (LGPL-3, which refers to GPL-3),
# the third-party code inside Qt (from the Qt source that was built, see
# packaging/windows/qt/third-party-notices.py), the GCC and MinGW-w64
# runtime's (the cross compiler's Debian copyright files), the DejaVu font's
# and the IEEE registries' (Debian's ieee-data); and Vireloc's source, zipped,
# with the steps that build it again against another Qt (Sources.txt).
vireloc_registries_beside(vireloc) # the program run from the build folder finds them too
find_program(VIRELOC_MAKENSIS makensis)
set(VIRELOC_LICENCE_TEXTS /usr/share/common-licenses CACHE PATH "Where the LGPL-3 and GPL-3 texts are (Debian's base-files)")
set(VIRELOC_GCC_RUNTIME_LICENCE /usr/share/doc/gcc-mingw-w64-base/copyright
    CACHE FILEPATH "libstdc++ and libgcc's notice (Debian's gcc-mingw-w64 packages)")
set(VIRELOC_MINGW_RUNTIME_LICENCE /usr/share/doc/mingw-w64-x86-64-dev/copyright
    CACHE FILEPATH "The MinGW-w64 runtime's and winpthreads' notice (Debian's mingw-w64-x86-64-dev)")
set(VIRELOC_IEEE_LICENCE /usr/share/doc/ieee-data/copyright CACHE FILEPATH "The IEEE registries' notice (Debian's ieee-data)")
# Vireloc's own source, which licences\Sources.txt says how to build and
# relink against another Qt (LGPL-3, section 4): zipped into licences\.
set(VIRELOC_SOURCE_ZIP vireloc-${PROJECT_VERSION}-sources.zip)
configure_file(${VIRELOC_WINDOWS_DIR}/Sources.txt.in ${CMAKE_BINARY_DIR}/packaging/windows/Sources.txt @ONLY)
set(Notices # installed name, source
  Vireloc.txt ${VIRELOC_WINDOWS_DIR}/Vireloc.txt
  Qt.txt ${VIRELOC_WINDOWS_DIR}/Qt.txt
  Qt-third-party.txt ${VIRELOC_WINDOWS_DIR}/Qt-third-party.txt
  LGPL-3.txt ${VIRELOC_LICENCE_TEXTS}/LGPL-3
  GPL-3.txt ${VIRELOC_LICENCE_TEXTS}/GPL-3
  GCC-runtime.txt ${VIRELOC_GCC_RUNTIME_LICENCE}
  MinGW-w64-runtime.txt ${VIRELOC_MINGW_RUNTIME_LICENCE}
  DejaVu.txt ${VIRELOC_WINDOWS_DIR}/DejaVu.txt
  IEEE-data.txt ${VIRELOC_IEEE_LICENCE}
  Sources.txt ${CMAKE_BINARY_DIR}/packaging/windows/Sources.txt)
set(Missing)
set(StageNotices)
set(NoticeSources)
while(Notices)
  list(POP_FRONT Notices Name Source)
  if(NOT EXISTS ${Source})
    list(APPEND Missing ${Source})
  endif()
  list(APPEND NoticeSources ${Source})
  list(APPEND StageNotices COMMAND ${CMAKE_COMMAND} -DIN=${Source} -DOUT=<Stage>/licences/${Name}
       -P ${PROJECT_SOURCE_DIR}/cmake/WindowsText.cmake)
endwhile()
foreach(File ${VIRELOC_IEEE_FILES})
  if(NOT EXISTS ${VIRELOC_IEEE_DATA}/${File})
    list(APPEND Missing ${VIRELOC_IEEE_DATA}/${File})
  endif()
  list(APPEND NoticeSources ${VIRELOC_IEEE_DATA}/${File})
endforeach()
if(VIRELOC_MAKENSIS AND NOT Missing)
  set(Stage ${CMAKE_BINARY_DIR}/packaging/windows/stage)
  list(TRANSFORM StageNotices REPLACE "<Stage>" ${Stage})
  set(Setup ${CMAKE_BINARY_DIR}/vireloc-${PROJECT_VERSION}-setup.exe)
  configure_file(${VIRELOC_WINDOWS_DIR}/vireloc.nsi.in ${CMAKE_BINARY_DIR}/packaging/windows/vireloc.nsi @ONLY)
  add_custom_command(OUTPUT ${Setup}
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${Stage}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${Stage}/licences ${Stage}/ieee-data
    COMMAND ${CMAKE_STRIP} -o ${Stage}/vireloc.exe $<TARGET_FILE:vireloc>
    COMMAND ${CMAKE_STRIP} -o ${Stage}/vireloc-scan.exe $<TARGET_FILE:vireloc-scan>
    COMMAND ${CMAKE_COMMAND} -E copy ${VIRELOC_WINDOWS_DIR}/vireloc.ico ${Stage}/
    ${StageNotices}
    COMMAND ${CMAKE_COMMAND} -DSOURCE=${PROJECT_SOURCE_DIR} -DNAME=vireloc-${PROJECT_VERSION}
            -DOUT=${Stage}/licences/${VIRELOC_SOURCE_ZIP} -P ${PROJECT_SOURCE_DIR}/cmake/SourceArchive.cmake
    COMMAND ${CMAKE_COMMAND} -E chdir ${VIRELOC_IEEE_DATA} ${CMAKE_COMMAND} -E copy ${VIRELOC_IEEE_FILES} ${Stage}/ieee-data/
    COMMAND ${VIRELOC_MAKENSIS} -V2 -INPUTCHARSET UTF8 ${CMAKE_BINARY_DIR}/packaging/windows/vireloc.nsi
    DEPENDS vireloc vireloc-scan ${CMAKE_BINARY_DIR}/packaging/windows/vireloc.nsi ${NoticeSources}
            ${VIRELOC_WINDOWS_DIR}/vireloc.ico ${PROJECT_SOURCE_DIR}/cmake/WindowsText.cmake
            ${PROJECT_SOURCE_DIR}/cmake/SourceArchive.cmake
    COMMENT "Building vireloc-${PROJECT_VERSION}-setup.exe"
    VERBATIM)
  add_custom_target(installer DEPENDS ${Setup})
else()
  message(STATUS "Windows build: no installer (needs makensis; missing: ${Missing})")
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
