/* The reference engine's operating-system calls in their POSIX and Windows forms: checked
   opening of sound files, sf_open by UTF-8 path, the timer period of the live thread and its
   name. */
#if defined(_WIN32)
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <timeapi.h>
#else
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstring>

#include "platform.h"

#if defined(_WIN32)

namespace {

/* The host's paths are UTF-8; Windows opens them by their UTF-16 form. An invalid sequence
   gives an empty name, which no file has. */
std::wstring Wide(const std::string &path) {
    const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.data(), int(path.size()),
                                      nullptr, 0);
    if (n <= 0) return std::wstring();
    std::wstring wide(size_t(n), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.data(), int(path.size()), &wide[0], n);
    return wide;
}

const char *Kind(unsigned mode) {
    if ((mode & _S_IFMT) == _S_IFDIR) return "a directory";
    if ((mode & _S_IFMT) == _S_IFIFO) return "a pipe";
    if ((mode & _S_IFMT) == _S_IFCHR) return "a device";
    return "not a regular file";
}

} // namespace

bool OpenRegularFile(const std::string &path, int &fd, int64_t &bytes, std::string &reason) {
    fd = -1;
    const std::wstring wide = Wide(path);
    struct _stat64 st = {};
    if (wide.empty() || _wstat64(wide.c_str(), &st) != 0) {
        reason = "cannot open " + path + ": " + std::strerror(wide.empty() ? EINVAL : errno);
        return false;
    }
    if ((st.st_mode & _S_IFMT) != _S_IFREG) {
        reason = "cannot read " + path + ": it is " + Kind(st.st_mode) + ", not a regular file";
        return false;
    }
    fd = _wopen(wide.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
    if (fd < 0) {
        reason = "cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    if (_fstat64(fd, &st) != 0 || (st.st_mode & _S_IFMT) != _S_IFREG) {
        reason = "cannot read " + path + ": it is no longer a regular file";
        CloseFile(fd);
        fd = -1;
        return false;
    }
    bytes = int64_t(st.st_size);
    return true;
}

void CloseFile(int fd) {
    if (fd >= 0) _close(fd);
}

SNDFILE *OpenSoundFile(const std::string &path, int mode, SF_INFO *info) {
    return sf_wchar_open(Wide(path).c_str(), mode, info);
}

FineTimer::FineTimer() { timeBeginPeriod(1); }
FineTimer::~FineTimer() { timeEndPeriod(1); }

void NameThisThread(const char *) {}

#else

namespace {

const char *Kind(mode_t mode) {
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a regular file";
}

} // namespace

/* The path is looked at before it is opened; the descriptor is opened without blocking and
   looked at again, so that what libsndfile reads is the regular file that was checked. */
bool OpenRegularFile(const std::string &path, int &fd, int64_t &bytes, std::string &reason) {
    fd = -1;
    struct stat st = {};
    if (stat(path.c_str(), &st) != 0) {
        reason = "cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        reason = "cannot read " + path + ": it is " + Kind(st.st_mode) + ", not a regular file";
        return false;
    }
    fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        reason = "cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        reason = "cannot read " + path + ": it is no longer a regular file";
        CloseFile(fd);
        fd = -1;
        return false;
    }
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    bytes = int64_t(st.st_size);
    return true;
}

void CloseFile(int fd) {
    if (fd >= 0) close(fd);
}

SNDFILE *OpenSoundFile(const std::string &path, int mode, SF_INFO *info) {
    return sf_open(path.c_str(), mode, info);
}

FineTimer::FineTimer() {}
FineTimer::~FineTimer() {}

void NameThisThread(const char *name) {
#if defined(__linux__)
    pthread_setname_np(pthread_self(), name);
#else
    (void)name;
#endif
}

#endif
