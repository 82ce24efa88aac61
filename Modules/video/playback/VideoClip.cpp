#include "Modules/video/playback/VideoClip.h"

#include "Modules/video/playback/VideoByteStream.h"
#include "Runtime/files/StreamedResourcePath.h"
#include "Runtime/files/VirtualFileSystem.h"
#include "Runtime/objects/SerializeObjectImpl.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/serialization/core/CachedReader.h"
#include "Runtime/serialization/core/DirectReadTransfer.h"
#include "Runtime/serialization/core/TransferFlags.h"

#include <atomic>
#include <cstddef>
#include <type_traits>

TypeRecord VideoClip::s_TypeRecord;

namespace
{
std::atomic<int32_t> s_LiveClips{0};

// The clip's data location under its stored type name, its three fields in order, each
// with meta flag 0x1 as every stored StreamedResource.
struct StoredExternalResources
{
    StreamedResource& resource;
    static const char* GetTypeString() { return "StreamedResource"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(resource.m_Source, "m_Source", 0x1);
        transfer.Transfer(resource.m_Offset, "m_Offset", 0x1);
        transfer.Transfer(resource.m_Size, "m_Size", 0x1);
    }
};
} // namespace

VideoClip::VideoClip(MemoryLabel label, CreationMode mode) : NamedObject(label, mode)
{
    s_LiveClips.fetch_add(1, std::memory_order_relaxed);
}

VideoClip::~VideoClip()
{
    s_LiveClips.fetch_sub(1, std::memory_order_relaxed);
}

int32_t VideoClip::GetLiveCount()
{
    return s_LiveClips.load(std::memory_order_relaxed);
}

uint16_t VideoClip::GetAudioChannelCount(uint16_t track) const
{
    return track < m_AudioChannelCount.size() ? m_AudioChannelCount[track] : uint16_t(0);
}

uint32_t VideoClip::GetAudioSampleRate(uint16_t track) const
{
    return track < m_AudioSampleRate.size() ? m_AudioSampleRate[track] : 0u;
}

EngineString VideoClip::GetAudioLanguage(uint16_t track) const
{
    return track < m_AudioLanguage.size() ? m_AudioLanguage[track] : EngineString(kMemString);
}

void VideoClip::SetAudioTrackCount(uint16_t count)
{
    m_AudioChannelCount.resize_initialized(count, uint16_t(0));
    m_AudioSampleRate.resize_initialized(count, 0u);
    m_AudioLanguage.resize_initialized(count, EngineString(kMemString));
}

void VideoClip::SetAudioChannelCount(uint16_t track, uint16_t channels)
{
    if (track < m_AudioChannelCount.size())
        m_AudioChannelCount[track] = channels;
}

void VideoClip::SetAudioSampleRate(uint16_t track, uint32_t rate)
{
    if (track < m_AudioSampleRate.size())
        m_AudioSampleRate[track] = rate;
}

void VideoClip::SetAudioLanguage(uint16_t track, const EngineString& language)
{
    if (track < m_AudioLanguage.size())
        m_AudioLanguage[track] = language;
}

void VideoClip::SetExternalResources(const EngineString& path, uint64_t offset, uint64_t size)
{
    m_ExternalResources.m_Source = path;
    m_ExternalResources.m_Offset = offset;
    m_ExternalResources.m_Size = size;
}

double VideoClip::GetLength() const
{
    return m_FrameRate > 0.0 ? double(m_FrameCount) / m_FrameRate : 0.0;
}

template<class TransferFunction>
void VideoClip::Transfer(TransferFunction& transfer)
{
    NamedObject::Transfer(transfer);
    transfer.Transfer(m_OriginalPath, "m_OriginalPath", kHideInEditorMask);
    transfer.Transfer(m_ProxyWidth, "m_ProxyWidth", kHideInEditorMask);
    transfer.Transfer(m_ProxyHeight, "m_ProxyHeight", kHideInEditorMask);
    transfer.Transfer(m_Width, "Width", kHideInEditorMask);
    transfer.Transfer(m_Height, "Height", kHideInEditorMask);
    transfer.Transfer(m_PixelAspecRatioNum, "m_PixelAspecRatioNum", kHideInEditorMask);
    transfer.Transfer(m_PixelAspecRatioDen, "m_PixelAspecRatioDen", kHideInEditorMask);
    transfer.Transfer(m_FrameRate, "m_FrameRate", kHideInEditorMask);
    transfer.Transfer(m_FrameCount, "m_FrameCount", kHideInEditorMask);
    transfer.Transfer(m_Format, "m_Format", kHideInEditorMask);
    transfer.Transfer(m_AudioChannelCount, "m_AudioChannelCount", kHideInEditorMask);
    transfer.Align();
    transfer.Transfer(m_AudioSampleRate, "m_AudioSampleRate", kHideInEditorMask);
    transfer.Transfer(m_AudioLanguage, "m_AudioLanguage", kHideInEditorMask);
    StoredExternalResources resources{m_ExternalResources};
    transfer.Transfer(resources, "m_ExternalResources");
    // The stored form ends with the flag's byte, unpadded.
    transfer.Transfer(m_HasSplitAlpha, "m_HasSplitAlpha");
    if constexpr (std::is_same_v<TransferFunction, DirectReadTransfer>)
    {
        // Earlier builds of this player padded the flag to four bytes. Read straight in,
        // such padding is all that is left of the object's range and is stepped over, so
        // those files read whole instead of reporting a size mismatch. (Read through its
        // stored type tree, the flag's align mark does the same.)
        CachedReader& reader = transfer.GetCachedReader();
        const size_t left = reader.GetBytesLeft();
        if (left != 0 && left < 4 && (reader.GetPosition() + left) % 4 == 0)
            transfer.Align();
    }
}

QUARN_IMPLEMENT_OBJECT_SERIALIZE(VideoClip)

QUARN_INSTANTIATE_TRANSFERS(VideoClip);

void RegisterVideoClipType()
{
    static TypeRegistrationInfo s_Info = MakeTypeRegistrationInfo(
        &VideoClip::s_TypeRecord, &NamedObject::s_TypeRecord, "VideoClip", "", VideoClip::kClassID, int32_t(sizeof(VideoClip)), false, true);
    s_Info.factory = ProduceObjectOfClass<VideoClip>;
    // The module names the assembly the class's managed side is looked up in
    // ("QuarnEngine.%sModule.dll"): this player ships the managed VideoClip in
    // QuarnEngine.VideoModule.dll, so "Core" would find no managed class for it and hand
    // scripts its wrapper as a plain Object.
    s_Info.module = "Video";
    TypeRegistry::RegisterType(s_Info);
}

EngineString VideoClip::GetResourcePathToOpen() const
{
    const EngineString& stored = m_ExternalResources.m_Source;
    VirtualFileSystem* fileSystem = GetFileSystem();
    if (stored.empty() || IsVideoDownloadPath(stored.c_str()) || fileSystem == nullptr)
        return EngineString();
    EngineString path = fileSystem->ToAbsolutePath(stored.c_str());
    return IsAllowedStreamPath(path) ? path : EngineString();
}
