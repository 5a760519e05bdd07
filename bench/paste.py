#!/usr/bin/env python3
"""Pastes into the masked ClientSecret question of the tool on a pseudo-terminal.

Usage: paste.py TOOL CHARACTERS [enter|ctrl-c] [COLUMNS]

The tool runs in a new folder whose config.yml is broken, so that the run ends
right after the two credential questions without touching the network. "id"
answers ClientID; then CHARACTERS letters are written to the terminal as fast
as it takes them, followed by Enter (the default) or Ctrl-C, while the
terminal's output is read all along. Prints one line:
  enter:  seconds from the first pasted byte to the tool's exit
  ctrl-c: the same, then the seconds from the moment the terminal took the
          Ctrl-C to the tool's exit
and fails when the screen does not show as many asterisks as were pasted.
"""
import fcntl
import os
import pty
import select
import shutil
import struct
import sys
import tempfile
import termios
import time

tool = os.path.abspath(sys.argv[1])
count = int(sys.argv[2])
ending = sys.argv[3] if len(sys.argv) > 3 else "enter"
columns = int(sys.argv[4]) if len(sys.argv) > 4 else 80
if ending not in ("enter", "ctrl-c"):
    sys.exit(f"unknown ending {ending!r}")

folder = tempfile.mkdtemp()
with open(os.path.join(folder, "config.yml"), "w") as config:
    config.write("ClientID: [\n")

pid, master = pty.fork()
if pid == 0:
    fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", 24, columns, 0, 0))
    os.chdir(folder)
    os.environ["NO_COLOR"] = "1"
    os.execv(tool, [tool])
os.set_blocking(master, False)
screen = bytearray()


def read_some(timeout):
    """Reads what has come; False once the terminal has closed."""
    ready, _, _ = select.select([master], [], [], timeout)
    if not ready:
        return True
    try:
        data = os.read(master, 65536)
    except OSError:  # EIO: every process on the slave side is gone
        return False
    screen.extend(data)
    return bool(data)


def wait_for(text, limit=10.0):
    deadline = time.monotonic() + limit
    while text not in screen:
        if time.monotonic() > deadline or not read_some(0.1):
            sys.exit(f"did not see {text!r}")


def write_all(data):
    """Writes while reading the output, so that neither side blocks."""
    view = memoryview(data)
    while view:
        _, writable, _ = select.select([master], [master], [], 1.0)
        if writable:
            try:
                view = view[os.write(master, view):]
            except BlockingIOError:
                pass
        read_some(0)


wait_for(b"'ClientID'")
write_all(b"id\r")
wait_for(b"'ClientSecret' \x1b[0m\x1b[36m[? for help]\x1b[0m ")
secret_at = len(screen)
start = time.monotonic()
write_all(b"s" * count)
write_all(b"\r" if ending == "enter" else b"\x03")
taken = time.monotonic()
while read_some(1.0):
    pass
end = time.monotonic()
_, status = os.waitpid(pid, 0)
os.close(master)
shutil.rmtree(folder)
shown = screen[secret_at:].count(b"*")
if shown < count:
    sys.exit(f"{shown} asterisks shown for {count} characters")
if ending == "enter":
    print(f"{end - start:.4f}")
else:
    print(f"{end - start:.4f} {end - taken:.4f}")
