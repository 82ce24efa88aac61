/*
 * Maps capability bits to a shader level and recognises array uniform names. Full masks first
 * raise an index into the level table; looser bit tests then raise it further, starting from the
 * index reached. A match for the top level returns at once.
 */
#include "Runtime/GfxDevice/ShaderLevel.h"

#include <cstring>

int32_t ShaderLevelFromCapabilityBits(uint32_t b)
{
    static const int32_t kLevels[8] = {20, 25, 30, 35, 40, 45, 46, 50};
    auto has = [b](uint32_t mask) { return (b & mask) == mask; };
    int level;
    if (has(0x21))
        level = 1;
    else
        level = (b & 0x1) != 0 ? 0 : -1;
    if (has(0xE3))
        level = 2;
    if (has(0xFF7))
        level = 3;
    bool skipStep4 = false;
    if (has(0x1FF7))
    {
        if (has(0x3DFF7))
            return kLevels[7];
        level = 4;
        skipStep4 = true;
    }
    if (!skipStep4)
    {
        if (has(0x3DFF7))
            return kLevels[7];
        if (has(0xCFF7))
            level = 5;
    }
    bool toStep8 = false;
    if (has(0x31FF7))
    {
        if (has(0x24000))
            return kLevels[7];
        level = 6;
        toStep8 = true;
    }
    if (!toStep8)
    {
        if (has(0x24000))
            return kLevels[7];
        // The chain of single-bit raises, entered at the link for the level so far.
        if (level == 7)
            return kLevels[7];
        if (level != 6)
        {
            // The entry is fixed up front, so a missing lower link does not stop a higher one:
            // 0x1021 starts at index 1 and 0x1000 alone takes it to 4, level 40.
            const int entry = level <= 1 ? 1 : level;
            if (entry <= 1 && (b & 0x10) != 0)
                level = 2;
            if (entry <= 2 && (b & 0xC00) != 0)
                level = 3;
            if (entry <= 3 && (b & 0x1000) != 0)
                level = 4;
            if (entry <= 4 && (b & 0x4000) != 0)
                level = 5;
            if (entry <= 5 && (b & 0x20000) != 0)
            {
                if ((b & 0x40000) != 0)
                    return kLevels[7];
                level = 6;
            }
        }
    }
    if ((b & 0x40000) != 0)
        return kLevels[7];
    // Zero bits arrive here as -1, which cannot index the table, and answer 30.
    if (level == -1)
        level = 2;
    return kLevels[level];
}

bool IsArrayUniformName(const char* name, size_t length, int elementCount, bool* outFirstElement)
{
    // The fourth byte compared is the terminator, so name[length] must be readable.
    const bool firstElement = length > 3 && memcmp(name + length - 3, "[0]", 4) == 0;
    if (outFirstElement != nullptr)
        *outFirstElement = firstElement;
    return elementCount > 1 || firstElement;
}
