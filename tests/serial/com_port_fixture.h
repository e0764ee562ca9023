#pragma once
// A TComPort on the fake port "COM1" whose events write notes, for the
// component tests that need chosen event words, failures or exact chunks.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "com_port.h"
#include "support/fake_serial.h"
#include "test_pump.h"

namespace serial_test {

class FakePortTest : public ::testing::Test {
 protected:
  using Strings = std::vector<std::string>;

  void SetUp() override {
    installPumpWake();
    fake.addPort("COM1");
    port = std::make_unique<TComPort>();
    port->SetPort("COM1");
    component = port.get();  // port.reset() nulls port before the destructor fires events
    port->SetReceiveCallBack([this](const std::string& data) { received.push_back(data); });
    port->SetOnPortOpen([this](TObject* sender) {
      EXPECT_EQ(sender, component);
      ++opens;
    });
    port->SetOnPortClose([this](TObject* sender) {
      EXPECT_EQ(sender, component);
      ++closes;
    });
  }
  void TearDown() override { port.reset(); }

  // Places bytes in the input queue and reports their arrival; true once the
  // component has handled that report.
  bool arrive(const std::string& bytes) {
    const int before = fake.handOvers();
    fake.addInput(bytes);
    fake.pushEvent(platform::EV_RXCHAR);
    return pumpUntil([&] { return fake.handOvers() > before; });
  }

  FakeSerial fake;  // first in, last out: it outlives the component's port
  std::unique_ptr<TComPort> port;
  TObject* component = nullptr;
  Strings received;
  int opens = 0;
  int closes = 0;
};

}  // namespace serial_test
