#pragma once

#include "Runtime/GfxDevice/TextureFormat.h"

#include <cstddef>
#include <cstdint>

// Reads PNG or JPG images into caller-provided pixel memory, 8 bits per channel,
// through a read callback. Errors never escape: the libraries' fatal errors long-jump
// back into the decoder, which then is failed with width and height 0 (check IsFailed
// after Open and after ReadImage). A decoder lives for one decode on one thread; a
// failed decoder stays failed.
class ImageDecoder
{
public:
    // Delivers up to count bytes into buffer; returns how many it delivered.
    typedef size_t (*ReadFunction)(void* source, void* buffer, size_t count);

    struct MemorySource
    {
        const uint8_t* data;
        size_t remaining;
    };

    ImageDecoder() = default;
    virtual ~ImageDecoder() = default;
    ImageDecoder(const ImageDecoder&) = delete;
    ImageDecoder& operator=(const ImageDecoder&) = delete;

    // Keeps the source and reads the header.
    void Open(void* source, ReadFunction read);
    // Decodes from memory that stays valid for the decoder's life; null data fails.
    void OpenMemory(const void* data, size_t size);
    // Writes height rows of width pixels, row r at destination + r × rowBytes (the
    // file's first row last when flip is set). Formats: PNG RGBA32, ARGB32, BGRA32;
    // JPG RGB24, RGBA32, ARGB32, BGR24, BGRA32; others fail and write nothing.
    virtual void ReadImage(void* destination, int32_t rowBytes, bool flip, TextureFormat format) = 0;

    // Bytes from the source through the read function (the libraries' read callbacks).
    size_t ReadSource(void* buffer, size_t count) { return m_Read(m_Source, buffer, count); }

    bool IsFailed() const { return m_Failed; }
    uint32_t GetWidth() const { return m_Width; }
    uint32_t GetHeight() const { return m_Height; }

protected:
    virtual void ReadHeader() = 0;
    void Fail();

    bool m_Failed = false;
    uint32_t m_Width = 0;
    uint32_t m_Height = 0;
    void* m_Source = nullptr;
    ReadFunction m_Read = nullptr;
    MemorySource m_MemorySource = {nullptr, 0};
    void* m_LibraryState1 = nullptr;
    void* m_LibraryState2 = nullptr;
};

size_t ReadFromMemorySource(void* memorySource, void* buffer, size_t count);

// libpng 1.6; CRC errors are ignored unless strict.
class PNGImageDecoder : public ImageDecoder
{
public:
    ~PNGImageDecoder() override;
    void ReadImage(void* destination, int32_t rowBytes, bool flip, TextureFormat format) override;

protected:
    void ReadHeader() override;

private:
    void DestroyLibraryState();
    bool m_StrictCRC = false;
};

// libjpeg-turbo, API 62. The decompressor is released at the end of ReadImage.
class JPGImageDecoder : public ImageDecoder
{
public:
    ~JPGImageDecoder() override;
    void ReadImage(void* destination, int32_t rowBytes, bool flip, TextureFormat format) override;

protected:
    void ReadHeader() override;

private:
    void DestroyLibraryState();
};
