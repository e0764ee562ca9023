// serial-monitor: a small terminal for one serial port, written against the
// installed serial port component (TComPort) and nothing else.
//
// Everything runs on the main thread in one poll() loop: the component's
// hand-over (its reader threads wake the loop through an eventfd, and the
// loop runs their work), standard input (each typed line is sent), and the
// stop signals. Received bytes arrive in ReceiveCallBack, on this thread.
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include <tavlo-serial/com_port.h>

#include "chunk_printer.h"
#include "hand_over_pump.h"
#include "monitor_options.h"
#include "stop_signals.h"
#include "system_console.h"
#include "typed_input.h"

namespace {

enum ExitCode { EndedByUser = 0, CannotOpen = 1, BadCommandLine = 2, DeviceGone = 3 };

void say(const std::string& text) { std::cerr << "serial-monitor: " << text << std::endl; }

// The component's messages separate their lines with a lone carriage return.
std::string oneLine(std::string message) {
  for (auto& c : message) {
    if (c == '\r') c = ' ';
  }
  return message;
}

void explainOpenFailure(const MonitorOptions& options, const EComError& error) {
  const std::string message = error.what();
  const auto cr = message.find('\r');
  const std::string reason = cr == std::string::npos ? std::string() : message.substr(cr + 1);
  say("cannot open " + options.port + ": " + (reason.empty() ? "unknown error" : reason));
  if (reason == std::strerror(EACCES)) {
    say("your user may not use serial ports yet: add it to the dialout group\n"
        "  (sudo usermod -aG dialout \"$USER\"), then log out and in again");
  } else if (reason == std::strerror(EBUSY)) {
    say("another program holds the port");
  }
}

void writeOut(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  MonitorOptions options;
  try {
    options = parseOptions(argc, argv);
  } catch (const UsageError& error) {
    say(error.what());
    std::cerr << "Try 'serial-monitor --help'.\n";
    return BadCommandLine;
  }
  if (options.help) {
    std::cout << usageText();
    return EndedByUser;
  }
  if (isSystemConsole(options.port)) {
    say("refusing to open " + options.port + ": it is the system console");
    return CannotOpen;
  }
  signal(SIGPIPE, SIG_IGN);  // a closed output shows as a failed write

  // Both before the port opens: the reader threads inherit the blocked
  // signals, and the wake hook must be in place before they run.
  StopSignals stopSignals;
  HandOverPump pump;

  TComPort port;
  port.SetPort(options.port);
  port.SetBaud(options.baud);
  port.SetDataBits(options.dataBits);
  port.SetParity(options.parity);
  port.SetStopBits(options.stopBits);
  port.SetReceiveMode(options.terminator ? rmTERM : rmRAW);
  if (options.terminator) {
    try {
      port.SetTerminator(*options.terminator);
    } catch (const EComError& error) {
      say(oneLine(error.what()));
      return BadCommandLine;
    }
  }

  ChunkPrinter printer(options.hex, options.timestamps);
  port.SetReceiveCallBack(
      [&](const std::string& data) { writeOut(printer.format(data, std::chrono::system_clock::now())); });
  bool closing = false;
  bool gone = false;
  // Fired after Close, and also when the reader ended on its own: the device
  // went away (unplugged, hung up, its network connection lost).
  port.SetOnPortClose([&](TObject*) { gone = !closing; });

  try {
    port.Open();
  } catch (const EComError& error) {
    explainOpenFailure(options, error);
    return CannotOpen;
  }
  // Opening leaves DTR and RTS low; most devices want them raised.
  if (!options.linesLow) {
    port.SetDTR(true);
    port.SetRTS(true);
  }
  say(options.port + " open at " + lineSettingsText(options) + ", " +
      (options.terminator ? "messages ending in " + *options.terminator : std::string("raw")) + "; Ctrl-C ends");

  TypedInput input(options.lineEnd, options.sendHex);
  auto send = [&](const TypedInput::Line& line) {
    if (!line.error.empty()) {
      say(line.error + "; nothing sent");
    } else {
      port.Send(line.bytes);
    }
  };
  bool inputOpen = true;
  int stopSignal = 0;
  while (!gone && !stopSignal) {
    pollfd fds[] = {{pump.fd(), POLLIN, 0}, {stopSignals.fd(), POLLIN, 0}, {inputOpen ? 0 : -1, POLLIN, 0}};
    if (poll(fds, 3, -1) < 0) {
      if (errno == EINTR) continue;
      say(std::string("poll: ") + std::strerror(errno));
      break;
    }
    if (fds[0].revents) pump.run();
    if (fds[1].revents) stopSignal = stopSignals.take();
    if (fds[2].revents && !gone && !stopSignal) {
      char buffer[4096];
      const ssize_t n = read(0, buffer, sizeof buffer);
      if (n > 0) {
        for (const auto& line : input.feed(std::string(buffer, static_cast<std::size_t>(n)))) send(line);
      } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        // End of input: keep printing what arrives until Ctrl-C.
        if (auto last = input.finish()) send(*last);
        inputOpen = false;
      }
    }
  }

  if (gone) {
    say(options.port + " went away (device unplugged, line hung up or connection lost)");
    return DeviceGone;
  }
  closing = true;
  port.Close();
  say(options.port + " closed");
  return EndedByUser;
}
