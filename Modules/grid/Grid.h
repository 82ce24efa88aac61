#pragma once

#include "Runtime/math/AABB.h"
#include "Runtime/math/Vector3.h"
#include "Runtime/math/Vector3Int.h"
#include "Runtime/objects/Behaviour.h"

#include <cstdint>

class MessageDescriptor;

// Sent to a grid's GameObject and down its hierarchy (to the first enabled grid below)
// whenever the grid's geometry or enabled state changes; no parameter.
extern MessageDescriptor kOnGridDimensionsChanged;

// Maps integer cells to a GameObject's local space and back, and through its
// Transform to world space. Every conversion goes through the object's own geometry
// queries, so a tilemap (which takes its geometry from the grid above it) answers
// them the same way. Main thread.
class GridLayout : public Behaviour
{
public:
    static TypeRecord s_TypeRecord;
    static constexpr int32_t kClassID = 1742807556;

    GridLayout(MemoryLabel label, CreationMode mode) : Behaviour(label, mode) {}
    ~GridLayout() override = default;
    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    void AddToManager() override {}
    void RemoveFromManager() override {}

    virtual Vector3f GetCellSize() const = 0;
    virtual Vector3f GetCellGap() const = 0;
    virtual int32_t GetCellLayout() const = 0;
    virtual int32_t GetCellSwizzle() const = 0;
    virtual Vector3f CellToLocal(const Vector3Int& cell) const = 0;
    virtual Vector3Int LocalToCell(const Vector3f& position) const = 0;
    virtual Vector3f CellToLocalInterpolated(const Vector3f& cell) const = 0;
    virtual Vector3f LocalToCellInterpolated(const Vector3f& position) const = 0;
    // Local <-> world through the object's own Transform (unchanged without one), and
    // cell <-> world through the local conversions above.
    Vector3f CellToWorld(const Vector3Int& cell) const;
    Vector3Int WorldToCell(const Vector3f& position) const;
    Vector3f LocalToWorld(const Vector3f& position) const;
    Vector3f WorldToLocal(const Vector3f& position) const;
    // The cell's box: centred on the cell's local position (its corner, not its
    // middle), half a cell size wide.
    virtual AABB GetBoundsLocal(const Vector3Int& cell) const = 0;
    // The box of size cells from origin.
    virtual AABB GetBoundsLocal(const Vector3f& origin, const Vector3f& size) const = 0;
    virtual int32_t GetLayoutCellVertexCount() const = 0;
    // GetLayoutCellVertexCount corners, each (x, y, z, 0).
    virtual const float* GetLayoutCellVertices() const = 0;
    virtual Vector3f GetLayoutCellCenter() const = 0;
};

// The one cell layout, rectangles: cells (S + G) apart per axis for a cell size S and
// gap G. Stateless.
namespace GridRectangleLayout
{
Vector3f CellToLocal(const Vector3f& cell, const Vector3f& size, const Vector3f& gap);
// Per axis cell = p / (S + G); an axis whose |S + G| is below 0.0001 gives 0.
Vector3f LocalToInterpolatedCell(const Vector3f& position, const Vector3f& size, const Vector3f& gap);
// floor(v + 0.0001) per axis.
Vector3Int InterpolatedCellToCell(const Vector3f& cell);
Vector3f CellExtentToLocalExtent(const Vector3f& cells, const Vector3f& size, const Vector3f& gap);
int32_t GetCellVertexCount();
const float* GetCellVertices();
Vector3f GetCellCenter();
} // namespace GridRectangleLayout

// The grid: cell size, gap, layout (only 0, rectangles, exists; any value converts as
// 0) and axis swizzle (0 to 5; any other value converts as 0). A change of any of
// them, of the enabled state, or waking announces kOnGridDimensionsChanged.
class Grid final : public GridLayout
{
public:
    static TypeRecord s_TypeRecord;
    static constexpr int32_t kClassID = 156049354;

    Grid(MemoryLabel label, CreationMode mode) : GridLayout(label, mode) {}
    ~Grid() override = default;
    const TypeRecord* GetType() const override { return &s_TypeRecord; }

    // Announces after a fresh creation (mode 0) or modes with the bits 4 or 16; not
    // after a load from a file.
    void Awake(int32_t mode) override;
    // Non-finite size or gap components give (1, 1, 1) and (0, 0, 0), the layout 0, a
    // swizzle outside 0..5 0. Nothing is announced.
    void CheckConsistency() override;
    void Reset() override;
    void SetEnabled(bool value) override;
    void RemoveFromManager() override;
    QUARN_DECLARE_OBJECT_SERIALIZE()

    Vector3f GetCellSize() const override { return m_CellSize; }
    Vector3f GetCellGap() const override { return m_CellGap; }
    int32_t GetCellLayout() const override { return m_CellLayout; }
    int32_t GetCellSwizzle() const override { return m_CellSwizzle; }
    Vector3f CellToLocal(const Vector3Int& cell) const override;
    Vector3Int LocalToCell(const Vector3f& position) const override;
    Vector3f CellToLocalInterpolated(const Vector3f& cell) const override;
    Vector3f LocalToCellInterpolated(const Vector3f& position) const override;
    AABB GetBoundsLocal(const Vector3Int& cell) const override;
    AABB GetBoundsLocal(const Vector3f& origin, const Vector3f& size) const override;
    int32_t GetLayoutCellVertexCount() const override { return GridRectangleLayout::GetCellVertexCount(); }
    const float* GetLayoutCellVertices() const override { return GridRectangleLayout::GetCellVertices(); }
    Vector3f GetLayoutCellCenter() const override { return GridRectangleLayout::GetCellCenter(); }

    // A size or gap with a non-finite component is refused silently. Every setter
    // announces, even when the value is the same.
    void SetCellSize(const Vector3f& size);
    void SetCellGap(const Vector3f& gap);
    void SetCellLayout(int32_t layout);
    void SetCellSwizzle(int32_t swizzle);

    // Sends kOnGridDimensionsChanged to this GameObject, then down the hierarchy,
    // skipping every child whose first grid is enabled and everything below it.
    void AnnounceDimensionsChanged();

private:
    // Reset's values until Reset or a read sets them.
    Vector3f m_CellSize = Vector3f(1.0f, 1.0f, 1.0f);
    Vector3f m_CellGap = Vector3f(0.0f, 0.0f, 0.0f);
    int32_t m_CellLayout = 0;
    int32_t m_CellSwizzle = 0;
};
