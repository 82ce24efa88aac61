#pragma once

#include "Runtime/objects/Behaviour.h"
#include "Runtime/objects/SerializeObject.h"

#include <cstdint>

// Marks a camera that draws lens flares (class 124): while enabled its camera is known
// to the flare manager, which keeps that camera's flare visibility. Main thread only.
class FlareLayer : public Behaviour
{
public:
    static TypeRecord s_TypeRecord;
    static constexpr int32_t kClassID = 124;

    FlareLayer(MemoryLabel label, CreationMode mode);
    ~FlareLayer() override;
    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    QUARN_DECLARE_OBJECT_SERIALIZE()

    void AddToManager() override;
    void RemoveFromManager() override;
};

void RegisterFlareLayerType();
