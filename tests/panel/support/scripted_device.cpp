#include "scripted_device.h"

#include <poll.h>

ScriptedDevice::ScriptedDevice(tavlo::pty::PtyPair& line, Script script)
    : line_(line), script_(std::move(script)), thread_([this] { run(); }) {}

ScriptedDevice::~ScriptedDevice() {
  stop_ = true;
  thread_.join();
}

std::string ScriptedDevice::received() const {
  std::lock_guard lock(mutex_);
  return received_;
}

void ScriptedDevice::run() {
  while (!stop_) {
    pollfd fd{line_.master(), POLLIN, 0};
    // A short poll so that the destructor's stop request is seen soon.
    if (::poll(&fd, 1, 20) <= 0) continue;
    for (char command : line_.readAvailable()) {
      {
        std::lock_guard lock(mutex_);
        received_ += command;
      }
      auto answer = script_.find(command);
      if (answer == script_.end() || answer->second.empty()) continue;
      // Each chunk is its own write, and the next command's answer waits
      // until the panel has asked for it.
      line_.writeAll(answer->second.front());
      answer->second.erase(answer->second.begin());
    }
  }
}
