#pragma once

#include "Runtime/math/Vector2.h"
#include "Runtime/serialization/core/SerializeTraits.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <utility>

class Sprite;

// Transfers a point array; in the type tree its element is a math node (meta flag
// 0x200000, which x and y inherit). The other transfers move it as any array.
template<class TransferFunction>
void TransferPointArray(TransferFunction& transfer, dynamic_array<Vector2f>& points, const char* name, uint32_t metaFlags = 0)
{
    if constexpr (TransferFunction::IsGeneratingTypeTree())
    {
        transfer.BeginTransfer(name, CommonString::Vector(), &points, metaFlags);
        int32_t size = 0;
        transfer.BeginArrayTransfer(CommonString::Array(), CommonString::Array(), &size, 0);
        Vector2f element;
        transfer.Transfer(element, CommonString::Data(), 0x200000);
        transfer.EndArrayTransfer();
        transfer.EndTransfer();
    }
    else
        transfer.Transfer(points, name, metaFlags);
}

// A set of closed paths in a 2D plane, each a list of points: the outline a sprite
// gives its colliders, and the paths the path-based 2D colliders keep.
struct Polygon2D
{
    using Path = dynamic_array<Vector2f>;

    // The polygon's label is its path list's; every operation leaves each path under it.
    dynamic_array<Path> m_Paths;

    Polygon2D() = default;
    // A copy takes the source's paths and points but keeps its own label: a new
    // polygon the default one, an assigned polygon the label it had.
    Polygon2D(const Polygon2D& other) { CopyPathsFrom(other); }
    Polygon2D& operator=(const Polygon2D& other)
    {
        if (this != &other)
            CopyPathsFrom(other);
        return *this;
    }
    // A new polygon takes over the paths with their label; an assigned one takes them
    // over only under the same label, else it copies them.
    Polygon2D(Polygon2D&& other) noexcept = default;
    Polygon2D& operator=(Polygon2D&& other)
    {
        if (this == &other)
            return *this;
        if (other.m_Paths.get_memory_label() == m_Paths.get_memory_label())
            m_Paths = std::move(other.m_Paths);
        else
            CopyPathsFrom(other);
        return *this;
    }

    static const char* GetTypeString() { return "Polygon2D"; }
    // Each path's points are math nodes of the type tree (TransferPointArray).
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        if constexpr (TransferFunction::IsGeneratingTypeTree())
        {
            transfer.BeginTransfer("m_Paths", CommonString::Vector(), &m_Paths, 0);
            int32_t size = 0;
            transfer.BeginArrayTransfer(CommonString::Array(), CommonString::Array(), &size, 0);
            Path path;
            TransferPointArray(transfer, path, CommonString::Data());
            transfer.EndArrayTransfer();
            transfer.EndTransfer();
        }
        else
        {
            transfer.Transfer(m_Paths, "m_Paths");
            // The reader makes each path under the default array label: it goes under
            // the list's.
            if constexpr (TransferFunction::IsReading())
                for (Path& path : m_Paths)
                    path.set_memory_label(m_Paths.get_memory_label());
        }
    }

    size_t GetPathCount() const { return m_Paths.size(); }
    const Path& GetPath(size_t index) const { return m_Paths[index]; }
    size_t GetTotalPointCount() const
    {
        size_t total = 0;
        for (const Path& path : m_Paths)
            total += path.size();
        return total;
    }

    // New paths are empty, under the label of the path list; removed paths are freed.
    // A negative count changes nothing.
    void SetPathCount(int64_t count)
    {
        if (count < 0)
            return;
        while (m_Paths.size() > size_t(count))
            m_Paths.pop_back();
        while (m_Paths.size() < size_t(count))
            m_Paths.push_back(Path(m_Paths.get_memory_label()));
    }

    // Index 0 of an empty polygon makes the first path; an index outside the paths
    // logs an error and changes nothing.
    void SetPath(int64_t index, const Vector2f* points, size_t count)
    {
        if (index == 0 && m_Paths.empty())
            SetPathCount(1);
        if (index < 0 || size_t(index) >= m_Paths.size())
        {
            LogMessage("Failed setting path. Index is out of bounds.", 0, "", __LINE__, 1, 0);
            return;
        }
        // The path's storage goes; the copy is made under the polygon's label, exactly
        // as large as the points, before the old storage is freed (the points may lie
        // in it). A path set from its own points keeps them.
        Path& path = m_Paths[size_t(index)];
        if (points == path.data() && count == path.size())
        {
            path.set_memory_label(m_Paths.get_memory_label());
            return;
        }
        Path copy(m_Paths.get_memory_label());
        copy.assign(points, points + count);
        path.swap(copy);
    }

    // One path holding the points.
    void SetPoints(const Vector2f* points, size_t count)
    {
        SetPathCount(1);
        SetPath(0, points, count);
    }

    // One path of pointCount points on the ellipse, the first straight above the centre
    // and the others counter-clockwise (the angle accumulated in single precision). 0
    // points give one empty path; a negative count changes nothing.
    void CreateEllipse(int32_t pointCount, const Vector2f& radius, const Vector2f& center)
    {
        if (pointCount < 0)
            return;
        SetPathCount(0);
        SetPathCount(1);
        Path& path = m_Paths[0];
        path.reserve(size_t(pointCount));
        const float step = 6.2831855f / float(pointCount > 0 ? pointCount : 1);
        float angle = 0.0f;
        for (int32_t i = 0; i < pointCount; ++i)
        {
            path.push_back(Vector2f(center.x - std::sin(angle) * radius.x, center.y + std::cos(angle) * radius.y));
            angle += step;
        }
    }

    // Path 0 gets the square (-1, -1), (1, -1), (1, 1), (-1, 1) appended (callers use it
    // on an empty polygon).
    void SetUnitSquare()
    {
        SetPathCount(1);
        Path& path = m_Paths[0];
        path.reserve(path.size() + 4);
        path.push_back(Vector2f(-1.0f, -1.0f));
        path.push_back(Vector2f(1.0f, -1.0f));
        path.push_back(Vector2f(1.0f, 1.0f));
        path.push_back(Vector2f(-1.0f, 1.0f));
    }

    // Every point with an infinite or NaN coordinate becomes (0, 0); counts stay.
    void RemoveNonFinite()
    {
        for (Path& path : m_Paths)
            for (Vector2f& point : path)
                if (!std::isfinite(point.x) || !std::isfinite(point.y))
                    point = Vector2f(0.0f, 0.0f);
    }

    // The sprite's physics shapes as paths, in order, or without any the outline the
    // sprite generates from its texture's alpha (Sprite::GenerateOutline, extrude 0);
    // then offset is added to every point unless it is exactly (0, 0).
    void CreateFromSprite(const Sprite& sprite, const Vector2f& offset, uint8_t alphaThreshold, bool holeDetection, float detail);

private:
    void CopyPathsFrom(const Polygon2D& other)
    {
        SetPathCount(int64_t(other.m_Paths.size()));
        for (size_t i = 0; i < other.m_Paths.size(); ++i)
            SetPath(int64_t(i), other.m_Paths[i].data(), other.m_Paths[i].size());
    }
};
