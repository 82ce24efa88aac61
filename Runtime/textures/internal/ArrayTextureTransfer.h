/*
 * Transfers the fields and pixel bytes the layered textures share, one template serving both
 * directions. Reading takes the settings first and the byte count after them, and keeps pixel
 * bytes only once AcceptStoredImage has matched the two; writing sends the bytes the object holds,
 * or a count of zero.
 */
#pragma once

// The shared tail of the layered textures' stored form, for their Transfer functions
// (ArrayTexture::TransferImageData); included by their sources only.

#include "Runtime/textures/ArrayTexture.h"
#include "Runtime/serialization/core/TransferFlags.h"

#include <cstdint>
#include <cstring>

template<class TransferFunction>
void ArrayTexture::TransferImageData(TransferFunction& transfer, const char* name, bool hasColorSpace)
{
    uint32_t storedSize = uint32_t(m_DataSize);
    transfer.Transfer(storedSize, "m_DataSize", 0x10);
    transfer.Transfer(m_TextureSettings, "m_TextureSettings");
    if (hasColorSpace)
        transfer.Transfer(m_ColorSpace, "m_ColorSpace");
    bool readable = m_IsReadable;
    transfer.Transfer(readable, "m_IsReadable");
    if constexpr (TransferFunction::IsReading())
    {
        // Goes through a byte so that a stored value other than 0 or 1, say 2, still becomes a
        // plain true.
        uint8_t byte = 0;
        memcpy(&byte, &readable, 1);
        m_IsReadable = byte != 0;
    }
    transfer.Align();

    if constexpr (TransferFunction::IsReading())
    {
        const bool skip = !GetIsReadable() && (transfer.GetFlags() & kBuiltinResourceFile) == 0;
        uint32_t byteCount = 0;
        transfer.TransferTypeless(&byteCount, "image data", 0x1);
        FreePixelData();
        DeleteDeviceTexture();
        // The stored sizes must describe the bytes (or no bytes, for a streamed
        // texture); anything else drops the CPU copy.
        if (!AcceptStoredImage(storedSize, byteCount))
        {
            LogStoredImageMismatch(name, byteCount);
            // The count is still passed on, with no destination, so that the streaming info behind
            // the bytes is read from its right place.
            transfer.TransferTypelessData(byteCount, nullptr);
        }
        else
        {
            // An empty image of a readable texture still gets a block, of the slack bytes alone.
            if (byteCount > 0 || !skip)
                m_PixelData = AllocatePixelData(uint64_t(byteCount) + GetSlackBytes());
            m_DataSize = m_PixelData != nullptr ? byteCount : 0;
            transfer.TransferTypelessData(byteCount, m_PixelData);
        }
        m_TexelSizeX = 1.0f / float(GetDataWidth());
        m_TexelSizeY = 1.0f / float(GetDataHeight());
    }
    else
    {
        uint32_t byteCount = m_PixelData != nullptr ? uint32_t(m_DataSize) : 0;
        transfer.TransferTypeless(&byteCount, "image data", 0x1);
        transfer.TransferTypelessData(byteCount, m_PixelData);
    }
    transfer.TransferStreamingInfo(m_StreamData, "m_StreamData");
}
