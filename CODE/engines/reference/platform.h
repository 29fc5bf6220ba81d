/* What the reference engine needs of the operating system where POSIX and Windows differ: files by
   UTF-8 path (sound files only when regular, the render file in place), a 1 ms timer, thread names. */
#ifndef REFENGINE_PLATFORM_H
#define REFENGINE_PLATFORM_H

#include <sndfile.h>

#include <cstdint>
#include <string>

/* Opens `path` for reading when it is a regular file, never opening a FIFO or device (which
   may block or act), and checks the opened descriptor again; on failure the reason names
   the path and `fd` is -1. */
bool OpenRegularFile(const std::string &path, int &fd, int64_t &bytes, std::string &reason);
/* False when closing reports an error (a write the system had kept back failed). */
bool CloseFile(int fd);
/* sf_open for a UTF-8 path. */
SNDFILE *OpenSoundFile(const std::string &path, int mode, SF_INFO *info);
/* Creates (or empties) the file at a UTF-8 path to be written and read; -1 with the reason. */
int CreateFileToWrite(const std::string &path, std::string &reason);
/* Reads up to `size` bytes at `offset` (`got` of them: fewer at the end); writes all of them. */
bool ReadAt(int fd, int64_t offset, void *bytes, size_t size, size_t &got);
bool WriteAt(int fd, int64_t offset, const void *bytes, size_t size);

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
