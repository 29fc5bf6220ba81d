#!/usr/bin/env python3
# The shell's interactive prompt, driven through a pseudo-terminal: the prompt shows, commands
# answer, an error names its line and the session goes on, quit ends it with status 0.
import os
import pty
import select
import subprocess
import sys
import tempfile
import time

shell, media = sys.argv[1], sys.argv[2]
failures = []


pending = b""


def read_until(fd, text, timeout=10.0):
    """Reads from the terminal until `text` has appeared and returns everything up to and
    including it; what follows stays for the next call."""
    global pending
    end = time.monotonic() + timeout
    while text.encode() not in pending:
        left = end - time.monotonic()
        if left <= 0 or not select.select([fd], [], [], left)[0]:
            failures.append("timed out waiting for %r; got %r" % (text, pending.decode(errors="replace")))
            got, pending = pending, b""
            return got.decode(errors="replace")
        try:
            chunk = os.read(fd, 4096)
        except OSError:
            chunk = b""
        if not chunk:
            failures.append("the terminal closed before %r" % text)
            got, pending = pending, b""
            return got.decode(errors="replace")
        pending += chunk
    cut = pending.index(text.encode()) + len(text)
    got, pending = pending[:cut], pending[cut:]
    return got.decode(errors="replace")


with tempfile.TemporaryDirectory() as scratch:
    master, slave = pty.openpty()
    wav = os.path.join(scratch, "prompt.wav")
    proc = subprocess.Popen([shell, "--sounds", media, "--render", wav],
                            stdin=slave, stdout=slave, stderr=slave, close_fds=True)
    os.close(slave)

    read_until(master, "zorvsound> ")
    exchanges = [
        ("help", "register FILES CLASS"),
        ("register steady220.wav 0", "sound 1"),
        ("plya 1", "line 3: unknown command 'plya'"),
        ("play 1 120 0 0", "play 1 120 0 0"),
        ("wait 200", "wait 200"),
        ("records", "ZorvSound001"),
    ]
    for line, answer in exchanges:
        os.write(master, (line + "\n").encode())
        got = read_until(master, answer)
        if answer not in got:
            failures.append("%r did not answer %r" % (line, answer))
        read_until(master, "zorvsound> ")
    os.write(master, b"quit\n")
    tail = read_until(master, " s into")
    status = proc.wait(timeout=10)
    os.close(master)
    if status != 0:
        failures.append("quit ended with status %d" % status)
    if "rendered 0.2 s into" not in tail:
        failures.append("the session did not render its 0.2 s: %r" % tail)

for f in failures:
    print("FAIL:", f)
print("prompt test:", "failed" if failures else "passed")
sys.exit(1 if failures else 0)
