// The life of a procedural material: what happens after it is loaded or cloned, the
// requests that queue a generation, its animation, freezing and clean-up. The parts
// that reach its textures, its package or the generation system go through the hooks
// the procedural module installs and through the system's interface.
#include "Runtime/shaders/Material.h"

#include "Runtime/memory/Allocation.h"
#include "Runtime/objects/Object.h"
#include "Runtime/services/loop/ModuleServices.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

namespace
{
// Held by value, so installing hooks replaces the whole table at once. Users test each pointer
// before calling it, as the module may leave some null.
ProceduralMaterialHooks s_Hooks;
} // namespace

void SetProceduralMaterialHooks(const ProceduralMaterialHooks& hooks) { s_Hooks = hooks; }
const ProceduralMaterialHooks& GetProceduralMaterialHooks() { return s_Hooks; }

// Builds the object in labelled memory and gives back null if either allocation fails, freeing the
// object again when the pixels are what failed. With zero bytes no pixel block is requested and
// just the value is held.
SharedPixelBuffer* SharedPixelBuffer::Create(int32_t value, size_t bytes)
{
    void* memory = MallocWithLabel(sizeof(SharedPixelBuffer), alignof(SharedPixelBuffer), kMemSubstance);
    if (memory == nullptr)
        return nullptr;
    auto* buffer = new (memory) SharedPixelBuffer();
    buffer->m_Value = value;
    if (bytes != 0)
    {
        buffer->m_Pixels = static_cast<uint8_t*>(MallocWithLabel(bytes, 16, kMemSubstance));
        if (buffer->m_Pixels == nullptr)
        {
            buffer->~SharedPixelBuffer();
            FreeWithLabel(memory, kMemSubstance);
            return nullptr;
        }
        std::memset(buffer->m_Pixels, 0, bytes);
    }
    return buffer;
}

void SharedPixelBuffer::Release()
{
    // fetch_sub returns the count before the decrement: 2 means another holder remains, 1 means
    // this was the last. The acquire-release order makes the other holders' earlier writes visible
    // to the thread that frees the memory.
    if (m_References.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    FreeWithLabel(m_Pixels, kMemSubstance);
    m_Pixels = nullptr;
    // The object was made by placement new, so its destructor is called by hand before the memory
    // goes back under the same label.
    this->~SharedPixelBuffer();
    FreeWithLabel(this, kMemSubstance);
}

ProceduralMaterialData::ProceduralMaterialData(const ProceduralMaterialData& other)
    : materialID(other.materialID)
    , textureInputs(other.textureInputs)
    , outputs(other.outputs)
    , outputBuffers(other.outputBuffers)
{
    // The setters release whatever they replace, so both pointers must already be null at this
    // point in the construction. The buffer map was copied as bare pointers, and the loop below
    // takes this copy's own reference on each.
    SetEngineHandle(other.engineHandle);
    SetArchiveReference(other.packageData);
    for (const auto& entry : outputBuffers)
        entry.second->AddReference();
}

ProceduralMaterialData& ProceduralMaterialData::operator=(const ProceduralMaterialData& other)
{
    if (this == &other)
        return *this;
    materialID = other.materialID;
    textureInputs = other.textureInputs;
    outputs = other.outputs;
    SetEngineHandle(other.engineHandle);
    SetArchiveReference(other.packageData);
    // The new blocks are held before the old ones are let go: they may be the same.
    for (const auto& entry : other.outputBuffers)
        entry.second->AddReference();
    ReleaseOutputBuffers();
    outputBuffers = other.outputBuffers;
    return *this;
}

ProceduralMaterialData::~ProceduralMaterialData()
{
    ReleaseReferences();
    ReleaseOutputBuffers();
}

void ProceduralMaterialData::SetOutputBuffer(uint32_t outputUID, SharedPixelBuffer* buffer)
{
    // Taking the new reference first matters when the same buffer is set again: a count of 1 goes
    // to 2 and back to 1, where the other order would free it. A null buffer just removes the
    // entry.
    if (buffer != nullptr)
        buffer->AddReference();
    auto found = outputBuffers.find(outputUID);
    if (found != outputBuffers.end())
    {
        found->second->Release();
        outputBuffers.erase(found);
    }
    if (buffer != nullptr)
        outputBuffers.emplace(outputUID, buffer);
}

void ProceduralMaterialData::ReleaseOutputBuffers()
{
    for (const auto& entry : outputBuffers)
        entry.second->Release();
    outputBuffers.clear();
}

void ProceduralMaterialData::SetEngineHandle(ProceduralSharedRecord* record)
{
    // The reference is taken before the old one is released, so setting the record already held
    // cannot destroy it.
    if (record != nullptr)
        record->AddReference();
    if (engineHandle != nullptr)
        engineHandle->Release();
    engineHandle = record;
}

void ProceduralMaterialData::SetArchiveReference(ProceduralSharedRecord* record)
{
    if (record != nullptr)
        record->AddReference();
    if (packageData != nullptr)
        packageData->Release();
    packageData = record;
}

void ProceduralMaterialData::ReleaseReferences()
{
    SetEngineHandle(nullptr);
    SetArchiveReference(nullptr);
}

void ProceduralMaterial::Awake(int32_t mode)
{
    Material::Awake(mode);
    // Copying the data also copies the source's material id, so a clone has to put its own in
    // here.
    m_Data.materialID = GetInstanceID();
    // Binding can mark the material broken, so it comes before the test of that flag further down.
    BindTextures();
    SetFlag(kProceduralAllInputsDirty, true);
    LinkAlphaSources();
    SubstanceSystem* system = GetSubstanceSystem();
    // Defined by exclusion: any behaviour not listed counts as generating at load.
    const bool generatesAtLoad = m_LoadingBehavior != kProceduralGenerateOnRequest && m_LoadingBehavior != kProceduralBakedWithSource
        && m_LoadingBehavior != kProceduralBakeAndDiscard && m_LoadingBehavior != kProceduralOnRequestCached;
    if (generatesAtLoad && !HasFlag(kProceduralBroken))
    {
        // Recorded even when no system exists yet to queue the work.
        m_PendingGenerations = 1;
        if (system != nullptr)
            system->QueueSubstanceUnlessSkipped(*this, false);
    }
    if (HasFlag(kProceduralAnimated) && system != nullptr)
        system->RegisterAnimated(*this);
}

void ProceduralMaterial::CleanupOnMainThread()
{
    Material::CleanupOnMainThread();
    Invalidate();
    if (SubstanceSystem* system = GetSubstanceSystem(); system != nullptr && HasFlag(kProceduralAnimated))
        system->UnregisterAnimated(GetInstanceID());
}

void ProceduralMaterial::Invalidate()
{
    // Must come before the references are released, since the engine handle is both the condition
    // and gone afterwards. A second call therefore skips the system.
    if (SubstanceSystem* system = GetSubstanceSystem(); system != nullptr && m_Data.engineHandle != nullptr)
        system->ForgetTextureInputUse(*this);
    m_Data.ReleaseReferences();
    SetAllInputsDirty();
}

void ProceduralMaterial::BindTextures()
{
    // A material without textures has nowhere to put its output, so it is marked broken and the
    // hook is not called.
    if (m_Textures.empty())
    {
        SetFlag(kProceduralBroken, true);
        return;
    }
    if (s_Hooks.bindTextures != nullptr)
        s_Hooks.bindTextures(*this);
}

// Completes each output's alpha link by putting the package id of the first output of the wanted
// type into the upper 32 bits. A link of 0x5 with a source package id of 0x12 becomes
// 0x0000001200000005. Outputs with no alpha source, or with the upper half already filled, are
// passed over, so a repeated call is harmless.
void ProceduralMaterial::LinkAlphaSources()
{
    std::vector<ProceduralOutputRecord>& records = m_Data.outputs;
    for (ProceduralOutputRecord& record : records)
    {
        if (record.alphaSource == 0 || (record.alphaSourceUID >> 32) != 0)
            continue;
        for (const ProceduralOutputRecord& source : records)
        {
            if (source.type == record.alphaSource)
            {
                record.alphaSourceUID = (uint64_t(source.GetPackageUID()) << 32) | uint32_t(record.alphaSourceUID);
                break;
            }
        }
    }
}

void ProceduralMaterial::RebuildTextures()
{
    // A material still due its own textures gets them first, and MakeOwnTextures arranges the
    // generation, so the ordinary queueing is skipped.
    if (HasFlag(kProceduralNeedsOwnTextures))
    {
        MakeOwnTextures(true);
        return;
    }
    if (IsWorldPlaying() && m_LoadingBehavior == kProceduralBakeAndDiscard)
        return;
    if (HasFlag(kProceduralBroken))
        return;
    ++m_PendingGenerations;
    if (SubstanceSystem* system = GetSubstanceSystem())
        system->QueueSubstanceUnlessSkipped(*this, false);
}

void ProceduralMaterial::RebuildTexturesImmediately()
{
    // The rebuild may merely queue work; the wait is what makes the call immediate.
    RebuildTextures();
    if (SubstanceSystem* system = GetSubstanceSystem())
        system->WaitForMaterial(*this);
}

void ProceduralMaterial::MakeOwnTextures(bool rename)
{
    // Cleared before anything else, even the early return, so the next RebuildTextures takes its
    // ordinary path instead of coming back here.
    SetFlag(kProceduralNeedsOwnTextures, false);
    if (IsWorldPlaying() && m_LoadingBehavior == kProceduralBakeAndDiscard)
        return;
    // Each id is replaced by its clone's, or by zero when no hook is installed. Binding has to
    // follow, as it works on the new ids.
    for (int32_t& texture : m_Textures)
        texture = s_Hooks.cloneTexture != nullptr ? s_Hooks.cloneTexture(*this, texture, rename) : 0;
    SetAllInputsDirty();
    BindTextures();
    if (m_LoadingBehavior == kProceduralGenerateOnRequest || m_LoadingBehavior == kProceduralOnRequestCached)
        SetFlag(kProceduralGenerateRequested, true);
    SubstanceSystem* system = GetSubstanceSystem();
    // If the link cannot be queued, the generation is counted as pending instead.
    if (system == nullptr || !system->QueueLink(*this))
        ++m_PendingGenerations;
}

void ProceduralMaterial::UpdateAnimation(float now)
{
    if (m_AnimationUpdateRate <= 0)
        return;
    // The rate is in milliseconds and the times in seconds: with a rate of 50 and a last update at
    // 10.0, the next falls once now passes 10.05. The first test catches a clock that has jumped
    // back, which would otherwise stall the animation.
    if (m_LastTimeUpdate > now || now > m_LastTimeUpdate + float(m_AnimationUpdateRate) / 1000.0f)
    {
        m_LastTimeUpdate = now;
        const float time[4] = {now, 0.0f, 0.0f, 0.0f};
        SetProceduralVector("$time", time);
        RebuildTextures();
    }
}

void ProceduralMaterial::ClearCache()
{
    if (IsFrozen())
        return;
    ClearCachedInputs();
    if (SubstanceSystem* system = GetSubstanceSystem())
        system->QueueClearCache(*this);
}

void ProceduralMaterial::StopRebuilds(bool wait)
{
    SubstanceSystem* system = GetSubstanceSystem();
    if (system == nullptr)
        return;
    // Neither call takes a material, so this affects the queued work of the whole system, not just
    // this object's.
    system->CancelQueuedGenerations();
    if (wait)
        system->WaitUntilIdle();
}

void ProceduralMaterial::FreezeAndReleaseSourceData()
{
    if (IsFrozen())
        return;
    // The generation already queued is let finish rather than dropped: the generated
    // textures stay as the freeze leaves them, so they show the inputs set before it.
    if (SubstanceSystem* system = GetSubstanceSystem())
        system->WaitForMaterial(*this);
    // Follows the wait, because a generation still running may need the package and engine data
    // let go here. The frozen flag is set last, once the source data is gone.
    m_Data.ReleaseReferences();
    m_SubstancePackage = 0;
    for (SubstanceInput& input : m_Inputs)
    {
        if (input.internalType == kSubstanceInternalImage)
            input.value.texture = 0;
    }
    SetFlag(kProceduralFrozen, true);
}

ProceduralMaterial* ProceduralMaterial::CreateGeneratedCopy(bool keepAlphaSources, bool rename)
{
    ProceduralMaterial* copy = Clone(*this);
    if (copy == nullptr)
        return nullptr;
    if (s_Hooks.prepareGeneratedCopy != nullptr)
        s_Hooks.prepareGeneratedCopy(*copy, keepAlphaSources);
    copy->SetReadable(true);
    // Gives the copy its own textures before it generates, so its results do not land in those of
    // the source. It also clears the flag that would divert the RebuildTextures call below.
    copy->MakeOwnTextures(rename);
    copy->RebuildTextures();
    if (SubstanceSystem* system = GetSubstanceSystem())
        system->WaitForMaterial(*copy);
    return copy;
}

// Waits for the system to go idle before touching any material and again at the end, since the
// rebuilds in between are just queued.
void ProceduralMaterial::ReloadAll(bool reloadTextures, bool regenerate)
{
    dynamic_array<Object*> materials(kMemTempAlloc);
    FindObjectsOfType(&ProceduralMaterial::s_TypeRecord, materials, true);
    if (materials.empty())
        return;
    SubstanceSystem* system = GetSubstanceSystem();
    if (system != nullptr)
        system->WaitUntilIdle();
    for (Object* object : materials)
    {
        auto* material = static_cast<ProceduralMaterial*>(object);
        bool again = regenerate;
        if (reloadTextures && s_Hooks.reloadTextures != nullptr)
            again = s_Hooks.reloadTextures(*material, true, false) && again;
        material->SetFlag(kProceduralReloaded, true);
        if (!again)
            continue;
        // Such a material is not regenerated; its textures are reloaded through the hook with the
        // other pair of arguments.
        if (material->m_LoadingBehavior == kProceduralBakeAndDiscard)
        {
            if (s_Hooks.reloadTextures != nullptr)
                s_Hooks.reloadTextures(*material, false, true);
            continue;
        }
        material->SetAllInputsDirty();
        material->RebuildTextures();
    }
    if (system != nullptr)
        system->WaitUntilIdle();
}
