#pragma once

#include "Runtime/math/ColorSpace.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/EngineString.h"

#include <string>
#include <vector>

// Records the messages logged while it lives (LogMessage), with their mode flags.
// One thread at a time.
class ShaderLogCapture
{
public:
    ShaderLogCapture()
    {
        s_Current = this;
        SetLogMessageHandler(Handler);
    }
    ~ShaderLogCapture()
    {
        RemoveLogMessageHandler(Handler);
        s_Current = nullptr;
    }
    struct Message
    {
        std::string text;
        int32_t mode;
    };
    const std::vector<Message>& Messages() const { return m_Messages; }
    size_t Count(const std::string& text) const
    {
        size_t count = 0;
        for (const Message& message : m_Messages)
            count += message.text == text ? 1 : 0;
        return count;
    }
    bool Has(const std::string& text) const { return Count(text) != 0; }
    void Clear() { m_Messages.clear(); }

private:
    static void Handler(const EngineString& message, int32_t, const char*, int32_t, int32_t mode, int32_t, int32_t, void*)
    {
        if (s_Current == nullptr)
            return;
        // The handler's text ends with a line break and the (empty) stack trace.
        std::string text(message.c_str());
        while (!text.empty() && text.back() == '\n')
            text.pop_back();
        s_Current->m_Messages.push_back({text, mode});
    }
    static inline ShaderLogCapture* s_Current = nullptr;
    std::vector<Message> m_Messages;
};

// Sets the active colour space while it lives (gamma afterwards: no settings).
class ScopedColorSpace
{
public:
    explicit ScopedColorSpace(int space)
    {
        s_Space = space;
        SetActiveColorSpaceQuery([] { return s_Space; });
    }
    ~ScopedColorSpace() { SetActiveColorSpaceQuery(nullptr); }

private:
    static inline int s_Space = -1;
};
