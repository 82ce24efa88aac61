/*
 * Streams the baked navigation asset with its nested records, replaces tiles after a build and
 * registers the type. One Transfer template per record serves reading and writing, and the asset's
 * own Transfer reaches the tile and heightmap versions through its arrays. Reads that match stored
 * fields also upgrade old data: tile blocks change byte order and version-1 voxel parameters move
 * into the build settings. When the asset is cleaned up, the navigation manager is told to purge
 * it.
 */
#include "Modules/navigation/NavMeshData.h"

#include "Modules/navigation/NavMeshManager.h"
#include "Modules/navigation/NavMeshTileData.h"
#include "Runtime/objects/SerializeObjectImpl.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/serialization/core/PPtrTransfer.h"
#include "Runtime/serialization/core/SerializeTraitsStl.h"
#include "Runtime/threads/Log.h"

#include <utility>

TypeRecord NavMeshData::s_TypeRecord;

namespace
{
    // Hash128 as sixteen "UInt8" fields "bytes[0]" .. "bytes[15]".
    struct NavMeshHashField
    {
        // Points at the tile's own hash, so a read lands there and nothing is copied back.
        Hash128* value;
        static const char* GetTypeString() { return "Hash128"; }
        template<class TransferFunction>
        void Transfer(TransferFunction& transfer)
        {
            static const char* const kNames[16] = {"bytes[0]", "bytes[1]", "bytes[2]", "bytes[3]", "bytes[4]", "bytes[5]", "bytes[6]", "bytes[7]",
                "bytes[8]", "bytes[9]", "bytes[10]", "bytes[11]", "bytes[12]", "bytes[13]", "bytes[14]", "bytes[15]"};
            for (int i = 0; i < 16; ++i)
                transfer.Transfer(value->bytes[i], kNames[i]);
        }
    };

    // The version-1 record's voxel parameters.
    struct NavMeshParamsField
    {
        float walkableHeight;
        float walkableRadius;
        float walkableClimb;
        float cellSize;
        static const char* GetTypeString() { return "NavMeshParams"; }
        template<class TransferFunction>
        void Transfer(TransferFunction& transfer)
        {
            transfer.Transfer(walkableHeight, "walkableHeight");
            transfer.Transfer(walkableRadius, "walkableRadius");
            transfer.Transfer(walkableClimb, "walkableClimb");
            transfer.Transfer(cellSize, "cellSize");
        }
    };
}

template<class TransferFunction>
void NavMeshTileData::Transfer(TransferFunction& transfer)
{
    // The block is a run of bytes of any length, so the stream is aligned again before the next
    // field.
    transfer.Transfer(m_MeshData, "m_MeshData");
    transfer.Align();
    if constexpr (TransferFunction::IsSafeReading())
    {
        // The block is opaque to the transfer, which reads it as plain bytes, so numbers inside it
        // still have the stored byte order. The header is converted first, then the data. A
        // failure is logged and reading goes on with the hash.
        if (transfer.IsSwappingBytes() && !m_MeshData.empty())
        {
            if (!NavMeshHeaderSwapEndian(m_MeshData.data(), m_MeshData.size()))
                LogMessage("!NavMeshHeaderSwapEndian(&data[0])", 0, "", __LINE__, 1);
            if (!NavMeshDataSwapEndian(m_MeshData.data(), m_MeshData.size()))
                LogMessage("!NavMeshDataSwapEndian(&data[0], data.size())", 0, "", __LINE__, 1);
        }
    }
    NavMeshHashField hash{&m_Hash};
    transfer.Transfer(hash, "m_Hash");
}

template<class TransferFunction>
void HeightmapData::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(position, "position");
    // Wraps the id so that it streams as an object reference and not as a plain integer. The copy
    // back afterwards is what stores the id found by a read.
    ObjectReferenceByID reference;
    reference.instanceID = terrainData;
    transfer.Transfer(reference, "terrainData");
    terrainData = reference.instanceID;
}

NavMeshData::NavMeshData(MemoryLabel label, CreationMode mode)
    : NamedObject(label, mode)
{
}

NavMeshData::~NavMeshData() = default;

void NavMeshData::CleanupOnMainThread()
{
    // Without a manager there is nothing to purge.
    if (NavMeshManager* manager = GetNavMeshManagerPtr())
        manager->PurgeNavMeshData(this);
}

template<class TransferFunction>
void NavMeshData::Transfer(TransferFunction& transfer)
{
    // The base class's fields come first. For a transfer that streams in sequence, the order of
    // these calls is the stored layout, so moving one changes the format.
    NamedObject::Transfer(transfer);
    transfer.SetVersion(2);
    transfer.Transfer(m_NavMeshTiles, "m_NavMeshTiles");
    transfer.Align();
    transfer.Transfer(m_NavMeshBuildSettings, "m_NavMeshBuildSettings");
    transfer.Transfer(m_Heightmaps, "m_Heightmaps");
    transfer.Align();
    transfer.Transfer(m_HeightMeshes, "m_HeightMeshes");
    transfer.Align();
    transfer.Transfer(m_OffMeshLinks, "m_OffMeshLinks");
    transfer.Align();
    transfer.Transfer(m_SourceBounds, "m_SourceBounds");
    transfer.Transfer(m_Rotation, "m_Rotation");
    transfer.Transfer(m_Position, "m_Position");
    transfer.Transfer(m_AgentTypeID, "m_AgentTypeID");
    if constexpr (TransferFunction::IsSafeReading())
    {
        if (transfer.IsVersion(1))
        {
            // Seeded from the current settings, so a parameter the read leaves untouched keeps its
            // value through the copy back. The initialisers follow the record's order, height
            // before radius, unlike the settings struct. This runs after the settings are read, so
            // the old record's values win.
            NavMeshParamsField params{m_NavMeshBuildSettings.agentHeight, m_NavMeshBuildSettings.agentRadius, m_NavMeshBuildSettings.agentClimb,
                m_NavMeshBuildSettings.cellSize};
            transfer.Transfer(params, "m_NavMeshParams");
            m_NavMeshBuildSettings.agentHeight = params.walkableHeight;
            m_NavMeshBuildSettings.agentRadius = params.walkableRadius;
            m_NavMeshBuildSettings.agentClimb = params.walkableClimb;
            m_NavMeshBuildSettings.cellSize = params.cellSize;
        }
    }
}

// The Transfer templates are defined in this source file, so they have to be instantiated here,
// below their bodies.
QUARN_IMPLEMENT_OBJECT_SERIALIZE(NavMeshData)

QUARN_INSTANTIATE_TRANSFERS(NavMeshData);

// Tiles A, B, C with removed {1} and added D, E become A, C, D, E, and newIndices is {2, 3}.
// Survivors keep their order but may move down, as C does from 2 to 1, and that shift is not
// reported. Removed indices refer to the list before the call and must lie inside it.
void NavMeshData::UpdateTiles(const dynamic_array<int32_t>& removed, TileVector& added, dynamic_array<int32_t>& newIndices)
{
    newIndices.clear();
    newIndices.shrink_to_fit();
    TileVector old(std::move(m_NavMeshTiles));
    m_NavMeshTiles = TileVector();
    // Removal first only empties the tile, so later indices stay valid and a duplicate does no
    // harm. The loop below then drops whatever is empty.
    for (int32_t index : removed)
    {
        old[size_t(index)].m_MeshData.clear();
        old[size_t(index)].m_MeshData.shrink_to_fit();
        old[size_t(index)].m_Hash = Hash128();
    }
    for (NavMeshTileData& tile : old)
        if (!tile.m_MeshData.empty())
            m_NavMeshTiles.push_back(std::move(tile));
    for (NavMeshTileData& tile : added)
    {
        // Taken before the push, so it is the position the tile is about to get. An added tile
        // without data gets an index too.
        newIndices.push_back(int32_t(m_NavMeshTiles.size()));
        m_NavMeshTiles.push_back(std::move(tile));
    }
    m_NavMeshTiles.shrink_to_fit();
    // Moving the elements out leaves the list at its old length; the swap empties it and frees its
    // storage.
    TileVector().swap(added);
}

void RegisterNavMeshDataType()
{
    // Static, so the record's address stays valid after this function returns. Factory and module
    // are filled in before it is handed to the registry.
    static TypeRegistrationInfo s_Info = MakeTypeRegistrationInfo(
        &NavMeshData::s_TypeRecord, &NamedObject::s_TypeRecord, "NavMeshData", "", NavMeshData::kClassID, int32_t(sizeof(NavMeshData)), false, false);
    s_Info.factory = ProduceObjectOfClass<NavMeshData>;
    s_Info.module = "AI";
    TypeRegistry::RegisterType(s_Info);
}
