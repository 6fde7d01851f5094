#pragma once
// Inspection of the native SetProcessInformation stand-in: every call it was given.
#include <cstdint>
#include <vector>

namespace vok::native {

struct ProcessInformationCall {
    int informationClass;
    std::vector<uint8_t> information;
};

std::vector<ProcessInformationCall> processInformationCalls();
// Whether findSetProcessInformation finds the function (a system that has it); true at first.
void processInformationAvailable(bool available);

} // namespace vok::native
