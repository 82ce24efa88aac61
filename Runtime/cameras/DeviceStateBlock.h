#pragma once

#include "Runtime/GfxDevice/BuiltinShaderValues.h"
#include "Runtime/math/Matrix4x4.h"

#include <cstdint>

class GfxDevice;

// Stereo matrix kinds: 0 projection, 1 view, 3 view-projection (read only); 4, 5,
// 16 and 17 are stored and uploaded as they are.
enum StereoMatrixKind : int32_t
{
    kStereoMatrixProjection = 0,
    kStereoMatrixView = 1,
    kStereoMatrixViewProjection = 3,
    kStereoMatrixKind4 = 4,
    kStereoMatrixKind5 = 5,
    kStereoMatrixKind16 = 16,
    kStereoMatrixKind17 = 17,
    kStereoMatrixKindCount = 18,
};

// Eye 0 left, 1 right; 2 both eyes (reads use eye 0's slot).
constexpr int kStereoEyeBoth = 2;

// Where the state block uploads the stereo constants of an eye. The player has no
// stereo rendering path, so the device's block uses the null client, which uploads
// nothing.
class StereoStateClient
{
public:
    virtual ~StereoStateClient() = default;
    virtual void UploadStereoMatrix(int eye, int kind, const Matrix4x4f& matrix) = 0;
    virtual void UploadEyeValue(const float value[4]) = 0;
};

StereoStateClient& GetNullStereoStateClient();

// The stereo eye state of a device and the saved copy of its built-in values.
// Used on the device's thread only.
class DeviceStateBlock
{
public:
    DeviceStateBlock();

    // Binds the block to a device: the device's single-pass stereo mode becomes 0,
    // its eye mask 3, and the block's current eye 2 (both eyes).
    void Initialize(GfxDevice& device);

    // An unsupported kind logs the set error and the invalid-parameter error and
    // stores nothing.
    void SetStereoMatrix(int eye, int kind, const Matrix4x4f& matrix);
    // Kinds 0, 1, 3, 4, 5, 16, 17; any other logs the get error and leaves out untouched.
    void GetStereoMatrix(int eye, int kind, Matrix4x4f& out) const;
    // View-projection of the eye = the eye's device projection x its view.
    void UpdateStereoMatrices(int eye);

    void SetEyeValue(int eye, const float value[4], bool deferred);
    void SetEyeValuePair(const float left[4], const float right[4]);
    const float* GetEyeValue(int eye) const { return m_EyeValues[EyeSlot(eye)]; }
    void SetSinglePassStereo(int) {}
    void SetBothEyes(bool bothEyes) { m_BothEyes = bothEyes; }
    bool GetBothEyes() const { return m_BothEyes; }
    int GetCurrentEye() const { return m_CurrentEye; }

    void SaveBuiltinParameters();
    void RestoreBuiltinParameters();
    bool HasSavedBuiltinParameters() const { return m_HasSaved; }

    void SetClient(StereoStateClient* client) { m_Client = client; }
    StereoStateClient* GetClient() const { return m_Client; }

private:
    static int EyeSlot(int eye) { return eye == 1 ? 1 : 0; }
    void StoreMatrix(int eye, int kind, const Matrix4x4f& matrix);

    GfxDevice* m_Device = nullptr;
    StereoStateClient* m_Client;
    Matrix4x4f m_Matrices[2][kStereoMatrixKindCount];
    Matrix4x4f m_DeviceProjection[2];
    Matrix4x4f m_InverseView[2];
    float m_EyePositions[2][4] = {};
    float m_EyeValues[2][4] = {};
    float m_EyeValuePair[2][4] = {};
    int m_CurrentEye = kStereoEyeBoth;
    bool m_BothEyes = false;
    bool m_HasSaved = false;
    BuiltinShaderValues m_Saved;
};
