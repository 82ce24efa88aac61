/*
 * Supplies the tags that mark user data given to the audio kit, and two error reports that log and
 * return, so the caller carries on. Each tag is hashed once, in a function-local static, which
 * also holds when several threads ask first.
 */
#include "Modules/Audio/Public/sound/SoundUserData.h"

#include "Modules/Audio/kit/AudioKit.h"
#include "Runtime/threads/Log.h"
#include "Runtime/threads/Thread.h"
#include "Runtime/utilities/CRC32.h"
#include "Runtime/utilities/FormatString.h"

#include <cstring>

// Both tags are hashed from these exact characters, so an edit changes a tag, and the two texts
// must stay different to keep the tags apart.
const char kSoundInstanceUserDataText[] = "static const char* SoundUserDataGeneric::GetUserDataString() [with T = SoundHandle::Instance]";
const char kSoundChannelUserDataText[] = "static const char* SoundUserDataGeneric::GetUserDataString() [with T = SoundChannelInstance]";

namespace
{
    uint32_t TagOf(const char* text)
    {
        return CRC32End(CRC32Update(CRC32Begin(), text, std::strlen(text)));
    }
}

uint32_t GetSoundInstanceUserDataTag()
{
    static const uint32_t s_Tag = TagOf(kSoundInstanceUserDataText);
    return s_Tag;
}

uint32_t GetSoundChannelUserDataTag()
{
    static const uint32_t s_Tag = TagOf(kSoundChannelUserDataText);
    return s_Tag;
}

void AssertMainThread(const char* signature)
{
    if (CurrentThreadIsMainThread())
        return;
    LogMessage(FormatString("Function %s may only be called from main thread!", signature).c_str(), 0, "", 0, 1);
}

void ReportKitError(const char* sourcePath, int line, const char* callText, int32_t result)
{
    if (result == FMOD_OK)
        return;
    LogMessage(FormatString("%s(%d) : Error executing %s (%s)", sourcePath, line, callText, FMOD_ErrorString(FMOD_RESULT(result))).c_str(), 0, "",
        line, 1);
}
