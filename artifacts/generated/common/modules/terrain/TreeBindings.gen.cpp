// QuarnEngine.Tree and QuarnEngine.TerrainExtensions from scripts: the tree's data object
// (none in the player), whether its SpeedTree wind asset exists, and the realtime GI's
// material refresh of a terrain's lightmap rectangle.
#include "Runtime/Mono/BindingSupport_local.h"

#include "Modules/terrain/SpeedTreeWind.h"
#include "Modules/terrain/Tree.h"
#include "Modules/terrain/TerrainModule.h"

using namespace binding;

namespace
{
struct ManagedRect
{
    float x, y, width, height;
};
static_assert(sizeof(ManagedRect) == 16, "a managed Rect is four floats");

// There is no realtime GI system in this player: the refresh has nothing to flag.
void TerrainExtensions_UpdateGIMaterialsForTerrain_Injected(int32_t instanceID, const ManagedRect* uvBounds)
{
    (void)instanceID;
    (void)uvBounds;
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
