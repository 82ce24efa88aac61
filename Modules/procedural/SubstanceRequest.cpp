/*
 * Moves a material's generation state into a request and back again. CopyDataForGeneration
 * allocates a request and fills it from the material, a waiting request can be filled anew, and
 * AdoptGenerationResult merges the finished one into the material. The request has its own copies
 * of inputs and output records but shares the engine handle and the package by reference count,
 * which its setters and destructor keep balanced. Requests live in labelled memory, so they must
 * be created and destroyed through the pair of functions here.
 */
#include "Modules/procedural/SubstanceRequest.h"

#include "Modules/procedural/ProceduralEngineHandle.h"
#include "Modules/procedural/SubstanceArchive.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/objects/Object.h"
#include "Runtime/shaders/Material.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

namespace
{
// Returns null when the object is gone or is not a procedural texture. The type check has to come
// before the static_cast, which verifies nothing itself.
ProceduralTexture* ResolveProceduralTexture(int32_t id)
{
    Object* object = InstanceIDToObject(id);
    return object != nullptr && object->IsDerivedFrom(&ProceduralTexture::s_TypeRecord) ? static_cast<ProceduralTexture*>(object) : nullptr;
}
} // namespace

SubstanceInputBuffer::SubstanceInputBuffer(SubstanceInputBuffer&& other) noexcept : m_Data(other.m_Data), m_Size(other.m_Size)
{
    // The source must end up empty, or its destructor would free the block now owned here.
    other.m_Data = nullptr;
    other.m_Size = 0;
}

SubstanceInputBuffer& SubstanceInputBuffer::operator=(SubstanceInputBuffer&& other) noexcept
{
    // Without this test, assigning a buffer to itself would free its block.
    if (this != &other)
    {
        Release();
        // After Release this side is null and 0, so the swap takes the block and leaves the other
        // buffer empty.
        std::swap(m_Data, other.m_Data);
        std::swap(m_Size, other.m_Size);
    }
    return *this;
}

bool SubstanceInputBuffer::Allocate(size_t size)
{
    Release();
    // Zero bytes counts as success, with data() null and empty() true.
    if (size == 0)
        return true;
    m_Data = static_cast<uint8_t*>(MallocWithLabel(size, 16, kMemSubstance, kMemoryOptionNullAllowed));
    if (m_Data == nullptr)
        return false;
    std::memset(m_Data, 0, size);
    // Set only once the block exists, so a failed allocation leaves the size at 0.
    m_Size = size;
    return true;
}

void SubstanceInputBuffer::Release()
{
    if (m_Data != nullptr)
        FreeWithLabel(m_Data, kMemSubstance);
    // Resetting both members makes a repeated call harmless, as happens when the destructor
    // follows an explicit Release.
    m_Data = nullptr;
    m_Size = 0;
}

SubstanceRequest::~SubstanceRequest()
{
    // Setting null gives back the request's reference and takes no new one.
    SetEngineHandle(nullptr);
    SetPackage(nullptr);
}

void SubstanceRequest::SetEngineHandle(ProceduralEngineHandle* handle)
{
    // The new reference is taken before the old one is dropped. If the same handle is set again
    // and this was its last reference, the other order would destroy it before it was stored.
    if (handle != nullptr)
        handle->AddReference();
    if (engineHandle != nullptr)
        engineHandle->Release();
    engineHandle = handle;
}

void SubstanceRequest::SetPackage(SubstancePackageData* record)
{
    if (record != nullptr)
        record->AddReference();
    if (package != nullptr)
        package->Release();
    package = record;
}

SubstanceHandle* SubstanceRequest::GetEngineHandle() const { return engineHandle != nullptr ? engineHandle->m_EngineHandle : nullptr; }

// Constructs the request in labelled memory with placement new, and returns null if there is no
// memory.
SubstanceRequest* NewSubstanceRequest()
{
    void* memory = MallocWithLabel(sizeof(SubstanceRequest), alignof(SubstanceRequest), kMemSubstance);
    return memory != nullptr ? new (memory) SubstanceRequest() : nullptr;
}

void DeleteSubstanceRequest(SubstanceRequest* request)
{
    if (request == nullptr)
        return;
    // Memory from placement new needs the destructor called by hand; it drops the shared
    // references and frees the vectors before the block itself goes.
    request->~SubstanceRequest();
    FreeWithLabel(request, kMemSubstance);
}

// Also works on a request that is already filled: the setters release the former handle and
// package, and the other members are overwritten.
void RefillSubstanceRequest(SubstanceRequest& request, const ProceduralMaterial& material)
{
    const ProceduralMaterialData& data = material.GetData();
    request.materialID = material.GetInstanceID();
    request.SetEngineHandle(static_cast<ProceduralEngineHandle*>(data.engineHandle));
    request.SetPackage(static_cast<SubstancePackageData*>(data.packageData));
    request.prototypeName = material.GetPrototypeName();
    request.flags = material.GetFlags();
    request.inputs = material.GetInputs();
    // A state owns a buffer that cannot be copied, so the list is resized and only the texture ids
    // are carried over. States already present keep their other members.
    request.textureInputs.resize(data.textureInputs.size());
    for (size_t i = 0; i < data.textureInputs.size(); ++i)
        request.textureInputs[i].textureID = data.textureInputs[i].textureID;
    request.outputs = data.outputs;
    // A record whose texture is gone, or is no longer one the material fills, names
    // none: the generation has nothing to show its image in.
    const ProceduralMaterial::TextureList& textures = material.GetTextures();
    for (ProceduralOutputRecord& record : request.outputs)
    {
        const bool listed = record.texture != 0 && std::find(textures.begin(), textures.end(), record.texture) != textures.end();
        if (!listed || ResolveProceduralTexture(record.texture) == nullptr)
            record.texture = 0;
    }
    request.hash = material.GetHash();
    request.loadingBehavior = material.GetLoadingBehavior();
}

SubstanceRequest* CopyDataForGeneration(const ProceduralMaterial& material)
{
    // Null is passed on to the caller when the request cannot be allocated.
    SubstanceRequest* request = NewSubstanceRequest();
    if (request != nullptr)
        RefillSubstanceRequest(*request, material);
    return request;
}

// Merges the request into the material as it is now, which may have changed since the copy was
// made. Inputs and outputs are matched by position, and only as far as both lists reach.
void AdoptGenerationResult(ProceduralMaterial& material, SubstanceRequest& request)
{
    // Values stored while the generation ran survive; everything else is the result's.
    const std::vector<SubstanceInput> kept = material.GetInputs();
    std::vector<SubstanceInput> inputs = request.inputs;
    for (size_t i = 0; i < inputs.size() && i < kept.size(); ++i)
    {
        for (int c = 0; c < 4; ++c)
            inputs[i].value.scalar[c] = kept[i].value.scalar[c];
        inputs[i].value.texture = kept[i].value.texture;
        inputs[i].value.stringvalue = kept[i].value.stringvalue;
        // A value stored meanwhile still waits to be sent.
        if (kept[i].HasFlag(kSubstanceInputChanged))
            inputs[i].SetFlag(kSubstanceInputChanged, true);
    }
    material.GetInputs() = std::move(inputs);
    // The bits a generation changes come from the result; the others may have been
    // changed on the main thread meanwhile (a stored input marks the cache stale).
    constexpr uint32_t kWorkerBits = kProceduralBroken | kProceduralLinked | kProceduralOutputsCached | kProceduralAllInputsDirty;
    // Takes the worker's bits from the result and the rest from the material. If the worker bits
    // were 0110, the material 1010 and the result 0101, the outcome is 1000 | 0100 = 1100. A bit
    // the worker cleared is thus cleared here too.
    material.SetFlags((material.GetFlags() & ~kWorkerBits) | (request.flags & kWorkerBits));
    material.GetData().SetEngineHandle(request.engineHandle);
    material.GetData().SetArchiveReference(request.package);
    // The material takes the records back where they still describe the texture it
    // fills at that place (linking rewrote their UIDs); a place bound to another texture
    // meanwhile keeps its new record.
    std::vector<ProceduralOutputRecord>& outputs = material.GetData().outputs;
    // A record whose texture was set to 0 in RefillSubstanceRequest is never taken back.
    for (size_t i = 0; i < outputs.size() && i < request.outputs.size(); ++i)
        if (request.outputs[i].texture != 0 && request.outputs[i].texture == outputs[i].texture)
            outputs[i] = request.outputs[i];
    // Covers all of the material's records, including those not replaced above, so each texture
    // that still resolves gets the record the material now holds.
    for (ProceduralOutputRecord& record : outputs)
    {
        if (ProceduralTexture* texture = record.texture != 0 ? ResolveProceduralTexture(record.texture) : nullptr)
        {
            texture->ApplyOutputRecord(record);
            // Read back after the texture has applied the record, so that the material and the
            // texture agree on this value.
            record.hasGeneratedSize = texture->GetOutputRecord().hasGeneratedSize;
        }
    }
}
