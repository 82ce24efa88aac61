#include "Modules/Audio/Public/AudioClassRecords.h"

#include "Runtime/objects/Behaviour.h"
#include "Runtime/objects/NamedObject.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/textures/Texture.h"

TypeRecord g_AudioMixerType;
TypeRecord g_AudioMixerGroupType;
TypeRecord g_AudioMixerSnapshotType;
TypeRecord g_BaseVideoTextureType;
TypeRecord g_MovieTextureType;
TypeRecord g_WebCamTextureType;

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
};

void RegisterAudioClassRecord(const AudioClassRecordRow& row, TypeRegistrationInfo& info)
{
    if (FindTypeByClassID(row.classID) != nullptr)
        return;
    info = MakeTypeRegistrationInfo(row.record, row.base, row.name, "", row.classID, row.size, true, row.isSealed);
    // No factory: a stored file's objects of these classes are not produced (and not
    // reported as failing to be) until their classes exist.
    info.factory = nullptr;
    info.module = "Audio";
    TypeRegistry::RegisterType(info);
}
} // namespace

void RegisterAudioClassRecords()
{
    if (GetTypeRegistry() == nullptr)
        return;
    const AudioClassRecordRow rows[] = {
        {&g_AudioMixerType, &NamedObject::s_TypeRecord, "AudioMixer", 240, int32_t(sizeof(NamedObject)), false},
        {&g_AudioMixerGroupType, &NamedObject::s_TypeRecord, "AudioMixerGroup", 273, int32_t(sizeof(NamedObject)), false},
        {&g_AudioMixerSnapshotType, &NamedObject::s_TypeRecord, "AudioMixerSnapshot", 272, int32_t(sizeof(NamedObject)), false},
    };
    static TypeRegistrationInfo s_Infos[7];
    for (size_t i = 0; i < sizeof(rows) / sizeof(rows[0]); ++i)
        RegisterAudioClassRecord(rows[i], s_Infos[i]);
    // The video textures hang below the Texture record of the texture area.
    if (FindTypeByClassID(27) != &Texture::s_TypeRecord)
        return;
    const AudioClassRecordRow videoRows[] = {
        {&g_BaseVideoTextureType, &Texture::s_TypeRecord, "BaseVideoTexture", 237, int32_t(sizeof(Texture)), false},
        {&g_MovieTextureType, &g_BaseVideoTextureType, "MovieTexture", 152, int32_t(sizeof(Texture)), true},
        {&g_WebCamTextureType, &g_BaseVideoTextureType, "WebCamTexture", 158, int32_t(sizeof(Texture)), true},
    };
    for (size_t i = 0; i < sizeof(videoRows) / sizeof(videoRows[0]); ++i)
        RegisterAudioClassRecord(videoRows[i], s_Infos[4 + i]);
}
