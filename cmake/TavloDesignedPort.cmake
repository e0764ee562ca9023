# tavlo_add_designed_port(<target> <port> [<program>]): a small object library
# that gives the panel its designed port, designedPort() returning <port>, and
# programName() returning <program> (default tavlo-pc-link). tavlo_panel
# leaves these functions to the program, so that a build for another port (the
# test guest's COM2, the packaged USB builds) links the same window without
# compiling it again; link exactly one such library into each program that
# links tavlo_panel. The port becomes a C string literal, so its backslashes
# ("\\.\COM10") and quotes are escaped; the program's name must be a plain
# file name.
function(tavlo_add_designed_port target port)
  string(REPLACE "\\" "\\\\" escaped "${port}")
  string(REPLACE "\"" "\\\"" escaped "${escaped}")
  set(program tavlo-pc-link)
  if(ARGC GREATER 2)
    set(program "${ARGV2}")
  endif()
  if(NOT program MATCHES "^[a-zA-Z0-9][a-zA-Z0-9._-]*$")
    message(FATAL_ERROR "a program's name is a plain file name: ${program}")
  endif()
  add_library(${target} OBJECT ${PROJECT_SOURCE_DIR}/panel/designed_port.cpp)
  target_compile_definitions(${target} PRIVATE "TAVLO_DESIGNED_PORT=\"${escaped}\""
                             "TAVLO_PROGRAM_NAME=\"${program}\"")
  # For the window's headers only.
  target_link_libraries(${target} PRIVATE tavlo_panel)
endfunction()
