/* Control of the fake file system: a build of xwFileIO for the fuzz targets whose answers
   follow from the path alone, and that checks every path it is asked about. */
#ifndef FAKEFILESYSTEM_H
#define FAKEFILESYSTEM_H

#include <stdint.h>
#include "xwFileIO.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Whether `path` names a file: exactly when its last name (the text after its last "\")
   does not begin with "-". A path holding "/" or longer than 255 characters stops the
   process: the module reads every "/" as "\" and keeps paths within 255 characters. */
XWFILEIO_API int xwFakeFS_Exists(const char *path);
/* Number of queries since the last reset. */
XWFILEIO_API int64_t xwFakeFS_QueryCount(void);
XWFILEIO_API void xwFakeFS_Reset(void);

#ifdef __cplusplus
}
#endif
#endif
