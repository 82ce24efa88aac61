/*
 * Converts between cell, local and world positions for a rectangular grid and tells the objects
 * around it when its measures change. Cell arithmetic runs on the unswizzled axes with a pitch of
 * size plus gap; Grid applies the swizzle after it on the way to local space and undoes it first
 * on the way back. GridLayout adds the Transform step for world space. Changes made through the
 * setters, enabling or a suitable Awake end in AnnounceDimensionsChanged, which walks down the
 * hierarchy.
 */
#include "Modules/grid/Grid.h"

#include "Runtime/math/GridSwizzle.h"
#include "Runtime/math/MathUtility.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/MessageDescriptor.h"
#include "Runtime/objects/SerializeObjectImpl.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/serialization/core/PPtrTransfer.h"
#include "Runtime/serialization/core/TransferFlags.h"

#include <cmath>

TypeRecord GridLayout::s_TypeRecord;
TypeRecord Grid::s_TypeRecord;

MessageDescriptor kOnGridDimensionsChanged("OnGridDimensionsChanged", 0);

namespace
{
// The stored form's flags of the size and gap: the first is given with the field, so
// that its x, y and z inherit it; the second is set on the field's node alone once the
// field is described.
constexpr uint32_t kCellVectorMetaFlags = 0x800000;
constexpr uint32_t kCellVectorNodeMetaFlags = 0x200000;

// The extra flag is set only while a type tree is being generated, as only then is there a node to
// mark. The field must be transferred first, because its node is found as the last child of the
// current one.
template<class TransferFunction>
void TransferCellVector(TransferFunction& transfer, Vector3f& value, const char* name)
{
    transfer.Transfer(value, name, kCellVectorMetaFlags);
    if constexpr (TransferFunction::IsGeneratingTypeTree())
        transfer.GetCurrentNode().FirstChild().LastSibling()->m_MetaFlag |= kCellVectorNodeMetaFlags;
}

// 1 / value, or 0 where |value| is below 0.0001.
float SafeInverse(float value)
{
    // An axis with almost no pitch gives 0, so every position on it falls into cell 0. A division
    // would give infinity or a huge number, which cannot be converted to an integer cell.
    return std::fabs(value) < 0.0001f ? 0.0f : 1.0f / value;
}

// Visits descendants depth first, each parent before its children. An enabled Grid on a child cuts
// off that child and all below it, while a disabled one is passed through like any other object. A
// child without a game object is skipped together with its subtree.
void AnnounceBelow(Transform& transform, MessageData& data)
{
    for (size_t i = 0; i < transform.GetChildrenCount(); ++i)
    {
        Transform& child = transform.GetChild(i);
        GameObject* gameObject = child.GetGameObjectPtr();
        if (gameObject == nullptr)
            continue;
        // Another enabled grid owns its hierarchy.
        if (Grid* grid = gameObject->QueryComponent<Grid>(); grid != nullptr && grid->GetEnabled())
            continue;
        gameObject->SendMessage(kOnGridDimensionsChanged, data);
        AnnounceBelow(child, data);
    }
}
} // namespace

// With a size of 1 and a gap of 0.5 the pitch is 1.5, so cell 3 begins at 4.5.
Vector3f GridRectangleLayout::CellToLocal(const Vector3f& cell, const Vector3f& size, const Vector3f& gap)
{
    return Scale(size + gap, cell);
}

// Reverses CellToLocal: 4.5 at a pitch of 1.5 gives cell 3. An axis with a pitch near zero gives
// 0, so there the round trip loses the cell.
Vector3f GridRectangleLayout::LocalToInterpolatedCell(const Vector3f& position, const Vector3f& size, const Vector3f& gap)
{
    const Vector3f pitch = size + gap;
    return Scale(position, Vector3f(SafeInverse(pitch.x), SafeInverse(pitch.y), SafeInverse(pitch.z)));
}

// The small addition absorbs rounding errors just below a border: 2.99995 becomes 3.00005 and so
// cell 3, not 2. Flooring keeps negative positions right, as -0.5 belongs to cell -1 while a plain
// cast would give 0.
Vector3Int GridRectangleLayout::InterpolatedCellToCell(const Vector3f& cell)
{
    return Vector3Int(int32_t(std::floor(cell.x + 0.0001f)), int32_t(std::floor(cell.y + 0.0001f)), int32_t(std::floor(cell.z + 0.0001f)));
}

Vector3f GridRectangleLayout::CellExtentToLocalExtent(const Vector3f& cells, const Vector3f& size, const Vector3f& gap)
{
    return Scale(size + gap, cells);
}

int32_t GridRectangleLayout::GetCellVertexCount()
{
    return 4;
}

// Four floats for each of the four corners, in the order (0,0), (0,1), (1,1), (1,0), in units of
// one cell. The array is static, so callers must not free it.
const float* GridRectangleLayout::GetCellVertices()
{
    static const float kCorners[16] = {0, 0, 0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 0, 0};
    return kCorners;
}

Vector3f GridRectangleLayout::GetCellCenter()
{
    return Vector3f(0.5f, 0.5f, 0.5f);
}

void Grid::Awake(int32_t mode)
{
    GridLayout::Awake(mode);
    // Only mode 0 or a mode with bit 4 or 16 set announces. Other modes just run the base class.
    if (mode == 0 || (mode & (4 | 16)) != 0)
        AnnounceDimensionsChanged();
}

// Repairs stored values in place. A size or gap with any part that is not finite is replaced as a
// whole, and the layout is always set to 0.
void Grid::CheckConsistency()
{
    GridLayout::CheckConsistency();
    if (!IsFinite(m_CellSize))
        m_CellSize = Vector3f(1.0f, 1.0f, 1.0f);
    if (!IsFinite(m_CellGap))
        m_CellGap = Vector3f(0.0f, 0.0f, 0.0f);
    m_CellLayout = 0;
    // The cast to unsigned catches negative values with the same test: -1 turns into a very large
    // number and is reset to 0 just like 6.
    if (uint32_t(m_CellSwizzle) > 5)
        m_CellSwizzle = 0;
}

void Grid::Reset()
{
    GridLayout::Reset();
    m_CellSize = Vector3f(1.0f, 1.0f, 1.0f);
    m_CellGap = Vector3f(0.0f, 0.0f, 0.0f);
    m_CellLayout = 0;
    m_CellSwizzle = 0;
}

void Grid::SetEnabled(bool value)
{
    GridLayout::SetEnabled(value);
    // Sent after the state has changed, and for disabling as well as enabling, so that listeners
    // query the grid in its new state.
    AnnounceDimensionsChanged();
}

void Grid::RemoveFromManager()
{
    AnnounceDimensionsChanged();
}

Vector3f GridLayout::CellToWorld(const Vector3Int& cell) const
{
    return LocalToWorld(CellToLocal(cell));
}

Vector3Int GridLayout::WorldToCell(const Vector3f& position) const
{
    return LocalToCell(WorldToLocal(position));
}

// Without a game object or a Transform, local and world space are treated as the same and the
// position is returned unchanged.
Vector3f GridLayout::LocalToWorld(const Vector3f& position) const
{
    const Transform* transform = GetGameObjectPtr() != nullptr ? GetGameObjectPtr()->GetTransformPtr() : nullptr;
    return transform != nullptr ? transform->TransformPoint(position) : position;
}

Vector3f GridLayout::WorldToLocal(const Vector3f& position) const
{
    const Transform* transform = GetGameObjectPtr() != nullptr ? GetGameObjectPtr()->GetTransformPtr() : nullptr;
    return transform != nullptr ? transform->InverseTransformPoint(position) : position;
}

// Cell numbers pass through float, which holds whole numbers exactly only up to 16,777,216. Beyond
// that, neighbouring cells can give the same position.
Vector3f Grid::CellToLocal(const Vector3Int& cell) const
{
    return CellToLocalInterpolated(Vector3f(float(cell.x), float(cell.y), float(cell.z)));
}

Vector3Int Grid::LocalToCell(const Vector3f& position) const
{
    return GridRectangleLayout::InterpolatedCellToCell(LocalToCellInterpolated(position));
}

Vector3f Grid::CellToLocalInterpolated(const Vector3f& cell) const
{
    return GridSwizzle(GetCellSwizzle(), GridRectangleLayout::CellToLocal(cell, GetCellSize(), GetCellGap()));
}

// The swizzle has to be undone first, since size and gap belong to the cell axes and not to the
// local ones. The other order would divide by the wrong axis's pitch.
Vector3f Grid::LocalToCellInterpolated(const Vector3f& position) const
{
    return GridRectangleLayout::LocalToInterpolatedCell(GridInverseSwizzle(GetCellSwizzle(), position), GetCellSize(), GetCellGap());
}

AABB Grid::GetBoundsLocal(const Vector3Int& cell) const
{
    const int32_t swizzle = GetCellSwizzle();
    const Vector3f centre = GridRectangleLayout::CellToLocal(Vector3f(float(cell.x), float(cell.y), float(cell.z)), GetCellSize(), GetCellGap());
    return AABB(GridSwizzle(swizzle, centre), GridSwizzle(swizzle, GetCellSize() * 0.5f));
}

// Origin and size are in cells. For origin 0, size 2, cell size 1 and gap 0.5, the centre is 1 *
// 1.5 = 1.5 and the half extent is 2 * 1.5 * 0.5 = 1.5, so the box runs from 0 to 3 and includes
// the trailing gap.
AABB Grid::GetBoundsLocal(const Vector3f& origin, const Vector3f& size) const
{
    const int32_t swizzle = GetCellSwizzle();
    const Vector3f centre = GridRectangleLayout::CellToLocal(origin + size * 0.5f, GetCellSize(), GetCellGap());
    const Vector3f extent = GridRectangleLayout::CellExtentToLocalExtent(size, GetCellSize(), GetCellGap()) * 0.5f;
    return AABB(GridSwizzle(swizzle, centre), GridSwizzle(swizzle, extent));
}

void Grid::SetCellSize(const Vector3f& size)
{
    // A value that is not finite is dropped without a message and the old size stays. Zero and
    // negative sizes are accepted.
    if (!IsFinite(size))
        return;
    m_CellSize = size;
    AnnounceDimensionsChanged();
}

void Grid::SetCellGap(const Vector3f& gap)
{
    if (!IsFinite(gap))
        return;
    m_CellGap = gap;
    AnnounceDimensionsChanged();
}

void Grid::SetCellLayout(int32_t layout)
{
    m_CellLayout = layout;
    AnnounceDimensionsChanged();
}

void Grid::SetCellSwizzle(int32_t swizzle)
{
    m_CellSwizzle = swizzle;
    AnnounceDimensionsChanged();
}

// The grid's own game object hears the message first, then its descendants. Without a game object
// there is no one to tell and nothing happens.
void Grid::AnnounceDimensionsChanged()
{
    GameObject* gameObject = GetGameObjectPtr();
    if (gameObject == nullptr)
        return;
    MessageData data;
    Component::SendMessage(*this, kOnGridDimensionsChanged, data);
    if (Transform* transform = gameObject->GetTransformPtr())
        AnnounceBelow(*transform, data);
}

template<class TransferFunction>
void Grid::Transfer(TransferFunction& transfer)
{
    GridLayout::Transfer(transfer);
    // None of these four fields refers to another object, so a pass that only remaps references
    // can leave them out.
    if constexpr (!IsRemapTransfer<TransferFunction>())
    {
        TransferCellVector(transfer, m_CellSize, "m_CellSize");
        TransferCellVector(transfer, m_CellGap, "m_CellGap");
        transfer.Transfer(m_CellLayout, "m_CellLayout", 0x800001);
        transfer.Transfer(m_CellSwizzle, "m_CellSwizzle", 0x800000);
    }
}

QUARN_IMPLEMENT_OBJECT_SERIALIZE(Grid)
template void Grid::Transfer(DirectWriteTransfer&);
// The template's body is in this source file, so each transfer type used elsewhere has to be
// instantiated here, or linking would fail.
template void Grid::Transfer(TypeTreeGenerateTransfer&);
template void Grid::Transfer(DirectReadTransfer&);
template void Grid::Transfer(TypeTreeReadTransfer&);
template void Grid::Transfer(PPtrRemapTransfer&);
