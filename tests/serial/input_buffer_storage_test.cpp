// The input buffer's storage: bytes left in it between reads (taken during a
// report that delivers none) do not make it grow; bytes that outgrow it are
// kept whole and in order. A pipe stands in for the tty.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "posix/input_buffer.h"
#include "support/tty_pipe.h"

namespace {

constexpr std::size_t kStorage = std::size_t{64} * 1024;  // what the buffer starts with

class InputBufferStorageTest : public ::testing::Test {
 protected:
  // Each write fits a pipe of the default size (64 KiB) that the last fill emptied.
  void arrive(const std::string& bytes) {
    ASSERT_EQ(::write(pipe_.writeEnd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ASSERT_TRUE(buffer_.fill(pipe_.readEnd));
  }
  std::string takeAll() {
    std::string out;
    buffer_.takeInto(out, buffer_.size());
    return out;
  }

  serial_test::TtyPipe pipe_;
  platform::InputBuffer buffer_{false};
};

TEST_F(InputBufferStorageTest, BytesLeftBetweenReadsKeepTheStorageAsItWas) {
  arrive("abc");
  ASSERT_EQ(buffer_.capacity(), kStorage);
  for (int round = 0; round < 3; ++round) arrive(std::string(1000, 'x'));
  EXPECT_EQ(buffer_.capacity(), kStorage);
  EXPECT_EQ(takeAll(), "abc" + std::string(3000, 'x'));
  // Partly taken, with half the storage coming behind what is left.
  arrive("0123456789");
  std::string first;
  buffer_.takeInto(first, 7);
  arrive(std::string(kStorage / 2, 'y'));
  EXPECT_EQ(buffer_.capacity(), kStorage);
  EXPECT_EQ(takeAll(), "789" + std::string(kStorage / 2, 'y'));
}

TEST_F(InputBufferStorageTest, BytesBeyondTheStorageArriveWholeAndInOrder) {
  std::string sent;
  for (std::size_t i = 0; i < kStorage + 5000; ++i) sent += static_cast<char>(i * 13 % 251);
  arrive(sent.substr(0, 60'000));
  arrive(sent.substr(60'000));
  EXPECT_GT(buffer_.capacity(), kStorage);
  EXPECT_EQ(takeAll(), sent);
}

}  // namespace
