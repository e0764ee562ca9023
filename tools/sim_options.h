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
  TrackList tracks = default_track_list();
  LineOptions line;
  SessionOptions session;
  std::optional<std::chrono::milliseconds> hangup_after;
};

struct HelpRequested {};

// The options, a request for help, or an error message for the user.
std::variant<SimOptions, HelpRequested, std::string> parse_sim_options(const std::vector<std::string>& args);

std::string sim_usage();

}  // namespace tavlo::sim
