/*
 * Lets tests read what was logged, and move floats and half bits in and out of raw byte buffers.
 * The log hook is a plain function without an object, so captured lines live in one static list
 * shared by every ImageLogCapture. Starting a second capture therefore also empties the first
 * one's lines, and nested captures must end in reverse order to put the right hook back.
 */
#pragma once

#include "Runtime/threads/Log.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

// Captures every written log line while alive.
class ImageLogCapture
{
public:
    ImageLogCapture()
    {
        Lines().clear();
        m_Saved = GetLogOutputHook();
        SetLogOutputHook(Hook);
    }
    ~ImageLogCapture() { SetLogOutputHook(m_Saved); }
    // A copy would restore the saved hook a second time.
    ImageLogCapture(const ImageLogCapture&) = delete;
    ImageLogCapture& operator=(const ImageLogCapture&) = delete;

    static std::vector<std::string>& Lines()
    {
        static std::vector<std::string> lines;
        return lines;
    }

    bool Contains(const std::string& text) const
    {
        for (const std::string& line : Lines())
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }
    size_t Count() const { return Lines().size(); }

private:
    static bool Hook(LogOutputKind, const char* format, va_list args)
    {
        char buffer[4096];
        // Longer lines are cut to 4095 characters plus the terminator.
        vsnprintf(buffer, sizeof(buffer), format, args);
        Lines().push_back(buffer);
        return false;
    }

    LogOutputHook m_Saved;
};

inline std::vector<uint8_t> FloatsAsBytes(std::initializer_list<float> values)
{
    std::vector<uint8_t> bytes(values.size() * 4);
    memcpy(bytes.data(), values.begin(), bytes.size());
    return bytes;
}

inline float FloatAt(const uint8_t* bytes, size_t index)
{
    float value;
    // Copying the bytes works at any alignment, which a cast to a float pointer would not.
    memcpy(&value, bytes + index * 4, 4);
    return value;
}

inline uint16_t HalfAt(const uint8_t* bytes, size_t index)
{
    uint16_t value;
    memcpy(&value, bytes + index * 2, 2);
    return value;
}
