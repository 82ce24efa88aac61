#include "Modules/particles/ParticleSystemAnimationBinding.h"

#include "Modules/particles/ParticleSystem.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/objects/AnimationBindings.h"
#include "Runtime/objects/MessageParameterTypes.h"
#include "Runtime/objects/ModuleInterfaces.h"
#include "Runtime/utilities/CRC32.h"
#include "Runtime/utilities/dynamic_array.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace
{
struct PropertyBindingEntry;

// One module's share of the table: its properties, and reads and writes by index.
class ParticleModuleBindingAccessor
{
public:
    virtual ~ParticleModuleBindingAccessor() = default;
    virtual void RegisterProperties(dynamic_array<PropertyBindingEntry>& table) const = 0;
    virtual float GetValue(const ParticleSystem& system, int32_t index) const = 0;
    virtual void SetValue(ParticleSystem& system, int32_t index, float value) const = 0;
};

struct PropertyBindingEntry
{
    int32_t key;
    const ParticleModuleBindingAccessor* accessor;
    const TypeRecord* valueType;
    int32_t index;
};

void AppendProperties(dynamic_array<PropertyBindingEntry>& table, const ParticleModuleBindingAccessor& accessor,
    void (*registerProperties)(dynamic_array<ParticleModuleProperty>&))
{
    dynamic_array<ParticleModuleProperty> properties;
    registerProperties(properties);
    for (const ParticleModuleProperty& property : properties)
        table.push_back(PropertyBindingEntry { int32_t(property.nameHash), &accessor,
            property.isBoolean ? &MessageParameterTypes::Bool : &MessageParameterTypes::Float, property.index });
}

// A module whose properties need only the module itself.
template<typename Module, Module ParticleSystemModules::*Member>
class ModuleAccessor final : public ParticleModuleBindingAccessor
{
public:
    void RegisterProperties(dynamic_array<PropertyBindingEntry>& table) const override
    {
        AppendProperties(table, *this, &Module::RegisterAnimatedProperties);
    }
    float GetValue(const ParticleSystem& system, int32_t index) const override { return (system.GetModules().*Member).GetAnimatedProperty(index); }
    void SetValue(ParticleSystem& system, int32_t index, float value) const override
    {
        (system.GetModules().*Member).SetAnimatedProperty(index, value);
    }
};

// The main settings ("looping", "simulationSpeed", "startDelay") with the initial module.
class InitialAccessor final : public ParticleModuleBindingAccessor
{
public:
    void RegisterProperties(dynamic_array<PropertyBindingEntry>& table) const override
    {
        AppendProperties(table, *this, &InitialModule::RegisterAnimatedProperties);
    }
    float GetValue(const ParticleSystem& system, int32_t index) const override
    {
        return system.GetModules().initial.GetAnimatedProperty(system.GetSettings(), index);
    }
    void SetValue(ParticleSystem& system, int32_t index, float value) const override
    {
        system.GetModules().initial.SetAnimatedProperty(system.GetSettings(), index, value);
    }
};

class ParticleSystemAnimationBinding final : public CustomBindingInterface
{
public:
    ParticleSystemAnimationBinding()
    {
        // The modules in their registration order.
        const ParticleModuleBindingAccessor* const accessors[] = { &m_ClampVelocity, &m_Collision, &m_ColorBySpeed, &m_Color, &m_CustomData,
            &m_ExternalForces, &m_Emission, &m_Force, &m_InheritVelocity, &m_Initial, &m_Lights, &m_Noise, &m_RotationBySpeed, &m_Rotation,
            &m_Shape, &m_SizeBySpeed, &m_Size, &m_Trail, &m_Trigger, &m_UV, &m_Velocity };
        for (const ParticleModuleBindingAccessor* accessor : accessors)
            accessor->RegisterProperties(m_Entries);
        std::sort(m_Entries.begin(), m_Entries.end(), [](const PropertyBindingEntry& a, const PropertyBindingEntry& b) { return a.key < b.key; });
    }

    const PropertyBindingEntry* Find(uint32_t attribute) const
    {
        const int32_t key = int32_t(attribute);
        const PropertyBindingEntry* found = std::lower_bound(m_Entries.begin(), m_Entries.end(), key,
            [](const PropertyBindingEntry& entry, int32_t searched) { return entry.key < searched; });
        return found != m_Entries.end() && found->key == key ? found : nullptr;
    }

    float GetFloatValue(const BoundCurve& bound) const override
    {
        const PropertyBindingEntry* entry = Find(bound.boundAttribute);
        if (entry == nullptr || bound.targetObject == nullptr)
            return 0.0f;
        return entry->accessor->GetValue(*static_cast<const ParticleSystem*>(bound.targetObject), entry->index);
    }
    void SetFloatValue(const BoundCurve& bound, float value) const override
    {
        const PropertyBindingEntry* entry = Find(bound.boundAttribute);
        if (entry == nullptr || bound.targetObject == nullptr)
            return;
        ParticleSystem& system = *static_cast<ParticleSystem*>(bound.targetObject);
        // Module fields are read by the system's update jobs. One wait serves the store and
        // the checks after it: both run here on the main thread, where no job of this
        // system starts in between.
        system.SyncJobs(true);
        entry->accessor->SetValue(system, entry->index, value);
    }
    void SetPPtrValue(const BoundCurve&, int32_t) const override {}
    int32_t GetPPtrValue(const BoundCurve&) const override { return 0; }
    // The key is written whether or not the table holds it.
    bool GenerateBinding(const char* attribute, bool, GenericBinding& binding) const override
    {
        binding.attribute = CRC32End(CRC32Update(CRC32Begin(), attribute, std::strlen(attribute)));
        return Find(binding.attribute) != nullptr;
    }
    const TypeRecord* BindValue(Object& target, const GenericBinding& binding, BoundCurve& bound) const override
    {
        if (binding.isPPtrCurve)
            return nullptr;
        bound.boundAttribute = binding.attribute;
        bound.targetObject = &target;
        const PropertyBindingEntry* entry = Find(binding.attribute);
        return entry != nullptr ? entry->valueType : nullptr;
    }

    int32_t GetCount() const { return int32_t(m_Entries.size()); }

private:
    dynamic_array<PropertyBindingEntry> m_Entries;
    ModuleAccessor<ClampVelocityModule, &ParticleSystemModules::clampVelocity> m_ClampVelocity;
    ModuleAccessor<CollisionModule, &ParticleSystemModules::collision> m_Collision;
    ModuleAccessor<ColorBySpeedModule, &ParticleSystemModules::colorBySpeed> m_ColorBySpeed;
    ModuleAccessor<ColorModule, &ParticleSystemModules::color> m_Color;
    ModuleAccessor<ExternalForcesModule, &ParticleSystemModules::externalForces> m_ExternalForces;
    ModuleAccessor<EmissionModule, &ParticleSystemModules::emission> m_Emission;
    ModuleAccessor<ForceModule, &ParticleSystemModules::force> m_Force;
    ModuleAccessor<InheritVelocityModule, &ParticleSystemModules::inheritVelocity> m_InheritVelocity;
    InitialAccessor m_Initial;
    ModuleAccessor<NoiseModule, &ParticleSystemModules::noise> m_Noise;
    ModuleAccessor<RotationBySpeedModule, &ParticleSystemModules::rotationBySpeed> m_RotationBySpeed;
    ModuleAccessor<RotationModule, &ParticleSystemModules::rotation> m_Rotation;
    ModuleAccessor<ShapeModule, &ParticleSystemModules::shape> m_Shape;
    ModuleAccessor<SizeBySpeedModule, &ParticleSystemModules::sizeBySpeed> m_SizeBySpeed;
    ModuleAccessor<SizeModule, &ParticleSystemModules::size> m_Size;
    ModuleAccessor<UVModule, &ParticleSystemModules::uv> m_UV;
    ModuleAccessor<CustomDataModule, &ParticleSystemModules::customData> m_CustomData;
    ModuleAccessor<TriggerModule, &ParticleSystemModules::trigger> m_Trigger;
    ModuleAccessor<VelocityModule, &ParticleSystemModules::velocity> m_Velocity;
    ModuleAccessor<TrailModule, &ParticleSystemModules::trail> m_Trail;
    ModuleAccessor<LightsModule, &ParticleSystemModules::lights> m_Lights;
};

ParticleSystemAnimationBinding* s_Binding = nullptr;
} // namespace

void RegisterParticleSystemAnimationBinding()
{
    AnimationModuleInterface* animation = GetAnimationModule();
    if (animation == nullptr || s_Binding != nullptr)
        return;
    void* memory = MallocWithLabel(sizeof(ParticleSystemAnimationBinding), 16, kMemParticles, 0, __FILE__, __LINE__);
    if (memory == nullptr)
        return;
    s_Binding = new (memory) ParticleSystemAnimationBinding();
    animation->RegisterCustomBinding(&ParticleSystem::s_TypeRecord, kParticleSystemBindingType, s_Binding);
}

void UnregisterParticleSystemAnimationBinding()
{
    if (s_Binding == nullptr)
        return;
    s_Binding->~ParticleSystemAnimationBinding();
    FreeWithLabel(s_Binding, kMemParticles);
    s_Binding = nullptr;
}

const CustomBindingInterface* GetParticleSystemAnimationBinding()
{
    return s_Binding;
}

int32_t GetParticleSystemAnimatedPropertyCount()
{
    return s_Binding != nullptr ? s_Binding->GetCount() : 0;
}
