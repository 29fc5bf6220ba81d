/* The reference engine's operating-system calls in their POSIX and Windows forms: checked sound
   files, sf_open and the render file by UTF-8 path, I/O at an offset, the live thread's timer, name. */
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
    // The length is passed explicitly, so the count has no terminating NUL and fits the string
    // exactly: "é.wav" is 6 bytes of UTF-8 and gives n = 5. An empty path makes the call return 0
    // and so ends as an empty name too.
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
        // A failed conversion does not set errno, so EINVAL stands in for it.
        reason = "cannot open " + path + ": " + std::strerror(wide.empty() ? EINVAL : errno);
        return false;
    }
    if ((st.st_mode & _S_IFMT) != _S_IFREG) {
        reason = "cannot read " + path + ": it is " + Kind(st.st_mode) + ", not a regular file";
        return false;
    }
    // Binary mode matters: in text mode the C runtime would turn CR LF pairs into LF and take a
    // Ctrl-Z byte as the end, corrupting sound data.
    fd = _wopen(wide.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
    if (fd < 0) {
        reason = "cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    // The path can come to name something else between the check and the open. This second look is
    // at the descriptor itself, and the size reported below comes from it.
    if (_fstat64(fd, &st) != 0 || (st.st_mode & _S_IFMT) != _S_IFREG) {
        reason = "cannot read " + path + ": it is no longer a regular file";
        CloseFile(fd);
        fd = -1;
        return false;
    }
    bytes = int64_t(st.st_size);
    return true;
}

// A negative descriptor counts as closed, so a caller may pass one that was never opened.
bool CloseFile(int fd) { return fd < 0 || _close(fd) == 0; }

SNDFILE *OpenSoundFile(const std::string &path, int mode, SF_INFO *info) {
    return sf_wchar_open(Wide(path).c_str(), mode, info);
}

int CreateFileToWrite(const std::string &path, std::string &reason) {
    const int fd = _wopen(Wide(path).c_str(), _O_RDWR | _O_CREAT | _O_TRUNC | _O_BINARY, _S_IREAD | _S_IWRITE);
    if (fd < 0) reason = "cannot write " + path + ": " + std::strerror(errno);
    return fd;
}

// Seek and read are two steps on the descriptor's single file position, so calls on one descriptor
// must not overlap here. `size` must also fit an int, the most _read takes at once.
bool ReadAt(int fd, int64_t offset, void *bytes, size_t size, size_t &got) {
    got = 0;
    if (_lseeki64(fd, offset, SEEK_SET) != offset) return false;
    const int n = _read(fd, bytes, unsigned(size));
    if (n < 0) return false;
    got = size_t(n);
    return true;
}

bool WriteAt(int fd, int64_t offset, const void *bytes, size_t size) {
    // A failed seek stops the write from landing elsewhere. A short write is a failure: 1000 bytes
    // written of 4096 gives false.
    return _lseeki64(fd, offset, SEEK_SET) == offset && _write(fd, bytes, unsigned(size)) == int(size);
}

FineTimer::FineTimer() { timeBeginPeriod(1); }
// Windows wants each timeBeginPeriod matched by a timeEndPeriod of the same value, which is why
// the class cannot be copied.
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
    // Should a FIFO have taken the file's place since the stat, a blocking open would wait for a
    // writer; O_NOCTTY likewise keeps a terminal from becoming the process's controlling one.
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
    // Only the O_NONBLOCK bit is cleared, the other status flags being kept.
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    bytes = int64_t(st.st_size);
    return true;
}

bool CloseFile(int fd) { return fd < 0 || close(fd) == 0; }

SNDFILE *OpenSoundFile(const std::string &path, int mode, SF_INFO *info) {
    return sf_open(path.c_str(), mode, info);
}

int CreateFileToWrite(const std::string &path, std::string &reason) {
    // The process's umask narrows 0666: with 022 the file gets 0644.
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) reason = "cannot write " + path + ": " + std::strerror(errno);
    return fd;
}

bool ReadAt(int fd, int64_t offset, void *bytes, size_t size, size_t &got) {
    got = 0;
    // pread leaves the descriptor's file position alone. At the end of the file it returns 0,
    // which is success with `got` 0.
    const ssize_t n = pread(fd, bytes, size, off_t(offset));
    if (n < 0) return false;
    got = size_t(n);
    return true;
}

bool WriteAt(int fd, int64_t offset, const void *bytes, size_t size) {
    return pwrite(fd, bytes, size, off_t(offset)) == ssize_t(size);
}

FineTimer::FineTimer() {}
FineTimer::~FineTimer() {}

void NameThisThread(const char *name) {
#if defined(__linux__)
    // Linux allows 15 characters and a NUL; "xwRef engine" has 12. A longer name is refused and
    // the thread keeps its old one.
    pthread_setname_np(pthread_self(), name);
#else
    (void)name;
#endif
}

#endif
