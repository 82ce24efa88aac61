#pragma once

#include "Runtime/objects/Behaviour.h"

class LightProbeGroup;

// A link of the global list of enabled light probe groups; both pointers null while
// the group is not listed.
struct LightProbeGroupLink
{
    LightProbeGroupLink* next = nullptr;
    LightProbeGroupLink* prev = nullptr;
    LightProbeGroup* owner = nullptr;
    bool IsInList() const { return next != nullptr; }
};

// The light-probe group component: the baked probes live in the scene's light probes
// asset, so what remains at run time is the group's membership in the list of enabled
// groups that the realtime GI walks. Main thread only.
class LightProbeGroup : public Behaviour
{
public:
    static TypeRecord s_TypeRecord;
    static constexpr int32_t kClassID = 220;

    LightProbeGroup(MemoryLabel label, CreationMode mode);
    ~LightProbeGroup() override { RemoveFromManager(); }
    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    QUARN_DECLARE_OBJECT_SERIALIZE()

    // Inserted at the front (moved there when already listed).
    void AddToManager() override;
    // Unlinked; nothing when not listed.
    void RemoveFromManager() override;
    const LightProbeGroupLink& GetLink() const { return m_Link; }

private:
    LightProbeGroupLink m_Link;
};

// The list head: next and prev point to the head itself when the list is empty.
// The player keeps the list but walks it nowhere: no step of the realtime GI reads the
// groups (its probes are those of the scene's LightProbes asset).
LightProbeGroupLink& GetLightProbeGroupList();
void RegisterLightProbeGroupType();
