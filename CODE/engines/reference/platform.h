/* What the reference engine needs of the operating system where POSIX and Windows differ:
   the host's files opened by UTF-8 path, sound files only when regular, a 1 ms timer and a
   thread's name. */
#ifndef REFENGINE_PLATFORM_H
#define REFENGINE_PLATFORM_H

#include <sndfile.h>

#include <cstdint>
#include <string>

/* Opens `path` for reading when it is a regular file, never opening a FIFO or device (which
   may block or act), and checks the opened descriptor again; on failure the reason names
   the path and `fd` is -1. */
bool OpenRegularFile(const std::string &path, int &fd, int64_t &bytes, std::string &reason);
void CloseFile(int fd);
/* sf_open for a UTF-8 path. */
SNDFILE *OpenSoundFile(const std::string &path, int mode, SF_INFO *info);

/* Names the calling thread where the system names threads (Linux), so that it can be told
   apart; elsewhere nothing. */
void NameThisThread(const char *name);

/* Held while the live engine's thread runs: its 1 ms sleeps last 1 ms, not a system tick. */
class FineTimer {
public:
    FineTimer();
    ~FineTimer();
    FineTimer(const FineTimer &) = delete;
    FineTimer &operator=(const FineTimer &) = delete;
};

#endif
