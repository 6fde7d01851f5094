// Native stand-in of SetProcessInformation: records what it is asked.
#include <cstring>
#include <mutex>

#include "platform/native_process.h"
#include "platform/process_power.h"

namespace {

struct Record {
    std::mutex m;
    std::vector<vok::native::ProcessInformationCall> calls;
    bool available = true;
};

Record& record() {
    static Record* r = new Record;
    return *r;
}

BOOL setProcessInformation(HANDLE, int informationClass, void* information, DWORD size) {
    Record& r = record();
    std::lock_guard lk(r.m);
    const auto* p = static_cast<const uint8_t*>(information);
    r.calls.push_back({informationClass, std::vector<uint8_t>(p, p + size)});
    return 1;
}

} // namespace

HANDLE GetCurrentProcess() {
    return reinterpret_cast<HANDLE>(intptr_t(-1));
}

namespace vok {

SetProcessInformationFn findSetProcessInformation() {
    Record& r = record();
    std::lock_guard lk(r.m);
    return r.available ? setProcessInformation : nullptr;
}

namespace native {

std::vector<ProcessInformationCall> processInformationCalls() {
    Record& r = record();
    std::lock_guard lk(r.m);
    return r.calls;
}

void processInformationAvailable(bool available) {
    Record& r = record();
    std::lock_guard lk(r.m);
    r.available = available;
}

} // namespace native
} // namespace vok
