// audio-probe mixer --out F
// audio-probe playables --out F
// audio-probe level --in F --from S --to S [--hz H]
//
// Renders offline through the audio kit's pulled output (256-frame blocks, stereo,
// 48000 Hz) into a 16-bit stereo WAV and prints "done":
//   mixer      3 s of a 440 Hz voice in the group "Music" of a mixer with the snapshots
//              "Loud" (Music at 0 dB) and "Quiet" (Music at -20 dB), moving to Quiet
//              over 1 s from t = 1 s;
//   playables  2 s of a mixer playable over clip playables of 440 Hz at weight 0.8
//              and 660 Hz at weight 0.2, both with a start delay of 0.5 s.
// level measures such a file's left channel over [from, to) seconds: the RMS in dB,
// or with --hz the amplitude of that frequency; it prints the number.
// The tones are written by the project's own sound-bank writer into the temporary
// folder. Bad arguments exit 1.
#include "Modules/Audio/Public/AudioClip.h"
#include "Modules/Audio/Public/AudioManager.h"
#include "Modules/Audio/Public/AudioModule.h"
#include "Modules/Audio/Public/Director/AudioClipPlayable.h"
#include "Modules/Audio/Public/Director/AudioMixerPlayable.h"
#include "Modules/Audio/Public/Director/AudioPlayableOutput.h"
#include "Modules/Audio/Public/SoundBankWriter.h"
#include "Modules/Audio/Public/mixer/AudioMixer.h"
#include "Modules/Audio/Public/mixer/AudioMixerSnapshot.h"
#include "Modules/Audio/kit/AudioKit.h"
#include "Modules/Audio/tests/AudioMixerConstantBuilder.h"
#include "Runtime/files/VirtualFileSystem.h"
#include "Runtime/memory/MemoryManager.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/objects/MessageDispatchTable.h"
#include "Modules/RegisterCoreModuleTypes.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/threads/Thread.h"
#include "Runtime/utilities/RegisterRuntimeInitializeAndCleanup.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include <unistd.h>

namespace
{
// Shared by the tones, the engine, the WAV header and level, so a sample index divided by this is
// a time in seconds everywhere.
constexpr int kProbeRate = 48000;
// Frames per pulled block. It is also the finest time step a scenario can react in: 256 / 48000 is
// about 5.33 ms.
constexpr unsigned kProbeBlock = 256;

// Where the probe's clips keep their bytes: $TMPDIR, else /tmp.
std::string ProbeFolder()
{
    const char* folder = std::getenv("TMPDIR");
    // A variable that is set but empty counts as unset.
    return folder != nullptr && *folder != '\0' ? folder : "/tmp";
}

void PrintUsage()
{
    std::fprintf(stderr,
        "usage: audio-probe mixer --out F\n"
        "       audio-probe sinks --out F --mix M\n"
        "       audio-probe playables --out F\n"
        "       audio-probe level --in F --from S --to S [--hz H]\n");
}

// Accepts a plain number from 0 to 3600 that fills the whole text, and leaves *value alone on
// failure. "1.5" passes; "1.5s" fails because end stops at the s, and an empty text fails because
// end never moves. --hz goes through here too, so frequencies share the 3600 limit.
bool ParseSeconds(const char* text, double* value)
{
    // strtod reports a range error through errno but does not clear it on success, so an old error
    // would reject a good number.
    errno = 0;
    char* end = nullptr;
    const double parsed = std::strtod(text, &end);
    if (errno != 0 || end == text || *end != '\0' || !std::isfinite(parsed) || parsed < 0.0 || parsed > 3600.0)
        return false;
    *value = parsed;
    return true;
}

// Takes interleaved left and right floats and writes a 44-byte header followed by the samples. The
// numbers go out in the host's byte order, so the format relies on a little-endian host.
bool WriteProbeWav(const std::string& path, const std::vector<float>& stereo)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return false;
    // Two bytes for each float: 3 s of stereo is 288000 floats, or 576000 bytes.
    const uint32_t dataBytes = uint32_t(stereo.size() * 2);
    auto u32 = [&](uint32_t v) { std::fwrite(&v, 4, 1, file); };
    auto u16 = [&](uint16_t v) { std::fwrite(&v, 2, 1, file); };
    std::fwrite("RIFF", 1, 4, file);
    // The RIFF size leaves out its own first 8 bytes, so the 44-byte header adds 36.
    u32(36 + dataBytes);
    std::fwrite("WAVEfmt ", 1, 8, file);
    // The PCM format chunk: 16 bytes long, format 1, two channels, the rate, 192000 bytes per
    // second, 4 bytes per frame and 16 bits per sample.
    u32(16);
    u16(1);
    u16(2);
    u32(kProbeRate);
    u32(kProbeRate * 4);
    u16(4);
    u16(16);
    std::fwrite("data", 1, 4, file);
    u32(dataBytes);
    std::vector<int16_t> pcm(stereo.size());
    // Clamping comes before the conversion, since a louder sample would not fit in 16 bits. Full
    // scale maps to 32767 on both sides, and 0.5 becomes 16384.
    for (size_t i = 0; i < stereo.size(); ++i)
        pcm[i] = int16_t(std::lround(std::fmax(-1.0f, std::fmin(1.0f, stereo[i])) * 32767.0f));
    std::fwrite(pcm.data(), 2, pcm.size(), file);
    // Closing flushes the buffered data, so a write error that shows up only then still fails the
    // call.
    return std::fclose(file) == 0;
}

// The left channel of a 16-bit stereo WAV of this tool.
bool ReadProbeWav(const std::string& path, std::vector<float>& left)
{
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        return false;
    // Expects exactly the header WriteProbeWav makes, with the samples starting at byte 44. Bytes
    // 22 and 34 are the low bytes of the channel count and the bits per sample.
    uint8_t header[44];
    const bool ok = std::fread(header, 1, 44, file) == 44 && std::memcmp(header, "RIFF", 4) == 0 && std::memcmp(header + 8, "WAVE", 4) == 0 &&
                    header[22] == 2 && header[34] == 16;
    int16_t frame[2];
    // Reads whole frames and keeps the first sample of each, the left one. Dividing by 32767
    // undoes the scale used for writing. Samples are appended, so left should come in empty.
    while (ok && std::fread(frame, 2, 2, file) == 2)
        left.push_back(float(frame[0]) / 32767.0f);
    std::fclose(file);
    return ok;
}

// Must run once before anything calls Object::Produce. The audio types are registered before
// InitializeAllTypes and the class initializers, so that those passes cover them too.
void StartProbeEngine()
{
    GetMemoryManager().InitializeMainThread();
    Thread::SetMainThreadID(Thread::GetCurrentThreadID());
    RegisterRuntimeInitializeAndCleanup::ExecuteInitializations();
    // Core types are registered only if the lookup finds none, which avoids registering them
    // twice.
    if (FindTypeByClassID(4) == nullptr)
        RegisterCoreModuleTypes();
    RegisterAudioModule();
    GetTypeRegistry()->InitializeAllTypes();
    InitializeMessageDispatch(GetMessageHandler(), &Object::s_TypeRecord);
    GetManagerContext().InitializeTypes();
    GetTypeRegistry()->CallClassInitializers();
    GetMessageHandler().BuildSupportTable();
    if (!VirtualFileSystemExists())
        CreateVirtualFileSystem();
    // The probe's clips keep their bytes in the temporary folder, its game folder:
    // without a data folder, streamed resources are read only inside the current directory.
    VirtualFileSystem::SetCurrentDirectory(ProbeFolder().c_str());
}

// Creates the audio manager, makes it the current one and wakes it. Returns null when no FMOD
// system exists afterwards; the manager then stays registered, and main exits.
AudioManager* StartProbeAudio()
{
    // Static because its address is handed over and has to stay valid after this function returns.
    static FMOD_OUTPUT_DESCRIPTION s_Pulled{};
    s_Pulled.name = "AudioProbeOutput";
    FMOD::SetDetectedOutput(&s_Pulled);
    AudioManager* manager = static_cast<AudioManager*>(
        Object::Produce(&AudioManager::s_TypeRecord, &AudioManager::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    manager->Reset();
    // Set after Reset and before Awake. The block size has to agree with the buffers the render
    // loops pass, which hold kProbeBlock * 2 floats.
    manager->m_SampleRate = kProbeRate;
    manager->m_DSPBufferSize = int32_t(kProbeBlock);
    GetManagerContext().SetManager(kManagerAudioManager, manager);
    manager->Awake(0);
    return manager->GetFMODSystem() != nullptr ? manager : nullptr;
}

// A mono 16-bit sine clip of amplitude 0.5 kept in a sound bank in the temporary folder.
AudioClip* MakeProbeTone(const char* name, double hz, double seconds)
{
    // A 3.5 s tone holds 168000 samples.
    std::vector<int16_t> samples(size_t(kProbeRate * seconds));
    // The phase comes from the sample index rather than a running sum, so no rounding error builds
    // up. At 440 Hz a period lasts about 109.1 samples, and the peak is near 16384.
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = int16_t(std::lround(0.5 * 32767.0 * std::sin(6.283185307179586 * hz * double(i) / kProbeRate)));
    // Points into samples, which therefore has to live until WriteSoundBank returns.
    SoundBankSubSound sub{2, 1, kProbeRate, samples.data(), uint32_t(samples.size()), 0, 0};
    dynamic_array<uint8_t> bank;
    if (!WriteSoundBank(&sub, 1, bank))
        return nullptr;
    // The process id keeps parallel runs apart, and name keeps the two clips of one playables run
    // apart.
    const std::string path = ProbeFolder() + "/audio-probe-" + std::to_string(getpid()) + "-" + name + ".resource";
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return nullptr;
    std::fwrite(bank.data(), 1, bank.size(), file);
    std::fclose(file);
    // The clip gets the path and size of the bank, not its samples, so the file has to stay until
    // DestroyProbeClip removes it. Rate, channels and length are filled in by hand and must match
    // the tone written above.
    AudioClip* clip = static_cast<AudioClip*>(Object::Produce(&AudioClip::s_TypeRecord, &AudioClip::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    clip->m_Resource.m_Source = EngineString(path.c_str());
    clip->m_Resource.m_Size = bank.size();
    clip->m_Frequency = kProbeRate;
    clip->m_Channels = 1;
    clip->m_Length = float(seconds);
    return clip;
}

// Accepts null, so callers can pass on a failed MakeProbeTone result without a test of their own.
void DestroyProbeClip(AudioClip* clip)
{
    if (clip == nullptr)
        return;
    // The path is copied first because the clip's own string goes away with the clip, while the
    // file is removed only after that.
    const std::string path = clip->m_Resource.m_Source.c_str();
    clip->CleanupOnMainThread();
    DeleteObject(clip);
    std::remove(path.c_str());
}

void StopProbeAudio(AudioManager* manager)
{
    manager->CleanupOnMainThread();
    // The context lets go of the manager before it is deleted, so it never holds a dangling
    // pointer.
    GetManagerContext().SetManager(kManagerAudioManager, nullptr);
    DeleteObject(manager);
}

// Pulls blocks until seconds are rendered; before each block, step(time, clock).
template<class Step>
std::vector<float> RenderProbe(AudioManager* manager, double seconds, Step step)
{
    FMOD::System* system = manager->GetFMODSystem();
    // Counts frames, while out counts floats, hence the factor 2 below. 2 s is 96000 frames, or
    // exactly 375 blocks.
    const size_t frames = size_t(seconds * kProbeRate);
    std::vector<float> out;
    std::vector<float> block(kProbeBlock * 2);
    while (out.size() < frames * 2)
    {
        unsigned int hi = 0, lo = 0;
        system->getDSPClock(&hi, &lo);
        // The two 32-bit halves form one 64-bit frame count; dividing it by the rate gives
        // seconds.
        const uint64_t clock = (uint64_t(hi) << 32) | lo;
        // The step runs before update and the mix, so that what it changes can take effect in the
        // block about to be pulled.
        step(double(clock) / kProbeRate, clock);
        system->update();
        system->mixPulledBlock(block.data());
        out.insert(out.end(), block.begin(), block.end());
    }
    // Drops the tail of the last block: 3 s is 562.5 blocks, so 563 are pulled and 128 frames are
    // cut.
    out.resize(frames * 2);
    return out;
}

int RunMixer(AudioManager* manager, const std::string& path)
{
    // Declared first because the constant is built from it and the mixer is given its address; it
    // has to outlive both.
    CountingMixerAllocator allocator;
    MixerConstantBuilder builder = MixerConstantBuilder::WithMaster();
    const uint32_t music = builder.AddGroup("Music", 0);
    builder.snapshots[0].name = "Loud";
    // Copied after the Music group was added, so the two snapshots differ only in the Music
    // volume. -20 dB is a tenth of the amplitude.
    MixerConstantBuilder::Snapshot quiet = builder.snapshots[0];
    quiet.name = "Quiet";
    quiet.values[builder.groups[music].volumeIndex] = -20.0f;
    builder.snapshots.push_back(quiet);
    AudioMixerConstant* constant = builder.Build(allocator);

    AudioMixer* mixer = AudioMixer::Create("ProbeMixer");
    mixer->m_EnableSuspend = false;
    mixer->SetConstant(constant, &allocator);
    std::vector<AudioMixerSnapshot*> snapshots;
    // Added in the builder's order, which makes snapshots[0] Loud and snapshots[1] Quiet; the
    // transition below relies on it.
    for (const MixerConstantBuilder::Snapshot& s : builder.snapshots)
    {
        AudioMixerSnapshot* snapshot = static_cast<AudioMixerSnapshot*>(
            Object::Produce(&AudioMixerSnapshot::s_TypeRecord, &AudioMixerSnapshot::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
        snapshot->Awake(kAwakeComponentCreation);
        snapshot->SetName(s.name.c_str());
        mixer->AddSnapshot(snapshot);
        snapshots.push_back(snapshot);
    }
    AudioMixerGroup* group = AudioMixerGroup::Create("Music", mixer, constant->groupGUIDs[music]);
    // Longer than the 3 s render, so the clip's end cannot be mistaken for a volume change.
    AudioClip* tone = MakeProbeTone("mixer-440", 440.0, 3.5);
    SoundChannel voice;
    // Without a mixer runtime or a tone the voice stays empty. ready is then false, and the code
    // below skips the render but still cleans up.
    if (mixer->EnsureRuntime() && tone != nullptr)
        voice = tone->CreateChannel(true, 0);
    const bool ready = voice.IsValid();
    if (ready)
    {
        // Routing and pan are set before the voice is unpaused, so its first audible block already
        // goes through the group.
        voice->setChannelGroup(group->GetChannelGroup());
        voice->set3DPanLevel(0.0f);
        voice->m_Paused = false;
        voice->UpdatePauseState();
    }
    bool transitioned = false;
    // The mixer advances by one block's length per step, keeping its time equal to rendered time;
    // the 1 s transition spans 187.5 steps.
    const float dt = float(kProbeBlock) / float(kProbeRate);
    const std::vector<float> out = !ready ? std::vector<float>() : RenderProbe(manager, 3.0, [&](double time, uint64_t) {
        // The flag starts the transition only once. Time is checked at block starts, so with a
        // clock that begins at 0 the first match is frame 48128, about 1.003 s.
        if (!transitioned && time >= 1.0)
        {
            mixer->TransitionToSnapshot(snapshots[1], 1.0f);
            transitioned = true;
        }
        mixer->Update(dt);
    });
    if (voice.IsValid())
        voice->Stop();
    // The voice is stopped and released before the clip it plays is destroyed.
    voice.Release();
    DestroyProbeClip(tone);
    // The group and snapshots were created for this mixer, so they go before it.
    DestroyObjectImmediate(group);
    for (AudioMixerSnapshot* snapshot : snapshots)
        DestroyObjectImmediate(snapshot);
    DestroyObjectImmediate(mixer);
    if (!ready || !WriteProbeWav(path, out))
        return 1;
    std::printf("done\n");
    return 0;
}

// The Music group of a two-group mixer recorded through a sink that excludes it from
// the mix, while 440 Hz plays into it: the sink's samples go to sinkPath, the mix to
// mixPath (silent).
int RunSinks(AudioManager* manager, const std::string& sinkPath, const std::string& mixPath)
{
    CountingMixerAllocator allocator;
    MixerConstantBuilder builder = MixerConstantBuilder::WithMaster();
    const uint32_t music = builder.AddGroup("Music", 0);
    AudioMixerConstant* constant = builder.Build(allocator);
    AudioMixer* mixer = AudioMixer::Create("ProbeSinks");
    mixer->m_EnableSuspend = false;
    mixer->SetConstant(constant, &allocator);
    // Music takes Master as its parent object, so Master is created first and destroyed after it.
    AudioMixerGroup* master = AudioMixerGroup::Create("Master", mixer, constant->groupGUIDs[0]);
    AudioMixerGroup* group = AudioMixerGroup::Create("Music", mixer, constant->groupGUIDs[music], master);
    AudioClip* tone = MakeProbeTone("sinks-440", 440.0, 2.5);
    SoundChannel voice;
    if (mixer->EnsureRuntime() && tone != nullptr)
        voice = tone->CreateChannel(true, 0);
    // Recording starts only once the voice is valid; a failure of either skips the loop and leads
    // to the shared cleanup.
    bool ready = voice.IsValid() && manager->StartOutputRecording();
    if (ready)
    {
        voice->setChannelGroup(group->GetChannelGroup());
        voice->set3DPanLevel(0.0f);
        voice->m_Paused = false;
        voice->UpdatePauseState();
    }
    std::vector<float> sink, mix;
    std::vector<float> sinkBlock(kProbeBlock * 2), mixBlock(kProbeBlock * 2);
    // Two seconds of stereo are 192000 floats, exactly 375 blocks of 512, so neither result needs
    // trimming.
    while (ready && mix.size() < size_t(2 * kProbeRate * 2))
    {
        // Clearing the buffer keeps the previous block's samples from being recorded again if the
        // sink writes nothing.
        std::fill(sinkBlock.begin(), sinkBlock.end(), 0.0f);
        // The sink is added anew for each block and before RenderOutput. sinkBlock never changes
        // size, so the address given to it stays valid. If either call fails, ready ends the loop
        // and no file is written.
        ready = manager->AddMixerGroupSink(group, sinkBlock.data(), int32_t(sinkBlock.size()), true) &&
            manager->RenderOutput(mixBlock.data(), int32_t(mixBlock.size()));
        sink.insert(sink.end(), sinkBlock.begin(), sinkBlock.end());
        mix.insert(mix.end(), mixBlock.begin(), mixBlock.end());
    }
    // Asks the manager rather than ready, which may have turned false after recording began.
    if (manager->IsRecordingOutput())
        manager->StopOutputRecording();
    if (voice.IsValid())
        voice->Stop();
    voice.Release();
    DestroyProbeClip(tone);
    DestroyObjectImmediate(group);
    DestroyObjectImmediate(master);
    DestroyObjectImmediate(mixer);
    if (!ready || !WriteProbeWav(sinkPath, sink) || !WriteProbeWav(mixPath, mix))
        return 1;
    std::printf("done\n");
    return 0;
}

int RunPlayables(AudioManager* manager, const std::string& path)
{
    AudioClip* low = MakeProbeTone("playables-440", 440.0, 3.0);
    AudioClip* high = MakeProbeTone("playables-660", 660.0, 3.0);
    if (low == nullptr || high == nullptr)
    {
        // Either clip may be the one that failed; the other still has a file to remove.
        DestroyProbeClip(low);
        DestroyProbeClip(high);
        return 1;
    }
    PlayableGraph* graph = new PlayableGraph();
    AudioMixerPlayable* mixer = CreateAudioMixerPlayable(*graph, 2);
    AudioClipPlayable* first = CreateAudioClipPlayable(*graph, low, false);
    AudioClipPlayable* second = CreateAudioClipPlayable(*graph, high, false);
    // 0.5 s is 24000 frames, or 93.75 blocks, so the start lies inside a block and not on its
    // edge.
    first->SetStartDelay(0.5);
    second->SetStartDelay(0.5);
    // The tones have amplitude 0.5, so a plain weighted sum holds 0.4 of 440 Hz and 0.1 of 660 Hz,
    // values that level --hz can check.
    graph->Connect(first, 0, mixer, 0, 0.8f);
    graph->Connect(second, 0, mixer, 1, 0.2f);
    AudioPlayableOutput* output = CreateAudioPlayableOutput(*graph, "ProbeOutput");
    output->SetSourcePlayable(mixer);
    // Prepared in the stage of its output's callback.
    graph->SetUpdateStage(5);
    graph->Play();
    PlayableManager& playables = GetPlayableManager();
    const double dt = double(kProbeBlock) / double(kProbeRate);
    // The stage number must equal the one given to SetUpdateStage. RunStage comes before each pull
    // and gets the clock of that block, so the graph is prepared for the frames about to be mixed.
    const std::vector<float> out =
        RenderProbe(manager, 2.0, [&](double, uint64_t clock) { playables.RunStage(5, dt, clock, uint32_t(kProbeRate)); });
    // The graph is destroyed by its handle rather than deleted here. Processing the queue at once
    // ends it before the clips it plays are destroyed.
    playables.QueueGraphDestroy(graph->GetHandle());
    playables.ProcessPendingCommands();
    DestroyProbeClip(low);
    DestroyProbeClip(high);
    if (!WriteProbeWav(path, out))
        return 1;
    std::printf("done\n");
    return 0;
}

// RMS in dB, or the amplitude of one frequency (Goertzel over whole samples).
int RunLevel(const std::string& path, double from, double to, double hz)
{
    std::vector<float> left;
    if (!ReadProbeWav(path, left))
    {
        std::fprintf(stderr, "audio-probe: cannot read %s\n", path.c_str());
        return 1;
    }
    // Both ends are cut to the file's length, so a range that runs past the end measures what is
    // there. From 0.5 to 1 covers samples 24000 to 47999.
    const size_t first = std::min(left.size(), size_t(from * kProbeRate));
    const size_t last = std::min(left.size(), size_t(to * kProbeRate));
    if (last <= first)
    {
        std::fprintf(stderr, "audio-probe: the range holds no samples\n");
        return 1;
    }
    const double count = double(last - first);
    // Zero, the default in main, selects the RMS.
    if (hz <= 0.0)
    {
        double sum = 0.0;
        for (size_t i = first; i < last; ++i)
            sum += double(left[i]) * left[i];
        const double rms = std::sqrt(sum / count);
        // A sine of amplitude 0.5 has an RMS of 0.3536 and prints about -9.031. Silence prints
        // -200, since the logarithm of zero is not finite.
        std::printf("%.3f\n", rms > 0.0 ? 20.0 * std::log10(rms) : -200.0);
        return 0;
    }
    // Sums the signal against a cosine and a sine, so the result does not depend on the tone's
    // phase. For amplitude A over whole periods the length of (re, im) is A * count / 2, which the
    // last step scales back to A. Choose ranges with whole periods of every tone: 0.05 s holds 22
    // periods of 440 Hz and 33 of 660 Hz, so neither leaks into the other.
    double re = 0.0, im = 0.0;
    for (size_t i = first; i < last; ++i)
    {
        const double phase = 6.283185307179586 * hz * double(i) / kProbeRate;
        re += left[i] * std::cos(phase);
        im += left[i] * std::sin(phase);
    }
    std::printf("%.6f\n", 2.0 * std::sqrt(re * re + im * im) / count);
    return 0;
}
} // namespace

// The usage with every option, one line each (--help prints it).
const char kHelp[] =
    "usage: audio-probe mixer --out F\n"
    "       audio-probe sinks --out F --mix M\n"
    "       audio-probe playables --out F\n"
    "       audio-probe level --in F --from S --to S [--hz H]\n"
    "Renders offline through the audio kit into a 16-bit stereo WAV and prints \"done\", or\n"
    "measures such a file.\n"
    "  mixer --out F                   3 s of 440 Hz in a mixer group moving from the \"Loud\" to\n"
    "                                  the \"Quiet\" snapshot over 1 s from t = 1 s\n"
    "  sinks --out F --mix M           2 s of 440 Hz in the group \"Music\" recorded through a sink\n"
    "                                  that excludes it from the mix: the sink into F, the mix\n"
    "                                  (silent) into M\n"
    "  playables --out F               2 s of a mixer playable over 440 Hz (weight 0.8) and\n"
    "                                  660 Hz (0.2) clip playables, each delayed 0.5 s\n"
    "  level --in F --from S --to S    the left channel's RMS in dB over [from, to) seconds\n"
    "  --hz H                          (level) the amplitude of that frequency instead\n"
    "  --help                          this text\n";

int main(int argc, char** argv)
{
    // Searched before anything else, so --help wins at any position and starts no engine.
    for (int i = 1; i < argc; ++i)
        if (strcmp(argv[i], "--help") == 0)
            return fputs(kHelp, stdout) < 0 ? 1 : 0;
    if (argc < 2)
    {
        PrintUsage();
        return 1;
    }
    const std::string mode = argv[1];
    std::string out, in, mixOut;
    // Negative means not given, as ParseSeconds never yields a negative number.
    double from = -1.0, to = -1.0, hz = 0.0;
    for (int i = 2; i < argc; ++i)
    {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        // Each option counts only in its own mode and only with a value after it. A value that
        // does not parse, or an --hz of 0, falls through to the error branch, which names the
        // option.
        if (arg == "--out" && hasValue && mode != "level")
            out = argv[++i];
        else if (arg == "--mix" && hasValue && mode == "sinks")
            mixOut = argv[++i];
        else if (arg == "--in" && hasValue && mode == "level")
            in = argv[++i];
        else if (arg == "--from" && hasValue && mode == "level" && ParseSeconds(argv[i + 1], &from))
            ++i;
        else if (arg == "--to" && hasValue && mode == "level" && ParseSeconds(argv[i + 1], &to))
            ++i;
        else if (arg == "--hz" && hasValue && mode == "level" && ParseSeconds(argv[i + 1], &hz) && hz > 0.0)
            ++i;
        else
        {
            std::fprintf(stderr, "audio-probe: bad argument '%s'\n", arg.c_str());
            PrintUsage();
            return 1;
        }
    }
    // Measuring needs only the file, so it returns before the engine starts.
    if (mode == "level")
    {
        if (in.empty() || from < 0.0 || to < 0.0)
        {
            PrintUsage();
            return 1;
        }
        return RunLevel(in, from, to, hz);
    }
    // The last test demands --mix for sinks; the loop above has already refused it in the other
    // modes.
    if ((mode != "mixer" && mode != "playables" && mode != "sinks") || out.empty() || (mode == "sinks") != !mixOut.empty())
    {
        PrintUsage();
        return 1;
    }
    StartProbeEngine();
    AudioManager* manager = StartProbeAudio();
    if (manager == nullptr)
    {
        std::fprintf(stderr, "audio-probe: the sound system did not start\n");
        return 1;
    }
    // Each run function destroys what it created before returning, so the manager can be stopped
    // next whatever the result.
    const int result = mode == "mixer" ? RunMixer(manager, out) : mode == "sinks" ? RunSinks(manager, out, mixOut) : RunPlayables(manager, out);
    StopProbeAudio(manager);
    return result;
}
