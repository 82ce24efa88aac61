#include "Runtime/GfxDevice/vulkan/ExpressionParser.h"

#include "Runtime/memory/Allocation.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// A hand-written longest-match scanner: at each position the longest token wins, and
// of two of the same length the keyword (true, false, return) beats the identifier.
struct ExpressionScanner
{
    char* buffer; // the text followed by two NULs
    size_t length;
    size_t position;
    int line;
};

namespace
{
bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool IsLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool IsSwizzleLetter(char c)
{
    return c == 'x' || c == 'y' || c == 'z' || c == 'w';
}

// The low 32 bits of the digits read as a signed 64-bit number, saturating at its limit.
int32_t ParseInteger(const char* text, size_t length)
{
    const uint64_t kMax = uint64_t(INT64_MAX);
    uint64_t value = 0;
    for (size_t i = 0; i < length; ++i)
    {
        const uint64_t digit = uint64_t(text[i] - '0');
        if (value > (kMax - digit) / 10)
        {
            value = kMax;
            break;
        }
        value = value * 10 + digit;
    }
    return static_cast<int32_t>(static_cast<uint32_t>(value));
}

// Decimal text to double, rounded once more to float; independent of the locale.
float ParseFloat(const char* text, size_t length)
{
    double value = 0.0;
    const std::from_chars_result result = std::from_chars(text, text + length, value);
    if (result.ec == std::errc::result_out_of_range)
    {
        // Past the double range either way: the text has no exponent, so a non-zero
        // digit before the point makes it huge, and otherwise it is too small.
        const char* point = std::find(text, text + length, '.');
        value = std::any_of(text, point, [](char c) { return c != '0'; }) ? HUGE_VAL : 0.0;
    }
    return static_cast<float>(value);
}
} // namespace

// A scanner that cannot get its memory writes the scanner's message and answers null
// rather than ending the process: the one caller, a pipeline's specialisation constant,
// then counts as a failed parse, and the player goes on rendering without it.
ExpressionScanner* CreateExpressionScanner(const char* source, size_t length)
{
    ExpressionScanner* scanner = static_cast<ExpressionScanner*>(MallocWithLabel(sizeof(ExpressionScanner), 16, kMemUtility, kMemoryOptionNullAllowed));
    if (scanner == nullptr)
    {
        std::fputs("out of dynamic memory in Expressionensure_buffer_stack()\n", stderr);
        return nullptr;
    }
    char* buffer = length + 2 < length ? nullptr : static_cast<char*>(MallocWithLabel(length + 2, 16, kMemUtility, kMemoryOptionNullAllowed));
    if (buffer == nullptr)
    {
        std::fputs("out of dynamic memory in Expression_scan_bytes()\n", stderr);
        FreeWithLabel(scanner, kMemUtility);
        return nullptr;
    }
    if (length != 0)
        std::memcpy(buffer, source, length);
    buffer[length] = 0;
    buffer[length + 1] = 0;
    scanner->buffer = buffer;
    scanner->length = length;
    scanner->position = 0;
    scanner->line = 1;
    return scanner;
}

void DestroyExpressionScanner(ExpressionScanner* scanner)
{
    if (scanner == nullptr)
        return;
    FreeWithLabel(scanner->buffer, kMemUtility);
    FreeWithLabel(scanner, kMemUtility);
}

int32_t ScanExpressionToken(ExpressionScanner& scanner, ExpressionTokenValue& value)
{
    const char* text = scanner.buffer;
    const size_t end = scanner.length;
    for (;;)
    {
        size_t p = scanner.position;
        if (p >= end)
            return kExpressionTokenEnd;
        const char c = text[p];
        // NULs inside the text are ordinary unknown characters; the two after it
        // only mark the end.
        const char next = p + 1 < end ? text[p + 1] : '\0';
        auto take = [&](size_t count, int32_t token) {
            scanner.position = p + count;
            return token;
        };

        if (c == '/' && next == '/')
        {
            while (p < end && text[p] != '\n')
                ++p;
            scanner.position = p;
            continue;
        }
        if (c == ' ' || c == '\t' || c == '\n')
        {
            if (c == '\n')
                ++scanner.line;
            scanner.position = p + 1;
            continue;
        }
        if (IsDigit(c))
        {
            size_t q = p;
            while (q < end && IsDigit(text[q]))
                ++q;
            if (q + 1 < end && text[q] == '.' && IsDigit(text[q + 1]))
            {
                size_t r = q + 1;
                while (r < end && IsDigit(text[r]))
                    ++r;
                value.floatValue = ParseFloat(text + p, r - p);
                if (r < end && text[r] == 'f')
                    ++r;
                return take(r - p, kExpressionTokenFloat);
            }
            value.intValue = ParseInteger(text + p, q - p);
            return take(q - p, kExpressionTokenInteger);
        }
        if (IsLetter(c) || c == '_')
        {
            size_t q = p;
            while (q < end && text[q] == '_')
                ++q;
            if (q < end && IsLetter(text[q]))
            {
                ++q;
                while (q < end && (IsLetter(text[q]) || IsDigit(text[q]) || text[q] == '_'))
                    ++q;
                const size_t length = q - p;
                auto is = [&](const char* keyword) { return length == std::strlen(keyword) && std::memcmp(text + p, keyword, length) == 0; };
                if (is("true") || is("false"))
                {
                    value.boolValue = is("true");
                    return take(length, kExpressionTokenBoolean);
                }
                if (is("return"))
                    return take(length, kExpressionTokenReturn);
                // Names live in a 128-byte buffer with their terminator: a longer one
                // is no token of the language and fails the parse.
                if (length >= sizeof(value.text))
                    return take(length, kExpressionTokenUndefined);
                std::memcpy(value.text, text + p, length);
                value.text[length] = 0;
                return take(length, kExpressionTokenIdentifier);
            }
            // Underscores without a letter fall to the unknown-character rule.
        }
        auto startsWith = [&](const char* s) {
            const size_t n = std::strlen(s);
            return end - p >= n && std::memcmp(text + p, s, n) == 0;
        };
        if (startsWith("(float)"))
            return take(7, kExpressionTokenFloatCast);
        if (startsWith("(int)"))
            return take(5, kExpressionTokenIntCast);
        if (startsWith("(bool)"))
            return take(6, kExpressionTokenBoolCast);
        switch (c)
        {
            case '=': return next == '=' ? take(2, kExpressionTokenEquals) : take(1, kExpressionTokenAssignment);
            case '!': return next == '=' ? take(2, kExpressionTokenNotEquals) : take(1, kExpressionTokenNot);
            case '>': return next == '=' ? take(2, kExpressionTokenGreaterEqual) : take(1, kExpressionTokenGreater);
            case '<': return next == '=' ? take(2, kExpressionTokenLessEqual) : take(1, kExpressionTokenLess);
            case '&': return next == '&' ? take(2, kExpressionTokenAnd) : take(1, kExpressionTokenAnd);
            case '|': return next == '|' ? take(2, kExpressionTokenOr) : take(1, kExpressionTokenOr);
            case '-': return take(1, kExpressionTokenMinus);
            case '+': return take(1, kExpressionTokenPlus);
            case '*': return take(1, kExpressionTokenMul);
            case '/': return take(1, kExpressionTokenDiv);
            case ';': return take(1, kExpressionTokenSemicolon);
            case '(': return take(1, kExpressionTokenLeft);
            case ')': return take(1, kExpressionTokenRight);
            case ',': return take(1, kExpressionTokenComma);
            case '.':
            {
                size_t q = p + 1;
                while (q < end && q - p - 1 < 4 && IsSwizzleLetter(text[q]))
                    ++q;
                const size_t letters = q - p - 1;
                if (letters != 0)
                {
                    std::memcpy(value.text, text + p + 1, letters);
                    value.text[letters] = 0;
                    return take(letters + 1, kExpressionTokenSwizzle);
                }
                break;
            }
            default: break;
        }
        // Anything else is echoed to the scanner's output and skipped.
        std::fputc(c, stdout);
        scanner.position = p + 1;
    }
}
