/* zorvlevels: each channel's level over time in a WAV file, as a table with bars for a
   person, as CSV for programs, and optionally as a labelled PNG picture drawn with cairo. */
#if !defined(_WIN32) /* the picture is drawn on Linux only */
#include <cairo.h>
#include <fontconfig/fontconfig.h>
#endif
#include <getopt.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Bottom of every bar and picture panel. The scaling code divides by its negation to get the span,
// here 60 dB, so it has to stay below zero. The usage text names the same -60.
constexpr double kFloorDb = -60.0;

// Values are linear RMS, not decibels; the printers convert where they need to. Row w starts at w
// * windowSeconds.
struct Levels {
    int channels = 0;
    int rate = 0;
    double windowSeconds = 0.0;
    std::vector<std::vector<double>> rms; /* [window][channel] */
};

// Reads the file in one pass, one window per read, and appends one row of per-channel RMS for
// each. On an open failure it reports the reason itself, so the caller only has to choose the exit
// status.
bool Measure(const char *path, double windowMs, Levels &out) {
    SF_INFO info = {};
    SNDFILE *file = sf_open(path, SFM_READ, &info);
    if (file == nullptr) {
        std::fprintf(stderr, "zorvlevels: cannot read %s: %s\n", path, sf_strerror(nullptr));
        return false;
    }
    out.channels = info.channels;
    out.rate = info.samplerate;
    // The length is cut to whole frames but is at least one: 250 ms at 44100 Hz gives 11025
    // frames, while 0.01 ms gives 0.441, which becomes 0 and is raised to 1. Without that minimum
    // the reads would ask for nothing and the table would be empty.
    const sf_count_t window = std::max<sf_count_t>(1, sf_count_t(windowMs * info.samplerate / 1000.0));
    // Taken back from the whole frame count rather than from windowMs, so that the printed times
    // match the frames really read and do not drift over a long file.
    out.windowSeconds = double(window) / info.samplerate;
    std::vector<float> buffer(size_t(window) * size_t(info.channels));
    for (;;) {
        // Counts frames, not samples: the buffer holds the channels interleaved, so channel c of
        // frame i lies at i * channels + c.
        const sf_count_t got = sf_readf_float(file, buffer.data(), window);
        if (got <= 0) break;
        std::vector<double> sums(size_t(info.channels), 0.0);
        for (sf_count_t i = 0; i < got; ++i)
            for (int c = 0; c < info.channels; ++c) {
                const double v = buffer[size_t(i) * size_t(info.channels) + size_t(c)];
                sums[size_t(c)] += v * v;
            }
        // Divides by the frames received, not by the window, so a shorter last window is not made
        // to look quieter than it is.
        for (double &s : sums) s = std::sqrt(s / double(got));
        out.rms.push_back(sums);
    }
    sf_close(file);
    return true;
}

// For bars only: zero never reaches the logarithm, and anything quieter than the floor is lifted
// to it. An RMS of 0.5 gives about -6.0, one of 0.0001 gives -60 instead of -80.
double Db(double rms) { return rms > 0.0 ? std::max(kFloorDb, 20.0 * std::log10(rms)) : kFloorDb; }

/* A level as the table prints it: its true value in dBFS, however low, and "-inf" for a
   window of nothing but zero samples, which no measurement can put a number on. */
std::string DbText(double rms) {
    char text[32];
    if (rms > 0.0) std::snprintf(text, sizeof text, "%6.1f", 20.0 * std::log10(rms));
    else std::snprintf(text, sizeof text, "%6s", "-inf");
    return text;
}

void PrintTable(const Levels &l) {
    // Width of a full bar. A channel takes 6 characters of level, a space, the bar and two spaces,
    // which is where the heading's width + 9 comes from; change them together.
    const int width = 24;
    std::printf("  time   ");
    for (int c = 0; c < l.channels; ++c)
        std::printf("%-*s", width + 9, l.channels == 2 ? (c == 0 ? "left (dBFS)" : "right (dBFS)")
                                                       : ("channel " + std::to_string(c + 1)).c_str());
    std::printf("\n");
    /* Windows shorter than 10 ms need more places to tell their times apart. */
    const bool fine = l.windowSeconds < 0.01;
    for (size_t w = 0; w < l.rms.size(); ++w) {
        std::printf(fine ? "%8.4fs  " : "%6.2fs  ", double(w) * l.windowSeconds);
        for (int c = 0; c < l.channels; ++c) {
            const double db = Db(l.rms[w][size_t(c)]);
            // Maps the floor to 0 characters and 0 dBFS to all 24. For -6.0 dB this is 54 / 60 *
            // 24 = 21.6, so 22 marks. The number beside it comes from DbText, which has no floor,
            // so -80.0 can stand next to an empty bar.
            const int bar = int(std::lround((db - kFloorDb) / -kFloorDb * width));
            std::printf("%s %-*s  ", DbText(l.rms[w][size_t(c)]).c_str(), width, std::string(size_t(bar), '#').c_str());
        }
        std::printf("\n");
    }
}

// Writes linear RMS with 1.0 as full scale, unlike the table's decibels, so a window of zeros is a
// plain 0.000000 and programs meet no "-inf".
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

#if !defined(_WIN32)
/* Each channel's RMS and peak over one column of the picture. */
struct Columns {
    int channels = 0;
    double seconds = 0.0;
    std::vector<std::vector<double>> rms, peak; /* [column][channel] */
};

// Splits the whole file into `width` columns, independent of the table's windows, and reads it
// again from its own handle. Failure to open is returned without a message; the caller reports it.
bool MeasureColumns(const char *path, int width, Columns &out) {
    SF_INFO info = {};
    SNDFILE *file = sf_open(path, SFM_READ, &info);
    if (file == nullptr) return false;
    out.channels = info.channels;
    out.seconds = info.samplerate > 0 ? double(info.frames) / info.samplerate : 0.0;
    // Every column starts as silence, so those skipped or not read below still have an entry for
    // each channel.
    out.rms.assign(size_t(width), std::vector<double>(size_t(info.channels), 0.0));
    out.peak = out.rms;
    std::vector<float> buffer;
    for (int x = 0; x < width; ++x) {
        // Each column ends where the next begins, so no frame is lost or counted twice: 2500
        // frames over 1000 columns give 0..2, 2..5, 5..7 and so on. Multiplying before dividing
        // spreads the remainder evenly.
        const sf_count_t from = info.frames * x / width, to = info.frames * (x + 1) / width;
        // Happens when the file has fewer frames than the picture has columns: with 500 frames
        // column 0 is 0..0 and stays at zero.
        if (to <= from) continue;
        buffer.resize(size_t(to - from) * size_t(info.channels));
        sf_seek(file, from, SEEK_SET);
        const sf_count_t got = sf_readf_float(file, buffer.data(), to - from);
        for (int c = 0; c < info.channels; ++c) {
            double sum = 0.0, peak = 0.0;
            for (sf_count_t i = 0; i < got; ++i) {
                const double v = buffer[size_t(i) * size_t(info.channels) + size_t(c)];
                sum += v * v;
                peak = std::max(peak, std::fabs(v));
            }
            out.rms[size_t(x)][size_t(c)] = got > 0 ? std::sqrt(sum / double(got)) : 0.0;
            out.peak[size_t(x)][size_t(c)] = peak;
        }
    }
    sf_close(file);
    return true;
}

/* The picture's geometry, in pixels. */
constexpr int kPlotLeft = 80, kPlotWidth = 1000, kRight = 30;
// The top margin holds the title, the legend and the first panel's heading; the gap holds the
// heading of each later panel, and the bottom margin the tick labels and axis title.
constexpr int kPlotTop = 92, kPanelHeight = 200, kPanelGap = 40, kBottom = 60;
// Whole tens are exact in a double, so the loop that counts down by this step lands exactly on the
// floor and draws that line too.
constexpr double kDbStep = 10.0;

struct Colour {
    double r, g, b;
};
// Indexed by channel modulo 2, so the third channel has the first one's colours again. Both tables
// must keep the same order for a channel's peak and RMS to match.
const Colour kRmsColours[2] = {{40 / 255.0, 90 / 255.0, 200 / 255.0}, {200 / 255.0, 60 / 255.0, 40 / 255.0}};
const Colour kPeakColours[2] = {{150 / 255.0, 180 / 255.0, 235 / 255.0}, {240 / 255.0, 170 / 255.0, 150 / 255.0}};

std::string ChannelName(int c, int channels) {
    if (channels == 2) return c == 0 ? "left" : "right";
    if (channels == 1) return "mono";
    return "channel " + std::to_string(c + 1);
}

void SetColour(cairo_t *cr, const Colour &c) { cairo_set_source_rgb(cr, c.r, c.g, c.b); }

// Places the text's inked box against (x, y): an alignment of 0 puts its left or top edge there,
// 0.5 its centre, 1 its right or bottom edge. Subtracting the bearings is needed because cairo
// draws from the baseline origin, not from the box's corner. The font size stays set on the
// context afterwards.
void Text(cairo_t *cr, double x, double y, const std::string &text, double size, double alignX, double alignY) {
    cairo_set_font_size(cr, size);
    cairo_text_extents_t e;
    cairo_text_extents(cr, text.c_str(), &e);
    cairo_move_to(cr, x - e.width * alignX - e.x_bearing, y - e.height * alignY - e.y_bearing);
    cairo_show_text(cr, text.c_str());
}

// `format` must take exactly one double; text beyond 63 characters is cut.
std::string Format(const char *format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

/* Seconds between labelled ticks: the smallest of a 1-2-5 series that gives at most 15. */
double TimeStep(double seconds) {
    const double steps[] = {0.01, 0.02, 0.05, 0.1, 0.2, 0.5, 1, 2, 5, 10, 20, 30, 60, 120, 300, 600, 1800, 3600};
    for (double s : steps)
        if (seconds / s <= 15.0) return s;
    // Reached for files longer than 54000 s, 15 steps of an hour.
    return 7200.0;
}

/* A title; a legend; one panel per channel with the peak (light) behind the RMS (dark) of
   each column, grey lines every 10 dB labelled on the level axis in dBFS, the channel's
   largest peak named; under the last panel the time axis in seconds with labelled ticks. */
bool WritePicture(const char *path, const char *wavPath, const Columns &l) {
    const int panels = std::max(1, l.channels);
    const int width = kPlotLeft + kPlotWidth + kRight;
    // Two channels give 92 + 2 * 200 + 40 + 60 = 592 pixels. At least one panel is counted, so the
    // gaps cannot go negative.
    const int height = kPlotTop + panels * kPanelHeight + (panels - 1) * kPanelGap + kBottom;
    cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    cairo_t *cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);

    std::string name = wavPath;
    if (name.find('/') != std::string::npos) name = name.substr(name.rfind('/') + 1);
    cairo_set_source_rgb(cr, 0, 0, 0);
    Text(cr, width / 2.0, 22, "Level of each channel of " + name + " over time", 18, 0.5, 0.5);

    /* The legend, on one line under the title. */
    double x = kPlotLeft;
    // The legend stops after eight channels to bound its length; the panels below are still drawn
    // for all of them.
    for (int c = 0; c < l.channels && c < 8; ++c)
        for (int kind = 0; kind < 2; ++kind) {
            SetColour(cr, (kind == 0 ? kRmsColours : kPeakColours)[c % 2]);
            cairo_rectangle(cr, x, 44, 14, 14);
            cairo_fill(cr);
            cairo_set_source_rgb(cr, 0, 0, 0);
            const std::string label = ChannelName(c, l.channels) + (kind == 0 ? " RMS" : " peak");
            Text(cr, x + 20, 51, label, 13, 0.0, 0.5);
            cairo_text_extents_t e;
            // Measured at the size 13 that Text has just left on the context. The advance then
            // moves x past the swatch and label, plus a gap of 24.
            cairo_text_extents(cr, label.c_str(), &e);
            x += 20 + e.x_advance + 24;
        }
    cairo_set_source_rgb(cr, 0.3, 0.3, 0.3);
    Text(cr, width - kRight, 51, "RMS and peak over " + Format("%.1f", 1000.0 * l.seconds / kPlotWidth) +
         " ms a column", 12, 1.0, 0.5);

    // The bars are one pixel wide on whole pixels, and smoothing would blur neighbours together.
    // The half-pixel offsets further down put one-pixel lines on pixel centres for the same
    // reason.
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    cairo_set_line_width(cr, 1.0);
    for (int c = 0; c < panels; ++c) {
        const int top = kPlotTop + c * (kPanelHeight + kPanelGap);
        const int bottom = top + kPanelHeight;
        // Turns a linear level into a y inside this panel, with zero and anything under the floor
        // at the bottom. A level of 0.1 is -20 dB, 40 / 60 of 200 pixels above the bottom.
        auto yOf = [&](double level) {
            const double db = std::max(kFloorDb, level > 0.0 ? 20.0 * std::log10(level) : kFloorDb);
            return bottom - (db - kFloorDb) / -kFloorDb * kPanelHeight;
        };
        size_t loudest = 0;
        for (int px = 0; px < kPlotWidth && c < l.channels; ++px) {
            const double peak = l.peak[size_t(px)][size_t(c)], rms = l.rms[size_t(px)][size_t(c)];
            // Strictly greater, so the earliest of several equal peaks is the one named; a silent
            // channel stays at column 0.
            if (peak > l.peak[loudest][size_t(c)]) loudest = size_t(px);
            // The peak goes first and the RMS over it: a column's RMS cannot exceed its peak, so
            // the light part left showing is the distance between them. In the other order the
            // peak would hide the RMS.
            SetColour(cr, kPeakColours[c % 2]);
            const double yPeak = std::round(yOf(peak)), yRms = std::round(yOf(rms));
            cairo_rectangle(cr, kPlotLeft + px, yPeak, 1, bottom - yPeak);
            cairo_fill(cr);
            SetColour(cr, kRmsColours[c % 2]);
            cairo_rectangle(cr, kPlotLeft + px, yRms, 1, bottom - yRms);
            cairo_fill(cr);
        }
        /* Level lines over the bands, with their labels on the axis. */
        for (double db = 0.0; db >= kFloorDb; db -= kDbStep) {
            // The same scale as yOf seen from the top: -20 dB lies a third of the way down, at top
            // + 66.7. Change one and the lines no longer match the bars.
            const double y = top + (db / kFloorDb) * kPanelHeight;
            cairo_set_source_rgb(cr, 0.5, 0.5, 0.5);
            cairo_move_to(cr, kPlotLeft, y + 0.5);
            cairo_line_to(cr, kPlotLeft + kPlotWidth, y + 0.5);
            cairo_stroke(cr);
            cairo_set_source_rgb(cr, 0, 0, 0);
            cairo_move_to(cr, kPlotLeft - 6, y + 0.5);
            cairo_line_to(cr, kPlotLeft, y + 0.5);
            cairo_stroke(cr);
            Text(cr, kPlotLeft - 9, y, Format("%.0f", db), 11, 1.0, 0.5);
        }
        cairo_set_source_rgb(cr, 0, 0, 0);
        cairo_rectangle(cr, kPlotLeft + 0.5, top + 0.5, kPlotWidth, kPanelHeight);
        cairo_stroke(cr);
        // The shift makes the label's centre the origin, which the quarter turn then pivots on, so
        // the text reads upwards. The restore keeps both from affecting what is drawn next.
        cairo_save(cr);
        cairo_translate(cr, 16, top + kPanelHeight / 2.0);
        cairo_rotate(cr, -M_PI / 2);
        Text(cr, 0, 0, "level (dBFS)", 12, 0.5, 0.5);
        cairo_restore(cr);
        if (c < l.channels) {
            const double peak = l.peak[loudest][size_t(c)];
            // The middle of the loudest column, since the exact frame within it is not kept:
            // column 499 of a 10 s file gives 4.995 s.
            const double at = (double(loudest) + 0.5) * l.seconds / kPlotWidth;
            Text(cr, kPlotLeft, top - 5, ChannelName(c, l.channels) + " channel", 13, 0.0, 1.0);
            Text(cr, kPlotLeft + kPlotWidth, top - 5,
                 peak > 0.0 ? "largest peak " + Format("%.1f", 20.0 * std::log10(peak)) + " dBFS at " +
                                  Format("%.2f", at) + " s"
                            : std::string("silent throughout"),
                 12, 1.0, 1.0);
        }
    }

    /* The time axis under the last panel. */
    const int axis = kPlotTop + panels * kPanelHeight + (panels - 1) * kPanelGap;
    const double step = TimeStep(l.seconds);
    cairo_set_source_rgb(cr, 0, 0, 0);
    // Each time is i * step, not a running sum, so rounding does not build up; the small margin
    // keeps a tick that falls on the very end. The length test also guards the division by
    // l.seconds below.
    for (int i = 0; l.seconds > 0.0 && i * step <= l.seconds + 1e-9; ++i) {
        const double t = i * step;
        const double tx = std::round(kPlotLeft + t / l.seconds * kPlotWidth) + 0.5;
        cairo_move_to(cr, tx, axis + 1);
        cairo_line_to(cr, tx, axis + 7);
        cairo_stroke(cr);
        Text(cr, tx, axis + 10, Format(step < 1.0 ? "%.2f" : "%.0f", t), 11, 0.5, 0.0);
    }
    Text(cr, kPlotLeft + kPlotWidth / 2.0, height - 8, "time (s)", 12, 0.5, 1.0);

    cairo_destroy(cr);
    // The surface is this function's own reference and outlives the context; it must be written
    // before it is released below.
    const bool ok = cairo_surface_write_to_png(surface, path) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    /* cairo and fontconfig keep their font caches until told: give them back. */
    cairo_debug_reset_static_data();
    // Comes after cairo's reset, because cairo's cached fonts can still refer to fontconfig's
    // data.
    FcFini();
    return ok;
}

#endif

// Goes to standard output for --help and to standard error after a usage mistake. The default
// window and the limits are repeated here from main and must change with it.
const char kUsage[] =
    "usage: zorvlevels [--window MS] [--csv] [--png FILE.png] FILE.wav\n"
    "Prints each channel's RMS level over time in dBFS, one window (250 ms unless --window,\n"
    "0.01..60000, fractions allowed) a line, or as CSV; a window of nothing but zero samples\n"
    "prints -inf (the bars end at -60). --png also draws the levels into a picture: a panel per\n"
    "channel with RMS and peak, a level axis in dBFS and a time axis in seconds.\n"
    "  --help, --version\n";

} // namespace

int main(int argc, char **argv) {
    // Starts at 1 and stays small so that no long option can be confused with 'h', with getopt's
    // '?' for an error or with its -1 at the end.
    enum { kWindow = 1, kCsv, kPng, kHelp, kVersion };
    const option longOptions[] = {{"window", required_argument, nullptr, kWindow},
                                  {"csv", no_argument, nullptr, kCsv},
                                  {"png", required_argument, nullptr, kPng},
                                  {"help", no_argument, nullptr, kHelp},
                                  {"version", no_argument, nullptr, kVersion},
                                  {nullptr, 0, nullptr, 0}};
    double windowMs = 250.0;
    bool csv = false;
    const char *png = nullptr;
    // Silences getopt's own messages; the last branch below prints one in this program's form.
    opterr = 0;
    for (;;) {
        // The leading '+' ends option reading at the first other argument, so options have to
        // stand before the WAV file; one placed after it is counted as a second file.
        const int c = getopt_long(argc, argv, "+h", longOptions, nullptr);
        if (c == -1) break;
        if (c == kWindow) {
            /* Digits with at most one decimal point: no sign, exponent, infinity or NaN. */
            const std::string text = optarg;
            const size_t point = text.find('.');
            // "62.5" and ".5" pass; "1.2.3", "-5", "1e3" and a lone "." do not. Checking first
            // matters because strtod would accept signs, exponents, "inf" and leading parts of a
            // wrong text.
            const bool plain = !text.empty() && text != "." && text.size() <= 12 &&
                               text.find_first_not_of("0123456789.") == std::string::npos &&
                               (point == std::string::npos || text.find('.', point + 1) == std::string::npos);
            const double value = plain ? std::strtod(text.c_str(), nullptr) : 0.0;
            if (!plain || value < 0.01 || value > 60000.0) {
                std::fprintf(stderr, "zorvlevels: --window: '%s' is not a number of milliseconds 0.01..60000\n", optarg);
                return 2;
            }
            windowMs = value;
        } else if (c == kCsv) {
            csv = true;
        } else if (c == kPng) {
            png = optarg;
        } else if (c == kHelp || c == 'h') {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (c == kVersion) {
            std::printf("zorvlevels " ZORV_VERSION "\n");
            return 0;
        } else {
            std::fprintf(stderr, "zorvlevels: unknown option or missing value: '%s'\n%s", argv[optind - 1], kUsage);
            return 2;
        }
    }
    // Exactly one argument must be left after the options.
    if (optind + 1 != argc) {
        std::fprintf(stderr, "zorvlevels: %s\n%s", optind == argc ? "no WAV file named" : "one WAV file at most", kUsage);
        return 2;
    }
    const char *wav = argv[optind];
    Levels l;
    // Exit status 1 means the work failed, 2 that the command line was wrong.
    if (!Measure(wav, windowMs, l)) return 1;
    if (csv) PrintCsv(l);
    else PrintTable(l);
    // The table or CSV is already printed by now, so a failure here changes the exit status but
    // does not withhold the levels.
    if (png != nullptr) {
#if defined(_WIN32)
        std::fprintf(stderr, "zorvlevels: --png: the picture is drawn by the Linux build only\n");
        return 1;
#else
        Columns columns;
        // The width must be kPlotWidth, since WritePicture reads that many columns from the
        // result. The measuring runs first, so a WAV that cannot be reopened leaves no picture
        // begun.
        if (!MeasureColumns(wav, kPlotWidth, columns) || !WritePicture(png, wav, columns)) {
            std::fprintf(stderr, "zorvlevels: cannot write %s\n", png);
            return 1;
        }
        // Left out with --csv, so that standard output holds nothing but the data.
        if (!csv)
            std::printf("picture of the levels: %s\n  (titled; one panel per channel, %s, each with its peak in a light\n"
                        "  colour behind its RMS, a level axis in dBFS with a line every 10 dB and its largest peak\n"
                        "  named; a time axis in seconds below)\n",
                        png, l.channels == 2 ? "left (blue) above right (red)" : "the first on top");
#endif
    }
    return 0;
}
