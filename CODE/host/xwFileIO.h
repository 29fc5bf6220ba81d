/* xwFileIO: the file-attribute query. One path in, its attribute bits out, or
   KROFILE_INVALID_ATTRIBUTES (all bits set) when nothing is there. */
#ifndef XWFILEIO_H
#define XWFILEIO_H

#include <stdint.h>
#include "xwExport.h"

#ifdef XWFILEIO_BUILD
#define XWFILEIO_API XW_EXPORT
#else
#define XWFILEIO_API XW_IMPORT
#endif

#define KROFILE_INVALID_ATTRIBUTES 0xFFFFFFFFu
#define KROFILE_ATTRIBUTE_READONLY 0x00000001u
#define KROFILE_ATTRIBUTE_DIRECTORY 0x00000010u
#define KROFILE_ATTRIBUTE_DEVICE 0x00000040u
#define KROFILE_ATTRIBUTE_NORMAL 0x00000080u

#ifdef __cplusplus
extern "C" {
#endif

/* On POSIX systems every "\" in the path is read as "/" (callers build paths with "\"); the
   answer is DIRECTORY for a directory, NORMAL for a regular file, DEVICE for anything else
   (a FIFO, a socket, a character or block device), plus READONLY when it cannot be written. A null or empty path, or one longer than 4095 characters, is not there.
   On Windows the answer is the system's GetFileAttributesA. */
XWFILEIO_API uint32_t XW_CDECL kroGetFileAttributes(const char *path);

#ifdef __cplusplus
}
#endif
#endif
