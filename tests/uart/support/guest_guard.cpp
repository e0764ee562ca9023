/*
 * Decides from the kernel command line whether the program may go on, and ends the process if not.
 */
#include "guest_guard.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

bool cmdlineHasGuestToken(std::string_view cmdline) {
  constexpr std::string_view kSpace = " \t\n";
  std::size_t pos = 0;
  while (pos < cmdline.size()) {
    const std::size_t start = cmdline.find_first_not_of(kSpace, pos);
    if (start == std::string_view::npos) {
      return false;
    }
    std::size_t end = cmdline.find_first_of(kSpace, start);
    if (end == std::string_view::npos) {
      end = cmdline.size();
    }
    // Whole words are compared, so "tavlo.guest=10" or "xtavlo.guest=1" does not pass for the
    // token.
    if (cmdline.substr(start, end - start) == kGuestToken) {
      return true;
    }
    pos = end;
  }
  return false;
}

bool insideTestGuest() {
  std::ifstream in("/proc/cmdline");
  // An unreadable command line counts as being outside the guest, so the program refuses.
  if (!in) {
    return false;
  }
  std::ostringstream text;
  text << in.rdbuf();
  return cmdlineHasGuestToken(text.str());
}

void requireTestGuest() {
  if (!insideTestGuest()) {
    std::fputs("refusing: not inside the test guest\n", stderr);
    std::exit(2);
  }
}
