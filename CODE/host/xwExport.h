/* Symbol visibility for the host libraries and the module: one export and one import
   declaration per system, chosen by the library that includes it. */
#ifndef XWEXPORT_H
#define XWEXPORT_H

#if defined(_WIN32)
#define XW_EXPORT __declspec(dllexport)
#define XW_IMPORT __declspec(dllimport)
#else
#define XW_EXPORT __attribute__((visibility("default")))
#define XW_IMPORT
#endif

#endif
