#pragma once
// Another process that opens a port this test program holds: the program
// starts itself again with kSecondOpenerFlag, and the child tries TComPort's
// Open on the port, as root or as an ordinary member of the dialout group.
#include <string>

namespace uart_test {

inline constexpr const char* kSecondOpenerFlag = "--open-as-second-process";

// What the child saw, as its exit status.
enum class SecondOpen { Busy = 0, Opened = 1, OtherError = 3, NoUser = 4 };

// In the child: TAVLO_SECOND_OPENER_USER (a user name, or empty for root)
// decides who opens; prints the component's message.
int openAsSecondProcess(const std::string& path);

// In the test: runs the child on path, as user (empty: root), and returns
// its status, or -1 when it could not be run.
int runSecondOpener(const std::string& path, const std::string& user);

}  // namespace uart_test
