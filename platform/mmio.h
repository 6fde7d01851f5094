#pragma once
// Buffered RIFF file input. On Win32 the system's winmm; natively a stand-in over stdio
// (native_mmio.cpp) with the same record layouts, flags and results for the calls the
// WAV reader makes.
#include "platform/win_types.h"

#if defined(_WIN32)
#include <mmsystem.h>
#else
#include <cstddef>
#include <cstdint>
#include <cstdio> // SEEK_SET, SEEK_CUR, SEEK_END

struct HMMIO__;
using HMMIO = HMMIO__*;

constexpr FOURCC mmioFOURCC(char a, char b, char c, char d) {
    return FOURCC(uint8_t(a)) | (FOURCC(uint8_t(b)) << 8) | (FOURCC(uint8_t(c)) << 16) |
           (FOURCC(uint8_t(d)) << 24);
}

constexpr FOURCC FOURCC_RIFF = mmioFOURCC('R', 'I', 'F', 'F');
constexpr FOURCC FOURCC_LIST = mmioFOURCC('L', 'I', 'S', 'T');

constexpr MMRESULT MMSYSERR_INVALHANDLE = 5;
constexpr MMRESULT MMSYSERR_INVALPARAM = 11;
constexpr MMRESULT MMIOERR_FILENOTFOUND = 257;
constexpr MMRESULT MMIOERR_OUTOFMEMORY = 258;
constexpr MMRESULT MMIOERR_CANNOTOPEN = 259;
constexpr MMRESULT MMIOERR_CANNOTREAD = 261;
constexpr MMRESULT MMIOERR_CHUNKNOTFOUND = 265;
constexpr MMRESULT MMIOERR_UNBUFFERED = 266;

constexpr DWORD MMIO_READ = 0x00000000;
constexpr DWORD MMIO_ALLOCBUF = 0x00010000;

using LPMMIOPROC = LONG (*)(LPSTR message, UINT, DWORD_PTR, DWORD_PTR);

struct MMIOINFO {
    DWORD dwFlags;
    FOURCC fccIOProc;
    LPMMIOPROC pIOProc;
    UINT wErrorRet;
    void* htask;
    LONG cchBuffer;   // size of the read buffer
    HPSTR pchBuffer;  // start of the read buffer
    HPSTR pchNext;    // next byte to take
    HPSTR pchEndRead; // end of the valid bytes
    HPSTR pchEndWrite;
    LONG lBufOffset;  // file offset of pchBuffer
    LONG lDiskOffset; // where the file itself stands
    DWORD adwInfo[3];
    DWORD dwReserved1;
    DWORD dwReserved2;
    HMMIO hmmio;
};
using LPMMIOINFO = MMIOINFO*;
using LPCMMIOINFO = const MMIOINFO*;

struct MMCKINFO {
    FOURCC ckid;
    DWORD cksize;
    FOURCC fccType;
    DWORD dwDataOffset;
    DWORD dwFlags;
};
using LPMMCKINFO = MMCKINFO*;
using LPCMMCKINFO = const MMCKINFO*;

#pragma pack(push, 1)
struct WAVEFORMATEX {
    WORD wFormatTag;
    WORD nChannels;
    DWORD nSamplesPerSec;
    DWORD nAvgBytesPerSec;
    WORD nBlockAlign;
    WORD wBitsPerSample;
    WORD cbSize;
};
#pragma pack(pop)

constexpr WORD WAVE_FORMAT_PCM = 1;

HMMIO mmioOpenA(LPSTR fileName, LPMMIOINFO info, DWORD flags);
MMRESULT mmioClose(HMMIO file, UINT flags);
LONG mmioRead(HMMIO file, HPSTR dest, LONG count);
LONG mmioSeek(HMMIO file, LONG offset, int origin);
MMRESULT mmioDescend(HMMIO file, LPMMCKINFO chunk, LPCMMCKINFO parent, UINT flags);
MMRESULT mmioGetInfo(HMMIO file, LPMMIOINFO info, UINT flags);
MMRESULT mmioSetInfo(HMMIO file, LPCMMIOINFO info, UINT flags);
MMRESULT mmioAdvance(HMMIO file, LPMMIOINFO info, UINT flags);
// Only (nullptr, 0): the file is unbuffered from then on.
MMRESULT mmioSetBuffer(HMMIO file, LPSTR buffer, LONG bytes, UINT flags);

namespace vok::native {
// Size of the stand-in's read buffer for files opened from now on; tests and the fuzzer
// make it tiny to force many refills.
constexpr LONG kMmioBufferSize = 64 * 1024;
void setMmioBufferSize(LONG bytes);
// Files the stand-in holds open right now; lets tests prove that every path closes.
int mmioOpenFiles();
} // namespace vok::native
#endif

static_assert(sizeof(WAVEFORMATEX) == 18, "the format header is 18 packed bytes");
