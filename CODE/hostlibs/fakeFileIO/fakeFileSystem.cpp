/* The fake file system: kroGetFileAttributes answered from the path's text, so that a fuzz
   input decides which alternatives of a specification exist. */
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include "fakeFileSystem.h"

namespace {
int64_t queries = 0;

[[noreturn]] void Breach(const char *what, const char *path) {
    std::fprintf(stderr, "file query contract broken: %s: \"%.300s\"\n", what, path);
    std::fflush(stderr);
    std::abort();
}
} // namespace

extern "C" {

XWFILEIO_API int xwFakeFS_Exists(const char *path) {
    const char *name = std::strrchr(path, '\\');
    name = name != nullptr ? name + 1 : path;
    return name[0] != '-';
}

XWFILEIO_API uint32_t XW_CDECL kroGetFileAttributes(const char *path) {
    ++queries;
    if (path == nullptr) Breach("null path", "");
    if (strnlen(path, 256) > 255) Breach("path longer than 255 characters", path);
    if (std::strchr(path, '/') != nullptr) Breach("path holding \"/\"", path);
    return xwFakeFS_Exists(path) ? KROFILE_ATTRIBUTE_NORMAL : KROFILE_INVALID_ATTRIBUTES;
}

XWFILEIO_API int64_t xwFakeFS_QueryCount(void) { return queries; }
XWFILEIO_API void xwFakeFS_Reset(void) { queries = 0; }

} // extern "C"
