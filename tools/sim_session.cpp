#include "sim_session.h"

#include <cstdio>

namespace tavlo::sim {

namespace {

constexpr std::size_t kGarbageLength = 3;

std::string hex_byte(std::uint8_t byte) {
  char text[3];
  (void)std::snprintf(text, sizeof text, "%02X", byte);  // two digits always fit
  return text;
}

}  // namespace

std::string hex_bytes(std::span<const std::uint8_t> bytes) {
  std::string text;
  for (std::uint8_t byte : bytes) {
    if (!text.empty()) text += ' ';
    text += hex_byte(byte);
  }
  return text;
}

SimSession::SimSession(DeviceModel& model, SessionOptions options) : model_(model), options_(options) {}

std::vector<SessionEvent> SimSession::receive(std::span<const std::uint8_t> bytes) {
  std::vector<SessionEvent> events;
  for (std::uint8_t byte : bytes)
    if (auto command = parser_.feed(byte)) events.push_back(execute(*command));
  return events;
}

SessionEvent SimSession::execute(const Command& command) {
  const CommandOutcome outcome = model_.handle(command);

  SessionEvent event;
  const bool printable = command.code >= 0x21 && command.code <= 0x7E;
  event.log_line = "rx ";
  event.log_line += printable ? static_cast<char>(command.code) : '.';
  event.log_line += " (" + hex_byte(command.code) + ")";
  if (command.argument) event.log_line += " " + hex_byte(*command.argument);
  event.log_line += " " + describe(command);

  if (!command.known) return event;
  if (expects_reply(command.code) && !options_.silent) {
    event.output = outcome.reply;
    event.log_line += " -> " + hex_bytes(event.output);
  }
  if (outcome.rejected) event.log_line += " [error]";
  if (options_.silent) {
    if (expects_reply(command.code)) event.log_line += " [silent]";
  } else if (options_.garbage && !expects_reply(command.code)) {
    event.output = next_garbage();
    event.log_line += " [garbage " + hex_bytes(event.output) + "]";
  }
  return event;
}

std::vector<std::uint8_t> SimSession::next_garbage() {
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; i < kGarbageLength; ++i) {
    // xorshift32: cheap noise that is the same on every run.
    garbage_state_ ^= garbage_state_ << 13;
    garbage_state_ ^= garbage_state_ >> 17;
    garbage_state_ ^= garbage_state_ << 5;
    bytes.push_back(static_cast<std::uint8_t>(garbage_state_ >> 24));
  }
  return bytes;
}

}  // namespace tavlo::sim
