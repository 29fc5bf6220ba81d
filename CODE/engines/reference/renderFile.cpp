/* The file an offline render goes into: stereo 32-bit float WAV written with libsndfile,
   created at start-up, appended to by every render call and completed at shut-down. */
#include <sndfile.h>

#include <cerrno>
#include <cstring>

#include "platform.h"
#include "refEngine.h"

namespace {

SNDFILE *File() { return static_cast<SNDFILE *>(E().wavFile); }

uint32_t Le32(const unsigned char *p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

/* libsndfile gives a float RF64 file a peak chunk, with the time of closing in it, whatever it
   is asked: it is made a JUNK chunk of zeros, which readers pass over, so that the file holds
   no time and equal renders give equal files. The chunks before the samples are short: the
   first bytes of the file hold it. */
bool HidePeakChunk(int fd) {
    unsigned char head[512] = {};
    size_t got = 0;
    if (!ReadAt(fd, 0, head, sizeof head, got)) return false;
    for (size_t at = 12; at + 8 <= got;) {
        const uint32_t size = Le32(head + at + 4);
        if (std::memcmp(head + at, "data", 4) == 0) return true;
        if (std::memcmp(head + at, "PEAK", 4) == 0) {
            if (at + 8 + size > got) return false;
            std::memcpy(head + at, "JUNK", 4);
            std::memset(head + at + 8, 0, size);
            return WriteAt(fd, int64_t(at), head + at, 8 + size);
        }
        at += 8 + size + (size & 1);
    }
    return true;
}

} // namespace

/* Written as RF64, which libsndfile makes a plain WAV at closing while it is under 4 GiB: a
   longer render (over about 3.1 hours of 48 kHz stereo) keeps its true sizes in its header.
   The engine keeps the descriptor (a host's, handed over, or its own of wavPath) to finish the
   header once libsndfile is done with it; the path then only names the file in messages. */
bool OpenRenderFile() {
    Engine &e = E();
    std::string reason;
    const int fd = e.wavDescriptor >= 0 ? e.wavDescriptor : CreateFileToWrite(e.wavPath, reason);
    e.wavDescriptor = -1;
    if (fd < 0) {
        SetError(reason);
        return false;
    }
    SF_INFO info = {};
    info.samplerate = e.rate;
    info.channels = 2;
    info.format = SF_FORMAT_RF64 | SF_FORMAT_FLOAT;
    SNDFILE *file = sf_open_fd(fd, SFM_WRITE, &info, SF_FALSE);
    if (file == nullptr) {
        CloseFile(fd);
        SetError("cannot write " + e.wavPath + ": " + sf_strerror(nullptr));
        return false;
    }
    e.wavFile = file;
    e.wavFd = fd;
    e.renderFailure.clear();
    if (sf_command(file, SFC_RF64_AUTO_DOWNGRADE, nullptr, SF_TRUE) != SF_TRUE) {
        SetError("cannot write " + e.wavPath + ": libsndfile refuses to write it as WAV");
        return false;
    }
    return true;
}

bool WriteRenderFile(const float *samples, int64_t frames) {
    Engine &e = E();
    errno = 0;
    const sf_count_t written = sf_writef_float(File(), samples, frames);
    const int cause = errno; /* what the system said of the write that fell short */
    if (written > 0) e.renderedFrames += written;
    if (written == frames) return true;
    e.renderFailure = "cannot write the render into " + e.wavPath + ": " +
                      (cause != 0 ? std::strerror(cause) : sf_strerror(File())) + " (" +
                      std::to_string(e.renderedFrames) + " frames written)";
    SetError(e.renderFailure);
    return false;
}

bool CloseRenderFile() {
    Engine &e = E();
    if (e.wavFile == nullptr) return true;
    const int closed = sf_close(File());
    e.wavFile = nullptr;
    const bool hidden = closed == 0 && HidePeakChunk(e.wavFd);
    const int cause = errno;
    const bool released = CloseFile(e.wavFd);
    e.wavFd = -1;
    if (closed != 0) {
        SetError("cannot complete the render in " + e.wavPath + ": " + sf_error_number(closed));
        return false;
    }
    if (!hidden || !released) {
        SetError("cannot complete the render in " + e.wavPath + ": " + std::strerror(hidden ? errno : cause));
        return false;
    }
    return e.renderFailure.empty();
}
