"""What the two test devices share: the bulk endpoints (data both ways, an
echo), the record of the requests the driver sent, and the test's requests
that mean the same on both (control_server.py carries them):

  LINES NAME=0|1...              the named modem lines, then their report
  PRESET NAME=0|1...             the same, answered at once: the report waits
                                 for the host to open the port
  TOGGLE NAME N                  the line flipped N times: N reports on
                                 CDC ACM; on the FT232 flips faster than its
                                 packets, which sample the lines
  DATA HEX [ERROR]... [HEX [ERROR]...]...
                                 the bytes, back to back on the line, each
                                 group with the line errors named after it
  BREAK                          a break, as the device reports one
  PACE COUNT PER_PACKET MS       COUNT pattern bytes ((i * 7 + 3) & 0xff),
                                 PER_PACKET at a time, MS apart
  PENDING                        "packets=N": sent and not yet taken by the host
  REQUESTS                       the driver's requests since CLEAR:
                                 "REQ:VALUE:INDEX[:DATA]" in hex, in order
  STATE                          DTR, RTS and the line as the device holds them:
                                 "dtr= rts= speed= bits= parity= stop=" (parity
                                 0-4 none, odd, even, mark, space; stop 0-2 one,
                                 one and a half, two), and what else the device
                                 has
  RECEIVED                       the bytes the host sent since CLEAR, in hex
  ARRIVALS                       when each byte relayed from the line since
                                 CLEAR came in (--relay), in microseconds from
                                 the first, in order
  CLEAR                          forgets the requests, the bytes received and
                                 the arrivals
  ECHO ON|OFF                    sends back what the host sends
  UNPLUG                         the UDC's soft_connect "disconnect"
  PLUG                           a new registration with gadgetfs, answered
                                 once the host has configured the device again

A request that sends answers "OK" once the host has taken what it sent,
"OK queued" when it has not within 5 s (the port is closed: nobody reads),
or "ERR ..." when some of it never will reach the host (dropped by the
chip's RESET, beyond its receive buffer, or gone with the cable), saying
how many bytes. On the FT232 "taken" is the host's; the ACM device counts a
packet taken once its write returns, which for a packet dummy_hcd's
one-packet FIFO takes is before the host has it (ftdi_device.py).

What the host sends is taken as a chip takes it: into a transmit buffer of
the chip's size (tx_size), which empties at the line rate the host set
(start bit, data bits, parity, stop bits per byte); the next packet is read
from the host only when it fits. So the host's driver holds what the line
has not yet taken, as it does with a real adapter, and a close waits for it.

With --relay PATH the device is also the far end of a line: what the host
sends goes to PATH (the simulator's pseudo-terminal), and what comes from
PATH goes to the host, as a USB adapter wired to the track player would.
"""
import os
import queue
import sys
import threading
import time
import tty

import control_server
import gadgetfs

TAKEN_BOUND = 5.0
STOP_BITS = {0: 1.0, 1: 1.5, 2: 2.0}  # one, one and a half, two, as both chips code them


class Delivery(threading.Event):
    """Set once the host has taken what a request sent, or once some of it
    was dropped: then failure says what and how much."""

    def __init__(self):
        super().__init__()
        self.failure = None

    def fail(self, why):
        if self.failure is None:
            self.failure = why
        self.set()


def char_rate(speed, data_bits, parity, stop_code):
    """Bytes a second on a line: a start bit, the data bits, a parity bit
    (parity not 0) and the stop bits each."""
    return speed / (1 + data_bits + (1 if parity else 0) + STOP_BITS.get(stop_code, 1.0))


class SerialGadget(gadgetfs.Gadget):
    """The subclass gives, beside gadgetfs.Gadget's: line_bits (name -> bit),
    error_bits (name -> bit), report_lines() (queues the lines' report),
    data_packets(data, errors) -> list of packets for the bulk IN endpoint
    (or a line_in of its own, with in_loop serving the bulk IN endpoint),
    send_break(),
    state() -> its words for STATE, the bulk endpoints as eps[bulk_in] and
    eps[bulk_out], max_data (bytes of data in one packet), tx_size (bytes
    its transmit buffer holds) and char_rate() (bytes a second on its line)."""

    bulk_in, bulk_out = 0, 1
    packet_size = 64

    def __init__(self):
        super().__init__()
        self.lines = 0
        self.dtr = self.rts = False
        self.requests = []
        self.received = bytearray()
        self.echo = False
        self.pending = 0
        self.outboxes = {}
        self.io_threads = []
        self.stop_io = threading.Event()
        self.relay_fd = -1
        self.arrivals = []  # monotonic time of each byte relayed from the line
        self.tx_level = 0.0  # bytes in the transmit buffer, as of tx_at
        self.tx_at = time.monotonic()

    def record(self, s):
        entry = f"{s.request:x}:{s.value:04x}:{s.index:04x}"
        self.requests.append(entry + (f":{s.data.hex()}" if s.data else ""))

    # endpoints: one sending thread per IN endpoint, one reader on bulk OUT

    def configured(self):
        with self.lock:
            self.tx_level = 0.0
        self.stop_io.clear()
        self.outboxes = {}
        self.io_threads = []
        for ep in self.eps:
            if "in-" in ep.name:
                box = self.outboxes[ep.name] = queue.Queue()
                self.io_threads.append(threading.Thread(target=self.in_loop(ep), args=(ep.fd, box), daemon=True))
        self.io_threads.append(threading.Thread(target=self.receive_loop, args=(self.eps[self.bulk_out].fd,),
                                                daemon=True))
        for t in self.io_threads:
            t.start()

    def unconfigured(self):
        self.stop_io.set()
        for box in self.outboxes.values():
            box.put(None)
        for t in self.io_threads:
            t.join(5)
        self.io_threads = []
        with self.lock:
            self.pending = 0  # what the host never took went with the cable

    def in_loop(self, ep):
        """What serves the IN endpoint ep, called with its descriptor and its
        outbox: by default each queued packet as it comes."""
        return self.send_loop

    def send_loop(self, fd, box):
        while True:
            item = box.get()
            if item is None:
                return
            packet, taken = item
            try:
                os.write(fd, packet)
            except OSError:
                return  # unplugged: the endpoint is gone
            with self.lock:
                self.pending -= 1
            taken.set()

    # the transmitter: the line takes char_rate() bytes a second

    def transmit(self):
        """Empties the transmit buffer by what the line took since the last
        look; the lock is held."""
        now = time.monotonic()
        self.tx_level = max(0.0, self.tx_level - (now - self.tx_at) * max(self.char_rate(), 1.0))
        self.tx_at = now

    def transmitter_empty_locked(self):
        """Whether the line has taken all; the lock is held."""
        self.transmit()
        return self.tx_level == 0.0

    def transmitter_empty(self):
        with self.lock:
            return self.transmitter_empty_locked()

    def wait_for_room(self):
        """Until a whole packet fits in the transmit buffer; False once told to stop."""
        while not self.stop_io.is_set():
            with self.lock:
                self.transmit()
                over = self.tx_level + self.packet_size - self.tx_size
                rate = self.char_rate()
            if over <= 0:
                return True
            self.stop_io.wait(over / max(rate, 1.0))
        return False

    def receive_loop(self, fd):
        while self.wait_for_room():
            try:
                data = os.read(fd, self.packet_size)
            except OSError:
                return
            with self.lock:
                self.transmit()
                self.tx_level += len(data)
                self.received += data
                echo = self.echo
            if self.relay_fd >= 0:
                os.write(self.relay_fd, data)
            if echo:
                self.line_in(data, 0)

    def queue_packet(self, ep_index, packet):
        """Queues packet on the endpoint eps[ep_index]; returns a Delivery set once the host took it."""
        taken = Delivery()
        with self.lock:
            box = self.outboxes.get(self.eps[ep_index].name) if ep_index < len(self.eps) else None
            if box is None:
                return taken  # not configured: nothing goes out
            self.pending += 1
        box.put((packet, taken))
        return taken

    @staticmethod
    def sent(taken):
        if not taken.wait(TAKEN_BOUND):
            return "OK queued"
        return "OK" if taken.failure is None else f"ERR {taken.failure}"

    def set_lines(self, lines):
        with self.lock:
            self.lines = lines

    def toggle(self, bit, count):
        """Flips the line count times, a report each; the last report's Delivery."""
        taken = None
        for _ in range(count):
            self.set_lines(self.lines ^ bit)
            taken = self.report_lines()
        return taken

    # the test's requests

    def handle(self, words):
        name, args = words[0].upper(), words[1:]
        if name in ("LINES", "PRESET"):
            lines = self.lines
            for arg in args:
                line, level = arg.upper().split("=")
                bit = self.line_bits[line]
                lines = (lines | bit) if level == "1" else (lines & ~bit)
            self.set_lines(lines)  # all at once: a chip that samples them sees one change
            taken = self.report_lines()
            return self.sent(taken) if name == "LINES" else "OK"
        if name == "TOGGLE":
            taken = self.toggle(self.line_bits[args[0].upper()], int(args[1]))
            return self.sent(taken) if taken else "OK"
        if name == "DATA":
            segments = []
            for word in args:
                if word.lower() in self.error_bits:
                    data, errors = segments[-1]
                    segments[-1] = (data, errors | self.error_bits[word.lower()])
                else:
                    segments.append((bytes.fromhex(word), 0))
            return self.send_segments(segments)
        if name == "BREAK":
            return self.send_break()
        if name == "PACE":
            count, per_packet, gap = int(args[0]), min(int(args[1]), self.max_data), float(args[2]) / 1000
            pattern = bytes((i * 7 + 3) & 0xFF for i in range(count))
            for at in range(0, count, per_packet):
                if self.send_data(pattern[at:at + per_packet], 0) != "OK":
                    return f"ERR not taken after {at} bytes"
                time.sleep(gap)
            return "OK"
        if name == "PENDING":
            with self.lock:
                return f"OK packets={self.pending}"
        if name == "REQUESTS":
            with self.lock:
                return " ".join(["OK"] + self.requests)
        if name == "CLEAR":
            with self.lock:
                self.requests.clear()
                self.received.clear()
                self.arrivals.clear()
            return "OK"
        if name == "ARRIVALS":
            with self.lock:
                first = self.arrivals[0] if self.arrivals else 0.0
                return " ".join(["OK"] + [f"{(t - first) * 1e6:.0f}" for t in self.arrivals])
        if name == "STATE":
            with self.lock:
                return " ".join(["OK", f"dtr={int(self.dtr)}", f"rts={int(self.rts)}"] + self.state())
        if name == "RECEIVED":
            with self.lock:
                return "OK " + self.received.hex()
        if name == "ECHO":
            with self.lock:
                self.echo = args[0].upper() == "ON"
            return "OK"
        if name == "UNPLUG":
            self.soft_disconnect()
            deadline = time.monotonic() + 10
            while self.is_configured.is_set() and time.monotonic() < deadline:
                time.sleep(0.01)
            return "ERR still configured" if self.is_configured.is_set() else "OK"
        if name == "PLUG":
            before = self.configurations
            self.replug()
            deadline = time.monotonic() + 20
            while self.configurations == before and time.monotonic() < deadline:
                time.sleep(0.01)
            return "ERR not configured again within 20 s" if self.configurations == before else "OK"
        return f"ERR unknown request {name}"

    def line_in(self, data, errors):
        """Bytes that came in on the device's line, for the host; returns a
        Delivery set once the host has taken the last of them (None for
        none). By default each packet goes out as it is made."""
        taken = None
        for packet in self.data_packets(data, errors):
            taken = self.queue_packet(self.bulk_in, packet)
        return taken

    def send_segments(self, segments):
        """Groups of bytes (data, error bits) that come in back to back; the
        answer once the host has taken the last."""
        taken = None
        for data, errors in segments:
            taken = self.line_in(data, errors) or taken
        return self.sent(taken) if taken else "OK"

    def send_data(self, data, errors):
        return self.send_segments([(data, errors)])

    def relay(self, path):
        """Wires the device to the line at path, on a thread of its own."""
        self.relay_fd = os.open(path, os.O_RDWR | os.O_NOCTTY)
        tty.setraw(self.relay_fd)
        threading.Thread(target=self.relay_loop, daemon=True).start()

    def relay_loop(self):
        while True:
            try:
                data = os.read(self.relay_fd, 256)
            except OSError:
                return
            if not data:
                return
            # The line does not wait for the host: the bytes go to the
            # device's side as they come.
            with self.lock:
                self.arrivals += [time.monotonic()] * len(data)
            self.line_in(data, 0)


def main(device_class, name):
    """The device's program: CONTROL_SOCKET [--relay PATH]."""
    gadgetfs.refuse_outside_guest()
    args = sys.argv[1:]
    if len(args) not in (1, 3) or (len(args) == 3 and args[1] != "--relay"):
        sys.exit(f"usage: {name} CONTROL_SOCKET [--relay PATH]")
    device = device_class()
    if len(args) == 3:
        device.relay(args[2])
    device.start()
    control_server.serve(args[0], device.handle)
    device.run()
