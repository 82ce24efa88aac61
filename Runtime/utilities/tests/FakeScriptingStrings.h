/*
 * Fakes the scripting runtime's string services so that code using managed strings can run in a
 * test. Construction installs the object and destruction resets the services to null, so instances
 * should not overlap. Strings enter through Make or CreateString, and a handle is simply the
 * address of a stored std::u16string, which the other methods cast back.
 */
#pragma once

#include "Runtime/utilities/ScriptingStringServices.h"
#include "Runtime/utilities/EngineString.h"
#include "Runtime/utilities/UTF8.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Managed strings for tests: UTF-16 units kept by the fake runtime, handed out as
// opaque ManagedStringPtr values. Installed for the lifetime of the object.
class FakeScriptingStrings : public ScriptingStringServices
{
public:
    FakeScriptingStrings() { SetScriptingStringServices(this); }
    ~FakeScriptingStrings() override { SetScriptingStringServices(nullptr); }

    ManagedStringPtr Make(const std::u16string& text)
    {
        // Each string has its own allocation, so a handle stays valid when the vector grows, until
        // this object is destroyed.
        m_Strings.push_back(std::make_unique<std::u16string>(text));
        return reinterpret_cast<ManagedStringPtr>(m_Strings.back().get());
    }

    static const std::u16string& Text(ManagedStringPtr string) { return *reinterpret_cast<const std::u16string*>(string); }

    EngineString ConvertStringToUTF8(ManagedStringPtr string) override
    {
        ++convertCalls;
        EngineString result;
        // A null handle gives an empty result but still counts as a call.
        if (string != nullptr)
            UTF16ToUTF8String(reinterpret_cast<const uint16_t*>(Text(string).data()), int32_t(Text(string).size()), result);
        return result;
    }

    void MarshalStringArgument(EngineString& output, ManagedStringPtr string) override
    {
        // The conversion below raises convertCalls too, so one marshalled argument adds one to
        // both counters.
        ++marshalCalls;
        output = ConvertStringToUTF8(string);
    }

    ManagedStringPtr CreateString(const char* utf8) override
    {
        createdFrom.push_back(utf8);
        dynamic_array<uint16_t> units;
        UTF8ToUTF16Array(utf8, int32_t(std::char_traits<char>::length(utf8)), units);
        return Make(std::u16string(reinterpret_cast<const char16_t*>(units.data()), units.size()));
    }

    const uint16_t* GetStringChars(ManagedStringPtr string) override { return reinterpret_cast<const uint16_t*>(Text(string).data()); }
    int32_t GetStringLength(ManagedStringPtr string) override { return string != nullptr ? int32_t(Text(string).size()) : 0; }

    int convertCalls = 0;
    int marshalCalls = 0;
    std::vector<std::string> createdFrom;

private:
    std::vector<std::unique_ptr<std::u16string>> m_Strings;
};
