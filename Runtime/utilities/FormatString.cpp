#include "Runtime/utilities/FormatString.h"

#include "Runtime/memory/Allocation.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace
{
// Formatted strings are built on the stack first; longer output is cut to fit.
constexpr size_t kFormatBufferSize = 10240;

// Placeholder outputs below this size (terminator included) are expanded on the
// stack; larger ones take a temporary heap block.
constexpr size_t kPlaceholderStackBufferSize = 2000;

constexpr int kMaxPlaceholderArguments = 10;

struct PlaceholderArguments
{
    const char* texts[kMaxPlaceholderArguments];
    uint64_t lengths[kMaxPlaceholderArguments];
    int32_t count;
    // Length of the expanded output including its terminator.
    uint64_t resultLength;
};

EngineString FormatIntoStackBuffer(MemoryLabel label, const char* format, va_list args) __attribute__((format(printf, 2, 0)));

EngineString FormatIntoStackBuffer(MemoryLabel label, const char* format, va_list args)
{
    char buffer[kFormatBufferSize];
    const int written = VsnPrintf(buffer, sizeof(buffer), format, args);
    size_t length = 0;
    if (written > 0)
        length = size_t(written) < kFormatBufferSize ? size_t(written) : kFormatBufferSize - 1;
    return EngineString(buffer, length, label);
}

// Sequential writer that only counts when it has no buffer, so measuring and
// expanding share one walk.
class PlaceholderOutput
{
public:
    explicit PlaceholderOutput(char* buffer) : m_Buffer(buffer) {}

    void Put(char c)
    {
        if (m_Buffer != nullptr)
            m_Buffer[m_Length] = c;
        ++m_Length;
    }

    void Put(const char* text, size_t length)
    {
        if (m_Buffer != nullptr)
            std::memcpy(m_Buffer + m_Length, text, length);
        m_Length += length;
    }

    size_t GetLength() const { return m_Length; }

private:
    char* m_Buffer;
    size_t m_Length = 0;
};

// Expands the placeholders of format into output (or only measures when output
// is null) and stores the length including the terminator in the record.
void ExpandPlaceholders(const char* format, PlaceholderArguments& args, char* output)
{
    PlaceholderOutput out(output);
    const char* p = format;
    while (*p != 0)
    {
        const char c = *p;
        if (c == '}')
        {
            // "}}" collapses to one brace; a single one is copied as it is.
            out.Put('}');
            p += p[1] == '}' ? 2 : 1;
            continue;
        }
        if (c != '{')
        {
            out.Put(c);
            ++p;
            continue;
        }

        const char next = p[1];
        if (next == '{')
        {
            out.Put('{');
            p += 2;
            continue;
        }

        const char* groupStart = p + 1;
        const char* close = std::strchr(groupStart, '}');
        const unsigned digit = uint8_t(next - '0');
        if (digit < 10u && int32_t(digit) < args.count)
        {
            out.Put(args.texts[digit], size_t(args.lengths[digit]));
        }
        else if (digit < 10u)
        {
            // Unknown argument: keep the placeholder visible, closed even when the
            // format ends inside it.
            const size_t groupLength = close != nullptr ? size_t(close - groupStart) : std::strlen(groupStart);
            out.Put('{');
            out.Put(groupStart, groupLength);
            out.Put('}');
            if (close == nullptr)
                break;
            p = close + 1;
            continue;
        }
        // A used or unparsable group is dropped up to its closing brace; an
        // unclosed one ends the expansion.
        if (close == nullptr)
            break;
        p = close + 1;
    }
    out.Put('\0');
    args.resultLength = out.GetLength();
}
} // namespace

int VsnPrintf(char* buffer, size_t size, const char* format, va_list args)
{
    va_list copy;
    va_copy(copy, args);
    const int result = std::vsnprintf(buffer, size, format, copy);
    va_end(copy);
    return result;
}

int SnPrintf(char* buffer, size_t size, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const int result = VsnPrintf(buffer, size, format, args);
    va_end(args);
    return result;
}

int VsnPrintfLength(const char* format, va_list args)
{
    const int result = VsnPrintf(nullptr, 0, format, args);
    return result < 0 ? -1 : result;
}

EngineString FormatStringV(const char* format, va_list args)
{
    return FormatIntoStackBuffer(kMemString, format, args);
}

EngineString FormatString(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    EngineString result = FormatIntoStackBuffer(kMemString, format, args);
    va_end(args);
    return result;
}

EngineString FormatStringFixedBuffer(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    EngineString result = FormatIntoStackBuffer(kMemTempAlloc, format, args);
    va_end(args);
    return result;
}

EngineString FormatPlaceholders(const char* format, ...)
{
    PlaceholderArguments args;
    args.count = 0;
    args.resultLength = 0;

    va_list list;
    va_start(list, format);
    while (args.count < kMaxPlaceholderArguments)
    {
        const char* text = va_arg(list, const char*);
        if (text == nullptr)
            break;
        args.texts[args.count] = text;
        args.lengths[args.count] = std::strlen(text);
        ++args.count;
    }
    va_end(list);

    if (args.count == 0)
        return EngineString(format, std::strlen(format), kMemString);

    ExpandPlaceholders(format, args, nullptr);
    const size_t size = size_t(args.resultLength);

    char stackBuffer[kPlaceholderStackBufferSize];
    char* buffer = stackBuffer;
    if (size >= kPlaceholderStackBufferSize)
    {
        buffer = static_cast<char*>(MallocWithLabel(size, 1, kMemTempAlloc, 0, "", __LINE__));
        if (buffer == nullptr)
            return EngineString(kMemString); // the allocator has reported the failure
    }

    ExpandPlaceholders(format, args, buffer);
    EngineString result(buffer, size - 1, kMemString);

    if (buffer != stackBuffer)
        FreeWithLabel(buffer, kMemTempAlloc);
    return result;
}
