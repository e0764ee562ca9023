#!/usr/bin/env python3
"""An FT232BM-class USB serial adapter in userspace, for the guest's ftdi_sio.

  ftdi_device.py CONTROL_SOCKET

Plugs itself into dummy_hcd through gadgetfs (mounted at /dev/gadget) and
serves requests on CONTROL_SOCKET (control_server.py), one line each:

  LINES CTS=1 DSR=0 RI=0 DCD=1   the named modem lines, then a status packet
  TOGGLE CTS|DSR|RI|DCD N        N status packets, the line flipped in each
  DATA HEX [parity|framing|overrun|break]...
                                 one packet of these bytes, with those line
                                 status bits (they apply to every byte of it)
  PACE COUNT PER_PACKET MS       COUNT pattern bytes ((i * 7 + 3) & 0xff),
                                 PER_PACKET at a time, MS apart
  REQUESTS                       vendor requests since CLEAR: "REQ:VALUE:INDEX"
                                 in hex, in order
  STATE                          DTR, RTS, SET_DATA, the speed from the divisor
  RECEIVED                       the bytes the host sent since CLEAR, in hex
  CLEAR                          forgets the requests and the bytes received
  ECHO ON|OFF                    sends back what the host sends
  PENDING                        "packets=N": sent and not yet taken by the host
  UNPLUG                         the UDC's soft_connect "disconnect"
  PLUG                           a new registration with gadgetfs, answered
                                 once the host has configured the device again

Every packet to the host starts with the two status bytes: the modem lines
(CTS 0x10, DSR 0x20, RI 0x40, DCD 0x80, bit 0 always set) and the line status
(overrun 0x02, parity 0x04, framing 0x08, break 0x10; THRE and TEMT 0x60 kept
set, or a close waits for a transmitter that never drains). A packet is sent
short (at most 62 bytes), so the host's read ends with it. A request that
sends answers once the host has taken the packet, or "OK queued" when it has
not within 5 s (the port is closed: nobody reads).
"""
import os
import queue
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import control_server  # noqa: E402
import gadgetfs  # noqa: E402
from gadgetfs import BULK, Endpoint  # noqa: E402

VENDOR, PRODUCT, FT232BM = 0x0403, 0x6001, 0x0400
LINE_BITS = {"CTS": 0x10, "DSR": 0x20, "RI": 0x40, "DCD": 0x80}
ERROR_BITS = {"overrun": 0x02, "parity": 0x04, "framing": 0x08, "break": 0x10}
IDLE_STATUS = 0x60  # THRE | TEMT
MAX_DATA = 60
TAKEN_BOUND = 5.0

RESET, MODEM_CTRL, SET_FLOW_CTRL, SET_BAUDRATE, SET_DATA, GET_MODEM_STATUS = 0, 1, 2, 3, 4, 5
SET_LATENCY_TIMER, GET_LATENCY_TIMER = 9, 10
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


class FtdiDevice(gadgetfs.Gadget):
    def __init__(self):
        super().__init__()
        self.lines = 0
        self.dtr = self.rts = False
        self.data_word = None
        self.divisor = None
        self.requests = []
        self.received = bytearray()
        self.echo = False
        self.outbox = queue.Queue()
        self.io_threads = []
        self.stop_io = threading.Event()
        self.pending = 0  # packets queued and not yet taken by the host

    def descriptors(self):
        body = (gadgetfs.interface_descriptor(0, 2, 0xFF, 0xFF, 0xFF) +
                gadgetfs.endpoint_descriptor(0x81, BULK, 64) +
                gadgetfs.endpoint_descriptor(0x02, BULK, 64))
        return gadgetfs.configuration_descriptor(1, body) + gadgetfs.device_descriptor(VENDOR, PRODUCT, FT232BM)

    def endpoints(self):
        return [Endpoint("ep1in-bulk", gadgetfs.endpoint_descriptor(0x81, BULK, 64)),
                Endpoint("ep2out-bulk", gadgetfs.endpoint_descriptor(0x02, BULK, 64))]

    # ep0

    def control(self, s):
        if (s.request_type & 0x60) != 0x40:
            return None
        if s.request_type & gadgetfs.DIR_IN:
            if s.request == GET_MODEM_STATUS:
                return bytes([0x01 | self.lines, IDLE_STATUS])
            if s.request == GET_LATENCY_TIMER:
                return b"\x10"
            return bytes(s.length)
        with self.lock:
            self.requests.append(f"{s.request:x}:{s.value:04x}:{s.index:04x}")
            if s.request == MODEM_CTRL:
                mask, level = s.value >> 8, s.value & 0xFF
                if mask & 0x01:
                    self.dtr = bool(level & 0x01)
                if mask & 0x02:
                    self.rts = bool(level & 0x02)
            elif s.request == SET_DATA:
                self.data_word = s.value
            elif s.request == SET_BAUDRATE:
                self.divisor = (s.value, s.index)
        return True

    # the bulk endpoints

    def configured(self):
        self.stop_io.clear()
        self.outbox = queue.Queue()
        ep_in, ep_out = self.eps
        self.io_threads = [threading.Thread(target=self.send_loop, args=(ep_in.fd, self.outbox), daemon=True),
                           threading.Thread(target=self.receive_loop, args=(ep_out.fd,), daemon=True)]
        for t in self.io_threads:
            t.start()

    def unconfigured(self):
        self.stop_io.set()
        self.outbox.put(None)
        for t in self.io_threads:
            t.join(5)
        self.io_threads = []
        with self.lock:
            self.pending = 0  # what the host never took went with the cable

    def send_loop(self, fd, outbox):
        while True:
            item = outbox.get()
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

    def receive_loop(self, fd):
        while not self.stop_io.is_set():
            try:
                data = os.read(fd, 64)
            except OSError:
                return
            with self.lock:
                self.received += data
                echo = self.echo
            if echo:
                for at in range(0, len(data), MAX_DATA):
                    self.queue_packet(data[at:at + MAX_DATA])

    def queue_packet(self, data=b"", errors=0):
        taken = threading.Event()
        with self.lock:
            self.pending += 1
        self.outbox.put((bytes([0x01 | self.lines, IDLE_STATUS | errors]) + data, taken))
        return taken

    def sent(self, taken):
        return "OK" if taken.wait(TAKEN_BOUND) else "OK queued"

    # the test's requests

    def handle(self, words):
        name, args = words[0].upper(), words[1:]
        if name == "LINES":
            for arg in args:
                line, level = arg.upper().split("=")
                self.lines = (self.lines | LINE_BITS[line]) if level == "1" else (self.lines & ~LINE_BITS[line])
            return self.sent(self.queue_packet())
        if name == "TOGGLE":
            bit, count = LINE_BITS[args[0].upper()], int(args[1])
            taken = None
            for _ in range(count):
                self.lines ^= bit
                taken = self.queue_packet()
            return self.sent(taken) if taken else "OK"
        if name == "DATA":
            errors = 0
            for flag in args[1:]:
                errors |= ERROR_BITS[flag.lower()]
            return self.sent(self.queue_packet(bytes.fromhex(args[0]), errors))
        if name == "PACE":
            count, per_packet, gap = int(args[0]), int(args[1]), float(args[2]) / 1000
            pattern = bytes((i * 7 + 3) & 0xFF for i in range(count))
            for at in range(0, count, min(per_packet, MAX_DATA)):
                if self.sent(self.queue_packet(pattern[at:at + min(per_packet, MAX_DATA)])) != "OK":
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
            return "OK"
        if name == "STATE":
            with self.lock:
                data = "none" if self.data_word is None else f"{self.data_word:04x}"
                speed = "none" if self.divisor is None else str(speed_from_divisor(*self.divisor))
                return f"OK dtr={int(self.dtr)} rts={int(self.rts)} data={data} speed={speed}"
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
            self.replug()
            return "OK" if self.is_configured.wait(20) else "ERR not configured again within 20 s"
        return f"ERR unknown request {name}"


def main():
    gadgetfs.refuse_outside_guest()
    if len(sys.argv) != 2:
        sys.exit("usage: ftdi_device.py CONTROL_SOCKET")
    device = FtdiDevice()
    device.start()
    control_server.serve(sys.argv[1], device.handle)
    device.run()


if __name__ == "__main__":
    main()
