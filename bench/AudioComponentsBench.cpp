// The audio components' hot paths against their plain forms: the video feed's ring
// (a decoder writing and the mixer reading 1 MiB of stereo frames) against two memcpy
// calls per block, and the table-driven fade-in against a cosine per frame.

#include "BenchPairs.h"
#include "bench/BenchEngine.h"

#include "Modules/Audio/Public/ShortFader.h"
#include "Modules/Audio/Public/VideoAudioFeed.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace
{
    constexpr uint32_t kRingBlockFrames = 1024;
    constexpr uint32_t kRingBytesMoved = 1u << 20;
    constexpr uint32_t kFadeFrames = 64;
    constexpr int kFadeChannels = 2;
}

static void BM_VideoAudioFeedRing(benchmark::State& state)
{
    SampleRingBuffer ring(VideoAudioFeed::RingCapacity(2, 48000), 8);
    std::vector<float> in(kRingBlockFrames * 2, 0.25f), out(kRingBlockFrames * 2);
    for (auto _ : state)
    {
        for (uint32_t moved = 0; moved < kRingBytesMoved; moved += kRingBlockFrames * 8)
        {
            ring.Write(in.data(), kRingBlockFrames);
            ring.Read(out.data(), kRingBlockFrames);
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kRingBytesMoved);
}
BENCHMARK(BM_VideoAudioFeedRing);

// The baseline: the same blocks copied into and out of a plain buffer of the ring's
// size with a wrapping index, no atomics.
static void BM_MemcpyRing(benchmark::State& state)
{
    const uint32_t capacity = VideoAudioFeed::RingCapacity(2, 48000);
    std::vector<uint8_t> ring(capacity);
    std::vector<float> in(kRingBlockFrames * 2, 0.25f), out(kRingBlockFrames * 2);
    uint32_t write = 0, read = 0;
    const uint32_t blockBytes = kRingBlockFrames * 8;
    for (auto _ : state)
    {
        for (uint32_t moved = 0; moved < kRingBytesMoved; moved += blockBytes)
        {
            std::memcpy(ring.data() + (write & (capacity - 1)), in.data(), blockBytes);
            write += blockBytes;
            std::memcpy(out.data(), ring.data() + (read & (capacity - 1)), blockBytes);
            read += blockBytes;
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kRingBytesMoved);
}
BENCHMARK(BM_MemcpyRing);
QUARN_BENCHMARK_PAIR(BM_VideoAudioFeedRing, BM_MemcpyRing, 1.5);

static void BM_FadeIn(benchmark::State& state)
{
    std::vector<float> block(kFadeFrames * kFadeChannels, 0.5f);
    GetFadeRamp();
    for (auto _ : state)
    {
        ShortFader fader{uint16_t(kFadeChannels), true};
        FadeIn(fader, block.data(), block.size());
        benchmark::DoNotOptimize(block.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_FadeIn);

// The described curve computed directly: one cosine per frame.
static void BM_NaiveCosineFade(benchmark::State& state)
{
    std::vector<float> block(kFadeFrames * kFadeChannels, 0.5f);
    for (auto _ : state)
    {
        for (uint32_t k = 0; k < kFadeFrames; ++k)
        {
            const float g = 0.5f - 0.5f * std::cos(float(k) * 0.049087387f);
            for (int c = 0; c < kFadeChannels; ++c)
                block[k * kFadeChannels + uint32_t(c)] *= g;
        }
        benchmark::DoNotOptimize(block.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_NaiveCosineFade);
QUARN_BENCHMARK_PAIR(BM_FadeIn, BM_NaiveCosineFade, 0.5);

// The per-frame parameter update of 1,000 sources with four voices each (a main voice
// and three one-shots of a looping clip) heard by a listener, against the same
// arithmetic into plain records with no kit calls.
#include "Modules/Audio/Public/AudioClip.h"
#include "Modules/Audio/Public/AudioListener.h"
#include "Modules/Audio/Public/AudioManager.h"
#include "Modules/Audio/Public/AudioSource.h"
#include "Modules/Audio/Public/SoundBankWriter.h"
#include "Modules/Audio/Public/AudioBehaviour.h"
#include "Modules/Audio/kit/AudioKit.h"
#include "Runtime/files/FileUtilities.h"
#include "Runtime/files/VirtualFileSystem.h"
#include "Runtime/objects/ComponentAdding.h"
#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/GameObjectUtility.h"
#include "Runtime/objects/MessageDispatchTable.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/threads/Thread.h"

#include <cstdio>
#include <string>

namespace
{
    struct SourceScene
    {
        AudioManager* manager = nullptr;
        std::vector<AudioSource*> sources;
    };

    // Where a clip's bytes must lie to be read: streamed resources are read only inside
    // the data folder or, without one, inside the current directory (here /tmp, the
    // benchmarks' game folder). A scripting benchmark that ran first leaves the process
    // with the scripting data folder's player as its application, and so with a data
    // folder.
    std::string BenchResourcePath(const char* name)
    {
        const EngineString dataFolder = GetDataFolderPath();
        return (dataFolder.empty() ? std::string("/tmp") : std::string(dataFolder.c_str())) + "/" + name;
    }

    // The audio classes, a manager on a pulled output and the sources; null when the
    // classes could not be set up (another benchmark initialised the types first).
    SourceScene* MakeSourceScene(int count)
    {
        static FMOD_OUTPUT_DESCRIPTION s_Pulled{};
        static SourceScene s_Scene;
        static bool s_Tried = false;
        if (s_Tried)
            return s_Scene.manager != nullptr ? &s_Scene : nullptr;
        s_Tried = true;
        // The sound layer's calls belong to the main thread: the benchmark's is it.
        Thread::SetMainThreadID(Thread::GetCurrentThreadID());
        StartBenchEngine();
        if (!AudioSource::s_TypeRecord.HasRuntimeIndex())
            return nullptr;
        if (!VirtualFileSystemExists())
            CreateVirtualFileSystem();
        // The clips keep their bytes in /tmp, the benchmarks' game folder: without a data
        // folder, streamed resources are read only inside the current directory.
        VirtualFileSystem::SetCurrentDirectory("/tmp");
        s_Pulled.name = "BenchOutput";
        FMOD::SetDetectedOutput(&s_Pulled);
        AudioManager* manager = static_cast<AudioManager*>(
            Object::Produce(&AudioManager::s_TypeRecord, &AudioManager::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
        manager->Reset();
        manager->m_RealVoiceCount = 255;
        manager->m_VirtualVoiceCount = 4096;
        GetManagerContext().SetManager(kManagerAudioManager, manager);
        manager->Awake(0);
        if (manager->GetFMODSystem() == nullptr)
            return nullptr;
        std::vector<int16_t> samples(4800, 1000);
        SoundBankSubSound sub{2, 1, 48000, samples.data(), uint32_t(samples.size()), 0, 0};
        dynamic_array<uint8_t> bank;
        WriteSoundBank(&sub, 1, bank);
        const std::string path = BenchResourcePath("quarn_bench_source_clip.resource");
        FILE* file = std::fopen(path.c_str(), "wb");
        if (file == nullptr)
            return nullptr;
        std::fwrite(bank.data(), 1, bank.size(), file);
        std::fclose(file);
        AudioClip* clip = static_cast<AudioClip*>(Object::Produce(&AudioClip::s_TypeRecord, &AudioClip::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
        clip->m_Resource.m_Source = EngineString(path.c_str());
        clip->m_Resource.m_Size = bank.size();
        clip->m_Frequency = 48000;
        clip->m_Channels = 1;
        clip->m_Length = 0.1f;
        GameObject* ear = CreateGameObjectWithHideFlags("Ear", false, 0, "Transform", nullptr);
        AddComponentWithoutChecks(*ear, &AudioListener::s_TypeRecord);
        ear->Activate();
        for (int i = 0; i < count; ++i)
        {
            GameObject* object = CreateGameObjectWithHideFlags("Speaker", false, 0, "Transform", nullptr);
            object->GetTransformPtr()->SetPosition(Vector3f(float(i % 40), 0.0f, float(i / 40)));
            AudioSource* source = static_cast<AudioSource*>(AddComponentWithoutChecks(*object, &AudioSource::s_TypeRecord));
            source->Reset();
            source->m_PlayOnAwake = false;
            source->m_Loop = true;
            source->SetSpatialBlend(1.0f);
            source->SetClip(clip);
            object->Activate();
            source->Play(0.0);
            for (int shot = 0; shot < 3; ++shot)
                source->PlayOneShot(*clip, 1.0f);
            s_Scene.sources.push_back(source);
        }
        manager->Update();
        s_Scene.manager = manager;
        return &s_Scene;
    }

    // What the update computes, kept in plain records.
    struct PlainSource
    {
        Vector3f position, lastPosition, velocity;
        float minDistance, maxDistance, blend, dopplerLevel;
        float out[4][8];
    };
}

static void BM_AudioSourceUpdateParameters(benchmark::State& state)
{
    SourceScene* scene = MakeSourceScene(int(state.range(0)));
    if (scene == nullptr)
    {
        state.SkipWithError("the audio classes could not be set up in this process");
        return;
    }
    for (auto _ : state)
    {
        for (AudioSource* source : scene->sources)
            source->UpdateParameters();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(scene->sources.size()));
}
BENCHMARK(BM_AudioSourceUpdateParameters)->Arg(1000);

static void BM_PlainSourceParameterLoop(benchmark::State& state)
{
    std::vector<PlainSource> sources(size_t(state.range(0)));
    for (size_t i = 0; i < sources.size(); ++i)
        sources[i] = PlainSource{Vector3f(float(i % 40), 0.0f, float(i / 40)), Vector3f::zero, Vector3f::zero, 1.0f, 500.0f, 1.0f, 1.0f, {}};
    const Vector3f listener = Vector3f::zero;
    const float inverseDelta = 60.0f;
    for (auto _ : state)
    {
        for (PlainSource& s : sources)
        {
            s.velocity = (s.position - s.lastPosition) * inverseDelta;
            s.lastPosition = s.position;
            const Vector3f relative = s.position - listener;
            const float distance = Magnitude(relative);
            const float attenuation = std::min(1.0f, s.minDistance / std::max(distance, 0.000001f));
            const float v = distance > 0.0f ? Dot(s.velocity, relative) / distance : 0.0f;
            const float doppler = 1.0f - s.blend + std::max(0.000001f, (340.0f - s.dopplerLevel * v) / 340.0f) * s.blend;
            for (float* channel : s.out)
            {
                channel[0] = s.position.x, channel[1] = s.position.y, channel[2] = s.position.z;
                channel[3] = attenuation, channel[4] = doppler, channel[5] = s.blend, channel[6] = s.minDistance, channel[7] = s.maxDistance;
            }
        }
        benchmark::DoNotOptimize(sources.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(sources.size()));
}
BENCHMARK(BM_PlainSourceParameterLoop)->Arg(1000);
QUARN_BENCHMARK_PAIR(BM_AudioSourceUpdateParameters, BM_PlainSourceParameterLoop, 3.0);

namespace
{
    // A loaded clip of count 16-bit mono samples (the same for every caller), or null.
    AudioClip* GetDataBenchClip(uint32_t count)
    {
        static AudioClip* s_Clip = nullptr;
        if (s_Clip != nullptr || MakeSourceScene(1) == nullptr)
            return s_Clip;
        std::vector<int16_t> samples(count);
        for (uint32_t i = 0; i < count; ++i)
            samples[i] = int16_t(i * 37 + 11);
        SoundBankSubSound sub{2, 1, 48000, samples.data(), count, 0, 0};
        dynamic_array<uint8_t> bank;
        WriteSoundBank(&sub, 1, bank);
        const std::string path = BenchResourcePath("quarn_bench_getdata_clip.resource");
        FILE* file = std::fopen(path.c_str(), "wb");
        if (file == nullptr)
            return nullptr;
        std::fwrite(bank.data(), 1, bank.size(), file);
        std::fclose(file);
        s_Clip = static_cast<AudioClip*>(Object::Produce(&AudioClip::s_TypeRecord, &AudioClip::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
        s_Clip->m_Resource.m_Source = EngineString(path.c_str());
        s_Clip->m_Resource.m_Size = bank.size();
        s_Clip->m_Frequency = 48000;
        s_Clip->m_Channels = 1;
        s_Clip->m_Length = float(count) / 48000.0f;
        s_Clip->LoadAudioData();
        return s_Clip;
    }
}

// AudioClip::GetData (what the script call reaches after its checks) of a clip of
// 1,000,000 16-bit mono samples, against converting the same bytes (BM_ConvertPCMToFloat).
static void BM_AudioClipGetData(benchmark::State& state)
{
    const uint32_t count = uint32_t(state.range(0));
    AudioClip* clip = GetDataBenchClip(count);
    std::vector<float> out(count);
    if (clip == nullptr || !clip->GetData(out.data(), count, 0))
    {
        state.SkipWithError("no audio clip to read");
        return;
    }
    for (auto _ : state)
    {
        clip->GetData(out.data(), count, 0);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(count) * 2);
}
BENCHMARK(BM_AudioClipGetData)->Arg(1000000);
QUARN_BENCHMARK_PAIR(BM_AudioClipGetData, BM_ConvertPCMToFloat);

// The same reads from C#: the scripting test data folder's runtime (started here unless
// another benchmark did), the audio module's calls and assembly, and the audio tests'
// probe loops.
#ifdef QUARN_MONO_FIXTURE
#include "Runtime/Mono/ManagedMethodCall.h"
#include "Runtime/Mono/ManagedRuntimeManager.h"
#include "Runtime/Mono/MonoFunctions.h"
#include "Runtime/Mono/ScriptingAPI.h"
#include "Runtime/Mono/ScriptingRuntime.h"
#include "Runtime/Mono/ScriptingRuntimeDomain.h"
#include "Runtime/threads/Log.h"
#include "Modules/Audio/generated/AudioBindingRegistrations.h"
#include "artifacts/generated/common/runtime/CoreBindingTable.h"

namespace
{
    constexpr int32_t kAudioVolumeReads = 10000000;

    struct AudioScriptBench
    {
        ManagedClassPtr loops = nullptr;
        ManagedClassPtr clipClass = nullptr;
        ManagedClassPtr sourceClass = nullptr;
    };

    bool QuietAudioBenchLog(LogOutputKind, const char*, va_list)
    {
        return false;
    }

    AudioScriptBench& GetAudioScriptBench()
    {
        static AudioScriptBench s_Bench;
        static bool s_Tried = false;
        if (s_Tried)
            return s_Bench;
        s_Tried = true;
        if (MakeSourceScene(1) == nullptr)
            return s_Bench;
        const std::string data = std::string(QUARN_MONO_FIXTURE) + "/Player_Data";
        if (!IsScriptingRuntimeInitialized())
        {
            VirtualFileSystem::SetApplicationPath((std::string(QUARN_MONO_FIXTURE) + "/Player").c_str());
            SetScriptingRuntimeKind(kScriptingRuntimeLatest);
            dynamic_array<EngineString> folders;
            folders.push_back((data + "/Managed").c_str());
            const LogOutputHook previous = GetLogOutputHook();
            SetLogOutputHook(QuietAudioBenchLog);
            InstallCoreBindingRegistrations();
            const bool started = InitializeScriptingRuntime(folders, (data + "/MonoBleedingEdge/etc").c_str(), folders[0],
                (data + "/MonoBleedingEdge/x86_64/libmonobdwgc-2.0.so").c_str(), 0, nullptr, nullptr);
            SetLogOutputHook(previous);
            if (!started)
                return s_Bench;
        }
        RegisterAudioModuleInternalCalls();
        mono_domain_assembly_open(mono_domain_get(), (data + "/Managed/QuarnEngine.CoreModule.dll").c_str());
        MonoAssembly* module = mono_domain_assembly_open(mono_domain_get(), (data + "/Managed/QuarnEngine.AudioModule.dll").c_str());
        MonoAssembly* probe = mono_domain_assembly_open(mono_domain_get(), (data + "/Managed/AudioProbe.dll").c_str());
        if (module == nullptr || probe == nullptr)
            return s_Bench;
        s_Bench.clipClass = mono_class_from_name(mono_assembly_get_image(module), "QuarnEngine", "AudioClip");
        s_Bench.sourceClass = mono_class_from_name(mono_assembly_get_image(module), "QuarnEngine", "AudioSource");
        s_Bench.loops = mono_class_from_name(mono_assembly_get_image(probe), "QuarnTests", "AudioBenchLoops");
        if (s_Bench.clipClass == nullptr || s_Bench.sourceClass == nullptr)
            s_Bench.loops = nullptr;
        return s_Bench;
    }

    // The native object's wrapper, kept for the process by a pinned handle. When the
    // runtime was running before the object was made (another benchmark started it),
    // the object may have its wrapper already: binding then hands back that one, and
    // the new object stays unbound.
    ManagedObjectPtr BenchWrapper(ManagedClassPtr klass, Object* native)
    {
        ManagedObjectPtr wrapper = scripting::BindManagedWrapper(scripting::CreateObject(klass), native);
        mono_gchandle_new(reinterpret_cast<MonoObject*>(wrapper), 1);
        return wrapper;
    }

    void ReadAudioSourceVolumes(benchmark::State& state, const char* loop)
    {
        AudioScriptBench& bench = GetAudioScriptBench();
        SourceScene* scene = MakeSourceScene(1);
        if (bench.loops == nullptr || scene == nullptr || scene->sources.empty())
            return state.SkipWithError("the managed runtime, the audio module or the probe loops are missing");
        static ManagedObjectPtr s_Source = BenchWrapper(bench.sourceClass, scene->sources[0]);
        for (auto _ : state)
        {
            ManagedMethodCall call;
            call.ConstructForMethodByName(bench.loops, loop);
            call.AddObject(s_Source);
            call.AddInt(kAudioVolumeReads);
            ManagedObjectPtr exception = nullptr;
            benchmark::DoNotOptimize(call.InvokeReturningFloat(&exception));
            if (exception != nullptr)
                return state.SkipWithError("the loop raised");
        }
        state.SetItemsProcessed(state.iterations() * kAudioVolumeReads);
    }
}

extern "C" __attribute__((visibility("default"))) float QuarnBenchAudioSourceGetVolume(void* native)
{
    return static_cast<AudioSource*>(native)->GetVolume();
}

// 1,000,000 16-bit samples read by AudioClip.GetData from C# into a float[1,000,000],
// against converting the same bytes (BM_ConvertPCMToFloat).
static void BM_AudioClipGetDataFromScript(benchmark::State& state)
{
    AudioScriptBench& bench = GetAudioScriptBench();
    const uint32_t count = uint32_t(state.range(0));
    AudioClip* clip = bench.loops != nullptr ? GetDataBenchClip(count) : nullptr;
    if (clip == nullptr)
        return state.SkipWithError("the managed runtime, the audio module, the probe loops or the clip are missing");
    static ManagedObjectPtr s_Clip = BenchWrapper(bench.clipClass, clip);
    MonoArray* array = mono_array_new(mono_domain_get(), mono_get_single_class(), count);
    const uint32_t handle = mono_gchandle_new(reinterpret_cast<MonoObject*>(array), 1);
    for (auto _ : state)
    {
        ManagedMethodCall call;
        call.ConstructForMethodByName(bench.loops, "GetDataLoop");
        call.AddObject(s_Clip);
        call.AddArray(array);
        call.AddInt(1);
        ManagedObjectPtr exception = nullptr;
        if (!call.InvokeReturningBool(&exception) || exception != nullptr)
        {
            mono_gchandle_free(handle);
            return state.SkipWithError("the read failed");
        }
    }
    mono_gchandle_free(handle);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(count) * 2);
}
BENCHMARK(BM_AudioClipGetDataFromScript)->Arg(1000000);
QUARN_BENCHMARK_PAIR(BM_AudioClipGetDataFromScript, BM_ConvertPCMToFloat, 1.3);

// 10^7 reads of AudioSource.volume from C#, through the binding's internal call.
static void BM_AudioSourceVolumeInternalCall(benchmark::State& state)
{
    ReadAudioSourceVolumes(state, "ReadVolumesInternalCall");
}
BENCHMARK(BM_AudioSourceVolumeInternalCall)->Unit(benchmark::kMillisecond);

// The same reads through a P/Invoke of the native source's address.
static void BM_AudioSourceVolumePInvoke(benchmark::State& state)
{
    ReadAudioSourceVolumes(state, "ReadVolumesPInvoke");
}
BENCHMARK(BM_AudioSourceVolumePInvoke)->Unit(benchmark::kMillisecond);
QUARN_BENCHMARK_PAIR(BM_AudioSourceVolumeInternalCall, BM_AudioSourceVolumePInvoke, 1.15);
#endif
