/*
 * Turns call stacks into text, hashes and managed frame records. libunwind supplies the addresses,
 * StackSymbols the lines of text, and AppendFrames joins them with the runtime's descriptions.
 * Three atomic function pointers hold the replaceable parts and may be null; the release stores
 * and acquire loads make what an installer prepared beforehand visible to the thread that uses the
 * pointer. Skip counts rely on the exact chain of calls, so functions that count their own frame
 * must not be inlined.
 */
#include "platform/linux/threads/StackTrace.h"

#include "Runtime/memory/Allocation.h"

#include <libunwind.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <execinfo.h>

namespace
{
constexpr int kMaxStackFrames = 128;
// With 8-byte pointers this is room for 249 entries; larger requests go to the heap.
constexpr size_t kStackWorkingBytes = 1992;
const char kJITedCodeText[] = "[Mono JITed code]                  ";
static_assert(sizeof(kJITedCodeText) - 1 == 35, "the replacement text is 35 characters");

std::atomic<GeneratedCodeFrameDescriber> s_GeneratedCodeFrameDescriber{nullptr};
std::atomic<ManagedStackFrameDescriber> s_ManagedStackFrameDescriber{nullptr};
std::atomic<StackSymbolsFunction> s_StackSymbols{nullptr};

// The result from either source is released with a single free of the array, not line by line.
char** StackSymbols(void* const* frames, int count)
{
    StackSymbolsFunction function = s_StackSymbols.load(std::memory_order_acquire);
    return function != nullptr ? function(frames, count) : backtrace_symbols(frames, count);
}

// The C library writes a frame outside every loaded object as "[0x...]", the
// symbol tables of other systems as "???": either marks code generated at run time.
bool IsGeneratedCodeFrame(const EngineString& line, void* address)
{
    if (line.size() >= 3 && line.find("???") != EngineString::npos)
        return true;
    // Reached when the text settles nothing: dladdr returns 0 for an address in no loaded object.
    Dl_info info;
    return dladdr(address, &info) == 0 || info.dli_fname == nullptr;
}

void AppendFrames(void* const* frames, int32_t count, int32_t skip, bool describe, EngineString& output)
{
    if (count <= 0)
        return;
    char** lines = StackSymbols(frames, count);
    if (lines == nullptr)
        return;
    // Loaded once, so that one trace uses one describer even if another is installed meanwhile.
    GeneratedCodeFrameDescriber describer = describe ? s_GeneratedCodeFrameDescriber.load(std::memory_order_acquire) : nullptr;
    EngineString line(kMemTempAlloc);
    EngineString description(kMemTempAlloc);
    for (int32_t i = 0; i < count; ++i)
    {
        // Comes before the null check, so a frame without a line still uses up one skip.
        if (skip > 0)
        {
            --skip;
            continue;
        }
        if (lines[i] == nullptr)
            continue;
        line.assign(lines[i]);
        if (describer != nullptr && IsGeneratedCodeFrame(line, frames[i]))
        {
            description.clear();
            if (describer(frames[i], description))
            {
                line.resize(line.size() < 4 ? line.size() : 4);
                line.append(kJITedCodeText);
                line.append(description);
            }
        }
        output.append(line);
        output.push_back('\n');
    }
    free(lines);
}
} // namespace

void SetGeneratedCodeFrameDescriber(GeneratedCodeFrameDescriber describer)
{
    s_GeneratedCodeFrameDescriber.store(describer, std::memory_order_release);
}

void SetManagedStackFrameDescriber(ManagedStackFrameDescriber describer)
{
    s_ManagedStackFrameDescriber.store(describer, std::memory_order_release);
}

void SetStackSymbolsFunction(StackSymbolsFunction function)
{
    s_StackSymbols.store(function, std::memory_order_release);
}

void FormatStackFrames(void* const* frames, int32_t frameCount, int32_t skipFrames, EngineString& output)
{
    AppendFrames(frames, frameCount, skipFrames, true, output);
}

// Not inlined, so that its own frame is always the innermost captured one.
__attribute__((noinline)) EngineString GetNativeStackTrace(int32_t skipFrames)
{
    void* frames[kMaxStackFrames];
    const int count = unw_backtrace(frames, kMaxStackFrames);
    EngineString text(kMemString);
    // The 1 is this function's own frame. The sum is 64-bit so that the largest skipFrames cannot
    // overflow; once it is below count it fits 32 bits again. A failed walk, with count 0 or less,
    // leaves the text empty.
    const int64_t skip = 1 + (skipFrames > 0 ? int64_t(skipFrames) : 0);
    if (skip < count)
        FormatStackFrames(frames, count, int32_t(skip), text);
    return text;
}

uint32_t HashStackFrames(void* const* frames, int32_t frameCount)
{
    uint32_t hash = 0;
    // Order matters: 0x42 then 0x1 gives 0x42 ^ 0x2100 ^ 0x1 = 0x2143, but 0x1 then 0x42 gives
    // 0xC3.
    for (int32_t i = 0; i < frameCount; ++i)
        hash = hash ^ (hash << 7) ^ (hash >> 21) ^ uint32_t(reinterpret_cast<uintptr_t>(frames[i]));
    return hash;
}

__attribute__((noinline)) uint32_t CaptureStackFrames(void** output, int32_t maximum, int32_t skipFrames)
{
    if (maximum <= 0)
        return 0;
    // One more frame skipped: this function's own.
    const int32_t skip = (skipFrames > 0 ? skipFrames : 0) + 1;
    // For maximum 16 and skipFrames 0, skip is 1: there are 17 slots, at most 16 frames are walked
    // and at most 15 are kept.
    const size_t entries = size_t(maximum) + size_t(skip);
    void* local[kStackWorkingBytes / sizeof(void*)];
    const bool onStack = entries * sizeof(void*) <= kStackWorkingBytes;
    void** working = onStack ? local : static_cast<void**>(MallocWithLabel(entries * sizeof(void*), alignof(void*), kMemTempAlloc));
    const int walked = unw_backtrace(working, int(maximum - 1 + skip));
    // A stack shorter than the skip, or a negative error from the walk, keeps nothing.
    const int32_t kept = walked - skip > 0 ? walked - skip : 0;
    for (int32_t i = 0; i < kept; ++i)
        output[i] = working[skip + i];
    // kept is at most maximum - 1, so the terminator fits. CaptureNativeStackTrace finds its count
    // by this null.
    output[kept] = nullptr;
    const uint32_t hash = HashStackFrames(output, kept);
    if (!onStack)
        FreeWithLabel(working, kMemTempAlloc);
    return hash;
}

__attribute__((noinline)) void CaptureNativeStackTrace(NativeStackTrace& trace, int32_t maximum, int32_t skipFrames)
{
    if (maximum <= 0)
        return;
    void* local[kStackWorkingBytes / sizeof(void*)];
    const bool onStack = size_t(maximum) * sizeof(void*) <= kStackWorkingBytes;
    void** working = onStack ? local : static_cast<void**>(MallocWithLabel(size_t(maximum) * sizeof(void*), alignof(void*), kMemTempAlloc));
    // One more frame skipped: this function's own.
    trace.hash = CaptureStackFrames(working, maximum, skipFrames + 1);
    int32_t count = 0;
    while (working[count] != nullptr)
        ++count;
    trace.frames.reserve(trace.frames.size() + size_t(count));
    // Frames are appended while the hash is replaced, so the two match only if the trace came in
    // empty.
    trace.frames.insert(trace.frames.end(), working, working + count);
    if (!onStack)
        FreeWithLabel(working, kMemTempAlloc);
}

EngineString FormatCapturedStackTrace(const NativeStackTrace& trace)
{
    EngineString text(kMemString);
    // Skips nothing, because the capture has already dropped the unwanted frames.
    FormatStackFrames(trace.frames.data(), int32_t(trace.frames.size()), 0, text);
    return text;
}

void WriteStackFramesToBuffer(char* buffer, size_t bufferSize, void* const* frames, int32_t frameCount)
{
    if (bufferSize == 0)
        return;
    EngineString text(kMemTempAlloc);
    AppendFrames(frames, frameCount, 0, false, text);
    // The early return for size 0 keeps bufferSize - 1 from wrapping round. A 12-byte buffer takes
    // 11 characters and the terminator.
    const size_t length = text.size() < bufferSize - 1 ? text.size() : bufferSize - 1;
    memcpy(buffer, text.c_str(), length);
    buffer[length] = '\0';
}

void PrintStackTraceToBuffer(char* buffer, int32_t bufferSize, int32_t maximumLines)
{
    void* frames[kMaxStackFrames];
    const int count = unw_backtrace(frames, kMaxStackFrames);
    if (count <= 0 || maximumLines <= 0 || bufferSize <= 0)
        return;
    char** lines = StackSymbols(frames, count);
    if (lines == nullptr)
        return;
    const int limit = maximumLines < count ? maximumLines : count;
    char* position = buffer;
    int64_t remaining = bufferSize;
    for (int i = 0; i < limit && remaining > 0; ++i)
    {
        const int written = snprintf(position, size_t(remaining), "%s\n", lines[i] != nullptr ? lines[i] : "");
        if (written < 0)
            break;
        // snprintf returns the length it wanted, not what it wrote. On a cut line the position
        // therefore moves only by the room left, and remaining drops to 0 or below, which ends the
        // loop.
        position += written < remaining ? written : remaining;
        remaining -= written;
    }
    free(lines);
}

dynamic_array<ManagedStackFrameInfo> GetManagedStackFrames(const NativeStackTrace& trace)
{
    dynamic_array<ManagedStackFrameInfo> frames(kMemDynamicArray);
    ManagedStackFrameDescriber describer = s_ManagedStackFrameDescriber.load(std::memory_order_acquire);
    if (describer == nullptr)
        return frames;
    for (void* address : trace.frames)
    {
        ManagedStackFrameInfo info;
        // Frames the describer declines are left out, so the result can be shorter than the trace.
        if (describer(address, info))
            frames.push_back(info);
    }
    return frames;
}
