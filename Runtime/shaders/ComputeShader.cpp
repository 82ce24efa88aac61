/*
 * Keeps compute kernels for several graphics targets and runs those of the current device. Reading
 * fills the stored variants; Awake then turns the one chosen by GetActiveVariant into kernel
 * tables, device programs and a single block of constant values. The setters look names up and
 * write into those tables and that block, or straight to program uniforms. PrepareKernel passes
 * the gathered state to the device just before a dispatch, and the dispatch then clears the dirty
 * bits of the constant buffers its kernel binds. The functions at the end offer the same setters
 * and dispatch to the device's skinning code through untyped pointers.
 */
#include "Runtime/shaders/ComputeShader.h"

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/objects/SerializeObjectImpl.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/serialization/BuiltinResourceManager.h"
#include "Runtime/shaders/SerializedShader.h"
#include "Runtime/shaders/ShaderBindableTexture.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/FormatString.h"

#include <cstring>
#include <new>

TypeRecord ComputeShader::s_TypeRecord;

// ---- Stored records ----

template<class TransferFunction>
void ComputeBufferCounter::Transfer(TransferFunction& transfer)
{
    // One Transfer function serves both reading and writing, here and in the records below, so the
    // order of the calls is the order of the fields in the stored data. Moving or dropping a call
    // changes the stored format.
    transfer.Transfer(bindpoint, "bindpoint");
    transfer.Transfer(offset, "offset");
}

template<class TransferFunction>
void ComputeShaderResource::Transfer(TransferFunction& transfer)
{
    TransferPropertyNameString(transfer, name, "name");
    TransferPropertyNameString(transfer, generatedName, "generatedName");
    transfer.Transfer(bindPoint, "bindPoint");
    transfer.Transfer(counter, "counter");
}

template<class TransferFunction>
void ComputeShaderBuiltinSampler::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(sampler, "sampler");
    transfer.Transfer(bindPoint, "bindPoint");
}

template<class TransferFunction>
void ComputeShaderParam::Transfer(TransferFunction& transfer)
{
    TransferPropertyNameString(transfer, name, "name");
    transfer.Transfer(type, "type");
    transfer.Transfer(offset, "offset");
    transfer.Transfer(arraySize, "arraySize");
    transfer.Transfer(rowCount, "rowCount");
    transfer.Transfer(colCount, "colCount");
}

template<class TransferFunction>
void ComputeShaderCB::Transfer(TransferFunction& transfer)
{
    TransferPropertyNameString(transfer, name, "name");
    transfer.Transfer(byteSize, "byteSize");
    transfer.Transfer(params, "params");
    transfer.Align();
}

namespace
{
// The stored form of a kernel's thread-group size: a "staticvector" of three
// unsigned ints. It holds whatever count a stream gives, so that reading stays in
// step; the kernel keeps the first three.
struct ComputeThreadGroupList : dynamic_array<uint32_t>
{
};
} // namespace

// A traits specialisation written for dynamic_array would not match a type derived from it, so the
// list needs its own. That is also what lets it carry a type string of its own.
template<>
struct SerializeTraits<ComputeThreadGroupList>
{
    typedef uint32_t value_type;
    static const char* GetTypeString() { return "staticvector"; }
    [[maybe_unused]] static constexpr bool kIsBasicType = false;
    [[maybe_unused]] static constexpr bool kIsContainer = true;
    template<class TransferFunction>
    static void Transfer(ComputeThreadGroupList& data, TransferFunction& transfer)
    {
        transfer.TransferSTLStyleArray(data, 0);
    }
    static void ResizeInitialized(ComputeThreadGroupList& data, size_t size) { data.resize_initialized(size, true); }
};

template<class TransferFunction>
void ComputeShaderKernel::Transfer(TransferFunction& transfer)
{
    TransferPropertyNameString(transfer, name, "name");
    transfer.Transfer(cbs, "cbs");
    transfer.Align();
    transfer.Transfer(textures, "textures");
    transfer.Align();
    transfer.Transfer(builtinSamplers, "builtinSamplers");
    transfer.Align();
    transfer.Transfer(inBuffers, "inBuffers");
    transfer.Align();
    transfer.Transfer(outBuffers, "outBuffers");
    transfer.Align();
    transfer.Transfer(code, "code", 1);
    // Program code can have any length, so the stream is brought back to a boundary before the
    // next field. Reader and writer must both do this at the same place.
    transfer.Align();
    ComputeThreadGroupList sizes;
    // The list starts with the current sizes, so writing stores exactly three. Reading replaces
    // its content with whatever the stream holds.
    sizes.assign(threadGroupSize, threadGroupSize + 3);
    transfer.Transfer(sizes, "threadGroupSize");
    if constexpr (TransferFunction::IsReading())
    {
        // The loop is bounded by both counts. A stream with two sizes replaces the first two and
        // leaves the third as it was; one with four has its last ignored.
        for (size_t i = 0; i < 3 && i < sizes.size(); ++i)
            threadGroupSize[i] = sizes[i];
    }
}

template<class TransferFunction>
void ComputeShaderVariant::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(targetRenderer, "targetRenderer");
    transfer.Transfer(targetLevel, "targetLevel");
    transfer.Transfer(kernels, "kernels");
    transfer.Align();
    transfer.Transfer(constantBuffers, "constantBuffers");
    transfer.Align();
    transfer.Transfer(resourcesResolved, "resourcesResolved");
    transfer.Align();
}

// ---- The asset ----

namespace
{
constexpr uint32_t kComputeShaderCap = 0x4000;
constexpr int kTables = ComputeKernelState::kMaxEntries;

bool IsOpenGLFamily(int32_t renderer)
{
    return renderer == kGfxRendererOpenGLES20 || renderer == kGfxRendererOpenGLES3x || renderer == kGfxRendererOpenGLCore;
}

bool DeviceSupportsCompute()
{
    return (GetGraphicsCaps().shaderCaps & kComputeShaderCap) != 0;
}

// The entries of a kernel list the 16-entry tables hold.
template<class List>
int TableCount(const List& list)
{
    // The sizes are compared as size_t before the cast, so a very long list cannot turn into a
    // negative int. A list of 5 gives 5, a list of 20 gives 16.
    return list.size() < size_t(kTables) ? int(list.size()) : kTables;
}

// The bytes a parameter takes: every array element and matrix column a 16-byte
// slot, a lone scalar or vector 4 bytes per component. 64 bits: stored numbers may be
// anything.
int64_t ParamCapacity(const ComputeShaderParam& p)
{
    // A matrix with colCount 4 takes 16 * 4 = 64 bytes, and an array of three such matrices 192.
    // rowCount only tells a matrix from a vector and does not enter the size.
    if (p.rowCount > 1)
        return p.arraySize > 0 ? int64_t(p.arraySize) * 16 * p.colCount : int64_t(16) * p.colCount;
    // An array of three scalars takes 3 * 16 = 48 bytes whatever its colCount, while a lone vector
    // with colCount 3 takes 12. An arraySize of 0 means a lone value.
    return p.arraySize > 0 ? int64_t(p.arraySize) * 16 : int64_t(p.colCount) * 4;
}
} // namespace

ComputeShader::ComputeShader(MemoryLabel label, CreationMode mode) : NamedObject(label, mode)
{
}

// Only memory is freed here. Device programs and constant buffers must already have been given
// back through CleanupOnMainThread, because their pointers disappear with the kernel table.
ComputeShader::~ComputeShader()
{
    ForgetGfxSkinningShader(this);
    FreeRuntimeState();
}

void ComputeShader::LogError(const char* text) const
{
    LogMessage(text, 0, "", 0, 1, GetInstanceID());
}

// The reference points into m_Variants, and a later call that appends a variant may move the
// array, so do not keep it across calls. The kernel states live in their own allocation and are
// not moved by this.
ComputeShaderVariant& ComputeShader::GetActiveVariant()
{
    GfxDevice* device = GetGfxDevice();
    const int32_t renderer = device != nullptr ? device->GetRenderer() : kGfxRendererNone;
    int32_t level = 0;
    if (IsOpenGLFamily(renderer))
    {
        level = GetGraphicsCaps().backend.apiLevel;
        // Levels 1 to 4 and 5 to 12 are two separate families, and one never stands in for the
        // other: a device at level 6 ignores a variant at level 4.
        const bool es = level >= 1 && level <= 4;
        ComputeShaderVariant* best = nullptr;
        for (ComputeShaderVariant& variant : m_Variants)
        {
            if (variant.targetRenderer != renderer)
                continue;
            // An exact level wins at once, even when a lower candidate was already noted in best.
            if (variant.targetLevel == level)
                return variant;
            const int32_t l = variant.targetLevel;
            const bool sameFamily = es ? (l >= 1 && l <= 4) : (l >= 5 && l <= 12);
            // The strict comparison keeps the earlier of two equal levels. With variants at 5, 8,
            // 8 and 11 and a device at 9, the first 8 is chosen.
            if (sameFamily && l < level && (best == nullptr || l > best->targetLevel))
                best = &variant;
        }
        if (best != nullptr)
            return *best;
    }
    else
    {
        for (ComputeShaderVariant& variant : m_Variants)
            if (variant.targetRenderer == renderer)
                return variant;
    }
    // The new variant records both renderer and level, so the next call for the same target finds
    // it instead of appending another. It has no kernels, which makes each kernel look-up in it
    // fail.
    ComputeShaderVariant& added = m_Variants.emplace_back();
    added.targetRenderer = renderer;
    added.targetLevel = level;
    return added;
}

void ComputeShader::Awake(int32_t)
{
    // The order matters. Releasing needs the old kernel table and the old constant buffer count,
    // and creating overwrites the pointers to the old allocations without freeing them.
    ReleaseDeviceResources();
    FreeRuntimeState();
    CreateRuntimeState();
}

void ComputeShader::LimitConstantBuffers()
{
    // A constant buffer's index is also its index in the size, offset, handle and bind point
    // tables and its bit in the dirty mask, so no index may reach 16.
    if (m_ConstantBuffers.size() > size_t(kMaxConstantBuffers))
    {
        LogError(FormatString("ComputeShader %s: %i constant buffers, only the first %i are used", GetName(),
            int(m_ConstantBuffers.size()), kMaxConstantBuffers)
                     .c_str());
        m_ConstantBuffers.resize_initialized(kMaxConstantBuffers);
    }
    for (ComputeShaderCB& cb : m_ConstantBuffers)
    {
        if (cb.byteSize < 0)
            cb.byteSize = 0;
        // The index advances only when a parameter is kept. After an erase the next parameter has
        // moved into the same position and must be checked there.
        for (size_t i = 0; i < cb.params.size();)
        {
            const ComputeShaderParam& p = cb.params[i];
            const int64_t capacity = ParamCapacity(p);
            // SetValueParam relies on this check when it copies into the block. In a buffer of 16
            // bytes, a four-component vector at offset 0 fits exactly, while at offset 4 it would
            // end at 20 and is dropped.
            if (p.offset >= 0 && capacity >= 0 && int64_t(p.offset) + capacity <= cb.byteSize)
            {
                ++i;
                continue;
            }
            // The message has to be built before the erase, because p refers to the element that
            // is about to go.
            LogError(FormatString("ComputeShader %s: parameter '%s' does not lie inside its constant buffer '%s' and is dropped",
                GetName(), p.name.GetName(), cb.name.GetName())
                         .c_str());
            cb.params.erase(cb.params.begin() + i);
        }
    }
}

// Expects FreeRuntimeState to have run, as in Awake. The tables are filled first, then each kernel
// gets its program and bindings, and the constant block is laid out last, once the set of constant
// buffers is final.
void ComputeShader::CreateRuntimeState()
{
    // Without a device (a tool that loads files, no graphics made yet) the kernels get
    // their tables and no programs: each dispatch is refused as an invalid kernel.
    GfxDevice* device = GetGfxDevice();
    ComputeShaderVariant& variant = GetActiveVariant();
    // Cleared even when nothing is copied in afterwards, so that no buffers from an earlier build
    // remain for the OpenGL family.
    m_ConstantBuffers.clear();
    // The OpenGL family sets values through program uniforms (and the uniform blocks
    // the device reflects).
    if (device == nullptr || !IsOpenGLFamily(device->GetRenderer()))
        m_ConstantBuffers = variant.constantBuffers;
    LimitConstantBuffers();

    m_KernelCount = int32_t(variant.kernels.size());
    m_Kernels = m_KernelCount != 0 ? static_cast<ComputeKernelState*>(NewWithLabel(sizeof(ComputeKernelState) * size_t(m_KernelCount),
                                         kMemShader, alignof(ComputeKernelState), __FILE__, __LINE__))
                                   : nullptr;
    for (int32_t k = 0; k < m_KernelCount; ++k)
    {
        // The allocation is raw memory, so each state is constructed in place; FreeRuntimeState
        // runs the matching destructors by hand.
        ComputeKernelState& state = *new (&m_Kernels[k]) ComputeKernelState();
        for (int i = 0; i < kTables; ++i)
        {
            // -1 marks a constant buffer that this kernel does not bind. The dispatch functions
            // test for it when they decide which dirty bits to clear.
            state.cbBindPoints[i] = -1;
            state.textureBindPoints[i] = 0;
            state.textures[i] = 0;
            state.textureDimensions[i] = kTexDim2D;
            state.samplers[i] = 0;
            state.inputBindPoints[i] = 0;
            state.inputCounters[i] = ComputeBufferCounter();
            state.inputBuffers[i] = 0;
            state.outputBindPoints[i] = 0;
            state.outputCounters[i] = ComputeBufferCounter();
            state.outputBuffers[i] = 0;
            state.outputTextures[i] = 0;
            state.outputTextureDimensions[i] = kTexDim2D;
        }
    }

    for (int32_t k = 0; k < m_KernelCount; ++k)
    {
        ComputeKernelState& state = m_Kernels[k];
        ComputeShaderKernel& kernel = variant.kernels[size_t(k)];
        if (device != nullptr)
        {
            state.program = device->CreateComputeProgram(kernel.code.data(), kernel.code.size());
            device->SetComputeProgramName(state.program, FormatString("%s.%s", GetName(), kernel.name.GetName()).c_str());
            device->ResolveComputeProgramResources(state.program, kernel, m_ConstantBuffers, state.uniforms, variant.resourcesResolved);
            // The device may have added uniform blocks.
            LimitConstantBuffers();
        }

        // This comes after the device has resolved the program, so blocks added by that step can
        // be matched too. The entry is stored at the constant buffer's index c, not at the
        // position in kernel.cbs; a name without a match is skipped.
        for (const ComputeShaderResource& cb : kernel.cbs)
        {
            for (size_t c = 0; c < m_ConstantBuffers.size(); ++c)
            {
                if (m_ConstantBuffers[c].name == cb.name)
                {
                    state.cbBindPoints[c] = cb.bindPoint;
                    break;
                }
            }
        }
        // kernel.cbs is left out of this test because its table is indexed by constant buffer, and
        // LimitConstantBuffers already bounds that number.
        const bool overfull = kernel.textures.size() > size_t(kTables) || kernel.builtinSamplers.size() > size_t(kTables) ||
                              kernel.inBuffers.size() > size_t(kTables) || kernel.outBuffers.size() > size_t(kTables);
        if (overfull)
            LogError(FormatString("ComputeShader %s: kernel '%s' binds more than %i textures, samplers or buffers of a kind; the "
                                  "others are not bound",
                GetName(), kernel.name.GetName(), kTables)
                         .c_str());
        for (int i = 0; i < TableCount(kernel.textures); ++i)
            state.textureBindPoints[i] = kernel.textures[size_t(i)].bindPoint;
        for (int i = 0; i < TableCount(kernel.builtinSamplers); ++i)
        {
            const ComputeShaderBuiltinSampler& s = kernel.builtinSamplers[size_t(i)];
            // The sampler goes in the upper 16 bits and the bind point in the lower 16: sampler 3
            // at bind point 2 gives 0x00030002. A bind point needing more than 16 bits would run
            // into the sampler's half.
            state.samplers[i] = (s.sampler << 16) | uint32_t(s.bindPoint);
        }
        for (int i = 0; i < TableCount(kernel.inBuffers); ++i)
        {
            state.inputBindPoints[i] = kernel.inBuffers[size_t(i)].bindPoint;
            state.inputCounters[i] = kernel.inBuffers[size_t(i)].counter;
        }
        for (int i = 0; i < TableCount(kernel.outBuffers); ++i)
        {
            state.outputBindPoints[i] = uint32_t(kernel.outBuffers[size_t(i)].bindPoint);
            state.outputCounters[i] = kernel.outBuffers[size_t(i)].counter;
        }
    }

    // Buffers are packed one after another in index order. Byte sizes 64 and 32 give offsets 0 and
    // 64 and a total of 96.
    m_DirtyMask = 0;
    int64_t total = 0;
    for (size_t c = 0; c < m_ConstantBuffers.size(); ++c)
    {
        m_CBSizes[c] = m_ConstantBuffers[c].byteSize;
        m_CBOffsets[c] = int32_t(total);
        total += m_ConstantBuffers[c].byteSize;
    }
    m_ConstantDataSize = int32_t(total);
    // The extra byte keeps the request above zero when there are no constant buffers, so
    // m_ConstantData points to a real allocation after every build.
    m_ConstantData = static_cast<uint8_t*>(NewWithLabel(size_t(total) + 1, kMemShader, 16, __FILE__, __LINE__));
    memset(m_ConstantData, 0, size_t(total) + 1);
    uint32_t sizes[kMaxConstantBuffers] = {};
    for (size_t c = 0; c < m_ConstantBuffers.size(); ++c)
        sizes[c] = uint32_t(m_CBSizes[c]);
    if (device != nullptr)
        device->CreateComputeConstantBuffers(int(m_ConstantBuffers.size()), sizes, m_CBHandles);
}

// Must run while m_KernelCount and m_ConstantBuffers still describe what was created, since they
// supply the counts to destroy. Without a device it changes nothing.
void ComputeShader::ReleaseDeviceResources()
{
    GfxDevice* device = GetGfxDevice();
    if (device == nullptr)
        return;
    for (int32_t k = 0; k < m_KernelCount; ++k)
    {
        device->DestroyComputeProgram(m_Kernels[k].program);
        // The kernel table itself stays, and the null program makes PrepareKernel refuse the
        // kernel until the state is rebuilt.
        m_Kernels[k].program = nullptr;
        m_Kernels[k].uniforms.clear();
        m_Kernels[k].uniforms.shrink_to_fit();
    }
    device->DestroyComputeConstantBuffers(int(m_ConstantBuffers.size()), m_CBHandles);
    for (ComputeBufferID& handle : m_CBHandles)
        handle = 0;
}

// Leaves the pointers null and the counts zero, so a second call frees nothing. It does not touch
// the device: running it before ReleaseDeviceResources would lose the program pointers.
void ComputeShader::FreeRuntimeState()
{
    for (int32_t k = 0; k < m_KernelCount; ++k)
        m_Kernels[k].~ComputeKernelState();
    if (m_Kernels != nullptr)
        FreeWithLabel(m_Kernels, kMemShader);
    m_Kernels = nullptr;
    m_KernelCount = 0;
    if (m_ConstantData != nullptr)
        FreeWithLabel(m_ConstantData, kMemShader);
    m_ConstantData = nullptr;
    m_ConstantDataSize = 0;
    m_DirtyMask = 0;
}

// The index is the kernel's position in the active variant. It also selects the entry in
// m_Kernels, which CreateRuntimeState fills in the same order.
int32_t ComputeShader::FindKernel(FastPropertyName name)
{
    const ComputeShaderVariant& variant = GetActiveVariant();
    for (size_t k = 0; k < variant.kernels.size(); ++k)
        if (variant.kernels[k].name == name)
            return int32_t(k);
    LogError(FormatString("Kernel '%s' not found", name.GetName()).c_str());
    return -1;
}

bool ComputeShader::HasKernel(FastPropertyName name)
{
    for (const ComputeShaderKernel& kernel : GetActiveVariant().kernels)
        if (kernel.name == name)
            return true;
    return false;
}

// On false, outSizes is left untouched, so the caller must check the result before using it.
bool ComputeShader::GetKernelThreadGroupSizes(uint32_t kernelIndex, uint32_t outSizes[3])
{
    const ComputeShaderVariant& variant = GetActiveVariant();
    if (kernelIndex >= variant.kernels.size())
        return false;
    memcpy(outSizes, variant.kernels[kernelIndex].threadGroupSize, sizeof(uint32_t) * 3);
    return true;
}

bool ComputeShader::SetValueParam(FastPropertyName name, int32_t byteCount, const void* data)
{
    for (size_t c = 0; c < m_ConstantBuffers.size(); ++c)
    {
        for (const ComputeShaderParam& p : m_ConstantBuffers[c].params)
        {
            if (p.name != name)
                continue;
            const int64_t capacity = ParamCapacity(p);
            // The copy is cut to the parameter's own size: 16 bytes given for a three-component
            // vector copy only 12. A shorter value leaves the remaining bytes as they were.
            const int64_t n = byteCount < capacity ? byteCount : capacity;
            // Bit c asks for buffer c to be uploaded at the next prepare. It is set on a name
            // match, even when no bytes end up being copied.
            m_DirtyMask |= 1u << c;
            if (n > 0 && data != nullptr)
                memcpy(m_ConstantData + m_CBOffsets[c] + p.offset, data, size_t(n));
            return true;
        }
    }
    // Uniforms are those a device reflected: none without one.
    GfxDevice* device = GetGfxDevice();
    if (device == nullptr)
        return true;
    // Unlike constant buffer values, uniforms go to the device at once and set no dirty bit. Every
    // kernel's program that has the name receives the value.
    for (int32_t k = 0; k < m_KernelCount; ++k)
        for (const ComputeProgramUniform& uniform : m_Kernels[k].uniforms)
            if (uniform.name == name)
                device->SetComputeUniform(m_Kernels[k].program, uniform, size_t(byteCount < 0 ? 0 : byteCount), data);
    return true;
}

bool ComputeShader::SetTexture(uint32_t kernelIndex, FastPropertyName name, TextureID texture, int32_t dimension)
{
    // The index is unsigned, so the -1 of a failed FindKernel arrives as 4294967295 and is refused
    // by the same comparison.
    if (kernelIndex >= uint32_t(m_KernelCount))
        return false;
    if (texture != 0)
    {
        const ShaderBindableTexture* object = FindShaderBindableTexture(texture);
        // A texture whose colour is memoryless is not bound. The call still counts as handled, and
        // the slot keeps what it held before.
        if (object != nullptr && object->IsColorMemoryless())
            return true;
    }
    ComputeKernelState& state = m_Kernels[kernelIndex];
    // The states were built from the active variant; a device of another target
    // since then may choose one with fewer kernels.
    const ComputeShaderVariant& variant = GetActiveVariant();
    if (kernelIndex >= variant.kernels.size())
        return false;
    const ComputeShaderKernel& kernel = variant.kernels[kernelIndex];
    // Every input entry with the name is set, whereas the output search below stops at its first
    // match. A name found in neither list changes nothing and still returns true.
    for (int i = 0; i < TableCount(kernel.textures); ++i)
    {
        if (kernel.textures[size_t(i)].name == name)
        {
            state.textures[i] = texture;
            state.textureDimensions[i] = dimension;
        }
    }
    for (int j = 0; j < TableCount(kernel.outBuffers); ++j)
    {
        if (kernel.outBuffers[size_t(j)].name == name)
        {
            state.outputTextures[j] = texture;
            // The top bit marks the output entry as holding a texture and not a buffer, so bind
            // point 3 becomes 0x80000003. The lower bits keep the slot.
            state.outputBindPoints[j] |= 0x80000000u;
            state.outputTextureDimensions[j] = dimension;
            break;
        }
    }
    return true;
}

bool ComputeShader::SetBuffer(uint32_t kernelIndex, FastPropertyName name, ComputeBufferID buffer)
{
    if (kernelIndex >= uint32_t(m_KernelCount))
    {
        LogError(FormatString("Kernel index (%i) out of range", int32_t(kernelIndex)).c_str());
        return false;
    }
    ComputeKernelState& state = m_Kernels[kernelIndex];
    // The states were built from the active variant; a device of another target
    // since then may choose one with fewer kernels.
    const ComputeShaderVariant& variant = GetActiveVariant();
    if (kernelIndex >= variant.kernels.size())
        return false;
    const ComputeShaderKernel& kernel = variant.kernels[kernelIndex];
    for (int i = 0; i < TableCount(kernel.inBuffers); ++i)
    {
        if (kernel.inBuffers[size_t(i)].name == name)
        {
            state.inputBuffers[i] = buffer;
            break;
        }
    }
    for (int j = 0; j < TableCount(kernel.outBuffers); ++j)
    {
        if (kernel.outBuffers[size_t(j)].name == name)
        {
            state.outputBuffers[j] = buffer;
            // Takes back the texture mark that SetTexture may have set, so 0x80000003 becomes 3
            // again. The texture id stays in outputTextures, but the last setter called decides
            // the kind.
            state.outputBindPoints[j] &= ~0x80000000u;
            break;
        }
    }
    return true;
}

// Does everything for a dispatch except the dispatch itself: checks, program, constant buffers,
// then resources. Both dispatch functions go through it and stop when it returns false.
bool ComputeShader::PrepareKernel(uint32_t kernelIndex)
{
    if (!DeviceSupportsCompute())
    {
        LogError("Platform does not support compute shaders");
        return false;
    }
    if (kernelIndex >= uint32_t(m_KernelCount))
    {
        LogError(FormatString("Kernel index (%i) out of range", int32_t(kernelIndex)).c_str());
        return false;
    }
    ComputeKernelState& state = m_Kernels[kernelIndex];
    if (state.program == nullptr)
    {
        LogError(FormatString("Kernel at index (%i) is invalid", int32_t(kernelIndex)).c_str());
        return false;
    }
    GfxDevice& device = *GetGfxDevice();
    device.SetComputeProgram(state.program);
    uint32_t sizes[kMaxConstantBuffers], offsets[kMaxConstantBuffers];
    for (int c = 0; c < kMaxConstantBuffers; ++c)
    {
        sizes[c] = uint32_t(m_CBSizes[c]);
        offsets[c] = uint32_t(m_CBOffsets[c]);
    }
    // The dirty mask is only passed on here. Clearing it is left to the dispatch functions, so a
    // prepare that fails further down keeps the bits set.
    device.UpdateComputeConstantBuffers(int(m_ConstantBuffers.size()), m_CBHandles, m_DirtyMask, m_ConstantData, sizes, offsets,
        state.cbBindPoints);
    // The states were built from the active variant; a device of another target
    // since then may choose one with fewer kernels.
    const ComputeShaderVariant& variant = GetActiveVariant();
    if (kernelIndex >= variant.kernels.size())
        return false;
    const ComputeShaderKernel& kernel = variant.kernels[kernelIndex];
    // The bindings hold pointers to the kernel state's tables, not copies, while the counts come
    // from the variant's lists. Entries past a count are never set by name.
    ComputeResourceBindings bindings;
    bindings.textureCount = TableCount(kernel.textures);
    bindings.textures = state.textures;
    bindings.textureDimensions = state.textureDimensions;
    bindings.textureBindPoints = state.textureBindPoints;
    bindings.samplerCount = TableCount(kernel.builtinSamplers);
    bindings.samplers = state.samplers;
    bindings.inputCount = TableCount(kernel.inBuffers);
    bindings.inputBuffers = state.inputBuffers;
    bindings.inputBindPoints = state.inputBindPoints;
    bindings.inputCounters = state.inputCounters;
    bindings.outputCount = TableCount(kernel.outBuffers);
    bindings.outputBuffers = state.outputBuffers;
    bindings.outputTextures = state.outputTextures;
    bindings.outputTextureDimensions = state.outputTextureDimensions;
    bindings.outputBindPoints = state.outputBindPoints;
    bindings.outputCounters = state.outputCounters;
    device.UpdateComputeResources(bindings);
    return true;
}

bool ComputeShader::DispatchComputeShader(uint32_t kernelIndex, uint32_t x, uint32_t y, uint32_t z)
{
    if (!PrepareKernel(kernelIndex))
        return false;
    const ComputeKernelState& state = m_Kernels[kernelIndex];
    GetGfxDevice()->DispatchComputeProgram(state.program, int(x), int(y), int(z));
    // Only buffers this kernel binds are cleared. If buffers 0 and 1 are dirty and the kernel
    // binds just buffer 0, the mask goes from 3 to 2, and buffer 1 waits for a kernel that binds
    // it.
    for (size_t c = 0; c < m_ConstantBuffers.size(); ++c)
        if (state.cbBindPoints[c] != -1)
            m_DirtyMask &= ~(1u << c);
    return true;
}

// Differs from the direct form only in where the group counts come from: the device takes them
// from argsBuffer, starting at argsOffset. The dirty bits must be cleared in the same way in both.
bool ComputeShader::DispatchComputeShaderIndirect(uint32_t kernelIndex, ComputeBufferID argsBuffer, uint32_t argsOffset)
{
    if (!PrepareKernel(kernelIndex))
        return false;
    const ComputeKernelState& state = m_Kernels[kernelIndex];
    GetGfxDevice()->DispatchComputeProgramIndirect(state.program, argsBuffer, argsOffset);
    for (size_t c = 0; c < m_ConstantBuffers.size(); ++c)
        if (state.cbBindPoints[c] != -1)
            m_DirtyMask &= ~(1u << c);
    return true;
}

template<class TransferFunction>
void ComputeShader::Transfer(TransferFunction& transfer)
{
    NamedObject::Transfer(transfer);
    // The variants store names, numbers and program code but no references to other objects, so a
    // remapping pass has nothing to visit in them.
    if constexpr (!IsRemapTransfer<TransferFunction>())
    {
        transfer.Transfer(m_Variants, "variants");
        transfer.Align();
    }
}

QUARN_IMPLEMENT_OBJECT_SERIALIZE(ComputeShader)

QUARN_INSTANTIATE_TRANSFERS(ComputeShader);

namespace
{
// The device base skins by compute through the built-in skinning shader.
void* FindSkinningShader()
{
    // Returns null while there is no resource manager.
    BuiltinResourceManager* resources = GetBuiltinResourceManagerPtr();
    return resources != nullptr ? resources->GetResource(&ComputeShader::s_TypeRecord, "internalskinning.compute") : nullptr;
}

// The pointer must be a ComputeShader, since all three callbacks cast it without a check. The
// value is passed as its 4 raw bytes.
void SetSkinningInt(void* shader, FastPropertyName name, int32_t value)
{
    if (GetGfxDevice() != nullptr)
        static_cast<ComputeShader*>(shader)->SetValueParam(name, int32_t(sizeof(value)), &value);
}

// Needs no device test, unlike its neighbours: SetBuffer only records the id in the kernel's
// table, and the device sees it at the next dispatch.
void SetSkinningBuffer(void* shader, uint32_t kernel, FastPropertyName name, ComputeBufferID buffer)
{
    static_cast<ComputeShader*>(shader)->SetBuffer(kernel, name, buffer);
}

void DispatchSkinning(void* shader, uint32_t kernel, uint32_t groupsX, uint32_t groupsY, uint32_t groupsZ)
{
    if (GetGfxDevice() != nullptr)
        static_cast<ComputeShader*>(shader)->DispatchComputeShader(kernel, groupsX, groupsY, groupsZ);
}

const GfxSkinningShaderAccess s_SkinningShaderAccess = {&FindSkinningShader, &SetSkinningInt, &SetSkinningBuffer, &DispatchSkinning};
} // namespace

// Only the finder is replaced; setters and dispatch are the ones used for the built-in shader, so
// find must also return a ComputeShader.
GfxSkinningShaderAccess MakeSkinningShaderAccess(void* (*find)())
{
    return GfxSkinningShaderAccess{find, &SetSkinningInt, &SetSkinningBuffer, &DispatchSkinning};
}

void RegisterComputeShaderType()
{
    // An id other than -1 means the type is already registered, so a repeated call leaves both the
    // registry and the skinning access alone.
    if (ComputeShader::s_TypeRecord.persistentTypeID != -1)
        return;
    SetGfxSkinningShaderAccess(&s_SkinningShaderAccess);
    static TypeRegistrationInfo s_Info = MakeTypeRegistrationInfo(&ComputeShader::s_TypeRecord, &NamedObject::s_TypeRecord,
        "ComputeShader", "", 72, int32_t(sizeof(ComputeShader)), false, false);
    // The factory is filled in before the info is handed to the registry, which needs it to create
    // objects of this class.
    s_Info.factory = ProduceObjectOfClass<ComputeShader>;
    TypeRegistry::RegisterType(s_Info);
}
