#!/usr/bin/env python3
# Live playback for real: a PulseAudio server of the test's own with a null sink plays the
# example scene through the shell, the sink's monitor is recorded, and the recording shows
# the same motion between the channels as the offline render of the same scene. A server
# that dies in the middle of a scene ends the shell with a message and a non-zero status,
# and ends a prompt waiting for a key as soon as the engine reports it.
# Skipped (status 77) with the reason when no server can be started here.
import array
import math
import os
import pty
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time

shell, media, scene = sys.argv[1], sys.argv[2], sys.argv[3]
# A Windows shell runs under the emulator that follows "--" (Wine, whose OpenAL32.dll test
# fixture plays through the same OpenAL Soft and PulseAudio server).
emulator = sys.argv[5:] if len(sys.argv) > 4 and sys.argv[4] == "--" else []
command = emulator + [shell]
RATE = 48000
WINDOW = 0.1  # seconds a window of the comparison
failures = []
children = []


def skip(reason):
    print("SKIP:", reason)
    sys.exit(77)


def spawn(args, env, **kwargs):
    proc = subprocess.Popen(args, env=env, **kwargs)
    children.append(proc)
    return proc


def stop(proc, sig=signal.SIGTERM):
    """Stops one child by its process id and waits for it, at most a few seconds."""
    if proc.poll() is None:
        os.kill(proc.pid, sig)
        try:
            proc.wait(timeout=5)
        except subprocess.TimeoutExpired:
            os.kill(proc.pid, signal.SIGKILL)
            proc.wait()


def wav_floats(path):
    """The two channels of a 32-bit float stereo WAV file."""
    data = open(path, "rb").read()
    at = data.find(b"data")
    size = int.from_bytes(data[at + 4:at + 8], "little")
    samples = array.array("f", data[at + 8:at + 8 + size])
    return samples[0::2], samples[1::2]


def raw_floats(path):
    samples = array.array("f", open(path, "rb").read()[: os.path.getsize(path) // 8 * 8])
    return samples[0::2], samples[1::2]


def onset(channel, threshold=1e-3):
    for i, v in enumerate(channel):
        if abs(v) > threshold:
            return i
    return None


def db(values, start, count):
    part = values[start:start + count]
    power = sum(v * v for v in part) / max(1, len(part))
    return 10.0 * math.log10(max(power, 1e-12))


def correlation(a, b):
    n = len(a)
    ma, mb = sum(a) / n, sum(b) / n
    sab = sum((x - ma) * (y - mb) for x, y in zip(a, b))
    saa = sum((x - ma) ** 2 for x in a)
    sbb = sum((y - mb) ** 2 for y in b)
    return sab / math.sqrt(saa * sbb) if saa > 0 and sbb > 0 else 0.0


if "vgpreload" in os.environ.get("LD_PRELOAD", ""):
    skip("under Valgrind the interpreter runs too slowly for playback in real time")
for tool in ("pulseaudio", "pactl", "pacat", "parec"):
    if shutil.which(tool) is None:
        skip("%s is not installed (Debian packages pulseaudio, pulseaudio-utils)" % tool)

scratch = tempfile.mkdtemp(prefix="zorvlive-")
socket = os.path.join(scratch, "pulse.sock")
env = dict(os.environ, HOME=scratch, XDG_RUNTIME_DIR=scratch,
           PULSE_RUNTIME_PATH=os.path.join(scratch, "run"),
           PULSE_STATE_PATH=os.path.join(scratch, "state"), PULSE_SERVER="unix:" + socket)
env.pop("DISPLAY", None)
try:
    # The server: in the foreground of its process (no daemon), its socket in the scratch
    # folder, a null sink of float stereo, never exiting on its own while the test runs.
    log = open(os.path.join(scratch, "server.log"), "w")
    server = spawn(["pulseaudio", "--daemonize=no", "-n", "--exit-idle-time=-1",
                    "--use-pid-file=no", "--disable-shm=yes", "--log-target=stderr",
                    "-L", "module-null-sink sink_name=zorvtest format=float32le rate=%d channels=2" % RATE,
                    "-L", "module-native-protocol-unix socket=%s auth-anonymous=1" % socket],
                   env, stdout=log, stderr=log)
    deadline = time.monotonic() + 10
    while subprocess.call(["pactl", "info"], env=env, stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL) != 0:
        if server.poll() is not None or time.monotonic() > deadline:
            stop(server)
            log.close()
            tail = open(os.path.join(scratch, "server.log")).read().strip().splitlines()[-3:]
            skip("the PulseAudio server does not start here: %s" % " / ".join(tail))
        time.sleep(0.1)

    # The offline render of the scene, to compare with.
    offline = os.path.join(scratch, "offline.wav")
    subprocess.run(command + ["--seed", "1", "--sounds", media, "--render", offline, scene],
                   env=env, stdout=subprocess.DEVNULL, check=True, timeout=60)
    offL, offR = wav_floats(offline)

    # A silent stream keeps the null sink running, so that its monitor has no gaps.
    keepalive = spawn(["pacat", "--playback", "--device=zorvtest", "--format=float32le",
                       "--rate=%d" % RATE, "--channels=2", "--raw"], env,
                      stdin=open("/dev/zero", "rb"), stderr=subprocess.DEVNULL)
    recording = os.path.join(scratch, "live.raw")
    recorder = spawn(["parec", "--device=zorvtest.monitor", "--format=float32le",
                      "--rate=%d" % RATE, "--channels=2", "--raw", "--latency-msec=10"], env,
                     stdout=open(recording, "wb"), stderr=subprocess.DEVNULL)
    # The monitor's first half second or so never reaches the file: start the scene only
    # once the recording has been flowing for a while.
    deadline = time.monotonic() + 10
    while os.path.getsize(recording) < RATE * 8 // 2:
        if time.monotonic() > deadline:
            skip("the sink's monitor records nothing")
        time.sleep(0.05)
    time.sleep(0.3)
    live_env = dict(env, ALSOFT_DRIVERS="pulse")
    live = subprocess.run(command + ["--seed", "1", "--sounds", media, scene], env=live_env,
                          capture_output=True, text=True, timeout=60)
    time.sleep(0.3)
    stop(recorder)
    if live.returncode != 0 or "engine on" in live.stderr:
        failures.append("the live scene ended with %d: %s" % (live.returncode, live.stderr))
    liveL, liveR = raw_floats(recording)

    # Line the recording up with the render: the first sound, then the lag of the best
    # match of the first 50 ms within 5 ms either side.
    first = onset(liveL)
    if first is None:
        failures.append("the recording is silent")
    else:
        best = max(range(max(0, first - 240), first + 240),
                   key=lambda lag: sum(liveL[lag + i] * offL[i] + liveR[lag + i] * offR[i]
                                       for i in range(2400)))
        window = int(WINDOW * RATE)
        windows = (min(len(offL), len(liveL) - best)) // window
        levels = [(db(offL, w * window, window), db(offR, w * window, window)) for w in range(windows)]
        balance_off, balance_live, worst, skipped = [], [], [0.0, 0.0], 0
        for w in range(windows):
            o = w * window
            lo, ro = levels[w]
            ll, rl = db(liveL, best + o, window), db(liveR, best + o, window)
            if max(lo, ro) < -40.0:
                continue
            # A window in which something starts or stops: live, a few milliseconds of
            # scheduling move it, so it is left out.
            near = [levels[n] for n in (w - 1, w + 1) if 0 <= n < windows]
            if any(abs(a - b) > 3.0 for n in near for a, b in zip(n, levels[w])):
                skipped += 1
                continue
            balance_off.append(ro - lo)
            balance_live.append(rl - ll)
            worst = [max(worst[0], abs(ll - lo)), max(worst[1], abs(rl - ro))]
        r = correlation(balance_off, balance_live)
        print("live playback: %d windows of %d ms compared (%d at a start or stop left out); "
              "balance (right minus left, dB) correlation %.5f; left within %.2f dB, right within "
              "%.2f dB of the offline render" % (len(balance_off), WINDOW * 1000, skipped, r,
                                                  worst[0], worst[1]))
        if len(balance_off) < 80:
            failures.append("only %d windows to compare: the recording is short" % len(balance_off))
        if r < 0.99:
            failures.append("the channels move differently live: correlation %.4f" % r)
        if max(worst) > 2.0:
            failures.append("a channel differs by up to %.2f dB from the render" % max(worst))

    # On a terminal a live wait shows the level of what the sink plays, recorded from its
    # monitor: a tone of RMS -9 dBFS at the listener is about -12 dBFS in each channel.
    # (On a terminal of the Linux shell only: the Windows shell's console is no pseudo-terminal.)
    if not emulator:
        tone = os.path.join(scratch, "tone.zs")
        open(tone, "w").write("register steady220.wav 2\nplay 1\nwaitend 3000\n")
        master, slave = pty.openpty()
        metered = spawn([shell, "--sounds", media, tone], live_env, stdin=subprocess.DEVNULL,
                        stdout=slave, stderr=slave, close_fds=True)
        os.close(slave)
        shown = b""
        while True:
            if select.select([master], [], [], 10)[0]:
                try:
                    chunk = os.read(master, 4096)
                except OSError:
                    break
                if not chunk:
                    break
                shown += chunk
            elif metered.poll() is not None:
                break
        os.close(master)
        metered.wait(timeout=10)
        levels = [float(v) for v in re.findall(rb"L \[#* *\] +(-?\d+\.\d) dB", shown)]
        if metered.returncode != 0 or not levels or not -16.0 < max(levels) < -8.0:
            failures.append("the live wait's meter showed %r (status %r): %r" % (levels, metered.returncode, shown[-400:]))
        else:
            print("live meter: the loudest level shown was %.1f dBFS (%d updates)" % (max(levels), len(levels)))

    # A server that dies in the middle of the scene, and under a prompt that waits for a key:
    # the prompt says so at once, without a key pressed.
    dying = spawn(command + ["--sounds", media, scene], live_env, stdout=subprocess.DEVNULL,
                  stderr=subprocess.PIPE, text=True)
    if emulator:
        # The Windows prompt reads the console's own line editing, which a pseudo-terminal
        # under Wine is not: only the scene's shell is watched there.
        time.sleep(2.0)
        stop(server, signal.SIGKILL)
    else:
        # The message comes on standard error, which is a pipe here: a pseudo-terminal whose
        # other end has closed may drop what was still unread in it.
        master, slave = pty.openpty()
        prompt = spawn([shell, "--sounds", media], dict(live_env, TERM="xterm"), stdin=slave,
                       stdout=slave, stderr=subprocess.PIPE, close_fds=True)
        os.close(slave)
        said = b""
        deadline = time.monotonic() + 10
        while b"zorvsound> " not in said and time.monotonic() < deadline:
            if select.select([master], [], [], 0.5)[0]:
                said += os.read(master, 4096)
        time.sleep(2.0)
        lost = time.monotonic()
        stop(server, signal.SIGKILL)
        deadline = lost + 5
        while prompt.poll() is None and time.monotonic() < deadline:
            if select.select([master], [], [], 0.2)[0]:
                try:
                    said += os.read(master, 4096)
                except OSError:
                    break
        noticed = time.monotonic() - lost
        try:
            prompt.wait(timeout=10)
        except subprocess.TimeoutExpired:
            pass
        told = prompt.stderr.read() if prompt.poll() is not None else b""
        if prompt.poll() is None or b"the sound device is lost" not in told:
            failures.append("the prompt went on for %.1f s after its server died: %r %r" % (noticed, said, told))
        elif prompt.returncode != 1:
            failures.append("the prompt ended with %d: %r %r" % (prompt.returncode, said, told))
        else:
            print("live prompt: the lost device was said %.2f s after the server died" % noticed)
        os.close(master)
    try:
        _, err = dying.communicate(timeout=20)
        if dying.returncode == 0:
            failures.append("the shell ended with status 0 although its server died")
        if "disconnected" not in err:
            failures.append("no message says the device was lost: %r" % err)
    except subprocess.TimeoutExpired:
        failures.append("the shell did not end after its server died")
    stop(keepalive)
finally:
    for child in children:
        if child.poll() is None:
            os.kill(child.pid, signal.SIGKILL)
            child.wait()
    shutil.rmtree(scratch, ignore_errors=True)

for f in failures:
    print("FAIL:", f)
print("live test:", "failed" if failures else "passed")
sys.exit(1 if failures else 0)
