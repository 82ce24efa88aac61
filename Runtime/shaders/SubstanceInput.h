#pragma once

#include "Runtime/memory/LabelAllocator.h"
#include "Runtime/serialization/core/PPtrTransfer.h"
#include "Runtime/utilities/EngineString.h"

#include <cfloat>
#include <cstdint>
#include <memory>
#include <set>
#include <vector>

// One input of a procedural material: what a script reads and sets by name, and what
// the next generation sends to the procedural engine. Main thread.

// The 32-bit characters of a string input as sent to the engine, ending in a zero, in
// "Substance" memory; shared by the copies of the input, freed by its last holder.
using SubstanceStringBuffer = std::vector<char32_t, LabelAllocator<char32_t, kMemSubstance>>;

// The bits of SubstanceInput::flags.
enum SubstanceInputFlags : uint32_t
{
    kSubstanceInputSkipHint = 0x1, // never announced to the engine in the hint pass
    kSubstanceInputChanged = 0x2,  // a new value waits to be sent
    kSubstanceInputCached = 0x4,   // a script asked for the input to be cached
    kSubstanceInputDirty = 0x8,    // sent at the next generation whether or not it changed
    kSubstanceInputHasRange = 0x10, // values are clamped to [minimum, maximum]
};

// SubstanceInput::type as scripts see it; 0-6 are the scalar kinds.
enum SubstanceInputScriptType : int32_t
{
    kSubstanceScriptEnum = 7,
    kSubstanceScriptTexture = 8,
    kSubstanceScriptString = 9,
};

// SubstanceInput::internalType values with a meaning of their own.
enum SubstanceInputInternalType : int32_t
{
    kSubstanceInternalImage = 5,
    kSubstanceInternalString = 6,
};

inline constexpr char kSubstanceTextureReferenceTypeString[] = "PPtr<Texture2D>";

struct SubstanceValue
{
    float scalar[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    int32_t texture = 0; // a Texture2D's instance id
    EngineString stringvalue{kMemString};

    static const char* GetTypeString() { return "SubstanceValue"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(scalar[0], "scalar[0]");
        transfer.Transfer(scalar[1], "scalar[1]");
        transfer.Transfer(scalar[2], "scalar[2]");
        transfer.Transfer(scalar[3], "scalar[3]");
        ReferenceByID<kSubstanceTextureReferenceTypeString> reference;
        reference.instanceID = texture;
        transfer.Transfer(reference, "texture");
        texture = reference.instanceID;
        transfer.Transfer(stringvalue, "stringvalue");
    }
};

struct SubstanceEnumItem
{
    int32_t value = 0;
    EngineString text{kMemString};

    static const char* GetTypeString() { return "SubstanceEnumItem"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(value, "value");
        transfer.Transfer(text, "text");
    }
};

struct SubstanceInput
{
    EngineString name{kMemString};
    EngineString label{kMemString};
    EngineString group{kMemString};
    EngineString visibleIf{kMemString};
    int32_t type = 1;
    SubstanceValue value;
    int32_t internalType = 0;
    uint32_t internalIndex = 0;
    uint32_t internalIdentifier = 0;
    // Run-time only: the identifier in the linked package, and the 32-bit characters
    // last sent for a string input.
    uint32_t linkedIdentifier = 0;
    std::shared_ptr<SubstanceStringBuffer> stringBuffer;
    std::vector<EngineString> componentLabels;
    float minimum = -FLT_MAX;
    float maximum = FLT_MAX;
    float step = 0.0f;
    std::vector<SubstanceEnumItem> enumValues;
    uint32_t flags = kSubstanceInputDirty;
    std::set<uint32_t> alteredTexturesUID;

    bool HasFlag(uint32_t flag) const { return (flags & flag) != 0; }
    void SetFlag(uint32_t flag, bool on) { flags = on ? (flags | flag) : (flags & ~flag); }

    // The stored form; the linked identifier and the string buffer are run-time only.
    static const char* GetTypeString() { return "SubstanceInput"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(name, "name");
        transfer.Transfer(label, "label");
        transfer.Transfer(group, "group");
        transfer.Transfer(visibleIf, "visibleIf");
        transfer.Transfer(type, "type");
        transfer.Transfer(value, "value");
        transfer.Transfer(internalType, "internalType");
        transfer.Transfer(internalIndex, "internalIndex");
        transfer.Transfer(internalIdentifier, "internalIdentifier");
        transfer.Transfer(componentLabels, "componentLabels");
        transfer.Align();
        transfer.Transfer(minimum, "minimum");
        transfer.Transfer(maximum, "maximum");
        transfer.Transfer(step, "step");
        transfer.Transfer(flags, "flags");
        transfer.Transfer(alteredTexturesUID, "alteredTexturesUID");
        transfer.Transfer(enumValues, "enumValues");
        transfer.Align();
    }
};

// The number of scalars an internal type clamps, rounds and compares (0 for images,
// strings, "other" and unknown types).
int32_t SubstanceComponentCount(int32_t internalType);
bool IsSubstanceIntegerType(int32_t internalType);

// A float toward zero as an int32, saturating: NaN gives 0, values past the range its
// nearest end (a plain conversion of those is undefined).
int32_t SubstanceTruncate(float value);

// The first input whose name is the text (byte for byte), else the first whose label
// is; null when none.
SubstanceInput* FindSubstanceInput(std::vector<SubstanceInput>& inputs, const char* name);
const SubstanceInput* FindSubstanceInput(const std::vector<SubstanceInput>& inputs, const char* name);

// Clamps and rounds a proposed value by the input's kind and range (enumerations snap to
// an item), then stores it when it differs; true when the input counts as changed (a
// texture input always does). Sets nothing else.
bool StoreSubstanceInputValue(SubstanceInput& input, SubstanceValue& proposed);
