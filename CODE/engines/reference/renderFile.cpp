/* The file an offline render goes into: stereo 32-bit float WAV written with libsndfile,
   created at start-up, appended to by every render call and completed at shut-down. */
#include <sndfile.h>

#include "platform.h"
#include "refEngine.h"

bool OpenRenderFile() {
    Engine &e = E();
    SF_INFO info = {};
    info.samplerate = e.rate;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    /* A file the host made itself is written through its descriptor, which libsndfile closes
       with the file; the path then only names it in messages. */
    const int descriptor = e.wavDescriptor;
    e.wavDescriptor = -1;
    SNDFILE *file = descriptor >= 0 ? sf_open_fd(descriptor, SFM_WRITE, &info, SF_TRUE)
                                    : OpenSoundFile(e.wavPath, SFM_WRITE, &info);
    if (file == nullptr) {
        SetError("cannot write " + e.wavPath + ": " + sf_strerror(nullptr));
        return false;
    }
    /* The peak chunk carries a time stamp; without it equal renders give equal files. */
    sf_command(file, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
    e.wavFile = file;
    return true;
}

void WriteRenderFile(const float *samples, int64_t frames) {
    sf_writef_float(static_cast<SNDFILE *>(E().wavFile), samples, frames);
}

void CloseRenderFile() {
    Engine &e = E();
    if (e.wavFile == nullptr) return;
    sf_close(static_cast<SNDFILE *>(e.wavFile));
    e.wavFile = nullptr;
}
