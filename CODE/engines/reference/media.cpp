/* Sound files as the reference engine reads them: regular files only, opened without blocking
   and checked before libsndfile sees them, formats it can play, bounded decoding and safe samples. */
#include <algorithm>
#include <cmath>

#include "platform.h"
#include "refEngine.h"

namespace {

/* Frames read at a time while decoding a whole file. */
constexpr sf_count_t kDecodeBlockFrames = 65536;

} // namespace

MediaFile::~MediaFile() {
    if (file != nullptr) sf_close(file);
    CloseFile(fd);
}

void SanitizeSamples(float *samples, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const float x = samples[i];
        if (!std::isfinite(x))
            samples[i] = 0.0f;
        else if (x > KROSOUND_SAMPLE_CEILING)
            samples[i] = KROSOUND_SAMPLE_CEILING;
        else if (x < -KROSOUND_SAMPLE_CEILING)
            samples[i] = -KROSOUND_SAMPLE_CEILING;
    }
}

/* What libsndfile reads is a regular file, checked before and after it is opened. */
bool OpenMedia(const std::string &path, MediaFile &media, std::string &reason) {
    if (!OpenRegularFile(path, media.fd, media.fileBytes, reason)) return false;
    media.file = sf_open_fd(media.fd, SFM_READ, &media.info, SF_FALSE);
    if (media.file == nullptr) {
        reason = "cannot read " + path + ": " + sf_strerror(nullptr);
        return false;
    }
    if (media.info.channels != 1 && media.info.channels != 2) {
        reason = path + " has " + std::to_string(media.info.channels) +
                 " channels; the engine plays mono and stereo files";
        return false;
    }
    if (media.info.samplerate < KROSOUND_MIN_FILE_RATE || media.info.samplerate > KROSOUND_MAX_FILE_RATE) {
        reason = path + " has a rate of " + std::to_string(media.info.samplerate) + " Hz, outside " +
                 std::to_string(KROSOUND_MIN_FILE_RATE) + ".." + std::to_string(KROSOUND_MAX_FILE_RATE);
        return false;
    }
    if (media.info.frames <= 0) {
        reason = path + " holds no samples";
        return false;
    }
    return true;
}

sf_count_t ReadMedia(MediaFile &media, float *samples, sf_count_t frames) {
    PassReadGate();
    const sf_count_t got = std::max<sf_count_t>(0, sf_readf_float(media.file, samples, frames));
    SanitizeSamples(samples, size_t(got) * size_t(media.info.channels));
    return got;
}

/* The buffer starts no larger than the file could hold at one byte a sample and grows with what
   decodes, so a header that claims more than the file holds costs nothing; reading stops at the
   claimed length, and at the budget, beyond which the file is refused. */
bool DecodeFile(const std::string &path, const DecodeLimits &limits, DecodedFile &out,
                std::string &reason) {
    E().lock.ExpectNotHeld();
    MediaFile media;
    if (!OpenMedia(path, media, reason)) return false;
    out.path = path;
    out.channels = media.info.channels;
    out.rate = media.info.samplerate;
    out.samples.clear();
    const sf_count_t claimed = media.info.frames;
    out.streamed = double(claimed) * 1000.0 / double(out.rate) > double(limits.streamAboveMs);
    if (out.streamed) return true;
    const int64_t frameBytes = int64_t(out.channels) * int64_t(sizeof(float));
    const sf_count_t budgetFrames = sf_count_t(std::max<int64_t>(0, limits.budgetBytes) / frameBytes);
    const sf_count_t likely = std::min<sf_count_t>(claimed, media.fileBytes / out.channels + 1);
    out.samples.reserve(size_t(std::min(likely, budgetFrames + 1)) * size_t(out.channels));
    sf_count_t have = 0;
    while (have < claimed) {
        const sf_count_t want = std::min(kDecodeBlockFrames, claimed - have);
        if (have + want > budgetFrames) {
            reason = "cannot decode " + path + ": the engine's decoded sounds would exceed " +
                     std::to_string(limits.capBytes) + " bytes";
            out.samples = std::vector<float>();
            return false;
        }
        out.samples.resize(size_t(have + want) * size_t(out.channels));
        const sf_count_t got = ReadMedia(media, out.samples.data() + size_t(have) * size_t(out.channels), want);
        have += got;
        out.samples.resize(size_t(have) * size_t(out.channels));
        if (got < want) break;
    }
    if (have == 0) {
        reason = path + " holds no samples";
        return false;
    }
    out.samples.shrink_to_fit();
    return true;
}
