#include "control_table.h"

#ifndef TAVLO_DESIGNED_PORT
#error "TAVLO_DESIGNED_PORT must name the designed port (set TAVLO_PORT in CMake)"
#endif

std::string designedPort() { return TAVLO_DESIGNED_PORT; }
