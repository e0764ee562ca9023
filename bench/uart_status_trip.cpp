// serial-bench-uart: the time from a status request to its decoded reply over
// a real UART driver at 9600 baud, beside the time the five bytes need on the
// line (the request and the four-byte reply, 10 bits each). It runs only in
// the test guest, on the wire the guest's environment names, with the
// simulator playing the device on the host end: bench/uart_bench.sh starts
// both. TComPort is pumped through Qt's event loop as the panel pumps it, and
// the reply is taken apart by the panel's own decoding. A figure, not a test:
// it prints, and fails only when a reply is missing or differs from the first.
//
// Usage: serial-bench-uart [requests]   (default 200, after 10 not counted)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include <QCoreApplication>

#include "com_port.h"
#include "control_channel.h"
#include "device_protocol.h"
#include "guest_guard.h"
#include "hand_over_pump.h"
#include "qt_wait.h"
#include "reply_decoding.h"
#include "uart_environment.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kBaud = 9600;
constexpr int kWarmUp = 10;
constexpr auto kReplyBound = std::chrono::seconds(5);
// One request byte and a four-byte reply, each byte 10 bit times (start, 8
// data, stop).
constexpr double kLineMillis = 5 * 10 * 1000.0 / kBaud;

// What one request saw: when its reply was decoded, and in how many chunks
// the reply came.
struct Trip {
  Clock::time_point sentAt;
  std::optional<Clock::time_point> decodedAt;
  std::string bytes;
  int chunks = 0;
  std::optional<ReplyDisplay> shown;
};

// The status reply as the panel would show it, for comparing two replies.
std::string shownText(const ReplyDisplay& shown) {
  auto text = [](const std::optional<QString>& field) { return field ? field->toStdString() : std::string("-"); };
  return text(shown.statusText) + " " + text(shown.volumeText) + " " + text(shown.trackText) + " " +
         text(shown.trackCountText) + " " + text(shown.playStateText);
}

double percentile(std::vector<double> values, double fraction) {
  std::sort(values.begin(), values.end());
  const auto index = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5);
  return values[std::min(index, values.size() - 1)];
}

int run(int requests) {
  const UartEnvironment environment = UartEnvironment::fromEnvironment();
  TComPort port;
  port.SetPort(environment.port);
  port.SetBaud(kBaud);
  port.SetDataBits(8);
  port.SetParity(ptNONE);
  port.SetStopBits(sbONE);
  port.SetReceiveMode(rmRAW);

  Trip trip;
  // The reply is decoded in the callback, on the main thread, as the panel's
  // receive handler does; the time is taken there.
  port.SetReceiveCallBack([&trip](const std::string& Data) {
    trip.bytes += Data;
    ++trip.chunks;
    if (!trip.shown && trip.bytes.size() >= protocol::kReplyLength) {
      trip.shown = decodeReply(protocol::kStatusReply, trip.bytes);
      trip.decodedAt = Clock::now();
    }
  });
  port.Open();
  port.SetDTR(true);
  port.SetRTS(true);

  // The host end's view of the line, printed beside the figures; the figures
  // stand without it.
  std::string hostEnd;
  try {
    ControlChannel control(environment.control);
    hostEnd = control.ask("TERMIOS");
  } catch (const std::exception& e) {
    hostEnd = e.what();
  }

  std::vector<double> millis;
  int splitReplies = 0;
  std::string first;
  for (int i = 0; i < kWarmUp + requests; ++i) {
    trip = Trip{};
    trip.sentAt = Clock::now();
    port.Send(std::string(1, protocol::kCmdGetStatus));
    const bool decoded = bench::runQtUntil([&trip] { return trip.shown.has_value(); }, trip.sentAt + kReplyBound);
    if (!decoded) {
      std::fprintf(stderr, "serial-bench-uart: request %d: %zu of %zu reply bytes within %lld s\n", i + 1,
                   trip.bytes.size(), protocol::kReplyLength, static_cast<long long>(kReplyBound.count()));
      return 1;
    }
    // Bytes after the reply would be read with the next one: let the line
    // settle for one more byte time and check that none came.
    bench::runQtUntil([] { return false; }, Clock::now() + std::chrono::milliseconds(2));
    const std::string text = shownText(*trip.shown);
    if (first.empty()) first = text;
    if (text != first || trip.bytes.size() != protocol::kReplyLength) {
      std::fprintf(stderr, "serial-bench-uart: request %d: reply \"%s\" in %zu bytes, the first was \"%s\"\n", i + 1,
                   text.c_str(), trip.bytes.size(), first.c_str());
      return 1;
    }
    if (i < kWarmUp) continue;
    millis.push_back(std::chrono::duration<double, std::milli>(*trip.decodedAt - trip.sentAt).count());
    if (trip.chunks > 1) ++splitReplies;
  }
  port.Close();

  const double median = percentile(millis, 0.5), p90 = percentile(millis, 0.9);
  const double slowest = *std::max_element(millis.begin(), millis.end());
  std::printf("serial-bench-uart: %s (%s driver, %s wire) at %u baud 8N1; host end: %s\n", environment.port.c_str(),
              environment.driver.c_str(), environment.wire.c_str(), kBaud, hostEnd.c_str());
  std::printf("Status request to decoded reply (\"%s\"), %d requests after %d warm-up\n", first.c_str(), requests,
              kWarmUp);
  std::printf("  line time of the 5 bytes     %6.2f ms\n", kLineMillis);
  std::printf("  median                       %6.2f ms  (x%.2f the line time)\n", median, median / kLineMillis);
  std::printf("  p90                          %6.2f ms  (x%.2f)\n", p90, p90 / kLineMillis);
  std::printf("  max                          %6.2f ms  (x%.2f)\n", slowest, slowest / kLineMillis);
  std::printf("  replies in more than one chunk: %d of %d\n", splitReplies, requests);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Before anything can open a port: this program opens a real UART.
  requireTestGuest();
  const int requests = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
  int qtArgc = 1;
  char name[] = "serial-bench-uart";
  char* qtArgv[] = {name, nullptr};
  QCoreApplication app(qtArgc, qtArgv);
  installHandOverPump();
  try {
    return run(requests);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "serial-bench-uart: %s\n", e.what());
    return 1;
  }
}
