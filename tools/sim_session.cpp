/*
 * Turns received bytes into log lines and answer bytes. Each command the parser completes is
 * applied to the model, then logged and given its output. Parser and noise state live in the
 * session, so both carry over from one receive call to the next.
 */
#include "sim_session.h"

#include <cstdio>

namespace tavlo::sim {

namespace {

constexpr std::size_t kGarbageLength = 3;

std::string hexByte(std::uint8_t byte) {
  char text[3];
  (void)std::snprintf(text, sizeof text, "%02X", byte);  // two digits always fit
  return text;
}

}  // namespace

std::string hexBytes(std::span<const std::uint8_t> bytes) {
  std::string text;
  for (std::uint8_t byte : bytes) {
    if (!text.empty()) text += ' ';
    text += hexByte(byte);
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
  // The range starts at 0x21, so a space is logged as '.' and cannot blur the blank-separated
  // fields.
  const bool printable = command.code >= 0x21 && command.code <= 0x7E;
  event.logLine = "rx ";
  event.logLine += printable ? static_cast<char>(command.code) : '.';
  event.logLine += " (" + hexByte(command.code) + ")";
  if (command.argument) event.logLine += " " + hexByte(*command.argument);
  event.logLine += " " + describe(command);

  // An unknown command gets its log line only: no reply, and no noise even with garbage set.
  if (!command.known) return event;
  if (expectsReply(command.code) && !options_.silent) {
    event.output = outcome.reply;
    event.logLine += " -> " + hexBytes(event.output);
  }
  if (outcome.rejected) event.logLine += " [error]";
  // Silent wins over garbage when both are set. The model has already handled the command, so its
  // state moves on even though nothing is sent.
  if (options_.silent) {
    if (expectsReply(command.code)) event.logLine += " [silent]";
  } else if (options_.garbage && !expectsReply(command.code)) {
    event.output = nextGarbage();
    event.logLine += " [garbage " + hexBytes(event.output) + "]";
  }
  return event;
}

// The state must never be zero, because xorshift would then yield only zeros; from a nonzero seed
// it cannot get there.
std::vector<std::uint8_t> SimSession::nextGarbage() {
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; i < kGarbageLength; ++i) {
    // xorshift32: cheap noise that is the same on every run.
    garbageState_ ^= garbageState_ << 13;
    garbageState_ ^= garbageState_ >> 17;
    garbageState_ ^= garbageState_ << 5;
    bytes.push_back(static_cast<std::uint8_t>(garbageState_ >> 24));
  }
  return bytes;
}

}  // namespace tavlo::sim
