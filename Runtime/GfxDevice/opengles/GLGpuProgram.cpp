/*
 * Builds GLSL programs, keeps one linked GL program per instancing array size and feeds them their
 * parameter values. Create builds and reflects the first variant; SelectVariant finds or links
 * others from the kept stage texts. ApplyParameters decodes a value stream, putting default-block
 * values in the uniform cache and the rest in constant buffers or device bindings. Bind then makes
 * the right variant current and uploads the cached values, so values that should affect a draw
 * must be applied before it. The variants share one cache, and each has its own stamp and uniform
 * locations.
 */
#include "Runtime/GfxDevice/opengles/GLGpuProgram.h"

#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/opengles/GLCallLayer.h"
#include "Runtime/GfxDevice/opengles/GLCaps.h"
#include "Runtime/GfxDevice/opengles/GLConstantBuffers.h"
#include "Runtime/GfxDevice/opengles/GLEntryPoints.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/threads/Log.h"

#include <algorithm>
#include <cstring>

namespace
{
// The program kind of the call layer's object labels.
constexpr int kGLObjectProgram = 2;
}

GLGpuProgram::GLGpuProgram()
{
    m_BackendKind = kGLSLProgramKind;
}

GLGpuProgram::~GLGpuProgram()
{
    // GL names can be deleted only through a call layer. When none is current, the destructor
    // makes no GL calls.
    if (GLCallLayer* layer = GetCurrentGLCallLayer())
        DestroyVariants(*layer);
}

void GLGpuProgram::DestroyVariants(GLCallLayer& layer)
{
    for (GLProgramVariant& variant : m_Variants)
        layer.DeleteProgram(variant.program);
    // With the array empty, Bind and ApplyParameters return early. Zeroing m_Current also drops
    // the rebind flag held in its top bit.
    m_Variants.clear();
    m_Current = 0;
}

GLGpuProgram* GLGpuProgram::Create(GfxDeviceGLES& device, const char* text, size_t length, CreateGpuProgramArgs& args)
{
    GLGpuProgram* program = QUARN_NEW(GLGpuProgram, kMemGfxDevice)();
    // An empty text gives a program without variants. This returns before m_NotSupported is set,
    // so the flag keeps its initial value.
    if (length == 0)
        return program;
    GLCallLayer& layer = device.GetCallLayer();
    // Assumed unsupported until the texture unit check at the end clears it, so the failure return
    // below needs no extra step.
    program->m_NotSupported = true;
    uint32_t mask = 0xFFFFFFFFu;
    const char* shaderName = args.programName != nullptr ? args.programName->c_str() : "<unknown>";
    if (!BuildGLSLProgram(layer, *program, EngineString(text, length), mask))
    {
        program->DestroyVariants(layer);
        PrintToLog("Note: Creation of internal variant of shader '%s' failed.\n", shaderName);
        return program;
    }
    args.resultValue = int32_t(mask);
    GpuProgramParameters* parameters = CreateGpuProgramParameters(args);
    GLProgramVariant& variant = program->m_Variants[0];
    // Reflection reads the program that is current, so this has to run before ReflectGLSLProgram.
    // The clip distance mask is 0 here; Bind later passes the program's own mask.
    program->ApplyProgramState(device, layer, 0);
    // The index map is what later variants copy their bindings from. It is filled only when one of
    // these two inputs asks for it, and otherwise stays empty.
    const bool wantsIndexMap = ((args.variantWords[0] >> 26) & 1u) != 0 || args.variantFlag;
    ReflectGLSLProgram(layer, variant.program, *parameters, static_cast<GpuPropertyNameSet*>(const_cast<void*>(args.nameSet)),
        wantsIndexMap ? &program->m_IndexMap : nullptr, args.instanceID);
    program->m_UniformCache.Build(parameters->valueParams, variant.locations);
    for (int s = 0; s < 6; ++s)
        variant.builtinLocations[s] = parameters->builtinMatrices[s].index;
    // The key holds the size in the high 32 bits and the name id in the low 32: size 64 with name
    // id 5 gives 0x0000004000000005. ApplyParameters rebuilds the same key to find the buffer. The
    // casts to uint32_t keep a negative name id from spreading its sign into the size half.
    for (const GpuConstantBuffer& buffer : parameters->constantBuffers)
        device.UpdateConstantBuffer((uint64_t(uint32_t(buffer.size)) << 32) | uint32_t(buffer.nameId), nullptr, 0);
    // Using every unit is still allowed: with 16 units, 16 textures pass and 17 do not. A program
    // that fails here keeps its variants and parameter table and is only marked.
    if (GetGLCaps().maxTextureUnits >= int32_t(parameters->textureParams.size()))
        program->m_NotSupported = false;
    else
        PrintToLog("Warning: Shader '%s' exceeds the number of texture image units, marking as unsupported.\n", shaderName);
    return program;
}

void GLGpuProgram::ApplyProgramState(GfxDeviceGLES& device, GLCallLayer& layer, uint32_t clipDistanceMask)
{
    const GLProgramVariant& variant = CurrentVariant();
    const bool tessellated = m_HasStage[kGLSLHull] || m_HasStage[kGLSLDomain];
    // The switch is skipped when the layer already has this program, as it does right after
    // SelectVariant has linked a new one. The steps below still run.
    if (layer.GetProgram() != variant.program)
        layer.UseProgram(variant.program, tessellated);
    if (tessellated && (GetGraphicsCaps().shaderCaps & 0x20000u) != 0)
        layer.SetPatchVertices(m_PatchVertexCount);
    layer.SetClipDistances(clipDistanceMask);
    // Uniform values belong to a GL program, so the matrices sent to the previous one do not carry
    // over.
    device.MarkWorldMatrixChanged();
}

bool GLGpuProgram::SelectVariant(GLCallLayer& layer, uint32_t size)
{
    // The low 31 bits of m_Current are the variant index and the top bit is the request to bind
    // again set by SetNeedsBinding. The request is carried over below, so that Bind still sees it.
    const uint32_t current = m_Current & 0x7FFFFFFFu;
    if (m_Variants[current].key == size)
        return false;
    // Variants are sorted by key, so this yields either the match or the place to insert. With
    // keys 0, 8 and 32, size 16 gives index 2, and the variant for 32 moves to index 3. Key 0
    // sorts first, which keeps the base variant at index 0.
    GLProgramVariant* position = std::lower_bound(m_Variants.begin(), m_Variants.end(), size,
        [](const GLProgramVariant& v, uint32_t key) { return v.key < key; });
    const uint32_t flag = m_Current & 0x80000000u;
    if (position != m_Variants.end() && position->key == size)
    {
        m_Current = uint32_t(position - m_Variants.begin()) | flag;
        return true;
    }
    // Without kept texts no further variant can be linked, and the current one stays in use.
    if (m_KeptTexts[kGLSLVertex].empty())
        return false;
    const EngineString replacement = MakeInstancingSizeText(size);
    EngineString stages[kGLSLStageCount];
    for (int s = 0; s < kGLSLStageCount; ++s)
    {
        stages[s] = m_KeptTexts[s];
        // The replacement has a fixed length and overwrites exactly as many characters, so the
        // text never shifts and the remaining recorded positions stay valid.
        for (uint64_t at : m_InstancingPositions[s])
            stages[s].replace(size_t(at), replacement.size(), replacement);
    }
    uint32_t name = 0;
    uint32_t unusedMask = 0;
    if (!LinkGLSLStages(layer, name, stages, unusedMask))
    {
        // Nothing has been inserted yet, so m_Current still names the earlier variant, and the
        // next request for this size tries to link again.
        layer.DeleteProgram(name);
        return false;
    }
    // Taken before the insert, which may move the array and leave position dangling.
    const size_t index = size_t(position - m_Variants.begin());
    GLProgramVariant variant;
    variant.key = size;
    variant.program = name;
    m_Variants.insert(m_Variants.begin() + index, 1, variant);
    m_Current = uint32_t(index) | flag;
    const bool tessellated = m_HasStage[kGLSLHull] || m_HasStage[kGLSLDomain];
    // The new program must be current before its bindings are set below. The patch size is not set
    // here; Bind does that through ApplyProgramState once this returns true.
    layer.UseProgram(name, tessellated);
    layer.SetClipDistances(m_ClipDistanceMask);
    BindGLSLProgramVariant(layer, name, m_Variants[0].program, m_IndexMap, m_Variants[index]);
    if (!m_Name.empty())
        layer.SetObjectLabel(kGLObjectProgram, name, m_Name.c_str());
    return true;
}

void GLGpuProgram::Bind(GfxDeviceGLES& device, uint32_t stamp, const GpuProgramParameters& parameters, uint32_t size)
{
    if (m_Variants.empty())
        return;
    GLCallLayer& layer = device.GetCallLayer();
    const bool changed = SelectVariant(layer, size);
    if (changed || (m_Current & 0x80000000u) != 0)
    {
        // Cleared before the state is applied, so one request leads to one rebind.
        m_Current &= 0x7FFFFFFFu;
        ApplyProgramState(device, layer, m_ClipDistanceMask);
    }
    GLProgramVariant& variant = m_Variants[m_Current & 0x7FFFFFFFu];
    // The upload needs this variant's program to be current and its old stamp as the reference, so
    // the stamp is advanced only afterwards. Because each variant has its own stamp, one that was
    // idle for a while can still receive the values written in the meantime.
    m_UniformCache.Upload(layer, variant.appliedStamp, parameters.valueParams, variant.locations);
    variant.appliedStamp = stamp;
}

void GLGpuProgram::SetName(GLCallLayer& layer, const char* name)
{
    // The name is stored only when the texts are kept, because only then can SelectVariant build
    // further variants that need the same label.
    if (!m_KeptTexts[kGLSLVertex].empty())
        m_Name = name;
    // Labels go through the EXT label entry point like every other object's; the
    // KHR_debug one may be absent where GL_EXT_debug_label is offered.
    for (const GLProgramVariant& variant : m_Variants)
    {
        if (variant.program != 0 && variant.program != kInvalidGLName)
            layer.SetObjectLabel(kGLObjectProgram, variant.program, name);
    }
}

// ---- parameter application ----

namespace
{
// Carries the destination through the setters below. One context serves a whole ApplyParameters
// call, with target changed for each constant buffer.
struct WriteContext
{
    GLUniformCache& cache;
    int target; // -1 the default block, else a constant-buffer index
    uint32_t stamp;
    GLConstantBufferCache& buffers;
};

// Turns float bits into int32 in place, dropping the fraction: 2.9 becomes 2 and -1.5 becomes -1.
// Copying through memcpy avoids reading the words through a pointer of another type.
void ConvertToIntegers(uint32_t* words, size_t n)
{
    for (size_t i = 0; i < n; ++i)
    {
        float value;
        memcpy(&value, &words[i], 4);
        const int32_t integer = int32_t(value);
        memcpy(&words[i], &integer, 4);
    }
}

// Scratch words for conversions: up to 1996 bytes on the stack, more from TempAlloc.
class Scratch
{
public:
    // The words are uninitialized and live only as long as this object. Callers must write each
    // word they pass on, and a second call may hand out the same storage again.
    uint32_t* Get(size_t words)
    {
        if (words <= kStackWords)
            return m_Stack;
        m_Heap.resize_uninitialized(words);
        return m_Heap.data();
    }

private:
    static constexpr size_t kStackWords = 499;
    uint32_t m_Stack[kStackWords];
    dynamic_array<uint32_t> m_Heap{kMemTempAlloc};
};

void SetScalarUniform(WriteContext& c, size_t entry, const GpuValueParameter& p, const uint8_t* data, uint32_t count)
{
    Scratch scratch;
    if (c.target < 0)
    {
        if (p.type == 0)
        {
            c.cache.Write(entry, reinterpret_cast<const uint32_t*>(data), count, c.stamp);
            return;
        }
        uint32_t* words = scratch.Get(count);
        memcpy(words, data, size_t(count) * 4);
        ConvertToIntegers(words, count);
        c.cache.Write(entry, words, count, c.stamp);
        return;
    }
    // Array elements in a constant buffer sit 16 bytes apart, while the stream packs scalars
    // tightly. Three floats become 12 words with the values at words 0, 4 and 8; a single scalar
    // takes just its 4 bytes.
    const size_t n = count == 1 ? 1 : size_t(count) * 4;
    uint32_t* words = scratch.Get(n);
    if (count == 1)
        memcpy(words, data, 4);
    else
    {
        // The padding has to be zeroed because it is uploaded too, and ConvertToIntegers runs over
        // it as well.
        memset(words, 0, n * 4);
        for (uint32_t e = 0; e < count; ++e)
            memcpy(&words[e * 4], data + e * 4, 4);
    }
    if (p.type != 0)
        ConvertToIntegers(words, n);
    c.buffers.SetData(c.target, size_t(p.index), words, n * 4);
}

void SetVectorUniform(WriteContext& c, size_t entry, const GpuValueParameter& p, const uint8_t* data, uint32_t count)
{
    const uint32_t columns = p.columnCount;
    Scratch scratch;
    if (c.target < 0)
    {
        if (p.type == 0 && columns == 4)
        {
            c.cache.Write(entry, reinterpret_cast<const uint32_t*>(data), size_t(count) * 4, c.stamp);
            return;
        }
        // The stream spends 16 bytes on each vector whatever its width, but the cache wants them
        // tight. Two three-component vectors are read at bytes 0 and 16 and end up at words 0 and
        // 3, 6 words in all.
        const size_t n = size_t(count) * columns;
        uint32_t* words = scratch.Get(n);
        for (uint32_t e = 0; e < count; ++e)
            memcpy(&words[e * columns], data + e * 16, columns * 4);
        if (p.type != 0)
            ConvertToIntegers(words, n);
        c.cache.Write(entry, words, n, c.stamp);
        return;
    }
    if (p.type == 0)
    {
        // A single vector writes only its own columns, 12 bytes for three, so data placed right
        // behind it in the buffer is not overwritten. Arrays write the full 16 bytes per element.
        c.buffers.SetData(c.target, size_t(p.index), data, count == 1 ? columns * 4 : size_t(count) * 16);
        return;
    }
    uint32_t* words = scratch.Get(size_t(count) * 4);
    memset(words, 0, size_t(count) * 16);
    for (uint32_t e = 0; e < count; ++e)
    {
        memcpy(&words[e * 4], data + e * 16, columns * 4);
        // Only the used columns are converted; the rest of the element stays zero from the memset.
        ConvertToIntegers(&words[e * 4], columns);
    }
    c.buffers.SetData(c.target, size_t(p.index), words, count == 1 ? columns * 4 : size_t(count) * 16);
}

void SetMatrixUniform(WriteContext& c, size_t entry, const GpuValueParameter& p, const uint8_t* data, uint32_t count)
{
    const uint32_t rows = p.rowCount, columns = p.columnCount;
    const float* source = reinterpret_cast<const float*>(data);
    Scratch scratch;
    if (c.target < 0)
    {
        // Every shape reaches the cache: whole vec4 columns for a vectorized matrix,
        // else the rows x columns corner of each column-major 4x4 source.
        const uint32_t perElement = GLUniformCache::WordsPerElement(p);
        // Sixteen words means that the source already has the cache's layout and needs no copy.
        // For a 3x3 corner the loops below take words 0-2, 4-6 and 8-10 of each source matrix.
        if (perElement == 16)
        {
            c.cache.Write(entry, reinterpret_cast<const uint32_t*>(data), size_t(count) * 16, c.stamp);
            return;
        }
        float* packed = reinterpret_cast<float*>(scratch.Get(size_t(count) * perElement));
        for (uint32_t e = 0; e < count; ++e)
        {
            const float* m = source + e * 16;
            float* out = packed + e * perElement;
            if ((p.flags & 2) != 0)
                memcpy(out, m, perElement * 4);
            else
                for (uint32_t col = 0; col < columns; ++col)
                    for (uint32_t row = 0; row < rows; ++row)
                        *out++ = m[col * 4 + row];
        }
        c.cache.Write(entry, reinterpret_cast<const uint32_t*>(packed), size_t(count) * perElement, c.stamp);
        return;
    }
    if (rows == 4 && columns == 4)
    {
        c.buffers.SetData(c.target, size_t(p.index), data, size_t(count) * 64);
        return;
    }
    if (rows == 3 && columns == 3)
    {
        float* packed = reinterpret_cast<float*>(scratch.Get(size_t(count) * 9));
        for (uint32_t e = 0; e < count; ++e)
            for (uint32_t col = 0; col < 3; ++col)
                for (uint32_t row = 0; row < 3; ++row)
                    packed[e * 9 + col * 3 + row] = source[e * 16 + col * 4 + row];
        c.buffers.SetData(c.target, size_t(p.index), packed, size_t(count) * 36);
    }
}

// Reads records made of a 16-bit index, a 16-bit element count and the element data, up to a
// record with index -1, whose 4 header bytes are consumed too. The stream has to contain that
// terminator, as nothing else ends the loop. With write false the records are only stepped over.
const uint8_t* ApplyValueBlock(WriteContext& c, const dynamic_array<GpuValueParameter>& parameters, const uint8_t* stream,
    bool write)
{
    for (;;)
    {
        int16_t index;
        uint16_t count;
        memcpy(&index, stream, 2);
        memcpy(&count, stream + 2, 2);
        stream += 4;
        if (index == -1)
            return stream;
        const GpuValueParameter* p = size_t(index) < parameters.size() ? &parameters[size_t(index)] : nullptr;
        // Must match the size the stream uses per element: 64 bytes for a matrix, 4 for a scalar
        // and 16 for any vector. An index outside the table counts as 16.
        const size_t elementBytes = p == nullptr ? 16 : (p->flags & 1) ? 64 : p->columnCount == 1 ? 4 : 16;
        if (write && p != nullptr)
        {
            // A record never writes past its parameter's elements.
            const uint32_t elements = uint32_t(p->arraySize > 0 ? p->arraySize : 1);
            const uint32_t n = count < elements ? count : elements;
            // Float scalars and four-component vectors are already laid out as the cache expects,
            // so they skip the setters and their scratch space.
            if (c.target < 0 && p->type == 0 && p->rowCount == 1 && (p->columnCount == 4 || p->columnCount == 1))
                c.cache.Write(size_t(index), reinterpret_cast<const uint32_t*>(stream), size_t(n) * p->columnCount, c.stamp);
            else if (p->flags & 1)
                SetMatrixUniform(c, size_t(index), *p, stream, n);
            else if (p->columnCount == 1)
                SetScalarUniform(c, size_t(index), *p, stream, n);
            else
                SetVectorUniform(c, size_t(index), *p, stream, n);
        }
        // Advances by the count in the record, not by the clamped one. With 8 vectors sent to an
        // array of 4, 4 are written but all 128 bytes are passed, which keeps the next record
        // aligned.
        stream += elementBytes * count;
    }
}
}

// The stream order is fixed: default-block values, one value block per constant buffer in table
// order, textures, compute buffers, then samplers. Each section starts where the previous one
// ended, so none can be left out, even when its values are not wanted.
const uint8_t* GLGpuProgram::ApplyParameters(GfxDeviceGLES& device, uint32_t stamp, const GpuProgramParameters& parameters,
    const uint8_t* stream, bool bindConstantBuffers)
{
    if (m_Variants.empty() || stream == nullptr)
        return stream;
    GLConstantBufferCache& buffers = device.GetConstantBufferCache();
    WriteContext context = {m_UniformCache, -1, stamp, buffers};
    stream = ApplyValueBlock(context, parameters.valueParams, stream, true);
    for (const GpuConstantBuffer& buffer : parameters.constantBuffers)
    {
        const int index = buffers.FindIndex((uint64_t(uint32_t(buffer.size)) << 32) | uint32_t(buffer.nameId));
        if (bindConstantBuffers)
            buffers.SetBinding(index, buffer.bindPoint);
        // A negative index would read as the default block in the setters. The write argument
        // below is what keeps the values of a buffer that was not found out of the uniform cache.
        context.target = index;
        // A buffer the cache no longer holds is read past; its values go nowhere.
        stream = ApplyValueBlock(context, buffer.values, stream, index >= 0);
    }
    stream = ApplyStreamTextures(stream, device, 1);
    for (;;)
    {
        int32_t index;
        memcpy(&index, stream, 4);
        stream += 4;
        if (index == -1)
            break;
        int32_t handle;
        memcpy(&handle, stream, 4);
        stream += 4;
        // Both fields have been consumed by now, so a zero handle or an index outside the table
        // skips the binding without losing the position in the stream.
        if (handle != 0 && size_t(index) < parameters.bufferParams.size())
        {
            const GpuBufferParameter& b = parameters.bufferParams[size_t(index)];
            device.BindComputeBuffer(ComputeBufferID(handle), b.index, b.counterBinding, b.counterOffset, false, false);
        }
    }
    return ApplyStreamSamplers(stream, device, 1);
}

GpuProgram* CreateGLGpuProgram(const dynamic_array<uint8_t>& source, CreateGpuProgramArgs& args)
{
    GfxDeviceGLES* device = static_cast<GfxDeviceGLES*>(GetRealGfxDeviceUnchecked());
    size_t length = source.size();
    // Trailing zero bytes are not part of the text: 100 bytes ending in three zeros give a length
    // of 97. A source that is empty or all zeros gives length 0, for which Create returns a
    // program without variants.
    while (length > 0 && source[length - 1] == 0)
        --length;
    return GLGpuProgram::Create(*device, reinterpret_cast<const char*>(source.data()), length, args);
}
