#include "control_table.h"
#include "program_name.h"

#ifndef TAVLO_DESIGNED_PORT
#error "TAVLO_DESIGNED_PORT must name the designed port (set TAVLO_PORT in CMake)"
#endif
#ifndef TAVLO_PROGRAM_NAME
#error "TAVLO_PROGRAM_NAME must name the program (cmake/TavloDesignedPort.cmake)"
#endif

std::string designedPort() { return TAVLO_DESIGNED_PORT; }

const char* programName() { return TAVLO_PROGRAM_NAME; }
