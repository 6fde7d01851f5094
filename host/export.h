#pragma once
// Every command takes four 32-bit arguments, removes them itself (stdcall) and returns a
// signed 32-bit result. The names are exported through each library's .def list alone:
// dllexport would add undecorated names as well.
#include <cstdint>

#if defined(_WIN32)
#define VOK_STDCALL __stdcall
#else
#define VOK_STDCALL
#endif

#define VOK_COMMAND extern "C" int32_t VOK_STDCALL
