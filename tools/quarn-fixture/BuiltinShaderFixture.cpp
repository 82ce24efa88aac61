// The built-in shaders and materials as stored: each kind's plan from its family's
// planner, the parsed form, the stored shader and material, the skinning compute
// shader and the built-in resources' shader files.

#include "tools/quarn-fixture/BuiltinShaderPieces.h"

namespace builtin_shaders
{
namespace
{
// Makes the plan that the stored shader and the text lookup are both built from. Each planner is
// offered the kind in turn until one accepts it. If none does, the plan keeps its two GL slices
// but has no name and no passes, and a lookup by pass has nothing to index.
ShaderPlan Plan(FixtureShaderKind kind)
{
    ShaderPlan plan;
    // The GL slices must exist before a planner runs: planners add programs to the slices they
    // find, and the lit planner takes its indices from the length of the first.
    plan.slices = {FixtureShaderSlice{kCorePlatform, {}, {}}, FixtureShaderSlice{kES3Platform, {}, {}}};
    for (bool (*planner)(FixtureShaderKind, ShaderPlan&) : {PlanUnlitShader, PlanLitShader, PlanShadowShader, PlanDeferredShader,
             PlanBlitShader, PlanSpriteAndUIShader, PlanTerrainShader})
    {
        if (planner(kind, plan))
            break;
    }
    // Runs once the planner is done, when the passes and programs it works from are complete.
    AddCompiledVulkanPrograms(plan);
    return plan;
}

// Turns a plan into the shader's parsed form: properties first, then a single subshader with its
// passes, then the dependencies. The form holds no program code, only blob indices; the code
// travels in the slices that StoreFixtureShader packs beside it, so both must come from the same
// plan.
void FillParsedForm(Shader& shader, const ShaderPlan& plan)
{
    shader.SetName(plan.name);
    SerializedShader& form = shader.GetOrCreateParsedForm();
    // Starts from an empty form, since the properties and subshaders below are appended and would
    // otherwise pile up on what the shader already had.
    form = SerializedShader();
    form.m_Name = plan.name;
    if (plan.colorProperty)
    {
        SerializedProperty color;
        color.m_Name = "_Color";
        color.m_Description = "Color";
        color.m_Type = kSerializedPropColor;
        // The default color is 1 in all components and the default albedo texture is white, so a
        // material that sets neither shows the plain light.
        for (float& value : color.m_DefValue)
            value = 1.0f;
        form.m_PropInfo.m_Props.push_back(color);
    }
    if (plan.mainTexProperty)
    {
        SerializedProperty texture;
        texture.m_Name = "_MainTex";
        texture.m_Description = "Albedo";
        texture.m_Type = kSerializedPropTexture;
        texture.m_DefTexture.m_DefaultName = "white";
        // The main texture's dimension comes from the plan, as a shader may sample something other
        // than a flat texture; the extra textures below are fixed at 2.
        texture.m_DefTexture.m_TexDim = plan.mainTexDimension;
        form.m_PropInfo.m_Props.push_back(texture);
    }
    if (plan.secondTexture != nullptr)
    {
        SerializedProperty texture;
        texture.m_Name = plan.secondTexture;
        texture.m_Description = plan.secondTexture;
        texture.m_Type = kSerializedPropTexture;
        // Extra textures default to black, unlike the albedo, so an unset one adds nothing where a
        // shader sums it in.
        texture.m_DefTexture.m_DefaultName = "black";
        texture.m_DefTexture.m_TexDim = 2;
        form.m_PropInfo.m_Props.push_back(texture);
    }
    for (const char* name : plan.moreTextures)
    {
        SerializedProperty texture;
        texture.m_Name = name;
        texture.m_Description = name;
        texture.m_Type = kSerializedPropTexture;
        texture.m_DefTexture.m_DefaultName = "black";
        texture.m_DefTexture.m_TexDim = 2;
        form.m_PropInfo.m_Props.push_back(texture);
    }
    for (const auto& [name, value] : plan.floats)
    {
        SerializedProperty number;
        number.m_Name = name;
        number.m_Description = name;
        number.m_Type = kSerializedPropFloat;
        // A float property uses just the first of the default values.
        number.m_DefValue[0] = value;
        form.m_PropInfo.m_Props.push_back(number);
    }
    SerializedSubShader sub;
    // Every planned shader gets this render type, while the queue tag is written only when the
    // plan names a queue.
    sub.m_Tags.tags[GetShaderTagID(EngineString("RenderType"))] = GetShaderTagID(EngineString("Opaque"));
    if (plan.queue != nullptr)
        sub.m_Tags.tags[GetShaderTagID(EngineString("Queue"))] = GetShaderTagID(EngineString(plan.queue));
    for (const PassPlan& planned : plan.passes)
    {
        SerializedPass pass;
        SerializedShaderState& state = pass.m_State;
        state.m_Name = planned.name;
        state.zClip.val = planned.depthClip ? 1.0f : 0.0f;
        state.zTest.val = planned.depthTest;
        // A name is stored beside the number, not in its place, so the state always has a value
        // even when the plan gives a name. The blend factors and the stencil reference are handled
        // alike.
        if (planned.depthTestName != nullptr)
            state.zTest.name.Init(planned.depthTestName);
        state.zWrite.val = planned.depthWrite ? 1.0f : 0.0f;
        state.culling.val = planned.culling;
        state.rtBlend[0].srcBlend.val = planned.srcBlend;
        state.rtBlend[0].destBlend.val = planned.destBlend;
        // Alpha blends with the same factors as color. Shaders that must leave the target's alpha
        // alone under additive blending therefore write an alpha of 0, as the lit add pass does.
        state.rtBlend[0].srcBlendAlpha.val = planned.srcBlend;
        state.rtBlend[0].destBlendAlpha.val = planned.destBlend;
        state.rtBlend[0].colMask.val = planned.colorMask;
        if (planned.srcBlendName != nullptr)
            for (SerializedShaderFloatValue* value : {&state.rtBlend[0].srcBlend, &state.rtBlend[0].srcBlendAlpha})
                value->name.Init(planned.srcBlendName);
        if (planned.destBlendName != nullptr)
            for (SerializedShaderFloatValue* value : {&state.rtBlend[0].destBlend, &state.rtBlend[0].destBlendAlpha})
                value->name.Init(planned.destBlendName);
        // Front and back faces get the same comparison and pass operation as the general setting,
        // so the stencil result doesn't depend on which way a triangle faces.
        for (SerializedStencilOp* op : {&state.stencilOp, &state.stencilOpFront, &state.stencilOpBack})
        {
            op->comp.val = planned.stencilComp;
            op->pass.val = planned.stencilPass;
        }
        state.stencilReadMask.val = planned.stencilReadMask;
        if (planned.stencilRefName != nullptr)
            state.stencilRef.name.Init(planned.stencilRefName);
        // All eight stencil bits may be written; the plan can narrow only the bits that are read.
        state.stencilWriteMask.val = 255.0f;
        if (planned.lightMode != nullptr)
            state.m_Tags.tags[kShaderTagLightMode] = GetShaderTagID(EngineString(planned.lightMode));
        // One bit for each stage the pass has. The vertex stage is always present, and the
        // fragment bit must agree with the loop below, which adds fragment programs under the same
        // condition.
        pass.m_ProgramMask = 1u << kPassProgramVertex;
        if (planned.fragment)
            pass.m_ProgramMask |= 1u << kPassProgramFragment;
        for (const PassPlan::Variant& variant : planned.variants)
        {
            // Each variant names its programs by index, with the fragment's right behind the
            // vertex's: a vertexBlob of 6 gives records 6 and 7. Variant order is kept, so both
            // stages list a variant at the same position.
            pass.m_Programs[kPassProgramVertex].m_SubPrograms.push_back(BlobRecord(variant.vertexBlob));
            if (planned.fragment)
                pass.m_Programs[kPassProgramFragment].m_SubPrograms.push_back(BlobRecord(variant.vertexBlob + 1));
        }
        pass.m_HasInstancingVariant = planned.instancingVariant;
        // The pass is copied into the subshader, and the subshader into the form further down, so
        // each has to be complete before it is appended.
        sub.m_Passes.push_back(pass);
    }
    form.m_SubShaders.push_back(sub);
    for (const auto& [role, target] : plan.dependencies)
    {
        SerializedShaderDependency dependency;
        dependency.from = role;
        dependency.to = target;
        form.m_Dependencies.push_back(dependency);
    }
}

// Makes an empty shader object. The caller owns it and must give it to DeleteObject, unless it
// hands the shader on as MakeFixtureShader does.
Shader* ProduceShader()
{
    return static_cast<Shader*>(Object::Produce(&Shader::s_TypeRecord, &Shader::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
}

// The stored material: the engine's fields with the shader reference as a file-local
// {file id 0, path id} pair and the saved maps by name.
struct StoredColorValue
{
    // This name and the field names below are the engine's own, so a transfer that records types
    // sees the same layout as for the real color.
    static const char* GetTypeString() { return "ColorRGBA"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(r, "r", 1);
        transfer.Transfer(g, "g", 1);
        transfer.Transfer(b, "b", 1);
        transfer.Transfer(a, "a", 1);
    }
    float r = 0, g = 0, b = 0, a = 0;
};

// Points to the shader by its local id. The file id stays 0, so the shader has to be stored in the
// same file as the material.
struct LocalShaderReference
{
    static const char* GetTypeString() { return "PPtr<Shader>"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(fileID, "m_FileID", 0x800001);
        transfer.Transfer(pathID, "m_PathID", 0x800001);
    }
    int32_t fileID = 0;
    int64_t pathID = 0;
};

// Two floats, used for a texture's scale and offset.
struct StoredVector2Value
{
    static const char* GetTypeString() { return "Vector2f"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(x, "x");
        transfer.Transfer(y, "y");
    }
    float x = 0, y = 0;
};

// Has the layout of the shader reference but its own type name. Left at its defaults, it names no
// object.
struct LocalTextureReference
{
    static const char* GetTypeString() { return "PPtr<Texture>"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(fileID, "m_FileID", 0x800001);
        transfer.Transfer(pathID, "m_PathID", 0x800001);
    }
    int32_t fileID = 0;
    int64_t pathID = 0;
};

// A texture slot of the material. StoreFixtureMaterial sets only the texture's local id, so the
// defaults here are what gets written: a scale of 1 and an offset of 0, which leave the UVs as
// they are.
struct StoredTexEnvValue
{
    static const char* GetTypeString() { return "QuarnTexEnv"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(texture, "m_Texture");
        transfer.Transfer(scale, "m_Scale", 0x200000);
        transfer.Transfer(offset, "m_Offset", 0x200000);
    }
    LocalTextureReference texture;
    StoredVector2Value scale{1.0f, 1.0f};
    StoredVector2Value offset;
};

// The saved values by kind. The maps hold one value for each name and write them in key order, so
// the bytes don't depend on the order in which values were given.
struct StoredSheet
{
    static const char* GetTypeString() { return "QuarnPropertySheet"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(textures, "m_TexEnvs");
        transfer.Transfer(floats, "m_Floats");
        transfer.Transfer(colors, "m_Colors");
    }
    std::map<EngineString, StoredTexEnvValue> textures;
    std::map<EngineString, float> floats;
    std::map<EngineString, StoredColorValue> colors;
};

// Writes the bytes of a material without making one. The type tree stored with these bytes is
// generated from a real Material, so the order, the widths and the alignment here must match what
// that object transfers; a field out of step would shift all that follow it.
struct StoredMaterialRecord
{
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(name, "m_Name");
        transfer.Transfer(shader, "m_Shader");
        transfer.Transfer(keywords, "m_ShaderKeywords");
        transfer.Transfer(lightmapFlags, "m_LightmapFlags");
        transfer.Transfer(instancing, "m_EnableInstancingVariants");
        transfer.Transfer(doubleSided, "m_DoubleSidedGI");
        // The two bools take one byte each, so without this padding the four-byte queue would
        // start two bytes early.
        transfer.Align();
        transfer.Transfer(queue, "m_CustomRenderQueue");
        transfer.Transfer(tagMap, "stringTagMap");
        transfer.Transfer(passes, "disabledShaderPasses");
        transfer.Align();
        transfer.Transfer(sheet, "m_SavedProperties");
    }
    EngineString name;
    LocalShaderReference shader;
    EngineString keywords;
    uint32_t lightmapFlags = 4;
    bool instancing = false;
    bool doubleSided = false;
    int32_t queue = -1;
    std::map<EngineString, EngineString> tagMap;
    std::vector<EngineString> passes;
    StoredSheet sheet;
};

} // namespace
} // namespace builtin_shaders

// Gives the code of a pass's first variant for one platform. For ForwardLit, pass 1 has blob index
// 2 and so yields the additive text. The pass number is not checked and must be within the plan's
// passes. A platform with no slice gives an empty string. For Vulkan the string holds the program
// blob's bytes, zeros included, so its size counts and not a terminator.
std::string FixtureShaderText(FixtureShaderKind kind, int pass, uint32_t platform)
{
    using namespace builtin_shaders;
    const ShaderPlan plan = Plan(kind);
    for (const FixtureShaderSlice& slice : plan.slices)
    {
        if (slice.platform == platform)
            return slice.described[size_t(plan.passes[size_t(pass)].variants[0].vertexBlob)].code;
    }
    return std::string();
}

// Plans the kind, writes the plan into a temporary shader object and stores that together with the
// packed programs. The object serves only to be written out and is deleted once the bytes exist.
std::vector<uint8_t> StoreFixtureShader(FixtureShaderKind kind, bool bigEndian)
{
    using namespace builtin_shaders;
    const ShaderPlan plan = Plan(kind);
    Shader* shader = ProduceShader();
    FillParsedForm(*shader, plan);
    const std::vector<uint8_t> bytes = StoreShaderWithSlices(*shader, PackFixtureSlices(plan.slices), bigEndian);
    DeleteObject(shader);
    return bytes;
}

// Makes a live shader by storing the kind and reading the bytes back, so it goes through the same
// loading steps as a shader from a file. The caller owns the result.
Shader* MakeFixtureShader(FixtureShaderKind kind)
{
    using namespace builtin_shaders;
    const std::vector<uint8_t> stored = StoreFixtureShader(kind);
    Shader* shader = ProduceShader();
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    bytes.assign(stored.data(), stored.data() + stored.size());
    // The reader works from this array, so the array has to stay alive and unchanged until the
    // transfer is finished.
    ByteArrayCacheReader cache(bytes);
    DirectReadTransfer transfer(kReadWriteFromSerializedFile, kMemTempAlloc, false);
    transfer.GetCachedReader().InitRead(&cache, 0, bytes.size());
    shader->Transfer(transfer);
    // The load-thread step goes before Awake, in the order of a normal load: data is transferred
    // first, then prepared, then the object is woken.
    shader->AwakeOnLoadThread();
    shader->Awake(0);
    return shader;
}

// Fills a record from the given values and writes it in the stored layout. Fields the values don't
// cover, such as the render queue and the lightmap flags, go out with the record's defaults.
std::vector<uint8_t> StoreFixtureMaterial(const FixtureMaterialValues& values)
{
    using namespace builtin_shaders;
    StoredMaterialRecord record;
    record.name = values.name.c_str();
    record.shader.pathID = values.shaderLocalID;
    record.keywords = values.keywords.c_str();
    // Assignment through the map means a name given twice keeps its last value.
    for (const auto& [name, value] : values.floats)
        record.sheet.floats[EngineString(name.c_str())] = value;
    for (const auto& [name, localID] : values.textures)
        record.sheet.textures[EngineString(name.c_str())].texture.pathID = localID;
    for (const auto& [name, value] : values.colors)
    {
        StoredColorValue color;
        // A color may have fewer than four components, and each one left out becomes 0, alpha
        // included: {0.5} is stored as (0.5, 0, 0, 0). Opaque colors need all four.
        color.r = value.size() > 0 ? value[0] : 0.0f;
        color.g = value.size() > 1 ? value[1] : 0.0f;
        color.b = value.size() > 2 ? value[2] : 0.0f;
        color.a = value.size() > 3 ? value[3] : 0.0f;
        record.sheet.colors[EngineString(name.c_str())] = color;
    }
    dynamic_array<uint8_t> bytes;
    ByteArrayCacheWriter cache(bytes);
    DirectWriteTransfer transfer(kReadWriteFromSerializedFile, -2, 0, 0, false);
    transfer.GetCachedWriter().InitWrite(&cache);
    record.Transfer(transfer);
    // Finishes the cached writing before the array is read; copied earlier, the bytes could lack
    // their end.
    transfer.GetCachedWriter().FinishWriting();
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// Writes the GLSL of one skinning kernel. The index holds the choice: index / 4 selects 1, 2 or 4
// bones, bit 0 adds normals and bit 1 adds tangents. Index 7 thus has 2 bones, normals and
// tangents. StoreSkinningComputeShader builds the kernel names from the same split, so the two
// must stay in step.
std::string SkinningKernelSource(uint32_t index)
{
    using namespace builtin_shaders;
    const uint32_t bones = index / 4 == 0 ? 1 : index / 4 == 1 ? 2 : 4;
    const bool normals = (index & 1u) != 0;
    const bool tangents = (index & 2u) != 0;
    // Counted in floats, not bytes: 3 for the position, 3 for a normal and 4 for a tangent, so
    // index 7 has a stride of 10.
    const uint32_t stride = 3 + (normals ? 3 : 0) + (tangents ? 4 : 0);
    // Vertices are plain float arrays, because a vec3 array in std430 would be padded to 16 bytes
    // an element and miss the packed data. The uniform block and the bone buffer can both use
    // binding 0, as GL numbers the two kinds apart. Work comes in groups of 64, so the early
    // return is needed for counts that don't fill the last one: 100 vertices take 128 invocations,
    // and 28 do nothing.
    std::string text = "#version 430\n"
                       "layout(local_size_x = 64) in;\n"
                       "layout(std140, binding = 0) uniform SkinParams { uint g_VertCount; };\n"
                       "layout(std430, binding = 0) readonly buffer g_mBones { mat4 bones[]; };\n"
                       "layout(std430, binding = 1) readonly buffer g_SourceVBO { float sourceVertices[]; };\n"
                       "layout(std430, binding = 2) readonly buffer g_SourceSkin { uint influences[]; };\n"
                       "layout(std430, binding = 3) writeonly buffer g_MeshVertsOut { float outputVertices[]; };\n"
                       "vec3 Read3(uint at) { return vec3(sourceVertices[at], sourceVertices[at + 1u], sourceVertices[at + 2u]); }\n"
                       "void Write3(uint at, vec3 v) { outputVertices[at] = v.x; outputVertices[at + 1u] = v.y; outputVertices[at + 2u] = v.z; }\n"
                       "void main() {\n"
                       "    uint v = gl_GlobalInvocationID.x;\n"
                       "    if (v >= g_VertCount) return;\n";
    // With one bone, a vertex has a single uint, the bone's index, and no weight, so it is read
    // straight by the vertex number.
    if (bones == 1)
        text += "    mat4 m = bones[influences[v]];\n";
    else
    {
        // With more bones, a vertex has all its weights first, as float bits, and then as many
        // indices. With 2 bones, vertex 3 starts at 6: weights at 6 and 7, indices at 8 and 9. The
        // weighted matrices are summed as they come, so weights that don't add up to 1 would scale
        // the vertex.
        const std::string count = std::to_string(bones);
        text += "    uint at = v * " + std::to_string(bones * 2) + "u;\n"
                "    mat4 m = mat4(0.0);\n"
                "    for (uint i = 0u; i < " + count + "u; ++i)\n"
                "        m += bones[influences[at + " + count + "u + i]] * uintBitsToFloat(influences[at + i]);\n";
    }
    // Input and output share the same layout, so one offset serves reading and writing. The 1.0
    // lets the bone's translation move the position.
    text += "    uint s = v * " + std::to_string(stride) + "u;\n"
            "    Write3(s, (m * vec4(Read3(s), 1.0)).xyz);\n";
    uint32_t offset = 3;
    if (normals)
    {
        // The 3x3 part leaves the translation out, which must not affect a direction.
        text += "    Write3(s + 3u, mat3(m) * Read3(s + 3u));\n";
        offset += 3;
    }
    if (tangents)
    {
        // The tangent comes after the normal if there is one: at s + 6 with normals, at s + 3
        // without. Its fourth float is no part of the direction and is copied across unchanged.
        const std::string at = "s + " + std::to_string(offset) + "u";
        text += "    Write3(" + at + ", mat3(m) * Read3(" + at + "));\n"
                "    outputVertices[" + at + " + 3u] = sourceVertices[" + at + " + 3u];\n";
    }
    text += "}\n";
    return text;
}

// Builds a compute shader object with one OpenGL core variant holding every skinning kernel,
// writes it to bytes and deletes it. Kernels are added in index order, so position k in the list
// is the kernel SkinningKernelSource(k) describes.
std::vector<uint8_t> StoreSkinningComputeShader()
{
    using namespace builtin_shaders;
    ComputeShader* shader = static_cast<ComputeShader*>(
        Object::Produce(&ComputeShader::s_TypeRecord, &ComputeShader::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    shader->SetName("internalskinning.compute");
    ComputeShaderVariant& variant = shader->GetVariants().emplace_back();
    variant.targetRenderer = kGfxRendererOpenGLCore;
    variant.targetLevel = 10;
    // Ordered by the two low bits of the index: 1 is normals, 2 is tangents, 3 is both.
    static const char* const kNames[4] = {"", "N", "T", "NT"};
    for (uint32_t k = 0; k < kSkinningKernelCount; ++k)
    {
        ComputeShaderKernel& kernel = variant.kernels.emplace_back();
        // The name is made of the bone count and the suffix, so index 7 becomes Skin2NT and index
        // 8 is Skin4.
        kernel.name = FastPropertyName((std::string("Skin") + std::to_string(k / 4 == 0 ? 1 : k / 4 == 1 ? 2 : 4) + kNames[k % 4]).c_str());
        const std::string code = SkinningKernelSource(k);
        // Takes the text's length without a terminating zero; a reader has to go by the size.
        kernel.code.assign(reinterpret_cast<const uint8_t*>(code.data()), reinterpret_cast<const uint8_t*>(code.data()) + code.size());
        for (uint32_t& size : kernel.threadGroupSize)
            size = 1;
        // Must equal local_size_x in the kernel text, since whoever dispatches works out the
        // number of groups from this value and the GPU runs the one in the text.
        kernel.threadGroupSize[0] = 64;
    }
    dynamic_array<uint8_t> bytes;
    ByteArrayCacheWriter cache(bytes);
    DirectWriteTransfer transfer(kReadWriteFromSerializedFile, -2, 0, 0, false);
    transfer.GetCachedWriter().InitWrite(&cache);
    shader->Transfer(transfer);
    transfer.GetCachedWriter().FinishWriting();
    DeleteObject(shader);
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// The compute counterpart of MakeFixtureShader: it stores the shader, reads it into a new object
// and wakes it. The caller owns the result.
ComputeShader* MakeSkinningComputeShader()
{
    using namespace builtin_shaders;
    const std::vector<uint8_t> stored = StoreSkinningComputeShader();
    ComputeShader* shader = static_cast<ComputeShader*>(
        Object::Produce(&ComputeShader::s_TypeRecord, &ComputeShader::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    bytes.assign(stored.data(), stored.data() + stored.size());
    ByteArrayCacheReader cache(bytes);
    DirectReadTransfer transfer(kReadWriteFromSerializedFile, kMemTempAlloc, false);
    transfer.GetCachedReader().InitRead(&cache, 0, bytes.size());
    shader->Transfer(transfer);
    shader->Awake(0);
    return shader;
}

// Writes the built-in resource file under the folder and returns its name relative to that folder,
// or an empty string if the file couldn't be written. The local ids are how these objects are
// found again, so each shader must keep its own id. The folder itself has to exist already, as
// only its Resources subfolder is made.
std::string WriteBuiltinShaderResources(const std::string& folder, bool deferredShaders)
{
    using namespace builtin_shaders;
    // The type tree is read off an empty instance, which is needed for its layout only and is
    // deleted right after.
    Shader* treeShader = ProduceShader();
    TypeTree shaderTree;
    GenerateTypeTree(*treeShader, shaderTree, kReadWriteFromSerializedFile);
    DeleteObject(treeShader);
    // The result is not looked at: an existing folder is fine, and a real failure shows when the
    // file is written at the end.
    mkdir((folder + "/Resources").c_str(), 0755);
    SerializedFileWriter writer(SerializedFileWriteSettings{});
    // Added once and used for every shader below, so the file carries the layout a single time.
    const int32_t type = writer.AddType(48, &shaderTree);
    const std::vector<uint8_t> error = StoreFixtureShader(FixtureShaderKind::Error);
    const std::vector<uint8_t> clear = StoreFixtureShader(FixtureShaderKind::Clear);
    writer.AddObjectData(17, type, error.data(), error.size());
    writer.AddObjectData(68, type, clear.data(), clear.size());
    const std::vector<uint8_t> blit = StoreFixtureShader(FixtureShaderKind::BlitCopy);
    const std::vector<uint8_t> convert = StoreFixtureShader(FixtureShaderKind::ConvertTexture);
    writer.AddObjectData(kBuiltinBlitCopyLocalID, type, blit.data(), blit.size());
    writer.AddObjectData(kBuiltinConvertTextureLocalID, type, convert.data(), convert.size());
    const std::vector<uint8_t> guiTexture = StoreFixtureShader(FixtureShaderKind::GUITexture);
    writer.AddObjectData(kBuiltinGUITextureLocalID, type, guiTexture.data(), guiTexture.size());
    const std::vector<uint8_t> standard = StoreFixtureShader(FixtureShaderKind::Standard);
    writer.AddObjectData(kBuiltinStandardLocalID, type, standard.data(), standard.size());
    const std::vector<uint8_t> stencilWrite = StoreFixtureShader(FixtureShaderKind::StencilWrite);
    writer.AddObjectData(kBuiltinStencilWriteLocalID, type, stencilWrite.data(), stencilWrite.size());
    const std::vector<uint8_t> compositing = StoreFixtureShader(FixtureShaderKind::Compositing);
    writer.AddObjectData(kBuiltinCompositingLocalID, type, compositing.data(), compositing.size());
    const std::vector<uint8_t> videoDecode = StoreFixtureShader(FixtureShaderKind::VideoDecode);
    writer.AddObjectData(kBuiltinVideoDecodeLocalID, type, videoDecode.data(), videoDecode.size());
    const std::vector<uint8_t> copyWithDepth = StoreFixtureShader(FixtureShaderKind::BlitCopyWithDepth);
    writer.AddObjectData(kBuiltinBlitCopyWithDepthLocalID, type, copyWithDepth.data(), copyWithDepth.size());
    const std::vector<uint8_t> distortion = StoreFixtureShader(FixtureShaderKind::VRDistortion);
    writer.AddObjectData(kBuiltinVRDistortionLocalID, type, distortion.data(), distortion.size());
    // Paired with kBuiltinVRBlitLocalIDs by position, so a kind may be moved or added only
    // together with its id.
    const FixtureShaderKind blits[5] = {FixtureShaderKind::VRBlitTexArraySlice, FixtureShaderKind::BlitToDepth,
        FixtureShaderKind::BlitToDepthMSAA, FixtureShaderKind::VRBlitTexArraySliceToDepth, FixtureShaderKind::VRBlitTexArraySliceToDepthMSAA};
    for (size_t i = 0; i < 5; ++i)
    {
        const std::vector<uint8_t> blit = StoreFixtureShader(blits[i]);
        writer.AddObjectData(kBuiltinVRBlitLocalIDs[i], type, blit.data(), blit.size());
    }
    // The realtime GI debug view's shaders, found by name.
    for (const auto& [kind, localID] : {std::pair{FixtureShaderKind::UnlitColor, kBuiltinUnlitColorLocalID},
             std::pair{FixtureShaderKind::GIDebugTextureUV, kBuiltinGIDebugTextureUVLocalID},
             std::pair{FixtureShaderKind::GIDebugUVLayout, kBuiltinGIDebugUVLayoutLocalID}})
    {
        const std::vector<uint8_t> debug = StoreFixtureShader(kind);
        writer.AddObjectData(localID, type, debug.data(), debug.size());
    }
    // The cubemap filters a realtime reflection probe's refresh copies and blurs through.
    for (const auto& [kind, localID] : {std::pair{FixtureShaderKind::CubeBlend, kBuiltinCubeBlendLocalID},
             std::pair{FixtureShaderKind::CubeCopy, kBuiltinCubeCopyLocalID}, std::pair{FixtureShaderKind::CubeBlur, kBuiltinCubeBlurLocalID}})
    {
        const std::vector<uint8_t> filter = StoreFixtureShader(kind);
        writer.AddObjectData(localID, type, filter.data(), filter.size());
    }
    for (const auto& [kind, localID] : {std::pair{FixtureShaderKind::UIDefault, kBuiltinUIDefaultLocalID},
             std::pair{FixtureShaderKind::UIDefaultETC1, kBuiltinUIDefaultETC1LocalID}, std::pair{FixtureShaderKind::UIOverdraw, kBuiltinUIOverdrawLocalID}})
    {
        const std::vector<uint8_t> ui = StoreFixtureShader(kind);
        writer.AddObjectData(localID, type, ui.data(), ui.size());
    }
    // The immediate-mode GUI's four shaders, found by name.
    for (const auto& [kind, localID] : {std::pair{FixtureShaderKind::GUIBlit, kBuiltinGUIBlitLocalID},
             std::pair{FixtureShaderKind::GUIClip, kBuiltinGUIClipLocalID}, std::pair{FixtureShaderKind::GUIClipText, kBuiltinGUIClipTextLocalID},
             std::pair{FixtureShaderKind::GUIRoundedRect, kBuiltinGUIRoundedRectLocalID}})
    {
        const std::vector<uint8_t> gui = StoreFixtureShader(kind);
        writer.AddObjectData(localID, type, gui.data(), gui.size());
    }
    // The terrain surface's first pass and its fallback, found by name.
    for (const auto& [kind, localID] :
        {std::pair{FixtureShaderKind::TerrainDiffuse, kBuiltinTerrainDiffuseLocalID}, std::pair{FixtureShaderKind::Diffuse, kBuiltinDiffuseLocalID},
            std::pair{FixtureShaderKind::TerrainDiffuseAddPass, kBuiltinTerrainDiffuseAddPassLocalID}})
    {
        const std::vector<uint8_t> surface = StoreFixtureShader(kind);
        writer.AddObjectData(localID, type, surface.data(), surface.size());
    }
    // The terrain's tree shaders, found by name (the mesh trees' own shader travels with
    // their materials), and the wind-bent tree shader games' tree materials may name.
    for (const auto& [kind, localID] : {std::pair{FixtureShaderKind::TreeRendertex, kBuiltinTreeRendertexLocalID},
             std::pair{FixtureShaderKind::BillboardTree, kBuiltinBillboardTreeLocalID},
             std::pair{FixtureShaderKind::CameraFacingBillboardTree, kBuiltinCameraFacingBillboardTreeLocalID},
             std::pair{FixtureShaderKind::SpeedTreeWind, kBuiltinSpeedTreeWindLocalID},
             std::pair{FixtureShaderKind::DetailGrass, kBuiltinDetailGrassLocalID},
             std::pair{FixtureShaderKind::DetailVertexLit, kBuiltinDetailVertexLitLocalID},
             std::pair{FixtureShaderKind::DetailBillboard, kBuiltinDetailBillboardLocalID}})
    {
        const std::vector<uint8_t> tree = StoreFixtureShader(kind);
        writer.AddObjectData(localID, type, tree.data(), tree.size());
    }
    const std::vector<uint8_t> flare = StoreFixtureShader(FixtureShaderKind::Flare);
    writer.AddObjectData(kBuiltinFlareLocalID, type, flare.data(), flare.size());
    const std::vector<uint8_t> screenSpaceShadows = StoreFixtureShader(FixtureShaderKind::ScreenSpaceShadows);
    writer.AddObjectData(kBuiltinScreenSpaceShadowsLocalID, type, screenSpaceShadows.data(), screenSpaceShadows.size());
    // The two deferred lighting shaders go in only on request. Without them the file has no object
    // at their ids.
    if (deferredShaders)
    {
        const std::vector<uint8_t> deferred = StoreFixtureShader(FixtureShaderKind::DeferredShading);
        writer.AddObjectData(kBuiltinDeferredShadingLocalID, type, deferred.data(), deferred.size());
        const std::vector<uint8_t> prePass = StoreFixtureShader(FixtureShaderKind::PrePassLighting);
        writer.AddObjectData(kBuiltinPrePassLightingLocalID, type, prePass.data(), prePass.size());
    }
    {
        // Compute shaders have a layout of their own, so they need a second tree and type. The
        // braces keep this treeShader apart from the one above.
        Object* treeShader = Object::Produce(&ComputeShader::s_TypeRecord, &ComputeShader::s_TypeRecord, 0, kMemBaseObject,
            CreationMode::Default);
        TypeTree computeTree;
        GenerateTypeTree(*treeShader, computeTree, kReadWriteFromSerializedFile);
        DeleteObject(treeShader);
        const int32_t computeType = writer.AddType(72, &computeTree);
        const std::vector<uint8_t> skinning = StoreSkinningComputeShader();
        writer.AddObjectData(kBuiltinSkinningComputeLocalID, computeType, skinning.data(), skinning.size());
    }
    // The remaining resources go into the same file through the same writer. The fonts are also
    // given the shader type, so that type must have been added first.
    AddBuiltinPrimitiveMeshes(writer);
    AddSplashLogoResources(writer);
    AddBuiltinFontResources(writer, type);
    AddBuiltinGUISkinResources(writer);
    const std::string name = "Resources/quarn default resources";
    return writer.WriteToFile((folder + "/" + name).c_str()) ? name : std::string();
}

// Adds a shader and a material that uses it. values.shaderLocalID is both the id the shader is
// stored under and the reference the material holds, so the two match by themselves;
// materialLocalID must be a different id, unused in this file. Each call adds both types to the
// writer.
void AddFixtureShaderAndMaterial(SerializedFileWriter& writer, FixtureShaderKind kind, const FixtureMaterialValues& values,
    int64_t materialLocalID)
{
    using namespace builtin_shaders;
    Shader* treeShader = ProduceShader();
    TypeTree shaderTree;
    GenerateTypeTree(*treeShader, shaderTree, kReadWriteFromSerializedFile);
    DeleteObject(treeShader);
    Material* treeMaterial = static_cast<Material*>(
        Object::Produce(&Material::s_TypeRecord, &Material::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    TypeTree materialTree;
    GenerateTypeTree(*treeMaterial, materialTree, kReadWriteFromSerializedFile);
    DeleteObject(treeMaterial);
    const std::vector<uint8_t> shader = StoreFixtureShader(kind);
    const std::vector<uint8_t> material = StoreFixtureMaterial(values);
    writer.AddObjectData(values.shaderLocalID, writer.AddType(48, &shaderTree), shader.data(), shader.size());
    writer.AddObjectData(materialLocalID, writer.AddType(21, &materialTree), material.data(), material.size());
}

// Adds a material alone. Its reference is file-local, so the shader with the id
// values.shaderLocalID must be put into the same file by other means, as when several materials
// share one shader.
void AddFixtureMaterial(SerializedFileWriter& writer, const FixtureMaterialValues& values, int64_t materialLocalID)
{
    using namespace builtin_shaders;
    Material* treeMaterial = static_cast<Material*>(
        Object::Produce(&Material::s_TypeRecord, &Material::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    TypeTree materialTree;
    GenerateTypeTree(*treeMaterial, materialTree, kReadWriteFromSerializedFile);
    DeleteObject(treeMaterial);
    const std::vector<uint8_t> material = StoreFixtureMaterial(values);
    writer.AddObjectData(materialLocalID, writer.AddType(21, &materialTree), material.data(), material.size());
}

// Writes the resource file and then a small asset file with three shaders, each followed by its
// material. It returns both names relative to the folder, or an empty list as soon as one can't be
// written; a resource file already written then stays on disk.
std::vector<std::string> WriteBuiltinShaderFixtures(const std::string& folder)
{
    using namespace builtin_shaders;
    Shader* treeShader = ProduceShader();
    TypeTree shaderTree;
    GenerateTypeTree(*treeShader, shaderTree, kReadWriteFromSerializedFile);
    DeleteObject(treeShader);
    Material* treeMaterial = static_cast<Material*>(
        Object::Produce(&Material::s_TypeRecord, &Material::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    TypeTree materialTree;
    GenerateTypeTree(*treeMaterial, materialTree, kReadWriteFromSerializedFile);
    DeleteObject(treeMaterial);

    if (WriteBuiltinShaderResources(folder).empty())
        return {};
    SerializedFileWriter writer(SerializedFileWriteSettings{});
    const int32_t shaderType = writer.AddType(48, &shaderTree);
    const int32_t materialType = writer.AddType(21, &materialTree);
    struct Entry
    {
        FixtureShaderKind kind;
        FixtureMaterialValues material;
    };
    // The number after each material's name is the local id of its shader, 1, 3 and 5. It has to
    // match the ids the loop below hands out, so a new entry at the end takes 7.
    const Entry entries[] = {
        {FixtureShaderKind::ForwardLit, {"ForwardLitMaterial", 1, "", {}, {{"_Color", {0.8f, 0.6f, 0.4f, 1.0f}}}}},
        {FixtureShaderKind::NoFragment, {"NoFragmentMaterial", 3, "", {{"_Unused", 1.0f}}, {}}},
        {FixtureShaderKind::Color, {"ColorMaterial", 5, "", {}, {{"_Color", {0.2f, 0.4f, 0.6f, 0.5f}}}}},
    };
    // Ids go in pairs, the shader on the odd one and its material on the next: 1 and 2, 3 and 4, 5
    // and 6.
    int64_t localID = 1;
    for (const Entry& entry : entries)
    {
        const std::vector<uint8_t> shader = StoreFixtureShader(entry.kind);
        const std::vector<uint8_t> material = StoreFixtureMaterial(entry.material);
        writer.AddObjectData(localID, shaderType, shader.data(), shader.size());
        writer.AddObjectData(localID + 1, materialType, material.data(), material.size());
        localID += 2;
    }
    if (!writer.WriteToFile((folder + "/materials.assets").c_str()))
        return {};
    return {"Resources/quarn default resources", "materials.assets"};
}
