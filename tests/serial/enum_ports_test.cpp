// Listing the ports that can be opened. Only ever with the fake serial layer
// installed: probing real names here would open real devices.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "com_port.h"
#include "support/fake_serial.h"

namespace {

using Strings = std::vector<std::string>;

TEST(EnumPortsTest, ListsOpenablePortsInProbingOrderAfterPreviousEntries) {
  serial_test::FakeSerial fake;
  for (const char* name : {"/dev/ttyUSB1", "\\\\.\\COM12", "COM3", "COM1", "/dev/ttyACM0", "\\\\.\\COM256"}) {
    fake.addPort(name);
  }
  fake.failOpen("COM2", EACCES);
  Strings ports{"kept"};
  EnumPorts(&ports);
  EXPECT_EQ(ports, (Strings{"kept", "COM1", "COM3", "\\\\.\\COM12", "\\\\.\\COM256", "/dev/ttyUSB1", "/dev/ttyACM0"}));
  EXPECT_FALSE(fake.anyPortOpen());  // every probe closed again
}

TEST(EnumPortsTest, SkipsPortHeldByOpenComponent) {
  serial_test::FakeSerial fake;
  fake.addPort("COM1");
  fake.addPort("COM2");
  TComPort held;
  held.SetPort("COM2");
  held.Open();
  Strings ports;
  EnumPorts(&ports);
  EXPECT_EQ(ports, (Strings{"COM1"}));
  held.Close();
}

TEST(EnumPortsTest, NoListIsIgnored) {
  serial_test::FakeSerial fake;
  fake.addPort("COM1");
  EnumPorts(nullptr);
  EXPECT_TRUE(fake.calls().empty());
}

}  // namespace
