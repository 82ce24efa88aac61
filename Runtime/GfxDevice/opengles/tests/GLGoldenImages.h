#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

// The images the draw tests compare with: this project's own renderings on the
// software driver, kept as PNG beside the tests; QUARN_REGENERATE_GOLDEN_IMAGES=1
// writes them anew. A match: every channel within 1, at most 0.5 % of the pixels
// beyond (edges), the centre and the corners exact (the allowance only absorbs a
// driver update).

bool WriteGoldenPNG(const std::string& path, const std::vector<uint8_t>& rgba, int width, int height);
bool ReadGoldenPNG(const std::string& path, std::vector<uint8_t>& rgba, int& width, int& height);
// path: the image file (the caller resolves it with TestSourcePath).
::testing::AssertionResult MatchesGoldenImage(const std::string& path, const std::vector<uint8_t>& actual, int width, int height);
