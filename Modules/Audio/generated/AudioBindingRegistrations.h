#pragma once

// The registrations of the audio module's script calls, one per binding file.
// RegisterAudioModuleInternalCalls runs them all; the module puts it in the engine's
// binding registration list.

void RegisterAudioModuleInternalCalls();

void RegisterBindings_AudioSettings();
void RegisterBindings_AudioClip();
void RegisterBindings_AudioListener();
void RegisterBindings_AudioFilters();
void RegisterBindings_AudioReverbZone();
void RegisterBindings_Microphone();
void RegisterBindings_MovieTexture();
void RegisterBindings_WebCamTexture();
void RegisterBindings_AudioRenderer();
void RegisterBindings_AudioSource();
void RegisterBindings_AudioMixer();
void RegisterBindings_AudioPlayableOutput();
void RegisterBindings_AudioClipPlayable();
void RegisterBindings_AudioMixerPlayable();
void RegisterBindings_AudioPlayableGraphExtensions();
