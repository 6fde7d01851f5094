#pragma once
// Every command takes four 32-bit arguments, removes them itself (stdcall) and returns a
// signed 32-bit result. The names are exported through each library's .def list alone:
// dllexport would add undecorated names as well.
#include <cstdint>

// The libraries' own code sees the public header's declarations without dllimport: it
// defines the commands, and its tests link them in or look them up by name. Each command
// header then redeclares its commands, so a definition that does not match the header's
// declaration does not compile.
#ifndef VOK_API
#define VOK_API
#endif
#include "include/vok.h"

#define VOK_COMMAND extern "C" int32_t VOK_CALL
