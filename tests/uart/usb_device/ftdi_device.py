#!/usr/bin/env python3
"""An FT232BM-class USB serial adapter in userspace, for the guest's ftdi_sio.

  ftdi_device.py CONTROL_SOCKET [--relay PATH]

Plugs itself into dummy_hcd through gadgetfs (mounted at /dev/gadget) and
serves the test's requests on CONTROL_SOCKET (serial_gadget.py lists them).
Here the lines are CTS, DSR, RI and DCD; the errors parity, framing, overrun
and break; STATE adds "data=", the last SET_DATA word.

Every packet to the host starts with the two status bytes: the modem lines
(CTS 0x10, DSR 0x20, RI 0x40, DCD 0x80, bit 0 always set) and the line status
(overrun 0x02, parity 0x04, framing 0x08, break 0x10; THRE and TEMT 0x60 set
while the transmit buffer is empty). What the host sends leaves through the
chip's 128-byte transmit buffer at the line rate (serial_gadget.py); RESET
with a purge of the transmit side empties it.

What comes in on the line (DATA, the relayed line, the echo) waits in the
chip's 384-byte receive buffer, as on the chip: a packet goes to the host when
62 bytes wait, or when the latency timer runs out (16 ms, or what
SET_LATENCY_TIMER sets). The timer counts from the last packet sent and runs
freely: with nothing waiting, a packet of the status bytes alone goes out
each time it runs out, so its phase has nothing to do with when a reply
comes, and a reply that spans a tick reaches the host in two packets. A line
change goes at once, as a packet of the status bytes alone. ftdi_sio applies
the error bits to every byte of the packet, so bytes with errors go in a
packet of their own. Bytes beyond the receive buffer are lost, and the next
packet carries the overrun bit. RESET with a purge of the receive side
empties the buffer.
"""
import os
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gadgetfs  # noqa: E402
from gadgetfs import BULK, Endpoint  # noqa: E402
import serial_gadget  # noqa: E402
from serial_gadget import SerialGadget  # noqa: E402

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
        # The receive buffer: [bytearray, error bits, event set once sent], in order.
        self.rx = []
        self.rx_overrun = False
        self.status_reports = []  # (line bits, event), sent at once and in order
        self.chip_wake = threading.Condition(self.lock)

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
                if s.value in (0, PURGE_TX):
                    self.tx_level = 0.0
                if s.value in (0, PURGE_RX):
                    for _, _, taken in self.rx:
                        taken.set()
                    self.pending -= len(self.rx)
                    self.rx = []
            elif s.request == SET_LATENCY_TIMER:
                self.latency_ms = max(1, s.value & 0xFF)
                self.chip_wake.notify_all()
        return True

    def char_rate(self):
        word = CHIP_DATA if self.data_word is None else self.data_word
        return serial_gadget.char_rate(speed_from_divisor(*(self.divisor or CHIP_DIVISOR)), word & 0xFF,
                                       (word >> 8) & 0x7, (word >> 11) & 0x3)

    def status_bytes(self, lines, errors, tx_empty):
        """The two bytes every packet starts with."""
        return bytes([0x01 | lines, (IDLE_STATUS if tx_empty else 0) | errors])

    def packet(self, data=b"", errors=0):
        return self.status_bytes(self.lines, errors, self.transmitter_empty()) + data

    # the chip's IN side: the receive buffer, the latency timer and the line reports

    def in_loop(self, ep):
        return self.chip_loop if ep.name == "ep1in-bulk" else self.send_loop

    def report_lines(self):
        taken = threading.Event()
        with self.lock:
            self.status_reports.append((self.lines, taken))
            self.pending += 1
            self.chip_wake.notify_all()
        return taken

    def line_in(self, data, errors):
        if not data:
            return None
        taken = threading.Event()
        with self.lock:
            room = RX_SIZE - self.rx_waiting()
            if len(data) > room:
                self.rx_overrun = True
                data = data[:room]
            if self.rx and self.rx[-1][1] == errors and not self.rx[-1][2].is_set():
                # Joined to the bytes before it: one event for both, set once the last is sent.
                self.rx[-1][0].extend(data)
                taken = self.rx[-1][2]
            elif data:
                self.rx.append([bytearray(data), errors, taken])
                self.pending += 1
            else:
                taken.set()
            self.chip_wake.notify_all()
        return taken

    def rx_waiting(self):
        """Bytes in the receive buffer; the lock is held."""
        return sum(len(d) for d, _, _ in self.rx)

    def take_packet(self):
        """The next packet's status and data, and the events of the bytes it
        finishes; the lock is held."""
        errors, data, done = 0, bytearray(), []
        if self.rx:
            chunk, errors, taken = self.rx[0]
            data = chunk[:FLUSH_AT]
            del chunk[:FLUSH_AT]
            if not chunk:
                self.rx.pop(0)
                self.pending -= 1
                done.append(taken)
        if self.rx_overrun:
            errors |= self.error_bits["overrun"]
            self.rx_overrun = False
        return errors, bytes(data), done

    def chip_loop(self, fd, box):
        next_tick = time.monotonic() + self.latency_ms / 1000
        while not self.stop_io.is_set():
            with self.lock:
                while not self.stop_io.is_set():
                    now = time.monotonic()
                    if self.status_reports or self.rx_waiting() >= FLUSH_AT or now >= next_tick:
                        break
                    self.chip_wake.wait(min(next_tick - now, 0.1))
                if self.status_reports:
                    lines, taken = self.status_reports.pop(0)
                    self.pending -= 1
                    packet, done = self.status_bytes(lines, 0, self.transmitter_empty_locked()), [taken]
                else:
                    errors, data, done = self.take_packet()
                    packet = None
            if packet is None:
                packet = self.packet(data, errors)
            try:
                os.write(fd, packet)  # waits until the host takes it: nothing goes while nobody reads
            except OSError:
                return  # unplugged: the endpoint is gone
            for taken in done:
                taken.set()
            next_tick = time.monotonic() + self.latency_ms / 1000

    def unconfigured(self):
        with self.lock:
            self.chip_wake.notify_all()
        super().unconfigured()
        with self.lock:
            for _, _, taken in self.rx:
                taken.set()
            self.rx = []
            self.status_reports = []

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
        return words


if __name__ == "__main__":
    serial_gadget.main(FtdiDevice, "ftdi_device.py")
