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
with a purge of the transmit side empties it. ftdi_sio applies
the error bits to every byte of the packet, so DATA sends its bytes in one
packet. A line change goes as a packet of the status bytes alone. A packet
is sent short (at most 62 bytes), so the host's read ends with it.
"""
import os
import sys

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
GET_LATENCY_TIMER = 10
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
    max_data = 60
    tx_size = 128

    def __init__(self):
        super().__init__()
        self.data_word = None
        self.divisor = None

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
                return bytes([0x01 | self.lines, self.line_status()])
            if s.request == GET_LATENCY_TIMER:
                return b"\x10"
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
            elif s.request == RESET and s.value in (0, PURGE_TX):
                self.tx_level = 0.0
        return True

    def char_rate(self):
        """Bytes a second: start bit, data bits, parity bit, stop bits each."""
        word = CHIP_DATA if self.data_word is None else self.data_word
        stop = {0: 1.0, 1: 1.5, 2: 2.0}.get((word >> 11) & 0x3, 1.0)
        bits = 1 + (word & 0xFF) + (1 if (word >> 8) & 0x7 else 0) + stop
        return speed_from_divisor(*(self.divisor or CHIP_DIVISOR)) / bits

    def line_status(self, errors=0):
        return (IDLE_STATUS if self.transmitter_empty() else 0) | errors

    def packet(self, data=b"", errors=0):
        return bytes([0x01 | self.lines, self.line_status(errors)]) + data

    def report_lines(self):
        return self.queue_packet(self.bulk_in, self.packet())

    def data_packets(self, data, errors):
        return [self.packet(data[at:at + self.max_data], errors) for at in range(0, len(data), self.max_data)]

    def send_break(self):
        # ftdi_sio counts a break only on a packet whose last byte is a zero.
        return self.send_data(b"\0", self.error_bits["break"])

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
