# Installs the serial port component as a library of its own: the static
# library, its public headers under include/tavlo-serial (a program includes
# them as <tavlo-serial/com_port.h>, so that no bare name such as component.h
# meets the program's own headers), a CMake package
# (find_package(TavloSerial CONFIG) gives the target TavloSerial::serial) and
# a pkg-config file (tavlo-serial). Everything goes to the component
# "serial_dev", which CPack turns into the -dev package.
include(CMakePackageConfigHelpers)

# The headers a program needs: the component and what its header includes,
# and the hand-over that the program's own loop must pump. The reader, the
# thread facility (threading/) and the POSIX layer (posix/) stay private.
set(TAVLO_SERIAL_PUBLIC_HEADERS
  com_port.h
  com_error.h
  com_types.h
  component.h
  event_slot.h
  hand_over.h
)
set(TAVLO_SERIAL_INCLUDE_SUBDIR tavlo-serial)
set(TAVLO_SERIAL_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/TavloSerial)
set(TAVLO_SERIAL_COMPONENT serial_dev)

# Installed, the include path is the folder above tavlo-serial/ only.
target_include_directories(serial PUBLIC $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)

set_target_properties(serial PROPERTIES
  OUTPUT_NAME tavlo-serial
  EXPORT_NAME serial
  # So that it may also be linked into a shared library of the user's.
  POSITION_INDEPENDENT_CODE ON)
# The headers need no more than C++17.
target_compile_features(serial INTERFACE cxx_std_17)

install(TARGETS serial EXPORT TavloSerialTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT ${TAVLO_SERIAL_COMPONENT})
# cmake/TavloPackaging.cmake strips the packaged archive.

list(TRANSFORM TAVLO_SERIAL_PUBLIC_HEADERS PREPEND ${PROJECT_SOURCE_DIR}/serial/ OUTPUT_VARIABLE _header_paths)
install(FILES ${_header_paths}
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/${TAVLO_SERIAL_INCLUDE_SUBDIR}
  COMPONENT ${TAVLO_SERIAL_COMPONENT})

install(EXPORT TavloSerialTargets
  NAMESPACE TavloSerial::
  DESTINATION ${TAVLO_SERIAL_CMAKE_DIR}
  COMPONENT ${TAVLO_SERIAL_COMPONENT})

configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/TavloSerialConfig.cmake.in
  ${PROJECT_BINARY_DIR}/TavloSerialConfig.cmake
  INSTALL_DESTINATION ${TAVLO_SERIAL_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/TavloSerialConfigVersion.cmake
  VERSION ${PROJECT_VERSION}
  COMPATIBILITY SameMajorVersion)
install(FILES
  ${PROJECT_BINARY_DIR}/TavloSerialConfig.cmake
  ${PROJECT_BINARY_DIR}/TavloSerialConfigVersion.cmake
  DESTINATION ${TAVLO_SERIAL_CMAKE_DIR}
  COMPONENT ${TAVLO_SERIAL_COMPONENT})

# The prefix is found from the file's own place, so the same file serves
# /usr and any other prefix the build is installed into.
file(RELATIVE_PATH _pc_to_prefix
  /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
set(TAVLO_SERIAL_PC_PREFIX "\${pcfiledir}/${_pc_to_prefix}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/tavlo-serial.pc.in
  ${PROJECT_BINARY_DIR}/tavlo-serial.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/tavlo-serial.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
  COMPONENT ${TAVLO_SERIAL_COMPONENT})
