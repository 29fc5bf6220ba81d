/* Module frame: start-up and shut-down of the module with the engine beneath it, the
   module-enabled switch and the console command "zorvsound:enablemodule" that sets it. */
#include <cstdint>
#include "zorvState.h"
#include "xwKernel.h"

ModuleState zorv = {0, 1, {nullptr, 0, nullptr, nullptr, 0, nullptr, 0, 0}, 0};

static const uint32_t kEnableCommandId = 6000;

/* Decimal value of a command argument: leading white space, one optional sign, digits up to
   the first non-digit; 0 without digits; saturated to the 32-bit range. */
static int32_t ParseDecimal(const char *text) {
    while (*text == ' ' || *text == '\t' || *text == '\n' || *text == '\v' || *text == '\f' ||
           *text == '\r')
        ++text;
    bool negative = false;
    if (*text == '+' || *text == '-') negative = (*text++ == '-');
    int64_t value = 0;
    const int64_t limit = negative ? -int64_t(INT32_MIN) : INT32_MAX;
    for (; *text >= '0' && *text <= '9'; ++text) {
        value = value * 10 + (*text - '0');
        if (value > limit) value = limit; /* stays saturated; digits go on being consumed */
    }
    return int32_t(negative ? -value : value);
}

/* Called by the console with the command's argument texts. A call without a first argument
   text leaves the switch as it is. */
static int32_t XW_CDECL ConsoleCommandHandler(uint32_t commandId, int argc, char **argv) {
    if (commandId == kEnableCommandId && argc >= 1 && argv != nullptr && argv[0] != nullptr)
        zorv.moduleEnabled = ParseDecimal(argv[0]);
    return 0;
}

extern "C" KROZORVSOUND_API int32_t XW_CDECL kroZorvSound_Initialize(HWND window) {
    if (zorv.initialized) return KROZORVSOUND_OK;
    int32_t status = kroSound_Initialize(window, 0);
    if (status < 0) return status;
    /* Before the console gets the handler: an unloaded library would leave it dangling. */
    PinModule();
    kroConsole_ExecuteCommand("kroSound:UpdateDelay", "50");
    kroConsole_RegisterCommand("zorvsound", "enablemodule", 1, ConsoleCommandHandler,
                               kEnableCommandId, 0, 0);
    /* Registration is refused while uninitialised, so the registry is empty here and
       starting afresh loses no block. */
    zorv.registry = SoundRegistry{nullptr, 0, nullptr, nullptr, 0, nullptr, 0, 0};
    zorv.initialized = 1;
    return KROZORVSOUND_OK;
}

extern "C" KROZORVSOUND_API int32_t XW_CDECL kroZorvSound_Finalize(void) {
    if (!zorv.initialized) return KROZORVSOUND_E_FAIL;
    for (int32_t i = 0; i < zorv.registry.slotCount; ++i)
        kroSound_DeleteSound(zorv.registry.engineHandles[i]);
    ReleaseRegistry();
    kroSound_Finalize();
    zorv.initialized = 0;
    return KROZORVSOUND_OK;
}

extern "C" KROZORVSOUND_API int XW_CDECL kroZorvSound_GetModuleEnabled(void) {
    return zorv.moduleEnabled;
}
