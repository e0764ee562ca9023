// The simulator program on a real pseudo-terminal, seen from the panel's end.

#include "sim_process.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>
#include <fstream>
#include <sstream>

namespace tavlo::sim::testing_support {
namespace {

bool exists(const std::string& path) {
  struct stat info = {};
  return ::lstat(path.c_str(), &info) == 0;
}

auto startsWith(std::string prefix) {
  return [prefix = std::move(prefix)](const std::string& line) { return line.starts_with(prefix); };
}

std::vector<std::string> receivedCommands(const std::vector<std::string>& lines) {
  std::vector<std::string> commands;
  for (const std::string& line : lines)
    if (line.starts_with("rx ")) commands.push_back(line.substr(0, 4));
  return commands;
}

void expectCleanExit(SimProcess& sim) {
  const auto status = sim.waitExit();
  ASSERT_TRUE(status) << "the simulator did not end";
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "status " << *status;
  EXPECT_FALSE(exists(sim.link())) << "link left behind";
}

TEST(DeviceSimProcess, AnswersStatusTimeAndNameAndLogsThemInOrder) {
  SimProcess sim({"--tracks", "INTRO:95.5,SONG2:180"});
  ASSERT_EQ(sim.waitReady(), sim.link());
  PanelPort port(sim.link());
  ASSERT_TRUE(port.isOpen());

  ASSERT_TRUE(port.write({'S'}));
  EXPECT_EQ(port.readExactly(4), (Bytes{0x00, 64, 1, 2}));
  ASSERT_TRUE(port.write({'T'}));
  // 95.5 s: 9550 hundredths = 0x254E; 95 whole seconds = 0x5F.
  EXPECT_EQ(port.readExactly(4), (Bytes{0x4E, 0x25, 0x5F, 0x00}));
  ASSERT_TRUE(port.write({'I'}));
  EXPECT_EQ(port.readExactly(8), (Bytes{'I', 'N', 'T', 'R', 'O', 0, 0, 0}));

  ASSERT_TRUE(sim.waitForLine(startsWith("rx I ")));
  EXPECT_EQ(receivedCommands(sim.lines()), (std::vector<std::string>{"rx S", "rx T", "rx I"}));
  EXPECT_EQ(sim.lines()[2], "rx S (53) status -> 00 40 01 02");
}

TEST(DeviceSimProcess, PanelCanCloseAndReopenThePort) {
  SimProcess sim({});
  ASSERT_TRUE(sim.waitReady());
  {
    PanelPort port(sim.link());
    ASSERT_TRUE(port.write({'S'}));
    ASSERT_EQ(port.readExactly(4).size(), 4u);
  }
  // The panel's close must not have hung up the line.
  PanelPort port(sim.link());
  ASSERT_TRUE(port.isOpen());
  // Command and argument as two writes, the way the panel sends them.
  ASSERT_TRUE(port.write({'E'}));
  ASSERT_TRUE(port.write({0x03}));
  ASSERT_TRUE(port.write({'S'}));
  EXPECT_EQ(port.readExactly(4), (Bytes{0x80, 64, 3, 5}));
  EXPECT_TRUE(sim.waitForLine([](const std::string& l) { return l == "rx E (45) 03 go to track 3 and play"; }));
}

class StopSignal : public testing::TestWithParam<int> {};

TEST_P(StopSignal, EndsWithExitZeroAndRemovesTheLink) {
  SimProcess sim({});
  ASSERT_TRUE(sim.waitReady());
  char target[256] = {};
  ASSERT_GT(::readlink(sim.link().c_str(), target, sizeof target - 1), 0);
  EXPECT_TRUE(std::string(target).starts_with("/dev/pts/")) << target;

  PanelPort port(sim.link());  // an open panel does not keep it alive
  sim.sendSignal(GetParam());
  expectCleanExit(sim);
  EXPECT_TRUE(sim.lines().back().starts_with("sim stop on ")) << sim.lines().back();
}

INSTANTIATE_TEST_SUITE_P(Signals, StopSignal, testing::Values(SIGTERM, SIGINT),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

struct ChunkCase {
  const char* name;
  std::vector<std::string> args;
  std::vector<std::size_t> writeSizes;
};

// Test names and failures show the case by its name.
void PrintTo(const ChunkCase& c, std::ostream* os) { *os << c.name; }

// "sim wrote 00 40" -> {0x00, 0x40}
Bytes loggedWrite(const std::string& line) {
  Bytes bytes;
  std::istringstream hex(line.substr(std::string("sim wrote ").size()));
  for (unsigned byte = 0; hex >> std::hex >> byte;) bytes.push_back(static_cast<std::uint8_t>(byte));
  return bytes;
}

class ReplyChunks : public testing::TestWithParam<ChunkCase> {};

// How the reader's reads cut the reply depends on when it is scheduled, so
// the cut is taken from the simulator's own log of its writes. The pacing is
// checked on what scheduling cannot change: no byte reaches the reader before
// the line, at 110 baud (10 bits, 90.9 ms a byte), has carried every byte of
// its write.
TEST_P(ReplyChunks, AreWrittenAsConfiguredAndNeverBeforeTheLineCarriedThem) {
  std::vector<std::string> args = GetParam().args;
  args.push_back("--log-writes");
  SimProcess sim(args);
  ASSERT_TRUE(sim.waitReady());
  PanelPort port(sim.link());
  ASSERT_TRUE(port.isOpen());
  const auto sent = std::chrono::steady_clock::now();
  ASSERT_TRUE(port.write({'S'}));
  const std::vector<TimedChunk> chunks = port.readChunks(4);

  const Bytes reply{0x00, 64, 1, 5};
  std::vector<std::size_t> writeSizes;
  Bytes written;
  while (written.size() < reply.size()) {
    const auto line = sim.waitForLine(startsWith("sim wrote "));
    ASSERT_TRUE(line) << "the simulator logged " << written.size() << " bytes written";
    const Bytes bytes = loggedWrite(*line);
    writeSizes.push_back(bytes.size());
    written.insert(written.end(), bytes.begin(), bytes.end());
  }
  EXPECT_EQ(writeSizes, GetParam().writeSizes);
  EXPECT_EQ(written, reply);

  // Byte i may arrive once its write's last byte has left the line.
  std::vector<std::chrono::nanoseconds> earliest;
  std::size_t lineBytes = 0;
  for (const std::size_t size : GetParam().writeSizes) {
    lineBytes += size;
    for (std::size_t i = 0; i < size; ++i)
      earliest.push_back(std::chrono::nanoseconds(static_cast<long long>(lineBytes) * 10'000'000'000LL / 110));
  }
  Bytes arrived;
  for (const TimedChunk& chunk : chunks) {
    for (const std::uint8_t byte : chunk.bytes) {
      const std::size_t at = arrived.size();
      arrived.push_back(byte);
      if (at < earliest.size()) {
        EXPECT_GE(chunk.arrived - sent, earliest[at]) << "byte " << at << " came before the line carried it";
      }
    }
  }
  EXPECT_EQ(arrived, reply);
}

INSTANTIATE_TEST_SUITE_P(Writes, ReplyChunks,
                         testing::Values(ChunkCase{"OneWrite", {"--baud", "110"}, {4}},
                                         ChunkCase{"SplitInTwo", {"--baud", "110", "--split", "2"}, {2, 2}},
                                         ChunkCase{"ByteByByte", {"--baud", "110", "--byte-by-byte"}, {1, 1, 1, 1}}),
                         [](const auto& info) { return std::string(info.param.name); });

// The test decides when the line goes: after it has used the open port.
TEST(DeviceSimProcess, HangsUpOnSigusr1WhileThePortIsOpen) {
  SimProcess sim({});
  ASSERT_TRUE(sim.waitReady());
  PanelPort port(sim.link());
  ASSERT_TRUE(port.isOpen());
  ASSERT_TRUE(port.write({'S'}));
  ASSERT_EQ(port.readExactly(4).size(), 4u);
  sim.sendSignal(SIGUSR1);
  EXPECT_TRUE(port.waitHangUp());
  expectCleanExit(sim);
  EXPECT_EQ(sim.lines().back(), "sim hang up");
}

// --hangup-after counts from the simulator's start, so the port may open
// before the hang-up or find the link gone; what is checked holds either way.
TEST(DeviceSimProcess, HangsUpAfterTheGivenTimeAndEndsCleanly) {
  const auto started = std::chrono::steady_clock::now();
  SimProcess sim({"--hangup-after", "0.3"});
  ASSERT_TRUE(sim.waitReady());
  PanelPort port(sim.link());
  if (port.isOpen()) {
    EXPECT_TRUE(port.waitHangUp());
  }
  expectCleanExit(sim);
  EXPECT_GE(std::chrono::steady_clock::now() - started, milliseconds(300)) << "hung up early";
  EXPECT_EQ(sim.lines().back(), "sim hang up");
}

TEST(DeviceSimProcess, ReplacesAStaleLink) {
  const std::string dir = SimProcess::makeTemporaryDir();
  ASSERT_EQ(::symlink("/nonexistent/pts", SimProcess::linkIn(dir).c_str()), 0);
  SimProcess sim({}, dir);
  ASSERT_TRUE(sim.waitReady());
  PanelPort port(sim.link());
  EXPECT_TRUE(port.isOpen());
}

TEST(DeviceSimProcess, RefusesToReplaceAFileThatIsNoLink) {
  const std::string dir = SimProcess::makeTemporaryDir();
  std::ofstream(SimProcess::linkIn(dir)) << "keep me";
  SimProcess sim({}, dir);
  const auto status = sim.waitExit();
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) != 0);
  EXPECT_TRUE(sim.lines().empty());
  std::ifstream kept(SimProcess::linkIn(dir));
  std::string text;
  std::getline(kept, text);
  EXPECT_EQ(text, "keep me");
}

}  // namespace
}  // namespace tavlo::sim::testing_support
