#pragma once

#include <cstdint>

class Texture;

// The start of the CPU image data of one element (slice or face) of a texture and the
// texture's pixel format, for the CPU-side texture copies: null and -1 for null or a
// class without CPU element data; a 2D texture's pixel data is made private first
// (null data when it keeps none); an array's slice; a volume's start whatever the
// element. The caller keeps the element within the texture. Main thread.
void GetTextureElementData(Texture* texture, int32_t element, uint8_t*& data, int32_t& format);
