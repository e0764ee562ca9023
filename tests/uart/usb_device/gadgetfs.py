"""A USB device in userspace on gadgetfs, on the test guest's dummy_hcd.

One full-speed configuration with one interface. The caller gives the
descriptors and a handler for the class and vendor requests on ep0; this
module answers enumeration, sets the endpoints up after SET_CONFIGURATION
(again after every replug) and gives them back at a disconnect.

A replug (replug()) registers the device with gadgetfs anew: soft_connect's
"connect" after a "disconnect" leaves 6.1's dummy_hcd failing the new
enumeration (descriptor read -71, and gadgetfs never sees a request).

gadgetfs's rules, as they hold on 6.1: one write of a u32 0, the
configuration and the device descriptor to the controller's file; 12-byte
events from it; an IN request is answered by a write, stalled by a read; an
OUT request is acknowledged by a read of its wLength bytes. An endpoint file
takes a u32 1 and its descriptor once opened, and is closed at a disconnect so
it can be set up again.
"""
import os
import select
import struct
import sys
import threading
import time

GADGET_DIR = "/dev/gadget"
UDC = "dummy_udc.0"
SOFT_CONNECT = f"/sys/class/udc/{UDC}/soft_connect"

EVENT_SIZE = 12
CONNECT, DISCONNECT, SETUP, SUSPEND = 1, 2, 3, 4
DIR_IN = 0x80
TYPE_MASK, TYPE_STANDARD, TYPE_CLASS, TYPE_VENDOR = 0x60, 0x00, 0x20, 0x40
SET_CONFIGURATION, GET_INTERFACE, SET_INTERFACE = 9, 10, 11


def refuse_outside_guest():
    """Exits with 2 unless this is the test guest: on the host a gadget has no
    place, and a serial device there is a real one."""
    try:
        with open("/proc/cmdline") as f:
            words = f.read().split()
    except OSError:
        words = []
    if "tavlo.guest=1" not in words:
        os.write(2, b"refusing: not inside the test guest\n")
        os._exit(2)


def device_descriptor(vendor, product, release, device_class=0, max_packet0=64):
    return struct.pack("<BBHBBBBHHHBBBB", 18, 1, 0x0200, device_class, 0, 0, max_packet0, vendor, product, release,
                       0, 0, 0, 1)


def interface_descriptor(number, endpoints, klass, subclass=0, protocol=0):
    return struct.pack("<BBBBBBBBB", 9, 4, number, 0, endpoints, klass, subclass, protocol, 0)


def endpoint_descriptor(address, attributes, max_packet, interval=0):
    return struct.pack("<BBBBHB", 7, 5, address, attributes, max_packet, interval)


BULK, INTERRUPT = 0x02, 0x03


def configuration_descriptor(interfaces, body):
    return struct.pack("<BBHBBBBB", 9, 2, 9 + len(body), interfaces, 1, 0, 0x80, 50) + body


def log(text):
    """On stderr, which with_device.sh shows when the test fails."""
    print(f"{time.monotonic():.3f} {text}", file=sys.stderr, flush=True)


class Endpoint:
    """One endpoint file: name as dummy_hcd calls it (ep1in-bulk), and its descriptor."""

    def __init__(self, name, descriptor):
        self.name = name
        self.descriptor = descriptor
        self.fd = -1

    def open(self):
        self.fd = os.open(os.path.join(GADGET_DIR, self.name), os.O_RDWR)
        os.write(self.fd, struct.pack("<I", 1) + self.descriptor)

    def close(self):
        if self.fd >= 0:
            os.close(self.fd)
            self.fd = -1


class Gadget:
    """Runs ep0. The subclass defines:
      descriptors() -> bytes written to the controller file (after the u32 0),
      endpoints() -> list of Endpoint,
      control(setup) -> bytes to send (IN), True to acknowledge (OUT, with
        the data read in setup.data), None to stall,
      configured() after the endpoints are up, unconfigured() before they go.
    """

    def __init__(self):
        self.fd = -1
        self.eps = []
        self.lock = threading.Lock()
        self.is_configured = threading.Event()
        self.configurations = 0  # SET_CONFIGURATIONs answered, replugs included

    def start(self):
        self.fd = os.open(os.path.join(GADGET_DIR, "dummy_udc"), os.O_RDWR)
        os.write(self.fd, struct.pack("<I", 0) + self.descriptors())

    def run(self):
        """ep0's loop, on the calling thread. A replug asked for from another
        thread (replug()) is done here, between two events."""
        self.wake_r, self.wake_w = os.pipe()
        poller = select.poll()
        poller.register(self.wake_r, select.POLLIN)
        poller.register(self.fd, select.POLLIN)
        while True:
            for fd, _ in poller.poll():
                if fd == self.wake_r:
                    os.read(self.wake_r, 1)
                    poller.unregister(self.fd)
                    self.take_down()
                    os.close(self.fd)
                    self.start()
                    poller.register(self.fd, select.POLLIN)
                    break
                try:
                    chunk = os.read(self.fd, EVENT_SIZE * 4)
                except OSError:
                    return
                for at in range(0, len(chunk) - EVENT_SIZE + 1, EVENT_SIZE):
                    self.event(chunk[at:at + EVENT_SIZE])

    def replug(self):
        """The device leaves the bus and comes back as a new one: its driver
        is unbound and bound again, as a cable pulled and plugged in."""
        os.write(self.wake_w, b"r")

    def event(self, raw):
        kind = struct.unpack_from("<I", raw, 8)[0]
        log(f"event {kind} {raw[:8].hex()}")  # shown when the test fails
        if kind == DISCONNECT:
            self.take_down()
        elif kind == SETUP:
            self.setup(Setup(raw[:8]))

    def setup(self, s):
        if (s.request_type & TYPE_MASK) == TYPE_STANDARD:
            if s.request == SET_CONFIGURATION:
                self.take_down()
                os.read(self.fd, 0)
                if s.value:
                    self.bring_up()
                return
            if s.request == SET_INTERFACE:
                os.read(self.fd, 0)
                return
            if s.request == GET_INTERFACE and s.request_type & DIR_IN:
                os.write(self.fd, b"\0")
                return
        if not s.request_type & DIR_IN and s.length:
            try:
                s.data = os.read(self.fd, s.length)
            except OSError as e:
                # EIDRM: a newer request came first and this one was dropped.
                log(f"request {s.request:#x} dropped before its data: {e}")
                return
        answer = self.control(s)
        try:
            if answer is None:
                # A stall: the opposite direction's call.
                if s.request_type & DIR_IN:
                    os.read(self.fd, 0)
                else:
                    os.write(self.fd, b"")
            elif s.request_type & DIR_IN:
                os.write(self.fd, bytes(answer)[:s.length])
            elif not s.length:
                os.read(self.fd, 0)
        except OSError as e:
            log(f"request {s.request:#x}: the host gave up on it: {e}")  # a stall, or the bus went away

    def bring_up(self):
        with self.lock:
            self.eps = self.endpoints()
            for ep in self.eps:
                ep.open()
        self.configured()
        self.is_configured.set()
        self.configurations += 1

    def take_down(self):
        if not self.is_configured.is_set():
            return
        self.is_configured.clear()
        self.unconfigured()
        with self.lock:
            for ep in self.eps:
                ep.close()
            self.eps = []

    @staticmethod
    def soft_disconnect():
        """The cable pulled, as the UDC's soft_connect makes it."""
        with open(SOFT_CONNECT, "w") as f:
            f.write("disconnect")


class Setup:
    def __init__(self, raw):
        self.request_type, self.request, self.value, self.index, self.length = struct.unpack("<BBHHH", raw)
        self.data = b""
