#pragma once

// Shared pieces of the texture tests: a device that records what textures ask of it,
// a fixture that installs it with settable capabilities, and a log capture.

#include "Runtime/GfxDevice/GfxTextureParams.h"
#include "Runtime/GfxDevice/NullGfxDevice.h"
#include "Runtime/threads/Log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Every texture upload, sampler state, deletion and name the device receives.
class RecordingTextureDevice : public NullGfxDevice
{
public:
    struct Upload
    {
        TextureID texture;
        std::vector<uint8_t> bytes;
        int width, height, format, mipCount;
        uint32_t flags;
        int colorSpace;
    };
    struct Params
    {
        TextureID texture;
        GfxTextureParams params;
    };

    void UploadTexture2D(TextureID texture, int, const uint8_t* data, size_t size, int width, int height, int format, int mipCount,
        uint32_t flags, int colorSpace) override
    {
        ++uploadCalls;
        if (recordBytes)
            uploads.push_back({texture, data != nullptr ? std::vector<uint8_t>(data, data + size) : std::vector<uint8_t>(), width, height,
                format, mipCount, flags, colorSpace});
        else
            uploads.push_back({texture, {}, width, height, format, mipCount, flags, colorSpace});
        lastUploadSize = size;
        lastUploadData = data;
    }
    void SetTextureParams(TextureID texture, int, const void* settings) override
    {
        params.push_back({texture, *static_cast<const GfxTextureParams*>(settings)});
    }
    void DeleteTexture(TextureID texture) override { deleted.push_back(texture); }
    // The renderer the uploads see (the null renderer by default).
    void UseRenderer(GfxRendererId renderer) { m_Renderer = renderer; }
    struct External
    {
        TextureID texture;
        intptr_t native;
        int dimension;
    };
    void UpdateExternalTextureFromNative(TextureID texture, intptr_t native, int dimension) override
    {
        externals.push_back({texture, native, dimension});
        NullGfxDevice::UpdateExternalTextureFromNative(texture, native, dimension);
    }
    void SetTextureName(TextureID texture, const char* name) override { names.emplace_back(std::to_string(texture) + ":" + name); }
    void FreeTextureID(TextureID texture) override { freed.push_back(texture); }
    struct SurfaceHook
    {
        const char* kind;
        RenderSurfaceBase* surface;
        int selector;
        bool flag;
        int first, second;
        uint8_t third;
        float fourth;
    };
    void ColorSurfacePoolHook(RenderSurfaceBase* surface, bool flag) override
    {
        surfaceHooks.push_back({"color pool", surface, 0, flag, 0, 0, 0, 0.0f});
    }
    void DepthSurfacePoolHook(RenderSurfaceBase* surface, bool flag) override
    {
        surfaceHooks.push_back({"depth pool", surface, 0, flag, 0, 0, 0, 0.0f});
    }
    void ColorSurfaceReuseHook(RenderSurfaceBase* surface, int first, int second, uint8_t third, float fourth) override
    {
        surfaceHooks.push_back({"color reuse", surface, 0, false, first, second, third, fourth});
    }
    void DepthSurfaceReuseHook(RenderSurfaceBase* surface, int selector, int first, int second, uint8_t third, float fourth) override
    {
        surfaceHooks.push_back({"depth reuse", surface, selector, false, first, second, third, fourth});
    }

    // A device copy: "full", "slice" or "region" with the arguments it had.
    struct Copy
    {
        std::string kind;
        TextureID source;
        int sourceElement, sourceMip, sourceMipCount;
        TextureID destination;
        int destinationElement, destinationMip, destinationMipCount;
        int x, y, width, height, destinationX, destinationY;
    };
    void CopyTexture(TextureID source, TextureID destination) override
    {
        copies.push_back({"full", source, 0, 0, 0, destination, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    }
    void CopyTextureSlice(TextureID source, int sourceElement, int sourceMip, int sourceMipCount, TextureID destination,
        int destinationElement, int destinationMip, int destinationMipCount) override
    {
        copies.push_back({"slice", source, sourceElement, sourceMip, sourceMipCount, destination, destinationElement, destinationMip,
            destinationMipCount, 0, 0, 0, 0, 0, 0});
    }
    void CopyTextureRegion(TextureID source, int sourceElement, int sourceMip, int sourceMipCount, int x, int y, int width, int height,
        TextureID destination, int destinationElement, int destinationMip, int destinationMipCount, int destinationX,
        int destinationY) override
    {
        copies.push_back({"region", source, sourceElement, sourceMip, sourceMipCount, destination, destinationElement, destinationMip,
            destinationMipCount, x, y, width, height, destinationX, destinationY});
    }
    void SetSRGBWrite(bool enable) override
    {
        sRGBWrite = enable;
        sRGBWrites.push_back(enable);
    }
    bool GetSRGBWrite() override { return sRGBWrite; }

    const Upload* FindUpload(TextureID texture) const
    {
        for (const Upload& upload : uploads)
            if (upload.texture == texture)
                return &upload;
        return nullptr;
    }

    bool recordBytes = true;
    int uploadCalls = 0;
    size_t lastUploadSize = 0;
    const uint8_t* lastUploadData = nullptr;
    std::vector<Upload> uploads;
    std::vector<Params> params;
    std::vector<TextureID> deleted;
    std::vector<External> externals;
    std::vector<TextureID> freed;
    std::vector<std::string> names;
    std::vector<SurfaceHook> surfaceHooks;
    std::vector<Copy> copies;
    bool sRGBWrite = false;
    std::vector<bool> sRGBWrites;
};

// Installs a recording device as main and real device; the capabilities are the
// null device's (full non-power-of-two support, every filter) until a test changes
// them. Everything goes back at the end.
class TextureDeviceTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    RecordingTextureDevice* device = nullptr;
};

// Records every logged message while it lives.
class TextureLogCapture
{
public:
    TextureLogCapture();
    ~TextureLogCapture();
    TextureLogCapture(const TextureLogCapture&) = delete;
    TextureLogCapture& operator=(const TextureLogCapture&) = delete;

    const std::vector<std::string>& Messages() const { return m_Messages; }
    // The instance id and mode each message was logged with.
    const std::vector<int32_t>& Objects() const { return m_Objects; }
    const std::vector<int32_t>& Modes() const { return m_Modes; }
    int Count(const std::string& fragment) const;
    void Clear()
    {
        m_Messages.clear();
        m_Objects.clear();
        m_Modes.clear();
    }

private:
    static void Receive(void* self, const LogMessageData& record, LogType type, bool);
    std::vector<std::string> m_Messages;
    std::vector<int32_t> m_Objects;
    std::vector<int32_t> m_Modes;
};

#include "Runtime/objects/Object.h"

// An object's stored form written through the direct writer (its own VirtualTransfer).
std::vector<uint8_t> WriteStoredObject(Object& object);
// Reads `stream` into the object through the direct reader; false when the read ran
// past the stream's end.
bool ReadStoredObject(Object& object, const std::vector<uint8_t>& stream);

// A registered object of a texture class; DeleteObject frees it.
template<typename T>
T* NewTextureTestObject()
{
    return static_cast<T*>(Object::Produce(&T::s_TypeRecord, &T::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
}
