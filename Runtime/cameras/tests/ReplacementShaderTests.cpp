// Which subshader draws a material under a render loop's replacement shader.

#include "Runtime/shaders/ReplacementShaderSelection.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/NullGfxDevice.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/Object.h"
#include "Runtime/shaders/Material.h"
#include "Runtime/shaders/SerializedShader.h"
#include "Runtime/shaders/ShaderAsset.h"
#include "Runtime/shaders/ShaderTags.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace
{
// Subshader tags, material overrides and the selection are matched by these ids, so names and
// values alike go through this one lookup.
int32_t ReplacementTag(const char* text)
{
    return GetShaderTagID(EngineString(text));
}

// A subshader of one pass with a vertex and a fragment program (the null device takes
// any code) and a "RenderType" tag unless the value is null.
SerializedSubShader MakeTaggedSubShader(const char* renderType)
{
    SerializedPass pass;
    for (int stage : {int(kPassProgramVertex), int(kPassProgramFragment)})
    {
        pass.m_ProgramMask |= 1u << stage;
        SerializedSubProgram program;
        const uint8_t code[] = {'c', 'o', 'd', 'e'};
        program.m_ProgramCode.assign(code, code + sizeof(code));
        pass.m_Programs[stage].m_SubPrograms.push_back(program);
    }
    SerializedSubShader sub;
    sub.m_Passes.push_back(pass);
    if (renderType != nullptr)
        sub.m_Tags.tags[ReplacementTag("RenderType")] = ReplacementTag(renderType);
    return sub;
}

// Builds one subshader per entry, so an entry's position is the index the selection returns; a
// null entry gives a subshader without the tag. The parsed form is filled before the two awake
// calls, which thus see all subshaders. The caller has to destroy the shader.
Shader* BuildTestShader(const char* name, std::initializer_list<const char*> renderTypes)
{
    Shader* shader = static_cast<Shader*>(Object::Produce(&Shader::s_TypeRecord, &Shader::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    SerializedShader& form = shader->GetOrCreateParsedForm();
    form.m_Name = name;
    for (const char* type : renderTypes)
        form.m_SubShaders.push_back(MakeTaggedSubShader(type));
    shader->AwakeOnLoadThread();
    shader->Awake(0);
    return shader;
}

class ReplacementShaderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The device is registered before the shaders are built and, in TearDown, unregistered and
        // deleted only after they are destroyed, so that no shader of the fixture lives without
        // it.
        device = CreateNullGfxDevice();
        SetRealGfxDevice(device);
        SetGfxDevice(device);
        // The replacement: subshader 0 "Opaque", 1 "Transparent", 2 "Cutout"; the
        // material's shader tagged "Transparent"; one shader without the tag.
        replacement = BuildTestShader("Test/Replacement", {"Opaque", "Transparent", "Cutout"});
        own = BuildTestShader("Test/Own", {"Transparent"});
        untagged = BuildTestShader("Test/Untagged", {nullptr});
    }
    void TearDown() override
    {
        for (Shader* shader : {replacement, own, untagged})
            DestroyObjectImmediate(shader);
        SetGfxDevice(nullptr);
        SetRealGfxDevice(nullptr);
        QuarnDelete(device, kMemGfxDevice);
    }

    GfxDevice* device = nullptr;
    Shader* replacement = nullptr;
    Shader* own = nullptr;
    Shader* untagged = nullptr;
};

TEST_F(ReplacementShaderTest, TheMaterialsOverrideOrItsShadersTagPicksTheReplacementSubShader)
{
    const int32_t renderType = ReplacementTag("RenderType");
    struct Case
    {
        const char* what;
        bool useReplacement;
        int32_t tag;
        bool ownShader;
        // Pairs of tag id and value id, in the form the material holds them.
        std::vector<std::pair<int32_t, int32_t>> overrides;
        int32_t expected;
    };
    // Without a replacement the active subshader stays; tag 0 gives subshader 0 even if the
    // material overrides tag 0; after that a non-zero override decides alone. With "Sky" the
    // result is -1 and not 1, although the shader's own "Transparent" would match: only a missing
    // or zero override falls back to the shader.
    const Case cases[] = {
        {"no replacement: the active subshader", false, renderType, true, {}, 0},
        {"the empty tag: subshader 0", true, 0, true, {}, 0},
        {"the empty tag with an override entry", true, 0, true, {{0, ReplacementTag("Cutout")}}, 0},
        {"the shader's own tag", true, renderType, true, {}, 1},
        {"the material's override", true, renderType, true, {{renderType, ReplacementTag("Cutout")}}, 2},
        {"an override of another tag is passed over", true, renderType, true, {{renderType - 1, ReplacementTag("Cutout")}}, 1},
        {"an override of value 0 falls back to the shader's", true, renderType, true, {{renderType, 0}}, 1},
        {"an override no replacement subshader has", true, renderType, true, {{renderType, ReplacementTag("Sky")}}, -1},
        {"neither the material nor its shader tags it", true, renderType, false, {}, -1},
        {"a tag nobody uses", true, ReplacementTag("Unused"), true, {}, -1},
    };
    for (const Case& c : cases)
    {
        MaterialSharedState material;
        material.overrideTags = c.overrides;
        // Orders the overrides by tag id. The cases hold at most one entry each, so this starts to
        // matter once a case lists more.
        std::sort(material.overrideTags.begin(), material.overrideTags.end());
        const ReplacementShaderSelection selection{c.useReplacement ? replacement : nullptr, c.tag};
        const Shader& shader = c.ownShader ? *own : *untagged;
        EXPECT_EQ(shader.ResolveSubShaderIndex(selection, material), c.expected) << c.what;
        // The second entry point takes the override's value already looked up, with 0 for no
        // override of this tag. The entry for renderType - 1 therefore becomes 0, and the shader's
        // "Transparent" gives index 1, the same answer as through the material.
        const int32_t overrideValue = c.overrides.empty() || c.overrides[0].first != c.tag ? 0 : c.overrides[0].second;
        EXPECT_EQ(shader.ResolveSubShaderIndexForTagValue(selection.replacement, c.tag, overrideValue), c.expected) << c.what;
    }
}
}
