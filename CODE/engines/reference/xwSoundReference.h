/* The reference engine: the xwSound library on OpenAL Soft and libsndfile, its control
   functions (offline rendering to WAV, seeding, waiting) and the meaning it gives the contract. */
#ifndef XWSOUNDREFERENCE_H
#define XWSOUNDREFERENCE_H

#include <stdint.h>
#include "xwSound.h"

/*
 * How this engine reads the xwSound functions (where xwSound.h leaves a choice open)
 * ==================================================================================
 *
 * Units and axes. Positions and distances are engine units, the same units for both.
 * OpenAL's right-handed axes: a listener at the origin that faces -z with +y up has +x on
 * its right and -x on its left; that is also the listener before any kroSound_Update.
 *
 * Null and stale handles. Every function accepts a null SoundHandle or StreamHandle, and a
 * handle that was deleted or released, and then does nothing (status KROSOUND_E_NULL). A
 * deleted sound or released stream gives back what it held at once, and its place is used
 * again; a handle names the place and how many times it had been used, so no new sound or
 * stream is ever given the handle of an old one, and an old handle never reaches a new one,
 * before or after kroSound_Finalize. Handles are not addresses: a caller only keeps and
 * compares them.
 *
 * Sounds by name. kroSound_CreateNewSound makes an empty sound under a name (names compare
 * byte for byte, through a hash index, so a by-name call costs the same however many sounds
 * exist); for a name that exists already it does nothing. kroSound_FindSound writes
 * the handle and returns 0, or returns KROSOUND_E_NOTFOUND and writes null. kroSound_AddFile
 * keeps a path as one alternative file of the sound; every "\" in it is read as "/". The
 * by-name setters take effect on the sound's next voices (and, for frequency and distances,
 * on the voices it is playing too). A sound is deleted with kroSound_DeleteSound, which fades
 * out its voices and detaches its streams (see Streams).
 *
 * Login and logout. kroSound_LoginSound reads every file of the sound (see Sound files): a
 * short one is decoded into memory, a long one is only checked, to be streamed; a file that
 * cannot be played is skipped, with its reason in xwRef_LastError. It returns 0, or
 * KROSOUND_E_NOFILE when no file can be played; a second login keeps what it has, and a file
 * added while logged in is read at once. kroSound_LogoutSound fades out the sound's voices and
 * frees the decoded files; a voice still fading keeps its own file until it ends. A play of a
 * sound that is not logged in logs it in first.
 *
 * Sound files. Only regular files are read: the path is checked before it is opened, and the
 * file is opened without blocking and checked again before libsndfile reads it, so a FIFO, a
 * device or a directory is refused at once. A file must be mono or stereo, at
 * KROSOUND_MIN_FILE_RATE..KROSOUND_MAX_FILE_RATE Hz, with at least one frame. No buffer is
 * sized from what a header claims: decoding reads blocks until the file ends, or its claimed
 * length is reached, and the buffer grows with what decodes. Every sample is made safe before
 * OpenAL sees it: a NaN or infinite sample becomes 0 and the others are clamped to
 * +-KROSOUND_SAMPLE_CEILING (full scale), so one bad file can neither silence nor deafen the
 * mix. Decoded files hold at most KROSOUND_DECODED_LIMIT bytes in all (xwRef_SetDecodedLimit):
 * a file that would pass it is refused ("would exceed" in xwRef_LastError). Files are decoded
 * with the engine's lock released, so the fades and other threads go on meanwhile.
 *
 * Streaming. A file whose header claims more than KROSOUND_STREAM_ABOVE_MS milliseconds
 * (xwRef_SetStreamingThreshold) is not decoded at login: each voice that plays it opens it
 * and reads it in blocks of 4096 frames into a queue of OpenAL buffers, topped up before every
 * render (live, whenever the queue falls below its mark) to at least a quarter second and one
 * render call ahead at the voice's pitch; a looping file continues from its start, and one
 * that yields nothing after rewinding ends. A read that comes back short is the file's real
 * end, whatever its header claims: the pass ends there, and a looping file whose whole pass is
 * shorter than a block is repeated from memory. Looping, pausing, fades, stealing, frequency
 * and streams work as for a
 * decoded file, and offline a streamed file renders the same samples as the same file decoded.
 * A streamed file that cannot be opened at a play (gone, or changed format) refuses the play
 * with KROSOUND_E_NOFILE and leaves the other voices as they were. A streamed voice holds
 * about 0.3 s of its file's audio at pitch 1 (a stereo 48 kHz file: 160 KB). A play opens the
 * file and reads its first blocks before it starts, with the lock released, so that it sounds
 * in the same render as a decoded file; live, the engine's thread reads the later ones with
 * the lock released (a voice whose queue ran dry waits for them; no other call reads);
 * offline, xwRef_Wait reads them as it renders.
 *
 * Alternatives (SOUND_PLAYMODE). Each play or stream start picks one of its files: FIRST
 * always the first, RANDOM one drawn from the engine's generator, SEQUENTIAL the files in
 * turn. The generator is a 32-bit xorshift seeded by xwRef_SetSeed (seed 1 until then), so
 * a script run again with the same seed picks the same files.
 *
 * Voices and stealing. A voice is one playing file. kroSound_SetNumStreams(n) bounds the
 * voices one sound plays at once (at least 1, 8 until set); the voices of its streams count.
 * A play beyond the bound steals the sound's oldest voice that came from kroSound_PlaySound
 * (streams are never stolen); when there is none, the play is refused with
 * KROSOUND_E_NOVOICE. The device has a fixed number of sources (its own limit, or
 * xwRef_SetVoiceLimit): at most that number minus a fade reserve (one eighth, at least 1)
 * play at once, the rest being kept for voices fading out. A play beyond the device's bound
 * steals the oldest played voice of any sound. Stealing fades the voice out; only when every
 * source holds a fading voice is the quietest of them cut, and it is nearly silent by then.
 * So the engine never asks OpenAL for more sources than the device has.
 *
 * Fades. Stopping, stealing, pausing, logging out and deleting fade a voice out linearly over
 * KROSOUND_FADE_MS milliseconds of output instead of cutting it (one gain step a millisecond,
 * which OpenAL interpolates sample by sample, so no click); the voice stops or pauses one
 * millisecond after its gain has reached 0. Resuming fades it back in over the same time. A voice starts at its
 * full gain, with its position, distances and gain set before it starts, so its first
 * sample already has its 3D gain.
 *
 * kroSound_PlaySound(sound, position, loops). Plays one voice that nobody controls; it ends
 * with its file (or is looped, then it ends only when stopped by logout, deletion or
 * stealing). position: engine units; null plays the sound at the listener. loops: -1 uses
 * the sound's kroSound_SetLooped setting, 0 plays once, above 0 loops. Returns 0,
 * KROSOUND_E_NOFILE or KROSOUND_E_NOVOICE.
 *
 * Positional or not. A sound is positional when kroSound_Set3D(1) was given (the default is
 * 0); a positional sound played with a position, while 3D play is enabled, is placed in the
 * world and spatialised even when its file is stereo (AL_SOFT_source_spatialize). Anything
 * else plays at the listener: no distance attenuation, stereo files keep their two channels,
 * mono files sound in the middle. kroSound_Enable3DPlay(0) makes every following play
 * non-positional until kroSound_Enable3DPlay(1); it is 1 at start.
 *
 * Looping. kroSound_SetLooped(1) makes the sound's voices repeat their file without a gap.
 * kroSound_SetCrossed(1) makes every new voice of the sound fade out the voices its earlier
 * plays still play (a cross-fade, one played voice at a time; streams are not touched);
 * 0 (the default) lets them overlap.
 *
 * Frequency. kroSound_SetFrequency(percent): the playback rate as a percentage of the
 * file's own rate, 100 = unchanged (the pitch follows), clamped to 1..1000; 100 until set.
 *
 * Distances. kroSound_SetDistances(min, max) and kroSound_SetSoundMinMaxDistances(min, max)
 * are the reference and maximum distance of OpenAL's clamped inverse-distance model: full
 * level up to min, then min/distance, and no quieter than min/max beyond max. A min that is
 * not above 0 (or not finite) turns distance attenuation off; a max below min is read as
 * min. Until set: 1 and 1000.
 *
 * Streams. kroSound_QueryStream(sound, extra, flags) makes a stream of the sound: a voice of
 * its own that the caller drives, stopped at first; *extra, when extra is not null, receives
 * the handle too. flags: KROSOUND_STREAM_LOOP makes it loop whatever the sound's setting.
 * kroSound_PlayStream starts it from the beginning of a file picked as for a play (a voice
 * it still had fades out); kroSound_StopStream fades it out; kroSound_PauseStream fades it
 * out and holds it where it is; kroSound_ResumeStream fades it in from there (a stream that
 * is stopped, or whose file has ended, stays so: it starts again only with a play).
 * kroSound_SetStreamVolume2(stream, percent): linear amplitude in percent of full level,
 * 100 = full (the default), 50 = half (-6 dB), clamped to 0..100. kroSound_SetStreamPosition
 * places it (engine units) and makes it positional if its sound is; until then it plays at
 * the listener. kroSound_ReleaseStream fades it out and frees the handle. A stream whose
 * sound is deleted falls silent and does nothing more until released.
 *
 * Listener. kroSound_SetEarsPosition(position, forward, up) gives the listener's position,
 * the direction it faces and its up direction (OpenAL's "at" and "up"); a null or
 * non-finite position keeps the previous one and a null, zero or non-finite direction keeps
 * the previous orientation, each with status KROSOUND_E_NULL. It takes effect at the next kroSound_Update that does its work.
 *
 * Update. kroSound_Update applies the listener and reclaims the sources of voices that have
 * ended (a listener equal to the one applied last is not sent to OpenAL again, and only
 * voices that do not loop are asked whether they ended), but at most once per update delay
 * of engine time (output rendered offline, the
 * clock live): a call that comes sooner than the delay after the last working call does
 * nothing, and what it would have applied waits for the next one. The delay is set by the
 * console command "kroSound:UpdateDelay" with one argument, whole milliseconds 0..10000
 * (another text is refused with KROCONSOLE_E_SYNTAX and leaves the delay); it is 0 from each
 * kroSound_Initialize until set.
 * The engine registers that command at kroSound_Initialize.
 *
 * Output. kroSound_Initialize(window, flags) ignores the window and the flags; it opens the
 * default device (or the one named by xwRef_SetDevice), or, after xwRef_SetOfflineOutput,
 * OpenAL Soft's loopback device (ALC_SOFT_loopback), which needs no sound card: its output is
 * rendered only by xwRef_Wait, as stereo 32-bit float at the chosen rate, and written with
 * libsndfile into the WAV file (its peak chunk without a time stamp; samples as float, or as
 * 16- or 24-bit PCM after xwRef_SetOfflineSampleBits), which kroSound_Finalize completes with
 * the plain format chunk of its samples (not the extensible form), which other tools read
 * without a warning: a plain WAV while it is under 4 GiB, RF64 (WAV with 64-bit
 * sizes) beyond, about 3.1 hours of 48 kHz output. A render is whole or it fails: when the
 * file cannot take all of a wait's output (a full disk, a size limit), that xwRef_Wait and
 * every later one return KROSOUND_E_OUTPUT with the reason, and so does kroSound_Finalize,
 * which still completes what was written. The output limiter is off, so levels follow the
 * gains above.
 * HRTF is off unless xwRef_SetHrtf(1) asked for it: then OpenAL Soft renders positional
 * voices for headphones through its HRTF data set (built in unless configured otherwise),
 * live and offline (the built-in data set at 44100 and 48000 Hz alike), and start-up
 * fails with a reason when the device cannot have it (it needs stereo output). On a
 * machine without a sound card, OpenAL Soft's null backend (environment variable
 * ALSOFT_DRIVERS=null) is a live device that plays nothing. Live, xwRef_Wait returns
 * KROSOUND_E_NODEVICE once the device has been disconnected (a sound server that died). The same calls with the same
 * waits and seed render the same samples and the same file, byte for byte. Returns 0 (also
 * when already initialised) or KROSOUND_E_NODEVICE. kroSound_Finalize cuts every voice,
 * deletes every sound and stream, and closes the device and the file.
 *
 * Failures. No exception leaves the engine. A call that runs out of memory, or of another
 * resource (such as the thread of live output), returns KROSOUND_E_RESOURCE where it returns a
 * status, null where it returns a handle, "" where it returns a text, and otherwise nothing;
 * xwRef_LastError then names the function and the cause ("kroSound_PlaySound failed: out of
 * memory") and xwRef_FailureCount counts it. Such a call leaves no half-made sound, stream or
 * voice behind, and the engine goes on.
 *
 * Threads. Every function, and the console command the engine registers, may be called from
 * any thread; one lock serialises them. Live, no file is read while it is held: it is released
 * while a file is decoded (at login, and for a file added while logged in), while a play of a
 * streamed file reads its first blocks, and while xwRef_Wait sleeps. Live, a thread of the
 * engine (named "xwRef engine" where the system names threads) steps the fades every
 * millisecond while one runs and refills the streamed voices when their queues want it,
 * reading their files with the lock released; it sleeps in between, and while nothing fades
 * and nothing is streamed it sleeps until a call gives it work. Offline there is none, and
 * xwRef_Wait does that work as it renders, reading in line. The text returned by
 * xwRef_LastError, xwRef_DeviceName or xwRef_DeviceList is the calling thread's own copy,
 * valid until that thread calls the same function again. kroSound_Initialize and
 * kroSound_Finalize called at once from two threads run one after the other.
 */

#define KROSOUND_OK 0
#define KROSOUND_E_NULL (-1)     /* null, deleted or released handle */
#define KROSOUND_E_NODEVICE (-2) /* no device (or render file), or not initialised */
#define KROSOUND_E_NOTFOUND (-3) /* no sound of that name */
#define KROSOUND_E_NOFILE (-4)   /* nothing decodable to play */
#define KROSOUND_E_NOVOICE (-5)  /* no voice to play on: at a bound, with no played voice to steal */
#define KROSOUND_E_OUTPUT (-6)   /* a sample rate out of range; a render file not written whole */
#define KROSOUND_E_RESOURCE (-7) /* out of memory, or of another resource such as a thread */

#define KROSOUND_STREAM_LOOP 0x1u
#define KROSOUND_FADE_MS 5

/* Media limits (see "Sound files" above). */
#define KROSOUND_SAMPLE_CEILING 1.0f        /* decoded samples are clamped to +-this */
#define KROSOUND_MIN_FILE_RATE 1000         /* Hz */
#define KROSOUND_MAX_FILE_RATE 192000       /* Hz */
#define KROSOUND_STREAM_ABOVE_MS 5000       /* files longer than this are streamed */
#define KROSOUND_DECODED_LIMIT (256ll << 20) /* bytes of decoded files in all */

#ifdef __cplusplus
extern "C" {
#endif

/* Before kroSound_Initialize: render offline into the WAV file at `wavPath` at `sampleRate`
   frames per second (0 = 48000; 8000..192000); a null path goes back to the default
   device. 0, or KROSOUND_E_OUTPUT for a rate out of range. */
XWSOUND_API int32_t xwRef_SetOfflineOutput(const char *wavPath, int sampleRate);
/* Before kroSound_Initialize, after xwRef_SetOfflineOutput: write the render through this
   descriptor of a file open for writing (and reading) instead of opening wavPath, which then
   only names the file in messages; the engine takes the descriptor over and closes it, also
   when the start fails before the file is made. -1 goes back to opening wavPath. A host that
   created the file itself (O_CREAT | O_EXCL, or a unique temporary name) so knows the render
   goes into that new file and no other. */
XWSOUND_API void xwRef_SetOfflineDescriptor(int descriptor);
/* Before kroSound_Initialize: the render's samples, 0 (the default) for 32-bit float, 16 or 24
   for integer PCM, whose samples beyond full scale are clipped. 0, or KROSOUND_E_OUTPUT for
   another value. */
XWSOUND_API int32_t xwRef_SetOfflineSampleBits(int bits);
/* Before kroSound_Initialize: use at most `sources` sources (0 = as many as the device has,
   up to the engine's own cap of 256). */
XWSOUND_API void xwRef_SetVoiceLimit(int sources);
/* Before kroSound_Initialize: play live on the device of this name (one of
   xwRef_DeviceList's, letters compared without regard to case); null or "" = the default
   device. A name that matches none fails the start, the reason naming the devices there are. */
XWSOUND_API void xwRef_SetDevice(const char *name);
/* Before kroSound_Initialize: ask the live device to run at `hz` frames per second
   (0, the default, = the device's own rate); xwRef_SampleRate tells what it gives. */
XWSOUND_API void xwRef_SetLiveRate(int hz);
/* Before kroSound_Initialize: 1 renders for headphones with OpenAL Soft's HRTF, live and
   offline; 0 (the default) keeps HRTF off. */
XWSOUND_API void xwRef_SetHrtf(int enable);
/* The names of the live devices OpenAL Soft offers, each followed by a newline ("" when it
   offers none); valid until the next call. */
XWSOUND_API const char *xwRef_DeviceList(void);
/* The name of the device that plays when none is chosen ("" when there is none); valid
   until the next call. */
XWSOUND_API const char *xwRef_DefaultDevice(void);
/* Opens the live device `name` for a moment: the names of the HRTF profiles it offers, each
   followed by a newline, and in *enabled whether HRTF is on when it starts as it would by
   itself (without xwRef_SetHrtf). Null when the device cannot be opened; valid until the
   next call. */
XWSOUND_API const char *xwRef_DeviceHrtf(const char *name, int *enabled);
/* Restarts the generator that picks alternatives; seed 0 is read as 1. */
XWSOUND_API void xwRef_SetSeed(uint32_t seed);

/* Lets `milliseconds` pass: offline, renders that much output into the file (fades stepped
   every millisecond); live, sleeps. 0; KROSOUND_E_NODEVICE when not initialised or, live,
   when the device has been disconnected; KROSOUND_E_OUTPUT, offline, when the file could not
   take all of it (see Output).
   Offline, whole milliseconds in which no fade runs and nothing changes are rendered in
   blocks of up to 1024 frames instead of one block a millisecond; the samples are the same. */
XWSOUND_API int32_t xwRef_Wait(int milliseconds);
/* 1 (the default): render such stretches in one block as above; 0: render every millisecond
   on its own block, which is slower and gives the same samples (a check of the above). Takes
   effect at the next wait. kroSound_Initialize sets 0 when the environment variable
   XWREF_BLOCK_MERGING is "0", so a program can be checked without changing it. */
XWSOUND_API void xwRef_SetBlockMerging(int enable);

/* Files whose header claims more than `milliseconds` are streamed (0 = the default,
   KROSOUND_STREAM_ABOVE_MS); takes effect at the next login. */
XWSOUND_API void xwRef_SetStreamingThreshold(int milliseconds);
/* The cap on the bytes of decoded files in all (0 = the default, KROSOUND_DECODED_LIMIT);
   takes effect at the next file decoded. */
XWSOUND_API void xwRef_SetDecodedLimit(int64_t bytes);

/* State, for hosts and tests. */
XWSOUND_API int xwRef_IsOffline(void);           /* 1 when rendering to a file */
XWSOUND_API int xwRef_SampleRate(void);          /* output rate, 0 when not initialised */
XWSOUND_API int64_t xwRef_RenderedFrames(void);  /* frames written to the file so far */
XWSOUND_API int xwRef_SourceLimit(void);         /* sources the engine holds, 0 before init */
XWSOUND_API int xwRef_VoiceCount(void);          /* voices holding a source (ended ones too) */
XWSOUND_API int xwRef_PlayingVoices(void);       /* voices playing and not fading out */
XWSOUND_API int xwRef_EndingVoices(void);        /* of those, the ones that end by themselves (no loop) */
XWSOUND_API int xwRef_DeviceConnected(void);
/* Live: 1 with the RMS level (linear, 1 = full scale) of each channel of what the device
   played in about the last 50 ms, recorded from the device's monitor where the sound server
   offers one as a capture device ("Monitor of NAME", as PulseAudio does; opened at the first
   call); 0, and nothing written, offline or when there is no monitor. */
XWSOUND_API int xwRef_OutputLevel(float *left, float *right);     /* live: 0 once the device is disconnected; else 1 */
XWSOUND_API int xwRef_UpdateDelay(void);         /* milliseconds */
XWSOUND_API const char *xwRef_DeviceName(void);  /* "" before init */
XWSOUND_API const char *xwRef_LastError(void);   /* text of the latest failure, "" if none */
XWSOUND_API int64_t xwRef_DecodedBytes(void);    /* samples of decoded files held, in bytes */
XWSOUND_API int64_t xwRef_StreamBufferBytes(void); /* in the buffer queues of streamed voices */
XWSOUND_API int xwRef_Hrtf(void);                /* 1 when HRTF renders the output */
/* Failures recorded so far (each also sets xwRef_LastError): a caller that compares the
   count before and after a call knows whether that call recorded a failure. */
XWSOUND_API uint64_t xwRef_FailureCount(void);

#ifdef __cplusplus
}
#endif
#endif
