/* The file an offline render goes into: stereo WAV (32-bit float, or 16- or 24-bit PCM)
   written with libsndfile, created at start-up, appended to by every render call and
   completed at shut-down. */
#include <sndfile.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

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

constexpr uint16_t kPcm = 1, kFloat = 3, kExtensible = 0xFFFE;

uint16_t Le16(const unsigned char *p) { return uint16_t(p[0] | p[1] << 8); }
void PutLe32(std::string &s, uint32_t v) {
    for (int i = 0; i < 4; ++i) s += char((v >> (8 * i)) & 0xFF);
}
void PutChunk(std::string &s, const char *id, const std::string &data) {
    s.append(id, 4);
    PutLe32(s, uint32_t(data.size()));
    s += data;
}

/* libsndfile writes the format chunk in its extensible form, which tools that know only the
   plain forms warn about or refuse. It is rewritten into the plain form its samples have
   (integer PCM: 16 bytes; float: 18, with an empty extension, and a fact chunk with the frame
   count), the bytes taken from or given to the JUNK chunks before the samples (the room RF64
   keeps for its 64-bit sizes, and the hidden peak chunk), which become one, so the samples do
   not move. A file kept as RF64 stays as libsndfile made it. */
bool PlainFormatChunk(int fd) {
    unsigned char head[512] = {};
    size_t got = 0;
    if (!ReadAt(fd, 0, head, sizeof head, got) || got < 12) return false;
    if (std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WAVE", 4) != 0) return true;
    struct Chunk {
        std::string id, data;
    };
    std::vector<Chunk> chunks;
    size_t at = 12;
    uint32_t dataSize = 0;
    for (;;) {
        if (at + 8 > got) return false;
        const std::string id(reinterpret_cast<const char *>(head + at), 4);
        const uint32_t size = Le32(head + at + 4);
        if (id == "data") {
            dataSize = size;
            break;
        }
        if (at + 8 + size > got) return false;
        if (id != "JUNK") chunks.push_back({id, std::string(reinterpret_cast<const char *>(head + at + 8), size)});
        at += 8 + size + (size & 1);
    }
    const size_t dataAt = at;
    bool hasFact = false;
    std::string header;
    for (const Chunk &c : chunks) hasFact = hasFact || c.id == "fact";
    for (const Chunk &c : chunks) {
        if (c.id != "fmt ") {
            PutChunk(header, c.id.c_str(), c.data);
            continue;
        }
        if (c.data.size() < 16) return false;
        const auto *f = reinterpret_cast<const unsigned char *>(c.data.data());
        uint16_t tag = Le16(f);
        if (tag == kExtensible && c.data.size() >= 26) tag = Le16(f + 24);
        if (tag != kPcm && tag != kFloat) return true;
        /* The tag, then channels, rate, bytes a second, block and bits as they were. */
        std::string plain = c.data.substr(0, 16);
        plain[0] = char(tag);
        plain[1] = 0;
        if (tag == kFloat) plain.append(2, '\0');
        PutChunk(header, "fmt ", plain);
        const uint16_t block = Le16(f + 12);
        if (tag == kFloat && !hasFact) {
            std::string frames;
            PutLe32(frames, block > 0 ? dataSize / block : 0);
            PutChunk(header, "fact", frames);
        }
    }
    /* What is left before the samples is one JUNK chunk. */
    const int64_t room = int64_t(dataAt) - 12 - int64_t(header.size());
    if (room < 0 || (room > 0 && room < 8)) return false;
    if (room > 0) PutChunk(header, "JUNK", std::string(size_t(room - 8), '\0'));
    return WriteAt(fd, 12, header.data(), header.size());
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
    info.format = SF_FORMAT_RF64 | (e.wantedBits == 16   ? SF_FORMAT_PCM_16
                                    : e.wantedBits == 24 ? SF_FORMAT_PCM_24
                                                         : SF_FORMAT_FLOAT);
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
    /* Integer samples beyond full scale are clipped, not wrapped round. */
    if (e.wantedBits != 0) sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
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
    const bool plain = hidden && PlainFormatChunk(e.wavFd);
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
    if (!plain) {
        SetError("cannot complete the render in " + e.wavPath + ": its header cannot take the plain format chunk");
        return false;
    }
    return e.renderFailure.empty();
}
