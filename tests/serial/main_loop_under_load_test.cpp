// Many busy ports in one process, and a main loop that must still come round:
// a loop that runs the hand-overs and keeps a timer sees every tick on time,
// however fast the readers refill the hand-over queue. For that a call of
// checkSynchronize() may run only the work that was pending when it began: a
// call that ran until the queue was empty would, with these readers, last up
// to seconds, and a tick would come that late.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "com_port.h"
#include "hand_over.h"
#include "pty_pair.h"
#include "support/hang_guard.h"
#include "test_pump.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using namespace std::chrono_literals;

constexpr int kPorts = 48;
constexpr int kFlooders = 4;
constexpr milliseconds kTick = 50ms;
constexpr int kTicks = 40;  // two seconds of ticks
// Generous: a loaded machine may be slow, but a loop that comes round is
// never this late.
constexpr milliseconds kLateBound = 300ms;
// The flood ends by itself, so that a loop that never comes round still ends.
constexpr auto kFloodLimit = 8s;
// What a handler costs the main thread, as an application's does (decoding,
// drawing): the readers then queue hand-overs faster than the main thread
// runs them, and the queue is never empty while the flood lasts.
constexpr auto kHandlerCost = 300us;

void spendMainThreadTime(Clock::duration cost) {
  const auto until = Clock::now() + cost;
  while (Clock::now() < until) {
  }
}

// Writes to its share of the masters as fast as the lines take it, until
// told to stop or the limit passes.
void flood(const std::vector<int>& masters, const std::atomic<bool>& stop, Clock::time_point limit) {
  const std::string block(4096, 'f');
  std::vector<pollfd> writable;
  for (int m : masters) writable.push_back({m, POLLOUT, 0});
  while (!stop.load() && Clock::now() < limit) {
    bool wrote = false;
    for (int m : masters) wrote = write(m, block.data(), block.size()) > 0 || wrote;
    if (!wrote) poll(writable.data(), writable.size(), 10);
  }
}

TEST(MainLoopUnderLoadTest, TimerKeepsFiringWhileManyPortsFlood) {
  serial_test::HangGuard guard("the main loop under a flood", 60s);
  serial_test::installPumpWake();
  std::vector<std::unique_ptr<tavlo::pty::PtyPair>> lines;
  std::vector<std::unique_ptr<TComPort>> ports;
  std::uint64_t received = 0;
  for (int i = 0; i < kPorts; ++i) {
    lines.push_back(std::make_unique<tavlo::pty::PtyPair>());
    auto port = std::make_unique<TComPort>();
    port->SetPort(lines.back()->slavePath());
    port->SetReceiveMode(rmRAW);
    port->SetReceiveCallBack([&](const std::string& chunk) {
      received += chunk.size();
      spendMainThreadTime(kHandlerCost);
    });
    port->Open();
    ports.push_back(std::move(port));
  }

  std::atomic<bool> stop{false};
  std::vector<std::thread> flooders;
  const auto limit = Clock::now() + kFloodLimit;
  for (int f = 0; f < kFlooders; ++f) {
    std::vector<int> share;
    for (int i = f; i < kPorts; i += kFlooders) share.push_back(lines[static_cast<std::size_t>(i)]->master());
    flooders.emplace_back(flood, share, std::ref(stop), limit);
  }

  // The main loop: hand-overs when the wake hook says so, and a timer.
  milliseconds latest{0};
  int calls = 0;
  auto due = Clock::now() + kTick;
  for (int ticks = 0; ticks < kTicks;) {
    const unsigned seen = serial_test::wakeCount();
    platform::checkSynchronize();
    ++calls;
    const auto now = Clock::now();
    if (now >= due) {
      latest = std::max(latest, std::chrono::duration_cast<milliseconds>(now - due));
      ++ticks;
      due = now + kTick;  // a late timer fires once, as Qt's does
    }
    serial_test::waitForWakeAfter(seen,
                                  std::chrono::ceil<milliseconds>(std::max(due - Clock::now(), Clock::duration(0))));
  }
  const bool floodOutlastedTicks = Clock::now() < limit;
  stop = true;
  for (auto& t : flooders) t.join();
  ports.clear();

  EXPECT_LE(latest, kLateBound) << "the latest of " << kTicks << " ticks of " << kTick.count() << " ms came "
                                << latest.count() << " ms after it was due; the loop came round " << calls
                                << " times and received " << received << " bytes";
  // The ticks were measured under load: the flood lasted them out.
  EXPECT_TRUE(floodOutlastedTicks) << "the flood ended before the ticks did";
  EXPECT_GT(received, 0u);
}

}  // namespace
