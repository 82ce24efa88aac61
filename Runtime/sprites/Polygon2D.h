#pragma once

#include "Runtime/math/Vector2.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

// A set of closed paths in a 2D plane, each a list of points: the outline a sprite
// gives its colliders, and the paths the path-based 2D colliders keep.
struct Polygon2D
{
    using Path = dynamic_array<Vector2f>;

    dynamic_array<Path> m_Paths;

    static const char* GetTypeString() { return "Polygon2D"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_Paths, "m_Paths");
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

    // New paths are empty; removed paths are freed.
    void SetPathCount(size_t count)
    {
        while (m_Paths.size() > count)
            m_Paths.pop_back();
        while (m_Paths.size() < count)
            m_Paths.push_back(Path(kMemDynamicArray));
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
        Path& path = m_Paths[size_t(index)];
        path.clear();
        path.reserve(count);
        for (size_t i = 0; i < count; ++i)
            path.push_back(points[i]);
    }

    // One path holding the points.
    void SetPoints(const Vector2f* points, size_t count)
    {
        SetPathCount(1);
        SetPath(0, points, count);
    }

    // One regular polygon of the sides, scaled per axis and moved by the offset.
    void GenerateNGon(int32_t sides, const Vector2f& scale, const Vector2f& offset)
    {
        SetPathCount(1);
        Path& path = m_Paths[0];
        path.clear();
        const float step = 2.0f * 3.1415927f / float(sides > 0 ? sides : 1);
        for (int32_t i = 0; i < sides; ++i)
            path.push_back(Vector2f(std::cos(step * float(i)) * scale.x + offset.x, std::sin(step * float(i)) * scale.y + offset.y));
    }

    // Every point with an infinite or NaN coordinate becomes (0, 0).
    void Sanitize()
    {
        for (Path& path : m_Paths)
            for (Vector2f& point : path)
                if (!std::isfinite(point.x) || !std::isfinite(point.y))
                    point = Vector2f(0.0f, 0.0f);
    }
};
