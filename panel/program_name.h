#pragma once
// The name this build of the program goes by: its file, its desktop entry
// and its window's class. Each build has its own, given with its designed
// port (cmake/TavloDesignedPort.cmake), so that a desktop matches a window to
// the menu entry that started it.
const char* programName();
