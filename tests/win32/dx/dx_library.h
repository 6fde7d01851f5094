#pragma once
// Loads a fresh copy of vok_dx.dll, so that every test starts from the state the library
// has when the host loads it, and finds its commands by their exported names.
#include <cstdint>
#include <string>

#include <windows.h>

namespace vok::test {

using Command = int32_t(__stdcall*)(intptr_t, intptr_t, intptr_t, intptr_t);

inline bool underWine() {
    const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

struct DxLibrary {
    HMODULE module = nullptr;
    bool allFound = true;
    Command dwinit{}, dwplay{}, dwstop{}, dwcheck{}, dwsize{}, dwview{}, dwvol{}, dwclose{};
    Command dsinit{}, dsplay{}, dsstop{}, dsvol{}, dsclose{};
    Command dminit{}, dmplay{}, dmchg{}, dmstop{}, dmclose{};
    Command dsstat{}, dspan{}, dsfreq{}, dmstat{}, dwpos{};
    Command dsload{}, dsvoice{}, dsvvol{}, dsvpan{}, dsvfreq{}, dsvstop{}, dsvstat{}, dsvmax{};
    Command dsfree{}, error{};

    DxLibrary() {
        module = LoadLibraryA("vok_dx.dll");
        if (module == nullptr) {
            return;
        }
        struct Entry {
            Command* slot;
            const char* name;
        } entries[] = {
            {&dwinit, "_vok_dwinit@16"},   {&dwplay, "_vok_dwplay@16"},
            {&dwstop, "_vok_dwstop@16"},   {&dwcheck, "_vok_dwcheck@16"},
            {&dwsize, "_vok_dwsize@16"},   {&dwview, "_vok_dwview@16"},
            {&dwvol, "_vok_dwvol@16"},     {&dwclose, "_vok_dwclose@16"},
            {&dsinit, "_vok_dsinit@16"},   {&dsplay, "_vok_dsplay@16"},
            {&dsstop, "_vok_dsstop@16"},   {&dsvol, "_vok_dsvol@16"},
            {&dsclose, "_vok_dsclose@16"}, {&dminit, "_vok_dminit@16"},
            {&dmplay, "_vok_dmplay@16"},   {&dmchg, "_vok_dmchg@16"},
            {&dmstop, "_vok_dmstop@16"},   {&dmclose, "_vok_dmclose@16"},
            {&dsstat, "_vok_dsstat@16"},   {&dspan, "_vok_dspan@16"},
            {&dsfreq, "_vok_dsfreq@16"},   {&dmstat, "_vok_dmstat@16"},
            {&dwpos, "_vok_dwpos@16"},     {&dsload, "_vok_dsload@16"},
            {&dsvoice, "_vok_dsvoice@16"}, {&dsvvol, "_vok_dsvvol@16"},
            {&dsvpan, "_vok_dsvpan@16"},   {&dsvfreq, "_vok_dsvfreq@16"},
            {&dsvstop, "_vok_dsvstop@16"}, {&dsvstat, "_vok_dsvstat@16"},
            {&dsvmax, "_vok_dsvmax@16"},   {&dsfree, "_vok_dsfree@16"},
            {&error, "_vok_error@16"},
        };
        for (const Entry& entry : entries) {
            *entry.slot = reinterpret_cast<Command>(
                reinterpret_cast<void*>(GetProcAddress(module, entry.name)));
            allFound = allFound && *entry.slot != nullptr;
        }
    }
    ~DxLibrary() {
        if (module != nullptr) {
            FreeLibrary(module);
        }
    }
    DxLibrary(const DxLibrary&) = delete;
    DxLibrary& operator=(const DxLibrary&) = delete;

    bool complete() const { return module != nullptr && allFound; }
    // What vok_error says of the last command.
    std::string lastError() const {
        char text[600] = {};
        return error(reinterpret_cast<intptr_t>(text), sizeof text, 0, 0) >= 0 ? text
                                                                               : "(no sentence)";
    }
};

inline intptr_t arg(const void* pointer) {
    return reinterpret_cast<intptr_t>(pointer);
}

} // namespace vok::test
