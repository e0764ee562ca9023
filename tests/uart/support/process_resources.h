#pragma once
// What this process holds, as the guest's tests look at it: its threads (how
// many, and whether one is blocked in a given ioctl), its descriptors, and
// whether a port's lock is free.
#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace uart_test {

int threadCount();
// The thread count once the threads of earlier openings, which end a moment
// after Close has seen them finish, are gone: only the calling thread is
// left. nullopt when others still run after bound.
std::optional<int> settledThreadCount(std::chrono::milliseconds bound = std::chrono::seconds(5));
// A thread of this process is blocked in ioctl(fd, request).
bool threadWaitsInIoctl(int fd, unsigned long request);

// The iterator's own descriptor is one of them: only differences count.
int openDescriptorCount();

// Opens path as the component does (non-blocking) and takes its flock as the
// component does, then closes it again: true when nobody holds that lock.
bool lockIsFree(const std::string& path);

// Waits, without pumping, until done() holds or bound passes.
bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds bound);

}  // namespace uart_test
