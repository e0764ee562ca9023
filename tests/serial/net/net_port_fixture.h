#pragma once
// A TComPort in raw mode on a port served over the network, whose receive
// and close notes the tests read.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "com_port.h"
#include "test_pump.h"

namespace net_test {

class NetPortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    serial_test::installPumpWake();
    port = std::make_unique<TComPort>();
    port->SetReceiveMode(rmRAW);
    port->SetReceiveCallBack([this](const std::string& data) { got += data; });
    port->SetOnPortClose([this](TObject*) { ++closes; });
  }
  void TearDown() override { port.reset(); }

  // Pumps until the bytes have arrived; false when the bound passed first.
  bool receive(std::size_t size, std::chrono::milliseconds bound = std::chrono::seconds(10)) {
    return serial_test::pumpUntil([&] { return got.size() >= size; }, bound);
  }

  std::unique_ptr<TComPort> port;
  std::string got;
  int closes = 0;
};

// Every byte value, several times over, with telnet's own bytes (IAC, CR
// NUL, CR LF) in every neighbourhood.
inline std::string everyByteValue() {
  std::string bytes;
  for (int round = 0; round < 4; ++round) {
    for (int b = 0; b < 256; ++b) bytes.push_back(static_cast<char>((b * 7 + round) & 0xff));
    bytes += std::string("\xff\xff\r\0\r\n\xff\r\xff\0\xff\xfa\xff\xf0\r", 15);
  }
  return bytes;
}

}  // namespace net_test
