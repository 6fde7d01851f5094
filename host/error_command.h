#pragma once
// vok_error, in every library: why its last command failed.
#include <cstdint>

#include "host/export.h"

VOK_COMMAND vok_error(char* buffer, int32_t size, int32_t, int32_t);
