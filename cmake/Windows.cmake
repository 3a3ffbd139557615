# What the Windows build leaves out and adds. Qt 6 for Windows, the lab of
# Linux network namespaces, libFuzzer and the sanitizers are not available
# there: it builds the engine and its unit tests, which run under Wine.
foreach(Unavailable VIRELOC_WINDOW VIRELOC_FUZZ)
  if(${Unavailable})
    message(STATUS "Windows build: ${Unavailable} is off")
    set(${Unavailable} OFF)
  endif()
endforeach()
if(VIRELOC_ASAN OR VIRELOC_TSAN)
  message(FATAL_ERROR "The Windows build has no sanitizers: turn VIRELOC_ASAN and VIRELOC_TSAN off")
endif()

# Windows 7 and later (GetAdaptersAddresses' on-link prefix); the lean
# windows.h, without the min and max macros.
add_compile_definitions(_WIN32_WINNT=0x0601 WIN32_LEAN_AND_MEAN NOMINMAX)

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
