# tavlo_add_designed_port(<target> <port>): a small object library that gives
# the panel its designed port, designedPort() returning <port>. tavlo_panel
# leaves that function to the program, so that a build for another port (the
# test guest's COM2) links the same window without compiling it again; link
# exactly one such library into each program that links tavlo_panel. The name
# becomes a C string literal, so its backslashes ("\\.\COM10") and quotes are
# escaped.
function(tavlo_add_designed_port target port)
  string(REPLACE "\\" "\\\\" escaped "${port}")
  string(REPLACE "\"" "\\\"" escaped "${escaped}")
  add_library(${target} OBJECT ${PROJECT_SOURCE_DIR}/panel/designed_port.cpp)
  target_compile_definitions(${target} PRIVATE "TAVLO_DESIGNED_PORT=\"${escaped}\"")
  # For the window's headers only.
  target_link_libraries(${target} PRIVATE tavlo_panel)
endfunction()
