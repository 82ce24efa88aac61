#include "Modules/video/playback/VideoPlayer.h"

#include "Modules/Audio/Public/AudioSource.h"
#include "Modules/video/playback/VideoClip.h"
#include "Runtime/cameras/Camera.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/PPtr.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/renderers/Renderer.h"
#include "Runtime/serialization/SerializeObjectImpl.h"

TypeRecord VideoPlayer::s_TypeRecord;

VideoPlayer::VideoPlayer(MemoryLabel label, CreationMode mode) : Behaviour(label, mode)
{
}

VideoPlayer::~VideoPlayer()
{
    if (m_AddedToManager)
        RemoveFromManager();
}

void VideoPlayer::ResetWithContext()
{
    Behaviour::ResetWithContext();
    m_PlaybackSpeed = 1.0f;
    m_TargetCameraAlpha = 1.0f;
    m_TargetCamera3DLayout = 0;
    m_AspectRatio = 2;
    m_VideoClip.instanceID = 0;
    m_Url = "";
    m_DataSource = 0;
    m_TargetCamera.instanceID = 0;
    m_TargetTexture.instanceID = 0;
    m_TargetMaterialRenderer.instanceID = 0;
    m_TargetMaterialProperty = "_MainTex";
    m_Looping = false;
    m_FrameReadyEventEnabled = false;
    m_PlayOnAwake = m_WaitForFirstFrame = m_SkipOnDrop = true;
    m_ControlledAudioTrackCount = 1;
    m_EnabledAudioTracks.clear();
    m_TargetAudioSources.clear();
    m_DirectAudioVolumes.clear();
    m_DirectAudioMutes.clear();
    m_EnabledAudioTracks.resize_initialized(1, uint8_t(1), false);
    m_TargetAudioSources.resize_initialized(1, ReferenceByID<kVideoAudioSourceReferenceTypeString>(), false);
    m_DirectAudioVolumes.resize_initialized(1, 1.0f, false);
    m_DirectAudioMutes.resize_initialized(1, uint8_t(0), false);
    m_AudioOutputMode = kVideoAudioOutputAudioSource;
    GameObject* gameObject = GetGameObjectPtr();
    if (gameObject == nullptr)
    {
        m_RenderMode = kVideoRenderAPIOnly;
        return;
    }
    if (gameObject->QueryComponent<Renderer>() != nullptr)
        m_RenderMode = kVideoRenderMaterialOverride;
    else if (Camera* camera = gameObject->QueryComponent<Camera>())
    {
        m_RenderMode = kVideoRenderCameraFarPlane;
        m_TargetCamera.instanceID = camera->GetInstanceID();
    }
    else
        m_RenderMode = kVideoRenderRenderTexture;
    if (AudioSource* source = gameObject->QueryComponent<AudioSource>())
        m_TargetAudioSources[0].instanceID = source->GetInstanceID();
}

void VideoPlayer::CheckConsistency()
{
    Behaviour::CheckConsistency();
    if (m_DataSource == 0)
    {
        VideoClip* clip = PPtr<VideoClip>(m_VideoClip.instanceID).Get();
        m_ControlledAudioTrackCount = clip != nullptr ? clip->GetAudioTrackCount() : uint16_t(0);
    }
    else if (m_ControlledAudioTrackCount > kMaxAudioTracks)
        m_ControlledAudioTrackCount = kMaxAudioTracks;
    const size_t count = m_ControlledAudioTrackCount;
    m_EnabledAudioTracks.resize_initialized(count, uint8_t(1), false);
    m_TargetAudioSources.resize_initialized(count, ReferenceByID<kVideoAudioSourceReferenceTypeString>(), false);
    m_DirectAudioVolumes.resize_initialized(count, 1.0f, false);
    m_DirectAudioMutes.resize_initialized(count, uint8_t(0), false);
    // Only the surrounding spaces and tabs go.
    const char* text = m_Url.c_str();
    size_t begin = 0;
    size_t end = m_Url.size();
    while (begin < end && (text[begin] == ' ' || text[begin] == '\t'))
        ++begin;
    while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '\t'))
        --end;
    if (begin != 0 || end != m_Url.size())
        m_Url = EngineString(text + begin, end - begin, kMemVideo);
}

void VideoPlayer::AddToManager()
{
    if (VideoManager* manager = GetVideoManager())
    {
        manager->AddVideoPlayer(this);
        m_AddedToManager = true;
    }
}

void VideoPlayer::RemoveFromManager()
{
    if (VideoManager* manager = GetVideoManager())
        manager->RemoveVideoPlayer(this);
    m_AddedToManager = false;
}

template<class TransferFunction>
void VideoPlayer::Transfer(TransferFunction& transfer)
{
    Behaviour::Transfer(transfer);
    transfer.Transfer(m_VideoClip, "m_VideoClip");
    transfer.Transfer(m_TargetCameraAlpha, "m_TargetCameraAlpha");
    transfer.Transfer(m_TargetCamera3DLayout, "m_TargetCamera3DLayout");
    transfer.Transfer(m_TargetCamera, "m_TargetCamera");
    transfer.Transfer(m_TargetTexture, "m_TargetTexture");
    transfer.Transfer(m_TimeReference, "m_TimeReference");
    transfer.Transfer(m_TargetMaterialRenderer, "m_TargetMaterialRenderer");
    transfer.Transfer(m_TargetMaterialProperty, "m_TargetMaterialProperty");
    transfer.Transfer(m_RenderMode, "m_RenderMode");
    transfer.Transfer(m_AspectRatio, "m_AspectRatio");
    transfer.Transfer(m_DataSource, "m_DataSource");
    transfer.Transfer(m_PlaybackSpeed, "m_PlaybackSpeed");
    transfer.Transfer(m_AudioOutputMode, "m_AudioOutputMode");
    transfer.Transfer(m_TargetAudioSources, "m_TargetAudioSources");
    transfer.Align();
    transfer.Transfer(m_DirectAudioVolumes, "m_DirectAudioVolumes");
    transfer.Align();
    transfer.Transfer(m_Url, "m_Url");
    transfer.Transfer(m_EnabledAudioTracks, "m_EnabledAudioTracks");
    transfer.Align();
    transfer.Transfer(m_DirectAudioMutes, "m_DirectAudioMutes");
    transfer.Align();
    transfer.Transfer(m_ControlledAudioTrackCount, "m_ControlledAudioTrackCount");
    transfer.Transfer(m_PlayOnAwake, "m_PlayOnAwake");
    transfer.Transfer(m_SkipOnDrop, "m_SkipOnDrop");
    transfer.Transfer(m_Looping, "m_Looping");
    transfer.Transfer(m_WaitForFirstFrame, "m_WaitForFirstFrame");
    transfer.Transfer(m_FrameReadyEventEnabled, "m_FrameReadyEventEnabled");
    transfer.Align();
}

QUARN_IMPLEMENT_OBJECT_SERIALIZE(VideoPlayer)

void RegisterVideoPlayerType()
{
    static TypeRegistrationInfo s_Info = MakeTypeRegistrationInfo(
        &VideoPlayer::s_TypeRecord, &Behaviour::s_TypeRecord, "VideoPlayer", "", VideoPlayer::kClassID, int32_t(sizeof(VideoPlayer)), false, true);
    s_Info.factory = ProduceObjectOfClass<VideoPlayer>;
    s_Info.module = "Video";
    TypeRegistry::RegisterType(s_Info);
}
