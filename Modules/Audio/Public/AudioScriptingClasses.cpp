/*
 * Looks up the audio module's managed classes and methods, keeps them in one heap table behind an
 * atomic pointer and calls managed code through it. The first GetAudioModuleScriptingClasses
 * builds the table and registers the build and release functions as domain callbacks. The two PCM
 * callbacks only load the pointer and give up when it is null; the other three first check that a
 * domain is running and may then build the table. Each call that goes ahead ends in
 * InvokeAudioCallback, which settles who gets the exception.
 */
#include "Modules/Audio/Public/AudioScriptingClasses.h"

#include "Modules/Audio/Public/AudioClip.h"
#include "Modules/Audio/Public/AudioSource.h"
#include "Runtime/Mono/ManagedMethodCall.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/ScriptingLookup.h"
#include "Runtime/Mono/ScriptingWrappers.h"
#include "Runtime/memory/Allocation.h"

#include <atomic>
#include <cstring>

namespace
{
const char kAudioModuleAssembly[] = "QuarnEngine.AudioModule.dll";

// Published once complete, so that the kit's threads never see a half-built table.
std::atomic<AudioModuleScriptingClasses*> s_AudioScriptingTable{nullptr};

// Fills the table while only this function can reach it and stores the pointer as its last step.
// When the allocation fails, the pointer stays as it was.
void CreateAudioModuleScriptingClasses()
{
    void* memory = MallocWithLabel(sizeof(AudioModuleScriptingClasses), 16, kMemScriptManager, 0, __FILE__, __LINE__);
    if (memory == nullptr)
        return;
    AudioModuleScriptingClasses* table = static_cast<AudioModuleScriptingClasses*>(memory);
    std::memset(table, 0, sizeof(*table));
    const char* const audio = "QuarnEngine.Audio";
    const char* const engine = "QuarnEngine";
    table->audioClipPlayable = scripting::FindClassOrLogError(kAudioModuleAssembly, audio, "AudioClipPlayable");
    table->audioMixerPlayable = scripting::FindClassOrLogError(kAudioModuleAssembly, audio, "AudioMixerPlayable");
    table->audioPlayableOutput = scripting::FindClassOrLogError(kAudioModuleAssembly, audio, "AudioPlayableOutput");
    table->invokePCMReaderCallback_Internal =
        scripting::FindMethodByNamesOrLogError(kAudioModuleAssembly, engine, "AudioClip", "InvokePCMReaderCallback_Internal");
    table->invokePCMSetPositionCallback_Internal =
        scripting::FindMethodByNamesOrLogError(kAudioModuleAssembly, engine, "AudioClip", "InvokePCMSetPositionCallback_Internal");
    table->invokeOnAudioConfigurationChanged =
        scripting::FindMethodByNamesOrLogError(kAudioModuleAssembly, engine, "AudioSettings", "InvokeOnAudioConfigurationChanged");
    table->invokeOnAudioManagerUpdate =
        scripting::FindMethodByNamesOrLogError(kAudioModuleAssembly, engine, "AudioSettings", "InvokeOnAudioManagerUpdate");
    table->invokeOnAudioSourcePlay =
        scripting::FindMethodByNamesOrLogError(kAudioModuleAssembly, engine, "AudioSettings", "InvokeOnAudioSourcePlay");
    // Projects without webcams leave it out: no message.
    table->webCamDevice = scripting::FindClass(kAudioModuleAssembly, engine, "WebCamDevice");
    // The release store pairs with the acquire loads in the getters: a thread that sees the
    // pointer also sees every entry written above.
    s_AudioScriptingTable.store(table, std::memory_order_release);
}

void ReleaseAudioModuleScriptingClasses()
{
    // The pointer is taken out before the memory is freed, so later loads get null and a second
    // call in a row finds nothing to free.
    AudioModuleScriptingClasses* table = s_AudioScriptingTable.exchange(nullptr, std::memory_order_acq_rel);
    if (table != nullptr)
        FreeWithLabel(table, kMemScriptManager);
}

// The table when managed code can be called, else null.
const AudioModuleScriptingClasses* AudioScriptingTableForCall()
{
    // Tested before the table is fetched, because the fetch may build it and the lookups need a
    // domain to search.
    if (GetMonoManagerPtr() == nullptr || !scripting::HasCurrentDomain())
        return nullptr;
    return GetAudioModuleScriptingClasses();
}

void InvokeAudioCallback(ManagedMethodCall& call, ManagedObjectPtr* exception)
{
    // Without a caller's slot the exception is logged and lands in local, which is dropped; with
    // one, logging is off and the caller has to look at the slot.
    ManagedObjectPtr local = nullptr;
    call.SetLogExceptions(exception == nullptr);
    call.InvokeVoid(exception != nullptr ? exception : &local);
}
} // namespace

AudioModuleScriptingClasses* GetAudioModuleScriptingClasses()
{
    AudioModuleScriptingClasses* table = s_AudioScriptingTable.load(std::memory_order_acquire);
    if (table != nullptr)
        return table;
    CreateAudioModuleScriptingClasses();
    // Reached only when no table was published; calls that find one return above and skip the
    // registration.
    scripting::RegisterDomainCallbacks(CreateAudioModuleScriptingClasses, ReleaseAudioModuleScriptingClasses);
    return s_AudioScriptingTable.load(std::memory_order_acquire);
}

const AudioModuleScriptingClasses* GetAudioModuleScriptingClassesIfBuilt()
{
    return s_AudioScriptingTable.load(std::memory_order_acquire);
}

void InvokePCMReaderCallback(AudioClip& clip, ManagedArrayPtr data, ManagedObjectPtr* exception)
{
    // The kit's threads call this: they only read a published table.
    const AudioModuleScriptingClasses* table = GetAudioModuleScriptingClassesIfBuilt();
    // The wrapper is looked up only with a table, so the one null test below covers both a missing
    // table and a clip without a managed object.
    ManagedObjectPtr wrapper = table != nullptr ? scripting::GetManagedWrapper(&clip) : nullptr;
    if (wrapper == nullptr)
        return;
    ManagedMethodCall call;
    call.ConstructForInstanceMethod(wrapper, table->invokePCMReaderCallback_Internal);
    call.AddArray(data);
    InvokeAudioCallback(call, exception);
}

void InvokePCMSetPositionCallback(AudioClip& clip, int32_t position, ManagedObjectPtr* exception)
{
    const AudioModuleScriptingClasses* table = GetAudioModuleScriptingClassesIfBuilt();
    ManagedObjectPtr wrapper = table != nullptr ? scripting::GetManagedWrapper(&clip) : nullptr;
    if (wrapper == nullptr)
        return;
    ManagedMethodCall call;
    call.ConstructForInstanceMethod(wrapper, table->invokePCMSetPositionCallback_Internal);
    call.AddInt(position);
    InvokeAudioCallback(call, exception);
}

void InvokeOnAudioConfigurationChanged(bool deviceWasChanged, ManagedObjectPtr* exception)
{
    const AudioModuleScriptingClasses* table = AudioScriptingTableForCall();
    if (table == nullptr)
        return;
    ManagedMethodCall call;
    call.ConstructForMethod(table->invokeOnAudioConfigurationChanged);
    call.AddBoolean(deviceWasChanged);
    InvokeAudioCallback(call, exception);
}

void InvokeOnAudioManagerUpdate(ManagedObjectPtr* exception)
{
    const AudioModuleScriptingClasses* table = AudioScriptingTableForCall();
    if (table == nullptr)
        return;
    ManagedMethodCall call;
    call.ConstructForMethod(table->invokeOnAudioManagerUpdate);
    InvokeAudioCallback(call, exception);
}

void InvokeOnAudioSourcePlay(AudioSource& source, ManagedObjectPtr* exception)
{
    const AudioModuleScriptingClasses* table = AudioScriptingTableForCall();
    if (table == nullptr)
        return;
    ManagedMethodCall call;
    call.ConstructForMethod(table->invokeOnAudioSourcePlay);
    // The source is an argument here, not the object the method is called on, so a null wrapper
    // does not end the call early as it does for the clips.
    call.AddObject(scripting::GetManagedWrapper(&source));
    InvokeAudioCallback(call, exception);
}
