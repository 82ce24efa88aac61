/*
 * Fills build settings with defaults and checks requested settings against limits that depend on
 * one another. Validation copies the request, then corrects agent size, voxel size and tile size
 * in that order, because a derived voxel size is computed from the corrected radius. The closing
 * checks measure climb, slope, height and scene bounds in those final voxels; they only report and
 * change nothing.
 */
#include "Modules/navigation/NavMeshBuildSettings.h"

#include "Runtime/utilities/FormatString.h"

#include <cmath>
#include <cstring>

NavMeshBuildSettings::NavMeshBuildSettings()
{
    // Clears the padding behind the one-byte debug member too, so two default objects match byte
    // for byte. It has to come before the assignments, which it would otherwise wipe.
    memset(static_cast<void*>(this), 0, sizeof(*this));
    agentTypeID = 0;
    agentRadius = 0.5f;
    agentHeight = 2.0f;
    agentSlope = 45.0f;
    agentClimb = 0.4f;
    ledgeDropHeight = 0.0f;
    maxJumpAcrossDistance = 0.0f;
    minRegionArea = 2.0f;
    manualCellSize = 0;
    // Equals what validation derives for the default radius: 0.5 * 2 / 6.
    cellSize = 1.0f / 6.0f;
    manualTileSize = 0;
    tileSize = 256;
    accuratePlacement = 0;
    debug.m_Flags = 0;
}

namespace
{
    void Report(dynamic_array<EngineString>* reports, const EngineString& text)
    {
        if (reports != nullptr)
            reports->push_back(text);
    }
}

void ValidateNavMeshBuildSettings(NavMeshBuildSettings& out, dynamic_array<EngineString>* reports, const NavMeshBuildSettings& in, const AABB& bounds)
{
    const float kPi = 3.1415927f;
    out = in;
    bool radiusRaised = false;
    // With a manual voxel size the radius may go down to 0. Without one the floor is 0.05, because
    // the voxel size is derived from the radius and would shrink to nothing along with it.
    if (in.manualCellSize != 0 && in.agentRadius < 0.0f)
    {
        out.agentRadius = 0.0f;
        Report(reports, "The agent radius must be larger than 0.");
    }
    else if (in.manualCellSize == 0 && in.agentRadius < 0.05f)
    {
        out.agentRadius = 0.05f;
        Report(reports, "The agent radius you've set is really small, this can slow down the build.\nIf you intended to allow the agent to move close to the borders and walls, please adjust voxel size in to ensure correct bake.");
        radiusRaised = true;
    }
    if (in.agentHeight < 0.001f)
    {
        out.agentHeight = 0.001f;
        Report(reports, "The agent height must be larger than zero.");
    }
    if (in.agentSlope < 0.0f)
    {
        out.agentSlope = 0.0f;
        Report(reports, "The agent max slope must be larger than zero.");
    }
    else if (in.agentSlope > 60.0f)
        Report(reports, FormatString("The maximum slope should be set to less than %.1f degrees to prevent NavMesh build artifacts on slopes.", 60.0));
    // Compares with the corrected height, so a height just raised to 0.001 also limits the climb.
    if (in.agentClimb >= out.agentHeight)
    {
        Report(reports, FormatString("Step height should be less than agent height.\nClamping step height to %.1f internally when baking.", double(out.agentHeight)));
        out.agentClimb = out.agentHeight - 1.1920929e-7f;
    }

    bool checks = true;
    if (in.manualCellSize != 0)
    {
        if (in.cellSize < 0.01f)
        {
            out.cellSize = 0.01f;
            Report(reports, FormatString("The voxel size must be larger than %.4f.", 0.01));
        }
        // Uses the corrected cell size. Radius 0.5 with cells of 0.1 gives 5 voxels, inside the
        // unreported range of 1 to 8.
        const float voxelsPerRadius = out.cellSize > 0.0f ? out.agentRadius / out.cellSize : 0.0f;
        // A voxel is half as high as it is wide, hence the 0.5 here and the factor 2 in the
        // advice: height 2.0 gives 2.0 / 250 * 2 = 0.016.
        if (int32_t(std::floor(out.agentHeight / (out.cellSize * 0.5f))) > 250)
            Report(reports, FormatString("The number of voxels per agent height is too high. This will reduce the accuracy of the navmesh. Consider using voxel size of at least %.4f.", double(out.agentHeight / 250.0f * 2.0f)));
        if (voxelsPerRadius < 1.0f)
            Report(reports, FormatString("The number of voxels per agent radius is too small. The agent may not avoid walls and ledges properly. Consider using a voxel size less than %.4f (2 voxels per agent radius).", double(out.agentRadius * 0.5f)));
        else if (voxelsPerRadius > 8.0f)
            Report(reports, FormatString("The number of voxels per agent radius is too high. It can cause excessive build times. Consider using voxel size closer to %.4f (8 voxels per radius).", double(out.agentRadius * 0.125f)));
    }
    else
    {
        // Three voxels per radius. A radius raised to 0.05 gives tiny voxels of about 0.0167, and
        // the size checks below would then add findings about a value the caller never chose, so
        // they are skipped.
        out.cellSize = out.agentRadius * 2.0f / 6.0f;
        checks = !radiusRaised;
    }

    if (in.manualTileSize != 0)
    {
        if (in.tileSize < 16)
        {
            out.tileSize = 16;
            Report(reports, FormatString("Tile size must be in range %d - %d.", 16, 1024));
        }
        if (out.tileSize > 1024)
        {
            out.tileSize = 1024;
            Report(reports, FormatString("Tile size must be in range %d - %d.", 16, 1024));
        }
    }
    else
        out.tileSize = 256;

    if (!checks)
        return;
    const float cs = out.cellSize;
    const float ch = cs * 0.5f;
    const int32_t climbVoxels = int32_t(std::ceil(out.agentClimb / ch));
    const int32_t slopeVoxels = int32_t(std::ceil(std::tan(out.agentSlope / 180.0f * kPi) * cs * 2.0f / ch));
    // Climb and the slope's rise over two cells are compared in whole voxel heights. Cell size
    // 1/6, climb 0.4 and slope 60 give ceil(4.8) = 5 against ceil(6.93) = 7, so the report
    // suggests a slope below 51.340 degrees or a step above 6 / 12 = 0.500.
    if (climbVoxels < slopeVoxels)
    {
        const float angle = std::atan(float(climbVoxels) * ch / (cs * 2.0f));
        Report(reports, FormatString("Step Height conflicts with Max Slope. This makes some slopes unwalkable.\nConsider decreasing Max Slope to < %.3f degrees.\nOr, increase Step Height to > %.3f.",
            double(angle / kPi * 180.0f), double(float(slopeVoxels - 1) * ch)));
    }
    if (int32_t(std::ceil((out.agentHeight + out.agentClimb) / ch)) > 255)
        Report(reports, FormatString("The NavMesh may not be generated properly as the ratio between Agent size and voxel size is large. Try setting voxel size to larger than %.3f.",
            double((in.agentClimb + in.agentHeight) / 255.0f * 2.0f)));
    // The extent is half the size, hence the doubling. With cells of 1/6 the suggested limit is
    // floor(65535 / 12) = 5461.
    if (int32_t(std::ceil(bounds.m_Extent.y * 2.0f / ch)) > 65534)
        Report(reports, FormatString("The NavMesh may not be generated properly as the vertical dimension of your Scene is too large. Try limiting the vertical size to less than %.1f.",
            double(std::floor(ch * 65535.0f))));
}
