/* vok.h: the commands of the vok plug-in libraries for 32-bit Windows.
 *
 * vok_tune.dll plays MIDI files, vok_pix.dll copies sprites and moves windows, vok_duo.dll
 * has the commands of both, vok_dx.dll plays video, sounds and music through DirectX.
 * Link against the import library of the DLL you load (vok_duo.lib for the commands of
 * vok_tune and vok_pix together), or look the commands up by their decorated names
 * ("_vok_mplay@16"). The README is the manual; a line here only says what a command does.
 *
 * Every command takes four 32-bit arguments, removes them itself (stdcall) and returns a
 * signed 32-bit result: VOK_OK when it did its work, VOK_FAIL when it failed, unless its
 * line says otherwise. Arguments a command does not name are ignored: pass 0. File names
 * are NUL-terminated strings in the system's ANSI code page.
 *
 * Commands may be called from any thread, and from several at once: each DLL runs its
 * commands one at a time, so a call made while another thread's call runs waits for it.
 * Playback and sound go on on the DLLs' own threads and never wait for a command.
 */
#ifndef VOK_H
#define VOK_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#define VOK_CALL __stdcall
#else
#define VOK_CALL
#endif

/* Define VOK_API before including this header to declare the commands without
 * __declspec(dllimport), for instance to call them through the import library's thunks. */
#ifndef VOK_API
#if defined(_WIN32)
#define VOK_API __declspec(dllimport)
#else
#define VOK_API
#endif
#endif

/* Results. */
#define VOK_OK 0
#define VOK_FAIL (-1)
#define VOK_VOLUME_OUT_OF_RANGE (-2) /* vok_dmplay, vok_dmchg */
#define VOK_COPY_DEST_END 1          /* vok_copy24b stopped at the end of the destination */
#define VOK_COPY_SOURCE_END 2        /* vok_copy24b stopped at the end of the source */

/* The mode of vok_copy24x: an alpha 0..255, one operation, any mirrors. */
#define VOK_BLEND 0x000     /* (source * alpha + dest * (255 - alpha) + 127) / 255 */
#define VOK_ADD 0x100       /* dest + (source * alpha + 127) / 255, at most 255 */
#define VOK_SUBTRACT 0x200  /* dest - (source * alpha + 127) / 255, at least 0 */
#define VOK_MIRROR_X 0x400  /* left to right */
#define VOK_MIRROR_Y 0x800  /* top to bottom */
#define VOK_NO_KEY (-1)     /* vok_setkey: every pixel is copied */

/* vok_pset's settings: what, then the value's range (at load). */
#define VOK_PSET_FRAME_LEFT 0   /* 0..16384 (0): the frame's left column in the image */
#define VOK_PSET_FRAME_TOP 1    /* 0..16384 (0): its top row */
#define VOK_PSET_FRAME_WIDTH 2  /* 0..16384 (0: to the image's right edge) */
#define VOK_PSET_FRAME_HEIGHT 3 /* 0..16384 (0: to the image's bottom edge) */
#define VOK_PSET_ALPHA 4        /* 0..255 (255): multiplies every pixel's alpha */
#define VOK_PSET_SCALE 5        /* 1..65536 in 1/256ths (256: the image's own size) */
#define VOK_PSET_ANGLE 6        /* tenths of a degree clockwise, any value (0) */
#define VOK_PSET_PIVOT 7        /* px + py * 65536: the frame pixel drawn at x, y (0); VOK_PIVOT_CENTRE */
#define VOK_PSET_FILTER 8       /* 0 nearest (0), 1 bilinear */
#define VOK_PSET_MIRROR 9       /* bit 0 left to right, bit 1 top to bottom, applied to the frame first (0) */
#define VOK_PIVOT_CENTRE (-1)   /* the frame's middle pixel: width / 2, height / 2 */

/* The same types as the system's HDC and HWND, without <windows.h>. */
struct HDC__;
struct HWND__;

/* The host's record of one of its windows and its 24-bit screen buffer. The host
 * allocates and fills it; commands read it during the call, vok_set24bbm keeps it as the
 * copy source, and vok_getwpos writes windowLeft and windowTop. */
typedef struct HostScreen {
    int32_t reserved0;
    int32_t width;  /* pixels per row */
    int32_t height; /* rows */
    int32_t reserved12;
    struct HDC__* dc; /* draws onto the window */
    uint8_t* pixels;  /* height rows of exactly width * 3 bytes (blue, green, red), bottom row first */
    uint8_t reserved24[28];
    struct HWND__* window;
    uint8_t reserved56[52];
    int32_t windowLeft; /* screen coordinates */
    int32_t windowTop;
    uint8_t reserved116[16];
} HostScreen;

/* The host reads and writes these byte offsets: fixed on the 32-bit target. */
#if defined(_WIN32) && !defined(_WIN64)
#if defined(__cplusplus) && __cplusplus >= 201103L
#define VOK_LAYOUT_CHECK(name, condition) static_assert(condition, #name)
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
#define VOK_LAYOUT_CHECK(name, condition) _Static_assert(condition, #name)
#else
#define VOK_LAYOUT_CHECK(name, condition) typedef char vok_layout_##name[(condition) ? 1 : -1]
#endif
VOK_LAYOUT_CHECK(width, offsetof(HostScreen, width) == 4);
VOK_LAYOUT_CHECK(height, offsetof(HostScreen, height) == 8);
VOK_LAYOUT_CHECK(dc, offsetof(HostScreen, dc) == 16);
VOK_LAYOUT_CHECK(pixels, offsetof(HostScreen, pixels) == 20);
VOK_LAYOUT_CHECK(window, offsetof(HostScreen, window) == 52);
VOK_LAYOUT_CHECK(windowLeft, offsetof(HostScreen, windowLeft) == 108);
VOK_LAYOUT_CHECK(windowTop, offsetof(HostScreen, windowTop) == 112);
#undef VOK_LAYOUT_CHECK
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* One line per command, grouped by DLL. */
/* clang-format off */
/* vok_tune.dll and vok_duo.dll: MIDI file playback on a MIDI output device or the SoundFont synthesizer. */
VOK_API int32_t VOK_CALL vok_mplay(int32_t loop, const char* file, int32_t, int32_t); /* plays file from its start, looped unless loop is 0; VOK_FAIL when it cannot be opened */
VOK_API int32_t VOK_CALL vok_mchg(int32_t loop, const char* file, int32_t, int32_t);  /* as vok_mplay, after stopping and resetting the device */
VOK_API int32_t VOK_CALL vok_mstop(int32_t, int32_t, int32_t, int32_t);               /* stops playback and resets the device; the song stays loaded */
VOK_API int32_t VOK_CALL vok_mfout(int32_t length, int32_t, int32_t, int32_t);        /* fades out over length ms, then stops */
VOK_API int32_t VOK_CALL vok_mstat(int32_t what, int32_t, int32_t, int32_t);          /* what 0: state (0 stopped, 1 playing, 2 paused, 3 ended), 1: position ms, 2: length ms (-1 endless), 3: loops done, 4: tempo us per quarter, 5: position in MIDI ticks, 6: bar, 7: beat; VOK_FAIL for another what */
VOK_API int32_t VOK_CALL vok_mpause(int32_t, int32_t, int32_t, int32_t);              /* pauses playback, silencing the device; the position waits */
VOK_API int32_t VOK_CALL vok_mresume(int32_t, int32_t, int32_t, int32_t);             /* goes on from where the pause left the song */
VOK_API int32_t VOK_CALL vok_mvol(int32_t percent, int32_t, int32_t, int32_t);        /* music volume 0..100 (kept across songs); VOK_FAIL outside */
VOK_API int32_t VOK_CALL vok_mseek(int32_t ms, int32_t, int32_t, int32_t);            /* moves the song to ms into its pass with its state set up; VOK_FAIL when stopped */
VOK_API int32_t VOK_CALL vok_mloop(int32_t mode, int32_t, int32_t, int32_t);          /* 0 loops from the start, 1 from the song's loop point (controller 111), 2 between its loopStart and loopEnd markers; VOK_FAIL otherwise */
VOK_API int32_t VOK_CALL vok_mtempo(int32_t percent, int32_t, int32_t, int32_t);       /* song speed 10..1000 percent (kept across songs); VOK_FAIL outside */
VOK_API int32_t VOK_CALL vok_mchvol(int32_t channel, int32_t percent, int32_t, int32_t); /* channel 0..15 (-1 all) volume 0..100 on top of the music volume; VOK_FAIL outside */
VOK_API int32_t VOK_CALL vok_mmute(int32_t channel, int32_t on, int32_t, int32_t);     /* on 1 silences channel 0..15 (-1 all) and ends its notes, 0 lets it sound again; VOK_FAIL outside */
VOK_API int32_t VOK_CALL vok_mkey(int32_t semitones, int32_t, int32_t, int32_t);       /* transposes every channel but 10 by -24..24 semitones; VOK_FAIL outside */
VOK_API int32_t VOK_CALL vok_mslide(int32_t percent, int32_t ms, int32_t, int32_t);    /* moves the music volume to percent 0..100 over ms; VOK_FAIL outside */
VOK_API int32_t VOK_CALL vok_mloops(int32_t count, int32_t, int32_t, int32_t);         /* loops count 1..65535 times, then plays to the end; 0 for ever; VOK_FAIL outside */
VOK_API int32_t VOK_CALL vok_mtext(char* buffer, int32_t size, int32_t, int32_t);      /* the last text, lyric or marker into buffer; its serial number; VOK_FAIL for no buffer */
VOK_API int32_t VOK_CALL vok_mdevs(int32_t, int32_t, int32_t, int32_t);               /* the number of MIDI output devices */
VOK_API int32_t VOK_CALL vok_mdevname(int32_t index, char* buffer, int32_t size, int32_t); /* device index's name (-1 the mapper), NUL-terminated and cut to size; its full length, VOK_FAIL for a bad index or buffer */
VOK_API int32_t VOK_CALL vok_mout(int32_t kind, int32_t arg, int32_t, int32_t);       /* kind 0: MIDI device arg (-1 the mapper); kind 1: the synthesizer (after vok_msf); kept across songs; VOK_FAIL otherwise */
VOK_API int32_t VOK_CALL vok_msf(const char* file, int32_t, int32_t, int32_t);        /* loads a SoundFont 2 file whole for the synthesizer; VOK_FAIL when unreadable or invalid (the previous one stays) */
VOK_API int32_t VOK_CALL vok_mrender(const char* midiFile, const char* wavFile, int32_t, int32_t); /* renders the song through the synthesizer to a 16-bit stereo 44.1 kHz WAV; the ms rendered, VOK_FAIL (and no file) on failure */
VOK_API int32_t VOK_CALL vok_mfx(int32_t reverb, int32_t chorus, int32_t, int32_t);    /* the synthesizer's reverb and chorus levels, 0..200 percent of their defaults (100 at load), 0 off; VOK_FAIL outside (nothing changes) */

/* vok_pix.dll and vok_duo.dll: transparent sprite copies, window placement, desktop capture. */
VOK_API int32_t VOK_CALL vok_set24bxy(int32_t x, int32_t y, int32_t width, int32_t height); /* chooses the block of the source screen to copy */
VOK_API int32_t VOK_CALL vok_set24bbm(HostScreen* source, int32_t, int32_t, int32_t);        /* chooses the source screen (kept, not copied); NULL for none */
VOK_API int32_t VOK_CALL vok_copy24b(HostScreen* dest, int32_t x, int32_t y, int32_t);       /* copies the block to x, y with black transparent; VOK_COPY_*_END when a buffer ends, VOK_FAIL without a source */
VOK_API int32_t VOK_CALL vok_setkey(int32_t rgb, int32_t, int32_t, int32_t);                 /* the transparent colour of vok_copy24x: 0xRRGGBB (default 0), -1 none; VOK_FAIL otherwise */
VOK_API int32_t VOK_CALL vok_copy24x(HostScreen* dest, int32_t x, int32_t y, int32_t mode);  /* copies the block to x, y, clipped: mode = alpha | op << 8 (0 blend, 1 add, 2 subtract) | VOK_MIRROR_*; VOK_FAIL without a source or for a bad mode */
VOK_API int32_t VOK_CALL vok_pload(int32_t id, const char* file, int32_t, int32_t);         /* loads a PNG file into image id 0..1023 as premultiplied BGRA; VOK_FAIL for a bad id, a file that does not decode or one wider or taller than 16384 (the entry keeps what it held) */
VOK_API int32_t VOK_CALL vok_pinfo(int32_t id, int32_t what, int32_t, int32_t);           /* image id's width (what 0) or height (1); VOK_FAIL for an empty entry or another what */
VOK_API int32_t VOK_CALL vok_pset(int32_t what, int32_t value, int32_t, int32_t);         /* sets a VOK_PSET_* setting of the next draws; VOK_FAIL for another what or a value out of range */
VOK_API int32_t VOK_CALL vok_pdraw(HostScreen* screen, int32_t x, int32_t y, int32_t id); /* draws image id's frame with its pivot at x, y: alpha over, scaled, turned, clipped; VOK_FAIL for an empty entry or no screen */
VOK_API int32_t VOK_CALL vok_pfree(int32_t id, int32_t, int32_t, int32_t);               /* gives image id back; VOK_FAIL for a bad id */
VOK_API int32_t VOK_CALL vok_getwpos(HostScreen* screen, int32_t, int32_t, int32_t);         /* stores the window's left and top edge in windowLeft, windowTop */
VOK_API int32_t VOK_CALL vok_wsize(HostScreen* screen, int32_t width, int32_t height, int32_t); /* queues a resize in the open batch */
VOK_API int32_t VOK_CALL vok_msize(HostScreen* screen, int32_t width, int32_t height, int32_t); /* moves the window to 0, 0 and sizes it at once */
VOK_API int32_t VOK_CALL vok_sdefer(int32_t, int32_t, int32_t, int32_t);                     /* opens a batch of window moves and resizes */
VOK_API int32_t VOK_CALL vok_defer(HostScreen* screen, int32_t x, int32_t y, int32_t);       /* queues a move in the open batch */
VOK_API int32_t VOK_CALL vok_edefer(int32_t, int32_t, int32_t, int32_t);                     /* applies the batch at once and closes it */
VOK_API int32_t VOK_CALL vok_cap(HostScreen* screen, int32_t width, int32_t height, int32_t); /* copies the desktop's top-left corner into the window */

/* vok_dx.dll: media window (vok_dw...), four sound slots and the sound bank (vok_ds...), music (vok_dm...). */
VOK_API int32_t VOK_CALL vok_dwinit(const HostScreen* owner, int32_t, int32_t, int32_t); /* sets up the media player for the owner's window */
VOK_API int32_t VOK_CALL vok_dwplay(int32_t loop, const char* file, int32_t, int32_t);   /* plays a media file, looped when loop is 1 */
VOK_API int32_t VOK_CALL vok_dwstop(int32_t, int32_t, int32_t, int32_t);                 /* stops the media where it stands */
VOK_API int32_t VOK_CALL vok_dwcheck(int32_t, int32_t, int32_t, int32_t);                /* VOK_OK at the end of the media (a looped one starts over), VOK_FAIL before */
VOK_API int32_t VOK_CALL vok_dwsize(int32_t left, int32_t top, int32_t width, int32_t height); /* places the video inside the owner's window */
VOK_API int32_t VOK_CALL vok_dwview(int32_t show, int32_t, int32_t, int32_t);            /* 1 shows the video, 0 hides it */
VOK_API int32_t VOK_CALL vok_dwvol(int32_t volume, int32_t, int32_t, int32_t);           /* sets the volume in 1/100 dB (0 full, -10000 silent) */
VOK_API int32_t VOK_CALL vok_dwclose(int32_t, int32_t, int32_t, int32_t);                /* gives the media player back */
VOK_API int32_t VOK_CALL vok_dwpos(int32_t what, int32_t, int32_t, int32_t);             /* what 0: position in ms, 1: duration in ms; VOK_FAIL when closed, unknown or another what */
VOK_API int32_t VOK_CALL vok_dsinit(const HostScreen* owner, int32_t, int32_t, int32_t); /* sets up the sound device for the owner's window */
VOK_API int32_t VOK_CALL vok_dsplay(int32_t slot, const char* file, int32_t loop, int32_t); /* plays a WAV or Ogg Vorbis file on slot 0 to 3, looped when loop is 1 */
VOK_API int32_t VOK_CALL vok_dsstop(int32_t slot, int32_t, int32_t, int32_t);            /* stops the slot's newest sound */
VOK_API int32_t VOK_CALL vok_dsvol(int32_t slot, int32_t volume, int32_t, int32_t);      /* sets the slot's volume in 1/100 dB */
VOK_API int32_t VOK_CALL vok_dsclose(int32_t, int32_t, int32_t, int32_t);                /* gives the sounds and the device back */
VOK_API int32_t VOK_CALL vok_dsstat(int32_t slot, int32_t, int32_t, int32_t);            /* 1 while the slot's newest sound plays, 0 when not; VOK_FAIL for a bad slot or before vok_dsinit */
VOK_API int32_t VOK_CALL vok_dspan(int32_t slot, int32_t pan, int32_t, int32_t);         /* pans the newest sound, -10000 left .. 10000 right; VOK_FAIL outside */
VOK_API int32_t VOK_CALL vok_dsfreq(int32_t slot, int32_t rate, int32_t, int32_t);       /* plays the newest sound at 100..100000 samples a second, 0 its own rate; VOK_FAIL outside */
VOK_API int32_t VOK_CALL vok_dsload(int32_t id, const char* file, int32_t, int32_t);    /* loads a WAV or Ogg Vorbis file into bank entry 0 to 255: its length in ms, VOK_FAIL when it cannot */
VOK_API int32_t VOK_CALL vok_dsvoice(int32_t id, int32_t loop, int32_t volume, int32_t pan); /* starts a voice of the entry, looped when loop is 1: the voice's number (1 or more), VOK_FAIL for an empty entry or a value outside */
VOK_API int32_t VOK_CALL vok_dsvvol(int32_t voice, int32_t volume, int32_t, int32_t);    /* sets a voice's volume in 1/100 dB (0 full, -10000 silent); VOK_FAIL outside */
VOK_API int32_t VOK_CALL vok_dsvpan(int32_t voice, int32_t pan, int32_t, int32_t);       /* pans a voice, -10000 left .. 10000 right; VOK_FAIL outside */
VOK_API int32_t VOK_CALL vok_dsvfreq(int32_t voice, int32_t rate, int32_t, int32_t);     /* plays a voice at 100..100000 samples a second, 0 its own rate; VOK_FAIL outside */
VOK_API int32_t VOK_CALL vok_dsvstop(int32_t voice, int32_t, int32_t, int32_t);          /* stops a voice; -1 stops every voice of the bank */
VOK_API int32_t VOK_CALL vok_dsvstat(int32_t voice, int32_t, int32_t, int32_t);          /* 1 while the voice plays, 0 when it has ended, was stopped or is unknown */
VOK_API int32_t VOK_CALL vok_dsvmax(int32_t count, int32_t, int32_t, int32_t);           /* the most voices that sound at once, 1..256 (32 at load); the longest-playing give their place */
VOK_API int32_t VOK_CALL vok_dsfree(int32_t id, int32_t, int32_t, int32_t);              /* stops the entry's voices and gives its sound back */
VOK_API int32_t VOK_CALL vok_dminit(int32_t, int32_t, int32_t, int32_t);                 /* builds the music engine */
VOK_API int32_t VOK_CALL vok_dmplay(int32_t repeat, const char* file, int32_t masterVolume, int32_t); /* plays a music file, repeated when repeat is 1; VOK_VOLUME_OUT_OF_RANGE outside -100000..1000 */
VOK_API int32_t VOK_CALL vok_dmchg(int32_t repeat, const char* file, int32_t masterVolume, int32_t);  /* as vok_dmplay, after stopping everything */
VOK_API int32_t VOK_CALL vok_dmstop(int32_t, int32_t, int32_t, int32_t);                 /* silences the music; the file stays loaded */
VOK_API int32_t VOK_CALL vok_dmclose(int32_t, int32_t, int32_t, int32_t);                /* gives the music engine back; VOK_FAIL before any play */
VOK_API int32_t VOK_CALL vok_dmstat(int32_t, int32_t, int32_t, int32_t);                 /* 1 while the last played music plays, 0 when not; VOK_FAIL when the engine is not ready */

/* vok_tune.dll, vok_pix.dll, vok_duo.dll and vok_dx.dll: why the DLL's last command failed. */
VOK_API int32_t VOK_CALL vok_error(char* buffer, int32_t size, int32_t, int32_t);     /* the sentence into buffer, NUL-terminated and cut to size; its full length, 0 after a command that succeeded, VOK_FAIL for no buffer */

/* clang-format on */

#ifdef __cplusplus
}
#endif

#endif /* VOK_H */
