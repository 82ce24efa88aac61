#include "Modules/particles/modules/SubModule.h"

#include "Modules/particles/ParticleSystem.h"
#include "Runtime/memory/StackOrTempArray.h"
#include "Runtime/objects/GameObject.h"

#include <algorithm>

namespace
{
ParticleSystem* ResolveSystem(int32_t emitter)
{
    if (emitter == 0)
        return nullptr;
    Object* object = InstanceIDToObject(emitter);
    return object != nullptr && object->IsDerivedFrom(&ParticleSystem::s_TypeRecord) ? static_cast<ParticleSystem*>(object) : nullptr;
}
}

SubModule::SubModule(MemoryLabel label)
    : ParticleSystemModule(false)
    , subEmitters(label)
{
}

void SubModule::Reset()
{
    SetEnabled(false);
    subEmitters.clear();
}

bool SubModule::IsPlaceholder() const
{
    return subEmitters.size() == 1 && (subEmitters[0].emitter == 0 || InstanceIDToObject(subEmitters[0].emitter) == nullptr);
}

int32_t SubModule::GetSubEmittersCount() const
{
    return IsPlaceholder() ? 0 : int32_t(subEmitters.size());
}

int32_t SubModule::GetSubEmitterSystems(ParticleSystem** systems, int32_t* properties, int32_t& birthCount, int32_t& collisionCount,
    int32_t& deathCount) const
{
    birthCount = collisionCount = deathCount = 0;
    if (!GetEnabled())
        return 0;
    StackOrTempArray<const SubEmitterData*> kept(subEmitters.size());
    size_t count = 0;
    for (const SubEmitterData& entry : subEmitters)
    {
        ParticleSystem* system = ResolveSystem(entry.emitter);
        GameObject* gameObject = system != nullptr ? system->GetGameObjectPtr() : nullptr;
        if (gameObject != nullptr && gameObject->IsSelfActive())
            kept[count++] = &entry;
    }
    std::sort(kept.data(), kept.data() + count, [](const SubEmitterData* a, const SubEmitterData* b) {
        return a->type != b->type ? a->type < b->type : a->emitter < b->emitter;
    });
    int32_t k = 0;
    const auto closeGroup = [&](int32_t type) {
        if (type == kBirth)
            birthCount = k;
        else if (type == kCollision)
            collisionCount = k - birthCount;
        else
            deathCount = k - collisionCount - birthCount;
    };
    for (size_t i = 0; i < count; ++i)
    {
        const SubEmitterData& entry = *kept[i];
        if (i > 0)
        {
            const SubEmitterData& previous = *kept[i - 1];
            if (entry.type != previous.type && (previous.type == kBirth || previous.type == kCollision))
                closeGroup(previous.type);
            if (entry.emitter == previous.emitter && entry.type == previous.type)
                continue;
        }
        if (properties != nullptr)
            properties[k] = entry.properties;
        systems[k] = ResolveSystem(entry.emitter);
        ++k;
    }
    if (k > 0)
    {
        // The group of the last system written closes with its type.
        closeGroup(kept[count - 1]->type);
    }
    return k;
}

int32_t SubModule::GetSubEmitter(int32_t event, int32_t index) const
{
    int32_t seen = 0;
    for (const SubEmitterData& entry : subEmitters)
    {
        if (entry.type != event || entry.emitter == 0)
            continue;
        if (seen++ == index)
            return entry.emitter;
    }
    return 0;
}

void SubModule::SetSubEmitter(int32_t event, int32_t index, int32_t emitter)
{
    int32_t seen = 0;
    for (SubEmitterData& entry : subEmitters)
    {
        if (entry.type != event || entry.emitter == 0)
            continue;
        if (seen++ == index)
        {
            entry.emitter = emitter;
            return;
        }
    }
    subEmitters.push_back(SubEmitterData { emitter, event, 0 });
}

void SubModule::AddSubEmitter(int32_t emitter, int32_t event, int32_t properties)
{
    if (IsPlaceholder())
        subEmitters.clear();
    subEmitters.push_back(SubEmitterData { emitter, event, properties });
}

bool SubModule::InheritsSize() const
{
    for (const SubEmitterData& entry : subEmitters)
        if ((entry.properties & SubEmitterData::kInheritSize) != 0)
            return true;
    return false;
}
