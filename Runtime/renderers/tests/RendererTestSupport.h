#pragma once

// Shared pieces of the renderer tests: a concrete renderer class whose type (the
// legacy particle renderer's slot, which no class of this player registers) is
// updated by the manager's generic update function, a component that records the
// visibility messages, and GameObject helpers.

#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/tests/GameObjectTestSupport.h"
#include "Runtime/renderers/Renderer.h"

#include <functional>
#include <string>
#include <vector>

class TestRenderer : public Renderer
{
public:
    static TypeRecord s_TypeRecord;
    TestRenderer(MemoryLabel label, CreationMode mode) : Renderer(kRendererParticle, label, mode) {}
    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    QUARN_DECLARE_OBJECT_SERIALIZE()
    // The local box the update functions carry into world space.
    void SetLocalBounds(const AABB& box)
    {
        GetTransformInfoInternal().localAABB = box;
        BoundsChanged();
    }
    void SetSortingLayerValue(int16_t value)
    {
        m_SortingLayer = value;
        ApplySortingLayerAndOrder();
    }
};

// Records "visible", "invisible", "will render" (messages) and "event <kind>" (object
// events) in order; `supported` is the mask of script messages it says it handles, and
// `onWillRender` runs after "will render" is recorded.
class VisibilityRecorder : public Component
{
public:
    static TypeRecord s_TypeRecord;
    VisibilityRecorder(MemoryLabel label, CreationMode mode) : Component(label, mode) {}
    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    uint32_t GetSupportedMessages() override { return supported; }
    std::vector<std::string> log;
    uint32_t supported = 0;
    std::function<void()> onWillRender;
};

// An active GameObject with a Transform and a TestRenderer whose local box is the
// unit cube around the origin.
TestRenderer* MakeRendererObject(const char* name, GameObject* parent = nullptr, bool active = true);
// Destroys the renderer's GameObject with its hierarchy.
void DestroyRendererObject(Renderer* renderer);
// Starts the recorder's log of the renderer's object events too.
VisibilityRecorder* AddVisibilityRecorder(Renderer& renderer);

// Starts every test with an empty registry.
class RendererTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;
};
