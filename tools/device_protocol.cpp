/*
 * Turns the panel's byte stream into whole commands and puts them into words for the log.
 * CommandParser::feed takes one byte at a time and lets isCommandCode and takesArgument decide its
 * fate; the only state between calls is a code still waiting for its argument. A new code has to
 * be added to each switch that concerns it, or feed and describe will disagree about it.
 */
#include "device_protocol.h"

namespace tavlo::sim {

bool isCommandCode(std::uint8_t byte) {
  // There is no default label, so a compiler that checks switches over enums can report a code
  // missing here; a byte that matches no label drops out to false.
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

bool takesArgument(std::uint8_t code) {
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

bool expectsReply(std::uint8_t code) {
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
  // Commands without an argument get 0 here, and their texts leave it out.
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
  if (pendingCode_) {
    // Any byte completes the pending command, even one that looks like a
    // command code: an argument is a plain number.
    Command command{*pendingCode_, byte, true};
    // Without this, each later byte would be taken as another argument. The bytes 44 0C give "go
    // to track 12", and the byte after them starts a new command.
    pendingCode_.reset();
    return command;
  }
  // An unknown byte comes back at once and leaves nothing pending, so the next byte is again read
  // as a command code.
  if (!isCommandCode(byte)) return Command{byte, std::nullopt, false};
  if (takesArgument(byte)) {
    pendingCode_ = byte;
    return std::nullopt;
  }
  return Command{byte, std::nullopt, true};
}

}  // namespace tavlo::sim
