#pragma once

// Shared pieces of the UI tests: the three canvas classes registered into the object
// tests' engine start, a component that counts the UI messages it receives, and UI
// trees of GameObjects with RectTransforms built and destroyed per test.

#include "Modules/ui/Canvas.h"
#include "Modules/ui/CanvasGroup.h"
#include "Modules/ui/CanvasRegistry.h"
#include "Modules/ui/CanvasRenderer.h"
#include "Runtime/objects/Component.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/GfxDevice/NullGfxDevice.h"
#include "Runtime/objects/RectTransform.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <vector>

class Mesh;

// The null device with buffers backed by memory, so that geometry jobs really write;
// counts the buffers made and deleted.
class MemoryBufferDevice : public NullGfxDevice
{
public:
    GfxBuffer* CreateBuffer(const GfxBufferDesc& desc, const void* initialData) override;
    void DeleteBuffer(GfxBuffer* buffer) override;
    void* BeginBufferWrite(GfxBuffer* buffer, size_t offset, size_t) override { return memory[buffer].data() + offset; }

    std::map<GfxBuffer*, std::vector<uint8_t>> memory;
    int created = 0;
    int deleted = 0;
};

// Counts "OnCanvasGroupChanged" and "OnCanvasHierarchyChanged" on its GameObject.
class UIMessageCounter : public Component
{
public:
    static TypeRecord s_TypeRecord;
    UIMessageCounter(MemoryLabel label, CreationMode mode) : Component(label, mode) {}
    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    int groupChanged = 0;
    int hierarchyChanged = 0;
};

class UITest : public ::testing::Test
{
protected:
    void TearDown() override;

    // An active GameObject with a RectTransform, under the parent when given.
    GameObject* MakeUIObject(const char* name, GameObject* parent = nullptr);
    template<class T>
    T* Add(GameObject* gameObject)
    {
        return static_cast<T*>(AddOfType(gameObject, &T::s_TypeRecord));
    }
    Component* AddOfType(GameObject* gameObject, const TypeRecord* type);
    // Destroys a root made by MakeUIObject at once.
    void DestroyNow(GameObject* root);
    // A mesh with one triangle-list submesh per entry, each of that many vertices
    // (and as many indices; multiples of 3), all vertices distinct.
    Mesh* MakeMesh(const std::vector<uint32_t>& subMeshVertexCounts, const char* name = "ui mesh");
    // Waits for nothing: runs one canvas update pass on every root canvas.
    void UpdateAllCanvases();
    CanvasRegistry& Registry() { return *GetCanvasRegistry(); }

private:
    std::vector<GameObject*> m_Roots;
    std::vector<Object*> m_Assets;
};
