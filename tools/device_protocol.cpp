#include "device_protocol.h"

namespace tavlo::sim {

bool is_command_code(std::uint8_t byte) {
  switch (static_cast<CommandCode>(byte)) {
    case CommandCode::Play:
    case CommandCode::Pause:
    case CommandCode::Stop:
    case CommandCode::NextTrack:
    case CommandCode::GoToTrack:
    case CommandCode::GoToTrackAndPlay:
    case CommandCode::SetVolume:
    case CommandCode::SetMode:
    case CommandCode::SetStartTrack:
    case CommandCode::Reset:
    case CommandCode::StatusRequest:
    case CommandCode::TimeRequest:
    case CommandCode::NameRequest:
      return true;
  }
  return false;
}

bool takes_argument(std::uint8_t code) {
  switch (static_cast<CommandCode>(code)) {
    case CommandCode::GoToTrack:
    case CommandCode::GoToTrackAndPlay:
    case CommandCode::SetVolume:
    case CommandCode::SetMode:
      return true;
    default:
      return false;
  }
}

bool expects_reply(std::uint8_t code) {
  switch (static_cast<CommandCode>(code)) {
    case CommandCode::StatusRequest:
    case CommandCode::TimeRequest:
    case CommandCode::NameRequest:
      return true;
    default:
      return false;
  }
}

std::string describe(const Command& command) {
  if (!command.known) return "unknown, ignored";
  const int arg = command.argument.value_or(0);
  switch (static_cast<CommandCode>(command.code)) {
    case CommandCode::Play:
      return "play";
    case CommandCode::Pause:
      return "pause";
    case CommandCode::Stop:
      return "stop";
    case CommandCode::NextTrack:
      return "next track";
    case CommandCode::GoToTrack:
      return "go to track " + std::to_string(arg);
    case CommandCode::GoToTrackAndPlay:
      return "go to track " + std::to_string(arg) + " and play";
    case CommandCode::SetVolume:
      return "volume " + std::to_string(arg);
    case CommandCode::SetMode:
      return "mode " + std::to_string(arg);
    case CommandCode::SetStartTrack:
      return "set start track";
    case CommandCode::Reset:
      return "reset";
    case CommandCode::StatusRequest:
      return "status";
    case CommandCode::TimeRequest:
      return "time";
    case CommandCode::NameRequest:
      return "name";
  }
  return "unknown, ignored";
}

std::optional<Command> CommandParser::feed(std::uint8_t byte) {
  if (pending_code_) {
    // Any byte completes the pending command, even one that looks like a
    // command code: an argument is a plain number.
    Command command{*pending_code_, byte, true};
    pending_code_.reset();
    return command;
  }
  if (!is_command_code(byte)) return Command{byte, std::nullopt, false};
  if (takes_argument(byte)) {
    pending_code_ = byte;
    return std::nullopt;
  }
  return Command{byte, std::nullopt, true};
}

}  // namespace tavlo::sim
