#pragma once

#include "Runtime/utilities/EngineString.h"
#include "Runtime/utilities/ScriptingStringServices.h"

#include <cstdint>

// Shader property names as 32-bit ids. Property sheets, materials and parameter
// tables carry ids, never strings; the text is stored once, in the process-wide
// name registry.
//
// Ids: -1 no name ("<noninit>"); 0 to 0x3FFFFFFF plain ids in the order of first
// interning (0 is ""); 0x40000000 + i built-in vector i, 0x80000000 + i built-in
// matrix i, 0xC0000000 + i built-in texture environment i.
//
// Any thread may intern and read names once the registry exists (runtime start-up).
// Names interned before that (static initialisation) wait in a pending list and get
// their ids when the registry starts; the name text must stay valid until then.
struct FastPropertyName
{
    int32_t index = -1;

    FastPropertyName() = default;
    explicit FastPropertyName(const char* name) { Init(name); }

    void Init(const char* name);
    // Init on an id field held elsewhere (the pending list keeps id addresses).
    static void InitAt(int32_t* id, const char* name)
    {
        FastPropertyName property;
        property.Init(name);
        *id = property.index;
    }
    const char* GetName() const;
    static const char* GetNameOf(int32_t id)
    {
        FastPropertyName property;
        property.index = id;
        return property.GetName();
    }
    bool IsValid() const { return index != -1; }
    bool IsBuiltin() const { return index != -1 && (uint32_t(index) & 0xC0000000u) != 0; }

    // Stored as a structure "FastPropertyName" with one string field "name"; reading
    // interns the text.
    static const char* GetTypeString() { return "FastPropertyName"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        EngineString name(TransferFunction::IsReading() ? "" : GetName());
        transfer.Transfer(name, "name");
        if constexpr (TransferFunction::IsReading())
            Init(name.c_str());
    }

    bool operator==(const FastPropertyName& other) const { return index == other.index; }
    bool operator!=(const FastPropertyName& other) const { return index != other.index; }
};

constexpr uint32_t kShaderPropBuiltinVector = 0x40000000u;
constexpr uint32_t kShaderPropBuiltinMatrix = 0x80000000u;
constexpr uint32_t kShaderPropBuiltinTexEnv = 0xC0000000u;
constexpr uint32_t kShaderPropBuiltinMask = 0xC0000000u;
constexpr uint32_t kShaderPropIndexMask = 0x3FFFFFFFu;

int32_t PropertyNameToID(const char* name);
// The interned id of a script string (read through the installed scripting string
// services); -1 for null. Short ASCII names (at most 255 units) are converted on the
// stack.
int32_t ScriptStringToPropertyID(ManagedStringPtr string);
// The CRC-32 of the name's bytes with the top four bits cleared.
uint32_t HashPropertyName(const char* name);
// The id of an interned name whose key equals the given one (the last in name
// order when several do), or -1.
int32_t FindPropertyNameByHash(uint32_t key);

// The registry's start-up and clean-up steps (registered for runtime start-up).
void InitPropertyNameRegistry();
void CleanupPropertyNameRegistry();
bool IsPropertyNameRegistryCreated();
