#pragma once
// A track player played on the master side of a pty by a thread: it records
// every byte the panel sends and answers command bytes from a script.
#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "pty_pair.h"

class ScriptedDevice {
 public:
  // For each command byte, its answers in turn: the first time the command
  // arrives the first answer is written (as one write), and so on. A command
  // with no answer left gets none.
  using Script = std::map<char, std::vector<std::string>>;

  ScriptedDevice(tavlo::pty::PtyPair& line, Script script);
  ~ScriptedDevice();  // stops the thread
  ScriptedDevice(const ScriptedDevice&) = delete;
  ScriptedDevice& operator=(const ScriptedDevice&) = delete;

  std::string received() const;

 private:
  void run();

  tavlo::pty::PtyPair& line_;
  Script script_;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::string received_;
  std::thread thread_;
};
