#include "Modules/Audio/Public/AudioBehaviour.h"

#include "Runtime/objects/TypeRegistry.h"

TypeRecord AudioBehaviour::s_TypeRecord;

void RegisterAudioBehaviourType()
{
    static TypeRegistrationInfo s_Info = MakeTypeRegistrationInfo(&AudioBehaviour::s_TypeRecord, &Behaviour::s_TypeRecord, "AudioBehaviour", "",
        AudioBehaviour::kClassID, int32_t(sizeof(AudioBehaviour)), true, false);
    s_Info.module = "Audio";
    TypeRegistry::RegisterType(s_Info);
}
