#pragma once
// The threads of this process, as the guest's tests look at them: how many,
// and whether one is blocked in a given ioctl on a given descriptor.
namespace uart_test {

int threadCount();
// A thread of this process is blocked in ioctl(fd, request).
bool threadWaitsInIoctl(int fd, unsigned long request);

}  // namespace uart_test
