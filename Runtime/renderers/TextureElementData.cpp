#include "Runtime/renderers/TextureElementData.h"

#include <cmath>

namespace
{
// Twice the signed area of the projected triangle (u, v) coordinates.
float Cross2(float ax, float ay, float bx, float by, float cx, float cy)
{
    return (bx - ax) * (cy - ay) - (by - ay) * (cx - ax);
}
} // namespace

void ComputeTriangleBarycentric(float out[3], const Vector3f& a, const Vector3f& b, const Vector3f& c, const Vector3f& p)
{
    const Vector3f e1 = b - a;
    const Vector3f e2 = c - a;
    const Vector3f n(e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x);
    const float nx = std::fabs(n.x);
    const float ny = std::fabs(n.y);
    const float nz = std::fabs(n.z);
    // The two coordinates kept: (y, z) without x, (z, x) without y, (x, y) without z,
    // so that each projected area has the sign of the dropped normal component.
    auto project = [&](const Vector3f& v, float& u, float& w) {
        if (nx >= ny && nx >= nz)
        {
            u = v.y;
            w = v.z;
        }
        else if (ny >= nz)
        {
            u = v.z;
            w = v.x;
        }
        else
        {
            u = v.x;
            w = v.y;
        }
    };
    float au, av, bu, bv, cu, cv, pu, pv;
    project(a, au, av);
    project(b, bu, bv);
    project(c, cu, cv);
    project(p, pu, pv);
    const float area = Cross2(au, av, bu, bv, cu, cv);
    out[0] = Cross2(pu, pv, bu, bv, cu, cv) / area;
    out[1] = Cross2(pu, pv, cu, cv, au, av) / area;
    out[2] = 1.0f - out[0] - out[1];
}
