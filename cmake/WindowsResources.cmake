# vireloc_windows_resources(<target> <description>): the program's icon, its
# version (French, from the project's version) and its manifest (common
# controls 6, per-monitor DPI awareness, no elevation, Windows 10 and later),
# from packaging/windows/vireloc.rc.in and vireloc.manifest, compiled into
# <target>'s .exe. Included by cmake/Windows.cmake.
set(VIRELOC_WINDOWS_DIR ${PROJECT_SOURCE_DIR}/packaging/windows)
set(VIRELOC_VERSION_COMMAS ${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},0)
set(VIRELOC_VERSION4 ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0)

function(vireloc_windows_resources Target Description)
  set(VIRELOC_RC_NAME ${Target})
  set(VIRELOC_RC_DESCRIPTION ${Description})
  set(Out ${CMAKE_BINARY_DIR}/packaging/windows/${Target})
  set(VIRELOC_MANIFEST ${Out}.manifest)
  configure_file(${VIRELOC_WINDOWS_DIR}/vireloc.manifest ${VIRELOC_MANIFEST} @ONLY)
  configure_file(${VIRELOC_WINDOWS_DIR}/vireloc.rc.in ${Out}.rc @ONLY)
  target_sources(${Target} PRIVATE ${Out}.rc)
  set_property(SOURCE ${Out}.rc APPEND PROPERTY OBJECT_DEPENDS ${VIRELOC_WINDOWS_DIR}/vireloc.ico ${VIRELOC_MANIFEST})
endfunction()
