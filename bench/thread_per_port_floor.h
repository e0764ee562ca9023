#pragma once
// The floor of a thread-per-port design with one hand-over per event: the
// least such a receiver can cost, with nothing of the serial component in it.
// Each port's thread polls its pseudo-terminal, one step above normal
// priority where that is allowed (as the component's reader asks), queues
// the event for the main thread, wakes it through an eventfd its loop polls
// (once until it runs the queue, as serial-monitor's pump is woken), and
// sleeps on a futex until the main thread has read the bytes and passed them
// to the sink; the main thread wakes the threads of the events it took in one
// round with one call, as the component's hand-over does. No buffers, line
// settings or line events besides.
#include <string>
#include <vector>

#include "many_receivers.h"

namespace bench {

// Opens the ports in turn (raw, as the other receivers open them), stopping
// at the first that fails.
std::unique_ptr<Receivers> openThreadPerPortFloor(const std::vector<std::string>& paths, const ChunkSink& sink);

}  // namespace bench
