/*
 * Turns a shader's parsed form into its runtime form, top down: CreateRuntimeShader builds the
 * shader, then its subshaders, their passes, and for each pass stage the compiled variants this
 * device can run. Null is the ordinary answer for something the device cannot use, and the level
 * above decides what that costs: a null variant or normal pass is skipped, while a shader left
 * with no subshaders at all is deleted. The dependency list and the baked flag travel down through
 * the build, because use passes and fallbacks look up other shaders with them. Variants read their
 * code from the shader's program data, so that data must still be loaded while the build runs.
 */
#include "Runtime/shaders/ShaderBuild.h"

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/GpuProgram.h"
#include "Runtime/GfxDevice/GpuProgramParameters.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/shaders/RuntimeShader.h"
#include "Runtime/shaders/ScriptMapper.h"
#include "Runtime/shaders/SerializedShader.h"
#include "Runtime/shaders/SerializedShaderProperties.h"
#include "Runtime/shaders/ShaderGlobals.h"
#include "Runtime/shaders/ShaderProgram.h"
#include "Runtime/shaders/ShaderPropertySheet.h"
#include "Runtime/shaders/SubProgram.h"
#include "Runtime/threads/Log.h"
#include "Runtime/threads/LogMessageOnce.h"
#include "Runtime/utilities/FormatString.h"

#include <cstdint>
#include <cstring>

namespace
{
// Prefers the object's own m_Name and falls back to the shader name when that is null or empty, so
// a message can still name a shader whose object has no name.
const char* MessageName(const Shader& shader)
{
    const char* objectName = shader.NamedObject::GetName();
    return objectName != nullptr && objectName[0] != '\0' ? objectName : shader.GetName();
}

// A bufferIndex of -1 stands for parameters outside a constant buffer, and a structIndex of -1 for
// those outside a struct. Matrices store only their row count, so the other dimension is passed as
// a fixed 4.
void AddVectorAndMatrixParams(GpuProgramParameters& parameters, const dynamic_array<SerializedMatrixParameter>& matrices,
    const dynamic_array<SerializedVectorParameter>& vectors, int32_t bufferIndex, int32_t structIndex, GpuPropertyNameSet* names)
{
    for (const SerializedVectorParameter& vector : vectors)
        parameters.AddVectorParam(vector.m_Name.c_str(), vector.m_Index, vector.m_ArraySize, vector.m_Type, vector.m_Dim, bufferIndex, structIndex,
            names);
    for (const SerializedMatrixParameter& matrix : matrices)
        parameters.AddMatrixParam(matrix.m_Name.c_str(), matrix.m_Index, matrix.m_ArraySize, matrix.m_Type, matrix.m_RowCount, 4, bufferIndex,
            structIndex, names);
}

// True when there is no real device as well as when it is the null renderer; CreateSubProgram uses
// it to keep quiet about absent program data.
bool RealDeviceIsNull()
{
    GfxDevice* real = GetRealGfxDeviceUnchecked();
    return real == nullptr || real->GetRenderer() == kGfxRendererNull;
}

// A stored size rounded up to 16 bytes; a negative one is 0, and one near the top of
// the int range keeps the largest multiple of 16 instead of wrapping.
int32_t RoundedConstantBufferSize(int32_t stored)
{
    if (stored <= 0)
        return 0;
    // The sum is done in 64 bits because adding 15 could overflow an int. A stored 20 gives 35 and
    // then 32; a stored 32 stays 32.
    const int64_t rounded = (int64_t(stored) + 15) & ~int64_t(15);
    return rounded > INT32_MAX ? INT32_MAX & ~15 : int32_t(rounded);
}

void Warn(const Shader& shader, const EngineString& text)
{
    LogMessage(text.c_str(), 0, "", 0, 0x200, shader.GetInstanceID());
}
} // namespace

bool IsSubProgramTypeUsable(int32_t programType)
{
    return !IsGpuProgramTypeUnusable(programType);
}

// Returns a new variant that the caller owns, or null when the record does not suit the device. A
// record that points into the program data is parsed from there and handed to this same function
// again, so the tier, requirement and type checks also run on the parsed record.
SubProgram* CreateSubProgram(const SerializedSubProgram& record, GpuPropertyNameSet* names, Shader& shader)
{
    const GraphicsCaps& caps = GetGraphicsCaps();
    // Tiers up to 2 must equal the active tier exactly; a higher value means the record is not
    // tied to a tier and passes on every device.
    if (record.m_ShaderHardwareTier <= 2 && record.m_ShaderHardwareTier != caps.activeTier)
        return nullptr;
    // A single required bit the device lacks is enough to reject: requirements 0b101 against caps
    // 0b001 leave 0b100.
    if ((uint32_t(record.m_ShaderRequirements) & ~caps.shaderCaps) != 0)
        return nullptr;
    // An index of 0xFFFFFFFF marks a record that carries its program itself; another value is an
    // entry number in the shader's program data.
    if (record.m_BlobIndex != 0xFFFFFFFFu)
    {
        // Type 0 is let through here because the blob holds a type of its own, which is checked
        // once the entry has been found.
        if (record.m_GpuProgramType != 0 && !IsSubProgramTypeUsable(record.m_GpuProgramType))
            return nullptr;
        const uint8_t* data = nullptr;
        uint32_t length = 0;
        // When the entry cannot be found, or cannot be parsed further down, control falls out of
        // this block and the variant is built from the record's own fields, provided its type is
        // usable.
        if (!shader.GetProgramBinary(record.m_BlobIndex, data, length))
        {
            if (!RealDeviceIsNull())
                Warn(shader, FormatString("Failed to find expected binary shader data in '%s'.", MessageName(shader)));
        }
        else
        {
            // The type is read from the blob before the full parse, so a program this device
            // cannot use is turned away without creating a record for it.
            const int32_t type = GetSubProgramBlobProgramType(data, data + length);
            if (type != 0 && !IsSubProgramTypeUsable(type))
                return nullptr;
            int32_t codeOffset = 0;
            SerializedSubProgram* parsed = CreateSubProgramFromBlob(data, data + length, &codeOffset);
            if (parsed == nullptr)
                Warn(shader, FormatString("Failed to load GpuProgram from binary shader data in '%s'.", MessageName(shader)));
            else
            {
                // Marks the parsed record as carrying its own program. Without this the nested
                // call could look up program data again instead of building, so the recursion
                // stops after one level.
                parsed->m_BlobIndex = 0xFFFFFFFFu;
                SubProgram* result = CreateSubProgram(*parsed, names, shader);
                // The parsed record belongs to this function and is freed whether or not the
                // nested call produced a variant.
                QuarnDelete(parsed, kMemShader);
                return result;
            }
        }
    }
    if (!IsSubProgramTypeUsable(record.m_GpuProgramType))
        return nullptr;

    SubProgram* variant = QUARN_NEW(SubProgram, kMemShader)(shader.GetName(), record.m_GpuProgramType, record.m_ProgramCode, names,
        record.m_KeywordSet);
    for (const ShaderBindChannel& channel : record.m_Channels.m_Channels)
    {
        // Targets 12 to 27 map to attribute slots 0 to 15, so source 3 with target 14 stores 2 in
        // entry 3. The range test on the source also keeps the write inside the table; other
        // channels are passed over.
        if (channel.source >= 0 && channel.source <= 7 && channel.target >= 12 && channel.target <= 27)
            variant->m_AttributeTable[channel.source] = channel.target - 12;
    }
    variant->m_ChannelSourceMap = record.m_Channels.m_SourceMap != 0 ? record.m_Channels.m_SourceMap : 1;
    variant->m_ShaderInstanceID = shader.GetInstanceID();
    GpuProgramParameters& parameters = variant->GetMutableParameters();
    AddVectorAndMatrixParams(parameters, record.m_MatrixParams, record.m_VectorParams, -1, -1, names);

    // The entries are sized before the loop because the parameters added below name their buffer
    // by its index here.
    parameters.constantBuffers.resize_initialized(record.m_ConstantBuffers.size());
    GfxDevice* device = GetGfxDevice();
    for (size_t i = 0; i < record.m_ConstantBuffers.size(); ++i)
    {
        const SerializedConstantBuffer& source = record.m_ConstantBuffers[i];
        GpuConstantBuffer& buffer = parameters.constantBuffers[i];
        // A size that differs from the built-in buffer's is only reported; the variant is still
        // built with the stored size.
        if (const EngineString mismatch = DescribeBuiltinConstantBufferMismatch(source.m_Name.c_str(), source.m_Size, MessageName(shader));
            !mismatch.empty())
            Warn(shader, mismatch);
        buffer.nameId = FastPropertyName(source.m_Name.c_str()).index;
        buffer.size = RoundedConstantBufferSize(source.m_Size);
        // Stays -1 when no binding carries the buffer's name. Lengths are compared before bytes,
        // and the first match wins.
        buffer.bindPoint = -1;
        for (const SerializedBufferBinding& binding : record.m_ConstantBufferBindings)
        {
            if (binding.m_Name.size() == source.m_Name.size() && memcmp(binding.m_Name.c_str(), source.m_Name.c_str(), source.m_Name.size()) == 0)
            {
                buffer.bindPoint = binding.m_Index;
                break;
            }
        }
        // Only the first 15 characters are compared, so a name that merely starts with
        // "QuarnInstancing" is of kind 1 too.
        buffer.kind = strncmp(source.m_Name.c_str(), "QuarnInstancing", 15) == 0 ? 1 : 0;
        // The key has the rounded size in its high 32 bits and the name id in its low 32, so
        // buffers sharing a name but not a size get different keys: size 64 with name id 5 gives
        // 0x4000000005. The casts through uint32_t stop a negative id from spreading its sign into
        // the size half.
        if (device != nullptr)
            device->UpdateConstantBuffer((uint64_t(uint32_t(buffer.size)) << 32) | uint32_t(buffer.nameId), nullptr, 0);
        AddVectorAndMatrixParams(parameters, source.m_MatrixParams, source.m_VectorParams, int32_t(i), -1, names);
        buffer.structParams.resize_initialized(source.m_StructParams.size());
        for (size_t j = 0; j < source.m_StructParams.size(); ++j)
        {
            const SerializedStructParameter& structSource = source.m_StructParams[j];
            GpuStructParameter& entry = parameters.constantBuffers[i].structParams[j];
            entry.nameId = FastPropertyName(structSource.m_Name.c_str()).index;
            entry.index = structSource.m_Index;
            entry.structSize = structSource.m_StructSize;
            entry.arraySize = structSource.m_ArraySize;
            entry.members.reserve(structSource.m_VectorMembers.size() + structSource.m_MatrixMembers.size());
            AddVectorAndMatrixParams(parameters, structSource.m_MatrixMembers, structSource.m_VectorMembers, int32_t(i), int32_t(j), names);
        }
    }
    for (const SerializedTextureParameter& texture : record.m_TextureParams)
        parameters.AddTextureParam(texture.m_Name.c_str(), texture.m_Index, texture.m_SamplerIndex, texture.m_MultiSampled, texture.m_Dim, names);
    // The limit is tested on the finished list, after the parameters were added, so the variant
    // already exists and has to be deleted here. The same holds for the random write targets
    // below.
    if (int32_t(parameters.textureParams.size()) > caps.maxTexUnits)
    {
        LogMessageOnce(FormatString("Shader '%s' uses %d texture parameters, more than the %d supported by the current graphics device.",
                           MessageName(shader), int(parameters.textureParams.size()), caps.maxTexUnits),
            0x200, shader.GetInstanceID());
        QuarnDelete(variant, kMemShader);
        return nullptr;
    }
    for (const SerializedUAVParameter& uav : record.m_UAVParams)
        parameters.AddUAVParam(uav.m_Name.c_str(), uav.m_Index, uav.m_OriginalIndex, names);
    if (int32_t(parameters.uavParams.size()) > caps.maxRandomWriteTargets)
    {
        LogMessageOnce(FormatString("Shader '%s' uses %d random write textures, more than the %d supported by the current graphics device.",
                           MessageName(shader), int(parameters.uavParams.size()), caps.maxRandomWriteTargets),
            0x200, shader.GetInstanceID());
        QuarnDelete(variant, kMemShader);
        return nullptr;
    }
    for (const SerializedSamplerParameter& sampler : record.m_Samplers)
        parameters.samplerParams.push_back(GpuSamplerParameter{sampler.bindPoint, sampler.sampler});
    for (const SerializedBufferBinding& buffer : record.m_BufferParams)
        parameters.AddBufferParam(buffer.m_Name.c_str(), buffer.m_Index, names, -1, -1);
    // Must stay after the last Add call, once the parameter lists are complete.
    parameters.FinishAdding();
    return variant;
}

// An empty texture name leaves grabTextureName at the value a new pass starts with, rather than
// registering an empty property name.
RuntimePass* CreateGrabPass(const SerializedPass& source)
{
    RuntimePass* pass = QUARN_NEW(RuntimePass, kMemShader)(RuntimePass::kGrab);
    pass->name = source.m_Name;
    pass->tags.entries.assign(source.m_Tags.tags.entries.begin(), source.m_Tags.tags.entries.end());
    if (!source.m_TextureName.empty())
        pass->grabTextureName = FastPropertyName(source.m_TextureName.c_str()).index;
    return pass;
}

// Returns null, before anything is allocated, for a deferred pass on a device without deferred
// shading. Otherwise the pass is returned even if none of its variants could be created; judging
// that is left to RemoveUnsupportedVariants at the end.
RuntimePass* CreateRuntimePass(const SerializedPass& source, Shader& shader)
{
    const ShaderTagIdMap& stateTags = source.m_State.m_Tags.tags;
    if (!GetGraphicsCaps().hasDeferredShading && stateTags.Find(kShaderTagLightMode) == PassTypeTagIDs[kPassDeferred])
        return nullptr;
    RuntimePass* pass = QUARN_NEW(RuntimePass, kMemShader)(RuntimePass::kNormal);
    pass->state.InitFromSerializedState(source.m_State, pass->propertyNames);
    pass->tags.entries.assign(stateTags.entries.begin(), stateTags.entries.end());
    // Find answers -1 for an absent tag. A pass with lighting on but no light mode is tagged as a
    // vertex-lit one, while a light mode the shader did declare is kept.
    if (source.m_State.lighting && pass->tags.Find(kShaderTagLightMode) == -1)
        pass->tags[kShaderTagLightMode] = kShaderTagVertex;
    pass->hasInstancingVariant = source.m_HasInstancingVariant;
    pass->name = source.m_State.m_Name;
    for (int stage = 0; stage < kPassProgramStageCount; ++stage)
    {
        // One mask bit per stage: a mask of 0b101 builds programs for stages 0 and 2 only.
        if ((source.m_ProgramMask & (1u << stage)) == 0)
            continue;
        const SerializedProgram& serialized = source.m_Programs[stage];
        ShaderProgram* program = QUARN_NEW(ShaderProgram, kMemShader)(kMemShader, serialized.m_SubPrograms.size(), stage);
        program->m_GpuProgramID = source.m_State.gpuProgramID;
        for (const SerializedSubProgram& record : serialized.m_SubPrograms)
        {
            // Rejected records leave no gap, so a variant's position in the program need not match
            // its position in the serialized list. Names met by the variants are gathered in the
            // pass's own name set.
            if (SubProgram* variant = CreateSubProgram(record, &pass->propertyNames, shader))
                program->AddSubProgram(variant);
        }
        pass->state.SetProgram(stage, program, &shader);
        // Gives up the reference that came with creating the program; from here on it is held
        // through the pass state.
        program->Release();
    }
    // Runs after the stage loop so that it sees the programs of all stages together.
    pass->state.RemoveUnsupportedVariants();
    return pass;
}

// Keeps the passes in their stored order. A normal pass the device cannot run is just left out,
// but a use pass that brings in nothing makes the whole subshader fail and the result null.
RuntimeSubShader* CreateRuntimeSubShader(const SerializedSubShader& source, dynamic_array<ShaderReferenceByID>& dependencies, bool isBaked,
    Shader& shader)
{
    RuntimeSubShader* subShader = QUARN_NEW(RuntimeSubShader, kMemShader)();
    subShader->passes.reserve(source.m_Passes.size());
    for (const SerializedPass& serialized : source.m_Passes)
    {
        if (serialized.m_Type == kSerializedPassNormal)
        {
            if (RuntimePass* pass = CreateRuntimePass(serialized, shader))
                subShader->AppendPass(pass);
        }
        else if (serialized.m_Type == kSerializedPassGrab)
            subShader->AppendPass(CreateGrabPass(serialized));
        else if (serialized.m_Type == kSerializedPassUse)
        {
            const size_t before = subShader->passes.size();
            const EngineString& useName = serialized.m_UseName;
            // The last slash splits the name, since shader names may contain slashes themselves:
            // "Custom/Glow/BASE" asks for pass "BASE" of shader "Custom/Glow". With no slash,
            // nothing before it or more than 255 characters before it, no lookup is made and the
            // subshader is dropped.
            const char* slash = strrchr(useName.c_str(), '/');
            if (slash != nullptr && slash != useName.c_str() && size_t(slash - useName.c_str()) <= 255)
            {
                const EngineString shaderName(useName.c_str(), size_t(slash - useName.c_str()));
                const EngineString passName(slash + 1);
                Shader* used = FindDependentShader(shaderName, dependencies, isBaked);
                const RuntimeShader* runtime = used != nullptr ? used->GetRuntimeShader() : nullptr;
                // Passes are taken from the other shader's first subshader only, not from its
                // active one. A shader that has no runtime form yet contributes nothing.
                if (runtime != nullptr && runtime->GetSubShaderCount() > 0)
                    runtime->GetSubShader(0).CollectPassesByName(passName, subShader->passes);
            }
            // The collected passes go straight into the array rather than through AppendPass, so
            // the count is brought back in step before the subshader is deleted or extended.
            subShader->passCount = int32_t(subShader->passes.size());
            if (subShader->passes.size() == before)
            {
                QuarnDelete(subShader, kMemShader);
                return nullptr;
            }
        }
    }
    subShader->passCount = int32_t(subShader->passes.size());
    subShader->tags.entries.assign(source.m_Tags.tags.entries.begin(), source.m_Tags.tags.entries.end());
    subShader->lod = source.m_LOD;
    return subShader;
}

// The result may have no subshaders; CreateRuntimeShader deals with that case.
RuntimeShader* BuildRuntimeShaderFromParsedForm(SerializedShader& form, dynamic_array<ShaderReferenceByID>& dependencies, bool isBaked,
    Shader& shader)
{
    // A shader that is not baked starts from an empty list for the lookups of this build, whereas
    // a baked one keeps the list it was stored with.
    if (!isBaked)
        dependencies.resize_uninitialized(0);
    RuntimeShader* runtime = QUARN_NEW(RuntimeShader, kMemShader)();
    // A shader that names itself as its fallback gets no fallback name, so it does not go looking
    // for itself while it is still being built. The comparison is exact, including case.
    const bool selfFallback = !form.m_FallbackName.empty() && form.m_FallbackName.size() == form.m_Name.size() &&
        memcmp(form.m_FallbackName.c_str(), form.m_Name.c_str(), form.m_Name.size()) == 0;
    if (!selfFallback)
        runtime->fallbackName = form.m_FallbackName;
    runtime->name = form.m_Name;
    runtime->customEditorName = form.m_CustomEditorName;
    for (const SerializedShaderDependency& dependency : form.m_Dependencies)
    {
        RuntimeShaderDependency copy;
        copy.name = dependency.from;
        copy.shaderName = dependency.to;
        runtime->dependencies.push_back(copy);
    }
    ShaderPropertySheet* defaults = QUARN_NEW(ShaderPropertySheet, kMemShader)(kMemShader);
    for (const SerializedProperty& property : form.m_PropInfo.m_Props)
    {
        const int32_t id = FastPropertyName(property.m_Name.c_str()).index;
        const bool gamma = (property.m_Flags & kSerializedPropGammaFlag) != 0;
        switch (property.m_Type)
        {
        case kSerializedPropColor:
            // Colours are flagged as gamma whatever their stored flags say; vectors, floats and
            // ranges are flagged only when the property asks for it.
            defaults->SetVector(id, property.m_DefValue, kShaderPropFlagGammaColor);
            break;
        case kSerializedPropVector:
            defaults->SetVector(id, property.m_DefValue, gamma ? uint32_t(kShaderPropFlagGammaColor) : 0u);
            break;
        case kSerializedPropFloat:
        case kSerializedPropRange:
            defaults->SetFloat(id, property.m_DefValue[0], gamma ? uint32_t(kShaderPropFlagGammaColor) : 0u);
            break;
        case kSerializedPropTexture:
        {
            TexturePropertyName name;
            name.name = id;
            // Points into the form's own string, so it is good only for the call below while the
            // form is alive.
            const TexturePropertyDefault declared{property.m_DefTexture.m_DefaultName.c_str(), property.m_DefTexture.m_TexDim};
            defaults->AddTextureProperty(name, &declared);
            break;
        }
        default:
            break;
        }
    }
    runtime->defaultProperties = defaults;
    for (const SerializedSubShader& serialized : form.m_SubShaders)
    {
        if (RuntimeSubShader* subShader = CreateRuntimeSubShader(serialized, dependencies, isBaked, shader))
            runtime->subShaders.push_back(subShader);
    }
    // Comes after the shader's own subshaders so that those stand ahead of the fallback's in the
    // list.
    runtime->AppendFallbackSubShaders(&shader, dependencies, isBaked);
    runtime->FinishBuild(&shader, dependencies, isBaked);
    return runtime;
}

// The count includes subshaders appended from fallbacks, so a shader whose own subshaders were all
// dropped still succeeds if a fallback supplies one. Otherwise the runtime form is deleted and
// null returned, with a log entry unless the form turns it off.
RuntimeShader* CreateRuntimeShader(SerializedShader& form, dynamic_array<ShaderReferenceByID>& dependencies, bool isBaked, Shader& shader)
{
    RuntimeShader* runtime = BuildRuntimeShaderFromParsedForm(form, dependencies, isBaked, shader);
    if (runtime->GetSubShaderCount() > 0)
        return runtime;
    if (!form.m_DisableNoSubshadersMessage)
    {
        PrintToLog("ERROR: Shader ");
        PrintToLog("Shader is not supported on this GPU (none of subshaders/fallbacks are suitable)\n");
    }
    QuarnDelete(runtime, kMemShader);
    return nullptr;
}
