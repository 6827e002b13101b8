#!/usr/bin/env python3
"""The Windows example programs (pondmark-echo.exe, pondmark-cat.exe) run under Wine, driven from
Linux: Linux clients and listeners on 127.0.0.1, SIGINT as Wine hands it to the program (the
console's Ctrl+C). Every wait is on the thing itself, with a safety timeout.

Usage: wine_programs.py CASE WINE_RUN PREFIX ECHO_EXE CAT_EXE
"""

import os
import selectors
import signal
import socket
import subprocess
import sys
import tempfile
import threading

SAFETY_TIMEOUT = 120
MIB = 1 << 20


STARTED = []


class Program:
    """A Windows program under Wine, with its standard streams as pipes (or given files). Every
    program a case starts is ended when the case ends, also when it fails."""

    def __init__(self, wine_run, prefix, *arguments, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE):
        self.process = subprocess.Popen([wine_run, prefix, *arguments], stdin=stdin, stdout=stdout,
                                        stderr=subprocess.PIPE)
        STARTED.append(self.process)

    def read_line(self):
        """One line of standard output, waiting up to the safety timeout."""
        selector = selectors.DefaultSelector()
        selector.register(self.process.stdout, selectors.EVENT_READ)
        line = b""
        while not line.endswith(b"\n"):
            if not selector.select(SAFETY_TIMEOUT):
                raise AssertionError("no line came from the program")
            # Unbuffered: a buffered read would take more than the line, out of the selector's sight.
            byte = os.read(self.process.stdout.fileno(), 1)
            if not byte:
                break
            line += byte
        return line.decode()

    def interrupt(self):
        # Wine turns SIGINT into the console's CTRL_C_EVENT for the program.
        self.process.send_signal(signal.SIGINT)

    def finish(self):
        """The exit status and standard error."""
        _, error = self.process.communicate(timeout=SAFETY_TIMEOUT)
        return self.process.returncode, error.decode("cp932", errors="replace")


def echo_round_trips(port, count, size):
    """`count` connections at once, each sending `size` bytes and reading them all back."""
    failures = []

    def one(index):
        data = os.urandom(size)
        with socket.create_connection(("127.0.0.1", port), timeout=SAFETY_TIMEOUT) as connection:
            received = bytearray()

            def reader():
                while True:
                    chunk = connection.recv(65536)
                    if not chunk:
                        return
                    received.extend(chunk)

            thread = threading.Thread(target=reader)
            thread.start()
            connection.sendall(data)
            connection.shutdown(socket.SHUT_WR)
            thread.join(SAFETY_TIMEOUT)
            if bytes(received) != data:
                failures.append((index, len(received)))

    threads = [threading.Thread(target=one, args=(index,)) for index in range(count)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join(SAFETY_TIMEOUT)
    assert not failures, f"connections that did not get every byte back: {failures[:5]}"


def check_echo_serves_every_byte_back(wine_run, prefix, echo, cat):
    for mode in ([], ["--timer"]):
        server = Program(wine_run, prefix, echo, *mode, "--bind", "127.0.0.1", "0")
        line = server.read_line()
        assert line.startswith("listening on 127.0.0.1:"), line
        port = int(line.strip().rsplit(":", 1)[1])
        echo_round_trips(port, 1, 11)
        echo_round_trips(port, 32, MIB)
        server.interrupt()
        status, error = server.finish()
        assert status == 0, f"echo {mode} ended with {status}: {error}"


def check_cat_sends_a_file_and_writes_what_comes_back(wine_run, prefix, echo, cat):
    data = os.urandom(30 * 1000 * 1000)
    # Every byte value, "\n" and "\r\n" among them: standard input and output are binary.
    data = bytes(range(256)) + b"\r\n\n\r" + data
    with socket.socket() as listener, tempfile.TemporaryFile() as source, tempfile.TemporaryFile() as sink:
        listener.bind(("127.0.0.1", 0))
        listener.listen(1)
        listener.settimeout(SAFETY_TIMEOUT)
        source.write(data)
        source.seek(0)
        client = Program(wine_run, prefix, cat, "127.0.0.1", str(listener.getsockname()[1]), stdin=source, stdout=sink)
        connection, _ = listener.accept()
        with connection:
            connection.settimeout(SAFETY_TIMEOUT)
            received = bytearray()
            while True:
                chunk = connection.recv(1 << 16)
                if not chunk:
                    break
                received.extend(chunk)
            assert bytes(received) == data, f"the listener got {len(received)} bytes, not the file's {len(data)}"
            connection.sendall(data[:MIB])
        status, error = client.finish()
        assert status == 0, f"cat ended with {status}: {error}"
        sink.seek(0)
        assert sink.read() == data[:MIB], "standard output is not what the peer sent"


def check_cat_closes_the_connection_on_ctrl_c(wine_run, prefix, echo, cat):
    with socket.socket() as listener:
        listener.bind(("127.0.0.1", 0))
        listener.listen(1)
        listener.settimeout(SAFETY_TIMEOUT)
        # Standard input that never ends: a pipe that this side keeps open.
        client = Program(wine_run, prefix, cat, "127.0.0.1", str(listener.getsockname()[1]), stdin=subprocess.PIPE,
                         stdout=subprocess.DEVNULL)
        connection, _ = listener.accept()
        with connection:
            connection.settimeout(SAFETY_TIMEOUT)
            client.process.stdin.write(b"before the stop\n")
            client.process.stdin.flush()
            received = b""
            while not received.endswith(b"\n"):
                chunk = connection.recv(64)
                assert chunk, "the connection closed before the line came"
                received += chunk
            client.interrupt()
            # The program closes its connection before it ends.
            assert connection.recv(64) == b"", "the connection was not closed"
        status, error = client.finish()
        client.process.stdin.close()
        assert status == 130, f"cat ended with {status} after Ctrl+C: {error}"


def check_command_lines(wine_run, prefix, echo, cat):
    rows = [
        ([echo, "--help"], 0, "usage: pondmark-echo"),
        ([echo], 2, "pondmark-echo: missing PORT"),
        ([echo, "--bind", "127.0.0.1", "70000"], 2, "pondmark-echo:"),
        ([cat, "--version"], 0, "pondmark-cat (Pondmark)"),
        ([cat, "127.0.0.1"], 2, "pondmark-cat: missing PORT"),
    ]
    for arguments, expected, text in rows:
        program = Program(wine_run, prefix, *arguments)
        output, error = program.process.communicate(timeout=SAFETY_TIMEOUT)
        both = output.decode() + error.decode("cp932", errors="replace")
        assert program.process.returncode == expected, f"{arguments[1:]}: status {program.process.returncode}: {both}"
        assert text in both, f"{arguments[1:]}: {both!r}"
        assert "\r\n" not in both, f"{arguments[1:]}: a line ended in CR LF: {both!r}"


CASES = {
    "EchoServesEveryByteBack": check_echo_serves_every_byte_back,
    "CatSendsAFileAndWritesWhatComesBack": check_cat_sends_a_file_and_writes_what_comes_back,
    "CatClosesTheConnectionOnCtrlC": check_cat_closes_the_connection_on_ctrl_c,
    "CommandLines": check_command_lines,
}


def main():
    if len(sys.argv) != 6 or sys.argv[1] not in CASES:
        sys.exit(__doc__)
    try:
        CASES[sys.argv[1]](*sys.argv[2:])
    finally:
        for process in STARTED:
            if process.poll() is None:
                process.kill()
                process.wait(SAFETY_TIMEOUT)
    print(f"{sys.argv[1]}: passed")


if __name__ == "__main__":
    main()
