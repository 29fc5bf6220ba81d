/* Test fixture: a Winelib OpenAL32.dll whose every entry forwards to the system's own
   libopenal.so.1, so that the Windows engine renders under Wine through the same OpenAL. */
#if defined(_WIN32)
/* winegcc predefines _WIN32, and then the AL headers declare the Linux library's functions
   with the Windows calling convention: wrong results and no warning. */
#error "compile the forwarders with the system's gcc; link them with winegcc"
#endif
#include <string.h>

#define AL_ALEXT_PROTOTYPES

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

/* Callers are Windows programs: the Microsoft x64 convention, or cdecl on x86 with a stack
   that may be aligned to 4 bytes only. */
#if defined(__x86_64__)
#define WINCALL __attribute__((ms_abi))
#elif defined(__i386__)
/* i386 code built by gcc normally expects a stack aligned to 16 bytes at entry and may fault on
   aligned SSE accesses otherwise, so each forwarder realigns its own stack before it calls on. */
#define WINCALL __attribute__((cdecl, force_align_arg_pointer))
#else
#error "x86-64 or x86 only"
#endif

/* Parameters and arguments each come in their own parentheses, so their commas do not split the
   macro's arguments. FORWARD(ALenum, alGetError, (void), ()) becomes a function fwd_alGetError
   with the caller's convention, whose body is "return alGetError ();". The inner call follows the
   prototype in the AL headers, so the compiler translates between the two conventions. */
#define FORWARD(ret, name, params, args) \
    ret WINCALL fwd_##name params { return name args; }
/* Separate because ISO C does not let a void function return an expression. */
#define FORWARD_VOID(name, params, args) \
    void WINCALL fwd_##name params { name args; }

/* Values, handles and pointers pass through unchanged: both sides share one address space, and
   AL's integer types have the same width on both. A function added to this list also needs an
   ENTRY in Lookup, or a query by name answers null for it. */
FORWARD(ALenum, alGetError, (void), ())
FORWARD(ALboolean, alIsExtensionPresent, (const ALchar *e), (e))
FORWARD_VOID(alDistanceModel, (ALenum m), (m))
FORWARD_VOID(alGenSources, (ALsizei n, ALuint *s), (n, s))
FORWARD_VOID(alDeleteSources, (ALsizei n, const ALuint *s), (n, s))
FORWARD_VOID(alGenBuffers, (ALsizei n, ALuint *b), (n, b))
FORWARD_VOID(alDeleteBuffers, (ALsizei n, const ALuint *b), (n, b))
FORWARD_VOID(alBufferData, (ALuint b, ALenum f, const ALvoid *d, ALsizei n, ALsizei r),
             (b, f, d, n, r))
FORWARD_VOID(alSourcef, (ALuint s, ALenum p, ALfloat v), (s, p, v))
FORWARD_VOID(alSourcei, (ALuint s, ALenum p, ALint v), (s, p, v))
FORWARD_VOID(alSource3f, (ALuint s, ALenum p, ALfloat x, ALfloat y, ALfloat z), (s, p, x, y, z))
FORWARD_VOID(alGetSourcef, (ALuint s, ALenum p, ALfloat *v), (s, p, v))
FORWARD_VOID(alGetSourcei, (ALuint s, ALenum p, ALint *v), (s, p, v))
FORWARD_VOID(alSourcePlay, (ALuint s), (s))
FORWARD_VOID(alSourcePause, (ALuint s), (s))
FORWARD_VOID(alSourceStop, (ALuint s), (s))
FORWARD_VOID(alSourceQueueBuffers, (ALuint s, ALsizei n, const ALuint *b), (s, n, b))
FORWARD_VOID(alSourceUnqueueBuffers, (ALuint s, ALsizei n, ALuint *b), (s, n, b))
FORWARD_VOID(alListener3f, (ALenum p, ALfloat x, ALfloat y, ALfloat z), (p, x, y, z))
FORWARD_VOID(alListenerfv, (ALenum p, const ALfloat *v), (p, v))
FORWARD(ALCdevice *, alcOpenDevice, (const ALCchar *n), (n))
FORWARD(ALCboolean, alcCloseDevice, (ALCdevice *d), (d))
FORWARD(ALCcontext *, alcCreateContext, (ALCdevice *d, const ALCint *a), (d, a))
FORWARD_VOID(alcDestroyContext, (ALCcontext *c), (c))
FORWARD(ALCboolean, alcMakeContextCurrent, (ALCcontext *c), (c))
FORWARD_VOID(alcGetIntegerv, (ALCdevice *d, ALCenum p, ALCsizei n, ALCint *v), (d, p, n, v))
FORWARD(const ALCchar *, alcGetString, (ALCdevice *d, ALCenum p), (d, p))
FORWARD(ALCboolean, alcIsExtensionPresent, (ALCdevice *d, const ALCchar *e), (d, e))
FORWARD(ALCdevice *, alcLoopbackOpenDeviceSOFT, (const ALCchar *n), (n))
FORWARD(ALCboolean, alcIsRenderFormatSupportedSOFT, (ALCdevice *d, ALCsizei r, ALCenum c, ALCenum t),
        (d, r, c, t))
FORWARD_VOID(alcRenderSamplesSOFT, (ALCdevice *d, ALCvoid *b, ALCsizei n), (d, b, n))
FORWARD(const ALCchar *, alcGetStringiSOFT, (ALCdevice *d, ALCenum p, ALCsizei i), (d, p, i))

/* The library's own answers would be Linux entry points: a Windows caller gets the forwarders. */
static void *Lookup(const char *name) {
/* ENTRY(alSourcef) gives {"alSourcef", (void *)fwd_alSourcef}: callers ask by the plain name and
   receive the prefixed function. A name without a forwarder does not compile. */
#define ENTRY(name) {#name, (void *)fwd_##name}
    /* Constant and searched from the start, so the order of entries does not matter and lookups
       need no lock. */
    static const struct {
        const char *name;
        /* Untyped, as the forwarders differ in signature; the caller casts it back to a pointer
           type with the Windows convention. */
        void *entry;
    } entries[] = {
        ENTRY(alGetError), ENTRY(alIsExtensionPresent), ENTRY(alDistanceModel),
        ENTRY(alGenSources), ENTRY(alDeleteSources), ENTRY(alGenBuffers), ENTRY(alDeleteBuffers),
        ENTRY(alBufferData), ENTRY(alSourcef), ENTRY(alSourcei), ENTRY(alSource3f),
        ENTRY(alGetSourcef), ENTRY(alGetSourcei), ENTRY(alSourcePlay), ENTRY(alSourcePause),
        ENTRY(alSourceStop), ENTRY(alSourceQueueBuffers), ENTRY(alSourceUnqueueBuffers),
        ENTRY(alListener3f), ENTRY(alListenerfv), ENTRY(alcOpenDevice), ENTRY(alcCloseDevice),
        ENTRY(alcCreateContext), ENTRY(alcDestroyContext), ENTRY(alcMakeContextCurrent),
        ENTRY(alcGetIntegerv), ENTRY(alcGetString), ENTRY(alcIsExtensionPresent),
        ENTRY(alcLoopbackOpenDeviceSOFT), ENTRY(alcIsRenderFormatSupportedSOFT),
        ENTRY(alcRenderSamplesSOFT), ENTRY(alcGetStringiSOFT),
    };
#undef ENTRY
    /* The count follows the table. A null name is tested before strcmp and matches nothing; other
       names must match exactly, including case. */
    for (size_t i = 0; i < sizeof entries / sizeof entries[0]; ++i)
        if (name != NULL && strcmp(entries[i].name, name) == 0) return entries[i].entry;
    /* Also the answer for a function the system's library has but the table lacks. */
    return NULL;
}

/* Written by hand because it must answer from the table instead of forwarding. */
void *WINCALL fwd_alGetProcAddress(const ALchar *name) { return Lookup(name); }
void *WINCALL fwd_alcGetProcAddress(ALCdevice *device, const ALCchar *name) {
    (void)device;
    /* The same answer for every device, null included: the forwarders are bound to the library at
       link time, not per device. */
    return Lookup(name);
}
