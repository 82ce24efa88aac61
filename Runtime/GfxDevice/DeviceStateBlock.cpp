/*
 * Keeps the per-eye matrices, viewports and scissors of stereo rendering, mirrors them in constant
 * buffer images and passes them on to a client that uploads and draws. A matrix set through
 * SetStereoMatrix goes first into m_EyeMatrices, which GetStereoMatrix reads, and then into an
 * image and the client's buffer. View-projections are derived from the stored projection and view.
 * Image 0 holds what is set for both eyes at once, image 1 what is set for a single eye.
 * DrawStereo picks the number of draws from the device's stereo mode. MatrixStack, at the end, is
 * independent of all this.
 */
#include "Runtime/GfxDevice/DeviceStateBlock.h"

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/PluginInterfaces.h"
#include "Runtime/threads/Log.h"

#include <cstring>

namespace
{
void LogStateBlockError(const char* message)
{
    LogMessage(message, 0, "", 0, 1);
}

// View-projection is left out because it is derived from projection and view; it can be read
// through GetStereoMatrix but not set.
bool IsSettableStereoMatrixKind(int kind)
{
    return kind == kStereoMatrixProjection || kind == kStereoMatrixView || kind == kStereoMatrixWorldToCamera
        || kind == kStereoMatrixCameraToWorld || kind == kStereoMatrixCameraProjection || kind == kStereoMatrixCameraInvProjection;
}

// The plug-in query that lets one draw cover both eyes in one-pass-per-eye mode.
constexpr int32_t kStereoSingleDrawQuery = 8;
}

// One shared instance stands in wherever no client is given. It keeps m_Client from being null,
// which is why the methods below call it without a check.
StereoStateClient& GetNullStereoStateClient()
{
    static NullStereoStateClient s_Client;
    return s_Client;
}

DeviceStateBlock::DeviceStateBlock() : m_Client(&GetNullStereoStateClient())
{
    // The eye matrices are zeroed here and not in Reset, so a later Reset leaves their contents as
    // they were.
    static const float kZero[16] = {};
    for (auto& pair : m_EyeMatrices)
    {
        for (Matrix4x4f& matrix : pair)
            matrix = Matrix4x4f(kZero);
    }
    Reset();
}

// Clears the images and rectangles and detaches client and device. The current eye and the saved
// flag are not touched here; Initialize sets them.
void DeviceStateBlock::Reset()
{
    memset(m_BufferImages, 0, sizeof(m_BufferImages));
    memset(&m_SavedImage, 0, sizeof(m_SavedImage));
    for (int eye = 0; eye < 2; ++eye)
    {
        m_ViewportRects[eye] = RectInt{};
        m_ScissorRects[eye] = RectInt{};
    }
    m_Client = &GetNullStereoStateClient();
    m_Device = nullptr;
    m_SinglePassStereo = 0;
    m_InstanceMultiplierFlag = 1;
}

// A null client keeps the one already in place, whereas a null device does replace the old one.
void DeviceStateBlock::Initialize(StereoStateClient* client, GfxDevice* device)
{
    if (client != nullptr)
        m_Client = client;
    m_Device = device;
    if (device != nullptr)
    {
        device->OnStereoStateInitialize(0);
        // Bit 1 stands for eye 0 and bit 2 for eye 1, so 3 enables both, as DrawStereo reads it.
        device->SetStereoEyeMask(3);
    }
    m_CurrentEye = kStereoEyeBoth;
    m_BuiltinsSaved = 0;
}

// Client and device are shared with the other block, not duplicated, and nothing is uploaded: only
// the state on this side changes.
void DeviceStateBlock::CopyFrom(const DeviceStateBlock& other)
{
    memcpy(m_BufferImages, other.m_BufferImages, sizeof(m_BufferImages));
    m_SavedImage = other.m_SavedImage;
    m_ScissorRects[0] = other.m_ScissorRects[0];
    m_ScissorRects[1] = other.m_ScissorRects[1];
    for (int i = 0; i < kEyeMatrixCount; ++i)
    {
        m_EyeMatrices[i][0] = other.m_EyeMatrices[i][0];
        m_EyeMatrices[i][1] = other.m_EyeMatrices[i][1];
    }
    m_BuiltinsSaved = other.m_BuiltinsSaved;
    m_Client = other.m_Client;
    m_Device = other.m_Device;
    m_CurrentEye = other.m_CurrentEye;
}

// The real device is preferred for projection conversion; the block's own device is used only when
// there is none.
GfxDevice* DeviceStateBlock::ProjectionDevice() const
{
    GfxDevice* real = GetRealGfxDevice();
    return real != nullptr ? real : m_Device;
}

// Converts in place to the device's projection convention. The inversion flag comes from m_Device
// even if another device does the conversion, and with no device at all the matrix stays as it is.
void DeviceStateBlock::AdjustProjection(Matrix4x4f& projection) const
{
    if (GfxDevice* device = ProjectionDevice())
        device->CalculateDeviceProjectionMatrix(projection, GetGraphicsCaps().usesOpenGLTextureCoords,
            m_Device != nullptr && m_Device->GetInvertProjectionMatrix());
}

// The offset is in bytes and is not checked; the caller must leave room for the 64 bytes of a
// matrix.
void DeviceStateBlock::WriteMatrix(int image, uint32_t offset, const Matrix4x4f& matrix)
{
    memcpy(m_BufferImages[image].bytes + offset, matrix.GetPtr(), sizeof(float) * 16);
}

Matrix4x4f DeviceStateBlock::ReadMatrix(int image, uint32_t offset) const
{
    Matrix4x4f matrix;
    memcpy(matrix.GetPtr(), m_BufferImages[image].bytes + offset, sizeof(float) * 16);
    return matrix;
}

void DeviceStateBlock::StoreDeviceSide(int eye, int kind, const Matrix4x4f& matrix)
{
    const int e = EyeSlot(eye);
    switch (kind)
    {
        case kStereoMatrixProjection:
            // The raw copy is what GetStereoMatrix hands back; the adjusted copy is used only to
            // build the view-projection. Unlike a new view, a new projection does not recompute
            // that product, so it takes effect there with the next view or UpdateStereoMatrices
            // call.
            m_EyeMatrices[kEyeRawProjection][e] = matrix;
            m_EyeMatrices[kEyeDeviceProjection][e] = matrix;
            AdjustProjection(m_EyeMatrices[kEyeDeviceProjection][e]);
            break;
        case kStereoMatrixView:
            m_EyeMatrices[kEyeView][e] = matrix;
            UpdateStereoMatrices(eye, false);
            break;
        case kStereoMatrixWorldToCamera: m_EyeMatrices[kEyeWorldToCamera][e] = matrix; break;
        case kStereoMatrixCameraToWorld: m_EyeMatrices[kEyeCameraToWorld][e] = matrix; break;
        case kStereoMatrixCameraProjection: m_EyeMatrices[kEyeCameraProjection][e] = matrix; break;
        case kStereoMatrixCameraInvProjection: m_EyeMatrices[kEyeCameraInvProjection][e] = matrix; break;
        default: break;
    }
}

void DeviceStateBlock::UploadStereoMatrix(int eye, int kind, const Matrix4x4f& matrix)
{
    // The client's buffers are numbered like the images. Within one, each eye slot's matrix lies
    // 64 bytes after the previous, so slot 1 of the view is at kView + 64.
    const int image = eye == kStereoEyeBoth ? 0 : 1;
    const int buffer = image;
    const uint32_t e = uint32_t(EyeSlot(eye));
    switch (kind)
    {
        case kStereoMatrixProjection:
        {
            // The image stores the adjusted projection, so UpdateStereoMatrices can multiply it
            // without converting again.
            Matrix4x4f projection = matrix;
            AdjustProjection(projection);
            WriteMatrix(image, StereoGlobals::kProjection + 64 * e, projection);
            m_Client->UploadMatrix(buffer, StereoGlobals::kProjection + 64 * e, projection);
            break;
        }
        case kStereoMatrixView:
        {
            Matrix4x4f inverse;
            matrix.InvertGeneral3D(inverse);
            WriteMatrix(image, StereoGlobals::kView + 64 * e, matrix);
            WriteMatrix(image, StereoGlobals::kInverseView + 64 * e, inverse);
            m_Client->UploadMatrix(buffer, StereoGlobals::kView + 64 * e, matrix);
            m_Client->UploadMatrix(buffer, StereoGlobals::kInverseView + 64 * e, inverse);
            // The update made by StoreDeviceSide ran before this view reached the image, so the
            // image's view-projection has to be computed again now.
            UpdateStereoMatrices(eye, false);
            break;
        }
        case kStereoMatrixWorldToCamera:
        case kStereoMatrixCameraProjection:
        case kStereoMatrixCameraInvProjection:
        {
            const uint32_t base = kind == kStereoMatrixWorldToCamera ? StereoGlobals::kWorldToCamera
                : kind == kStereoMatrixCameraProjection              ? StereoGlobals::kCameraProjection
                                                                     : StereoGlobals::kCameraInvProjection;
            WriteMatrix(image, base + 64 * e, matrix);
            m_Client->UploadMatrix(buffer, base + 64 * e, matrix);
            break;
        }
        case kStereoMatrixCameraToWorld:
        {
            WriteMatrix(image, StereoGlobals::kCameraToWorld + 64 * e, matrix);
            m_Client->UploadMatrix(buffer, StereoGlobals::kCameraToWorld + 64 * e, matrix);
            // The camera position is not set separately: it is the translation of this matrix,
            // with w = 1. It is a vector, so its eye slots are 16 bytes apart rather than 64.
            const Vector3f position = matrix.GetPosition();
            const float value[4] = {position.x, position.y, position.z, 1.0f};
            memcpy(m_BufferImages[image].bytes + StereoGlobals::kCameraPosition + 16 * e, value, sizeof(value));
            m_Client->UploadVector(buffer, StereoGlobals::kCameraPosition + 16 * e, value);
            break;
        }
        default: break;
    }
}

// Stores the matrix first and uploads it second. An unsupported kind is refused before either
// step.
void DeviceStateBlock::SetStereoMatrix(int eye, int kind, const Matrix4x4f& matrix)
{
    if (!IsSettableStereoMatrixKind(kind))
    {
        // Both halves refuse the kind, each with its own message; nothing changes.
        LogStateBlockError("Trying to set an unsupported stereo matrix.");
        LogStateBlockError("Invalid param to SetStereoMatrix()");
        return;
    }
    StoreDeviceSide(eye, kind, matrix);
    // One pass for both eyes: the eye-2 view is also each eye's view. Only a view: a
    // projection or camera matrix set for both eyes would otherwise replace the eyes'
    // views.
    if (m_SinglePassStereo != 0 && eye == kStereoEyeBoth && kind == kStereoMatrixView)
    {
        // Eye 1 gets by hand what StoreDeviceSide does for eye 0: store the view, then rebuild the
        // product. Each eye's stored view-projection thus combines the common view with that eye's
        // own projection.
        StoreDeviceSide(0, kStereoMatrixView, matrix);
        m_EyeMatrices[kEyeView][1] = matrix;
        UpdateStereoMatrices(1, false);
    }
    UploadStereoMatrix(eye, kind, matrix);
}

// The projection comes back as it was set, without the device adjustment. For an unsupported kind
// an error is logged and out keeps its old contents.
void DeviceStateBlock::GetStereoMatrix(int eye, int kind, Matrix4x4f& out) const
{
    const int e = EyeSlot(eye);
    switch (kind)
    {
        case kStereoMatrixProjection: out = m_EyeMatrices[kEyeRawProjection][e]; break;
        case kStereoMatrixView: out = m_EyeMatrices[kEyeView][e]; break;
        case kStereoMatrixViewProjection: out = m_EyeMatrices[kEyeViewProjection][e]; break;
        case kStereoMatrixWorldToCamera: out = m_EyeMatrices[kEyeWorldToCamera][e]; break;
        case kStereoMatrixCameraToWorld: out = m_EyeMatrices[kEyeCameraToWorld][e]; break;
        case kStereoMatrixCameraProjection: out = m_EyeMatrices[kEyeCameraProjection][e]; break;
        case kStereoMatrixCameraInvProjection: out = m_EyeMatrices[kEyeCameraInvProjection][e]; break;
        default: LogStateBlockError("Trying to get an unsupported stereo matrix."); break;
    }
}

// Computes two separate products, both projection times view: one from m_EyeMatrices for readers
// on this side, one from the buffer image for the shaders. With skipUpload only the first is made,
// and image and client keep their old value.
void DeviceStateBlock::UpdateStereoMatrices(int eye, bool skipUpload)
{
    const int e = EyeSlot(eye);
    MultiplyMatrices4x4(m_EyeMatrices[kEyeDeviceProjection][e], m_EyeMatrices[kEyeView][e], m_EyeMatrices[kEyeViewProjection][e]);
    if (skipUpload)
        return;
    const int image = eye == kStereoEyeBoth ? 0 : 1;
    const uint32_t offset = 64 * uint32_t(e);
    Matrix4x4f viewProjection;
    MultiplyMatrices4x4(ReadMatrix(image, StereoGlobals::kProjection + offset), ReadMatrix(image, StereoGlobals::kView + offset), viewProjection);
    WriteMatrix(image, StereoGlobals::kViewProjection + offset, viewProjection);
    m_Client->UploadMatrix(image, StereoGlobals::kViewProjection + offset, viewProjection);
}

void DeviceStateBlock::SetStereoViewport(int eye, const RectInt& rect, bool deferApply)
{
    m_ViewportRects[EyeSlot(eye)] = rect;
    // Only a device in mode 1 has the rectangle applied now, and only for the eye being rendered.
    // The other eye's rectangle waits in m_ViewportRects until SwitchEye applies it.
    if (!deferApply && m_Device != nullptr && m_Device->GetSinglePassStereo() == 1 && eye == m_CurrentEye)
        m_Client->SetEyeViewport(rect);
}

void DeviceStateBlock::SetStereoScissorRects(const RectInt rects[2])
{
    // The client is told before the members change, and receives both eyes' rectangles; afterwards
    // only the current eye's one is applied.
    m_Client->OnScissorRectsChanged(rects);
    m_ScissorRects[0] = rects[0];
    m_ScissorRects[1] = rects[1];
    m_Client->SetEyeScissor(m_ScissorRects[EyeSlot(m_CurrentEye)]);
}

// Saves only image 1, the single-eye values. There is one save slot, so a second save replaces the
// first.
void DeviceStateBlock::SaveBuiltinParameters()
{
    m_SavedImage = m_BufferImages[1];
    m_BuiltinsSaved = 1;
}

// Expects an earlier SaveBuiltinParameters. The whole image is uploaded, since the client's buffer
// may differ from the saved copy at any offset.
void DeviceStateBlock::RestoreBuiltinParameters()
{
    m_BufferImages[1] = m_SavedImage;
    m_Client->UploadBuffer(1, m_SavedImage);
    m_BuiltinsSaved = 0;
}

void DeviceStateBlock::SwitchEye()
{
    // Eye 0 goes to 1; 1, and also the both-eyes value left by Initialize, goes to 0. The result
    // is therefore a valid index for the rectangle arrays.
    m_CurrentEye = m_CurrentEye == 0 ? 1 : 0;
    m_Client->SetEyeViewport(m_ViewportRects[m_CurrentEye]);
    // With scissoring off the rectangle is not sent; it stays stored for a later switch.
    if (m_Device != nullptr && m_Device->IsScissorEnabled())
        m_Client->SetEyeScissor(m_ScissorRects[m_CurrentEye]);
    m_Client->SetActiveEye(m_CurrentEye, true);
}

void DeviceStateBlock::DrawStereo(const StereoDrawArguments& arguments)
{
    // Without a device the mode is 0, so the cases for other modes can use m_Device unchecked.
    const int mode = m_Device != nullptr ? m_Device->GetSinglePassStereo() : 0;
    switch (mode)
    {
        case 0:
        case 3: m_Client->Draw(arguments, 0); break;
        case 2: m_Client->Draw(arguments, m_InstanceMultiplierFlag); break;
        case 1:
        {
            const int32_t mask = m_Device->GetStereoEyeMask();
            // The plug-in query is made only when both eyes are wanted; if a plug-in answers yes,
            // one draw covers both and the eye is not switched.
            if (mask == 3 && InvokeGfxPluginCallbacks(kStereoSingleDrawQuery, kGfxPluginQueryAnyTrue))
            {
                m_Client->Draw(arguments, 0);
                break;
            }
            const int32_t currentBit = m_CurrentEye == 0 ? 1 : 2;
            if ((mask & currentBit) != 0)
                m_Client->Draw(arguments, 0);
            // With mask 3 and current eye 0, the bit is 1: draw, then 3 ^ 1 = 2 is also set, so
            // switch to eye 1 and draw. The block stays on eye 1, and the next call starts there,
            // which costs one switch per draw instead of two. With mask 1 and current eye 1 the
            // first draw is skipped and only the switched one is made.
            if ((mask & (3 ^ currentBit)) != 0)
            {
                SwitchEye();
                m_Client->Draw(arguments, 0);
            }
            break;
        }
        default: break;
    }
}

// Without stereo the values come straight from the device's built-in block and go to slot 0 of
// buffer 0; m_BufferImages is not updated. Without a device nothing is sent.
void DeviceStateBlock::UploadMonoProjection()
{
    if (m_Device == nullptr)
        return;
    m_Client->UploadMatrix(0, StereoGlobals::kProjection, m_Device->GetBuiltinParamValues().matrices[kBuiltinMatrixProjection]);
}

void DeviceStateBlock::UploadMonoViewMatrices()
{
    if (m_Device == nullptr)
        return;
    // Inverse view and view-projection are taken as the device holds them and not recomputed, so
    // they must be current before this call.
    const BuiltinShaderValues& values = m_Device->GetBuiltinParamValues();
    m_Client->UploadMatrix(0, StereoGlobals::kView, values.matrices[kBuiltinMatrixView]);
    m_Client->UploadMatrix(0, StereoGlobals::kInverseView, values.matrices[kBuiltinMatrixInverseView]);
    m_Client->UploadMatrix(0, StereoGlobals::kViewProjection, values.matrices[kBuiltinMatrixViewProjection]);
}

void DeviceStateBlock::UploadMonoViewProjection()
{
    if (m_Device == nullptr)
        return;
    m_Client->UploadMatrix(0, StereoGlobals::kViewProjection, m_Device->GetBuiltinParamValues().matrices[kBuiltinMatrixViewProjection]);
}

void DeviceStateBlock::UploadMonoProjectionAndViewProjection()
{
    UploadMonoProjection();
    UploadMonoViewProjection();
}

// m_Depth counts the entries in use and the top is at m_Depth - 1, so at least one entry must
// exist. The top is duplicated, letting the caller change the copy and return with Pop. On a full
// stack an error is logged and nothing changes, so a matching Pop would then remove an older
// entry.
void MatrixStack::Push()
{
    if (m_Depth > kMaxDepth - 1)
    {
        LogStateBlockError("Matrix stack full depth reached");
        return;
    }
    m_Entries[m_Depth] = m_Entries[m_Depth - 1];
    ++m_Depth;
}

void MatrixStack::PushMatrix(const Matrix4x4f& matrix)
{
    if (m_Depth > kMaxDepth - 1)
    {
        LogStateBlockError("Matrix stack full depth reached");
        return;
    }
    m_Entries[m_Depth - 1] = matrix;
    ++m_Depth;
}

void MatrixStack::Pop()
{
    // The last entry cannot be popped: depth 2 goes to 1, while depth 1 logs an error and stays.
    // This keeps a valid top for Push and MultMatrix.
    if (m_Depth < 2)
    {
        LogStateBlockError("Matrix stack empty");
        return;
    }
    --m_Depth;
}

void MatrixStack::MultMatrix(const Matrix4x4f& matrix)
{
    // The new matrix goes on the right of the current top. The separate product keeps the output
    // from overwriting an input during the multiplication.
    Matrix4x4f product;
    MultiplyMatrices4x4(m_Entries[m_Depth - 1], matrix, product);
    m_Entries[m_Depth - 1] = product;
}
