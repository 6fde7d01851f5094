// Native stand-ins of the system's instrument-set places: a Wine or Windows of the test's
// choosing, with a record of what was asked.
#include <cstring>
#include <mutex>

#include "platform/native_system_sounds.h"
#include "platform/system_sounds.h"

namespace {

struct State {
    std::mutex m;
    bool wine = false;
    std::string wineRoot, directory;
    std::vector<std::string> asked;
};

State& state() {
    static State* s = new State;
    return *s;
}

bool copyOut(const std::string& s, char* out, size_t size) {
    if (s.empty() || s.size() + 1 > size) return false;
    std::memcpy(out, s.c_str(), s.size() + 1);
    return true;
}

} // namespace

namespace vok {

bool runsUnderWine() {
    State& s = state();
    std::lock_guard lk(s.m);
    return s.wine;
}

bool wineDosFileName(const char* unixPath, char* out, size_t size) {
    State& s = state();
    std::lock_guard lk(s.m);
    if (!s.wine) return false;
    s.asked.push_back(unixPath);
    return copyOut(s.wineRoot + unixPath, out, size);
}

bool systemDirectory(char* out, size_t size) {
    State& s = state();
    std::lock_guard lk(s.m);
    s.asked.push_back("<system>");
    return copyOut(s.directory, out, size);
}

namespace native {

void systemSoundsRestart() {
    State& s = state();
    std::lock_guard lk(s.m);
    s.wine = false;
    s.wineRoot.clear();
    s.directory.clear();
    s.asked.clear();
}

void systemSoundsWine(const std::string& root) {
    State& s = state();
    std::lock_guard lk(s.m);
    s.wine = true;
    s.wineRoot = root;
}

void systemSoundsDirectory(const std::string& directory) {
    State& s = state();
    std::lock_guard lk(s.m);
    s.directory = directory;
}

std::vector<std::string> systemSoundsAsked() {
    State& s = state();
    std::lock_guard lk(s.m);
    return s.asked;
}

} // namespace native
} // namespace vok
