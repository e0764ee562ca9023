# Debian packages made by cpack from this build:
#   tavlo-pc-link        the panel (component "panel")
#   libtavlo-serial-dev  the serial port component as a static library with
#                        headers, CMake package and pkg-config file
#                        (component "serial_dev", see TavloSerialInstall.cmake)
# Configure with -DCMAKE_INSTALL_PREFIX=/usr so that the library goes to
# Debian's multiarch folder, then run cpack in the build folder.
set(_packaging ${PROJECT_SOURCE_DIR}/packaging)
set(_gz ${PROJECT_BINARY_DIR}/packaging)
file(MAKE_DIRECTORY ${_gz})

# Debian wants the changelog and manual pages compressed, reproducibly (-n:
# no name or time stamp in the header).
function(tavlo_gzip source target)
  execute_process(COMMAND gzip -9nc ${source} OUTPUT_FILE ${target} COMMAND_ERROR_IS_FATAL ANY)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
endfunction()
tavlo_gzip(${_packaging}/changelog ${_gz}/changelog.gz)
tavlo_gzip(${_packaging}/tavlo-pc-link.1 ${_gz}/tavlo-pc-link.1.gz)

# A stripping install (cpack) strips programs, leaves archives alone, and keeps
# the compilers' banners, which Debian's own packaging drops. This strips the
# installed file (relative to the prefix) with the given options when the
# install strips; it runs after the file's own install rule.
function(tavlo_strip_installed component file)
  list(JOIN ARGN " " _options)
  install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    execute_process(COMMAND \"${CMAKE_STRIP}\" ${_options}
      \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${file}\"
      COMMAND_ERROR_IS_FATAL ANY)
  endif()" COMPONENT ${component})
endfunction()

# The copyright and changelog that Debian requires in every package.
function(tavlo_package_docs component package)
  install(FILES ${_packaging}/copyright ${_gz}/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component})
endfunction()

set(_components serial_dev)
tavlo_package_docs(serial_dev libtavlo-serial-dev)
# The packaged library keeps its symbols and loses its debug information.
tavlo_strip_installed(serial_dev "${CMAKE_INSTALL_LIBDIR}/$<TARGET_FILE_NAME:serial>"
  --strip-debug --remove-section=.comment)
install(FILES ${PROJECT_SOURCE_DIR}/docs/serial-component.md
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/libtavlo-serial-dev COMPONENT serial_dev)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/serial-monitor
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/libtavlo-serial-dev/examples COMPONENT serial_dev)

if(TAVLO_BUILD_PANEL)
  list(PREPEND _components panel)
  tavlo_package_docs(panel tavlo-pc-link)
  tavlo_strip_installed(panel "${CMAKE_INSTALL_BINDIR}/tavlo-pc-link" --remove-section=.comment)
  install(FILES ${_gz}/tavlo-pc-link.1.gz
    DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT panel)
  # The USB builds (panel/CMakeLists.txt) share the manual page, which names
  # each, through links.
  foreach(device IN LISTS TAVLO_USB_BUILDS)
    set(program tavlo-pc-link-${device})
    tavlo_strip_installed(panel "${CMAKE_INSTALL_BINDIR}/${program}" --remove-section=.comment)
    file(CREATE_LINK tavlo-pc-link.1.gz ${_gz}/${program}.1.gz SYMBOLIC)
    install(FILES ${_gz}/${program}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT panel)
  endforeach()
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tavlo-pc-link)
set(CPACK_PACKAGE_VENDOR Orvandel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Orvandel <packages@orvandel.invalid>")
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL ${_components})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)

set(CPACK_DEBIAN_PANEL_PACKAGE_NAME tavlo-pc-link)
set(CPACK_DEBIAN_PANEL_PACKAGE_SECTION comm)
# Depends is computed from the program's libraries by dpkg-shlibdeps.
set(CPACK_DEBIAN_PANEL_PACKAGE_SHLIBDEPS ON)
# The window's fonts: Tahoma stands in for MS Sans Serif when it is there.
set(CPACK_DEBIAN_PANEL_PACKAGE_RECOMMENDS fonts-wine)
set(CPACK_COMPONENT_PANEL_DESCRIPTION
"control panel for the Tavlo track player on a serial line
A window whose buttons send the Tavlo track player its commands (play,
pause, stop, next track, go to track N, volume, mode byte, start track,
reset) and ask it for its status, remaining time and track name; the
replies are decoded into the window's fields and logged in hexadecimal.

This build opens the serial port
  ${TAVLO_PORT}
The port is part of the window's design, fixed at build time (CMake
option TAVLO_PORT); the window's title ends with it.

Two more programs, each with its own menu entry, open the first USB
serial adapter: tavlo-pc-link-ttyUSB0 opens /dev/ttyUSB0 (an FTDI or
similar USB-serial chip), and tavlo-pc-link-ttyACM0 opens /dev/ttyACM0
(a CDC ACM device, as most microcontroller boards are).")

set(CPACK_DEBIAN_SERIAL_DEV_PACKAGE_NAME libtavlo-serial-dev)
set(CPACK_DEBIAN_SERIAL_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_SERIAL_DEV_PACKAGE_SOURCE tavlo-pc-link)
set(CPACK_COMPONENT_SERIAL_DEV_DESCRIPTION
"serial port component in plain C++ (static library and headers)
TComPort owns one serial port: it opens it with the given line settings,
writes byte strings, drives DTR and RTS, and delivers received bytes (raw
chunks or messages cut at a terminator) and modem-line events on the main
thread, through a hand-over that the program's own event loop pumps.
It runs on POSIX termios and needs no toolkit.

This package holds the static library, its headers, a CMake package
(find_package(TavloSerial CONFIG), target TavloSerial::serial), a
pkg-config file (tavlo-serial), a guide and an example program.")

include(CPack)
