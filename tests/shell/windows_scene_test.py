#!/usr/bin/env python3
# The example scene rendered by the Windows shell under Wine against the render of the Linux
# shell of the same sources: equal bytes, or (where the OpenAL underneath differs, as the
# 32-bit one does) equal to within 0.01 dB of level and a correlation of at least 0.9999 in
# every 100 ms window of each channel. Skipped (status 77) when there is no Linux tree.
#   windows_scene_test.py bytes|close LINUX-TREE SCENE WINDOWS-MEDIA -- COMMAND...
import array
import math
import os
import subprocess
import sys
import tempfile

mode, linux_tree, scene, windows_media = sys.argv[1:5]
windows_shell = sys.argv[6:]
WINDOW = 0.1  # seconds
MAX_DB = 0.01
MIN_CORRELATION = 0.9999

linux_shell = os.path.join(linux_tree, "bin", "zorvsound")
if not os.access(linux_shell, os.X_OK):
    print("SKIP: no Linux shell at %s (run scripts/test.d/10-linux.sh first)" % linux_shell)
    sys.exit(77)


def render(command, media, wav):
    subprocess.run(command + ["--seed", "1", "--sounds", media, "--render", wav, scene],
                   stdout=subprocess.DEVNULL, check=True, timeout=300)
    return open(wav, "rb").read()


def channels(data):
    """The two channels of a 32-bit float stereo WAV file."""
    at = data.find(b"data")
    size = int.from_bytes(data[at + 4:at + 8], "little")
    samples = array.array("f", data[at + 8:at + 8 + size])
    return samples[0::2], samples[1::2]


scratch = tempfile.mkdtemp(prefix="zorvscene-")
linux = render([linux_shell], os.path.join(linux_tree, "media"), os.path.join(scratch, "linux.wav"))
windows = render(windows_shell, windows_media, os.path.join(scratch, "windows.wav"))
if mode == "bytes":
    if linux != windows:
        first = next(i for i, (a, b) in enumerate(zip(linux, windows)) if a != b) \
            if len(linux) == len(windows) else min(len(linux), len(windows))
        print("FAIL: the renders differ (%d and %d bytes, first difference at byte %d); both in %s"
              % (len(linux), len(windows), first, scratch))
        sys.exit(1)
    print("the Windows render is the Linux render, byte for byte (%d bytes)" % len(linux))
    sys.exit(0)

fmt = linux.find(b"fmt ")
rate = int.from_bytes(linux[fmt + 12:fmt + 16], "little")
step = int(rate * WINDOW)
worst_db, worst_corr, worst_sample, failures = 0.0, 1.0, 0.0, []
for name, a, b in zip(("left", "right"), channels(linux), channels(windows)):
    if len(a) != len(b):
        failures.append("%s: %d and %d frames" % (name, len(a), len(b)))
        continue
    for start in range(0, len(a) - step + 1, step):
        x, y = a[start:start + step], b[start:start + step]
        worst_sample = max(worst_sample, max(abs(p - q) for p, q in zip(x, y)))
        sxx = sum(v * v for v in x)
        syy = sum(v * v for v in y)
        if sxx < 1e-9 and syy < 1e-9:
            continue  # silence in both
        level = 10.0 * math.log10(max(sxx, 1e-30) / max(syy, 1e-30))
        corr = sum(p * q for p, q in zip(x, y)) / math.sqrt(sxx * syy) if sxx > 0 and syy > 0 else 0.0
        worst_db, worst_corr = max(worst_db, abs(level)), min(worst_corr, corr)
        if abs(level) > MAX_DB or corr < MIN_CORRELATION:
            failures.append("%s at %.1f s: %.4f dB apart, correlation %.6f"
                            % (name, start / rate, level, corr))
print("per %d ms window: level at most %.2g dB apart, correlation at least %.9f; samples at most "
      "%.2g apart%s" % (WINDOW * 1000, worst_db, worst_corr, worst_sample,
                        " (bytes equal)" if linux == windows else ""))
for f in failures[:10]:
    print("FAIL:", f)
sys.exit(1 if failures else 0)
