// QuarnEngine.Tree and QuarnEngine.TerrainExtensions from scripts: the tree's data object
// (none in the player), whether its SpeedTree wind asset exists, and the realtime GI's
// material refresh of a terrain's lightmap rectangle.
#include "Runtime/Mono/BindingSupport_local.h"

#include "Modules/terrain/SpeedTreeWind.h"
#include "Modules/terrain/Tree.h"
#include "Modules/terrain/TerrainModule.h"
#include "Runtime/cameras/LightFalloff.h"
#include "Runtime/objects/RectTransform.h"

using namespace binding;

namespace
{
struct ManagedRect
{
    float x, y, width, height;
};
static_assert(sizeof(ManagedRect) == 16, "a managed Rect is four floats");

// The realtime GI renders the materials of the terrain's chunks under the rectangle
// again; nothing happens without realtime GI.
void TerrainExtensions_UpdateGIMaterialsForTerrain_Injected(int32_t instanceID, const ManagedRect* uvBounds)
{
    RealtimeGIManager* gi = GetRealtimeGIManager();
    if (gi == nullptr || uvBounds == nullptr)
        return;
    Rectf rect;
    rect.x = uvBounds->x;
    rect.y = uvBounds->y;
    rect.width = uvBounds->width;
    rect.height = uvBounds->height;
    gi->UpdateGIMaterialsForTerrain(instanceID, rect);
}

ManagedObjectPtr Tree_get_data(ManagedObjectPtr self)
{
    Self<Tree>(self);
    return WrapInstanceID(0);
}

void Tree_set_data(ManagedObjectPtr self, ManagedObjectPtr value)
{
    Self<Tree>(self);
    (void)WrapperInstanceID(value);
}

bool Tree_get_hasSpeedTreeWind(ManagedObjectPtr self)
{
    const Tree& tree = Self<Tree>(self);
    return tree.GetSpeedTreeWindAssetID() != 0 && tree.GetSpeedTreeWindAsset() != nullptr;
}

const InternalCallEntry kTreeCalls[] = {
    {"QuarnEngine.TerrainExtensions::UpdateGIMaterialsForTerrain_Injected", Fn(TerrainExtensions_UpdateGIMaterialsForTerrain_Injected)},
    {"QuarnEngine.Tree::get_data", Fn(Tree_get_data)},
    {"QuarnEngine.Tree::set_data", Fn(Tree_set_data)},
    {"QuarnEngine.Tree::get_hasSpeedTreeWind", Fn(Tree_get_hasSpeedTreeWind)},
};
} // namespace

void RegisterTreeBindings()
{
    RegisterTable(kTreeCalls);
}
