/* The level meter's picture, read back from its pixels: the panels' frames, the time axis
   with a labelled tick each second, the level lines every 10 dB with their labels, and the
   peak of a 5 ms click standing out of the RMS at its time. */
#include <cairo.h>

#include "renderSupport.h"

using namespace rendertest;

namespace {

constexpr double kSeconds = 10.0, kClickAt = 8.5;

/* Ten seconds of stereo: a tone of peak 0.5 on the left (RMS -9 dBFS) with a 5 ms click
   of 0.95 at 8.5 s, and a tone of peak 0.05 on the right. */
void WriteClickFile(const std::string &path) {
    const size_t frames = size_t(kSeconds * 48000);
    std::vector<float> samples(frames * 2);
    for (size_t i = 0; i < frames; ++i) {
        const double phase = 6.283185307179586 * 440.0 * double(i) / 48000.0;
        const bool click = i >= size_t(kClickAt * 48000) && i < size_t((kClickAt + 0.005) * 48000);
        samples[2 * i] = click ? 0.95f : float(0.5 * std::sin(phase));
        samples[2 * i + 1] = float(0.05 * std::sin(phase));
    }
    ASSERT_TRUE(WriteSound(path, 2, SF_FORMAT_WAV | SF_FORMAT_FLOAT, samples));
}

struct Picture {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels; /* 0xRRGGBB */

    bool Load(const std::string &path) {
        cairo_surface_t *s = cairo_image_surface_create_from_png(path.c_str());
        if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) return false;
        cairo_surface_flush(s);
        width = cairo_image_surface_get_width(s);
        height = cairo_image_surface_get_height(s);
        const int stride = cairo_image_surface_get_stride(s);
        const unsigned char *data = cairo_image_surface_get_data(s);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                pixels.push_back(reinterpret_cast<const uint32_t *>(data + y * stride)[x] & 0xFFFFFF);
        cairo_surface_destroy(s);
        return true;
    }
    uint32_t At(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
    /* Text is drawn dark on white: any pixel well below white in a box. */
    bool Ink(int x0, int y0, int x1, int y1) const {
        for (int y = std::max(0, y0); y <= std::min(height - 1, y1); ++y)
            for (int x = std::max(0, x0); x <= std::min(width - 1, x1); ++x) {
                const uint32_t p = At(x, y);
                if (((p >> 16) & 255) + ((p >> 8) & 255) + (p & 255) < 3 * 160) return true;
            }
        return false;
    }
};

class LevelsTest : public ::testing::Test {
protected:
    std::string dir = ScratchDir();
    void TearDown() override { std::filesystem::remove_all(dir); }
};

TEST_F(LevelsTest, ThePictureHasItsAxesLabelsAndTheClick) {
    const std::string wav = dir + "/click.wav", png = dir + "/click.png";
    WriteClickFile(wav);
    const std::string command = "'" ZORVLEVELS_EXE "' --png '" + png + "' '" + wav + "' >'" + dir + "/out.txt'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    Picture p;
    ASSERT_TRUE(p.Load(png));

    /* The frames: rows with a black run over most of the width, two per panel. */
    std::vector<int> frameRows;
    int left = -1, right = -1;
    for (int y = 0; y < p.height; ++y) {
        int runStart = 0, bestStart = 0, best = 0;
        for (int x = 0; x <= p.width; ++x) {
            if (x < p.width && p.At(x, y) == 0) continue;
            if (x - runStart > best) best = x - runStart, bestStart = runStart;
            runStart = x + 1;
        }
        if (best > p.width / 2) {
            frameRows.push_back(y);
            left = bestStart;
            right = bestStart + best - 1;
        }
    }
    ASSERT_EQ(frameRows.size(), 4u) << "two panels, each framed";
    const int top = frameRows[0], bottom = frameRows[1], axis = frameRows[3];
    /* The frame's sides: the outermost black pixels of a row between two level lines. */
    left = right = -1;
    for (int x = 0; x < p.width; ++x)
        if (p.At(x, top + 16) == 0) {
            if (left < 0) left = x;
            right = x;
        }
    const double span = right - left;
    auto xOf = [&](double t) { return int(std::lround(left + t / kSeconds * span)); };

    /* Ticks below the axis, one a second from 0 to 10, each with its label under it. */
    std::vector<int> ticks;
    for (int x = 0; x < p.width; ++x)
        if (p.At(x, axis + 4) == 0) ticks.push_back(x);
    ASSERT_EQ(ticks.size(), 11u);
    for (int i = 0; i <= 10; ++i) {
        SCOPED_TRACE("tick " + std::to_string(i));
        EXPECT_NEAR(ticks[size_t(i)], xOf(i), 1);
        EXPECT_TRUE(p.Ink(ticks[size_t(i)] - 8, axis + 9, ticks[size_t(i)] + 8, axis + 24));
    }
    EXPECT_TRUE(p.Ink(left + int(span / 2) - 30, axis + 26, left + int(span / 2) + 30, p.height - 1)) << "axis title";

    /* Level lines every 10 dB from 0 (the frame's top) to -60 (its bottom), grey across the
       panel, a black tick and a label on the axis. */
    for (int i = 0; i <= 6; ++i) {
        SCOPED_TRACE("level " + std::to_string(-10 * i) + " dB");
        const int y = top + int(std::lround(i * (bottom - top) / 6.0));
        EXPECT_EQ(p.At(left - 3, y), 0u);
        if (i > 0 && i < 6) {
            EXPECT_EQ(p.At(left + int(span / 2), y), 0x808080u);
        }
        EXPECT_TRUE(p.Ink(left - 40, y - 6, left - 8, y + 6));
    }
    EXPECT_TRUE(p.Ink(0, top, 24, bottom)) << "the level axis's title";
    EXPECT_TRUE(p.Ink(left, 0, right, top - 50)) << "a title";

    /* The legend shows both colours of both channels. */
    for (uint32_t colour : {0x285AC8u, 0x96B4EBu, 0xC83C28u, 0xF0AA96u}) {
        bool found = false;
        for (int y = 0; y < top && !found; ++y)
            for (int x = 0; x < p.width && !found; ++x) found = p.At(x, y) == colour;
        EXPECT_TRUE(found) << std::hex << colour;
    }

    /* In the left panel: the highest coloured pixel of a column gives its peak, the highest
       dark blue one its RMS. */
    auto levelAt = [&](double t, bool rmsOnly) {
        const int x = xOf(t);
        for (int y = top + 1; y < bottom; ++y) {
            const uint32_t c = p.At(x, y);
            if (c == 0x285AC8u || (!rmsOnly && c == 0x96B4EBu)) return -60.0 * double(y - top) / (bottom - top);
        }
        return -60.0;
    };
    EXPECT_NEAR(levelAt(8.0, false), -6.0, 1.0);
    EXPECT_NEAR(levelAt(8.0, true), -9.0, 1.0);
    EXPECT_GT(levelAt(kClickAt + 0.002, false), -1.5) << "the click's peak";
    EXPECT_LT(levelAt(kClickAt + 0.002, true), -2.0) << "a 5 ms click hardly moves the RMS of its column";
    EXPECT_NE(ReadText(dir + "/out.txt").find("picture of the levels"), std::string::npos);
}

TEST_F(LevelsTest, OptionsAreChecked) {
    const std::string wav = dir + "/click.wav";
    WriteClickFile(wav);
    struct Case {
        std::string args;
        int status;
        const char *text;
    };
    const Case cases[] = {
        {"--help", 0, "usage: zorvlevels"},
        {"--version", 0, "zorvlevels 1."},
        {"--window 10x '" + wav + "'", 2, "--window: '10x' is not a number of milliseconds 0.01..60000"},
        {"--window 0 '" + wav + "'", 2, "0.01..60000"},
        {"--window 1e3 '" + wav + "'", 2, "'1e3' is not a number"},
        {"--window 1.2.3 '" + wav + "'", 2, "'1.2.3' is not a number"},
        {"--window 60000.5 '" + wav + "'", 2, "0.01..60000"},
        {"--bogus '" + wav + "'", 2, "unknown option"},
        {"", 2, "no WAV file named"},
        {"'" + dir + "/none.wav'", 1, "cannot read"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args);
        const std::string command = "'" ZORVLEVELS_EXE "' " + c.args + " >'" + dir + "/out.txt' 2>&1";
        const int raw = std::system(command.c_str());
        EXPECT_EQ(WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, c.status);
        EXPECT_NE(ReadText(dir + "/out.txt").find(c.text), std::string::npos) << ReadText(dir + "/out.txt");
    }
}

/* A window of zero samples is silence, not a level of -60 dB; a quiet one keeps its true
   value below the bars' floor; a fractional window is as long as it says. */
TEST_F(LevelsTest, SilenceIsSilenceAndWindowsMayBeFractional) {
    const std::string wav = dir + "/quiet.wav";
    /* 0.1 s: the left silent, the right a constant 0.0001 (-80 dBFS). */
    std::vector<float> samples(4800 * 2);
    for (size_t i = 0; i < 4800; ++i) samples[2 * i + 1] = 0.0001f;
    ASSERT_TRUE(WriteSound(wav, 2, SF_FORMAT_WAV | SF_FORMAT_FLOAT, samples));
    const std::string command = "'" ZORVLEVELS_EXE "' --window 2.5 --png '" + dir + "/quiet.png' '" + wav +
                                "' >'" + dir + "/out.txt' 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << ReadText(dir + "/out.txt");
    const std::string out = ReadText(dir + "/out.txt");
    std::istringstream lines(out);
    std::string line;
    std::getline(lines, line); /* the heading */
    int rows = 0;
    while (std::getline(lines, line) && line.find("picture") == std::string::npos) {
        SCOPED_TRACE(line);
        ++rows;
        EXPECT_NE(line.find("s    -inf "), std::string::npos);
        EXPECT_NE(line.find(" -80.0 "), std::string::npos);
        EXPECT_EQ(line.find("-60.0"), std::string::npos);
    }
    EXPECT_EQ(rows, 40) << "0.1 s in windows of 2.5 ms\n" << out;
    EXPECT_NE(out.find("  0.0025s"), std::string::npos) << out;
    EXPECT_NE(out.find("  0.0975s"), std::string::npos) << out;
}

} // namespace
