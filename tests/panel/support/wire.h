#pragma once
// The bytes the panel has put on the line so far, for QTRY_COMPARE:
//   QTRY_COMPARE(wire.bytes(), std::string("D\x0C"));
#include <string>

#include "pty_pair.h"

class Wire {
 public:
  explicit Wire(tavlo::pty::PtyPair& line) : line_(line) {}
  const std::string& bytes() {
    received_ += line_.readAvailable();
    return received_;
  }
  void clear() {
    bytes();
    received_.clear();
  }

 private:
  tavlo::pty::PtyPair& line_;
  std::string received_;
};
