// The telnet reader and the RFC 2217 server reports, on any bytes a peer may
// send. The first byte chooses where the input is cut into reads (its value
// seeds the read sizes); the rest is the stream. Properties: the data bytes
// and the commands are the same however the stream is cut; every command
// reported is whole (a sub-negotiation within the bound, a verb of the four);
// the data is never longer than the stream; every sub-negotiation of the
// COM port option is taken by takeServerReport without a fault.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "net/com_port_option.h"
#include "net/telnet_reader.h"

namespace {

using namespace platform::net;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "telnet reader: %s\n", what);
  std::abort();
}

struct Collected : TelnetCommands {
  std::vector<std::string> seen;
  void negotiation(std::uint8_t verb, std::uint8_t option) override {
    if (verb != kWill && verb != kWont && verb != kDo && verb != kDont) fail("a negotiation with another verb");
    seen.push_back({static_cast<char>(verb), static_cast<char>(option)});
  }
  void subnegotiation(std::uint8_t option, std::string_view payload) override {
    if (payload.size() > TelnetReader::kMostSubnegotiation) fail("a sub-negotiation over the bound");
    if (option == kOptionComPort) {
      RemotePortState state;
      std::uint8_t value = 0;
      (void)takeServerReport(payload, state, value);
    }
    seen.push_back(std::string(1, static_cast<char>(kSb)) + static_cast<char>(option) + std::string(payload));
  }
};

struct Result {
  std::string data;
  std::vector<std::string> commands;
};

Result readAll(std::string_view stream, std::uint8_t seed, bool binary) {
  TelnetReader reader;
  reader.setPeerSendsBinary(binary);
  Collected commands;
  Result result;
  std::uint32_t x = seed * 2654435761u + 1;
  while (!stream.empty()) {
    x = x * 1103515245u + 12345u;
    const std::size_t take = seed == 0 ? stream.size() : 1 + (x >> 16) % 7;
    const std::string_view piece = stream.substr(0, take);
    reader.feed(piece, result.data, commands);
    stream.remove_prefix(piece.size());
  }
  result.commands = std::move(commands.seen);
  return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t seed = data[0];
  const std::string_view stream(reinterpret_cast<const char*>(data + 1), size - 1);
  for (const bool binary : {true, false}) {
    const Result whole = readAll(stream, 0, binary);
    const Result cut = readAll(stream, seed == 0 ? 1 : seed, binary);
    if (whole.data != cut.data) fail("the data depends on where the reads are cut");
    if (whole.commands != cut.commands) fail("the commands depend on where the reads are cut");
    if (whole.data.size() > stream.size()) fail("more data than bytes");
  }
  return 0;
}
