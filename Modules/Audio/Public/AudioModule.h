#pragma once

#include <cstdint>

// The audio module's entries of the player-loop table.
constexpr int32_t kPlayerLoopAudioFixedUpdate = 40;   // fixed-step block, before the scripts' FixedUpdate
constexpr int32_t kPlayerLoopAudioUpdate = 78;        // update block, after the UI canvases
constexpr int32_t kPlayerLoopVideoTextureUpdate = 92; // late in the update block, before rendering

// The stages: the fixed-step update only while the world plays; the video textures
// only with graphics on a valid device.
void AudioFixedUpdateStage();
void AudioUpdateStage();
void VideoTextureUpdateStage();

// Registers the module's classes (module "Audio") and its three module callbacks:
// internal calls, initialise (the module interface and the stages) and clean-up.
void RegisterAudioModule();
