// The input operations of procedural materials: the script-facing getters and setters,
// their checks, and how a stored value flags the material for its next generation.
#include "Runtime/shaders/Material.h"

#include "Runtime/objects/Object.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/FormatString.h"

#include <cstring>

namespace
{
constexpr int32_t kInputWarningMode = 0x200;

// The two input names whose values can be fixed when the package is linked; SetInputValue links
// again when one of them is set while that link is in force.
bool IsLinkedBuiltin(const EngineString& name) { return name == "$outputsize" || name == "$randomseed"; }
} // namespace

std::vector<EngineString> ProceduralMaterial::GetInputNames() const
{
    std::vector<EngineString> names;
    names.reserve(m_Inputs.size());
    for (const SubstanceInput& input : m_Inputs)
        names.push_back(input.name);
    return names;
}

// Keeps the stored size and the "$outputsize" input in step. The input's value is written in place
// instead of through SetInputValue, so this raises no changed flag and starts no relinking. A
// material without such an input just keeps the two numbers.
void ProceduralMaterial::SetOutputSize(int32_t widthLog2, int32_t heightLog2)
{
    m_Width = widthLog2;
    m_Height = heightLog2;
    for (SubstanceInput& input : m_Inputs)
    {
        if (input.name == "$outputsize")
        {
            input.value.scalar[0] = float(widthLog2);
            input.value.scalar[1] = float(heightLog2);
            return;
        }
    }
}

// Refuses, with a warning that names the material, just when the world is playing and the material
// is in bake-and-discard mode. Outside play every loading behaviour accepts changes.
bool ProceduralMaterial::CanSetInputs() const
{
    if (!IsWorldPlaying() || m_LoadingBehavior != kProceduralBakeAndDiscard)
        return true;
    LogMessage(FormatString("ProceduralMaterial %s is in 'BakeAndDiscard' mode and its inputs cannot be set.", GetName()).c_str(), 0, "", 0,
        kInputWarningMode, GetInstanceID());
    return false;
}

// A broken material drops the change silently, with no warning and no flag raised.
void ProceduralMaterial::ForwardInputChange(SubstanceInput& input, SubstanceValue& value)
{
    if (HasFlag(kProceduralBroken))
        return;
    SetInputValue(input, value);
}

// Marks each input as well as the material as a whole.
void ProceduralMaterial::SetAllInputsDirty()
{
    for (SubstanceInput& input : m_Inputs)
        input.SetFlag(kSubstanceInputDirty, true);
    SetFlag(kProceduralAllInputsDirty, true);
}


// Has two independent effects. The changed flag, and for the cached loading behaviours the stale
// outputs, depend on StoreSubstanceInputValue returning true; the relinking of a built-in input
// does not, and happens even when it returns false.
void ProceduralMaterial::SetInputValue(SubstanceInput& input, SubstanceValue& value)
{
    if (StoreSubstanceInputValue(input, value))
    {
        input.SetFlag(kSubstanceInputChanged, true);
        if (m_LoadingBehavior == kProceduralGenerateAtLoadCached || m_LoadingBehavior == kProceduralOnRequestCached)
        {
            SetFlag(kProceduralCachedOutputsStale, true);
            SetAllInputsDirty();
        }
    }
    if (HasFlag(kProceduralBuiltinInputsLinked) && IsLinkedBuiltin(input.name))
    {
        // The package is linked again without the fixed value: its data stays attached.
        SetFlag(kProceduralBuiltinInputsLinked, false);
        // Releases the engine handle and package reference before the hook attaches the package
        // again. The flag is cleared earlier, so setting another built-in input does not repeat
        // this until something raises the flag again.
        Invalidate();
        if (const auto attach = GetProceduralMaterialHooks().attachPackage)
            attach(*this);
    }
}

void ProceduralMaterial::SetProceduralFloat(const char* name, float value)
{
    // The other three components are proposed as zero, so a float set on a vector input does not
    // carry over its old y, z and w.
    const float vector[4] = {value, 0.0f, 0.0f, 0.0f};
    SetProceduralVector(name, vector);
}

void ProceduralMaterial::SetProceduralBoolean(const char* name, bool value) { SetProceduralFloat(name, value ? 1.0f : 0.0f); }

void ProceduralMaterial::SetProceduralVector(const char* name, const float value[4])
{
    // Tested before the lookup, so the warning appears even when the name matches no input.
    if (!CanSetInputs())
        return;
    SubstanceInput* input = FindInput(name);
    if (input == nullptr)
        return;
    SubstanceValue proposed;
    // The array parameter is really a pointer, so the size is taken from the destination; the
    // caller must supply at least that many floats.
    std::memcpy(proposed.scalar, value, sizeof(proposed.scalar));
    ForwardInputChange(*input, proposed);
}

// The index is a position in the input's list of choices, not the value behind it. With choices
// valued 0, 5 and 9, index 2 proposes 9.0, and GetProceduralEnum maps 9 back to 2. An index
// outside the list is ignored.
void ProceduralMaterial::SetProceduralEnum(const char* name, int32_t index)
{
    if (!CanSetInputs())
        return;
    SubstanceInput* input = FindInput(name);
    if (input == nullptr || index < 0 || size_t(index) >= input->enumValues.size())
        return;
    SubstanceValue proposed;
    proposed.scalar[0] = float(input->enumValues[size_t(index)].value);
    ForwardInputChange(*input, proposed);
}

void ProceduralMaterial::SetProceduralTexture(const char* name, int32_t textureInstanceID)
{
    if (!CanSetInputs() || name == nullptr)
        return;
    // Counts the texture inputs passed so far, because m_Data.textureInputs has entries for those
    // alone, in the same order. For inputs float, texture A, float, texture B, setting B arrives
    // with position 1.
    size_t position = 0;
    for (SubstanceInput& input : m_Inputs)
    {
        if (input.name == name)
        {
            if (input.type != kSubstanceScriptTexture || position >= m_Data.textureInputs.size())
                return;
            m_Data.textureInputs[position].textureID = textureInstanceID;
            SubstanceValue proposed;
            proposed.texture = textureInstanceID;
            ForwardInputChange(input, proposed);
            return;
        }
        if (input.type == kSubstanceScriptTexture)
            ++position;
    }
}

void ProceduralMaterial::SetProceduralString(const char* name, const char* text)
{
    if (!CanSetInputs())
        return;
    SubstanceInput* input = FindInput(name);
    if (input == nullptr)
        return;
    SubstanceValue proposed;
    // A null text is treated as the empty string.
    proposed.stringvalue = EngineString(text != nullptr ? text : "");
    ForwardInputChange(*input, proposed);
}

// Changes just a flag and no value, so it does not ask CanSetInputs.
void ProceduralMaterial::CacheProceduralProperty(const char* name, bool cached)
{
    if (SubstanceInput* input = FindInput(name))
        input->SetFlag(kSubstanceInputCached, cached);
}

float ProceduralMaterial::GetProceduralFloat(const char* name) const
{
    const SubstanceInput* input = FindInput(name);
    return input != nullptr ? input->value.scalar[0] : 0.0f;
}

bool ProceduralMaterial::GetProceduralBoolean(const char* name) const
{
    const SubstanceInput* input = FindInput(name);
    // The setter stores 1 or 0, and the halfway threshold tells them apart without an exact
    // comparison.
    return input != nullptr && input->value.scalar[0] > 0.5f;
}

void ProceduralMaterial::GetProceduralVector(const char* name, float value[4]) const
{
    const SubstanceInput* input = FindInput(name);
    // All four elements are written even for an unknown name, so the caller's array is never left
    // unset.
    for (int i = 0; i < 4; ++i)
        value[i] = input != nullptr ? input->value.scalar[i] : 0.0f;
}

int32_t ProceduralMaterial::GetProceduralEnum(const char* name) const
{
    const SubstanceInput* input = FindInput(name);
    if (input == nullptr)
        return -1;
    // The choice is stored as a float and cut back to an integer to compare. If two choices share
    // a value, the first one's position is returned, and a value matching none gives -1, the same
    // as an unknown name.
    const int32_t value = SubstanceTruncate(input->value.scalar[0]);
    for (size_t i = 0; i < input->enumValues.size(); ++i)
        if (input->enumValues[i].value == value)
            return int32_t(i);
    return -1;
}

int32_t ProceduralMaterial::GetProceduralTextureID(const char* name) const
{
    const SubstanceInput* input = FindInput(name);
    // Zero stands both for an unknown or non-image input and for an image input with no texture.
    return input != nullptr && input->internalType == kSubstanceInternalImage ? input->value.texture : 0;
}

EngineString ProceduralMaterial::GetProceduralString(const char* name) const
{
    const SubstanceInput* input = FindInput(name);
    return input != nullptr ? input->value.stringvalue : EngineString(kMemString);
}

bool ProceduralMaterial::IsProceduralPropertyCached(const char* name) const
{
    const SubstanceInput* input = FindInput(name);
    return input != nullptr && input->HasFlag(kSubstanceInputCached);
}

void ProceduralMaterial::ClearCachedInputs()
{
    for (SubstanceInput& input : m_Inputs)
        input.SetFlag(kSubstanceInputCached, false);
}

bool ProceduralMaterial::HasTextureInput() const
{
    // An input of script type Texture counts, whatever internal type an odd package
    // pairs it with. Any object it names counts, whatever its kind: the material is
    // woken again to bind it, and binding says what it can use.
    for (const SubstanceInput& input : m_Inputs)
        if (input.type == kSubstanceScriptTexture && input.value.texture != 0 && InstanceIDToObject(input.value.texture) != nullptr)
            return true;
    return false;
}
