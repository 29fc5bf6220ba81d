#!/usr/bin/env python3
# The shell's interactive prompt, driven through a pseudo-terminal: the prompt shows, commands
# answer, an error names its line and the session goes on, quit ends it with status 0; editing
# keys, completion of each kind of argument, history across sessions, Ctrl-C at the prompt
# and during a wait, Ctrl-D, other signals at the prompt.
import fcntl
import os
import pty
import select
import subprocess
import sys
import tempfile
import termios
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


def start(scratch, wav):
    """The shell on a new pseudo-terminal, its home (and so its history) in `scratch`;
    rendering into `wav`, or live on OpenAL Soft's null device when it is None."""
    global pending
    pending = b""
    master, slave = pty.openpty()
    env = dict(os.environ, HOME=scratch, TERM="xterm")
    if wav is None:
        env["ALSOFT_DRIVERS"] = "null"
    def controlling_terminal():
        # A session of its own whose terminal is the pseudo-terminal, so that Ctrl-C there
        # sends SIGINT to the shell as a terminal does.
        os.setsid()
        fcntl.ioctl(0, termios.TIOCSCTTY, 0)

    proc = subprocess.Popen([shell, "--sounds", media] + (["--render", wav] if wav else []),
                            stdin=slave, stdout=slave, stderr=slave, close_fds=True, env=env,
                            preexec_fn=controlling_terminal)
    os.close(slave)
    read_until(master, "zorvsound> ")
    return proc, master


def type_keys(master, keys):
    """Types `keys` once the line editor reads the terminal key by key. The prompt can show
    before the terminal leaves line mode, and a key typed in line mode is the terminal's to
    read: Ctrl-D there ends the terminal's line instead of reaching the editor."""
    end = time.monotonic() + 10.0
    while termios.tcgetattr(master)[3] & termios.ICANON:
        if time.monotonic() > end:
            failures.append("the prompt did not take the terminal out of line mode")
            break
        time.sleep(0.005)
    os.write(master, keys.encode())


def exchange(master, keys, answer):
    """Types `keys` and waits for `answer`, then for the next prompt."""
    type_keys(master, keys)
    got = read_until(master, answer)
    if answer not in got:
        failures.append("%r did not answer %r" % (keys, answer))
    read_until(master, "zorvsound> ")
    return got


def render_seconds(wav):
    """Seconds of a float stereo WAV file, from its data chunk; None without a file."""
    if not os.path.exists(wav):
        return None
    data = open(wav, "rb").read()
    at = data.find(b"data")
    return int.from_bytes(data[at + 4:at + 8], "little") / 8 / 48000.0


def ended(proc, timeout):
    """The shell's exit status once it has ended; None (and the shell killed) when it has not
    ended within `timeout` seconds."""
    try:
        return proc.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()
        return None


UP, LEFT, CTRL_C, CTRL_D = "\x1b[A", "\x1b[D", "\x03", "\x04"

with tempfile.TemporaryDirectory() as scratch:
    # Commands answer, an error names its line and the session goes on, quit renders.
    wav = os.path.join(scratch, "prompt.wav")
    proc, master = start(scratch, wav)
    exchange(master, "help\n", "register FILES CLASS")
    exchange(master, "register steady220.wav 0\n", "sound 1")
    exchange(master, "plya 1\n", "line 3: unknown command 'plya'")
    exchange(master, "play 1 120 0 0\n", "play 1 120 0 0")
    exchange(master, "wait 200\n", "wait 200")
    exchange(master, "records\n", "ZorvSound001")
    # A refused load, then a play and a stream of the same sound: each says why, and the
    # session goes on.
    bad = os.path.join(scratch, "bad.wav")
    open(bad, "w").write("not a sound\n")
    exchange(master, "register %s 0\n" % bad, "sound 2")
    exchange(master, "load 2\n", "line 8: the engine cannot load sound 2: cannot read " + bad)
    exchange(master, "play 2\n", "line 9: the engine cannot play sound 2: cannot read " + bad)
    exchange(master, "stream query 2\n", "stream 1")
    exchange(master, "stream play 1\n", "line 11: stream 1 does not play: cannot read " + bad)
    type_keys(master, "quit\n")
    tail = read_until(master, " s into")
    status = ended(proc, 10)
    os.close(master)
    if status != 0:
        failures.append("quit ended with status %r" % status)
    if "rendered 0.2 s into" not in tail:
        failures.append("the session did not render its 0.2 s: %r" % tail)

    # Editing keys, completion and history, kept for the next session.
    proc, master = start(scratch, wav)
    exchange(master, "regist\t steady220.wav 12\n", "sound 1")
    exchange(master, "stream query 1\n", "stream 1")
    exchange(master, UP + "\n", "stream 2")               # the last line again
    exchange(master, "rcords" + LEFT * 5 + "e\n", "sound id(s) handed out")  # edited in the middle
    # Ctrl-C at the prompt drops the line typed so far.
    type_keys(master, "plya")
    os.write(master, CTRL_C.encode())
    read_until(master, "Ctrl-C again")
    read_until(master, "zorvsound> ")
    got = exchange(master, "echo after\n", "after")
    if "plya" in got:
        failures.append("Ctrl-C left the line in place: %r" % got)
    # Ctrl-C ends a long wait (an hour of a looped tone) at once and the session goes on.
    exchange(master, "play 1\n", "loops")
    type_keys(master, "wait 3600000\n")
    time.sleep(0.5)
    before = time.monotonic()
    os.write(master, CTRL_C.encode())
    read_until(master, "interrupted after")
    read_until(master, "zorvsound> ")
    if time.monotonic() - before > 3:
        failures.append("Ctrl-C took %.1f s to end the wait" % (time.monotonic() - before))
    exchange(master, "records\n", "1 sound id(s) handed out")
    # Two Ctrl-C in a row end the session, with the render complete.
    os.write(master, CTRL_C.encode())
    read_until(master, "Ctrl-C again")
    os.write(master, CTRL_C.encode())
    status = ended(proc, 20)
    os.close(master)
    if status != 0:
        failures.append("two Ctrl-C ended with status %r" % status)
    seconds = render_seconds(wav)
    if seconds is None or seconds < 0.4:
        failures.append("the interrupted wait left no complete render: %r s" % seconds)
    # libedit keeps each line with its blanks written as \040.
    history = open(os.path.join(scratch, ".zorvsound_history"), "rb").read().decode(errors="replace")
    history = history.replace("\\040", " ")
    if "stream query 1" not in history or "records" not in history:
        failures.append("the history file misses the session's lines: %r" % history)

    # The next session recalls the history; a first Ctrl-C at the idle prompt keeps it going,
    # and Ctrl-D ends it.
    wav = os.path.join(scratch, "third.wav")
    proc, master = start(scratch, wav)
    os.write(master, CTRL_C.encode())
    read_until(master, "Ctrl-C again")
    read_until(master, "zorvsound> ")
    exchange(master, UP + "\n", "0 sound id(s) handed out")  # the last session's last line
    type_keys(master, CTRL_D)
    status = ended(proc, 10)
    os.close(master)
    if status != 0:
        failures.append("Ctrl-D ended with status %r" % status)
    if os.path.exists(wav):
        failures.append("a session in which no time passed left a file")

    # A signal other than Ctrl-C at the idle prompt ends the session with its status.
    for signal_number, name in ((15, "terminate"), (1, "hang-up")):
        proc, master = start(scratch, os.path.join(scratch, "signalled.wav"))
        exchange(master, "echo ready\n", "ready")
        proc.send_signal(signal_number)
        said = read_until(master, "(%s)" % name)
        status = ended(proc, 10)
        os.close(master)
        if status != 128 + signal_number:
            failures.append("signal %d at the prompt ended with status %r" % (signal_number, status))
        if "stopped by signal %d" % signal_number not in said:
            failures.append("signal %d at the prompt was not named: %r" % (signal_number, said))
    # Tab completes each kind of argument from what the session holds: files under --sounds,
    # subcommands, live sound ids and stream numbers, classes with their presets, and the
    # words a console command takes.
    wav = os.path.join(scratch, "fourth.wav")
    proc, master = start(scratch, wav)
    exchange(master, "register ste\t2\n", "sound 1")           # steady220.wav
    exchange(master, "register beep440.wav 2\nunregister 2\n", "sound 2 released")
    exchange(master, "stream q\t1\n", "stream 1")              # query
    exchange(master, "stream query \t\n", "stream 2")          # the only live sound id
    type_keys(master, "stream release \t\t")                   # two streams: both listed
    read_until(master, "2  of sound 1")
    read_until(master, "zorvsound> ")
    exchange(master, "1\n", "1")
    type_keys(master, "stream release \t\n")                   # the only live stream
    read_until(master, "zorvsound> ")
    exchange(master, "stream play 2\n", "stream 2 is released")
    type_keys(master, "register beep440.wav 1\t")
    listed = read_until(master, "15  positional, 60 .. 150, looped")
    if "2  at the listener" in listed or "14  at the listener, looped" not in listed or \
            "1  positional, 30 .. 100" not in listed:
        failures.append("class completion did not list the classes 1, 10..15: %r" % listed)
    exchange(master, "\n", "sound 3")
    type_keys(master, "zorvsound:enablemodule \t")
    listed = read_until(master, "0  1")
    exchange(master, "0\n", "zorvsound:enablemodule 0")
    type_keys(master, "quit\n")
    read_until(master, "nothing rendered")
    proc.wait(timeout=10)
    os.close(master)

    # Live, a wait shows the time waited on one line, written over in place and cleared at
    # the end; so does a wait for the end of the plays.
    proc, master = start(scratch, None)
    got = exchange(master, "wait 1000\n", "1.0 s of 1.0 s")
    if "\r  0.5 s of 1.0 s" not in got and "\r  0.4 s of 1.0 s" not in got:
        failures.append("the wait showed no time passing: %r" % got)
    exchange(master, "register steady220.wav 2\n", "sound 1")
    got = exchange(master, "play 1\nwaitend 5000\n", "every play has ended")
    if "(until the plays end, at most 5.0 s)" not in got or "\r\x1b[K" not in got:
        failures.append("waitend showed no time passing, or left its line: %r" % got)
    type_keys(master, "quit\n")
    ended(proc, 10)
    os.close(master)

for f in failures:
    print("FAIL:", f)
print("prompt test:", "failed" if failures else "passed")
sys.exit(1 if failures else 0)
