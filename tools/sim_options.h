// Command line of tavlo-device-sim.
#pragma once

#include "line_pacer.h"
#include "sim_session.h"
#include "track_list.h"

#include <chrono>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tavlo::sim {

struct SimOptions {
  std::string link;  // empty: no link, the slave's own path is printed
  TrackList tracks = defaultTrackList();
  LineOptions line;
  SessionOptions session;
  std::optional<std::chrono::milliseconds> hangupAfter;
  bool logWrites = false;  // log every write to the line
};

struct HelpRequested {};

// The options, a request for help, or an error message for the user.
std::variant<SimOptions, HelpRequested, std::string> parseSimOptions(const std::vector<std::string>& args);

std::string simUsage();

}  // namespace tavlo::sim
