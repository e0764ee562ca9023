"""The test's line to a device: a unix socket, one request line in, one answer
line out ("OK ..." or "ERR ..."), one client at a time, served on a thread of
its own so that ep0 never waits for the test. A test case has a line of its
own: an answer that comes after its client has gone is dropped."""
import os
import socket
import threading


def serve(path, handle):
    """Starts the server thread; handle(words) returns the answer without its newline."""
    if os.path.exists(path):
        os.unlink(path)
    listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    listener.bind(path)
    listener.listen(1)
    thread = threading.Thread(target=_accept_loop, args=(listener, handle), daemon=True)
    thread.start()
    return listener


def _accept_loop(listener, handle):
    while True:
        try:
            conn, _ = listener.accept()
        except OSError:
            return
        try:
            with conn, conn.makefile("rwb", buffering=0) as stream:
                for line in stream:
                    words = line.decode("ascii", "replace").split()
                    try:
                        answer = handle(words) if words else "ERR empty request"
                    except Exception as e:  # the test sees the fault; the device goes on
                        answer = f"ERR {type(e).__name__}: {e}"
                    stream.write(answer.encode() + b"\n")
        except OSError:
            pass  # the client left before its answer: the next one is served
