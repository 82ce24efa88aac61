#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The "streamed" set: "streamed.assets", a serialized file of one Cubemap "streamed-sky"
// (8 × 8 RGBA32 faces, not readable) whose record keeps no pixel bytes, and
// "streamed.resS", the six faces' bytes its stream data names. The stored path is
// "streamed.resS" unless streamPath is given. Returns the written names, empty on
// failure.
std::vector<std::string> WriteStreamedFixtureSet(const std::string& folder, const std::string& streamPath);

class Cubemap;
// The set's cube, a new run-time object the caller deletes; null when it cannot be made.
Cubemap* MakeStreamedFixtureCubemap(const std::string& streamPath, uint32_t streamSize);
