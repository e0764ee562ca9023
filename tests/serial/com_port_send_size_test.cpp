// Send of more bytes than one write of the reader takes (its count is 32-bit
// signed): every byte is queued, in order, as consecutive writes. The data is
// a sparse read-only mapping (pages of zeros that cost no memory), and the
// fake port records where each write's bytes were without copying them.
#include <gtest/gtest.h>

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "com_port_fixture.h"

namespace {

class SendSizeTest : public serial_test::FakePortTest, public ::testing::WithParamInterface<std::uint64_t> {};

TEST_P(SendSizeTest, EveryByteIsWrittenOnceInOrder) {
  const auto size = static_cast<std::size_t>(GetParam());
  void* mapping = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(mapping, MAP_FAILED);
  const auto* data = static_cast<const char*>(mapping);
  fake.copyWrittenBytes(false);
  port->Open();

  port->Send(std::string_view(data, size));

  // The writes cover the data exactly: each starts where the last ended.
  const char* next = data;
  for (const auto& span : fake.writeSpans()) {
    EXPECT_EQ(span.data, next);
    next = span.data + span.count;
  }
  EXPECT_EQ(next, data + size);
  munmap(mapping, size);
}

// One write's most, the first size it cannot take (it used to send nothing),
// and beyond 4 GiB (it used to send the size modulo 4 GiB).
INSTANTIATE_TEST_SUITE_P(Sizes, SendSizeTest,
                         ::testing::Values(std::uint64_t{INT32_MAX}, std::uint64_t{1} << 31,
                                           (std::uint64_t{1} << 32) + 3,
                                           std::uint64_t{3} * (std::uint64_t{1} << 31) + 5));

}  // namespace
