#include "Runtime/math/Vector4.h"

#include <cstdint>

// Link stand-in for the image-format code's decode values: the answer of usage mode
// 0 for every mode. Weak, so the real definition takes its place once it is linked.
__attribute__((weak)) Vector4f GetTextureDecodeValues(int32_t, bool)
{
    return Vector4f{1.0f, 1.0f, 0.0f, 0.0f};
}
