/*
 * Supplies the archive tests with a log recorder, reproducible test data and the archive byte
 * builders. The check macro has to be defined before ArchiveBytes.h is included, so that the
 * builders report through gtest.
 */
#pragma once

#include "Runtime/threads/Log.h"

#include <lz4.h>
#include <lz4hc.h>

extern "C" {
#include <lzma/LzmaEnc.h>
}

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

// Captures every written log line while alive.
class LogCapture
{
public:
    LogCapture()
    {
        // The lines are static because the hook has no instance to write to. A new capture
        // therefore empties what an earlier one collected, and two should not overlap.
        Lines().clear();
        m_Saved = GetLogOutputHook();
        SetLogOutputHook(Hook);
    }
    ~LogCapture() { SetLogOutputHook(m_Saved); }

    static std::vector<std::string>& Lines()
    {
        static std::vector<std::string> lines;
        return lines;
    }

    bool Contains(const std::string& text) const
    {
        for (const std::string& line : Lines())
        {
            if (line.find(text) != std::string::npos)
                return true;
        }
        return false;
    }
    size_t Count() const { return Lines().size(); }

private:
    static bool Hook(LogOutputKind, const char* format, va_list args)
    {
        // Longer messages are cut to 4095 characters.
        char buffer[4096];
        vsnprintf(buffer, sizeof(buffer), format, args);
        Lines().push_back(buffer);
        return false;
    }

    LogOutputHook m_Saved;
};

// Deterministic bytes that compress somewhat (runs of text with noise).
inline std::string MakeData(size_t size, uint32_t seed = 1)
{
    std::string data(size, '\0');
    uint32_t state = seed * 2654435761u + 1;
    for (size_t i = 0; i < size; ++i)
    {
        state = state * 1103515245u + 12345u;
        // About one byte in seven is noise; the rest are letters in runs of 13, 'a' for bytes 0 to
        // 12, then 'b'.
        data[i] = (state >> 16) % 7 == 0 ? char(state >> 8) : char('a' + (i / 13) % 26);
    }
    return data;
}

// Random bytes that do not compress.
inline std::string MakeNoise(size_t size, uint32_t seed = 7)
{
    std::string data(size, '\0');
    // The added 1 matters for seed 0, as xorshift stays at zero once there.
    uint64_t state = seed * 0x9E3779B97F4A7C15ull + 1;
    for (size_t i = 0; i < size; ++i)
    {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        data[i] = char(state);
    }
    return data;
}

// The byte builders, their checks reported as test failures.
#define QUARN_ARCHIVE_BYTES_CHECK(condition) EXPECT_TRUE(condition)
#include "Runtime/files/archive/tests/ArchiveBytes.h"

