#pragma once

#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/math/Matrix4x4.h"

#include <cstdint>

class GfxDevice;

// Stereo matrix kinds, indices into the built-in matrix names: 0
// "glstate_matrix_projection", 1 "quarn_MatrixV", 3 "quarn_MatrixVP" (read only,
// derived), 4 "quarn_WorldToCamera", 5 "quarn_CameraToWorld", 16
// "quarn_CameraProjection", 17 "quarn_CameraInvProjection".
enum StereoMatrixKind : int32_t
{
    kStereoMatrixProjection = 0,
    kStereoMatrixView = 1,
    kStereoMatrixViewProjection = 3,
    kStereoMatrixWorldToCamera = 4,
    kStereoMatrixCameraToWorld = 5,
    kStereoMatrixCameraProjection = 16,
    kStereoMatrixCameraInvProjection = 17,
    // The older names of kinds 4, 5, 16 and 17.
    kStereoMatrixKind4 = kStereoMatrixWorldToCamera,
    kStereoMatrixKind5 = kStereoMatrixCameraToWorld,
    kStereoMatrixKind16 = kStereoMatrixCameraProjection,
    kStereoMatrixKind17 = kStereoMatrixCameraInvProjection,
};

// Eye 0 left, 1 right; 2 both eyes at once (buffer image 0, eye slot 0).
constexpr int kStereoEyeBoth = 2;

// The CPU image of one of the built-in stereo constant buffers "QuarnStereoGlobals"
// (image 0, both eyes) and "QuarnStereoGlobals_LeftRight" (image 1, one eye at a
// time): byte offsets of each pair of column-major matrices (eye 0, then eye 1 64
// bytes on), the camera positions (float4, w = 1, 16 bytes apart), and 32 bytes at
// the end that only whole-image copies touch.
namespace StereoGlobals
{
constexpr const char* kBufferName = "QuarnStereoGlobals";
constexpr const char* kLeftRightBufferName = "QuarnStereoGlobals_LeftRight";
constexpr uint32_t kSize = 1088;
constexpr uint32_t kProjection = 0;
constexpr uint32_t kView = 128;
constexpr uint32_t kInverseView = 256;
constexpr uint32_t kViewProjection = 384;
constexpr uint32_t kCameraProjection = 512;
constexpr uint32_t kCameraInvProjection = 640;
constexpr uint32_t kWorldToCamera = 768;
constexpr uint32_t kCameraToWorld = 896;
constexpr uint32_t kCameraPosition = 1024;
}

struct alignas(16) StereoGlobalsImage
{
    uint8_t bytes[StereoGlobals::kSize];
};

// One buffers draw as the device was asked for it, handed through the state block to
// its client unchanged (once, or once per eye), with what the back end prepared for it
// (its vertex input, say), which only that back end reads.
struct StereoDrawArguments
{
    GfxBuffer* indexBuffer = nullptr;
    uint32_t indexStride = 2;
    const VertexStreamSource* streams = nullptr;
    int streamCount = 0;
    const DrawBuffersRange* ranges = nullptr;
    int rangeCount = 0;
    VertexDeclaration* declaration = nullptr;
    uint32_t requiredChannels = 0;
    const void* prepared = nullptr;
};

// What a back end does with the block's stereo changes. The block owns none: a device
// without stereo keeps the null client, whose operations do nothing. The fifth
// operation is never called by the block. Not deleted through this interface.
class StereoStateClient
{
public:
    // The eye's viewport and scissor rectangles, applied without becoming the device's.
    virtual void SetEyeViewport(const RectInt& rect) = 0;
    virtual void OnScissorRectsChanged(const RectInt rects[2]) = 0;
    virtual void SetEyeScissor(const RectInt& rect) = 0;
    virtual void SetActiveEye(int eye, bool switching) = 0;
    virtual void ReservedStereoOperation() = 0;
    virtual void UploadBuffer(int buffer, const StereoGlobalsImage& image) = 0;
    virtual void UploadMatrix(int buffer, uint32_t offset, const Matrix4x4f& matrix) = 0;
    virtual void UploadVector(int buffer, uint32_t offset, const float value[4]) = 0;
    virtual void Draw(const StereoDrawArguments& arguments, uint8_t instanceMultiplierFlag) = 0;

protected:
    ~StereoStateClient() = default;
};

class NullStereoStateClient : public StereoStateClient
{
public:
    void SetEyeViewport(const RectInt&) override {}
    void OnScissorRectsChanged(const RectInt[2]) override {}
    void SetEyeScissor(const RectInt&) override {}
    void SetActiveEye(int, bool) override {}
    void ReservedStereoOperation() override {}
    void UploadBuffer(int, const StereoGlobalsImage&) override {}
    void UploadMatrix(int, uint32_t, const Matrix4x4f&) override {}
    void UploadVector(int, uint32_t, const float[4]) override {}
    void Draw(const StereoDrawArguments&, uint8_t) override {}
};

// The one null client of the process, the default client of every block.
StereoStateClient& GetNullStereoStateClient();

// What a device needs to render both eyes of a stereo view: the images of the two
// stereo constant buffers, a saved copy of image 1, per-eye viewport and scissor
// rects, the per-eye matrices as the device sees them and the eye being rendered.
// Every change is passed to the client. Used on the device's thread only.
class DeviceStateBlock
{
public:
    // The device-side matrix pairs, in block order.
    enum EyeMatrix
    {
        kEyeDeviceProjection,
        kEyeView,
        kEyeUnused,
        kEyeViewProjection,
        kEyeCameraProjection,
        kEyeCameraInvProjection,
        kEyeWorldToCamera,
        kEyeCameraToWorld,
        kEyeRawProjection,
        kEyeMatrixCount
    };

    DeviceStateBlock();

    // Zeroes both images, the saved copy and the rects; the null client, no device,
    // single-pass stereo off, instance multiplier flag 1. Matrices, the current eye
    // and the saved flag stay.
    void Reset();
    // A non-null client replaces the current one. Tells the device (its stereo
    // initialise hook with 0, both eyes active) and selects eye 2.
    void Initialize(StereoStateClient* client, GfxDevice* device);
    void CopyFrom(const DeviceStateBlock& other);

    // Kinds 0, 1, 4, 5, 16 and 17; any other logs the set error and the
    // invalid-parameter error and stores nothing. In single-pass stereo a matrix for
    // eye 2, of any supported kind, also becomes the view of both eyes.
    void SetStereoMatrix(int eye, int kind, const Matrix4x4f& matrix);
    // Kinds 0 (as passed in, not device-adjusted), 1, 3, 4, 5, 16, 17; any other logs
    // the get error and leaves out untouched.
    void GetStereoMatrix(int eye, int kind, Matrix4x4f& out) const;
    // The eye's view-projection, device side and (unless skipUpload) in its image.
    void UpdateStereoMatrices(int eye, bool skipUpload = false);

    void SetStereoViewport(int eye, const RectInt& rect, bool deferApply);
    const RectInt& GetStereoViewport(int eye) const { return m_ViewportRects[EyeSlot(eye)]; }
    void SetStereoScissorRects(const RectInt rects[2]);
    const RectInt& GetScissorRect(int eye) const { return m_ScissorRects[EyeSlot(eye)]; }

    void SaveBuiltinParameters();
    // Image 1 := the saved copy, uploaded to buffer 1, whether or not a save came first.
    void RestoreBuiltinParameters();
    bool HasSavedBuiltinParameters() const { return m_BuiltinsSaved != 0; }

    // The other eye (eye 2 becomes 0): its viewport, its scissor when scissoring is
    // on, then the client's active eye.
    void SwitchEye();
    // The client's draws by the device's stereo mode: 0 (none) and 3 (multi-view) one
    // plain draw; 2 (instancing) one draw with the instance multiplier flag, whose
    // client draws every instance once per eye; 1 (one pass per eye) the current eye's
    // draw and, after switching, the other eye's, each only while that eye is active
    // (one plain draw when a plug-in covers both eyes itself); other modes none.
    void DrawStereo(const StereoDrawArguments& arguments);

    // The device's current mono matrices straight to buffer 0 (image 0 unchanged).
    void UploadMonoProjection();
    void UploadMonoViewMatrices();
    void UploadMonoViewProjection();
    void UploadMonoProjectionAndViewProjection();

    void SetClient(StereoStateClient* client) { m_Client = client; }
    StereoStateClient* GetClient() const { return m_Client; }
    void SetDevice(GfxDevice* device) { m_Device = device; }
    void SetSinglePassStereo(bool enabled) { m_SinglePassStereo = enabled ? 1 : 0; }
    bool IsSinglePassStereo() const { return m_SinglePassStereo != 0; }
    int GetCurrentEye() const { return m_CurrentEye; }
    uint8_t GetInstanceMultiplierFlag() const { return m_InstanceMultiplierFlag; }
    const StereoGlobalsImage& GetBufferImage(int i) const { return m_BufferImages[i]; }
    void SetBufferImage(int i, const StereoGlobalsImage& image) { m_BufferImages[i] = image; }
    const StereoGlobalsImage& GetSavedImage() const { return m_SavedImage; }
    void SetSavedImage(const StereoGlobalsImage& image) { m_SavedImage = image; }
    const Matrix4x4f& GetEyeMatrix(EyeMatrix which, int eye) const { return m_EyeMatrices[which][EyeSlot(eye)]; }

private:
    static int EyeSlot(int eye) { return eye == 1 ? 1 : 0; }
    GfxDevice* ProjectionDevice() const;
    void AdjustProjection(Matrix4x4f& projection) const;
    void StoreDeviceSide(int eye, int kind, const Matrix4x4f& matrix);
    void UploadStereoMatrix(int eye, int kind, const Matrix4x4f& matrix);
    void WriteMatrix(int image, uint32_t offset, const Matrix4x4f& matrix);
    Matrix4x4f ReadMatrix(int image, uint32_t offset) const;

    StereoGlobalsImage m_BufferImages[2];
    StereoGlobalsImage m_SavedImage;
    RectInt m_ViewportRects[2];
    RectInt m_ScissorRects[2];
    Matrix4x4f m_EyeMatrices[kEyeMatrixCount][2];
    int32_t m_CurrentEye = kStereoEyeBoth;
    StereoStateClient* m_Client;
    GfxDevice* m_Device = nullptr;
    uint8_t m_SinglePassStereo = 0;
    uint8_t m_BuiltinsSaved = 0;
    uint8_t m_InstanceMultiplierFlag = 1;
};

// The fixed-depth matrix stack behind the immediate-mode push and pop of the
// projection, view and world matrices: 16 entries, the base entry never popped.
// Overflow and underflow log an error and change nothing.
class MatrixStack
{
public:
    static constexpr int kMaxDepth = 16;

    MatrixStack() = default;

    // A copy of the top on top.
    void Push();
    // The current top takes the matrix and a new top goes on, keeping whatever its
    // entry last held until it is written.
    void PushMatrix(const Matrix4x4f& matrix);
    void Pop();
    void SetTop(const Matrix4x4f& matrix) { m_Entries[m_Depth - 1] = matrix; }
    void LoadIdentity() { m_Entries[m_Depth - 1].SetIdentity(); }
    // top := top x matrix.
    void MultMatrix(const Matrix4x4f& matrix);
    Matrix4x4f& GetTop() { return m_Entries[m_Depth - 1]; }
    const Matrix4x4f& GetTop() const { return m_Entries[m_Depth - 1]; }
    const Matrix4x4f& GetEntry(int i) const { return m_Entries[i]; }
    int GetDepth() const { return m_Depth; }

private:
    Matrix4x4f m_Entries[kMaxDepth];
    int32_t m_Depth = 1;
};
