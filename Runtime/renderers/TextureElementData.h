#pragma once

#include "Runtime/math/Vector3.h"

#include <cstdint>

class Texture;

// The start of the CPU image data of one element (slice or face) of a texture and the
// texture's pixel format, for the CPU-side texture copies: null and -1 for null or a
// class without CPU element data; a 2D texture's pixel data is made private first
// (null data when it keeps none); an array's slice; a volume's start whatever the
// element. Main thread.
void GetTextureElementData(Texture* texture, int32_t element, uint8_t*& data, int32_t& format);

// The barycentric weights of p for the corners a, b, c of a non-degenerate triangle,
// computed in the plane that drops the axis along which the triangle's normal is
// largest (ties prefer x, then y); a point off the plane gets the weights of its
// projection along that axis.
void ComputeTriangleBarycentric(float out[3], const Vector3f& a, const Vector3f& b, const Vector3f& c, const Vector3f& p);
