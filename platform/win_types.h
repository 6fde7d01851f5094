#pragma once
// The few Windows base types the portable code names. On Win32 they are the system's;
// natively the stand-ins of this folder use these definitions.
#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <cstdint>

using BYTE = uint8_t;
using WORD = uint16_t;
using DWORD = uint32_t;
using UINT = unsigned int;
using LONG = int32_t;
using BOOL = int;
using HRESULT = int32_t;
using DWORD_PTR = uintptr_t;
using UINT_PTR = uintptr_t;
using LPSTR = char*;
using LPCSTR = const char*;
using HPSTR = char*;
using FOURCC = DWORD;

struct HDC__;
using HDC = HDC__*;
struct HWND__;
using HWND = HWND__*;

// Shared by the winmm stand-ins (MIDI and timers, buffered file input).
using MMRESULT = UINT;
constexpr MMRESULT MMSYSERR_NOERROR = 0;

constexpr HRESULT S_OK = 0;
constexpr HRESULT E_FAIL = HRESULT(0x80004005u);
constexpr unsigned MAX_PATH = 260;
#endif
