#!/usr/bin/python3
"""The Python serial library's RFC 2217 client timed from its own side, for
serial-bench-net, which parses what this prints, one figure a line:

  rfc2217_client_timings.py URL opens COUNT
      open_ms V                      serial_for_url(URL) with its open, per open
  rfc2217_client_timings.py URL session WARMUP TRIPS BYTES
      trip_us V                      per timed 4-byte round trip
      down_kibps V / up_kibps V      BYTES from the device, then to it
      intact yes

A failure prints "error TEXT" and exits with 1. The requests and streams are
the ones bench/net_session.cpp makes.
"""
import sys
import time

import serial

BAUD = 115200
# Read timeouts only bound a failure: a mebibyte through the library's
# queue, byte by byte, takes some 20 s on a loaded machine.
TIMEOUT = 120


def trip_request(i):
    return bytes([ord('R'), i & 0xFF, (i >> 8) & 0xFF, ord('\n')])


def stream_data(size):
    return bytes(range(256)) * (size // 256) + bytes(range(size % 256))


def fail(text):
    print("error " + text, flush=True)
    sys.exit(1)


def opens(url, count):
    for _ in range(count):
        start = time.perf_counter()
        port = serial.serial_for_url(url, baudrate=BAUD, timeout=TIMEOUT)
        took = time.perf_counter() - start
        print("open_ms %.3f" % (took * 1e3), flush=True)
        port.close()


def session(url, warm_up, trips, size):
    port = serial.serial_for_url(url, baudrate=BAUD, timeout=TIMEOUT)
    for i in range(warm_up + trips):
        request = trip_request(i)
        start = time.perf_counter()
        port.write(request)
        reply = port.read(len(request))
        took = time.perf_counter() - start
        if reply != request:
            fail("round trip %d got %r" % (i, reply))
        if i >= warm_up:
            print("trip_us %.2f" % (took * 1e6))
    data = stream_data(size)
    start = time.perf_counter()
    port.write(b"DOWN")
    got = port.read(size)
    took = time.perf_counter() - start
    if got != data:
        fail("the device's stream arrived as %d bytes, %s" % (len(got), "changed" if len(got) == size else "short"))
    print("down_kibps %.1f" % (size / 1024 / took))
    start = time.perf_counter()
    port.write(data)
    answer = port.read(4)
    took = time.perf_counter() - start
    if answer != b"DONE":
        fail("the device answered the stream with %r" % answer)
    print("up_kibps %.1f" % (size / 1024 / took))
    print("intact yes", flush=True)
    port.close()


def main(argv):
    try:
        if len(argv) == 4 and argv[2] == "opens":
            opens(argv[1], int(argv[3]))
        elif len(argv) == 6 and argv[2] == "session":
            session(argv[1], int(argv[3]), int(argv[4]), int(argv[5]))
        else:
            fail("usage: URL opens COUNT | URL session WARMUP TRIPS BYTES")
    except serial.SerialException as e:
        fail(str(e))


if __name__ == "__main__":
    main(sys.argv)
