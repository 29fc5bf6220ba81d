/* The project's example sounds, made from nothing but arithmetic: tones, a click, noise and
   a stereo chord, written as 16-bit WAV files into the directory given on the command line. */
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int kRate = 48000;
constexpr double kPi = 3.14159265358979323846;

bool Write(const std::string &path, int channels, const std::vector<float> &samples) {
    SF_INFO info = {};
    info.samplerate = kRate;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE *file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr) {
        std::fprintf(stderr, "makeSounds: cannot write %s: %s\n", path.c_str(), sf_strerror(nullptr));
        return false;
    }
    sf_writef_float(file, samples.data(), sf_count_t(samples.size() / size_t(channels)));
    sf_close(file);
    return true;
}

/* A sine of `hz` for `seconds` at `amplitude`, with `edge` seconds of rise and fall. */
std::vector<float> Tone(double hz, double seconds, double amplitude, double edge) {
    const size_t n = size_t(seconds * kRate);
    std::vector<float> s(n);
    for (size_t i = 0; i < n; ++i) {
        const double t = double(i) / kRate;
        double envelope = 1.0;
        if (edge > 0.0) envelope = std::min({1.0, t / edge, (seconds - t) / edge});
        s[i] = float(amplitude * envelope * std::sin(2.0 * kPi * hz * t));
    }
    return s;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: makeSounds DIRECTORY\n");
        return 2;
    }
    const std::string dir = argv[1];
    bool ok = true;

    /* steady220: exactly 220 periods in one second at half level, starting and ending at a
       zero crossing, so it loops without a seam; the measuring tone of the tests. */
    ok &= Write(dir + "/steady220.wav", 1, Tone(220.0, 1.0, 0.5, 0.0));
    /* beep440: a short tone with soft edges. */
    ok &= Write(dir + "/beep440.wav", 1, Tone(440.0, 0.3, 0.5, 0.01));
    /* hum110: a low two-partial hum of two seconds that loops seamlessly. */
    {
        std::vector<float> s(2 * kRate);
        for (size_t i = 0; i < s.size(); ++i) {
            const double t = double(i) / kRate;
            s[i] = float(0.3 * std::sin(2.0 * kPi * 110.0 * t) + 0.1 * std::sin(2.0 * kPi * 330.0 * t));
        }
        ok &= Write(dir + "/hum110.wav", 1, s);
    }
    /* click: 5 ms of a decaying 2 kHz burst. */
    {
        std::vector<float> s(kRate / 200);
        for (size_t i = 0; i < s.size(); ++i) {
            const double t = double(i) / kRate;
            s[i] = float(0.8 * std::exp(-t * 1000.0) * std::sin(2.0 * kPi * 2000.0 * t));
        }
        ok &= Write(dir + "/click.wav", 1, s);
    }
    /* noise: half a second of white noise from a fixed linear congruential generator. */
    {
        std::vector<float> s(kRate / 2);
        uint32_t x = 12345;
        for (float &v : s) {
            x = x * 1664525u + 1013904223u;
            v = 0.3f * (float(x >> 8) / float(1u << 24) * 2.0f - 1.0f);
        }
        ok &= Write(dir + "/noise.wav", 1, s);
    }
    /* chord_stereo: one second, 330 Hz on the left and 550 Hz on the right. */
    {
        const std::vector<float> l = Tone(330.0, 1.0, 0.4, 0.0), r = Tone(550.0, 1.0, 0.4, 0.0);
        std::vector<float> s(l.size() * 2);
        for (size_t i = 0; i < l.size(); ++i) {
            s[2 * i] = l[i];
            s[2 * i + 1] = r[i];
        }
        ok &= Write(dir + "/chord_stereo.wav", 2, s);
    }
    return ok ? 0 : 1;
}
