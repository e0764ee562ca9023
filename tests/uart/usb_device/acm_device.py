#!/usr/bin/env python3
"""A CDC ACM serial device in userspace, for the guest's cdc_acm.

  acm_device.py CONTROL_SOCKET [--relay PATH]

Plugs itself into dummy_hcd through gadgetfs (mounted at /dev/gadget) and
serves the test's requests on CONTROL_SOCKET (serial_gadget.py lists them).
Here the lines are DSR, DCD and RI; the errors parity, framing, overrun and
break; STATE adds "coding=", the last SET_LINE_CODING's 7 bytes.

Two interfaces: communication (class 2, ACM, with its functional descriptors
and the notification endpoint ep5in-int) and data (class 10, ep1in-bulk and
ep2out-bulk, plain bytes). What the host sends leaves at the line coding's
rate, one packet held at a time (serial_gadget.py). The lines and the errors
go to the host as
SERIAL_STATE notifications: DCD bit 0, DSR bit 1, break bit 2, RI bit 3,
framing bit 4, parity bit 5, overrun bit 6. As the CDC PSTN notification
means them, DCD and DSR are levels, RI and the errors one-shot events: RI is
set only in the notification of a ring (the line raised), and an error only
in one notification of its own, sent before the bytes it goes with; cdc_acm
counts a ring or an error for every notification that carries the bit.
"""
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gadgetfs  # noqa: E402
from gadgetfs import BULK, INTERRUPT, Endpoint  # noqa: E402
import serial_gadget  # noqa: E402
from serial_gadget import SerialGadget  # noqa: E402

# pid.codes' vendor id and its product id for tests.
VENDOR, PRODUCT, RELEASE = 0x1209, 0x0001, 0x0100
SET_LINE_CODING, GET_LINE_CODING, SET_CONTROL_LINE_STATE, SEND_BREAK = 0x20, 0x21, 0x22, 0x23
SERIAL_STATE = 0x20
NOTIFY_EP = 0x85


def functional(subtype, *fields):
    return bytes([3 + len(fields), 0x24, subtype, *fields])


class AcmDevice(SerialGadget):
    line_bits = {"DCD": 0x01, "DSR": 0x02, "RI": 0x08}
    error_bits = {"break": 0x04, "framing": 0x10, "parity": 0x20, "overrun": 0x40}
    max_data = 63
    tx_size = 64  # one packet: what the host sends waits for the line
    notify = 2

    def __init__(self):
        super().__init__()
        self.coding = struct.pack("<IBBB", 9600, 0, 0, 8)
        self.codings_set = 0
        self.ring_reported = False  # RI was on at the last report: no new ring

    def descriptors(self):
        body = (gadgetfs.interface_descriptor(0, 1, 0x02, 0x02, 0x01) +
                functional(0x00, 0x10, 0x01) +  # header, CDC 1.10
                functional(0x01, 0x00, 1) +  # call management: none, data interface 1
                functional(0x02, 0x06) +  # ACM: line coding and serial state, send break
                functional(0x06, 0, 1) +  # union: control 0, data 1
                gadgetfs.endpoint_descriptor(NOTIFY_EP, INTERRUPT, 16, 1) +
                gadgetfs.interface_descriptor(1, 2, 0x0A) +
                gadgetfs.endpoint_descriptor(0x81, BULK, 64) +
                gadgetfs.endpoint_descriptor(0x02, BULK, 64))
        return gadgetfs.configuration_descriptor(2, body) + gadgetfs.device_descriptor(VENDOR, PRODUCT, RELEASE, 0x02)

    def endpoints(self):
        return [Endpoint("ep1in-bulk", gadgetfs.endpoint_descriptor(0x81, BULK, 64)),
                Endpoint("ep2out-bulk", gadgetfs.endpoint_descriptor(0x02, BULK, 64)),
                Endpoint("ep5in-int", gadgetfs.endpoint_descriptor(NOTIFY_EP, INTERRUPT, 16, 1))]

    def control(self, s):
        if (s.request_type & gadgetfs.TYPE_MASK) != gadgetfs.TYPE_CLASS:
            return None
        if s.request_type & gadgetfs.DIR_IN:
            return self.coding if s.request == GET_LINE_CODING else None
        with self.lock:
            self.record(s)
            if s.request == SET_LINE_CODING and len(s.data) == 7:
                self.transmit()  # what went out at the old rate
                self.coding = s.data
                self.codings_set += 1
            elif s.request == SET_CONTROL_LINE_STATE:
                self.dtr = bool(s.value & 0x01)
                self.rts = bool(s.value & 0x02)
        return True

    def char_rate(self):
        speed, stop, parity, bits = struct.unpack("<IBBB", self.coding)
        return serial_gadget.char_rate(speed, bits, parity, stop)

    def notification(self, bits):
        return struct.pack("<BBHHHH", 0xA1, SERIAL_STATE, 0, 0, 2, bits)

    def levels(self):
        """The notification's level bits: the lines without RI."""
        return self.lines & ~self.line_bits["RI"]

    def report_lines(self):
        ri = self.line_bits["RI"]
        ring = ri if (self.lines & ri) and not self.ring_reported else 0
        self.ring_reported = bool(self.lines & ri)
        return self.queue_packet(self.notify, self.notification(self.levels() | ring))

    def data_packets(self, data, errors):
        return [data[at:at + self.max_data] for at in range(0, len(data), self.max_data)]

    def send_segments(self, segments):
        taken, notified = None, True
        for data, errors in segments:
            if errors:
                # The bytes follow once the host has taken the notification,
                # or wait behind it while nobody reads.
                for bits in (self.levels() | errors, self.levels()):
                    note = self.queue_packet(self.notify, self.notification(bits))
                    notified = notified and note.wait(serial_gadget.TAKEN_BOUND)
            taken = self.line_in(data, 0) or taken
        if taken:
            return self.sent(taken)
        return "OK" if notified else "OK queued"

    def send_break(self):
        # cdc_acm puts the break's zero byte in itself.
        return self.send_data(b"", self.error_bits["break"])

    def state(self):
        speed, stop, parity, bits = struct.unpack("<IBBB", self.coding)
        words = [f"coding={self.coding.hex()}"]
        if self.codings_set:
            words = [f"speed={speed}", f"bits={bits}", f"parity={parity}", f"stop={stop}"] + words
        return words


if __name__ == "__main__":
    serial_gadget.main(AcmDevice, "acm_device.py")
