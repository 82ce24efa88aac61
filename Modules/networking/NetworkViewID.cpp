/*
 * Packs a view ID into 16 or 32 bits and unpacks it again. The leading bits choose the form, and
 * the reader learns from them which fields follow, so both functions must keep the same widths in
 * the same order. The writer tries the narrow forms before the wide ones.
 */
#include "Modules/networking/NetworkViewID.h"

#include "Modules/networking/kit/BitStream.h"

namespace networking
{
bool WriteCompactViewID(BitStream& stream, const NetworkViewID& viewID)
{
    const uint32_t prefix = uint32_t(viewID.levelPrefix);
    const bool scene = viewID.kind == 1;
    // Two form bits, 4 of prefix and 10 of number make 16. Scene number 1000 with prefix 3 fits;
    // with prefix 16 it needs the 32-bit form.
    if (scene && viewID.id < 1024 && prefix < 16)
    {
        stream.WriteBool(false);
        stream.WriteBool(false);
        stream.WriteCompressedBits(prefix, 4);
        stream.WriteCompressedBits(viewID.id, 10);
        return true;
    }
    // The level prefix of an allocated ID is not sent, so it reads back as 0.
    if (!scene && viewID.id < 16384)
    {
        stream.WriteBool(false);
        stream.WriteBool(true);
        stream.WriteCompressedBits(viewID.id, 14);
        return true;
    }
    if (scene && viewID.id < 16384 && prefix < 32768)
    {
        stream.WriteBool(true);
        stream.WriteBool(false);
        stream.WriteBool(false);
        stream.WriteCompressedBits(prefix, 15);
        stream.WriteCompressedBits(viewID.id, 14);
        return true;
    }
    if (!scene && viewID.id < (1u << 29))
    {
        stream.WriteBool(true);
        stream.WriteBool(false);
        stream.WriteBool(true);
        stream.WriteCompressedBits(viewID.id, 29);
        return true;
    }
    return false;
}

bool ReadCompactViewID(BitStream& stream, NetworkViewID& viewID)
{
    viewID = NetworkViewID();
    // Both narrow forms are exactly 16 bits, so this one check covers every read up to the wide
    // forms.
    if (stream.GetNumberOfUnreadBits() < 16)
        return false;
    bool wide = false;
    bool second = false;
    stream.ReadBool(wide);
    stream.ReadBool(second);
    uint32_t prefix = 0;
    uint32_t number = 0;
    if (!wide)
    {
        if (second)
            stream.ReadCompressedBits(number, 14);
        else
        {
            stream.ReadCompressedBits(prefix, 4);
            stream.ReadCompressedBits(number, 10);
        }
        viewID.kind = second ? 0 : 1;
        viewID.levelPrefix = int32_t(prefix);
        viewID.id = number;
        return true;
    }
    // Two bits are already read: 30 more complete a 32-bit form, 62 a 64-bit one. Failing here
    // still leaves the zero ID, as the kind is set afterwards.
    if (stream.GetNumberOfUnreadBits() < (second ? 62u : 30u))
        return false;
    bool allocated = false;
    stream.ReadBool(allocated);
    viewID.kind = allocated ? 0 : 1;
    if (second)
        return true;
    if (allocated)
        stream.ReadCompressedBits(number, 29);
    else
    {
        stream.ReadCompressedBits(prefix, 15);
        stream.ReadCompressedBits(number, 14);
    }
    viewID.levelPrefix = int32_t(prefix);
    viewID.id = number;
    return true;
}
} // namespace networking
