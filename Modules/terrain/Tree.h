#pragma once

#include "Modules/terrain/SpeedTreeWind.h"
#include "Runtime/objects/Component.h"

#include <cstdint>

class Camera;
class SpeedTreeWindAsset;
struct SpeedTreeLocalWind;
class Tree;

// Membership of a tree in the list of trees whose renderer is visible.
struct VisibleTreeNode
{
    VisibleTreeNode* next = nullptr;
    VisibleTreeNode* previous = nullptr;
    Tree* owner = nullptr;
    bool IsLinked() const { return next != nullptr; }
};

// The component on a tree prefab's root (class 193): the tree's SpeedTree wind asset
// and, while its renderer is visible, the wind fed to that renderer once a rendered
// frame: the SpeedTree wind properties with an asset, else a single "_Wind" vector
// from the wind zones. Trees of one LODGroup with one asset share one evaluation.
// Main thread.
class Tree final : public Component
{
public:
    static TypeRecord s_TypeRecord;
    static constexpr int32_t kClassID = 193;

    Tree(MemoryLabel label, CreationMode mode);
    ~Tree() override;
    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    uint32_t GetSupportedMessages() override { return 0; }
    void OnWillDestroy() override;
    QUARN_DECLARE_OBJECT_SERIALIZE()

    static void InitializeClass();
    static void CleanupClass();

    void OnBecameVisible();
    void OnBecameInvisible();
    void UpdateWind();
    // True when the renderer's sheet holds a live wind ("_WindEnabled" 1).
    bool UpdateSpeedTreeWind(SpeedTreeWindAsset& asset);

    int32_t GetSpeedTreeWindAssetID() const { return m_SpeedTreeWindAsset; }
    void SetSpeedTreeWindAssetID(int32_t id) { m_SpeedTreeWindAsset = id; }
    SpeedTreeWindAsset* GetSpeedTreeWindAsset() const;
    bool IsVisibleListed() const { return m_VisibleTreesNode.IsLinked(); }
    float GetLastWindTime() const { return m_LastWindTime; }
    void ResetLastWindTime() { m_LastWindTime = -1.0f; }
    int32_t GetLastUpdateFrame() const { return m_LastUpdateFrame; }
    const SpeedTreeWindPhases& GetWindPhases() const { return m_WindPhases; }

private:
    friend void UpdateVisibleTreesWind(Camera& camera);
    VisibleTreeNode m_VisibleTreesNode;
    int32_t m_SpeedTreeWindAsset = 0;
    float m_LastWindTime = -1.0f;
    SpeedTreeLocalWind* m_LocalWind = nullptr;
    SpeedTreeWindPhases m_WindPhases;
    int32_t m_LastUpdateFrame = -1;
};

// The cameras' pre-render callback: every visible tree not yet updated this rendered
// frame gets its wind, in list order.
void UpdateVisibleTreesWind(Camera& camera);
// The visible trees, front first (tests and tools).
int32_t CountVisibleTrees();
