#!/usr/bin/env python3
"""The host end of the test guest's wire, and what the uart ctests call.

  host_end.py --driver 8250|ftdi [--wire pty|telnet] [--data-path PATH]
              [--timeout S] [--env NAME=VALUE]... -- COMMAND [ARG...]

Makes the pseudo-terminals (or picks a free telnet port), starts vm.sh with
the data wire on the guest's ttyS1 (8250) or on its USB adapter (ftdi), the
control channel on ttyS2 and QEMU's monitor on a unix socket, and answers the
guest's control requests (one line each way) until the guest ends. Exits with
vm.sh's status. With --data-path the data wire is an existing pseudo-terminal
(the simulator's port): then only TERMIOS reaches it, through that path.

Requests: TERMIOS, ECHO ON|OFF, SEND n, RECV n ms, FLUSH, BREAK, UNPLUG, PLUG;
byte i of SEND is (i * 7 + 3) & 0xff; RECV answers the bytes' FNV-1a 32-bit
hash. Every wait here has a bound.

TERMIOS shows what the pseudo-terminal holds: the speed and the stop bits the
guest set; Linux keeps a pseudo-terminal at 8 data bits without parity, so the
character size and the parity of the guest's port never show here.
"""
import argparse
import ctypes
import errno
import fcntl
import os
import select
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import termios
import time
import tty

HERE = os.path.dirname(os.path.abspath(__file__))
TCGETS2 = 0x802C542A  # _IOR('T', 0x2A, struct termios2) on x86
CBAUD, BOTHER = 0o010017, 0o010000
CSIZE, CSTOPB, PARENB, PARODD, CMSPAR = 0o60, 0o100, 0o400, 0o1000, 0o10000000000
IAC, BREAK = 0xFF, 0xF3
ADAPTER_CHARDEV = "usb0"  # vm.sh's name for the adapter's back end
MONITOR_BOUND = 10.0
VM_MARGIN = 180.0 + 30.0  # vm.sh's boot bound and some, past its timeout, before it is ended from here


def log(message):
    print(f"host_end: {message}", file=sys.stderr, flush=True)


def pattern(n):
    return bytes((i * 7 + 3) & 0xFF for i in range(n))


def fnv1a(data):
    h = 0x811C9DC5
    for b in data:
        h = ((h ^ b) * 0x01000193) & 0xFFFFFFFF
    return f"{h:08x}"


def make_pty():
    """A raw pseudo-terminal pair: (master, slave, slave's path). The slave
    stays open here, so the master never reads as hung up while QEMU has it
    closed."""
    master, slave = os.openpty()
    tty.setraw(slave)
    os.set_blocking(master, False)
    return master, slave, os.ttyname(slave)


def termios_answer(fd):
    buf = bytearray(44)
    fcntl.ioctl(fd, TCGETS2, buf)
    cflag = struct.unpack_from("I", buf, 8)[0]
    ospeed = struct.unpack_from("I", buf, 40)[0]
    if (cflag & CBAUD) != BOTHER and ospeed == 0:
        ospeed = termios_speed(cflag & CBAUD)
    return (f"OK speed={ospeed} csize={5 + ((cflag & CSIZE) >> 4)} parenb={int(bool(cflag & PARENB))} "
            f"parodd={int(bool(cflag & PARODD))} cmspar={int(bool(cflag & CMSPAR))} "
            f"cstopb={int(bool(cflag & CSTOPB))}")


def termios_speed(code):
    for name in dir(termios):
        if name.startswith("B") and name[1:].isdigit() and getattr(termios, name) == code:
            return int(name[1:])
    return 0


class Wire:
    """The host side of the data wire: a pty master, a telnet connection to
    QEMU, or only the path of someone else's pseudo-terminal."""

    def __init__(self, fd=None, telnet=False, termios_path=None):
        self.fd = fd
        self.telnet = telnet
        self.termios_path = termios_path
        self.echo = False

    def escaped(self, data):
        """data as it goes on the wire: a telnet wire doubles its IAC bytes."""
        return data.replace(b"\xff", b"\xff\xff") if self.telnet else data

    def write_all(self, data, deadline):
        view = memoryview(self.escaped(data))
        while view:
            try:
                n = os.write(self.fd, view)
                view = view[n:]
                continue
            except BlockingIOError:
                pass
            left = deadline - time.monotonic()
            if left <= 0:
                return False
            select.select([], [self.fd], [], min(left, 0.5))
        return True

    def read_some(self, limit, timeout):
        ready, _, _ = select.select([self.fd], [], [], max(timeout, 0))
        if not ready:
            return b""
        try:
            return os.read(self.fd, limit)
        except (BlockingIOError, InterruptedError):
            return b""
        except OSError as e:
            if e.errno == errno.EIO:  # pty master with nobody on the other side
                return b""
            raise

    def drain(self):
        while self.read_some(65536, 0):
            pass


class Monitor:
    """QEMU's human monitor on a unix socket: one command, the text it printed
    before the next prompt."""

    def __init__(self, path):
        self.path = path
        self.sock = None

    def command(self, line):
        deadline = time.monotonic() + MONITOR_BOUND
        if self.sock is None:
            while True:
                try:
                    self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
                    self.sock.connect(self.path)
                    break
                except OSError:
                    self.sock.close()
                    self.sock = None
                    if time.monotonic() > deadline:
                        raise RuntimeError("no monitor")
                    time.sleep(0.1)
            self._until_prompt(deadline)
        self.sock.sendall(line.encode() + b"\n")
        return self._until_prompt(deadline)

    def _until_prompt(self, deadline):
        text = b""
        while not text.endswith(b"(qemu) "):
            left = deadline - time.monotonic()
            if left <= 0:
                raise RuntimeError("the monitor did not answer")
            ready, _, _ = select.select([self.sock], [], [], left)
            if ready:
                chunk = self.sock.recv(4096)
                if not chunk:
                    raise RuntimeError("the monitor closed")
                text += chunk
        # The monitor echoes the command and colours nothing; drop the prompt.
        return text[: -len(b"(qemu) ")].decode(errors="replace").replace("\r", "")

    def adapter_present(self):
        # Gone from the USB bus is not enough: QEMU lets go of the adapter's
        # back end only once the device itself has been taken apart, and
        # that is when it leaves the peripherals.
        attached = "ID: adapter" in self.command("info usb")
        exists = "adapter (child<" in self.command("qom-list /machine/peripheral")
        return attached if attached == exists else None

    def wait_adapter(self, present):
        deadline = time.monotonic() + MONITOR_BOUND
        while self.adapter_present() != present:
            if time.monotonic() > deadline:
                return False
            time.sleep(0.1)
        return True


class HostEnd:
    def __init__(self, args, wire, monitor, deadline):
        self.args = args
        self.deadline = deadline  # no answer waits past the guest's own end
        self.wire = wire
        self.monitor = monitor

    def answer(self, line):
        words = line.split()
        if not words:
            return "ERR unknown"
        verb, rest = words[0], words[1:]
        try:
            if verb == "TERMIOS" and not rest:
                return self.termios()
            if verb == "ECHO" and rest in (["ON"], ["OFF"]):
                if self.wire.fd is None:
                    return "ERR none"
                self.wire.echo = rest == ["ON"]
                return "OK"
            if verb == "SEND" and len(rest) == 1 and rest[0].isdigit():
                if self.wire.fd is None:
                    return "ERR none"
                ok = self.wire.write_all(pattern(int(rest[0])), self.deadline)
                return "OK" if ok else "ERR timeout"
            if verb == "RECV" and len(rest) == 2 and rest[0].isdigit() and rest[1].isdigit():
                return self.recv(int(rest[0]), int(rest[1]) / 1000)
            if verb == "FLUSH" and not rest:
                if self.wire.fd is None:
                    return "ERR none"
                self.wire.drain()
                return "OK"
            if verb == "BREAK" and not rest:
                if not self.wire.telnet:
                    return "ERR none"
                return "OK" if self._raw(bytes([IAC, BREAK])) else "ERR timeout"
            if verb in ("UNPLUG", "PLUG") and not rest:
                return self.plug(verb == "PLUG")
        except (OSError, RuntimeError) as e:
            return f"ERR {e}"
        return "ERR unknown"

    def _raw(self, data):
        # The telnet command itself, not escaped as data.
        deadline = time.monotonic() + 5
        view = memoryview(data)
        while view:
            try:
                view = view[os.write(self.wire.fd, view):]
            except BlockingIOError:
                if time.monotonic() > deadline:
                    return False
                select.select([], [self.wire.fd], [], 0.5)
        return True

    def termios(self):
        if self.wire.telnet:
            return "ERR none"
        if self.wire.termios_path is not None:
            fd = os.open(self.wire.termios_path, os.O_RDONLY | os.O_NOCTTY | os.O_NONBLOCK)
            try:
                return termios_answer(fd)
            finally:
                os.close(fd)
        return termios_answer(self.wire.fd)

    def recv(self, n, seconds):
        if self.wire.fd is None:
            return "ERR none"
        deadline = time.monotonic() + seconds
        got = b""
        while len(got) < n:
            left = deadline - time.monotonic()
            if left <= 0:
                break
            got += self.wire.read_some(n - len(got), min(left, 0.5))
        return f"OK {fnv1a(got)}" if len(got) == n else f"ERR got {len(got)}"

    def plug(self, plug):
        if self.args.driver != "ftdi":
            return "ERR none"
        if plug:
            deadline = time.monotonic() + MONITOR_BOUND
            while True:
                out = self.monitor.command(f"device_add usb-serial,id=adapter,chardev={ADAPTER_CHARDEV}")
                # QEMU lets go of the back end a moment after the device left
                # ("... is in use" in 7.2, "... is already in use" in 10).
                if "in use" not in out or time.monotonic() > deadline:
                    break
                time.sleep(0.2)
        else:
            out = self.monitor.command("device_del adapter")
        errors = [line.strip() for line in out.split("\n") if line.startswith("Error")]
        if errors:
            return "ERR " + errors[-1]
        if not self.monitor.wait_adapter(plug):
            return "ERR no adapter" if plug else "ERR the adapter is still there"
        return "OK"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def connect_telnet(port, deadline):
    """Connects to QEMU's telnet server and takes its opening negotiation
    (three-byte IAC WILL/DO sequences) off the stream; the guest is still
    booting then, so no data of it can be mistaken for them."""
    while True:
        try:
            sock = socket.create_connection(("127.0.0.1", port), timeout=1)
            break
        except OSError:
            if time.monotonic() > deadline:
                raise RuntimeError(f"QEMU does not listen on 127.0.0.1:{port}")
            time.sleep(0.1)
    sock.setblocking(False)
    fd = sock.fileno()
    opening = b""
    end = time.monotonic() + 2
    while time.monotonic() < end and len(opening) < 12:
        ready, _, _ = select.select([fd], [], [], 0.2)
        if ready:
            opening += sock.recv(12 - len(opening))
    for i in range(0, len(opening) - len(opening) % 3, 3):
        if opening[i] != IAC or opening[i + 1] not in (0xFB, 0xFC, 0xFD, 0xFE):
            raise RuntimeError(f"unexpected telnet opening {opening.hex()}")
    return sock


def pty_path(path):
    real = os.path.realpath(path)
    if not real.startswith("/dev/pts/") or not real[len("/dev/pts/"):].isdigit():
        sys.exit(f"host_end: {path} is not a pseudo-terminal ({real}); refusing")
    return real


def die_with_parent():
    # vm.sh (and through it QEMU) ends when this process does, even if it is killed.
    ctypes.CDLL(None, use_errno=True).prctl(1, signal.SIGTERM)  # PR_SET_PDEATHSIG


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--driver", choices=("8250", "ftdi"), required=True)
    parser.add_argument("--wire", choices=("pty", "telnet"), default="pty")
    parser.add_argument("--data-path")
    parser.add_argument("--timeout", type=int, default=120)
    parser.add_argument("--env", action="append", default=[])
    parser.add_argument("command", nargs=argparse.REMAINDER)
    args = parser.parse_args()
    command = args.command[1:] if args.command[:1] == ["--"] else args.command
    if not command:
        parser.error("no command given (host_end.py [options] -- COMMAND [ARG...])")
    if args.data_path and args.wire != "pty":
        parser.error("--data-path is a pseudo-terminal wire")

    keep = []  # descriptors and sockets held until the end
    control_master, control_slave, control_path = make_pty()
    keep += [control_master, control_slave]
    workdir = tempfile.mkdtemp(prefix="tavlo-host-end.")
    monitor_path = os.path.join(workdir, "monitor")
    port_option = "--ttyS1" if args.driver == "8250" else "--usb"
    telnet_port = None
    if args.data_path:
        wire = Wire(termios_path=pty_path(args.data_path))
        data_endpoint = f"pty:{wire.termios_path}"
    elif args.wire == "pty":
        master, slave, path = make_pty()
        keep += [master, slave]
        wire = Wire(fd=master)
        data_endpoint = f"pty:{path}"
    else:
        telnet_port = free_port()
        wire = Wire(telnet=True)
        data_endpoint = f"telnet:{telnet_port}"

    guest_env = [
        f"TAVLO_UART_PORT={'/dev/ttyS1' if args.driver == '8250' else '/dev/ttyUSB0'}",
        f"TAVLO_UART_DRIVER={args.driver}",
        f"TAVLO_UART_WIRE={args.wire}",
        "TAVLO_UART_CONTROL=/dev/ttyS2",
    ] + args.env
    vm_command = [os.path.join(HERE, "vm.sh"), port_option, data_endpoint, "--ttyS2", f"pty:{control_path}",
                  "--monitor", monitor_path, "--timeout", str(args.timeout)]
    for e in guest_env:
        vm_command += ["--env", e]
    vm_command += ["--"] + command

    vm = subprocess.Popen(vm_command, preexec_fn=die_with_parent)
    deadline = time.monotonic() + args.timeout + VM_MARGIN
    status = None
    try:
        if telnet_port is not None:
            sock = connect_telnet(telnet_port, time.monotonic() + 30)
            keep.append(sock)
            wire.fd = sock.fileno()
        end = HostEnd(args, wire, Monitor(monitor_path), deadline)
        pending = b""
        # What the echo still owes the wire. It is written as the wire takes it,
        # never waited for: QEMU writes its side of the wire blocking, so a host
        # end that stops reading to finish a write freezes the whole guest.
        echo_out = bytearray()
        while vm.poll() is None:
            if time.monotonic() > deadline:
                log(f"vm.sh did not end within {args.timeout + VM_MARGIN:.0f} s; ending it")
                break
            watched = [control_master] + ([wire.fd] if wire.echo else [])
            writable = [wire.fd] if echo_out else []
            ready, can_write, _ = select.select(watched, writable, [], 0.1)
            if wire.echo and wire.fd in ready:
                echo_out += wire.escaped(wire.read_some(65536, 0))
            if can_write:
                try:
                    del echo_out[:os.write(wire.fd, echo_out)]
                except BlockingIOError:
                    pass
            if control_master in ready:
                try:
                    pending += os.read(control_master, 4096)
                except OSError as e:
                    if e.errno not in (errno.EIO, errno.EAGAIN):
                        raise
                while b"\n" in pending:
                    line, pending = pending.split(b"\n", 1)
                    reply = end.answer(line.decode(errors="replace").strip())
                    os.write(control_master, reply.encode() + b"\n")
        status = vm.poll()
    except RuntimeError as e:
        log(str(e))
    finally:
        if vm.poll() is None:
            vm.terminate()
            try:
                vm.wait(timeout=15)
            except subprocess.TimeoutExpired:
                vm.kill()
                vm.wait(timeout=15)
        for item in keep:
            if isinstance(item, int):
                os.close(item)
            else:
                item.close()
        if os.path.exists(monitor_path):
            os.unlink(monitor_path)
        os.rmdir(workdir)
    if status is None:
        sys.exit(124 if time.monotonic() > deadline else 125)
    sys.exit(status)


if __name__ == "__main__":
    main()
