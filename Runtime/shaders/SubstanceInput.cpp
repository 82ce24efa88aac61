/*
 * Finds procedural material inputs by text and stores new values in them after fitting those
 * values to the input's limits. In StoreSubstanceInputValue the component count decides how many
 * scalars are clamped and compared, the integer test decides whether they are rounded, and
 * SubstanceTruncate does the float-to-integer conversions. The proposed value is corrected in
 * place first; then only the part that the input's script type uses is compared or copied.
 */
#include "Runtime/shaders/SubstanceInput.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// Types 0 to 3 hold one to four floats; type 4 holds one integer and types 8 to 10 hold two to
// four.
int32_t SubstanceComponentCount(int32_t internalType)
{
    switch (internalType)
    {
    case 0: return 1;
    case 1: return 2;
    case 2: return 3;
    case 3: return 4;
    case 4: return 1;
    case 8: return 2;
    case 9: return 3;
    case 10: return 4;
    default: return 0;
    }
}

bool IsSubstanceIntegerType(int32_t internalType)
{
    return internalType == 4 || (internalType >= 8 && internalType <= 10);
}

int32_t SubstanceTruncate(float value)
{
    if (std::isnan(value))
        return 0;
    // INT32_MAX has no exact float, so the test uses 2147483648, the first value out of range: 3e9
    // gives 2147483647.
    if (value >= 2147483648.0f)
        return INT32_MAX;
    if (value <= -2147483648.0f)
        return INT32_MIN;
    return int32_t(value);
}

// A template so that const and mutable lists share one search. Names are tried on the whole list
// before labels: if input 0 is labelled "Size" and input 1 is named "Size", the result is input 1.
// The pointer refers into the vector and lasts only until its elements move.
template<class Inputs>
static auto FindInputIn(Inputs& inputs, const char* name) -> decltype(&inputs[0])
{
    if (name == nullptr)
        return nullptr;
    const size_t length = std::strlen(name);
    for (auto& input : inputs)
        if (input.name.size() == length && std::memcmp(input.name.c_str(), name, length) == 0)
            return &input;
    for (auto& input : inputs)
        if (input.label.size() == length && std::memcmp(input.label.c_str(), name, length) == 0)
            return &input;
    return nullptr;
}

SubstanceInput* FindSubstanceInput(std::vector<SubstanceInput>& inputs, const char* name) { return FindInputIn(inputs, name); }

const SubstanceInput* FindSubstanceInput(const std::vector<SubstanceInput>& inputs, const char* name) { return FindInputIn(inputs, name); }

// The caller sees the corrected value in proposed, even when the result is false.
bool StoreSubstanceInputValue(SubstanceInput& input, SubstanceValue& proposed)
{
    const int32_t count = SubstanceComponentCount(input.internalType);
    const bool integer = IsSubstanceIntegerType(input.internalType);
    if (input.type == kSubstanceScriptEnum && !input.enumValues.empty())
    {
        // Items are matched on the truncated value, so 2.9 looks for item 2; with no such item,
        // the first item's value is taken.
        const int32_t wanted = SubstanceTruncate(proposed.scalar[0]);
        const bool known = std::any_of(input.enumValues.begin(), input.enumValues.end(), [&](const SubstanceEnumItem& item) { return item.value == wanted; });
        if (!known)
            proposed.scalar[0] = float(input.enumValues.front().value);
    }
    else if (input.HasFlag(kSubstanceInputHasRange) && input.internalType <= 10)
    {
        for (int32_t i = 0; i < count; ++i)
        {
            if (integer)
            {
                // With a range of 0 to 10, 10.7 becomes 11.2, truncates to 11 and is then limited
                // to 10.
                const int32_t rounded = SubstanceTruncate(proposed.scalar[i] + 0.5f);
                const int32_t lo = SubstanceTruncate(input.minimum);
                const int32_t hi = SubstanceTruncate(input.maximum);
                proposed.scalar[i] = float(rounded < lo ? lo : std::min(rounded, hi));
            }
            else
            {
                // The operand order matters for NaN: it fails both comparisons and comes out as
                // the maximum.
                proposed.scalar[i] = input.minimum > proposed.scalar[i] ? input.minimum : std::min(input.maximum, proposed.scalar[i]);
            }
        }
    }
    else if (integer)
    {
        for (int32_t i = 0; i < count; ++i)
            proposed.scalar[i] = float(SubstanceTruncate(proposed.scalar[i] + 0.5f));
    }

    if (input.type == kSubstanceScriptTexture)
    {
        input.value.texture = proposed.texture;
        return true;
    }
    if (input.type == kSubstanceScriptString)
    {
        if (proposed.stringvalue == input.value.stringvalue)
            return false;
        input.value.stringvalue = proposed.stringvalue;
        return true;
    }
    // A comparison of bytes, so 0.0 and -0.0 count as different. Types without scalars end here
    // with false.
    if (count == 0 || std::memcmp(input.value.scalar, proposed.scalar, sizeof(float) * size_t(count)) == 0)
        return false;
    std::memcpy(input.value.scalar, proposed.scalar, sizeof(float) * size_t(count));
    return true;
}
