// Figures for TComPort on a serial port served over the network: Debian's
// ser2net on 127.0.0.1 serves a pseudo-terminal whose master echoes, and
// three clients take turns with it in one run: a plain TCP socket with the
// least telnet that carries the bytes (the floor), TComPort on
// rfc2217://127.0.0.1:PORT pumped through Qt's event loop, and the Python
// serial library's RFC 2217 client. Round trips, throughput each way and
// Open's time, with ratios; goals printed beside the figures, not asserted.
// Twice: with ser2net's chardelay off, so that the clients' own cost shows,
// then as ser2net comes (its wait of at least 1 ms before it sends the
// device's bytes on is in every round trip).
// A figure, not a test: it fails only when bytes were lost or a client
// failed, and without ser2net or python3-serial it measures nothing and
// says why.
//
// Usage: serial-bench-net [--quick] [--rounds R] [--trips N] [--kib K] [--opens O]
//   R rounds (3), each with N timed round trips per client (300), K KiB
//   streamed each way (1024) and O opens per client (4); --quick is a smoke run.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <map>
#include <string>
#include <vector>

#include <QCoreApplication>

#include "hand_over_pump.h"
#include "net_clients.h"
#include "net_echo_device.h"
#include "pty_pair.h"
#include "support/ser2net_process.h"

namespace {

using bench::SessionFigures;
using bench::SessionPlan;

enum class Client { Plain, Com, Python };
constexpr std::array<Client, 3> kClients{Client::Plain, Client::Com, Client::Python};

const char* clientName(Client client) {
  switch (client) {
    case Client::Plain:
      return "plain TCP";
    case Client::Com:
      return "TComPort";
    case Client::Python:
      return "Python rfc2217";
  }
  return "?";
}

struct Options {
  int rounds = 3;
  int opens = 4;
  SessionPlan plan;
};

bool parse(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool valued = i + 1 < argc;
    if (arg == "--quick") {
      options.rounds = 1;
      options.opens = 2;
      options.plan = {5, 30, 64u << 10};
    } else if (arg == "--rounds" && valued) {
      options.rounds = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--trips" && valued) {
      options.plan.trips = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--kib" && valued) {
      options.plan.streamBytes = static_cast<std::size_t>(std::max(1, std::atoi(argv[++i]))) << 10;
    } else if (arg == "--opens" && valued) {
      options.opens = std::max(1, std::atoi(argv[++i]));
    } else {
      std::fprintf(stderr, "usage: serial-bench-net [--quick] [--rounds R] [--trips N] [--kib K] [--opens O]\n");
      return false;
    }
  }
  return true;
}

double percentile(std::vector<double> values, double fraction) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const auto at = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5);
  return values[std::min(at, values.size() - 1)];
}
double median(const std::vector<double>& values) { return percentile(values, 0.5); }
double ratio(double value, double reference) { return reference > 0 ? value / reference : 0; }

// Every figure per client, over the rounds.
struct Collected {
  std::vector<double> trips, down, up, opens;
};

SessionFigures runSession(Client client, const net_test::Ser2netProcess& server, int master, const SessionPlan& plan) {
  bench::NetEchoDevice device(master, plan);
  SessionFigures figures;
  switch (client) {
    case Client::Plain:
      figures = bench::plainSession(server.tcpPort(), plan);
      break;
    case Client::Com:
      figures = bench::comPortSession(server.portName(), plan);
      break;
    case Client::Python:
      figures = bench::pythonSession(server.portName(), plan);
      break;
  }
  device.finish();
  if (!device.intact()) {
    figures.intact = false;
    figures.failure += (figures.failure.empty() ? "" : "; ") + device.failure();
  }
  return figures;
}

std::vector<double> timeOpens(Client client, const net_test::Ser2netProcess& server, int count) {
  switch (client) {
    case Client::Plain:
      return bench::plainConnectMillis(server.tcpPort(), count);
    case Client::Com:
      return bench::comPortOpenMillis(server.portName(), count);
    case Client::Python:
      return bench::pythonOpenMillis(server.portName(), count);
  }
  return {};
}

// A goal whose figures are missing (every session or open of a client
// failed) is not met by a ratio of 0.
const char* verdict(bool measured, bool met) { return !measured ? "not measured" : met ? "met" : "MISSED"; }

const char* heading(bool charDelay) {
  return charDelay
             ? "ser2net with chardelay on, as it comes: a wait of at least 1 ms before it sends the device's bytes on"
             : "ser2net with chardelay off: the device's bytes sent on at once, so the clients' own cost shows";
}

void printTable(const Options& options, bool charDelay, std::map<Client, Collected>& all) {
  const Collected& plain = all[Client::Plain];
  const Collected& python = all[Client::Python];
  std::printf("\n== %s\n", heading(charDelay));
  std::printf("%d rounds, the clients in a different order each round\n\n", options.rounds);

  std::printf("Round trip, 4-byte request to its echo: %d timed trips per client and round (after %d warm-up)\n",
              options.plan.trips, options.plan.warmUp);
  std::printf("  %-16s %12s %12s %14s %12s\n", "client", "median us", "p99 us", "median/plain", "p99/plain");
  const double plainMedian = median(plain.trips), plainP99 = percentile(plain.trips, 0.99);
  for (Client c : kClients) {
    const auto& t = all[c].trips;
    std::printf("  %-16s %12.1f %12.1f %13.2fx %11.2fx\n", clientName(c), median(t), percentile(t, 0.99),
                ratio(median(t), plainMedian), ratio(percentile(t, 0.99), plainP99));
  }

  std::printf("\nThroughput, %zu KiB each way (every byte value, 0xFF doubled on the wire), median of %d rounds\n",
              options.plan.streamBytes >> 10, options.rounds);
  std::printf("  %-16s %22s %8s %22s %8s\n", "client", "device->client KiB/s", "/plain", "client->device KiB/s",
              "/plain");
  for (Client c : kClients) {
    const double down = median(all[c].down), up = median(all[c].up);
    std::printf("  %-16s %22.0f %7.2fx %22.0f %7.2fx\n", clientName(c), down, ratio(down, median(plain.down)), up,
                ratio(up, median(plain.up)));
  }

  std::printf("\nOpen until the port can be used, %d per client and round; median [min..max]\n", options.opens);
  std::printf("  %-16s %12s %22s %10s\n", "client", "median ms", "range ms", "/Python");
  for (Client c : {Client::Com, Client::Python, Client::Plain}) {
    const auto& o = all[c].opens;
    char range[48] = "";
    if (!o.empty())
      std::snprintf(range, sizeof range, "[%.2f..%.2f]", *std::min_element(o.begin(), o.end()),
                    *std::max_element(o.begin(), o.end()));
    std::printf("  %-16s %12.2f %22s %9.3fx%s\n", clientName(c), median(o), range,
                ratio(median(o), median(python.opens)),
                c == Client::Plain ? "  (TCP connect alone, no telnet: a reference)" : "");
  }

  const Collected& com = all[Client::Com];
  const double trip = ratio(median(com.trips), plainMedian);
  const double open = ratio(median(com.opens), median(python.opens));
  std::printf("\nGoals (printed, not asserted)\n");
  std::printf("  TComPort round trip median <= 1.2x plain TCP's     x%.2f   %s\n", trip,
              verdict(!com.trips.empty() && !plain.trips.empty(), trip <= 1.2));
  std::printf("  TComPort Open <= a fifth of the Python client's    x%.3f  %s\n", open,
              verdict(!com.opens.empty() && !python.opens.empty(), open <= 0.2));
}

// All three clients through one ser2net; false when a session or an open failed.
bool measure(const Options& options, bool charDelay, std::map<Client, Collected>& all) {
  tavlo::pty::PtyPair pty;
  const net_test::Ser2netProcess server(pty.slavePath(), {.kickOldUser = true, .charDelay = charDelay});
  bool intact = true;
  for (int round = 0; round < options.rounds; ++round) {
    std::vector<Client> order(kClients.begin(), kClients.end());
    std::rotate(order.begin(), order.begin() + round % 3, order.end());
    for (Client c : order) {
      const SessionFigures figures = runSession(c, server, pty.master(), options.plan);
      if (!figures.intact) {
        std::fprintf(stderr, "round %d, %s: %s\n", round + 1, clientName(c), figures.failure.c_str());
        intact = false;
        continue;
      }
      Collected& mine = all[c];
      mine.trips.insert(mine.trips.end(), figures.tripMicros.begin(), figures.tripMicros.end());
      mine.down.push_back(figures.downKiBPerSecond);
      mine.up.push_back(figures.upKiBPerSecond);
    }
    for (Client c : order) {
      const auto millis = timeOpens(c, server, options.opens);
      if (static_cast<int>(millis.size()) != options.opens) intact = false;
      all[c].opens.insert(all[c].opens.end(), millis.begin(), millis.end());
    }
    std::fprintf(stderr, "chardelay %s: round %d of %d done\n", charDelay ? "on" : "off", round + 1, options.rounds);
  }
  return intact;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!parse(argc, argv, options)) return 2;
  std::string why;
  if (!net_test::Ser2netProcess::installed()) why = "ser2net is not installed (scripts/setup.sh installs it)";
  if (why.empty()) bench::pythonClientAvailable(why);
  if (!why.empty()) {
    std::printf("serial-bench-net: %s; measured nothing\n", why.c_str());
    return 0;
  }

  int qtArgc = 1;
  char name[] = "serial-bench-net";
  char* qtArgv[] = {name, nullptr};
  QCoreApplication app(qtArgc, qtArgv);
  installHandOverPump();

  std::map<bool, std::map<Client, Collected>> byCharDelay;
  bool intact = true;
  try {
    for (bool charDelay : {false, true}) intact = measure(options, charDelay, byCharDelay[charDelay]) && intact;
  } catch (const std::exception& e) {  // no pseudo-terminal, or ser2net never listened
    std::fprintf(stderr, "serial-bench-net: %s\n", e.what());
    return 1;
  }
  std::printf("\nserial-bench-net: ser2net on 127.0.0.1 serving a pseudo-terminal, an echo device on its master\n");
  for (bool charDelay : {false, true}) printTable(options, charDelay, byCharDelay[charDelay]);
  if (!intact) std::printf("\nSome sessions or opens failed (above): their figures are left out.\n");
  return intact ? 0 : 1;
}
