#pragma once

#include "Runtime/utilities/EngineString.h"

#include <cstdint>

// A string object of the managed scripting runtime. The core never looks inside one;
// it hands such pointers to the services below.
struct ManagedStringObject;
typedef ManagedStringObject* ManagedStringPtr;

// The managed-string services that the core's text code (string checksums,
// UTF16String) needs of the scripting runtime. The scripting subsystem implements this
// interface over its runtime and installs it at start-up with
// SetScriptingStringServices, before any managed string reaches the core. Until then
// the built-in services stand for a process without a runtime: no managed string
// exists, so every conversion gives the empty result and creation gives null.
//
// The services are called on whatever thread the caller runs on; the runtime's own
// rules about attached threads apply.
class ScriptingStringServices
{
public:
    virtual ~ScriptingStringServices() = default;

    // The string's text converted from UTF-16 to UTF-8; a null string gives an empty
    // string.
    virtual EngineString ConvertStringToUTF8(ManagedStringPtr string) = 0;
    // Fills output with the string's text in UTF-8, as the bindings marshal a managed
    // string argument; a null string gives an empty string.
    virtual void MarshalStringArgument(EngineString& output, ManagedStringPtr string) = 0;
    // A new managed string from NUL-terminated UTF-8 text; an empty text gives the
    // runtime's empty string, a failed conversion a new empty string.
    virtual ManagedStringPtr CreateString(const char* utf8) = 0;
    // The string's UTF-16 units, valid while the string lives (not terminated for
    // this use).
    virtual const uint16_t* GetStringChars(ManagedStringPtr string) = 0;
    // The string's length in UTF-16 units.
    virtual int32_t GetStringLength(ManagedStringPtr string) = 0;
};

// Installs the runtime's services; null restores the built-in ones. The object must
// outlive its installation.
void SetScriptingStringServices(ScriptingStringServices* services);
ScriptingStringServices& GetScriptingStringServices();
