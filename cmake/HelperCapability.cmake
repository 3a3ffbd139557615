# Run by `cmake --install`: gives the installed ARP helper cap_net_raw+ep, as
# the Debian package's postinst does, when the install is the real one (no
# DESTDIR, the configured prefix) and runs as root. Otherwise it only says how.
# Set by the caller: VIRELOC_CONFIGURED_PREFIX, VIRELOC_HELPER_RELATIVE.
set(helper "${CMAKE_INSTALL_PREFIX}/${VIRELOC_HELPER_RELATIVE}")
execute_process(COMMAND id -u OUTPUT_VARIABLE uid OUTPUT_STRIP_TRAILING_WHITESPACE)
find_program(setcap_program setcap PATHS /usr/sbin /sbin NO_CACHE)
if("$ENV{DESTDIR}" STREQUAL "" AND CMAKE_INSTALL_PREFIX STREQUAL VIRELOC_CONFIGURED_PREFIX AND uid STREQUAL "0"
   AND setcap_program)
  execute_process(COMMAND ${setcap_program} cap_net_raw+ep ${helper} RESULT_VARIABLE failed)
  if(NOT failed)
    message(STATUS "Capability: ${helper} cap_net_raw+ep")
    return()
  endif()
endif()
if("$ENV{DESTDIR}" STREQUAL "")
  message(STATUS "For ARP on the wire, as root: setcap cap_net_raw+ep ${helper}")
endif()
