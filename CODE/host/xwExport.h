/* Symbol visibility and calling convention for the host libraries and the module: one export
   and one import declaration per system, chosen by the library that includes it. */
#ifndef XWEXPORT_H
#define XWEXPORT_H

#if defined(_WIN32)
#define XW_EXPORT __declspec(dllexport)
#define XW_IMPORT __declspec(dllimport)
#else
#define XW_EXPORT __attribute__((visibility("default")))
#define XW_IMPORT
#endif

/* The calling convention of every function that crosses between the host, the module and the
   host libraries, and of the console's command handlers: the caller pops the arguments. Named
   where the system has more than one (32-bit x86 Windows, where a host may build with another
   default); empty where it has one. */
#if defined(_WIN32) && (defined(_M_IX86) || defined(__i386__))
#define XW_CDECL __cdecl
#else
#define XW_CDECL
#endif

#endif
