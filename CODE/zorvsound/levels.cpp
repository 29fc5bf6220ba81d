/* zorvlevels: each channel's level over time in a WAV file, as a table with bars for a
   person, as CSV for programs, and optionally as a PNG picture of the levels. */
#include <png.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr double kFloorDb = -60.0;

struct Levels {
    int channels = 0;
    int rate = 0;
    double windowSeconds = 0.0;
    std::vector<std::vector<double>> rms; /* [window][channel] */
};

bool Measure(const char *path, double windowMs, Levels &out) {
    SF_INFO info = {};
    SNDFILE *file = sf_open(path, SFM_READ, &info);
    if (file == nullptr) {
        std::fprintf(stderr, "zorvlevels: cannot read %s: %s\n", path, sf_strerror(nullptr));
        return false;
    }
    out.channels = info.channels;
    out.rate = info.samplerate;
    const sf_count_t window = std::max<sf_count_t>(1, sf_count_t(windowMs * info.samplerate / 1000.0));
    out.windowSeconds = double(window) / info.samplerate;
    std::vector<float> buffer(size_t(window) * size_t(info.channels));
    for (;;) {
        const sf_count_t got = sf_readf_float(file, buffer.data(), window);
        if (got <= 0) break;
        std::vector<double> sums(size_t(info.channels), 0.0);
        for (sf_count_t i = 0; i < got; ++i)
            for (int c = 0; c < info.channels; ++c) {
                const double v = buffer[size_t(i) * size_t(info.channels) + size_t(c)];
                sums[size_t(c)] += v * v;
            }
        for (double &s : sums) s = std::sqrt(s / double(got));
        out.rms.push_back(sums);
    }
    sf_close(file);
    return true;
}

double Db(double rms) { return rms > 0.0 ? std::max(kFloorDb, 20.0 * std::log10(rms)) : kFloorDb; }

void PrintTable(const Levels &l) {
    const int width = 24;
    std::printf("  time   ");
    for (int c = 0; c < l.channels; ++c)
        std::printf("%-*s", width + 9, l.channels == 2 ? (c == 0 ? "left (dBFS)" : "right (dBFS)")
                                                       : ("channel " + std::to_string(c + 1)).c_str());
    std::printf("\n");
    for (size_t w = 0; w < l.rms.size(); ++w) {
        std::printf("%6.2fs  ", double(w) * l.windowSeconds);
        for (int c = 0; c < l.channels; ++c) {
            const double db = Db(l.rms[w][size_t(c)]);
            const int bar = int(std::lround((db - kFloorDb) / -kFloorDb * width));
            std::printf("%6.1f %-*s  ", db, width, std::string(size_t(bar), '#').c_str());
        }
        std::printf("\n");
    }
}

void PrintCsv(const Levels &l) {
    std::printf("time");
    for (int c = 0; c < l.channels; ++c) std::printf(",rms%d", c + 1);
    std::printf("\n");
    for (size_t w = 0; w < l.rms.size(); ++w) {
        std::printf("%.4f", double(w) * l.windowSeconds);
        for (int c = 0; c < l.channels; ++c) std::printf(",%.6f", l.rms[w][size_t(c)]);
        std::printf("\n");
    }
}

/* One column per window; each channel a band of its own, its level drawn from the bottom,
   with a grey line every 15 dB and a tick every second. */
bool WritePng(const char *path, const Levels &l) {
    const int band = 100, gap = 10;
    const int width = std::max<int>(1, int(l.rms.size()));
    const int height = l.channels * band + (l.channels - 1) * gap;
    std::vector<unsigned char> image(size_t(width) * size_t(height) * 3, 255);
    const unsigned char colours[2][3] = {{40, 90, 200}, {200, 60, 40}};
    for (int x = 0; x < int(l.rms.size()); ++x)
        for (int c = 0; c < l.channels; ++c) {
            const double db = Db(l.rms[size_t(x)][size_t(c)]);
            const int bar = int(std::lround((db - kFloorDb) / -kFloorDb * band));
            const int top = c * (band + gap);
            for (int y = 0; y < band; ++y) {
                unsigned char *p = &image[(size_t(top + y) * size_t(width) + size_t(x)) * 3];
                const bool second = int(double(x) * l.windowSeconds) !=
                                    int(double(x + 1) * l.windowSeconds);
                if (band - y <= bar) std::memcpy(p, colours[c % 2], 3);
                else if (y % 25 == 0 || (second && y > band - 10)) p[0] = p[1] = p[2] = 190;
            }
        }
    FILE *f = std::fopen(path, "wb");
    if (f == nullptr) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y) png_write_row(png, &image[size_t(y) * size_t(width) * 3]);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    return true;
}

} // namespace

int main(int argc, char **argv) {
    double windowMs = 250.0;
    bool csv = false;
    const char *png = nullptr, *wav = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--window") == 0 && i + 1 < argc) windowMs = std::atof(argv[++i]);
        else if (std::strcmp(argv[i], "--csv") == 0) csv = true;
        else if (std::strcmp(argv[i], "--png") == 0 && i + 1 < argc) png = argv[++i];
        else if (wav == nullptr && argv[i][0] != '-') wav = argv[i];
        else wav = nullptr, i = argc;
    }
    if (wav == nullptr || !(windowMs > 0.0)) {
        std::fprintf(stderr, "usage: zorvlevels [--window MS] [--csv] [--png FILE.png] FILE.wav\n");
        return 2;
    }
    Levels l;
    if (!Measure(wav, windowMs, l)) return 1;
    if (csv) PrintCsv(l);
    else PrintTable(l);
    if (png != nullptr) {
        Levels fine; /* 10 ms a column */
        if (!Measure(wav, 10.0, fine) || !WritePng(png, fine)) {
            std::fprintf(stderr, "zorvlevels: cannot write %s\n", png);
            return 1;
        }
        if (!csv)
            std::printf("picture of the levels: %s\n  (one band per channel, %s; time runs to the right, "
                        "a tick each second, a grey line every 15 dB)\n",
                        png, l.channels == 2 ? "left in blue on top, right in red below" : "first on top");
    }
    return 0;
}
