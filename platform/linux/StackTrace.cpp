#include "platform/linux/StackTrace.h"

#include <libunwind.h>

#include <atomic>
#include <dlfcn.h>
#include <cinttypes>
#include <cstdio>

namespace
{
constexpr int kMaxStackFrames = 128;

std::atomic<GeneratedCodeFrameDescriber> s_GeneratedCodeFrameDescriber{nullptr};

// One frame in the layout of the C library's backtrace_symbols:
// "object(symbol+0xoffset) [0xaddress]", with "+0xoffset" from the object's base
// when no exported symbol covers the address.
void AppendFrame(EngineString& text, void* address)
{
    Dl_info info;
    if (dladdr(address, &info) == 0 || info.dli_fname == nullptr)
    {
        GeneratedCodeFrameDescriber describer = s_GeneratedCodeFrameDescriber.load(std::memory_order_acquire);
        EngineString line;
        text.append(describer != nullptr && describer(address, line) ? line.c_str() : "(managed code)");
        text.push_back('\n');
        return;
    }

    const uintptr_t pc = reinterpret_cast<uintptr_t>(address);
    const char* symbol = info.dli_sname != nullptr ? info.dli_sname : "";
    const uintptr_t base = reinterpret_cast<uintptr_t>(info.dli_sname != nullptr ? info.dli_saddr : info.dli_fbase);

    char numbers[64];
    text.append(info.dli_fname);
    text.push_back('(');
    text.append(symbol);
    snprintf(numbers, sizeof(numbers), "+0x%" PRIxPTR ") [0x%" PRIxPTR "]\n", pc - base, pc);
    text.append(numbers);
}
} // namespace

void SetGeneratedCodeFrameDescriber(GeneratedCodeFrameDescriber describer)
{
    s_GeneratedCodeFrameDescriber.store(describer, std::memory_order_release);
}

// Not inlined, so that its own frame is always the innermost captured one.
__attribute__((noinline)) EngineString GetNativeStackTrace(int32_t skipFrames)
{
    void* frames[kMaxStackFrames];
    const int count = unw_backtrace(frames, kMaxStackFrames);

    EngineString text;
    const int64_t first = 1 + (skipFrames > 0 ? int64_t(skipFrames) : 0);
    for (int64_t i = first; i < count; ++i)
        AppendFrame(text, frames[i]);
    return text;
}
