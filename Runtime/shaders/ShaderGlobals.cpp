/*
 * Resolves shader property ids to values, trying the device's built-in values, then a local sheet,
 * then a global one, and ending at a default. Buffers skip the built-in step. The public finders,
 * which take property sheets, and the resolver installed for the device layer run the same lookup
 * functions, so both give the same answers. The rest keeps shared shader state: the built-in
 * constant buffer sizes, the render pipeline name, the LOD limit and the time vectors written into
 * the device's built-in values.
 */
#include "Runtime/shaders/ShaderGlobals.h"

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/BuiltinShaderParamNames.h"
#include "Runtime/GfxDevice/FastPropertyName.h"
#include "Runtime/GfxDevice/GpuProgram.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/shaders/ShaderTextureBinding.h"
#include "Runtime/utilities/FormatString.h"
#include "Runtime/utilities/RegisterRuntimeInitializeAndCleanup.h"

#include <cmath>
#include <cstring>
#include <new>

namespace
{
// Made by the start-up (CreateGlobalRenderPipelineNameOnce), freed by the clean-up.
EngineString* s_GlobalRenderPipelineName = nullptr;
// The largest int32_t, so no LOD value can exceed it until a lower limit is set.
int32_t s_GlobalMaximumLOD = 2147483647;
// While true, ResetGlobalMaximumShaderLODOnce leaves the limit alone.
bool s_GlobalMaximumLODInitialized = false;
ShaderTimeSource s_TimeSource = nullptr;

// Lookup results point straight at these defaults, so they need static lifetime. Sixteen floats
// cover a reader that takes a whole matrix.
const float kZeroValues[16] = {};
const float kIdentityMatrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
// Missing buffers point here, so reading four bytes through the result gives handle 0.
const int32_t kNullBuffer = 0;

// Strips the tag bits that tell the kinds of built-in apart, leaving the position in that kind's
// table.
int32_t BuiltinIndex(int32_t nameID)
{
    return int32_t(uint32_t(nameID) & kShaderPropIndexMask);
}

// Steps 1 and 2 of the value lookups: -1 and built-in ids; false when neither.
bool FindSpecial(ShaderPropertyLookup& out, int32_t nameID, const float* defaultValue)
{
    // Must come before the tag test: -1 has every bit set and would otherwise pass for a built-in
    // id.
    if (nameID == -1)
    {
        out.value = defaultValue;
        out.offset = -1;
        out.arraySize = 1;
        out.source = kShaderPropertySourceNoName;
        return true;
    }
    const uint32_t tag = uint32_t(nameID) & kShaderPropBuiltinMask;
    // No tag bits means an ordinary property name, which is left to the sheets.
    if (tag == 0)
        return false;
    GfxDevice* device = GetGfxDevice();
    const int32_t index = BuiltinIndex(nameID);
    out.offset = index;
    out.source = kShaderPropertySourceBuiltin;
    out.arraySize = 1;
    // Without a device the caller still gets a readable default, though the source says built-in.
    if (device == nullptr)
    {
        out.value = defaultValue;
        return true;
    }
    const BuiltinShaderValues& values = device->GetBuiltinParamValues();
    // The index is checked against its table's count, so an id past the end falls through to the
    // default instead of reading outside the array.
    if (tag == kShaderPropBuiltinVector && index < kBuiltinVectorCount)
    {
        out.value = values.vectors[index];
        out.arraySize = GetBuiltinVectorArraySize(index);
    }
    else if (tag == kShaderPropBuiltinMatrix && index < kBuiltinMatrixCount)
    {
        out.value = &values.matrices[index];
        out.arraySize = GetBuiltinMatrixArraySize(index);
    }
    else if (tag == kShaderPropBuiltinTexEnv && index < kBuiltinTexEnvCount)
        out.value = &values.texEnvs[index];
    else
        out.value = defaultValue;
    // Guarantees at least one element, whatever the size getters report.
    if (out.arraySize < 1)
        out.arraySize = 1;
    return true;
}

bool FindInSheet(ShaderPropertyLookup& out, const GfxPropertyValues* sheet, int32_t nameID, GfxPropertyType type, int32_t source)
{
    if (sheet == nullptr || sheet->IsEmpty())
        return false;
    const int32_t index = sheet->FindProperty(nameID, type);
    if (index < 0)
        return false;
    const uint32_t descriptor = sheet->GetDescriptor(index);
    // The descriptor packs the value's byte offset and array size. The result points into the
    // sheet's value bytes, not at a copy, so it must be read before the sheet changes.
    out.value = sheet->GetValueBytes() + ShaderPropOffset(descriptor);
    out.offset = int32_t(ShaderPropOffset(descriptor));
    out.arraySize = ShaderPropArraySize(descriptor);
    out.source = source;
    return true;
}

void FindValue(ShaderPropertyLookup& out, const GfxPropertyValues* local, const GfxPropertyValues* global, int32_t nameID,
    GfxPropertyType type, const float* defaultValue)
{
    // A built-in id ends the search here even when it only yielded the default; the sheets are not
    // asked for it.
    if (FindSpecial(out, nameID, defaultValue))
        return;
    if (FindInSheet(out, local, nameID, type, kShaderPropertySourceLocal))
        return;
    if (FindInSheet(out, global, nameID, type, kShaderPropertySourceGlobal))
        return;
    out.value = defaultValue;
    out.offset = -1;
    out.arraySize = 1;
    out.source = kShaderPropertySourceNotFound;
}

bool Matches(int32_t textureID, int32_t textureDimension, int32_t wanted)
{
    // Texture ID 0 means no texture and never matches, not even when any dimension is accepted.
    return textureID != 0 && (textureDimension == wanted || wanted == kTexDimAny);
}

// A device slot as a texture entry.
bool FromBuiltinSlot(ShaderPropertyLookup& out, int32_t index, int32_t dimension)
{
    GfxDevice* device = GetGfxDevice();
    if (device == nullptr || index < 0 || index >= kBuiltinTexEnvCount)
        return false;
    const BuiltinTexEnvSlot& slot = device->GetBuiltinParamValues().texEnvs[index];
    // The result is written only after this test, so a mismatch leaves it untouched and the caller
    // can go on to the next place.
    if (!Matches(slot.textureID, slot.dimension, dimension))
        return false;
    out.texture = ShaderTextureEntry{};
    out.texture.textureID = slot.textureID;
    out.texture.textureDimension = slot.dimension;
    out.texture.bindMultisampled = slot.multisampled;
    out.texture.defaultTextureName = -1;
    out.texture.stIndex = out.texture.texelSizeIndex = out.texture.hdrIndex = -1;
    out.value = &slot;
    out.offset = index;
    out.arraySize = 1;
    out.source = kShaderPropertySourceBuiltin;
    return true;
}

bool FindTextureInSheet(ShaderPropertyLookup& out, const GfxPropertyValues* sheet, int32_t nameID, int32_t dimension, int32_t source)
{
    if (sheet == nullptr || sheet->IsEmpty())
        return false;
    const int32_t index = sheet->FindProperty(nameID, kGfxPropertyTexture);
    if (index < 0)
        return false;
    const ShaderTextureEntry entry = sheet->GetTextureEntry(index);
    // An entry with no texture, or one of the wrong dimension, is not a hit. If a cube is wanted
    // and the entry holds a 2D texture, the entry's default is tried next, and failing that the
    // caller moves on to the next sheet. A hit through the default reports the built-in source,
    // not the sheet's.
    if (Matches(entry.textureID, entry.textureDimension, dimension))
    {
        out.texture = entry;
        out.value = sheet->GetValue(index);
        out.offset = int32_t(ShaderPropOffset(sheet->GetDescriptor(index)));
        out.arraySize = 1;
        out.source = source;
        return true;
    }
    // The entry's declared default: a built-in texture environment.
    if (entry.defaultTextureName != -1 && (uint32_t(entry.defaultTextureName) & kShaderPropBuiltinMask) == kShaderPropBuiltinTexEnv)
        return FromBuiltinSlot(out, BuiltinIndex(entry.defaultTextureName), dimension);
    return false;
}
} // namespace

namespace
{
// In the order of kGpuBuiltinConstantBufferNames.
constexpr int32_t kBuiltinConstantBufferSizes[kGpuBuiltinConstantBufferCount] = {1088, 1088, 16, 16, 16, 32, 32, 16};
// The buffers a variant's own size is compared for.
constexpr const char* kComparedBuiltinConstantBuffers[] = {
    "QuarnStereoGlobals", "QuarnStereoEyeIndex", "QuarnStereoEyeIndices", "QuarnDrawCallInfo"};

// The ids stay -1 until InitBuiltinConstantBufferDescs runs at start-up. The sizes repeat
// kBuiltinConstantBufferSizes, which overwrites them then, so the two lists must be changed
// together and kept in the same order.
BuiltinConstantBufferDesc s_BuiltinConstantBufferDescs[kGpuBuiltinConstantBufferCount] = {
    {-1, 1088}, {-1, 1088}, {-1, 16}, {-1, 16}, {-1, 16}, {-1, 32}, {-1, 32}, {-1, 16}};

void InitBuiltinConstantBufferDescs(void*)
{
    for (int i = 0; i < kGpuBuiltinConstantBufferCount; ++i)
        s_BuiltinConstantBufferDescs[i] = {FastPropertyName(kGpuBuiltinConstantBufferNames[i]).index, kBuiltinConstantBufferSizes[i]};
}
// After the property names (order 0), which it interns into.
RegisterRuntimeInitializeAndCleanup s_BuiltinConstantBufferDescsRegistration(InitBuiltinConstantBufferDescs, nullptr, 1);
} // namespace

const BuiltinConstantBufferDesc* GetBuiltinConstantBufferDescs()
{
    return s_BuiltinConstantBufferDescs;
}

// Returns 0 for a null or unknown name, so 0 means no expectation rather than an empty buffer.
int32_t GetBuiltinConstantBufferExpectedSize(const char* bufferName)
{
    if (bufferName == nullptr)
        return 0;
    for (int i = 0; i < kGpuBuiltinConstantBufferCount; ++i)
        if (strcmp(bufferName, kGpuBuiltinConstantBufferNames[i]) == 0)
            return kBuiltinConstantBufferSizes[i];
    return 0;
}

// An empty string means there is nothing to report: the name is null, is not among the compared
// buffers, or has the expected size. A compared buffer expected at 16 bytes but found at 32 yields
// the message with both numbers.
EngineString DescribeBuiltinConstantBufferMismatch(const char* bufferName, int32_t size, const char* shaderName)
{
    for (const char* compared : kComparedBuiltinConstantBuffers)
    {
        if (bufferName == nullptr || strcmp(bufferName, compared) != 0)
            continue;
        const int32_t expected = GetBuiltinConstantBufferExpectedSize(compared);
        if (size == expected)
            return EngineString();
        return FormatString("Expected size of %s constant buffer is %i, but found %i in shader '%s'. Stereo rendering may not work.",
            compared, expected, size, shaderName != nullptr ? shaderName : "");
    }
    return EngineString();
}

namespace
{
// The name is the runtime's: made empty when it starts (the object under "Shader", its
// text under "String"), freed with its text at its clean-up.
void CreateGlobalRenderPipelineNameOnce(void*)
{
    // The null test lets both the start-up and GetGlobalRenderPipelineName call this; only the
    // first call allocates.
    if (s_GlobalRenderPipelineName == nullptr)
        s_GlobalRenderPipelineName = new (MallocWithLabel(sizeof(EngineString), 16, kMemShader)) EngineString(kMemString);
}
void ReleaseGlobalRenderPipelineName(void*)
{
    if (s_GlobalRenderPipelineName == nullptr)
        return;
    // The object was built by placement new in labelled memory, so its destructor is called by
    // hand, which releases the text, before the block is freed under the same label. Nulling the
    // pointer lets a later start-up make a new one.
    s_GlobalRenderPipelineName->~EngineString();
    FreeWithLabel(s_GlobalRenderPipelineName, kMemShader);
    s_GlobalRenderPipelineName = nullptr;
}
RegisterRuntimeInitializeAndCleanup s_GlobalRenderPipelineNameRegistration(
    CreateGlobalRenderPipelineNameOnce, ReleaseGlobalRenderPipelineName, 0);
} // namespace

EngineString* GetGlobalRenderPipelineName()
{
    // Creates the name on demand, so the result does not depend on the start-up having run. The
    // string stays owned here and callers must not free it.
    CreateGlobalRenderPipelineNameOnce(nullptr);
    return s_GlobalRenderPipelineName;
}

int32_t GetGlobalMaximumShaderLOD()
{
    return s_GlobalMaximumLOD;
}

void SetGlobalMaximumShaderLODValue(int32_t lod)
{
    s_GlobalMaximumLOD = lod;
}

void ResetGlobalMaximumShaderLODOnce()
{
    // Only the first call after a rearm restores the unlimited value. Later calls keep whatever
    // SetGlobalMaximumShaderLODValue stored: after a limit of 300 is set, another reset leaves it
    // at 300.
    if (s_GlobalMaximumLODInitialized)
        return;
    s_GlobalMaximumLODInitialized = true;
    s_GlobalMaximumLOD = 2147483647;
}

// Changes only the flag; the current limit stays in force until the next
// ResetGlobalMaximumShaderLODOnce.
void RearmGlobalMaximumShaderLOD()
{
    s_GlobalMaximumLODInitialized = false;
}

// Null is accepted and removes the source; SetBuiltinTimeParameters then works from the initial
// contents of ShaderTimeValues.
void SetShaderTimeSource(ShaderTimeSource source)
{
    s_TimeSource = source;
}

void SetBuiltinTimeParameters(float t)
{
    ShaderTimeValues time;
    if (s_TimeSource != nullptr)
        s_TimeSource(time);
    // A negative or NaN time asks for the time since the level loaded. NaN needs its own test
    // because every ordered comparison with it is false.
    if (t < 0.0f || std::isnan(t))
        t = float(time.timeSinceLevelLoad);
    // Holds frame times between 0.005 and 0.2, which keeps the reciprocals sent to shaders between
    // 5 and 200. A paused frame with a delta of 0 becomes 0.005, so 1 / dt is 200 and not
    // infinite.
    auto clamp = [](float value) { return value < 0.005f ? 0.005f : (value > 0.2f ? 0.2f : value); };
    const float dt = clamp(time.deltaTime);
    const float sdt = clamp(time.smoothDeltaTime);
    GfxDevice* device = GetGfxDevice();
    if (device == nullptr)
        return;
    BuiltinShaderValues& values = device->GetBuiltinParamValues();
    const float pi = 3.1415927f;
    // Looks the vector up by name and skips one the device does not know, so a missing name costs
    // only that vector. With t = 8, _Time becomes (0.4, 8, 16, 24) and _SinTime holds the sines of
    // 1, 2, 4 and 8.
    auto set = [&](const char* name, float x, float y, float z, float w) {
        int index = -1;
        if (!FindBuiltinVector(name, &index) || index < 0 || index >= kBuiltinVectorCount)
            return;
        values.vectors[index][0] = x;
        values.vectors[index][1] = y;
        values.vectors[index][2] = z;
        values.vectors[index][3] = w;
    };
    set("_Time", 0.05f * t, t, 2.0f * t, 3.0f * t);
    set("_SinTime", std::sin(t / 8.0f), std::sin(t / 4.0f), std::sin(t / 2.0f), std::sin(t));
    set("_CosTime", std::cos(t / 8.0f), std::cos(t / 4.0f), std::cos(t / 2.0f), std::cos(t));
    set("_PiTime", std::fmod(t, pi), std::fmod(2.0f * t, pi), std::fmod(3.0f * t, pi), std::fmod(4.0f * t, pi));
    set("quarn_DeltaTime", dt, 1.0f / dt, sdt, 1.0f / sdt);
    // Raised once, after all the vectors are written, to mark the shared values as modified.
    values.changed = true;
}

namespace
{
void FindFloatValue(ShaderPropertyLookup& out, const GfxPropertyValues* local, const GfxPropertyValues* global, int32_t nameID)
{
    FindValue(out, local, global, nameID, kGfxPropertyFloat, kZeroValues);
}

void FindVectorValue(ShaderPropertyLookup& out, const GfxPropertyValues* local, const GfxPropertyValues* global, int32_t nameID)
{
    FindValue(out, local, global, nameID, kGfxPropertyVector, kZeroValues);
}

// A missing matrix resolves to identity instead of zeros, so multiplying by it leaves a vector
// unchanged rather than collapsing it to zero.
void FindMatrixValue(ShaderPropertyLookup& out, const GfxPropertyValues* local, const GfxPropertyValues* global, int32_t nameID)
{
    FindValue(out, local, global, nameID, kGfxPropertyMatrix, kIdentityMatrix);
}

// Does not go through FindSpecial: only -1 is singled out, and a built-in id is searched for in
// the sheets like any other name.
void FindBufferValue(ShaderPropertyLookup& out, const GfxPropertyValues* local, const GfxPropertyValues* global, int32_t nameID)
{
    out.value = &kNullBuffer;
    out.offset = -1;
    out.arraySize = 1;
    if (nameID == -1)
    {
        out.source = kShaderPropertySourceNoName;
        return;
    }
    // A null handle counts as no hit.
    for (const auto& [sheet, source] : {std::pair{local, kShaderPropertySourceLocal}, std::pair{global, kShaderPropertySourceGlobal}})
    {
        ShaderPropertyLookup found;
        // A local entry holding handle 0 does not hide the global one: with local 0 and global 7
        // the result is 7, with the global source.
        if (FindInSheet(found, sheet, nameID, kGfxPropertyBuffer, source))
        {
            int32_t handle = 0;
            // The value is a pointer to raw sheet bytes, so the handle is copied out instead of
            // being read through a cast pointer.
            memcpy(&handle, found.value, 4);
            if (handle != 0)
            {
                out = found;
                return;
            }
        }
    }
    out.value = &kNullBuffer;
    out.offset = -1;
    out.arraySize = 1;
    out.source = kShaderPropertySourceNotFound;
}

// Tries the device slot, the local sheet, the global sheet and then a default texture. Unlike
// FindValue, a built-in id whose slot does not match goes on to the sheets, and -1 gets no source
// of its own: it ends as not found unless a sheet answers.
void FindTextureValue(ShaderPropertyLookup& out, const GfxPropertyValues* local, const GfxPropertyValues* global, int32_t nameID,
    int32_t dimension, bool multisampled)
{
    out = ShaderPropertyLookup{};
    if (nameID != -1 && (uint32_t(nameID) & kShaderPropBuiltinMask) != 0)
    {
        if ((uint32_t(nameID) & kShaderPropBuiltinMask) == kShaderPropBuiltinTexEnv && FromBuiltinSlot(out, BuiltinIndex(nameID), dimension))
            return;
    }
    if (FindTextureInSheet(out, local, nameID, dimension, kShaderPropertySourceLocal))
        return;
    if (FindTextureInSheet(out, global, nameID, dimension, kShaderPropertySourceGlobal))
        return;
    // The default of the dimension; a multisampled sampler takes the multisample
    // default (the 2D default, bound as multisampled) so that it meets no mismatch.
    const int32_t defaultDimension = multisampled ? kTexDim2D : dimension;
    out = ShaderPropertyLookup{};
    // A multisampled request takes the 2D default whatever dimension was asked for, while an
    // ordinary cube request takes the cube default.
    out.texture.textureID = GetDefaultTextureID(defaultDimension);
    out.texture.textureDimension = defaultDimension;
    out.texture.propertyDimension = defaultDimension;
    out.texture.bindMultisampled = multisampled ? 1 : 0;
    out.texture.defaultTextureName = -1;
    out.texture.stIndex = out.texture.texelSizeIndex = out.texture.hdrIndex = -1;
    // No slot or sheet bytes stand behind a default, so callers must take the answer from the
    // texture entry and not follow this pointer.
    out.value = nullptr;
    out.source = kShaderPropertySourceNotFound;
}
} // namespace

namespace
{
// A sheet's record for one lookup, or null for no sheet.
class SheetValues
{
public:
    // Holds the device record for the length of a lookup. A null sheet gives an empty record and
    // Get returns null, which the sheet searches treat as no hit.
    explicit SheetValues(const ShaderPropertySheet* sheet)
        : m_Values(sheet != nullptr ? sheet->GetDeviceValues() : GfxPropertyValues()), m_Present(sheet != nullptr)
    {
    }
    SheetValues(const SheetValues&) = delete;
    SheetValues& operator=(const SheetValues&) = delete;
    // Points into this object, so the pointer must not outlive it.
    const GfxPropertyValues* Get() const { return m_Present ? &m_Values : nullptr; }

private:
    GfxPropertyValues m_Values;
    bool m_Present;
};

// Picks the lookup by type, and with it the right default. Textures have their own function in the
// resolver, so here they land in the default case with any unknown type and get zeros.
void ResolveValue(GfxPropertyLookup& out, const GfxPropertyValues* local, const GfxPropertyValues* global, int32_t nameID,
    GfxPropertyType type)
{
    switch (type)
    {
        case kGfxPropertyFloat: FindFloatValue(out, local, global, nameID); return;
        case kGfxPropertyVector: FindVectorValue(out, local, global, nameID); return;
        case kGfxPropertyMatrix: FindMatrixValue(out, local, global, nameID); return;
        case kGfxPropertyBuffer: FindBufferValue(out, local, global, nameID); return;
        default:
            out = GfxPropertyLookup{};
            out.value = kZeroValues;
            return;
    }
}

// Has static lifetime because InstallShaderPropertyResolver hands out its address. The order is
// values first, then textures.
const GfxPropertyResolver kShaderPropertyResolver = {ResolveValue, FindTextureValue};
} // namespace

void InstallShaderPropertyResolver()
{
    SetGfxPropertyResolver(&kShaderPropertyResolver);
}

void FindFloatProperty(ShaderPropertyLookup& out, const ShaderPropertySheet* local, const ShaderPropertySheet* global, int32_t nameID)
{
    // Both SheetValues temporaries live until the end of this full expression, so the pointers
    // from Get stay valid throughout the search. The other finders below rely on the same rule.
    FindFloatValue(out, SheetValues(local).Get(), SheetValues(global).Get(), nameID);
}

void FindVectorProperty(ShaderPropertyLookup& out, const ShaderPropertySheet* local, const ShaderPropertySheet* global, int32_t nameID)
{
    FindVectorValue(out, SheetValues(local).Get(), SheetValues(global).Get(), nameID);
}

void FindMatrixProperty(ShaderPropertyLookup& out, const ShaderPropertySheet* local, const ShaderPropertySheet* global, int32_t nameID)
{
    FindMatrixValue(out, SheetValues(local).Get(), SheetValues(global).Get(), nameID);
}

void FindBufferProperty(ShaderPropertyLookup& out, const ShaderPropertySheet* local, const ShaderPropertySheet* global, int32_t nameID)
{
    FindBufferValue(out, SheetValues(local).Get(), SheetValues(global).Get(), nameID);
}

// The last flag is passed on as the multisampled argument, so besides choosing the default texture
// it also sets how that default is bound.
void FindTextureProperty(ShaderPropertyLookup& out, const ShaderPropertySheet* local, const ShaderPropertySheet* global, int32_t nameID,
    int32_t dimension, bool defaultTextureFlag)
{
    FindTextureValue(out, SheetValues(local).Get(), SheetValues(global).Get(), nameID, dimension, defaultTextureFlag);
}

float LookupStateFloat(const ShaderPropertySheet* local, const ShaderPropertySheet* global, int32_t nameID)
{
    ShaderPropertyLookup found;
    // Every path of the float lookup sets a non-null value, with zeros as the last resort, so the
    // copy below needs no check and an unknown name gives 0.
    FindFloatProperty(found, local, global, nameID);
    float value = 0.0f;
    memcpy(&value, found.value, sizeof(value));
    return value;
}
