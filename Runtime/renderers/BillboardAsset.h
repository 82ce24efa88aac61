#pragma once

#include "Runtime/math/AABB.h"
#include "Runtime/math/Vector2.h"
#include "Runtime/math/Vector4.h"
#include "Runtime/objects/NamedObject.h"
#include "Runtime/utilities/dynamic_array.h"

#include <atomic>
#include <cstdint>

// A billboard's geometry, shared copy-on-write between its asset and the render nodes
// of the frame: the asset holds one reference, every node one more; nothing changes a
// record whose count is not 1. Images stored rotated have negative z and w.
struct BillboardAssetData
{
    MemoryLabel memoryLabel;
    std::atomic<int32_t> referenceCount;
    float width = 0.0f;
    float height = 0.0f;
    float bottom = 0.0f;
    dynamic_array<Vector4f> imageTexCoords;
    dynamic_array<Vector2f> vertices;
    dynamic_array<uint16_t> indices;
    // Whether the geometry can be drawn: 0 not checked yet, 1 yes, 2 no (reported).
    // The record never changes while shared, so the answer is kept with it.
    std::atomic<uint8_t> drawable{ 0 };

    static BillboardAssetData* Create(MemoryLabel label);
    void AddRef() { referenceCount.fetch_add(1, std::memory_order_relaxed); }
    void Release();

private:
    explicit BillboardAssetData(MemoryLabel label);
};

// What a renderer that shows an asset is told by it.
class BillboardAssetUser
{
public:
    virtual void AssetDestroyed() = 0;
    virtual void AssetChanged() = 0;

protected:
    ~BillboardAssetUser() = default;
};

// A renderer's membership in an asset's user list.
struct BillboardAssetUserLink
{
    BillboardAssetUserLink* previous = nullptr;
    BillboardAssetUserLink* next = nullptr;
    BillboardAssetUser* target = nullptr;
    bool IsLinked() const { return previous != nullptr; }
};

// A billboard (class 226): a flat outline of a width, height and bottom offset, the
// texture rectangles of its images and the material that draws it. Main thread; render
// jobs read the geometry only through records they acquired.
class BillboardAsset final : public NamedObject
{
public:
    static TypeRecord s_TypeRecord;
    static constexpr int32_t kClassID = 226;

    BillboardAsset(MemoryLabel label, CreationMode mode);
    ~BillboardAsset() override;

    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    void CleanupOnMainThread() override;
    void Awake(int32_t mode) override;
    void Reset() override;
    QUARN_DECLARE_OBJECT_SERIALIZE()

    float GetWidth() const { return m_Data->width; }
    float GetHeight() const { return m_Data->height; }
    float GetBottom() const { return m_Data->bottom; }
    // A new value makes the data unshared and tells every user.
    void SetWidth(float value);
    void SetHeight(float value);
    void SetBottom(float value);
    int32_t GetImageCount() const { return int32_t(m_Data->imageTexCoords.size()); }
    int32_t GetVertexCount() const { return int32_t(m_Data->vertices.size()); }
    int32_t GetIndexCount() const { return int32_t(m_Data->indices.size()); }
    // Unshared first; users are not told.
    void SetImageTexCoords(const Vector4f* values, size_t count);
    void SetVertices(const Vector2f* values, size_t count);
    void SetIndices(const uint16_t* values, size_t count);
    int32_t GetMaterialPPtr() const { return m_Material; }
    void SetMaterialPPtr(int32_t instanceID) { m_Material = instanceID; }
    const BillboardAssetData& GetData() const { return *m_Data; }
    // One more reference for the caller, who releases it.
    BillboardAssetData* AcquireData();

    // Appends the link (its target set) as the last user.
    void AddUser(BillboardAssetUserLink& link);
    static void RemoveUser(BillboardAssetUserLink& link);

private:
    void MakeDataUnique();
    void NotifyChanged();

    BillboardAssetData* m_Data;
    int32_t m_Material = 0;
    // Sentinel of the user list.
    BillboardAssetUserLink m_Users;
};

// Centred on the vertical axis: (0, bottom + height / 2, 0), extent (width / 2, height
// / 2, width / 2).
AABB CalculateBillboardAABB(const BillboardAsset& asset);

void RegisterBillboardAssetType();
