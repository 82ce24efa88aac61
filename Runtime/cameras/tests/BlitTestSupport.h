#pragma once

// The drawing side of the blit and filter tests: a null device that keeps what the
// full-target draws hand it (the quad's vertices out of its dynamic vertex buffer, the
// per-draw vectors and textures of the local property sheet, the stereo mode), with
// render targets working, and a fixture that installs it with the built-in copy
// shader registered by name.

#include "Runtime/GfxDevice/DeviceStateBlock.h"
#include "Runtime/GfxDevice/NullGfxDevice.h"
#include "Runtime/objects/tests/GameObjectTestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <string>
#include <utility>
#include <vector>

class Material;
class RenderTexture;
class ScriptMapper;
class Shader;
class Texture2D;

// In a single-pass stereo mode its draws go through the device's state block, as the GL
// device's buffers draws do: each draw the block makes is recorded with the block's eye
// and the eye viewport it was given last.
class RecordingBlitDevice : public NullGfxDevice
{
public:
    RecordingBlitDevice();

    struct Draw
    {
        // The chunk's vertices as floats (stride / 4 per vertex).
        std::vector<float> vertices;
        uint32_t stride = 0;
        uint32_t shaderChannels = 0;
        int32_t stereoMode = 0;
        // The vectors and bound texture ids of the sheet set before the draw, by name.
        std::map<std::string, std::array<float, 4>> vectors;
        std::map<std::string, int32_t> textures;
        RenderSurfaceBase* target = nullptr;
        int32_t cubeFace = -1;
        // The device viewport in force at the draw.
        RectInt viewport = {0, 0, 0, 0};
        // The first range drawn: its first vertex (a byte offset for chunks) and counts.
        uint32_t firstVertexByte = 0;
        uint32_t vertexCount = 0;
        uint32_t indexCount = 0;
        // The GUI clip texture's matrix in force at the draw.
        Matrix4x4f guiClipMatrix = Matrix4x4f::identity;
        // Through the state block: its current eye and the eye viewport last applied
        // (an empty rect when none was).
        int32_t eye = -1;
        RectInt eyeViewport = {0, 0, 0, 0};
    };
    struct Grab
    {
        int x, y, width, height;
    };

    bool IsShaderActive(int) const override { return true; }
    DynamicVertexBuffer* CreateDynamicVertexBuffer() override;
    void SetShaderProperties(const GfxPropertyValues& properties) override;
    void GrabIntoRenderTexture(RenderSurfaceBase*, int x, int y, int width, int height) override { grabs.push_back({x, y, width, height}); }
    void SetWireframe(bool enable) override { m_Wireframe = enable; }
    bool GetWireframe() const override { return m_Wireframe; }
    void SetViewport(const RectInt& rect) override { m_Viewport = rect; }
    RectInt GetViewport() const override { return m_Viewport; }
    void DiscardContents(RenderSurfaceBase* surface) override { discards.push_back(surface); }
    void SurfaceUsageHint(RenderSurfaceBase* surface, uint32_t usage) override { usageHints.push_back({surface, usage}); }
    void DepthSurfaceHint(RenderSurfaceBase* surface) override { depthHints.push_back(surface); }
    void Clear(uint32_t flags, const ColorRGBAf& color, float, uint32_t) override
    {
        clears.push_back({flags, color, GetActiveCubeFace()});
    }

    // The first of the chunk's ranges, when it has any, gives the draw's vertex start and counts.
    void RecordDraw(const float* vertices, uint32_t floatCount, uint32_t stride, uint32_t shaderChannels,
        const DrawBuffersRange* firstRange = nullptr);

    std::vector<Draw> draws;
    std::vector<Grab> grabs;
    std::vector<RenderSurfaceBase*> discards;
    std::vector<std::pair<RenderSurfaceBase*, uint32_t>> usageHints;
    std::vector<RenderSurfaceBase*> depthHints;
    struct Clearing
    {
        uint32_t flags;
        ColorRGBAf color;
        int32_t cubeFace;
    };
    std::vector<Clearing> clears;

private:
    // The state block's client: records the draw being made for each eye it draws.
    class EyeRecorder : public StereoStateClient
    {
    public:
        explicit EyeRecorder(RecordingBlitDevice& device) : m_Device(device) {}
        void SetEyeViewport(const RectInt& rect) override { eyeViewport = rect; }
        void OnScissorRectsChanged(const RectInt[2]) override {}
        void SetEyeScissor(const RectInt&) override {}
        void SetActiveEye(int, bool) override {}
        void ReservedStereoOperation() override {}
        void UploadBuffer(int, const StereoGlobalsImage&) override {}
        void UploadMatrix(int, uint32_t, const Matrix4x4f&) override {}
        void UploadVector(int, uint32_t, const float[4]) override {}
        void Draw(const StereoDrawArguments& arguments, uint8_t instanceMultiplierFlag) override;

        // The draw the state block is drawing, and the eye viewport it last applied.
        const RecordingBlitDevice::Draw* drawing = nullptr;
        RectInt eyeViewport = {0, 0, 0, 0};

    private:
        RecordingBlitDevice& m_Device;
    };

    Draw m_Pending;
    EyeRecorder m_EyeRecorder{*this};
    bool m_Wireframe = false;
    RectInt m_Viewport = {0, 0, 1, 1};
};

// The recording device as main and real device, render targets of every format and
// dimension, the surface map, the default pass context, a script mapper with
// "Hidden/BlitCopy" registered and the error shader in use.
class BlitTest : public GameObjectTest
{
protected:
    void SetUp() override;
    void TearDown() override;

    // A readable RGBA32 texture of the size, uploaded.
    Texture2D* MakeTexture(int width, int height);
    RenderTexture* MakeTarget(int width, int height, int colorFormat = 0);
    // A material of the shader, deleted with the fixture.
    Material* MakeMaterial(Shader* shader);
    template<typename T>
    T* Keep(T* object)
    {
        m_Objects.push_back(object);
        return object;
    }

    RecordingBlitDevice* device = nullptr;
    ScriptMapper* mapper = nullptr;
    Shader* blitShader = nullptr;
    Shader* errorShader = nullptr;

private:
    std::vector<Object*> m_Objects;
};
