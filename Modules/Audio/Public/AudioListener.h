#pragma once

// The ear of the scene. While enabled it is in the audio manager's listener list;
// its update hands its position, velocity and orientation to the kit as listener 0,
// keeps the world-to-local matrix sources spatialize against, and keeps the cutoff of
// a low-pass filter on its GameObject current. The built-in and script filters on its
// GameObject are moved onto the audio manager's "FX_IgnoreVol" group, so they process
// everything the listener hears. Main thread.

#include "Modules/Audio/Public/AudioBehaviour.h"
#include "Modules/Audio/Public/AudioList.h"
#include "Modules/Audio/Public/ExtensionProperties.h"
#include "Runtime/math/Matrix4x4.h"
#include "Runtime/math/Vector3.h"

#include <cstdint>

class AudioListener : public AudioBehaviour
{
public:
    static TypeRecord s_TypeRecord;
    static constexpr int32_t kClassID = 81;

    AudioListener(MemoryLabel label, CreationMode mode);
    ~AudioListener() override;

    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    void Reset() override;
    void Update() override;
    void FixedUpdate() override;
    void AddToManager() override;      // EnterManagers
    void RemoveFromManager() override; // LeaveManagers

    // Moves the filter units of the GameObject onto the effect group.
    void ApplyFilters();
    void ReleaseFilterDSPs();
    void DoUpdate();

    const Matrix4x4f& GetWorldToLocalMatrix() const { return m_WorldToLocal; }
    const Vector3f& GetVelocity() const { return m_Velocity; }
    // The world position at the last update.
    const Vector3f& GetPosition() const { return m_LastPosition; }
    int32_t GetVelocityUpdateMode() const { return m_VelocityUpdateMode; }
    void SetVelocityUpdateMode(int32_t mode) { m_VelocityUpdateMode = mode; }

    int32_t GetNumExtensionProperties() const { return m_ExtensionProperties.GetCount(); }
    int32_t GetNumExtensionPropertiesForThisExtension(int32_t extensionName) const { return m_ExtensionProperties.GetCountForExtension(extensionName); }
    int32_t ReadExtensionName(int32_t index) const { return m_ExtensionProperties.ReadExtensionName(index); }
    int32_t ReadExtensionPropertyName(int32_t index) const { return m_ExtensionProperties.ReadPropertyName(index); }
    float ReadExtensionPropertyValue(int32_t index) const { return m_ExtensionProperties.ReadValue(index); }
    bool ReadExtensionProperty(int32_t extensionName, int32_t propertyName, float* value) const
    {
        return m_ExtensionProperties.Read(extensionName, propertyName, value);
    }
    void ClearExtensionProperties(int32_t extensionName) { m_ExtensionProperties.Clear(extensionName); }

    static void InitializeClass();

    AudioListNode<AudioListener> m_Node{this};
    ExtensionPropertyStore m_ExtensionProperties;

private:
    void ResolveVelocityUpdateMode();

    Vector3f m_LastPosition = Vector3f::zero;
    Vector3f m_Velocity = Vector3f::zero;
    int32_t m_VelocityUpdateMode = 0;
    Matrix4x4f m_WorldToLocal;
};

void RegisterAudioListenerType();
