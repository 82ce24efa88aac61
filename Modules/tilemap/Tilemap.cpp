/*
 * Keeps a sparse map from cells to tiles, where each tile holds indices into reference-counted
 * palettes of assets, sprites, matrices and colours. Setting an asset calls the registered tile
 * callbacks, and RefreshTile fetches the tile's data through them and applies it to the cell.
 * Single-cell edits are framed by a notice before and one after, and since receivers may run code
 * in between, the cell is looked up again. Geometry comes from the nearest active Grid among the
 * object itself and its parents. Queued animation regions are stepped once per Update and then
 * dropped.
 */
#include "Modules/tilemap/Tilemap.h"

#include "Modules/tilemap/TilemapScripting.h"

#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/Instantiate.h"
#include "Runtime/objects/MessageDescriptor.h"
#include "Runtime/objects/Object.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/TransformHierarchyChangeDispatch.h"
#include "Runtime/services/loop/PlayerLoop.h"
#include "Runtime/services/TimeManager.h"
#include "Runtime/threads/Log.h"

#include <algorithm>
#include <cmath>
#include <cstring>

TypeRecord Tilemap::s_TypeRecord;
// Negative means that no system is registered for parent changes, and SetParentInterest then does
// nothing.
int32_t Tilemap::s_ParentHierarchySystem = -1;
TypeRecord TilemapMessageTypes::ChangeMask;
TypeRecord TilemapMessageTypes::TileChange;

MessageDescriptor kOnTilemapChanged("OnTilemapChanged", 0, &TilemapMessageTypes::ChangeMask);
MessageDescriptor kOnTilemapTilePreChange("kOnTilemapTilePreChange", 0, &TilemapMessageTypes::TileChange);
MessageDescriptor kOnTilemapTileChanged("kOnTilemapTileChanged", 0, &TilemapMessageTypes::TileChange);

namespace
{
constexpr int32_t kTilemapLogError = 1;
constexpr int32_t kTilemapLogWarning = 512;

// One set of callbacks shared by all tilemaps. Every entry may be null and is checked before each
// call.
TileCallbacks s_TileCallbacks;

// Tells a living object from an id that is 0 or whose object has been destroyed. Palettes can
// still hold ids of destroyed assets, so a non-zero id proves nothing by itself.
bool Resolves(int32_t instanceID)
{
    return instanceID != 0 && InstanceIDToObject(instanceID) != nullptr;
}

// Orientation presets by where each tile axis goes (the matrix columns).
Matrix4x4f MakePreset(const Vector3f& x, const Vector3f& y, const Vector3f& z)
{
    Matrix4x4f m = Matrix4x4f::identity;
    const Vector3f columns[3] = {x, y, z};
    for (int column = 0; column < 3; ++column)
    {
        m.Get(0, column) = columns[column].x;
        m.Get(1, column) = columns[column].y;
        m.Get(2, column) = columns[column].z;
    }
    return m;
}

// In each preset the third column is the cross product of the first two, so all six are pure
// rotations that don't mirror a tile. Preset 1, for example, keeps x, sends y to z and z to -y.
// The table is built on the first call, which keeps it independent of the order in which statics
// are initialised.
const Matrix4x4f* OrientationPresets()
{
    static const Matrix4x4f s_Presets[6] = {
        MakePreset(Vector3f(1, 0, 0), Vector3f(0, 1, 0), Vector3f(0, 0, 1)),
        MakePreset(Vector3f(1, 0, 0), Vector3f(0, 0, 1), Vector3f(0, -1, 0)),
        MakePreset(Vector3f(0, 1, 0), Vector3f(1, 0, 0), Vector3f(0, 0, -1)),
        MakePreset(Vector3f(0, 1, 0), Vector3f(0, 0, 1), Vector3f(1, 0, 0)),
        MakePreset(Vector3f(0, 0, 1), Vector3f(1, 0, 0), Vector3f(0, 1, 0)),
        MakePreset(Vector3f(0, 0, 1), Vector3f(0, 1, 0), Vector3f(-1, 0, 0)),
    };
    return s_Presets;
}

bool Equal(int32_t a, int32_t b)
{
    return a == b;
}
// Matrices match within 1e-5, so cells whose matrices differ by rounding share one palette entry.
// Ids and colours must match exactly.
bool Equal(const Matrix4x4f& a, const Matrix4x4f& b)
{
    return CompareApproximately(a, b, 1e-5f);
}
bool Equal(const ColorRGBA& a, const ColorRGBA& b)
{
    return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a;
}

// Runs when an entry's last holder lets go. The overloads blank ids and colours so that a free
// entry names nothing.
void ResetValue(int32_t& value)
{
    value = 0;
}
void ResetValue(ColorRGBA& value)
{
    value = ColorRGBA{0, 0, 0, 0};
}
// A free matrix entry keeps its last value.
void ResetValue(Matrix4x4f&) {}

// The box is half open: origin 0 with size 3 holds 0, 1 and 2, and a size of 0 holds nothing. The
// sums are done in 64 bits because origin plus size can pass the int32 range.
bool Inside(const Vector3Int& cell, const Vector3Int& origin, const Vector3Int& size)
{
    const int64_t c[3] = {cell.x, cell.y, cell.z};
    const int64_t o[3] = {origin.x, origin.y, origin.z};
    const int64_t s[3] = {size.x, size.y, size.z};
    for (int axis = 0; axis < 3; ++axis)
        if (c[axis] < o[axis] || c[axis] >= o[axis] + s[axis])
            return false;
    return true;
}

// An index outside the map, including kNoTileIndex, stays without an entry.
uint32_t Remapped(const TilemapIndexMap& map, uint32_t index)
{
    return index < map.size() ? map[index] : kNoTileIndex;
}
} // namespace

void SetTileCallbacks(const TileCallbacks& callbacks)
{
    s_TileCallbacks = callbacks;
}

// An orientation outside 0 to 5 gives preset 0, the identity. Tilemap::GetOrientationMatrix
// differs here and answers with the tilemap's own matrix.
const Matrix4x4f& GetTileOrientationPreset(int32_t orientation)
{
    return OrientationPresets()[orientation >= 0 && orientation < 6 ? orientation : 0];
}

// Palettes ------------------------------------------------------------------

template<typename T, MemoryLabel Label>
uint32_t TilemapPalette<T, Label>::Acquire(const T& value)
{
    // Looks for an entry equal to the value, then for the last free one seen, and appends when
    // there is neither. Each successful call adds one reference, which the caller gives back
    // through Release. A free entry can also match by value and is then simply taken into use
    // again.
    size_t chosen = m_Entries.size();
    size_t lastFree = m_Entries.size();
    for (size_t i = 0; i < m_Entries.size(); ++i)
    {
        if (Equal(m_Entries[i].m_Data, value))
        {
            chosen = i;
            break;
        }
        if (m_Entries[i].m_RefCount == 0)
            lastFree = i;
    }
    if (chosen == m_Entries.size())
        chosen = lastFree;
    if (chosen == m_Entries.size())
    {
        // Capacity is grown by hand to 1, 2, 4, 8 and so on.
        if (m_Entries.size() == m_Entries.capacity())
            m_Entries.reserve(std::max<size_t>(1, m_Entries.capacity() * 2));
        m_Entries.push_back(TilemapRefCountedData<T>{});
    }
    ++m_Entries[chosen].m_RefCount;
    // Needed for a reused or new entry. For a matrix that matched within the tolerance, it also
    // replaces the stored value for all cells sharing the entry.
    m_Entries[chosen].m_Data = value;
    return uint32_t(chosen);
}

// Gives back one reference. An index past the end is ignored, so callers may pass kNoTileIndex for
// a part the tile doesn't have. The entry stays in place at count 0, because removing it would
// shift the indices held by other tiles.
template<typename T, MemoryLabel Label>
void TilemapPalette<T, Label>::Release(uint32_t index)
{
    if (index >= m_Entries.size())
        return;
    TilemapRefCountedData<T>& entry = m_Entries[index];
    if (entry.m_RefCount == 0)
        return;
    if (--entry.m_RefCount == 0)
        ResetValue(entry.m_Data);
}

// Moves the held entries to the front, in their order, and drops the free ones. The returned map
// gives the new index for each old one: counts {1, 0, 2} give {0, kNoTileIndex, 1} and two
// entries. All stored indices are stale afterwards until they are put through the map, as
// CompressBounds does.
template<typename T, MemoryLabel Label>
TilemapIndexMap TilemapPalette<T, Label>::Pack()
{
    TilemapIndexMap map(m_Entries.size(), kNoTileIndex);
    size_t j = 0;
    for (size_t i = 0; i < m_Entries.size(); ++i)
    {
        if (m_Entries[i].m_RefCount == 0)
            continue;
        // Whenever j lags behind i, the entry at j is a free one, so the swap pushes free entries
        // to the back, where the resize cuts them off.
        if (j < i)
            std::swap(m_Entries[i], m_Entries[j]);
        map[i] = uint32_t(j);
        ++j;
    }
    m_Entries.resize(j);
    return map;
}

// The member templates are defined in this source file, so the kinds in use are instantiated here
// for other files to link against.
template class TilemapPalette<int32_t>;
template class TilemapPalette<Matrix4x4f>;
template class TilemapPalette<ColorRGBA>;
template class TilemapPalette<int32_t, kMemTilemap>;

// Life ----------------------------------------------------------------------

Tilemap::~Tilemap()
{
    // The node is a member, so the update list must let go of it before its memory disappears.
    BehaviourUpdateList::RemoveBehaviour(m_UpdateNode);
}

void Tilemap::Awake(int32_t mode)
{
    GridLayout::Awake(mode);
    if ((mode & (0x1 | 0x4 | 0x8)) != 0)
    {
        // The grid is found before the objects are made, because InstantiateTileObject places them
        // with CellToLocal.
        if (GetGameObjectPtr() != nullptr)
            FindLayoutGrid();
        // The objects aren't made here. The next Update does it for all cells, and until then
        // ApplyTileData leaves instantiation to that pass.
        m_InstantiatePending = true;
        // The world's own flag, not the frame's sample: the first scene wakes before the
        // first frame has sampled it.
        if (IsWorldPlaying())
        {
            m_AnimatedSpriteArray.Clear();
            const TimeManager* time = GetTimeManagerPtr();
            for (auto& [cell, animation] : m_AnimatedTiles)
            {
                // Every animation restarts from its offset. Taking the present time as lastTime
                // keeps the first step from counting the time that passed before waking.
                animation.currentFrame = kNoTileIndex;
                animation.lastTime = time != nullptr ? time->GetActiveClock().m_Time : 0.0;
                animation.animationTime = animation.m_AnimationTimeOffset;
            }
        }
    }
    if (mode == 0 || (mode & 0x10) != 0)
        AnnounceTilemapChange(TilemapChange::Color);
}

void Tilemap::Reset()
{
    GridLayout::Reset();
    m_InstantiatePending = false;
    m_AnimatedSpriteArray.Clear();
    // Swapping with an empty container also gives the storage back, which clear() would keep.
    AnimationRegions().swap(m_AnimationRegions);
}

void Tilemap::ResetWithContext()
{
    GridLayout::ResetWithContext();
    m_AnimationFrameRate = 1.0f;
    m_Color = ColorRGBA::white;
    m_TileAnchor = Vector3f(0.5f, 0.5f, 0.0f);
    m_TileOrientation = 0;
    m_TileOrientationMatrix = Matrix4x4f::identity;
    // Comes last, so the change notice it sends finds the other properties already at their
    // defaults.
    ClearAllTiles();
}

void Tilemap::Update()
{
    if (m_InstantiatePending)
    {
        // InstantiateTileObject runs callbacks that may add or remove tiles, so the loop walks a
        // copy of the cells and not the map itself.
        std::vector<Vector3Int> cells;
        cells.reserve(m_Tiles.size());
        for (const auto& [cell, tile] : m_Tiles)
            cells.push_back(cell);
        for (const Vector3Int& cell : cells)
            InstantiateTileObject(cell);
        m_InstantiatePending = false;
    }
    // Runs after the pending objects are made, and on every Update.
    AnimateQueuedRegions();
}

namespace
{
// Tells the dispatch whether changes above this transform matter. It gives up quietly when there
// is no dispatch, no transform in a hierarchy or no registered system.
void SetParentInterest(Tilemap& tilemap, bool interested)
{
    TransformHierarchyChangeDispatch* dispatch = GetTransformHierarchyChangeDispatch();
    GameObject* gameObject = tilemap.GetGameObjectPtr();
    Transform* transform = gameObject != nullptr ? gameObject->GetTransformPtr() : nullptr;
    if (dispatch == nullptr || transform == nullptr || transform->GetHierarchy() == nullptr || Tilemap::s_ParentHierarchySystem < 0)
        return;
    dispatch->SetSystemInterested(*transform->GetHierarchy(), transform->GetHierarchyIndex(), Tilemap::s_ParentHierarchySystem, interested);
}
} // namespace

void Tilemap::AddToManager()
{
    if (BehaviourUpdateList* list = GetUpdateBehaviourManager())
        list->AddBehaviour(m_UpdateNode, -1);
    SetParentInterest(*this, true);
}

void Tilemap::RemoveFromManager()
{
    SetParentInterest(*this, false);
    BehaviourUpdateList::RemoveBehaviour(m_UpdateNode);
}

// Takes a batch of transforms whose parents changed and lets the tilemap on each of them look for
// its grid again. Transforms without a GameObject or a Tilemap are passed over.
void Tilemap::OnParentHierarchyChanged(const TransformAccess* transforms, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i)
    {
        Transform* transform = transforms[i].hierarchy->transforms[transforms[i].index];
        GameObject* gameObject = transform != nullptr ? transform->GetGameObjectPtr() : nullptr;
        if (Tilemap* tilemap = gameObject != nullptr ? gameObject->QueryComponent<Tilemap>() : nullptr)
            tilemap->UpdateLayoutGrid();
    }
}

// Starts at the tilemap's own object and climbs, so the nearest grid wins. A grid that is disabled
// or not added to its manager is skipped in favour of one higher up. When none is found
// m_LayoutGrid stays null and the geometry methods fall back to fixed values.
void Tilemap::FindLayoutGrid()
{
    m_LayoutGrid = nullptr;
    GameObject* gameObject = GetGameObjectPtr();
    Transform* transform = gameObject != nullptr ? gameObject->GetTransformPtr() : nullptr;
    for (; transform != nullptr; transform = transform->GetParent())
    {
        GameObject* owner = transform->GetGameObjectPtr();
        if (owner == nullptr)
            continue;
        if (Grid* grid = owner->QueryComponent<Grid>(); grid != nullptr && grid->GetEnabled() && grid->IsAddedToManager())
        {
            m_LayoutGrid = grid;
            return;
        }
    }
}

void Tilemap::UpdateLayoutGrid()
{
    FindLayoutGrid();
    // Sent even if the same grid was found again, since the tilemap's place in the hierarchy may
    // have changed.
    AnnounceTilemapChange(TilemapChange::Geometry);
}

Vector3f Tilemap::GetCellBlockLocalSize(const Vector3f& cells) const
{
    // The box stores half sizes, hence the doubling. Without a grid the result is zero.
    const AABB box = GetBoundsLocal(Vector3f(0, 0, 0), cells);
    return box.m_Extent * 2.0f;
}

Vector3f Tilemap::GetTileAnchorInCells() const
{
    if (m_LayoutGrid == nullptr)
        return m_TileAnchor;
    // The anchor is a fraction of the cell, but cells repeat at size plus gap. With size 1 and gap
    // 0.25 the pitch is 1.25, and an anchor of 0.5 becomes 0.5 * 1 / 1.25 = 0.4. A pitch near zero
    // is not divided by; the size itself then serves as the factor.
    const Vector3f size = m_LayoutGrid->GetCellSize();
    const Vector3f pitch = size + m_LayoutGrid->GetCellGap();
    const auto factor = [](float s, float p) { return std::fabs(p) < 1e-6f ? s : s / p; };
    return Vector3f(m_TileAnchor.x * factor(size.x, pitch.x), m_TileAnchor.y * factor(size.y, pitch.y), m_TileAnchor.z * factor(size.z, pitch.z));
}

AABB Tilemap::GetLocalBounds() const
{
    return GetBoundsLocal(Vector3f(float(m_Origin.x), float(m_Origin.y), float(m_Origin.z)),
        Vector3f(float(m_Size.x), float(m_Size.y), float(m_Size.z)));
}

// Geometry ------------------------------------------------------------------

Vector3f Tilemap::GetCellSize() const
{
    // Without a grid, cells count as unit squares with no gap, while the conversions below return
    // the origin. Callers that need real positions have to have a grid.
    return m_LayoutGrid != nullptr ? m_LayoutGrid->GetCellSize() : Vector3f(1, 1, 1);
}

Vector3f Tilemap::GetCellGap() const
{
    return m_LayoutGrid != nullptr ? m_LayoutGrid->GetCellGap() : Vector3f(0, 0, 0);
}

int32_t Tilemap::GetCellLayout() const
{
    return m_LayoutGrid != nullptr ? m_LayoutGrid->GetCellLayout() : 0;
}

int32_t Tilemap::GetCellSwizzle() const
{
    return m_LayoutGrid != nullptr ? m_LayoutGrid->GetCellSwizzle() : 0;
}

Vector3f Tilemap::CellToLocal(const Vector3Int& cell) const
{
    return m_LayoutGrid != nullptr ? m_LayoutGrid->CellToLocal(cell) : Vector3f(0, 0, 0);
}

Vector3Int Tilemap::LocalToCell(const Vector3f& position) const
{
    return m_LayoutGrid != nullptr ? m_LayoutGrid->LocalToCell(position) : Vector3Int(0, 0, 0);
}

Vector3f Tilemap::CellToLocalInterpolated(const Vector3f& cell) const
{
    return m_LayoutGrid != nullptr ? m_LayoutGrid->CellToLocalInterpolated(cell) : Vector3f(0, 0, 0);
}

Vector3f Tilemap::LocalToCellInterpolated(const Vector3f& position) const
{
    return m_LayoutGrid != nullptr ? m_LayoutGrid->LocalToCellInterpolated(position) : Vector3f(0, 0, 0);
}

AABB Tilemap::GetBoundsLocal(const Vector3Int& cell) const
{
    return m_LayoutGrid != nullptr ? m_LayoutGrid->GetBoundsLocal(cell) : AABB(Vector3f(0, 0, 0), Vector3f(0, 0, 0));
}

AABB Tilemap::GetBoundsLocal(const Vector3f& origin, const Vector3f& size) const
{
    return m_LayoutGrid != nullptr ? m_LayoutGrid->GetBoundsLocal(origin, size) : AABB(Vector3f(0, 0, 0), Vector3f(0, 0, 0));
}

int32_t Tilemap::GetLayoutCellVertexCount() const
{
    return m_LayoutGrid != nullptr ? m_LayoutGrid->GetLayoutCellVertexCount() : 0;
}

const float* Tilemap::GetLayoutCellVertices() const
{
    return m_LayoutGrid != nullptr ? m_LayoutGrid->GetLayoutCellVertices() : nullptr;
}

Vector3f Tilemap::GetLayoutCellCenter() const
{
    return m_LayoutGrid != nullptr ? m_LayoutGrid->GetLayoutCellCenter() : Vector3f(0, 0, 0);
}

void Tilemap::SetCellSize(const Vector3f& size)
{
    // The layout belongs to the grid, so this setter and the three after it change it for
    // everything that uses the same grid. Without a grid they log a warning and change nothing.
    if (m_LayoutGrid == nullptr)
        return LogMessage("SetCellSize failed on Tilemap as it is not attached to a Grid.", 0, "", __LINE__, kTilemapLogWarning, GetInstanceID());
    m_LayoutGrid->SetCellSize(size);
}

void Tilemap::SetCellGap(const Vector3f& gap)
{
    if (m_LayoutGrid == nullptr)
        return LogMessage("SetCellGap failed on Tilemap as it is not attached to a Grid.", 0, "", __LINE__, kTilemapLogWarning, GetInstanceID());
    m_LayoutGrid->SetCellGap(gap);
}

void Tilemap::SetCellLayout(int32_t layout)
{
    if (m_LayoutGrid == nullptr)
        return LogMessage("SetCellLayout failed on Tilemap as it is not attached to a Grid.", 0, "", __LINE__, kTilemapLogWarning, GetInstanceID());
    m_LayoutGrid->SetCellLayout(layout);
}

void Tilemap::SetCellSwizzle(int32_t swizzle)
{
    if (m_LayoutGrid == nullptr)
        return LogMessage("SetCellSwizzle failed on Tilemap as it is not attached to a Grid.", 0, "", __LINE__, kTilemapLogWarning, GetInstanceID());
    m_LayoutGrid->SetCellSwizzle(swizzle);
}

// Messages ------------------------------------------------------------------

void Tilemap::AnnounceTilemapChange(uint32_t mask)
{
    // Messages travel through the GameObject, so a tilemap without one changes silently.
    if (GetGameObjectPtr() == nullptr)
        return;
    MessageData data;
    data.SetInt(&TilemapMessageTypes::ChangeMask, int32_t(mask));
    Component::SendMessage(*this, kOnTilemapChanged, data);
}

void Tilemap::SendTileChange(const MessageDescriptor& message, const Vector3Int& cell, uint32_t mask)
{
    if (GetGameObjectPtr() == nullptr)
        return;
    // The message carries the address of this local, so receivers must copy what they want to keep
    // beyond the call.
    TilemapTileChange change{cell.x, cell.y, cell.z, mask};
    MessageData data;
    data.parameterType = &TilemapMessageTypes::TileChange;
    data.value = uint64_t(reinterpret_cast<uintptr_t>(&change));
    Component::SendMessage(*this, message, data);
}

// Per cell ------------------------------------------------------------------

int32_t Tilemap::AssetOf(const TilemapTile& tile) const
{
    // Gives 0 for a tile whose index has no entry, so callers needn't tell a tile without an asset
    // from an empty cell.
    return m_TileAssetArray.Contains(tile.m_TileIndex) ? m_TileAssetArray[tile.m_TileIndex].m_Data : 0;
}

const TilemapTile* Tilemap::GetTile(const Vector3Int& cell) const
{
    // The pointer goes into the map and dies with the cell's entry, so it must not be kept across
    // calls that can remove tiles.
    auto it = m_Tiles.find(cell);
    return it != m_Tiles.end() ? &it->second : nullptr;
}

int32_t Tilemap::GetTileAsset(const Vector3Int& cell) const
{
    const TilemapTile* tile = GetTile(cell);
    return tile != nullptr ? AssetOf(*tile) : 0;
}

int32_t Tilemap::GetSprite(const Vector3Int& cell) const
{
    const TilemapTile* tile = GetTile(cell);
    if (tile == nullptr || !m_TileSpriteArray.Contains(tile->m_TileSpriteIndex))
        return 0;
    return m_TileSpriteArray[tile->m_TileSpriteIndex].m_Data;
}

Matrix4x4f Tilemap::GetTransformMatrix(const Vector3Int& cell) const
{
    const TilemapTile* tile = GetTile(cell);
    // Empty cells and tiles without a matrix read as identity, just as GetColor reads them as
    // white, so the result can be used without a check.
    if (tile == nullptr || !m_TileMatrixArray.Contains(tile->m_TileMatrixIndex))
        return Matrix4x4f::identity;
    return m_TileMatrixArray[tile->m_TileMatrixIndex].m_Data;
}

ColorRGBA Tilemap::GetColor(const Vector3Int& cell) const
{
    const TilemapTile* tile = GetTile(cell);
    if (tile == nullptr || !m_TileColorArray.Contains(tile->m_TileColorIndex))
        return ColorRGBA::white;
    return m_TileColorArray[tile->m_TileColorIndex].m_Data;
}

uint32_t Tilemap::GetTileFlags(const Vector3Int& cell) const
{
    const TilemapTile* tile = GetTile(cell);
    return tile != nullptr ? tile->m_TileFlags : 0;
}

int32_t Tilemap::GetColliderType(const Vector3Int& cell) const
{
    const TilemapTile* tile = GetTile(cell);
    return tile != nullptr ? tile->m_ColliderType : 0;
}

int32_t Tilemap::GetInstantiatedObject(const Vector3Int& cell) const
{
    const TilemapTile* tile = GetTile(cell);
    return tile != nullptr ? tile->instantiatedObject : 0;
}

void Tilemap::SetTransformMatrix(const Vector3Int& cell, const Matrix4x4f& matrix)
{
    auto it = m_Tiles.find(cell);
    // A tile with LockTransform set keeps the matrix its asset gave it. Empty cells are ignored
    // too, and neither case sends a notice.
    if (it == m_Tiles.end() || (it->second.m_TileFlags & TileFlags::LockTransform) != 0)
        return;
    SendTileChange(kOnTilemapTilePreChange, cell, TileChange::Transform);
    // The message's receivers may not edit this tilemap's cells; find it again anyway.
    it = m_Tiles.find(cell);
    if (it == m_Tiles.end())
        return;
    // Releasing before acquiring lets a cell that alone holds its matrix reuse the freed entry, so
    // repeated edits don't grow the palette.
    m_TileMatrixArray.Release(it->second.m_TileMatrixIndex);
    it->second.m_TileMatrixIndex = m_TileMatrixArray.Acquire(matrix);
    SendTileChange(kOnTilemapTileChanged, cell, TileChange::Transform);
}

void Tilemap::SetColor(const Vector3Int& cell, const ColorRGBA& color)
{
    auto it = m_Tiles.find(cell);
    if (it == m_Tiles.end() || (it->second.m_TileFlags & TileFlags::LockColor) != 0)
        return;
    SendTileChange(kOnTilemapTilePreChange, cell, TileChange::Color);
    // Looked up again because a receiver of the notice may have removed the cell, which would
    // leave the iterator dangling.
    it = m_Tiles.find(cell);
    if (it == m_Tiles.end())
        return;
    m_TileColorArray.Release(it->second.m_TileColorIndex);
    it->second.m_TileColorIndex = m_TileColorArray.Acquire(color);
    SendTileChange(kOnTilemapTileChanged, cell, TileChange::Color);
}

void Tilemap::SetTileFlags(const Vector3Int& cell, uint32_t flags)
{
    auto it = m_Tiles.find(cell);
    if (it == m_Tiles.end() || it->second.m_TileFlags == flags)
        return;
    SendTileChange(kOnTilemapTilePreChange, cell, TileChange::Flags);
    // Animated is kept out of what callers pass: it records that animatedSpriteIndex is in use and
    // is set by SetAnimatedSprite.
    if (auto found = m_Tiles.find(cell); found != m_Tiles.end())
        found->second.m_TileFlags = flags & ~uint32_t(TileFlags::Animated);
    SendTileChange(kOnTilemapTileChanged, cell, TileChange::Flags);
}

void Tilemap::AddTileFlags(const Vector3Int& cell, uint32_t flags)
{
    auto it = m_Tiles.find(cell);
    // Skips the notices when all the requested bits are already set. If just some of them are, the
    // missing ones are added.
    if (it == m_Tiles.end() || (it->second.m_TileFlags & flags) == flags)
        return;
    SendTileChange(kOnTilemapTilePreChange, cell, TileChange::Flags);
    if (auto found = m_Tiles.find(cell); found != m_Tiles.end())
        found->second.m_TileFlags |= flags & ~uint32_t(TileFlags::Animated);
    SendTileChange(kOnTilemapTileChanged, cell, TileChange::Flags);
}

void Tilemap::RemoveTileFlags(const Vector3Int& cell, uint32_t flags)
{
    auto it = m_Tiles.find(cell);
    if (it == m_Tiles.end() || (it->second.m_TileFlags & flags) == 0)
        return;
    SendTileChange(kOnTilemapTilePreChange, cell, TileChange::Flags);
    // Animated is taken out of the mask before it is inverted, so asking to remove LockColor and
    // Animated clears LockColor and leaves Animated alone.
    if (auto found = m_Tiles.find(cell); found != m_Tiles.end())
        found->second.m_TileFlags &= ~(flags & ~uint32_t(TileFlags::Animated));
    SendTileChange(kOnTilemapTileChanged, cell, TileChange::Flags);
}

void Tilemap::SetColliderType(const Vector3Int& cell, int32_t colliderType)
{
    auto it = m_Tiles.find(cell);
    if (it == m_Tiles.end() || it->second.m_ColliderType == colliderType)
        return;
    SendTileChange(kOnTilemapTilePreChange, cell, TileChange::ColliderType);
    if (auto found = m_Tiles.find(cell); found != m_Tiles.end())
        found->second.m_ColliderType = colliderType;
    SendTileChange(kOnTilemapTileChanged, cell, TileChange::ColliderType);
}

// Setting and refreshing ----------------------------------------------------

void Tilemap::SetTileAsset(const Vector3Int& cell, int32_t tileAsset)
{
    // An id that is 0 or no longer resolves empties the cell. The old asset's id is read before
    // its palette reference goes, because RefreshTileAssets needs it at the end.
    const bool resolves = Resolves(tileAsset);
    int32_t oldAsset = 0;
    auto it = m_Tiles.find(cell);
    if (it == m_Tiles.end())
    {
        if (!resolves)
            return;
        it = m_Tiles.emplace(cell, TilemapTile{}).first;
    }
    else
    {
        oldAsset = AssetOf(it->second);
        if (oldAsset == tileAsset)
            return;
        // The old reference goes before the new one is acquired, so its entry can be reused at
        // once.
        m_TileAssetArray.Release(it->second.m_TileIndex);
    }
    if (resolves)
    {
        it->second.m_TileIndex = m_TileAssetArray.Acquire(tileAsset);
    }
    else
    {
        // ClearTileData sends notices while the tile still exists. The erase then goes by key,
        // since those notices may have made the iterator invalid.
        ClearTileData(cell);
        m_Tiles.erase(cell);
    }
    EnsureBoundsContain(cell);
    RefreshTileAssets(cell, oldAsset, tileAsset);
}

void Tilemap::RefreshTileAssets(const Vector3Int& cell, int32_t oldAsset, int32_t newAsset)
{
    // The old asset is called first and then the new one, so both can react to the change. Without
    // a living new asset the cell loses its data and its animation.
    if (Resolves(oldAsset) && s_TileCallbacks.refreshTile != nullptr)
        s_TileCallbacks.refreshTile(cell, oldAsset, *this);
    if (Resolves(newAsset))
    {
        if (s_TileCallbacks.refreshTile != nullptr)
            s_TileCallbacks.refreshTile(cell, newAsset, *this);
        return;
    }
    ClearTileData(cell);
    SetTileAnimationData(cell, TileAnimationData{});
}

void Tilemap::RefreshTile(const Vector3Int& cell)
{
    // During a batch the cell is just noted. The set keeps it once, so a cell that many neighbours
    // ask to refresh is fetched a single time in EndBatch.
    if (m_DeferRefresh)
    {
        m_PendingRefresh.insert(cell);
        return;
    }
    auto it = m_Tiles.find(cell);
    // An empty cell, a destroyed asset or a callback that declines all end in the same way, with
    // the cell's data and animation cleared.
    if (it != m_Tiles.end() && RefreshTileData(cell, AssetOf(it->second)))
        return;
    ClearTileData(cell);
    SetTileAnimationData(cell, TileAnimationData{});
}

bool Tilemap::RefreshTileData(const Vector3Int& cell, int32_t tileAsset)
{
    if (!Resolves(tileAsset))
        return false;
    TileData data;
    if (s_TileCallbacks.getTileData == nullptr || !s_TileCallbacks.getTileData(cell, tileAsset, *this, data))
    {
        m_AnimatedTiles.erase(cell);
        return false;
    }
    ApplyTileData(cell, data);
    TileAnimationData animation;
    // Starts with no sprites, so a callback that succeeds without supplying any ends in
    // SetTileAnimationData removing the cell's animation.
    animation.m_AnimatedSprites.clear();
    if (s_TileCallbacks.getTileAnimationData != nullptr && s_TileCallbacks.getTileAnimationData(cell, tileAsset, *this, animation))
        SetTileAnimationData(cell, animation);
    else
        m_AnimatedTiles.erase(cell);
    return true;
}

// The cell's own edits name no object afterwards, also when its object was already
// gone: the utility alone keeps an id that no longer resolves.
void Tilemap::ForgetInstantiatedObject(TilemapTile& tile)
{
    DestroyInstantiatedObject(tile);
    tile.instantiatedObject = 0;
}

void Tilemap::ApplyTileData(const Vector3Int& cell, const TileData& data)
{
    auto it = m_Tiles.find(cell);
    if (it == m_Tiles.end())
        return;
    // Tells a first fill from a refresh. A tile being filled for the first time sends no notice
    // beforehand and takes the matrix and colour whatever the flags say.
    const bool existing = IsTileComplete(it->second);
    if (existing)
    {
        SendTileChange(kOnTilemapTilePreChange, cell, TileChange::TileData);
        it = m_Tiles.find(cell);
        if (it == m_Tiles.end())
            return;
        if (data.gameObject != it->second.instantiatedObject)
            ForgetInstantiatedObject(it->second);
    }
    TilemapTile& tile = it->second;
    if (tile.m_TileSpriteIndex != kNoTileIndex)
        m_TileSpriteArray.Release(tile.m_TileSpriteIndex);
    // A sprite id that doesn't resolve leaves the tile without an entry, and GetSprite then
    // answers 0.
    tile.m_TileSpriteIndex = Resolves(data.sprite) ? m_TileSpriteArray.Acquire(data.sprite) : kNoTileIndex;
    // On a refresh the cell's own matrix, perhaps set through SetTransformMatrix, survives unless
    // the asset locks it. The colour below follows the same rule with LockColor.
    if (!existing || (data.flags & TileFlags::LockTransform) != 0)
    {
        m_TileMatrixArray.Release(tile.m_TileMatrixIndex);
        tile.m_TileMatrixIndex = m_TileMatrixArray.Acquire(data.transform);
    }
    if (!existing || (data.flags & TileFlags::LockColor) != 0)
    {
        m_TileColorArray.Release(tile.m_TileColorIndex);
        tile.m_TileColorIndex = m_TileColorArray.Acquire(data.color);
    }
    tile.m_ObjectToInstantiate = data.gameObject;
    tile.m_TileFlags = data.flags & ~uint32_t(TileFlags::Animated);
    tile.m_ColliderType = data.colliderType;
    // While the pass over all cells is still to come, Update makes the object, and making it here
    // too would only have it destroyed and cloned again.
    if (!m_InstantiatePending)
        InstantiateTileObject(cell);
    SendTileChange(kOnTilemapTileChanged, cell, TileChange::TileData);
}

// Empties the tile but keeps its map entry and its asset index. SetTileAsset releases that index
// itself and then erases the entry.
void Tilemap::ClearTileData(const Vector3Int& cell)
{
    if (m_Tiles.find(cell) == m_Tiles.end())
        return;
    SendTileChange(kOnTilemapTilePreChange, cell, TileChange::TileData);
    auto it = m_Tiles.find(cell);
    if (it == m_Tiles.end())
        return;
    TilemapTile& tile = it->second;
    // The indices are set to kNoTileIndex after the releases, so clearing the same tile twice
    // doesn't give back a reference it no longer holds.
    m_TileSpriteArray.Release(tile.m_TileSpriteIndex);
    m_TileMatrixArray.Release(tile.m_TileMatrixIndex);
    m_TileColorArray.Release(tile.m_TileColorIndex);
    tile.m_TileSpriteIndex = kNoTileIndex;
    tile.m_TileMatrixIndex = kNoTileIndex;
    tile.m_TileColorIndex = kNoTileIndex;
    ForgetInstantiatedObject(tile);
    tile.m_TileFlags = 0;
    tile.m_ColliderType = 0;
    SendTileChange(kOnTilemapTileChanged, cell, TileChange::TileData);
}

void Tilemap::InstantiateTileObject(const Vector3Int& cell)
{
    auto it = m_Tiles.find(cell);
    if (it == m_Tiles.end())
        return;
    // The former object goes first, so a cell doesn't end up with two.
    ForgetInstantiatedObject(it->second);
    const int32_t source = it->second.m_ObjectToInstantiate;
    if (Object* original = source != 0 ? InstanceIDToObject(source) : nullptr)
    {
        Object* clone = InstantiateObjectAt(*original, Vector3f(0, 0, 0), Quaternionf::identity);
        if (GameObject* cloned = dynamic_cast<GameObject*>(clone))
        {
            // Cloning can run other code that changes the tiles, so the cell is looked up again
            // before the clone's id is stored.
            it = m_Tiles.find(cell);
            if (it != m_Tiles.end())
                it->second.instantiatedObject = cloned->GetInstanceID();
            Transform* own = GetGameObjectPtr() != nullptr ? GetGameObjectPtr()->GetTransformPtr() : nullptr;
            if (Transform* transform = cloned->GetTransformPtr(); transform != nullptr && own != nullptr)
            {
                // The parent is set before the position, because the local position is measured
                // from the parent.
                transform->SetParent(own);
                transform->SetLocalPosition(CellToLocal(cell));
            }
        }
    }
    // Called for tiles without an object as well, with 0 as the object. Asset and object are read
    // afresh, since the cloning above may have changed the cell.
    if (s_TileCallbacks.startUp != nullptr)
        s_TileCallbacks.startUp(cell, GetTileAsset(cell), *this, GetInstantiatedObject(cell));
}

void Tilemap::EndBatch()
{
    // The flag goes down first, or RefreshTile would queue the cells again. The set is swapped out
    // so that a refresh touching m_PendingRefresh can't disturb the loop.
    m_DeferRefresh = false;
    CellSet pending;
    pending.swap(m_PendingRefresh);
    for (const Vector3Int& cell : pending)
        RefreshTile(cell);
}

void Tilemap::SetTileAssets(const Vector3Int* cells, size_t cellCount, const int32_t* tileAssets, size_t tileAssetCount)
{
    m_DeferRefresh = true;
    // Surplus entries in the longer array are ignored.
    const size_t count = std::min(cellCount, tileAssetCount);
    for (size_t i = 0; i < count; ++i)
        SetTileAsset(cells[i], tileAssets[i]);
    EndBatch();
}

void Tilemap::SetTileAssetsBlock(const Vector3Int& position, const Vector3Int& size, const int32_t* tileAssets, size_t tileAssetCount)
{
    // A negative size walks backwards from the position: x = 5 with size -3 visits 5, 4 and 3, and
    // the end is 2. With a size of 0 start and end are equal, so nothing is visited.
    const int32_t stepX = size.x > 0 ? 1 : -1;
    const int32_t stepY = size.y > 0 ? 1 : -1;
    const int32_t stepZ = size.z > 0 ? 1 : -1;
    // In 64 bits: the product of three int32 magnitudes overflows 32 bits, and a
    // wrapped count would let the loops read past the assets passed.
    const auto magnitude = [](int32_t v) { return v < 0 ? uint64_t(-int64_t(v)) : uint64_t(v); };
    const uint64_t mx = magnitude(size.x), my = magnitude(size.y), mz = magnitude(size.z);
    // Each product is tested by division before it is formed, so the last comparison works on a
    // count that can't have wrapped. More assets than cells are accepted, fewer are refused.
    const bool tooMany = mx != 0 && my != 0 && mz != 0
                         && (my > UINT64_MAX / mx || mz > UINT64_MAX / (mx * my) || mx * my * mz > tileAssetCount);
    if (tooMany)
    {
        LogMessage("Number of tiles passed in does not match block dimensions.", 0, "", __LINE__, kTilemapLogError);
        return;
    }
    const uint64_t count = mx * my * mz;
    const int64_t endX = int64_t(position.x) + size.x, endY = int64_t(position.y) + size.y, endZ = int64_t(position.z) + size.z;
    // Cells beyond the int32 range do not exist: such a block is refused as a whole.
    const auto fits = [](int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; };
    // end - step is the last cell visited on an axis. The end itself may lie one past the int32
    // range, which is why the loops count in 64 bits.
    if (!fits(endX - stepX) || !fits(endY - stepY) || !fits(endZ - stepZ))
        return;
    // Growing to both opposite corners first means at most two bounds notices, where setting cell
    // by cell could send one for each.
    if (count > 1)
    {
        EnsureBoundsContain(position);
        EnsureBoundsContain(Vector3Int(int32_t(endX - stepX), int32_t(endY - stepY), int32_t(endZ - stepZ)));
    }
    m_DeferRefresh = true;
    size_t k = 0;
    // z runs fastest, then x, then y, so an asset's place is z + sizeZ * (x + sizeX * y), the
    // order GetTileAssetsBlock returns.
    for (int64_t y = position.y; y != endY; y += stepY)
        for (int64_t x = position.x; x != endX; x += stepX)
            for (int64_t z = position.z; z != endZ; z += stepZ)
                SetTileAsset(Vector3Int(int32_t(x), int32_t(y), int32_t(z)), tileAssets[k++]);
    EndBatch();
}

TilemapVector<int32_t, kMemDynamicArray> Tilemap::GetTileAssetsBlock(const Vector3Int& position, const Vector3Int& size) const
{
    if (size.x <= 0 || size.y <= 0 || size.z <= 0)
        return {};
    // Scripts receive the block as one array, indexed by int32: a larger block has no
    // answer (and would exhaust memory), so it reads as empty.
    const uint64_t count = uint64_t(size.x) * uint64_t(size.y) * uint64_t(size.z);
    // The product of x and y is tested first. Once it is within int32, multiplying by z stays
    // below 2^62, so the full count can be trusted not to have wrapped.
    if (uint64_t(size.x) * uint64_t(size.y) > uint64_t(INT32_MAX) || count > uint64_t(INT32_MAX))
        return {};
    TilemapVector<int32_t, kMemDynamicArray> result(size_t(count), 0);
    const int64_t endX = int64_t(position.x) + size.x, endY = int64_t(position.y) + size.y, endZ = int64_t(position.z) + size.z;
    for (int64_t y = position.y; y < endY; ++y)
    {
        // The map is ordered by y, then x, then z, so each row starts with one search and touches
        // only tiles that exist. z is the last key and has to be filtered one by one.
        auto it = m_Tiles.lower_bound(Vector3Int(position.x, int32_t(y), INT32_MIN));
        for (; it != m_Tiles.end() && it->first.y == y && it->first.x < endX; ++it)
        {
            const Vector3Int& cell = it->first;
            if (cell.z < position.z || cell.z >= endZ)
                continue;
            // For a block of size (2, 2, 1) at the origin, cell (1, 1, 0) lands at 0 + 1 * (1 + 2
            // * 1) = 3. Empty cells keep the 0 they were filled with.
            const uint64_t index = uint64_t(int64_t(cell.z) - position.z)
                                   + uint64_t(size.z) * (uint64_t(int64_t(cell.x) - position.x) + uint64_t(size.x) * uint64_t(y - position.y));
            result[size_t(index)] = AssetOf(it->second);
        }
    }
    return result;
}

void Tilemap::SwapTileAsset(int32_t changed, int32_t replacement)
{
    if (!Resolves(changed))
    {
        LogMessage("Target for SwapTileAsset is null.", 0, "", __LINE__, kTilemapLogError);
        return;
    }
    if (changed == replacement)
    {
        LogMessage("Target for SwapTileAsset is the same as swapped asset.", 0, "", __LINE__, kTilemapLogError);
        return;
    }
    // Only held entries count: a free entry (count 0, id 0) holds nothing, so a
    // replacement of 0 never lands the cells on an entry a later Acquire hands out.
    size_t changedIndex = m_TileAssetArray.size();
    size_t replacementIndex = m_TileAssetArray.size();
    for (size_t i = 0; i < m_TileAssetArray.size(); ++i)
    {
        if (m_TileAssetArray[i].m_RefCount == 0)
            continue;
        if (m_TileAssetArray[i].m_Data == changed)
            changedIndex = i;
        if (m_TileAssetArray[i].m_Data == replacement)
            replacementIndex = i;
    }
    if (changedIndex == m_TileAssetArray.size())
        return;
    // If no held entry has the replacement, renaming the changed entry moves all its cells at once
    // without touching their indices. Otherwise the cells have to move to the existing entry.
    const bool merge = replacementIndex != m_TileAssetArray.size();
    if (!merge)
    {
        m_TileAssetArray[changedIndex].m_Data = replacement;
    }
    else
    {
        const uint32_t formerCount = m_TileAssetArray[changedIndex].m_RefCount;
        m_TileAssetArray[changedIndex].m_RefCount = 0;
        m_TileAssetArray[changedIndex].m_Data = 0;
        // With 3 cells on the changed asset and 2 on a living replacement, the replacement's entry
        // ends with a count of 5.
        if (Resolves(replacement))
            m_TileAssetArray[replacementIndex].m_RefCount += formerCount;
    }
    // The cells are collected before any refresh, because the callbacks may change the map. Each
    // is looked up again below for the same reason.
    std::vector<Vector3Int> cells;
    for (auto& [cell, tile] : m_Tiles)
        if (tile.m_TileIndex == changedIndex)
            cells.push_back(cell);
    for (const Vector3Int& cell : cells)
    {
        auto it = m_Tiles.find(cell);
        if (it == m_Tiles.end())
            continue;
        if (merge)
            it->second.m_TileIndex = uint32_t(replacementIndex);
        RefreshTileAssets(cell, changed, replacement);
    }
}

bool Tilemap::ContainsTileAsset(int32_t tileAsset) const
{
    if (!Resolves(tileAsset))
        return false;
    for (const auto& entry : m_TileAssetArray.Entries())
        if (entry.m_RefCount > 0 && entry.m_Data == tileAsset)
            return true;
    return false;
}

int32_t Tilemap::GetUsedTilesCount() const
{
    int32_t count = 0;
    // Counts distinct living assets, not cells: ten cells sharing one asset count as 1.
    for (const auto& entry : m_TileAssetArray.Entries())
        if (entry.m_RefCount > 0 && Resolves(entry.m_Data))
            ++count;
    return count;
}

void Tilemap::RefreshAllTiles()
{
    // The cells and their assets are noted first, since the callbacks can edit the map. Cells gone
    // by their turn are skipped.
    std::vector<std::pair<Vector3Int, int32_t>> cells;
    cells.reserve(m_Tiles.size());
    for (const auto& [cell, tile] : m_Tiles)
        cells.emplace_back(cell, AssetOf(tile));
    for (const auto& [cell, asset] : cells)
        if (m_Tiles.find(cell) != m_Tiles.end())
            RefreshTileData(cell, asset);
}

void Tilemap::ClearAllTiles()
{
    m_Origin = Vector3Int(0, 0, 0);
    m_Size = Vector3Int(0, 0, 1);
    m_Tiles.clear();
    m_AnimatedTiles.clear();
    m_TileAssetArray.Clear();
    m_TileSpriteArray.Clear();
    m_TileMatrixArray.Clear();
    m_TileColorArray.Clear();
    m_AnimatedSpriteArray.Clear();
    AnimationRegions().swap(m_AnimationRegions);
    // A single notice for the whole tilemap replaces notices for each cell.
    AnnounceTilemapChange(TilemapChange::Bounds | TilemapChange::Color | TilemapChange::Geometry);
}

void Tilemap::SetTileAnimationData(const Vector3Int& cell, const TileAnimationData& data)
{
    SendTileChange(kOnTilemapTilePreChange, cell, TileChange::Animation);
    // Searched after the notice, since a receiver may have changed the entries.
    auto it = m_AnimatedTiles.find(cell);
    if (data.m_AnimatedSprites.empty())
    {
        if (it != m_AnimatedTiles.end())
            m_AnimatedTiles.erase(it);
        return;
    }
    if (it == m_AnimatedTiles.end())
    {
        TileAnimationData fresh;
        fresh.m_AnimationSpeed = 0.0f;
        it = m_AnimatedTiles.emplace(cell, fresh).first;
    }
    TileAnimationData& entry = it->second;
    entry.m_AnimatedSprites = data.m_AnimatedSprites;
    entry.m_AnimationSpeed = data.m_AnimationSpeed;
    entry.m_AnimationTimeOffset = data.m_AnimationTimeOffset;
    // With lastTime at 0 the first step adds speed times the whole game time: offset 0 and speed 2
    // at time 3 give 6. Cells set at different moments but with equal speed and offset therefore
    // run in step.
    entry.lastTime = 0.0;
    entry.currentFrame = kNoTileIndex;
    entry.animationTime = data.m_AnimationTimeOffset;
    SendTileChange(kOnTilemapTileChanged, cell, TileChange::Animation);
}

void Tilemap::QueueAnimationRegion(const TilemapAnimationRegion& region)
{
    // Outside play nothing is queued, so regions can't pile up while they wouldn't be animated.
    if (IsWorldPlayingThisFrame())
        m_AnimationRegions.push_back(region);
}

void Tilemap::SetAnimatedSprite(const Vector3Int& cell, int32_t sprite)
{
    if (m_Tiles.find(cell) == m_Tiles.end())
        return;
    SendTileChange(kOnTilemapTilePreChange, cell, TileChange::Animation);
    auto it = m_Tiles.find(cell);
    if (it == m_Tiles.end())
        return;
    TilemapTile& tile = it->second;
    // The Animated bit tells whether the index holds a reference. On the first call it is clear
    // and nothing is released.
    if ((tile.m_TileFlags & TileFlags::Animated) != 0)
        m_AnimatedSpriteArray.Release(tile.animatedSpriteIndex);
    tile.m_TileFlags |= TileFlags::Animated;
    // An unresolved sprite leaves the bit set without an entry, and GetShownSprite then answers 0
    // and doesn't fall back to the tile's still sprite.
    tile.animatedSpriteIndex = Resolves(sprite) ? m_AnimatedSpriteArray.Acquire(sprite) : kNoTileIndex;
    SendTileChange(kOnTilemapTileChanged, cell, TileChange::Animation);
}

int32_t Tilemap::GetShownSprite(const Vector3Int& cell) const
{
    const TilemapTile* tile = GetTile(cell);
    if (tile == nullptr)
        return 0;
    if ((tile->m_TileFlags & TileFlags::Animated) != 0)
        return m_AnimatedSpriteArray.Contains(tile->animatedSpriteIndex) ? m_AnimatedSpriteArray[tile->animatedSpriteIndex].m_Data : 0;
    return GetSprite(cell);
}

void Tilemap::AnimateQueuedRegions()
{
    if (m_AnimationRegions.empty())
        return;
    // Without a time manager the game time stands still: nothing advances.
    TilemapAnimationClock clock;
    clock.timeScale = 1.0f;
    if (const TimeManager* time = GetTimeManagerPtr())
    {
        clock.now = time->GetActiveClock().m_Time;
        clock.deltaTime = time->GetActiveClock().m_DeltaTime;
        clock.unscaledDeltaTime = time->GetActiveClock().m_UnscaledDeltaTime;
        clock.timeScale = time->GetTimeScale();
    }
    AnimateQueuedRegions(clock);
}

void Tilemap::AnimateQueuedRegions(const TilemapAnimationClock& clock)
{
    if (m_AnimationRegions.empty())
        return;
    // A frame counts if game time advanced, or if the time scale is zero while real time goes on.
    const bool moving = clock.deltaTime > 0.0f || (std::fabs(clock.timeScale) <= 1e-6f && clock.unscaledDeltaTime > 0.0f);
    if (IsWorldPlayingThisFrame() && moving && m_AnimationFrameRate > 0.0f)
    {
        const double now = clock.now;
        std::vector<std::pair<Vector3Int, int32_t>> changes;
        for (const TilemapAnimationRegion& region : m_AnimationRegions)
        {
            for (int64_t y = region.minimum.y; y <= region.maximum.y; ++y)
            {
                // Entries are taken at every z, because a region is matched by x and y alone. Rows
                // are counted in 64 bits so that a maximum at the top of int32 still ends the
                // loop.
                auto it = m_AnimatedTiles.lower_bound(Vector3Int(region.minimum.x, int32_t(y), INT32_MIN));
                if (it == m_AnimatedTiles.end())
                    break;
                if (it->first.y != y)
                {
                    // Jump to the next row holding an entry.
                    y = int64_t(it->first.y) - 1;
                    continue;
                }
                for (; it != m_AnimatedTiles.end() && it->first.y == y && it->first.x <= region.maximum.x; ++it)
                {
                    TileAnimationData& entry = it->second;
                    const uint32_t count = uint32_t(entry.m_AnimatedSprites.size());
                    if (count == 0 || entry.m_AnimationSpeed <= 0.0f)
                        continue;
                    if (!entry.m_IsLooping && entry.currentFrame == count - 1)
                        continue;
                    // lastTime already equals now for a cell that lies in two overlapping regions,
                    // so the second visit doesn't advance it again.
                    if (std::fabs(float(now) - float(entry.lastTime)) <= 1e-6f)
                        continue;
                    entry.animationTime = float(double(entry.animationTime) + double(entry.m_AnimationSpeed) * (now - entry.lastTime));
                    entry.lastTime = now;
                    const float scaled = entry.animationTime * m_AnimationFrameRate;
                    uint32_t frame = uint32_t(int64_t(scaled));
                    if (frame == entry.currentFrame)
                        continue;
                    if (frame >= count)
                    {
                        // Wraps frame and time together. With 4 sprites at rate 2 and time 5, the
                        // raw frame 10 becomes 2. The period is 2, so the time drops by 2 * 2 to
                        // 1, which again gives frame 2.
                        frame %= count;
                        const float period = float(count) / m_AnimationFrameRate;
                        entry.animationTime = entry.animationTime - std::floor(entry.animationTime / period) * period;
                    }
                    entry.currentFrame = frame;
                    changes.emplace_back(it->first, entry.m_AnimatedSprites[frame]);
                }
            }
        }
        // Applied after the walk: a receiver of the notices may edit the entries.
        for (const auto& [cell, sprite] : changes)
            SetAnimatedSprite(cell, sprite);
    }
    // The regions last for one step, whether or not anything moved, and have to be queued again
    // for the next.
    AnimationRegions().swap(m_AnimationRegions);
}

// Bounds and fills ----------------------------------------------------------

void Tilemap::EnsureBoundsContain(const Vector3Int& cell)
{
    // Grows the box just enough to take in the cell and doesn't shrink it. From origin 0 with size
    // 3, cell -2 gives origin -2 with size 5, and cell 6 would give size 7. An already covered
    // cell sends no notice.
    int64_t origin[3] = {m_Origin.x, m_Origin.y, m_Origin.z};
    int64_t size[3] = {m_Size.x, m_Size.y, m_Size.z};
    const int64_t c[3] = {cell.x, cell.y, cell.z};
    bool changed = false;
    for (int axis = 0; axis < 3; ++axis)
    {
        // The lower side comes first, because the upper test needs the origin as moved here.
        if (c[axis] < origin[axis])
        {
            size[axis] += origin[axis] - c[axis];
            origin[axis] = c[axis];
            changed = true;
        }
        if (origin[axis] + size[axis] < c[axis] + 1)
        {
            size[axis] = c[axis] + 1 - origin[axis];
            changed = true;
        }
    }
    if (!changed)
        return;
    // A box wider than int32 cannot be stored: it saturates.
    const auto clamp = [](int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
    m_Origin = Vector3Int(clamp(origin[0]), clamp(origin[1]), clamp(origin[2]));
    m_Size = Vector3Int(clamp(size[0]), clamp(size[1]), clamp(size[2]));
    AnnounceTilemapChange(TilemapChange::Bounds);
}

void Tilemap::BoundedFloodFill(const Vector3Int& start, int32_t tileAsset, int32_t startX, int32_t startY, int32_t endX, int32_t endY)
{
    if (endX < startX || endY < startY)
        return;
    // The start cell joins the bounds even if it lies outside the rectangle, in which case nothing
    // is filled.
    EnsureBoundsContain(start);
    m_DeferRefresh = true;
    // The fill is limited to the overlap of the given rectangle and the bounds. Both ends are
    // inclusive, hence the - 1.
    const int64_t minX = std::max<int64_t>(startX, m_Origin.x);
    const int64_t minY = std::max<int64_t>(startY, m_Origin.y);
    const int64_t maxX = std::min<int64_t>(endX, int64_t(m_Origin.x) + m_Size.x - 1);
    const int64_t maxY = std::min<int64_t>(endY, int64_t(m_Origin.y) + m_Size.y - 1);
    const bool startInside = start.x >= minX && start.x <= maxX && start.y >= minY && start.y <= maxY;
    const uint64_t width = uint64_t(maxX - minX + 1);
    const uint64_t height = uint64_t(maxY - minY + 1);
    // Cell numbers are 32-bit: a rectangle with more cells changes nothing.
    if (startInside && height <= (uint64_t(UINT32_MAX) + 1) / width)
    {
        // The start cell's asset is read before anything is painted, since the start cell is the
        // first one overwritten.
        const int32_t target = GetTileAsset(start);
        const bool targetResolves = Resolves(target);
        std::vector<bool, TilemapAllocator<bool, kMemTempAlloc>> visited(size_t(width * height), false);
        TilemapVector<uint32_t, kMemTempAlloc> stack;
        stack.push_back(uint32_t(uint64_t(start.y - minY) * width + uint64_t(start.x - minX)));
        while (!stack.empty())
        {
            const uint32_t n = stack.back();
            stack.pop_back();
            if (visited[n])
                continue;
            // Cells are numbered row by row: with a width of 5, number 13 is x = minX + 3, y =
            // minY + 2.
            const int64_t x = minX + int64_t(n % width);
            const int64_t y = minY + int64_t(n / width);
            const Vector3Int cell(int32_t(x), int32_t(y), start.z);
            const int32_t current = GetTileAsset(cell);
            // When the start cell has no living asset, all cells without one count as alike,
            // whether empty or holding a destroyed asset.
            if (current == target || (!targetResolves && !Resolves(current)))
            {
                SetTileAsset(cell, tileAsset);
                // Spreads to the four direct neighbours in the start cell's z layer, each checked
                // against the edge so that the number can't slip into another row.
                if (y > minY)
                    stack.push_back(uint32_t(n - width));
                if (y < maxY)
                    stack.push_back(uint32_t(n + width));
                if (x > minX)
                    stack.push_back(n - 1);
                if (x < maxX)
                    stack.push_back(n + 1);
            }
            // Also needed to finish when tileAsset equals the target: painted cells would then
            // still match and be pushed without end.
            visited[n] = true;
        }
    }
    // Runs even when nothing was filled, because it also ends the deferral begun above.
    EndBatch();
}

void Tilemap::FloodFillTileAsset(const Vector3Int& start, int32_t tileAsset)
{
    // The bounds are read for the rectangle below, so they must already include the start cell.
    EnsureBoundsContain(start);
    const auto last = [](int32_t origin, int32_t size) { return int32_t(std::clamp<int64_t>(int64_t(origin) + size - 1, INT32_MIN, INT32_MAX)); };
    BoundedFloodFill(start, tileAsset, m_Origin.x, m_Origin.y, last(m_Origin.x, m_Size.x), last(m_Origin.y, m_Size.y));
}

void Tilemap::BoxFillTileAsset(const Vector3Int& start, int32_t tileAsset, int32_t startX, int32_t startY, int32_t endX, int32_t endY)
{
    // A box fill is a flood fill limited to the rectangle: cells holding another tile than the
    // start cell, or cut off by such cells, keep what they have.
    BoundedFloodFill(start, tileAsset, startX, startY, endX, endY);
}

void Tilemap::CompressBounds()
{
    // Packing makes the tiles' stored indices stale, so the loop below must remap every tile
    // before anything reads a palette. The animated sprites aren't packed, and their indices stay
    // valid.
    const TilemapIndexMap assets = m_TileAssetArray.Pack();
    const TilemapIndexMap sprites = m_TileSpriteArray.Pack();
    const TilemapIndexMap matrices = m_TileMatrixArray.Pack();
    const TilemapIndexMap colors = m_TileColorArray.Pack();
    // The corners start inside out, so the first cell replaces both.
    Vector3Int low(INT32_MAX, INT32_MAX, INT32_MAX);
    Vector3Int high(INT32_MIN, INT32_MIN, INT32_MIN);
    for (auto& [cell, tile] : m_Tiles)
    {
        tile.m_TileIndex = Remapped(assets, tile.m_TileIndex);
        if (tile.m_TileSpriteIndex != kNoTileIndex)
            tile.m_TileSpriteIndex = Remapped(sprites, tile.m_TileSpriteIndex);
        if (tile.m_TileMatrixIndex != kNoTileIndex)
            tile.m_TileMatrixIndex = Remapped(matrices, tile.m_TileMatrixIndex);
        if (tile.m_TileColorIndex != kNoTileIndex)
            tile.m_TileColorIndex = Remapped(colors, tile.m_TileColorIndex);
        low = Vector3Int(std::min(low.x, cell.x), std::min(low.y, cell.y), std::min(low.z, cell.z));
        high = Vector3Int(std::max(high.x, cell.x), std::max(high.y, cell.y), std::max(high.z, cell.z));
    }
    if (m_Tiles.empty())
    {
        SetOrigin(Vector3Int(0, 0, 0));
        SetSize(Vector3Int(0, 0, 1));
        return;
    }
    // Both ends count, so low -2 and high 3 give 3 + 2 + 1 = 6. The width is worked out in 64 bits
    // and capped at INT32_MAX.
    const auto extent = [](int32_t a, int32_t b) { return int32_t(std::min<int64_t>(int64_t(b) - a + 1, INT32_MAX)); };
    SetOrigin(low);
    SetSize(Vector3Int(extent(low.x, high.x), extent(low.y, high.y), extent(low.z, high.z)));
}

void Tilemap::ResizeBounds()
{
    // Removes the tiles outside the present box, along with their palette references, objects and
    // animations. The loop runs over a copy because it erases from the map.
    const TileMap copy = m_Tiles;
    bool removed = false;
    for (const auto& [cell, tile] : copy)
    {
        if (Inside(cell, m_Origin, m_Size))
            continue;
        m_TileAssetArray.Release(tile.m_TileIndex);
        m_TileSpriteArray.Release(tile.m_TileSpriteIndex);
        m_TileMatrixArray.Release(tile.m_TileMatrixIndex);
        m_TileColorArray.Release(tile.m_TileColorIndex);
        auto it = m_Tiles.find(cell);
        if (it == m_Tiles.end())
            continue;
        DestroyInstantiatedObject(it->second);
        m_Tiles.erase(cell);
        m_AnimatedTiles.erase(cell);
        removed = true;
    }
    // One notice covers all removed tiles, and none is sent if every tile was inside.
    if (removed)
        AnnounceTilemapChange(TilemapChange::Color | TilemapChange::Geometry);
}

// Properties ----------------------------------------------------------------

void Tilemap::SetOrigin(const Vector3Int& origin)
{
    // Moves the box without touching any tile. Tiles left outside stay until ResizeBounds removes
    // them.
    if (origin == m_Origin)
        return;
    m_Origin = origin;
    AnnounceTilemapChange(TilemapChange::Bounds);
}

void Tilemap::SetSize(const Vector3Int& size)
{
    if (size == m_Size)
        return;
    m_Size = size;
    AnnounceTilemapChange(TilemapChange::Bounds);
}

void Tilemap::SetTilemapColor(const ColorRGBA& color)
{
    if (Equal(color, m_Color))
        return;
    m_Color = color;
    AnnounceTilemapChange(TilemapChange::Color);
}

void Tilemap::SetTileAnchor(const Vector3f& anchor)
{
    const Vector3f d = anchor - m_TileAnchor;
    // Compares squared lengths, so moves of up to 1e-6 are taken as no change.
    if (d.x * d.x + d.y * d.y + d.z * d.z <= 1e-12f)
        return;
    m_TileAnchor = anchor;
    AnnounceTilemapChange(TilemapChange::Color | TilemapChange::Geometry);
}

void Tilemap::SetTileOrientation(int32_t orientation)
{
    if (orientation == m_TileOrientation)
        return;
    // Values outside 0 to 5 are stored too and select the tilemap's own matrix.
    m_TileOrientation = orientation;
    AnnounceTilemapChange(TilemapChange::Color | TilemapChange::Geometry);
}

void Tilemap::SetTileOrientationMatrix(const Matrix4x4f& matrix)
{
    if (CompareApproximately(matrix, m_TileOrientationMatrix, 1e-5f))
        return;
    m_TileOrientationMatrix = matrix;
    // The matrix is stored in any case, but while a preset is in use it has no effect on the
    // tiles, so no notice is sent.
    if (m_TileOrientation < 0 || m_TileOrientation > 5)
        AnnounceTilemapChange(TilemapChange::Color | TilemapChange::Geometry);
}

const Matrix4x4f& Tilemap::GetOrientationMatrix() const
{
    if (m_TileOrientation >= 0 && m_TileOrientation < 6)
        return OrientationPresets()[m_TileOrientation];
    return m_TileOrientationMatrix;
}
