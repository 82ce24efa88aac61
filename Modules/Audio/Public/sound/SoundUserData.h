#pragma once

#include <cstdint>

// The user data the sound layer hands the audio kit for its sounds and voices, so
// that a kit callback gets back from a kit object to the engine object. The tag is the
// CRC-32 of the type text; a consumer uses the owner only when the tag is the one of
// the type it expects.
struct SoundUserDataGeneric
{
    uint32_t typeTag;
    void* owner;
    const char* typeText;
};

// The type texts and their tags (computed once, on first use).
extern const char kSoundInstanceUserDataText[];
extern const char kSoundChannelUserDataText[];
uint32_t GetSoundInstanceUserDataTag();
uint32_t GetSoundChannelUserDataTag();

// Logs "Function %s may only be called from main thread!" as an error when called
// from another thread; the caller goes on.
void AssertMainThread(const char* signature);

// The common report of a failed kit call: "%s(%d) : Error executing %s (%s)" with the
// source path, the line, the call's text and the kit's text of the result, logged as
// an error. Nothing for result 0.
void ReportKitError(const char* sourcePath, int line, const char* callText, int32_t result);
