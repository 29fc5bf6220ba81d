/* Output of the reference engine: the OpenAL device (default or offline loopback), rendering
   and waiting, the engine clock, the live engine's thread, start-up, shut-down and the update delay. */
#define AL_ALEXT_PROTOTYPES
#include <AL/alext.h>
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <new>
#include <system_error>
#include <thread>
#include <vector>
#ifndef _WIN32
#include <dlfcn.h>
#endif

#include "platform.h"
#include "refEngine.h"
#include "xwKernel.h"

namespace {

constexpr uint32_t kUpdateDelayCommandId = 0x6B01;
constexpr int kMaxUpdateDelayMs = 10000;
constexpr int kSourceCap = 256;

/* "kroSound:UpdateDelay <ms>": whole milliseconds, blanks around allowed, nothing else. */
int32_t XW_CDECL UpdateDelayCommand(uint32_t, int argc, char **argv) try {
    if (argc < 1 || argv[0] == nullptr) return KROCONSOLE_E_SYNTAX;
    const char *p = argv[0];
    while (*p == ' ' || *p == '\t') ++p;
    if (*p < '0' || *p > '9') return KROCONSOLE_E_SYNTAX;
    long value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        value = value * 10 + (*p - '0');
        if (value > kMaxUpdateDelayMs) return KROCONSOLE_E_SYNTAX;
    }
    while (*p == ' ' || *p == '\t') ++p;
    if (*p != '\0') return KROCONSOLE_E_SYNTAX;
    Guard g(E().lock);
    E().updateDelayMs = int(value);
    return KROCONSOLE_OK;
} catch (...) {
    return Failed<int32_t>("kroSound:UpdateDelay", KROCONSOLE_E_SYNTAX);
}

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

/* The soonest and the latest the engine's thread looks again at streamed voices that hold
   their look-ahead: the soonest lets voices that want blocks at nearly the same time be refilled
   together, the latest is far inside the quarter second each keeps queued. */
constexpr milliseconds kShortestRefillWait{5};
constexpr milliseconds kLongestRefillWait{100};
/* A fade step later than this behind its time is taken as the start of a new schedule. */
constexpr milliseconds kFadeStepSlack{5};

/* Live only: the engine's own thread. While a fade runs it steps the fades once a millisecond
   of the clock, as the loopback render does per millisecond of output; it refills the streamed
   voices when their queues want blocks, reading the files with the lock released; in between
   it sleeps, and with nothing fading and nothing streamed it sleeps until it is woken. */
void TickerLoop() {
    const FineTimer fineTimer;
    NameThisThread("xwRef engine");
    Engine &e = E();
    bool stepping = false;
    Clock::time_point nextStep{}, nextRefill{};
    while (e.tickerRunning.load()) {
        std::vector<DiskRefill> refills;
        try {
            Clock::time_point due = Clock::time_point::max();
            {
                Guard g(e.lock);
                const Clock::time_point now = Clock::now();
                if (!StepDue()) {
                    stepping = false;
                } else if (!stepping) { /* a fade began: its first step is a millisecond away */
                    stepping = true;
                    nextStep = now + milliseconds(1);
                } else if (now >= nextStep) {
                    StepFades();
                    nextStep = now - nextStep > kFadeStepSlack ? now + milliseconds(1) : nextStep + milliseconds(1);
                    stepping = StepDue();
                }
                if (stepping) due = nextStep;
                if (e.diskVoices > 0 && now >= nextRefill) {
                    double dueMs = -1.0;
                    refills = TakeDiskRefills(&dueMs);
                    nextRefill = dueMs < 0.0 ? Clock::time_point::max()
                                             : now + std::clamp(std::chrono::duration_cast<milliseconds>(
                                                                    std::chrono::duration<double, std::milli>(dueMs)),
                                                                kShortestRefillWait, kLongestRefillWait);
                }
                if (e.diskVoices > 0) due = std::min(due, nextRefill);
            }
            if (!refills.empty()) {
                ReadDiskRefills(refills);
                Guard g(e.lock);
                GiveDiskRefills(refills);
                nextRefill = Clock::time_point(); /* at once: when are they due again */
                continue;
            }
            std::unique_lock<std::mutex> sleep(e.tickerLock);
            const auto woken = [&e] { return e.tickerWoken || !e.tickerRunning.load(); };
            if (due == Clock::time_point::max())
                e.tickerWake.wait(sleep, woken);
            else
                e.tickerWake.wait_until(sleep, due, woken);
            if (e.tickerWoken) nextRefill = Clock::time_point(); /* a voice may want blocks now */
            e.tickerWoken = false;
        } catch (...) {
            /* Recorded; the voices taken for this pass are left to the next one, a millisecond on. */
            RecordCaught("the engine's thread");
            try {
                Guard g(E().lock);
                AbandonDiskRefills(refills);
            } catch (...) {
            }
            nextRefill = Clock::time_point();
            std::this_thread::sleep_for(milliseconds(1));
        }
    }
}

/* The device probe, quiet: OpenAL Soft and the ALSA library beneath it print what the probe
   finds on the process's standard error, which belongs to the host. Unless XWREF_PROBE_MESSAGES=1
   asks for them, OpenAL Soft's log is off for its start (ALSOFT_LOGLEVEL, when the host has not
   set it; OpenAL Soft reads it once, at its first call) and ALSA's messages are dropped while
   the device opens (its handler restored afterwards). The reason of a failure is the engine's
   own text, xwRef_LastError. */
#ifndef _WIN32
using AlsaErrorHandler = void (*)(const char *, int, const char *, int, const char *, ...);
void DropAlsaMessage(const char *, int, const char *, int, const char *, ...) {}
#endif

ALCdevice *OpenLiveDeviceQuietly(const char *name) {
    const char *asked = std::getenv("XWREF_PROBE_MESSAGES");
    if (asked != nullptr && std::strcmp(asked, "1") == 0) return alcOpenDevice(name);
#ifdef _WIN32
    return alcOpenDevice(name);
#else
    const bool setLogLevel = std::getenv("ALSOFT_LOGLEVEL") == nullptr;
    if (setLogLevel) setenv("ALSOFT_LOGLEVEL", "0", 0);
    void *alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
    using SetHandler = int (*)(AlsaErrorHandler);
    SetHandler setHandler = nullptr;
    AlsaErrorHandler saved = nullptr;
    if (alsa != nullptr) {
        setHandler = reinterpret_cast<SetHandler>(dlsym(alsa, "snd_lib_error_set_handler"));
        auto *current = static_cast<AlsaErrorHandler *>(dlsym(alsa, "snd_lib_error"));
        if (current != nullptr) saved = *current;
        if (setHandler != nullptr) setHandler(DropAlsaMessage);
    }
    ALCdevice *device = alcOpenDevice(name);
    if (setHandler != nullptr) setHandler(saved);
    if (alsa != nullptr) dlclose(alsa);
    if (setLogLevel) unsetenv("ALSOFT_LOGLEVEL");
    return device;
#endif
}

/* The device of OpenAL Soft's list whose name is `wanted` but for the case of letters; when
   none is, the reason names those there are. */
bool MatchDevice(const std::string &wanted, std::string &name) {
    const bool all = alcIsExtensionPresent(nullptr, "ALC_ENUMERATE_ALL_EXT") == ALC_TRUE;
    const ALCchar *names = alcGetString(nullptr, all ? ALC_ALL_DEVICES_SPECIFIER : ALC_DEVICE_SPECIFIER);
    std::string there;
    const auto same = [](char a, char b) { return std::tolower((unsigned char)a) == std::tolower((unsigned char)b); };
    /* OpenAL's list: names ended by a NUL each, the list by a second NUL. */
    for (const ALCchar *p = names; p != nullptr && *p != '\0'; p += std::strlen(p) + 1) {
        const std::string candidate = p;
        if (candidate.size() == wanted.size() && std::equal(candidate.begin(), candidate.end(), wanted.begin(), same)) {
            name = candidate;
            return true;
        }
        there += (there.empty() ? "'" : ", '") + candidate + "'";
    }
    SetError("there is no sound device '" + wanted + "' (" +
             (there.empty() ? std::string("there is none") : "the devices: " + there) + ")");
    return false;
}

bool OpenDevice() {
    Engine &e = E();
    if (!LoadOpenAL()) return false;
    const ALCint baseAttrs[] = {ALC_HRTF_SOFT, e.hrtfWanted ? ALC_TRUE : ALC_FALSE,
                                ALC_OUTPUT_LIMITER_SOFT, ALC_FALSE,
                                ALC_MONO_SOURCES, kSourceCap - 1, ALC_STEREO_SOURCES, 1};
    std::vector<ALCint> attrs(std::begin(baseAttrs), std::end(baseAttrs));
    if (e.offlineWanted) {
        e.device = alcLoopbackOpenDeviceSOFT(nullptr);
        if (e.device == nullptr) {
            SetError("OpenAL Soft's loopback device cannot be opened");
            return false;
        }
        if (!alcIsRenderFormatSupportedSOFT(e.device, e.wantedRate, ALC_STEREO_SOFT, ALC_FLOAT_SOFT)) {
            SetError("the loopback device cannot render stereo float at this rate");
            return false;
        }
        const ALCint format[] = {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT,
                                 ALC_FLOAT_SOFT, ALC_FREQUENCY, e.wantedRate};
        attrs.insert(attrs.end(), std::begin(format), std::end(format));
    } else {
        std::string name;
        if (!e.deviceWanted.empty() && !MatchDevice(e.deviceWanted, name)) return false;
        e.device = OpenLiveDeviceQuietly(name.empty() ? nullptr : name.c_str());
        if (e.device == nullptr) {
            SetError(name.empty() ? "no sound device can be opened" : "the sound device '" + name + "' cannot be opened");
            return false;
        }
        if (e.liveRateWanted > 0) {
            const ALCint rate[] = {ALC_FREQUENCY, e.liveRateWanted};
            attrs.insert(attrs.end(), std::begin(rate), std::end(rate));
        }
    }
    attrs.push_back(0);
    e.context = alcCreateContext(e.device, attrs.data());
    if (e.context == nullptr || !alcMakeContextCurrent(e.context)) {
        SetError("OpenAL refuses a context on the device");
        return false;
    }
    ALCint hrtf = ALC_FALSE, hrtfStatus = ALC_HRTF_DISABLED_SOFT;
    alcGetIntegerv(e.device, ALC_HRTF_SOFT, 1, &hrtf);
    alcGetIntegerv(e.device, ALC_HRTF_STATUS_SOFT, 1, &hrtfStatus);
    e.hrtfOn = hrtf == ALC_TRUE;
    if (e.hrtfWanted && !e.hrtfOn) {
        SetError(hrtfStatus == ALC_HRTF_UNSUPPORTED_FORMAT_SOFT
                     ? "HRTF is not available for this output format (it needs stereo)"
                     : "HRTF cannot be switched on for this device");
        return false;
    }
    const bool allNames = alcIsExtensionPresent(e.device, "ALC_ENUMERATE_ALL_EXT") == ALC_TRUE;
    const ALCchar *name = alcGetString(e.device, allNames ? ALC_ALL_DEVICES_SPECIFIER : ALC_DEVICE_SPECIFIER);
    e.deviceName = e.offlineWanted ? "loopback" : (name != nullptr ? name : "");
    ALCint rate = 0;
    alcGetIntegerv(e.device, ALC_FREQUENCY, 1, &rate);
    e.rate = e.offlineWanted ? e.wantedRate : rate;
    e.spatializeExtension = alIsExtensionPresent("AL_SOFT_source_spatialize") == AL_TRUE;
    alDistanceModel(AL_INVERSE_DISTANCE_CLAMPED);
    /* The sources are taken once: the engine never asks for more than the device gave. */
    const int cap = e.voiceLimitWanted > 0 && e.voiceLimitWanted < kSourceCap ? e.voiceLimitWanted
                                                                              : kSourceCap;
    while (int(e.freeSources.size()) < cap) {
        ALuint source = 0;
        alGetError();
        alGenSources(1, &source);
        if (alGetError() != AL_NO_ERROR) break;
        e.freeSources.push_back(source);
    }
    e.sourceLimit = int(e.freeSources.size());
    if (e.sourceLimit < 2) {
        SetError("the device has fewer than two sources");
        return false;
    }
    return true;
}

/* OpenAL Soft gives no copy of what a live device plays, but a sound server that offers the
   device's monitor as a capture device ("Monitor of NAME", as PulseAudio names it) lets the
   engine record the output as heard. The capture calls are looked up by name, as an OpenAL
   without them has none. */
struct CaptureCalls {
    LPALCCAPTUREOPENDEVICE open = nullptr;
    LPALCCAPTURECLOSEDEVICE close = nullptr;
    LPALCCAPTURESTART start = nullptr;
    LPALCCAPTURESAMPLES samples = nullptr;
    bool Found() const { return open != nullptr && close != nullptr && start != nullptr && samples != nullptr; }
};

CaptureCalls Capture() {
    CaptureCalls c;
    c.open = reinterpret_cast<LPALCCAPTUREOPENDEVICE>(alcGetProcAddress(nullptr, "alcCaptureOpenDevice"));
    c.close = reinterpret_cast<LPALCCAPTURECLOSEDEVICE>(alcGetProcAddress(nullptr, "alcCaptureCloseDevice"));
    c.start = reinterpret_cast<LPALCCAPTURESTART>(alcGetProcAddress(nullptr, "alcCaptureStart"));
    c.samples = reinterpret_cast<LPALCCAPTURESAMPLES>(alcGetProcAddress(nullptr, "alcCaptureSamples"));
    return c;
}

void OpenMonitor(Engine &e) {
    e.monitorTried = true;
    const CaptureCalls c = Capture();
    if (!c.Found() || e.rate <= 0) return;
    const std::string wanted = "Monitor of " + e.deviceName;
    const ALCchar *names = alcGetString(nullptr, ALC_CAPTURE_DEVICE_SPECIFIER);
    for (const ALCchar *p = names; p != nullptr && *p != '\0'; p += std::strlen(p) + 1)
        if (wanted == p) {
            e.monitor = c.open(p, ALCuint(e.rate), AL_FORMAT_STEREO16, e.rate / 2);
            if (e.monitor != nullptr) c.start(e.monitor);
            return;
        }
}

void CloseMonitor(Engine &e) {
    if (e.monitor != nullptr) Capture().close(e.monitor);
    e.monitor = nullptr;
    e.monitorTried = false;
    e.monitorLevel[0] = e.monitorLevel[1] = 0.0f;
}

} // namespace

bool MeasureMonitor(float &left, float &right) {
    Engine &e = E();
    if (!e.initialized || e.wavFile != nullptr) return false;
    if (!e.monitorTried) OpenMonitor(e);
    if (e.monitor == nullptr) return false;
    ALCint ready = 0;
    alcGetIntegerv(e.monitor, ALC_CAPTURE_SAMPLES, 1, &ready);
    if (ready > 0) {
        std::vector<int16_t> frames(size_t(ready) * 2);
        Capture().samples(e.monitor, frames.data(), ready);
        /* The latest 50 ms, or what there is. */
        const size_t count = std::min<size_t>(size_t(ready), size_t(e.rate / 20));
        double sums[2] = {0.0, 0.0};
        for (size_t i = size_t(ready) - count; i < size_t(ready); ++i)
            for (int ch = 0; ch < 2; ++ch) {
                const double v = frames[2 * i + size_t(ch)] / 32768.0;
                sums[ch] += v * v;
            }
        for (int ch = 0; ch < 2; ++ch) e.monitorLevel[ch] = float(std::sqrt(sums[ch] / double(count)));
    }
    left = e.monitorLevel[0];
    right = e.monitorLevel[1];
    return true;
}

namespace {

/* Closes everything; false when the render file, if any, is not whole. */
bool CloseAll() {
    Engine &e = E();
    CloseMonitor(e);
    CutAllVoices();
    ForgetAllStreams();
    ForgetAllSounds();
    for (ALuint source : e.freeSources) alDeleteSources(1, &source);
    e.freeSources.clear();
    e.sourceLimit = 0;
    if (e.context != nullptr) {
        alcMakeContextCurrent(nullptr);
        alcDestroyContext(e.context);
        e.context = nullptr;
    }
    if (e.device != nullptr) {
        alcCloseDevice(e.device);
        e.device = nullptr;
    }
    const bool whole = CloseRenderFile();
    e.rate = 0;
    e.initialized = false;
    return whole;
}

/* Renders `frames` frames of the loopback device into the file, stepping the fades at every
   millisecond boundary of the output (a millisecond being rate / 1000 frames).

   OpenAL ramps a changed gain or place over the whole block that first mixes it, so the
   samples depend on where the blocks end. The blocks are those of rendering each millisecond
   on its own: a block ends at every millisecond boundary and at the end of the wait. Where
   nothing has changed since the last block and no fade is due a step, the steps at the next
   boundaries change nothing and OpenAL has no ramp left to spread: then the whole
   milliseconds up to the end of the wait are rendered in one call, which gives the same
   samples at a fraction of the cost. A part of a millisecond at either end of a wait keeps
   its own block, and no call is longer than kRenderBlockFrames, so every pass of OpenAL's mixer
   is at least as long as the millisecond it stands for. */
bool Render(int64_t frames) {
    Engine &e = E();
    const int64_t tick = e.rate / 1000;
    const int64_t maxRun = std::max<int64_t>(tick, kRenderBlockFrames / tick * tick);
    e.renderBuffer.resize(size_t(e.blockMerging ? maxRun : tick) * 2);
    while (frames > 0) {
        int64_t n = std::min(frames, tick - e.framesSinceTick);
        if (e.blockMerging && n == tick && !e.mixChanged && !StepDue())
            n = std::min(frames / tick * tick, maxRun);
        if (e.diskVoices > 0) FeedDiskStreams(); /* every streamed voice has this block queued */
        alcRenderSamplesSOFT(e.device, e.renderBuffer.data(), ALCsizei(n));
        e.mixChanged = false;
        if (!WriteRenderFile(e.renderBuffer.data(), n)) return false;
        e.framesSinceTick = (e.framesSinceTick + n) % tick;
        frames -= n;
        if (e.framesSinceTick == 0) StepFades();
    }
    return true;
}

} // namespace

Engine &E() {
    static Engine *engine = new Engine;
    return *engine;
}

void SetError(const std::string &text) {
    E().lastError = text;
    ++E().failureCount;
}

void RecordCaught(const char *function) noexcept {
    const char *cause = "an unexpected exception";
    try {
        throw;
    } catch (const std::bad_alloc &) {
        cause = "out of memory";
    } catch (const std::system_error &x) {
        cause = x.what();
    } catch (const std::exception &x) {
        cause = x.what();
    } catch (...) {
    }
    char text[256];
    std::snprintf(text, sizeof text, "%s failed: %s", function, cause);
    try {
        Guard g(E().lock);
        ++E().failureCount;
        E().lastError.assign(text); /* within the room reserved for it */
    } catch (...) {
    }
}

void WakeEngineThread() {
    Engine &e = E();
    {
        std::lock_guard<std::mutex> wake(e.tickerLock);
        e.tickerWoken = true;
    }
    e.tickerWake.notify_one();
}

double EngineTimeMs() {
    Engine &e = E();
    if (e.wavFile != nullptr) return double(e.renderedFrames) * 1000.0 / double(e.rate);
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - e.liveStart)
        .count();
}

extern "C" {

XWSOUND_API int32_t XW_CDECL kroSound_Initialize(HWND, int) try {
    Engine &e = E();
    std::lock_guard<std::mutex> life(e.lifecycle);
    {
        Guard g(e.lock);
        if (e.initialized) return KROSOUND_OK;
        e.lastError.clear();
        bool opened = false;
        /* A descriptor handed over for the render is the engine's: closed unless the render
           file was made from it. */
        const auto dropDescriptor = [&e] {
            if (e.wavDescriptor >= 0) CloseFile(e.wavDescriptor);
            e.wavDescriptor = -1;
        };
        try {
            opened = OpenDevice() && (!e.offlineWanted || OpenRenderFile());
        } catch (...) {
            dropDescriptor();
            CloseAll();
            throw;
        }
        dropDescriptor();
        if (!opened) {
            CloseAll();
            return KROSOUND_E_NODEVICE;
        }
        e.renderedFrames = 0;
        e.updateDelayMs = 0; /* until the console sets it for this run */
        e.framesSinceTick = 0;
        e.mixChanged = true;
        e.listenerApplied = false;
        const char *merging = std::getenv("XWREF_BLOCK_MERGING");
        if (merging != nullptr && std::strcmp(merging, "0") == 0) e.blockMerging = false;
        e.play3D = true;
        e.earsPosition = {0.0f, 0.0f, 0.0f};
        e.earsForward = {0.0f, 0.0f, -1.0f};
        e.earsUp = {0.0f, 1.0f, 0.0f};
        e.earsPending = false;
        e.updatedOnce = false;
        ApplyListener();
        e.liveStart = std::chrono::steady_clock::now();
        e.initialized = true;
        if (!e.offlineWanted) {
            e.tickerRunning = true;
            try {
                e.ticker = std::thread(TickerLoop);
            } catch (...) {
                e.tickerRunning = false;
                CloseAll();
                throw;
            }
        }
    }
    try {
        kroConsole_RegisterCommand("kroSound", "UpdateDelay", 1, UpdateDelayCommand,
                                   kUpdateDelayCommandId, 0, 0);
    } catch (...) {
        RecordCaught(__func__); /* started all the same, without its console command */
    }
    return KROSOUND_OK;
} catch (...) {
    return Failed<int32_t>(__func__, KROSOUND_E_RESOURCE);
}

XWSOUND_API int32_t XW_CDECL kroSound_Finalize(void) try {
    std::lock_guard<std::mutex> life(E().lifecycle);
    if (E().tickerRunning.exchange(false)) {
        WakeEngineThread();
        E().ticker.join();
    }
    Guard g(E().lock);
    if (!E().initialized) return KROSOUND_E_NODEVICE;
    return CloseAll() ? KROSOUND_OK : KROSOUND_E_OUTPUT;
} catch (...) {
    return Failed<int32_t>(__func__, KROSOUND_E_RESOURCE);
}

XWSOUND_API int32_t xwRef_Wait(int milliseconds) try {
    Engine &e = E();
    {
        Guard g(e.lock);
        if (!e.initialized) return KROSOUND_E_NODEVICE;
        if (milliseconds <= 0) return KROSOUND_OK;
        if (e.wavFile != nullptr) {
            /* A render with a hole is not rendered further: every later wait fails too. */
            if (!e.renderFailure.empty()) {
                SetError(e.renderFailure);
                return KROSOUND_E_OUTPUT;
            }
            return Render(std::llround(double(milliseconds) * e.rate / 1000.0)) ? KROSOUND_OK
                                                                                 : KROSOUND_E_OUTPUT;
        }
        ALCint connected = ALC_TRUE;
        alcGetIntegerv(e.device, ALC_CONNECTED, 1, &connected);
        if (connected != ALC_TRUE) {
            SetError("the sound device was disconnected");
            return KROSOUND_E_NODEVICE;
        }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    return KROSOUND_OK;
} catch (...) {
    return Failed<int32_t>(__func__, KROSOUND_E_RESOURCE);
}

} // extern "C"
