/* The file-attribute query: on POSIX systems a stat of the path with "\" read as "/", on
   Windows the system's own attribute query. */
#include <cstring>
#include "xwFileIO.h"

#if defined(_WIN32)
#include <windows.h>

// Describes what a path names as attribute bits; both variants turn away a null or empty path with
// KROFILE_INVALID_ATTRIBUTES before the system is asked.
extern "C" XWFILEIO_API uint32_t XW_CDECL kroGetFileAttributes(const char *path) {
    if (path == nullptr || path[0] == '\0') return KROFILE_INVALID_ATTRIBUTES;
    return uint32_t(GetFileAttributesA(path));
}

#else
#include <sys/stat.h>
#include <unistd.h>

extern "C" XWFILEIO_API uint32_t XW_CDECL kroGetFileAttributes(const char *path) {
    if (path == nullptr || path[0] == '\0') return KROFILE_INVALID_ATTRIBUTES;
    char posix[4096];
    size_t n = 0;
    for (; path[n] != '\0'; ++n) {
        // Keeps a place for the terminator: 4095 characters fit, and a longer path is refused
        // rather than cut, since a cut one could name another file.
        if (n + 1 == sizeof posix) return KROFILE_INVALID_ATTRIBUTES;
        posix[n] = path[n] == '\\' ? '/' : path[n];
    }
    posix[n] = '\0';
    struct stat st;
    if (stat(posix, &st) != 0) return KROFILE_INVALID_ATTRIBUTES;
    uint32_t attributes = S_ISDIR(st.st_mode)   ? KROFILE_ATTRIBUTE_DIRECTORY
                          : S_ISREG(st.st_mode) ? KROFILE_ATTRIBUTE_NORMAL
                                                : KROFILE_ATTRIBUTE_DEVICE;
    // Added to the kind chosen above, so an unwritable directory carries both bits.
    if (access(posix, W_OK) != 0) attributes |= KROFILE_ATTRIBUTE_READONLY;
    return attributes;
}
#endif
