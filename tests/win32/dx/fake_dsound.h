#pragma once
// Control of the recording stand-in for dsound.dll that the sound-slot tests load in
// place of the system's. Objects are numbered in the order they are made, from 1.
#include <cstdint>

#include <windows.h>

extern "C" {
// Forgets every call, rule and object count (objects still alive stay alive).
void fakeds_reset();
// Makes the nth call (counted from 1 after the last reset) of a method fail.
void fakeds_fail(const char* method, int nth);
// Lock hands out a first region of this many bytes and the rest as a second region.
void fakeds_splitLock(uint32_t firstBytes);
int fakeds_count();
const char* fakeds_call(int index);
// Objects with references left.
int fakeds_live();
// What GetStatus reports for object id from now on.
void fakeds_setStatus(int id, DWORD status);
// The bytes of a secondary buffer and the format it was made with.
const uint8_t* fakeds_data(int id, uint32_t* size);
const uint8_t* fakeds_format(int id, uint32_t* size);
}
