/*
 * Solves and inverts 3x3 matrices stored as the columns ex, ey and ez, by the determinant rule.
 * The 2D routines read only the upper-left 2x2 block.
 */
#include "Modules/physics2d/engine/b2Math.h"

// A singular matrix has det 0, which is kept: the solutions are then zero.
b2Vec3 b2Matrix3::Solve3(const b2Vec3& b) const
{
    float det = b2Dot(ex, b2Cross(ey, ez));
    if (det != 0.0f)
        det = 1.0f / det;
    return b2Vec3(det * b2Dot(b, b2Cross(ey, ez)), det * b2Dot(ex, b2Cross(b, ez)), det * b2Dot(ex, b2Cross(ey, b)));
}

b2Vec2 b2Matrix3::Solve2(const b2Vec2& b) const
{
    float a11 = ex.x, a12 = ey.x, a21 = ex.y, a22 = ey.y;
    float det = a11 * a22 - a12 * a21;
    if (det != 0.0f)
        det = 1.0f / det;
    // With ex (2, 0), ey (0, 4) and b (2, 4) the determinant is 8 and the solution (1, 1).
    return b2Vec2(det * (a22 * b.x - a12 * b.y), det * (a11 * b.y - a21 * b.x));
}

// The third row and column come out zero, so a product with the result ignores z and has z = 0.
void b2Matrix3::Inverse2(b2Matrix3* out) const
{
    float a = ex.x, b = ey.x, c = ex.y, d = ey.y;
    float det = a * d - b * c;
    if (det != 0.0f)
        det = 1.0f / det;
    out->ex = b2Vec3(det * d, -det * c, 0.0f);
    out->ey = b2Vec3(-det * b, det * a, 0.0f);
    out->ez = b2Vec3(0.0f, 0.0f, 0.0f);
}

void b2Matrix3::SymmetricInverse3(b2Matrix3* out) const
{
    float det = b2Dot(ex, b2Cross(ey, ez));
    if (det != 0.0f)
        det = 1.0f / det;
    // Only the upper triangle is read from here on, so the matrix must be symmetric; the lower
    // entries of the result are copied from their mirrored ones.
    float a11 = ex.x, a12 = ey.x, a13 = ez.x;
    float a22 = ey.y, a23 = ez.y;
    float a33 = ez.z;
    out->ex = b2Vec3(det * (a22 * a33 - a23 * a23), det * (a13 * a23 - a12 * a33), det * (a12 * a23 - a13 * a22));
    out->ey = b2Vec3(out->ex.y, det * (a11 * a33 - a13 * a13), det * (a13 * a12 - a11 * a23));
    out->ez = b2Vec3(out->ex.z, out->ey.z, det * (a11 * a22 - a12 * a12));
}
