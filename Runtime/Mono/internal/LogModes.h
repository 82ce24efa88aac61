#pragma once

// The log modes the scripting layer reports with.

#include <cstdint>

constexpr int32_t kLogError = 1;
constexpr int32_t kLogPlain = 4;
constexpr int32_t kLogWarning = 0x200;
