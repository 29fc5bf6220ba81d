/* Residence of the module in its process: once started, the library pins itself so that no
   unload takes its code from under the console, which keeps the command handler. */
#include "zorvState.h"
#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

/* The system finds the library to pin by an address of its own code: this function's. */
void PinModule() {
    if (zorv.pinned) return;
#if defined(_WIN32)
    HMODULE module = nullptr;
    zorv.pinned = GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_PIN |
                                         GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                                     reinterpret_cast<LPCWSTR>(&PinModule), &module) != 0;
#else
    Dl_info info;
    if (dladdr(reinterpret_cast<void *>(&PinModule), &info) == 0 || info.dli_fname == nullptr)
        return;
    /* Takes no new reference that stays: the reopened handle only marks the loaded library
       as never to be unloaded, which outlasts its dlclose. */
    void *self = dlopen(info.dli_fname, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
    if (self == nullptr) return;
    dlclose(self);
    zorv.pinned = 1;
#endif
}
