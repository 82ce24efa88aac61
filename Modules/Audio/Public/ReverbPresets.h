#pragma once

#include <cstdint>

// The built-in reverb presets (0 off, 1 generic, 2 padded cell, 3 room, 4 bathroom,
// ...), shared by the reverb filter and the reverb zones: the columns each copies into
// its own values. Every preset also has a low-frequency room level of 0 and
// references of 5000 Hz (high) and 250 Hz (low). Levels are in millibels.
struct ReverbPreset
{
    int32_t room, roomHF;
    float decayTime, decayHFRatio;
    int32_t reflections;
    float reflectionsDelay;
    int32_t reverb;
    float reverbDelay, diffusion, density;
};

constexpr int32_t kReverbPresetCount = 27;
extern const ReverbPreset kReverbPresets[kReverbPresetCount];
