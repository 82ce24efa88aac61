#pragma once

#include <cstddef>
#include <cstdint>

// The shader level scripts read (20, 25, 30, 35, 40, 45, 46 or 50) from the
// capabilities' shader capability bits.
int32_t ShaderLevelFromCapabilityBits(uint32_t bits);

// Whether a uniform the driver reports is an array: more than one element, or a
// name longer than 3 characters that ends in "[0]" (then the first-element flag,
// written when not null, is true).
bool IsArrayUniformName(const char* name, size_t length, int elementCount, bool* outFirstElement);
