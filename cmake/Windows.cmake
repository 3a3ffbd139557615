# What the Windows build leaves out and adds. The lab of Linux network
# namespaces, libFuzzer and the sanitizers are not available there. The window
# and the application build when a Qt for MinGW is found: by default the static
# one that scripts/build-qt-windows.sh provides at VIRELOC_QT_WINDOWS_PREFIX.
if(VIRELOC_FUZZ)
  message(STATUS "Windows build: VIRELOC_FUZZ is off")
  set(VIRELOC_FUZZ OFF)
endif()
if(VIRELOC_ASAN OR VIRELOC_TSAN)
  message(FATAL_ERROR "The Windows build has no sanitizers: turn VIRELOC_ASAN and VIRELOC_TSAN off")
endif()

# Windows 10 and later, as Qt 6 (and the manifests) ask; the lean windows.h,
# without the min and max macros.
add_compile_definitions(_WIN32_WINNT=0x0A00 WIN32_LEAN_AND_MEAN NOMINMAX)
include(${CMAKE_CURRENT_LIST_DIR}/WindowsResources.cmake)

set(VIRELOC_QT_WINDOWS_PREFIX /opt/vireloc-qt/qt-6.4.2-mingw-static
    CACHE PATH "Qt for MinGW (static) that the window links with, from scripts/build-qt-windows.sh")
# (On Windows itself, find_package finds the Qt that CMAKE_PREFIX_PATH names.)
if(VIRELOC_WINDOW AND CMAKE_CROSSCOMPILING)
  if(EXISTS ${VIRELOC_QT_WINDOWS_PREFIX}/lib/cmake/Qt6/Qt6Config.cmake)
    # Qt's own files are looked up inside its prefix (the toolchain searches
    # only the MinGW tree); its host tools (moc, rcc, uic) are Debian's.
    list(APPEND CMAKE_FIND_ROOT_PATH ${VIRELOC_QT_WINDOWS_PREFIX})
    list(APPEND CMAKE_PREFIX_PATH ${VIRELOC_QT_WINDOWS_PREFIX})
    if(NOT DEFINED QT_HOST_PATH)
      set(QT_HOST_PATH /usr CACHE PATH "Qt's host tools (Debian's qt6-base-dev-tools)")
    endif()
    message(STATUS "Windows build: the window with the Qt in ${VIRELOC_QT_WINDOWS_PREFIX}")
    # That Qt has no offscreen plugin; minimal loses real input and modal
    # dialogs, so the UI tests use real windows, on Xvfb (scripts/windows-tests.sh).
    set(VIRELOC_WINDOW_PLATFORM windows)
    # Tests that need an active window share none: with tests side by side on
    # one display (one Wine server), they take activation and the keyboard
    # from each other. Each UI test runs on a display of its own, with its own
    # Wine server (tests/windows/wine-test.sh), of the pool that
    # scripts/windows-tests.sh gives CTest as its resource wine_displays.
    set(VIRELOC_UI_TEST_RESOURCES wine_displays:1)
  elseif(NOT DEFINED Qt6_DIR OR NOT Qt6_DIR)
    message(STATUS "Windows build: no Qt in ${VIRELOC_QT_WINDOWS_PREFIX} "
                   "(scripts/build-qt-windows.sh provides it): VIRELOC_WINDOW is off")
    set(VIRELOC_WINDOW OFF)
  endif()
endif()

if(VIRELOC_TESTS)
  # GoogleTest from Debian's source package (googletest), built by the cross
  # compiler; it brings the GTest::gtest and GTest::gtest_main targets.
  set(VIRELOC_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's source tree")
  if(NOT EXISTS ${VIRELOC_GOOGLETEST_SOURCE}/CMakeLists.txt)
    message(FATAL_ERROR "No GoogleTest source in ${VIRELOC_GOOGLETEST_SOURCE}: install Debian's googletest package")
  endif()
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(${VIRELOC_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)

  # Tests are listed when ctest runs (through Wine), not after each link:
  # a build needs no Wine, and a Wine start-up is paid only by a test run.
  set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
endif()

# The IEEE registries (Debian's ieee-data, the IEEE's public listings) that a
# Windows program reads from "ieee-data" in its own folder: copied there with
# each build, as the installer puts them beside the installed program.
set(VIRELOC_IEEE_DATA /usr/share/ieee-data CACHE PATH "The IEEE registries (oui.csv, mam.csv, oui36.csv, iab.csv)")
set(VIRELOC_IEEE_FILES oui.csv mam.csv oui36.csv iab.csv)
function(vireloc_registries_beside Target)
  if(NOT EXISTS ${VIRELOC_IEEE_DATA}/oui.csv)
    message(STATUS "Windows build: no IEEE registries in VIRELOC_IEEE_DATA: ${Target} knows no maker")
    return()
  endif()
  set(Files ${VIRELOC_IEEE_FILES})
  list(TRANSFORM Files PREPEND ${VIRELOC_IEEE_DATA}/)
  # A target of its own: a POST_BUILD step must live in the target's folder.
  add_custom_target(${Target}_registries
    COMMAND ${CMAKE_COMMAND} -E make_directory $<TARGET_FILE_DIR:${Target}>/ieee-data
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${Files} $<TARGET_FILE_DIR:${Target}>/ieee-data/
    VERBATIM)
  add_dependencies(${Target} ${Target}_registries)
endfunction()
