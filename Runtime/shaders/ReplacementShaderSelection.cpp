/*
 * Picks which subshader to draw with when a replacement shader may be in force. Without a
 * replacement it is the shader's own active one; otherwise a tag value, from the material first
 * and then from the shader, is looked up in the replacement.
 */
#include "Runtime/shaders/ReplacementShaderSelection.h"

#include "Runtime/shaders/Material.h"
#include "Runtime/shaders/RuntimeShader.h"
#include "Runtime/shaders/ShaderAsset.h"

#include <algorithm>

namespace
{
// The shader's own value of the tag (its active subshader's), 0 when it has none.
int32_t OwnTagValue(const Shader& shader, int32_t tagID)
{
    const RuntimeShader* runtime = shader.GetRuntimeShader();
    return runtime != nullptr ? runtime->GetTag(tagID, true) : 0;
}
}

int32_t Shader::ResolveSubShaderIndex(const ReplacementShaderSelection& selection, const MaterialSharedState& material) const
{
    if (selection.replacement == nullptr)
        return GetActiveSubShaderIndex();
    const auto& tags = material.overrideTags;
    // The binary search relies on overrideTags being sorted by tag.
    const auto found = std::lower_bound(tags.begin(), tags.end(), selection.tagID,
        [](const std::pair<int32_t, int32_t>& entry, int32_t key) { return entry.first < key; });
    if (found != tags.end() && found->first == selection.tagID)
    {
        if (selection.tagID <= 0)
            return 0;
        // An override of 0 or less does not count and falls through to the shader's own value.
        if (found->second > 0)
            return selection.replacement->FindSubShaderWithTagValue(selection.tagID, found->second);
    }
    else if (selection.tagID <= 0)
        return 0;
    const int32_t value = OwnTagValue(*this, selection.tagID);
    // -1 means that neither the material nor the shader supplies a value.
    if (value <= 0)
        return -1;
    return selection.replacement->FindSubShaderWithTagValue(selection.tagID, value);
}

// Follows the same rules for a caller that already has the material's tag value; 0 or less means
// none.
int32_t Shader::ResolveSubShaderIndexForTagValue(const Shader* replacement, int32_t tagID, int32_t materialTagValue) const
{
    if (replacement == nullptr)
        return GetActiveSubShaderIndex();
    if (tagID <= 0)
        return 0;
    int32_t value = materialTagValue;
    if (value <= 0)
    {
        value = OwnTagValue(*this, tagID);
        if (value <= 0)
            return -1;
    }
    return replacement->FindSubShaderWithTagValue(tagID, value);
}
