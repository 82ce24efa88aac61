#pragma once

#include "Runtime/objects/Behaviour.h"
#include "Runtime/objects/SerializeObject.h"

#include <cstdint>

// A soft glow around its GameObject (class 122): a packed colour (bytes R, G, B, A) and a
// radius in world units. While enabled in an active GameObject it has an entry in the halo
// manager, which every camera's built-in render loop draws. Main thread only.
class Halo : public Behaviour
{
public:
    static TypeRecord s_TypeRecord;
    static constexpr int32_t kClassID = 122;

    Halo(MemoryLabel label, CreationMode mode);
    ~Halo() override;
    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    void Reset() override;
    void Awake(int32_t mode) override;
    QUARN_DECLARE_OBJECT_SERIALIZE()

    void AddToManager() override;
    void RemoveFromManager() override;

    uint32_t GetColor() const { return m_Color; }
    void SetColor(uint32_t color) { m_Color = color; }
    float GetSize() const { return m_Size; }
    void SetSize(float size) { m_Size = size; }
    // The entry's handle, 0 while not registered.
    int32_t GetHaloHandle() const { return m_HaloHandle; }

private:
    // Hands the transform, colour, size and layer to the manager's entry.
    void RefreshHalo();

    uint32_t m_Color = 0xFF808080u;
    float m_Size = 5.0f;
    int32_t m_HaloHandle = 0;
};

// A camera component kept for scene data (class 125): halos are drawn for every camera,
// with or without one.
class HaloLayer : public Behaviour
{
public:
    static TypeRecord s_TypeRecord;
    static constexpr int32_t kClassID = 125;

    HaloLayer(MemoryLabel label, CreationMode mode);
    ~HaloLayer() override;
    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    QUARN_DECLARE_OBJECT_SERIALIZE()

    void AddToManager() override {}
    void RemoveFromManager() override {}
};

void RegisterHaloType();
void RegisterHaloLayerType();
