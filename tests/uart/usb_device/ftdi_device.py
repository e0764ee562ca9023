#!/usr/bin/env python3
"""An FT232BM-class USB serial adapter in userspace, for the guest's ftdi_sio.

  ftdi_device.py CONTROL_SOCKET [--relay PATH]

Plugs itself into dummy_hcd through gadgetfs (mounted at /dev/gadget) and
serves the test's requests on CONTROL_SOCKET (serial_gadget.py lists them).
Here the lines are CTS, DSR, RI and DCD; the errors parity, framing, overrun
and break; STATE adds "data=", the last SET_DATA word, and "latency=", the
latency timer in ms as the chip holds it.

Every packet to the host starts with the two status bytes: the modem lines
(CTS 0x10, DSR 0x20, RI 0x40, DCD 0x80, bit 0 always set) and the line status
(overrun 0x02, parity 0x04, framing 0x08, break 0x10; THRE and TEMT 0x60 set
while the transmit buffer is empty). What the host sends leaves through the
chip's 128-byte transmit buffer at the line rate (serial_gadget.py); RESET
with a purge of the transmit side empties it.

What comes in on the line (DATA, the relayed line, the echo) waits in the
chip's 384-byte receive buffer, as on the chip: a packet goes to the host when
62 bytes wait, when a modem line changes, or when the latency timer runs out
(16 ms, or what SET_LATENCY_TIMER sets). The timer counts from the last
packet sent and runs freely: with nothing waiting, a packet of the status
bytes alone goes out each time it runs out, so its phase has nothing to do
with when a reply comes, and a reply that spans a tick reaches the host in
two packets.

The status bytes are sampled as a packet is made, as on the chip: a line
change sends what waits with it, and changes between two packets (a burst of
toggles faster than the host takes packets) show as the level at the next
one. A packet's error bits are those of the bytes it carries: ftdi_sio flags
every byte of it with them and counts each error once for the packet. A
break's zero byte ends its packet (ftdi_sio counts a break only on a packet
that ends with one). Bytes beyond the receive buffer are lost, and the next
packet carries the overrun bit. RESET with a purge of the receive side
empties the buffer, the packet waiting for the host included; a plain RESET
(the one ftdi_sio sends at every open) also lowers DTR and RTS.

dummy_hcd holds one packet of an IN endpoint in a FIFO of its own: a write of
up to 64 bytes to an idle endpoint returns as soon as the packet is there,
before any host has asked for it (seen: a packet written with the port closed
"returned", and reached the host at the next open). So a packet counts as
taken only once a later write has returned, which the controller lets happen
only when the host has taken the one before. The chip's purge also drops the
packet waiting in its USB buffer: the device empties the endpoint before it
answers the RESET (no host reads during it), after a probe write that tells
whether the packet held there had left.
"""
import ctypes
import errno
import os
import signal
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gadgetfs  # noqa: E402
from gadgetfs import BULK, Endpoint  # noqa: E402
import serial_gadget  # noqa: E402
from serial_gadget import Delivery, SerialGadget  # noqa: E402

VENDOR, PRODUCT, FT232BM = 0x0403, 0x6001, 0x0400
IDLE_STATUS = 0x60  # THRE | TEMT
PURGE_RX, PURGE_TX = 1, 2  # RESET's wValue; 0 resets the chip, both purged
CHIP_DATA = 0x0008  # 8N1, as the chip starts
CHIP_DIVISOR = (0x4138, 0)  # 9600 baud

RESET, MODEM_CTRL, SET_FLOW_CTRL, SET_BAUDRATE, SET_DATA, GET_MODEM_STATUS = 0, 1, 2, 3, 4, 5
SET_LATENCY_TIMER, GET_LATENCY_TIMER = 9, 10
LATENCY_MS = 16  # the chip's default
RX_SIZE = 384
FLUSH_AT = 62  # data bytes in a full packet
# The FT232BM's divisor: 14 bits of whole steps of 1/3 MHz, then eighths in a
# 3-bit code (wValue bits 14-15, wIndex bit 0).
EIGHTHS = {0: 0, 1: 4, 2: 2, 3: 1, 4: 3, 5: 5, 6: 6, 7: 7}
# A packet held for the host is taken back by interrupting its write: libc's
# write returns EINTR where Python's would retry, and gadgetfs then dequeues it.
LIBC = ctypes.CDLL(None, use_errno=True)
TAKE_BACK = signal.SIGUSR1


def speed_from_divisor(value, index):
    whole = value & 0x3FFF
    code = ((value >> 14) & 0x3) | ((index & 0x1) << 2)
    if whole == 0 and code == 0:
        return 3000000
    if whole == 1 and code == 0:
        return 2000000
    eighths = whole * 8 + EIGHTHS[code]
    return (3000000 * 8 + eighths // 2) // eighths


class FtdiDevice(SerialGadget):
    line_bits = {"CTS": 0x10, "DSR": 0x20, "RI": 0x40, "DCD": 0x80}
    error_bits = {"overrun": 0x02, "parity": 0x04, "framing": 0x08, "break": 0x10}
    max_data = FLUSH_AT
    tx_size = 128

    def __init__(self):
        super().__init__()
        self.data_word = None
        self.divisor = None
        self.latency_ms = LATENCY_MS
        # The receive buffer, a byte and its error bits each, and the
        # requests still waiting for their last byte to reach the host:
        # [offset just past that byte, Delivery].
        self.rx = bytearray()
        self.rx_errors = bytearray()
        self.rx_waiting = []
        self.rx_overrun = False
        self.sent_lines = 0  # the lines in the last packet made
        self.line_reports = []  # Deliveries set once a packet sampled after their change is taken
        # The packet being written, and the one last written, which may still
        # wait in the controller's FIFO: (done, reports) each, the Deliveries
        # set once the host has taken it.
        self.in_flight = None
        self.held = None
        self.writing = False  # the chip thread is in a write that a purge interrupts
        self.flush_wanted = False  # a purge waits for the chip thread to empty the endpoint
        self.chip_thread = None
        self.chip_wake = threading.Condition(self.lock)
        signal.signal(TAKE_BACK, lambda *_: None)  # only to interrupt the write

    def descriptors(self):
        body = (gadgetfs.interface_descriptor(0, 2, 0xFF, 0xFF, 0xFF) +
                gadgetfs.endpoint_descriptor(0x81, BULK, 64) +
                gadgetfs.endpoint_descriptor(0x02, BULK, 64))
        return gadgetfs.configuration_descriptor(1, body) + gadgetfs.device_descriptor(VENDOR, PRODUCT, FT232BM)

    def endpoints(self):
        return [Endpoint("ep1in-bulk", gadgetfs.endpoint_descriptor(0x81, BULK, 64)),
                Endpoint("ep2out-bulk", gadgetfs.endpoint_descriptor(0x02, BULK, 64))]

    def control(self, s):
        if (s.request_type & gadgetfs.TYPE_MASK) != gadgetfs.TYPE_VENDOR:
            return None
        if s.request_type & gadgetfs.DIR_IN:
            if s.request == GET_MODEM_STATUS:
                return self.status_bytes(self.lines, 0, self.transmitter_empty())
            if s.request == GET_LATENCY_TIMER:
                return bytes([self.latency_ms])
            return bytes(s.length)
        flush = False
        with self.lock:
            self.record(s)
            if s.request == MODEM_CTRL:
                mask, level = s.value >> 8, s.value & 0xFF
                if mask & 0x01:
                    self.dtr = bool(level & 0x01)
                if mask & 0x02:
                    self.rts = bool(level & 0x02)
            elif s.request in (SET_DATA, SET_BAUDRATE):
                self.transmit()  # what went out at the old rate
                if s.request == SET_DATA:
                    self.data_word = s.value
                else:
                    self.divisor = (s.value, s.index)
            elif s.request == RESET:
                if s.value == 0:
                    self.dtr = self.rts = False
                if s.value in (0, PURGE_TX):
                    self.tx_level = 0.0
                if s.value in (0, PURGE_RX):
                    flush = self.purge_rx()
            elif s.request == SET_LATENCY_TIMER:
                self.latency_ms = max(1, s.value & 0xFF)
                self.chip_wake.notify_all()
        if flush:
            self.wait_for_flush()
        return True

    def char_rate(self):
        word = CHIP_DATA if self.data_word is None else self.data_word
        return serial_gadget.char_rate(speed_from_divisor(*(self.divisor or CHIP_DIVISOR)), word & 0xFF,
                                       (word >> 8) & 0x7, (word >> 11) & 0x3)

    def status_bytes(self, lines, errors, tx_empty):
        """The two bytes every packet starts with."""
        return bytes([0x01 | lines, (IDLE_STATUS if tx_empty else 0) | errors])

    # the chip's IN side: the receive buffer, the latency timer and the line samples

    def in_loop(self, ep):
        return self.chip_loop if ep.name == "ep1in-bulk" else self.send_loop

    def report_lines(self):
        taken = Delivery()
        with self.lock:
            self.line_reports.append(taken)
            self.pending += 1
            self.chip_wake.notify_all()
        return taken

    def toggle(self, bit, count):
        # All flips before the chip samples again: it sees only where they end.
        with self.lock:
            for _ in range(count):
                self.lines ^= bit
        return self.report_lines()

    def line_in(self, data, errors):
        return self.line_in_segments([(data, errors)])

    def line_in_segments(self, segments):
        """The groups of bytes into the receive buffer at once; a Delivery set
        once the host has taken the last byte, or failed for bytes lost."""
        taken = Delivery()
        with self.lock:
            lost = sent = 0
            for data, errors in segments:
                room = RX_SIZE - len(self.rx)
                if len(data) > room:
                    self.rx_overrun = True
                    lost += len(data) - room
                    data = data[:room]
                self.rx += data
                self.rx_errors += bytes([errors]) * len(data)
                sent += len(data)
            if lost:
                taken.fail(f"lost {lost} of {lost + sent} bytes beyond the chip's {RX_SIZE}-byte receive buffer")
            elif not sent:
                return None
            else:
                self.rx_waiting.append([len(self.rx), taken])
                self.pending += 1
                self.chip_wake.notify_all()
        return taken

    def send_segments(self, segments):
        taken = self.line_in_segments(segments)
        return self.sent(taken) if taken else "OK"

    def purge_rx(self):
        """Empties the receive buffer; whether the endpoint must be emptied
        too (a packet written, or being written, may wait in the controller).
        The lock is held."""
        for end, taken in self.rx_waiting:
            taken.fail(f"dropped by the chip's RESET before the host took them ({end} bytes waited)")
            self.pending -= 1
        self.rx_waiting = []
        self.rx.clear()
        self.rx_errors.clear()
        self.rx_overrun = False
        self.flush_wanted = self.in_flight is not None or self.held is not None
        self.chip_wake.notify_all()
        return self.flush_wanted

    def wait_for_flush(self):
        """Until the chip thread has emptied the endpoint, its write under way
        interrupted: the RESET is answered only then, so no host reads in
        between and none reads what the purge dropped."""
        for _ in range(2000):
            with self.lock:
                if not self.flush_wanted or self.chip_thread is None:
                    return
                writing = self.writing
            if writing:
                signal.pthread_kill(self.chip_thread, TAKE_BACK)
            time.sleep(0.001)
        gadgetfs.log("the endpoint could not be emptied for the purge")

    def take_packet(self):
        """The next packet and the Deliveries it completes; the lock is held."""
        count = min(FLUSH_AT, len(self.rx))
        breaks = [i for i in range(count) if self.rx_errors[i] & self.error_bits["break"]]
        if breaks:
            count = breaks[0] + 1  # a break's zero byte ends its packet
        data = bytes(self.rx[:count])
        errors = 0
        for e in self.rx_errors[:count]:
            errors |= e
        if self.rx_overrun:
            errors |= self.error_bits["overrun"]
            self.rx_overrun = False
        del self.rx[:count]
        del self.rx_errors[:count]
        done = [taken for end, taken in self.rx_waiting if end <= count]
        self.rx_waiting = [[end - count, taken] for end, taken in self.rx_waiting if end > count]
        reports, self.line_reports = self.line_reports, []
        self.sent_lines = self.lines
        return self.status_bytes(self.lines, errors, self.transmitter_empty_locked()) + data, done, reports

    def write_packet(self, fd, packet):
        """Writes packet to the controller: True once written (taken by the
        host, or held in the controller's FIFO), False when a purge took it
        back; raises OSError when the endpoint is gone."""
        while True:
            written = LIBC.write(fd, packet, len(packet))
            if written >= 0:
                return True
            err = ctypes.get_errno()
            if err != errno.EINTR:
                raise OSError(err, os.strerror(err))
            with self.lock:
                if self.flush_wanted:
                    return False

    def settle(self, packet, taken):
        """Sets the Deliveries of packet (done, reports) as taken by the host,
        or fails its bytes as dropped by a purge, its line reports waiting
        for the next packet, which samples the lines again. The lock is held;
        returns what to set and what to fail once it is released."""
        if packet is None:
            return [], []
        done, reports = packet
        if taken:
            self.pending -= len(done) + len(reports)
            return done + reports, []
        self.line_reports = reports + self.line_reports
        self.pending -= len(done)
        return [], done

    @staticmethod
    def announce(settled, dropped):
        for delivery in settled:
            delivery.set()
        for delivery in dropped:
            delivery.fail("dropped by the chip's RESET while waiting for the host")

    def empty_endpoint(self, ep):
        """A purge's share in the controller: a probe write tells whether the
        packet held there had left (the controller takes a packet at once
        only with its FIFO free, and no host reads during the RESET), then the
        endpoint is disabled and enabled again, which drops what it holds, the
        probe included. False once the endpoint is gone."""
        with self.lock:
            probe = self.status_bytes(self.lines, 0, self.transmitter_empty_locked())
            self.writing = True
        written = LIBC.write(ep.fd, probe, len(probe))
        err = ctypes.get_errno()
        with self.lock:
            self.writing = False
        if written < 0 and err != errno.EINTR:
            return False
        try:
            ep.close()
            ep.open()
        except OSError:
            return False
        with self.lock:
            settled, dropped = self.settle(self.held, taken=written >= 0)
            self.held = None
            self.flush_wanted = False
        self.announce(settled, dropped)
        return True

    def chip_loop(self, fd, box):
        ep = self.eps[self.bulk_in]
        self.chip_thread = threading.get_ident()
        try:
            self.run_chip(ep)
        finally:
            with self.lock:
                if self.chip_thread == threading.get_ident():
                    self.chip_thread = None
                self.flush_wanted = False

    def run_chip(self, ep):
        next_tick = time.monotonic() + self.latency_ms / 1000
        while not self.stop_io.is_set():
            with self.lock:
                while not self.stop_io.is_set() and not self.flush_wanted:
                    now = time.monotonic()
                    if self.lines != self.sent_lines or len(self.rx) >= FLUSH_AT or now >= next_tick:
                        break
                    if any(e & self.error_bits["break"] for e in self.rx_errors):
                        break
                    self.chip_wake.wait(min(next_tick - now, 0.1))
                flush = self.flush_wanted
                if not flush:
                    packet, done, reports = self.take_packet()
                    self.in_flight = (done, reports)
                    self.writing = True
            if flush:
                if not self.empty_endpoint(ep):
                    return  # unplugged: the endpoint is gone
                next_tick = time.monotonic() + self.latency_ms / 1000
                continue
            try:
                written = self.write_packet(ep.fd, packet)
            except OSError:
                return  # unplugged: the endpoint is gone
            with self.lock:
                self.writing = False
                if written:
                    # This write got through, so the packet held before it
                    # has left the controller: the host took it.
                    settled, dropped = self.settle(self.held, taken=True)
                    self.held = self.in_flight
                else:
                    settled, dropped = self.settle(self.in_flight, taken=False)
                self.in_flight = None
            self.announce(settled, dropped)
            next_tick = time.monotonic() + self.latency_ms / 1000

    def unconfigured(self):
        with self.lock:
            self.chip_wake.notify_all()
        super().unconfigured()
        with self.lock:
            for _, taken in self.rx_waiting:
                taken.fail("gone with the cable before the host took them")
            for taken in self.line_reports:
                taken.fail("gone with the cable before the host took the lines")
            for packet in (self.in_flight, self.held):
                for taken in packet[0] + packet[1] if packet is not None else []:
                    taken.fail("gone with the cable before the host took them")
            self.in_flight = self.held = None
            self.rx_waiting, self.line_reports = [], []
            self.rx.clear()
            self.rx_errors.clear()

    def send_break(self):
        # A break is a zero byte whose stop bit is a space: flagged with the
        # break bit and, as a 16550-style UART flags it, the framing bit (no
        # FTDI document we found says whether the chip sets that one; DATA 00
        # break sends the break bit alone). ftdi_sio counts a break only on a
        # packet whose last byte is a zero.
        return self.send_data(b"\0", self.error_bits["break"] | self.error_bits["framing"])

    def state(self):
        words = []
        if self.divisor is not None:
            words.append(f"speed={speed_from_divisor(*self.divisor)}")
        if self.data_word is not None:
            w = self.data_word
            words += [f"bits={w & 0xFF}", f"parity={(w >> 8) & 0x7}", f"stop={(w >> 11) & 0x3}", f"data={w:04x}"]
        return words + [f"latency={self.latency_ms}"]


if __name__ == "__main__":
    serial_gadget.main(FtdiDevice, "ftdi_device.py")
