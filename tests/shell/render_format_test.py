#!/usr/bin/env python3
# Renders that other tools read without a complaint: a render in each sample format is read
# by sox (no warning, the encoding it declares), by libsndfile through Python's soundfile (the
# subtype it declares) and, for the integer formats, by Python's wave module; all of them find
# the frames the shell rendered.
import os
import subprocess
import sys
import tempfile

shell, media = sys.argv[1], sys.argv[2]
failures = []
FORMATS = {  # --format: (sox's encoding, soundfile's subtype, wave's sample width)
    "float": ("32-bit Floating Point PCM", "FLOAT", None),
    "pcm16": ("16-bit Signed Integer PCM", "PCM_16", 2),
    "pcm24": ("24-bit Signed Integer PCM", "PCM_24", 3),
}
FRAMES = 48000 * 3 // 10  # wait 300 at 48 kHz

# soundfile is Debian's python3-soundfile, for Debian's interpreter: run there when the one
# running this test lacks it.
READ_WITH_SOUNDFILE = "import soundfile, sys; i = soundfile.info(sys.argv[1]); print(i.subtype, i.frames)"


def soundfile_info(path):
    for python in (sys.executable, "/usr/bin/python3"):
        got = subprocess.run([python, "-c", READ_WITH_SOUNDFILE, path], capture_output=True, text=True)
        if got.returncode == 0:
            return got.stdout.split()
    return ["(soundfile cannot be imported: %s)" % got.stderr.strip().splitlines()[-1:], ""]


with tempfile.TemporaryDirectory() as scratch:
    for name, (encoding, subtype, width) in FORMATS.items():
        wav = os.path.join(scratch, name + ".wav")
        run = subprocess.run([shell, "--sounds", media, "--render", wav, "--format", name, "-"],
                             input="register steady220.wav 2\nplay 1\nwait 300\n", capture_output=True,
                             text=True, timeout=60)
        if run.returncode != 0:
            failures.append("%s: the shell ended with %d: %s" % (name, run.returncode, run.stderr))
            continue
        sox = subprocess.run(["sox", "--i", wav], capture_output=True, text=True)
        said = sox.stdout + sox.stderr
        if sox.returncode != 0 or "WARN" in said or ("Sample Encoding: " + encoding) not in said:
            failures.append("%s: sox says %r" % (name, said))
        if "Duration       : 00:00:00.30 = %d samples" % FRAMES not in said:
            failures.append("%s: sox finds another length: %r" % (name, said))
        info = soundfile_info(wav)
        if info != [subtype, str(FRAMES)]:
            failures.append("%s: soundfile reads %r" % (name, info))
        if width is not None:
            import wave
            try:
                with wave.open(wav) as w:
                    if (w.getsampwidth(), w.getnchannels(), w.getframerate(), w.getnframes()) != (width, 2, 48000, FRAMES):
                        failures.append("%s: wave reads %r" % (name, w.getparams()))
            except wave.Error as e:
                failures.append("%s: wave cannot read it: %s" % (name, e))

for f in failures:
    print("FAIL:", f)
print("render format test:", "failed" if failures else "passed")
sys.exit(1 if failures else 0)
