#pragma once

#include "Runtime/math/AABB.h"
#include "Runtime/utilities/EngineString.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

struct NavMeshBuildDebugSettings
{
    uint8_t m_Flags = 0;

    static const char* GetTypeString() { return "NavMeshBuildDebugSettings"; }

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_Flags, "m_Flags");
        transfer.Align();
    }
};

// How a navigation mesh is built for one agent type. A plain value; 56 bytes streamed.
struct NavMeshBuildSettings
{
    int32_t agentTypeID;
    float agentRadius;
    float agentHeight;
    float agentSlope;
    float agentClimb;
    float ledgeDropHeight;
    float maxJumpAcrossDistance;
    float minRegionArea;
    int32_t manualCellSize;
    float cellSize;
    int32_t manualTileSize;
    int32_t tileSize;
    int32_t accuratePlacement;
    NavMeshBuildDebugSettings debug;

    NavMeshBuildSettings();

    static const char* GetTypeString() { return "NavMeshBuildSettings"; }

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(2);
        transfer.Transfer(agentTypeID, "agentTypeID");
        transfer.Transfer(agentRadius, "agentRadius");
        transfer.Transfer(agentHeight, "agentHeight");
        transfer.Transfer(agentSlope, "agentSlope");
        transfer.Transfer(agentClimb, "agentClimb");
        transfer.Transfer(ledgeDropHeight, "ledgeDropHeight");
        transfer.Transfer(maxJumpAcrossDistance, "maxJumpAcrossDistance");
        transfer.Transfer(minRegionArea, "minRegionArea");
        transfer.Transfer(manualCellSize, "manualCellSize");
        transfer.Transfer(cellSize, "cellSize");
        transfer.Transfer(manualTileSize, "manualTileSize");
        transfer.Transfer(tileSize, "tileSize");
        transfer.Transfer(accuratePlacement, "accuratePlacement");
        transfer.Transfer(debug, "debug");
    }
};

static_assert(sizeof(NavMeshBuildSettings) == 56, "build settings layout");

// Copies requested into out and corrects it: radius, height and slope floors, step
// height below the height, derived or clamped voxel size, tile size 256 or 16..1024.
// With a report list each finding appends its text; the corrections happen either way.
void ValidateNavMeshBuildSettings(NavMeshBuildSettings& out, dynamic_array<EngineString>* reports, const NavMeshBuildSettings& requested, const AABB& bounds);
