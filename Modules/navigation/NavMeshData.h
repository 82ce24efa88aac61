#pragma once

#include "Modules/navigation/NavMeshBuildSettings.h"
#include "Runtime/math/AABB.h"
#include "Runtime/math/Quaternion.h"
#include "Runtime/math/Vector3.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/objects/NamedObject.h"
#include "Runtime/utilities/Hash128.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>
#include <vector>

// Element storage of the asset's standard vectors: label "AI", 16-byte alignment.
template<typename T>
struct NavMeshAIAllocator
{
    typedef T value_type;
    NavMeshAIAllocator() = default;
    template<typename U>
    NavMeshAIAllocator(const NavMeshAIAllocator<U>&) {}
    T* allocate(size_t n)
    {
        void* memory = MallocWithLabel(sizeof(T) * n, alignof(T) > 16 ? alignof(T) : 16, kMemAI, 0, __FILE__, __LINE__);
        if (memory == nullptr)
            throw std::bad_alloc();
        return static_cast<T*>(memory);
    }
    void deallocate(T* p, size_t) { FreeWithLabel(p, kMemAI); }
    friend bool operator==(const NavMeshAIAllocator&, const NavMeshAIAllocator&) { return true; }
    friend bool operator!=(const NavMeshAIAllocator&, const NavMeshAIAllocator&) { return false; }
};

// One baked tile: its data block (see NavMeshTileData.h) and the builder's hash.
struct NavMeshTileData
{
    dynamic_array<uint8_t> m_MeshData;
    Hash128 m_Hash;

    static const char* GetTypeString() { return "NavMeshTileData"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);
};

struct HeightmapData
{
    Vector3f position{0, 0, 0};
    int32_t terrainData = 0; // instance id

    static const char* GetTypeString() { return "HeightmapData"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);
};

struct HeightMeshBVNode
{
    Vector3f min{0, 0, 0};
    Vector3f max{0, 0, 0};
    int32_t i = 0;
    int32_t n = 0;

    static const char* GetTypeString() { return "HeightMeshBVNode"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(min, "min");
        transfer.Transfer(max, "max");
        transfer.Transfer(i, "i");
        transfer.Transfer(n, "n");
    }
};

struct HeightMeshData
{
    dynamic_array<Vector3f> m_Vertices;
    dynamic_array<int32_t> m_Indices;
    dynamic_array<HeightMeshBVNode> m_Nodes;
    AABB m_Bounds;

    static const char* GetTypeString() { return "HeightMeshData"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_Vertices, "m_Vertices");
        transfer.Align();
        transfer.Transfer(m_Indices, "m_Indices");
        transfer.Align();
        transfer.Transfer(m_Bounds, "m_Bounds");
        transfer.Transfer(m_Nodes, "m_Nodes");
        transfer.Align();
    }
};

struct AutoOffMeshLinkData
{
    Vector3f m_Start{0, 0, 0};
    Vector3f m_End{0, 0, 0};
    float m_Radius = 0;
    uint16_t m_LinkType = 0;
    uint8_t m_Area = 0;
    uint8_t m_LinkDirection = 0;

    static const char* GetTypeString() { return "AutoOffMeshLinkData"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_Start, "m_Start");
        transfer.Transfer(m_End, "m_End");
        transfer.Transfer(m_Radius, "m_Radius");
        transfer.Transfer(m_LinkType, "m_LinkType");
        transfer.Transfer(m_Area, "m_Area");
        transfer.Transfer(m_LinkDirection, "m_LinkDirection");
    }
};

// The asset holding one baked navigation mesh for one agent type: its tiles, the
// settings they were built with, ground-height helpers, generated links, bounds and
// default placement. Data only: the navigation manager makes surfaces of it.
class NavMeshData : public NamedObject
{
public:
    static TypeRecord s_TypeRecord;
    static constexpr int32_t kClassID = 238;

    typedef std::vector<NavMeshTileData, NavMeshAIAllocator<NavMeshTileData>> TileVector;

    NavMeshData(MemoryLabel label, CreationMode mode);
    ~NavMeshData() override;

    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    void CleanupOnMainThread() override;
    void Awake(int32_t mode) override { (void)mode; }

    // Version 2; a type-tree read upgrades version-1 m_NavMeshParams and converts tile
    // blobs of the other byte order.
    QUARN_DECLARE_OBJECT_SERIALIZE()

    // Drops the tiles at the removed indices (and every empty one), then appends the
    // added tiles (emptying that list) and reports the index each received.
    void UpdateTiles(const dynamic_array<int32_t>& removed, TileVector& added, dynamic_array<int32_t>& newIndices);

    NavMeshBuildSettings m_NavMeshBuildSettings;
    TileVector m_NavMeshTiles;
    dynamic_array<HeightmapData> m_Heightmaps;
    std::vector<HeightMeshData, NavMeshAIAllocator<HeightMeshData>> m_HeightMeshes;
    std::vector<AutoOffMeshLinkData, NavMeshAIAllocator<AutoOffMeshLinkData>> m_OffMeshLinks;
    AABB m_SourceBounds{Vector3f(0, 0, 0), Vector3f(0, 0, 0)};
    Quaternionf m_Rotation{0, 0, 0, 1};
    Vector3f m_Position{0, 0, 0};
    int32_t m_AgentTypeID = 0;
};

// Registers the class (id 238) under module "AI"; called by the module's registration.
void RegisterNavMeshDataType();
