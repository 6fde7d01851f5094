#pragma once
// Control of the native stand-ins of system_sounds.h, and what they were asked.
#include <string>
#include <vector>

namespace vok::native {

// Not Wine, and no system folder: the state at start.
void systemSoundsRestart();
// Under "Wine", each Unix path maps to `root` followed by the path itself.
void systemSoundsWine(const std::string& root);
void systemSoundsDirectory(const std::string& directory);
// Every Unix path wineDosFileName was asked to map, and every systemDirectory call as
// "<system>", in order.
std::vector<std::string> systemSoundsAsked();

} // namespace vok::native
