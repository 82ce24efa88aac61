/*
 * Answers size and validity questions about format numbers from fixed lists, holding no state.
 */
#include "Runtime/textures/TextureFormat.h"

uint32_t GetBytesPerPixel(TextureFormat format)
{
    switch (format)
    {
        case 1: case 63: case 1001: return 1;
        case 2: case 7: case 9: case 13: case 15: case 21: case 62: case 1002: return 2;
        case 3: case 8: return 3;
        case 4: case 5: case 14: case 16: case 18: case 22: case 1000: return 4;
        case 17: case 19: return 8;
        case 23: return 12;
        case 6: case 20: return 16;
        default: return 0;
    }
}

bool IsValidTextureFormat(TextureFormat format)
{
    // The gap 37-40 is rejected, and so are 1000-1002, although GetBytesPerPixel gives those
    // sizes.
    return (format >= 1 && format <= 36) || (format >= 41 && format <= 65);
}
