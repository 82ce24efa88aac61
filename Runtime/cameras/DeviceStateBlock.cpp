/*
 * Keeps per-eye stereo matrices and values for one device, derives the view-projection from them
 * and passes each stored matrix to a replaceable client. A matrix goes through the kind check into
 * a left or right slot, then the derived data is updated and the upload follows. Because the
 * view-projection is rebuilt when a view is stored, a new projection should be set before the
 * view. Apart from the stereo state, one copy of the device's built-in values can be saved and put
 * back.
 */
#include "Runtime/cameras/DeviceStateBlock.h"

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/threads/Log.h"

#include <cstring>

namespace
{
class NullStereoStateClient : public StereoStateClient
{
public:
    void UploadStereoMatrix(int, int, const Matrix4x4f&) override {}
    void UploadEyeValue(const float[4]) override {}
};

// Leaves out the view-projection kind: it is derived here, so callers may read it but not set it.
bool IsStoredKind(int kind)
{
    return kind == kStereoMatrixProjection || kind == kStereoMatrixView || kind == kStereoMatrixKind4 || kind == kStereoMatrixKind5
        || kind == kStereoMatrixKind16 || kind == kStereoMatrixKind17;
}
}

StereoStateClient& GetNullStereoStateClient()
{
    // One shared instance serves every block and lives until the program ends, so a block never
    // deletes its client.
    static NullStereoStateClient s_Client;
    return s_Client;
}

DeviceStateBlock::DeviceStateBlock() : m_Client(&GetNullStereoStateClient())
{
    InitBuiltinValueBlock(m_Saved);
}

void DeviceStateBlock::Initialize(GfxDevice& device)
{
    m_Device = &device;
    device.SetSinglePassStereo(0);
    m_CurrentEye = kStereoEyeBoth;
    device.SetStereoEyeMask(3);
}

void DeviceStateBlock::StoreMatrix(int eye, int kind, const Matrix4x4f& matrix)
{
    const int slot = EyeSlot(eye);
    m_Matrices[slot][kind] = matrix;
    if (kind == kStereoMatrixProjection)
    {
        // Storing a projection does not refresh the view-projection; that waits for the next view
        // or a call to UpdateStereoMatrices.
        m_DeviceProjection[slot] = matrix;
        GfxDevice* real = GetRealGfxDevice();
        GfxDevice* device = real != nullptr ? real : m_Device;
        // The real device is preferred for the conversion, but the inversion flag comes from the
        // bound device. With neither, the projection stays as given.
        if (device != nullptr)
            device->CalculateDeviceProjectionMatrix(m_DeviceProjection[slot], GetGraphicsCaps().usesOpenGLTextureCoords,
                m_Device != nullptr && m_Device->GetInvertProjectionMatrix());
    }
    else if (kind == kStereoMatrixView)
    {
        matrix.InvertGeneral3D(m_InverseView[slot]);
        // Uploads the view-projection first; the view itself goes out at the end of this method.
        UpdateStereoMatrices(slot);
    }
    else if (kind == kStereoMatrixKind5)
    {
        const Vector3f position = matrix.GetPosition();
        m_EyePositions[slot][0] = position.x;
        m_EyePositions[slot][1] = position.y;
        m_EyePositions[slot][2] = position.z;
        m_EyePositions[slot][3] = 1.0f;
    }
    m_Client->UploadStereoMatrix(slot, kind, matrix);
}

void DeviceStateBlock::SetStereoMatrix(int eye, int kind, const Matrix4x4f& matrix)
{
    if (kind > 17 || !IsStoredKind(kind))
    {
        LogMessage("Trying to set an unsupported stereo matrix.", 0, "", 0, 1);
        LogMessage("Invalid param to SetStereoMatrix()", 0, "", 0, 1);
        return;
    }
    // Only a view fans out to both slots, and only with m_BothEyes set. Any other matrix for eye 2
    // lands in slot 0 alone.
    if (eye == kStereoEyeBoth && m_BothEyes && kind == kStereoMatrixView)
    {
        StoreMatrix(0, kind, matrix);
        StoreMatrix(1, kind, matrix);
        return;
    }
    StoreMatrix(eye, kind, matrix);
}

void DeviceStateBlock::GetStereoMatrix(int eye, int kind, Matrix4x4f& out) const
{
    if (kind == kStereoMatrixViewProjection || IsStoredKind(kind))
    {
        out = m_Matrices[EyeSlot(eye)][kind];
        return;
    }
    LogMessage("Trying to get an unsupported stereo matrix.", 0, "", 0, 1);
}

void DeviceStateBlock::UpdateStereoMatrices(int eye)
{
    const int slot = EyeSlot(eye);
    MultiplyMatrices4x4(m_DeviceProjection[slot], m_Matrices[slot][kStereoMatrixView], m_Matrices[slot][kStereoMatrixViewProjection]);
    m_Client->UploadStereoMatrix(slot, kStereoMatrixViewProjection, m_Matrices[slot][kStereoMatrixViewProjection]);
}

void DeviceStateBlock::SetEyeValue(int eye, const float value[4], bool deferred)
{
    memcpy(m_EyeValues[EyeSlot(eye)], value, sizeof(float) * 4);
    // Compares the eye number, not its slot: while the current eye is 2, a value for eye 0 goes
    // into slot 0 but is not uploaded, though eye 2 shares that slot.
    if (!deferred && m_Device != nullptr && m_Device->GetSinglePassStereo() == 1 && eye == m_CurrentEye)
        m_Client->UploadEyeValue(value);
}

void DeviceStateBlock::SetEyeValuePair(const float left[4], const float right[4])
{
    memcpy(m_EyeValuePair[0], left, sizeof(float) * 4);
    memcpy(m_EyeValuePair[1], right, sizeof(float) * 4);
    // The pair has its own storage, so GetEyeValue does not see it. A current eye of 2 uploads the
    // left value.
    m_Client->UploadEyeValue(m_EyeValuePair[EyeSlot(m_CurrentEye)]);
}

void DeviceStateBlock::SaveBuiltinParameters()
{
    // There is a single copy, so a second save replaces the first and saves cannot be nested.
    if (m_Device != nullptr)
        m_Saved = m_Device->GetBuiltinParamValues();
    m_HasSaved = true;
}

void DeviceStateBlock::RestoreBuiltinParameters()
{
    if (m_Device != nullptr && m_HasSaved)
    {
        m_Device->GetBuiltinParamValues() = m_Saved;
        // Set after the copy, which would otherwise overwrite the flag with its saved state.
        m_Device->GetBuiltinParamValues().changed = true;
    }
    // The copy is used once; another restore without a new save writes nothing.
    m_HasSaved = false;
}
