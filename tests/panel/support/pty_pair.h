#pragma once
// A pseudo-terminal pair standing in for the serial line: the panel opens the
// slave by its path, the test plays the device on the master.
#include <string>

class PtyPair {
 public:
  PtyPair();  // raw mode on the slave, so bytes pass unchanged
  ~PtyPair();
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;

  const std::string& slavePath() const { return slavePath_; }
  int masterFd() const { return master_; }

  // What the panel has written so far and nobody has read; never blocks.
  std::string readAvailable();
  // Plays the device: bytes for the panel to receive.
  void write(const std::string& bytes);

 private:
  int master_ = -1;
  int slave_ = -1;  // held open so the line never hangs up between openings
  std::string slavePath_;
};
