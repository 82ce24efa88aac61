#pragma once

#include "Runtime/utilities/EngineString.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstddef>
#include <cstdint>

// Native call stacks of the calling thread, as text (one line per frame, innermost
// first, in the C library's symbol-line form) or as captured addresses for later
// formatting. A frame in code generated at run time by the scripting runtime (a line
// holding "???", or an address in no loaded object) is described by the runtime once
// its root domain exists: its line becomes its first four characters, the
// replacement text "[Mono JITed code]" padded to 35 characters, and the runtime's
// description. Any thread.

// At most 128 frames; this function's own frame is never part of the text, and the
// given number of frames above it are skipped as well. Label String.
EngineString GetNativeStackTrace(int32_t skipFrames);
// Appends one line per frame after the skipped ones; the output is left unchanged
// when no symbol lines can be had.
void FormatStackFrames(void* const* frames, int32_t frameCount, int32_t skipFrames, EngineString& output);

// A captured trace: the frame addresses and their 32-bit hash.
struct NativeStackTrace
{
    dynamic_array<void*> frames;
    uint32_t hash = 0;
};

// Fills output with at most maximum - 1 frames above the skipped ones and a null
// entry after them; answers the hash of the kept frames (0 for none).
uint32_t CaptureStackFrames(void** output, int32_t maximum, int32_t skipFrames);
void CaptureNativeStackTrace(NativeStackTrace& trace, int32_t maximum, int32_t skipFrames);
// The record's frames formatted as GetNativeStackTrace formats a live stack.
EngineString FormatCapturedStackTrace(const NativeStackTrace& trace);
// The hash of a frame list: for each address, h = h ^ (h << 7) ^ (h >> 21) ^ its low
// 32 bits.
uint32_t HashStackFrames(void* const* frames, int32_t frameCount);

// The symbol lines of every frame (no skip, no replacement), cut to fit the buffer
// of bufferSize bytes and always terminated (nothing is written for a size of 0).
void WriteStackFramesToBuffer(char* buffer, size_t bufferSize, void* const* frames, int32_t frameCount);
// The symbol lines of the first maximumLines frames of the calling thread, each
// followed by a line feed, while room remains.
void PrintStackTraceToBuffer(char* buffer, int32_t bufferSize, int32_t maximumLines);

// One managed frame as the scripting runtime describes it.
struct ManagedStackFrameInfo
{
    int32_t line = 0;
    EngineString sourceFile;
    EngineString methodName;
    EngineString fullMethodName;
    EngineString imageName;
};
// The frames of the record that the scripting runtime describes, in order (label
// DynamicArray).
dynamic_array<ManagedStackFrameInfo> GetManagedStackFrames(const NativeStackTrace& trace);

// Describes a frame in code generated at run time: sets the description (without a
// line feed) and answers true, or answers false to keep the native line. Installed
// by the scripting runtime, which answers false until its root domain exists.
typedef bool (*GeneratedCodeFrameDescriber)(void* address, EngineString& line);
void SetGeneratedCodeFrameDescriber(GeneratedCodeFrameDescriber describer);
typedef bool (*ManagedStackFrameDescriber)(void* address, ManagedStackFrameInfo& info);
void SetManagedStackFrameDescriber(ManagedStackFrameDescriber describer);

// Tests: the symbol-line source in place of the C library's backtrace_symbols (the
// array is released with free); null restores it.
typedef char** (*StackSymbolsFunction)(void* const* frames, int count);
void SetStackSymbolsFunction(StackSymbolsFunction function);
