#include "Modules/Audio/Public/AudioClassRecords.h"

#include "Modules/Audio/Public/mixer/AudioMixer.h"
#include "Modules/Audio/Public/mixer/AudioMixerSnapshot.h"
#include "Modules/Audio/video-textures/MovieTexture.h"
#include "Modules/Audio/video-textures/WebCamTexture.h"
#include "Runtime/objects/Behaviour.h"
#include "Runtime/objects/NamedObject.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/textures/Texture.h"

namespace
{
struct AudioClassRecordRow
{
    TypeRecord* record;
    const TypeRecord* base;
    const char* name;
    int32_t classID;
    int32_t size;
    bool isSealed;
    ObjectFactory factory = nullptr;
    // The unused-asset collector does not follow the references of its objects.
    bool holdsNoReferences = false;
};

void RegisterAudioClassRecord(const AudioClassRecordRow& row, TypeRegistrationInfo& info)
{
    if (FindTypeByClassID(row.classID) != nullptr)
        return;
    info = MakeTypeRegistrationInfo(row.record, row.base, row.name, "", row.classID, row.size, row.factory == nullptr, row.isSealed);
    // Without a factory a stored file's objects of the class are not produced (and not
    // reported as failing to be) until the class exists.
    info.factory = row.factory;
    // The module names the assembly the class's managed side is looked up in
    // ("QuarnEngine.%sModule.dll"): this player ships the managed mixer, movie and
    // web-camera classes in QuarnEngine.AudioModule.dll, so "Core" would find none of
    // them and hand scripts their wrappers as plain Objects or Textures.
    info.module = "Audio";
    if (row.holdsNoReferences)
        SetHoldsNoReferencesAttribute(info);
    TypeRegistry::RegisterType(info);
}
} // namespace

void RegisterAudioClassRecords()
{
    if (GetTypeRegistry() == nullptr)
        return;
    const AudioClassRecordRow rows[] = {
        {&AudioMixer::s_TypeRecord, &NamedObject::s_TypeRecord, "AudioMixer", AudioMixer::kClassID, int32_t(sizeof(AudioMixer)), true,
            ProduceObjectOfClass<AudioMixer>},
        {&AudioMixerGroup::s_TypeRecord, &NamedObject::s_TypeRecord, "AudioMixerGroup", AudioMixerGroup::kClassID, int32_t(sizeof(AudioMixerGroup)),
            true, ProduceObjectOfClass<AudioMixerGroup>},
        {&AudioMixerSnapshot::s_TypeRecord, &NamedObject::s_TypeRecord, "AudioMixerSnapshot", AudioMixerSnapshot::kClassID,
            int32_t(sizeof(AudioMixerSnapshot)), true, ProduceObjectOfClass<AudioMixerSnapshot>},
    };
    static TypeRegistrationInfo s_Infos[7];
    for (size_t i = 0; i < sizeof(rows) / sizeof(rows[0]); ++i)
        RegisterAudioClassRecord(rows[i], s_Infos[i]);
    // The video textures hang below the Texture record of the texture area. In the
    // player the modules register before the core classes (the scripting runtime
    // starts first), so that record may not be registered yet; only another record
    // under Texture's id keeps them out.
    const TypeRecord* texture = FindTypeByClassID(Texture::kClassID);
    if (texture != nullptr && texture != &Texture::s_TypeRecord)
        return;
    const AudioClassRecordRow videoRows[] = {
        {&BaseVideoTexture::s_TypeRecord, &Texture::s_TypeRecord, "BaseVideoTexture", BaseVideoTexture::kClassID, int32_t(sizeof(BaseVideoTexture)),
            false, nullptr, true},
        {&MovieTexture::s_TypeRecord, &BaseVideoTexture::s_TypeRecord, "MovieTexture", MovieTexture::kClassID, int32_t(sizeof(MovieTexture)), true,
            ProduceObjectOfClass<MovieTexture>},
        {&WebCamTexture::s_TypeRecord, &BaseVideoTexture::s_TypeRecord, "WebCamTexture", WebCamTexture::kClassID, int32_t(sizeof(WebCamTexture)),
            false, ProduceObjectOfClass<WebCamTexture>, true},
    };
    for (size_t i = 0; i < sizeof(videoRows) / sizeof(videoRows[0]); ++i)
        RegisterAudioClassRecord(videoRows[i], s_Infos[4 + i]);
}
