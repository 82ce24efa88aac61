// Fuzz target of the PlayableDirector's stored form: the first byte picks the reader
// (streamed, or through the type tree of the current version, of version 2 with its
// per-asset scene references or of version 1 with the wrap mode stored as the
// extrapolation mode) and which of the fixture's playable assets the director plays
// (one of a second, one that builds nothing, one whose code raises); the rest is read
// into a new PlayableDirector. What passes is checked, awakened, given the fixture's
// asset and instantiated; the graph then gains an output of each kind per stored
// binding (up to eight, each named after the binding's key) and one for the asset, the
// director binds them (to the fixture's GameObject with an Animator, to a plain one or
// whatever the bindings name), plays four frames with its late updates, answers its
// queries, stops and is written again.
//
// Run with QUARN_FUZZ_WRITE_SEEDS_TO naming a folder, the same program writes the seed
// corpus (a director bound to the fixture's objects with exposed references, from the
// engine's own writer, in every reader mode and with every asset) into that folder
// instead of fuzzing.

#include "Modules/Audio/Public/Director/AudioPlayableOutput.h"
#include "Modules/animation/animator/Animator.h"
#include "Modules/animation/playables/AnimationPlayableOutput.h"
#include "Modules/director/Playable.h"
#include "Modules/director/ScriptPlayableOutput.h"
#include "Modules/director/TexturePlayables.h"
#include "Modules/playabledirector/DirectorModule.h"
#include "Modules/playabledirector/PlayableDirector.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Mono/RegisterAllInternalCalls.h"
#include "Runtime/Mono/ScriptingLookup.h"
#include "Runtime/Mono/ScriptingRuntime.h"
#include "Runtime/files/VirtualFileSystem.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/GameObjectUtility.h"
#include "Runtime/objects/Object.h"
#include "Runtime/serialization/core/ByteArrayCacheWriter.h"
#include "Runtime/serialization/core/DirectWriteTransfer.h"
#include "Runtime/serialization/core/SerializeTraitsStl.h"
#include "Runtime/serialization/core/TypeTree.h"
#include "Runtime/serialization/core/TypeTreeGenerateTransfer.h"
#include "Runtime/serialization/fuzz/FuzzHarness.h"
#include "Runtime/serialization/fuzz/FuzzSeedWriting.h"
#include "Runtime/serialization/fuzz/FuzzSystemHeap.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/FormatString.h"
#include "artifacts/generated/common/runtime/CoreBindingTable.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#ifndef QUARN_DIRECTOR_FUZZ_DATA
#error "the fuzzer needs the data folder of the scripting runtime"
#endif

namespace
{
// 0 streamed, 1 the current tree, 2 the version 2 tree, 3 the version 1 tree.
constexpr int kModeCount = 4;
constexpr int kAssetCount = 3;
constexpr size_t kMaxBoundOutputs = 8;
constexpr const char* kAssetAssembly = "DirectorFuzzAssets.dll";
constexpr const char* kAssetClasses[kAssetCount] = {"SecondAsset", "NothingAsset", "RaisingAsset"};

// The older forms' fields after the current ones, in the order the reader takes them.
struct OldSceneReferences
{
    static const char* GetTypeString() { return "DirectorSceneReferences"; }
    ObjectReferenceByID asset;
    std::vector<ObjectReferenceByID> sceneReferences;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(asset, "asset");
        transfer.Transfer(sceneReferences, "sceneReferences");
    }
};

struct OlderFields
{
    static const char* GetTypeString() { return "PlayableDirector"; }
    int32_t version = 2;
    int32_t extrapolation = 0;
    std::vector<OldSceneReferences> sceneReferences;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        if (version <= 1)
            transfer.Transfer(extrapolation, "m_ExtrapolationMode");
        transfer.Transfer(sceneReferences, "m_SceneReferences");
    }
};

struct Fixture
{
    bool started = false;
    MonoBehaviour* assets[kAssetCount] = {};
    GameObject* animated = nullptr;
    GameObject* plain = nullptr;
    // Per mode, the tree the reader goes by (none for the streamed one).
    TypeTree trees[kModeCount];
};

Fixture& State()
{
    static Fixture s_Fixture;
    return s_Fixture;
}

bool QuietLog(LogOutputKind, const char*, va_list)
{
    return true;
}

MonoBehaviour* MakeAsset(const char* className)
{
    MonoScript* script = ProduceFuzzObject<MonoScript>();
    script->Init(EngineString(), className, "QuarnFuzz", kAssetAssembly, false);
    script->Awake(kAwakeDefault);
    MonoBehaviour* behaviour = ProduceFuzzObject<MonoBehaviour>();
    behaviour->SetScript(script->GetInstanceID(), nullptr);
    behaviour->Awake(kAwakeDefault);
    return behaviour;
}

template<class T>
void GenerateInto(TypeTree& tree, T& record)
{
    TypeTreeGenerateTransfer generate(tree, 0, &record, int32_t(sizeof(T)));
    generate.BeginTransfer(CommonString::Base(), T::GetTypeString(), &record, 0);
    record.Transfer(generate);
    generate.EndTransfer();
}

// The current tree, then for an older version the older fields appended and the
// version marked on the root.
void BuildTree(TypeTree& tree, int version)
{
    PlayableDirector* director = NewFuzzObject<PlayableDirector>();
    {
        TypeTreeGenerateTransfer generate(tree, 0, director, 0);
        director->VirtualTransfer(generate);
    }
    DestroyObjectImmediate(director);
    if (version >= 3)
        return;
    OlderFields older;
    older.version = version;
    TypeTree tail;
    GenerateInto(tail, older);
    for (TypeTreeIterator child = tail.Root().FirstChild(); child; child = child.NextSibling())
        tree.CopySubtree(tree.AddChild(tree.Root()), child);
    int counter = 0;
    tree.RecomputeIndicesAndByteSizes(tree.Root(), counter);
    tree.Root()->m_Version = int16_t(version);
}

bool StartEngine()
{
    Fixture& state = State();
    if (state.started)
        return true;
    StartFuzzEngine({.registerClasses = RegisterModule_Director, .postInitializers = true});

    const std::string data = QUARN_DIRECTOR_FUZZ_DATA;
    if (!VirtualFileSystemExists())
        CreateVirtualFileSystem();
    SetScriptingRuntimeKind(kScriptingRuntimeLatest);
    dynamic_array<EngineString> folders;
    folders.push_back((data + "/Managed").c_str());
    InstallCoreBindingRegistrations();
    if (!InitializeScriptingRuntime(folders, (data + "/MonoBleedingEdge/etc").c_str(), folders[0],
            (data + "/MonoBleedingEdge/x86_64/libmonobdwgc-2.0.so").c_str(), 0, nullptr, nullptr))
        return false;
    RegisterAllInternalCalls();
    VirtualFileSystem::SetCurrentDirectory(data.c_str());
    MonoManager* manager = ProduceFuzzObject<MonoManager>();
    std::vector<EngineString>& names = manager->AssemblyNames();
    names.push_back("QuarnEngine.dll");
    names.push_back("QuarnEngine.CoreModule.dll");
    for (int i = 2; i < 47; ++i)
        names.push_back(FormatString("QuarnEngine.Missing%dModule.dll", i));
    names.push_back("mscorlib.dll");
    names.push_back(kAssetAssembly);
    manager->ReloadAssembly();
    if (scripting::FindClass(kAssetAssembly, "QuarnFuzz", kAssetClasses[0]) == nullptr)
        return false;
    for (int i = 0; i < kAssetCount; ++i)
        state.assets[i] = MakeAsset(kAssetClasses[i]);
    state.animated = CreateGameObjectWithComponents("Animated", "Transform", "Animator", nullptr);
    state.plain = CreateGameObjectWithComponents("Plain", "Transform", nullptr);
    for (int mode = 1; mode < kModeCount; ++mode)
        BuildTree(state.trees[mode], 4 - mode);
    // Corrupt data and refused assets are reported through the log on most inputs.
    SetLogOutputHook(QuietLog);
    state.started = true;
    return true;
}

void ReadInto(PlayableDirector& director, int mode, const uint8_t* data, size_t size)
{
    if (mode == 0)
        ReadFuzzStream(director, data, size);
    else
        ReadFuzzThroughTree(director, State().trees[mode], data, size);
}

// An output of each kind, in turn, per stored binding (named after its key), and an
// animation output named after the asset; the director binds them when a binding is set.
void AddOutputs(PlayableDirector& director, MonoBehaviour& asset)
{
    PlayableGraph* graph = director.GetGraphHandle().Resolve();
    if (graph == nullptr)
        return;
    Playable* root = director.GetRootPlayable().Resolve();
    std::vector<int32_t> keys;
    for (const DirectorGenericBinding& binding : director.GetGenericBindings())
        if (keys.size() < kMaxBoundOutputs)
            keys.push_back(binding.key.instanceID);
    keys.push_back(asset.GetInstanceID());
    for (size_t i = 0; i < keys.size(); ++i)
    {
        PlayableOutput* output = nullptr;
        switch (i == keys.size() - 1 ? 0 : i % 4)
        {
            case 0: output = CreateAnimationPlayableOutput(*graph, "Fuzz"); break;
            case 1: output = CreateAudioPlayableOutput(*graph, "Fuzz"); break;
            case 2: output = CreateTexturePlayableOutput(*graph, "Fuzz"); break;
            default: output = CreateScriptPlayableOutput(*graph, "Fuzz"); break;
        }
        output->SetReferenceObject(keys[i]);
        if (root != nullptr)
            output->SetSourcePlayable(root);
    }
}

void RunDirector(PlayableDirector& director, int assetIndex)
{
    Fixture& state = State();
    MonoBehaviour& asset = *state.assets[assetIndex];
    director.CheckConsistency();
    director.Awake(kAwakeFromLoad);
    director.SetPlayableAsset(&asset);
    director.Evaluate();
    AddOutputs(director, asset);
    // Binding the asset's key binds every output again.
    director.SetGenericBinding(&asset, state.animated);
    director.Play();
    for (int frame = 0; frame < 4; ++frame)
    {
        GetPlayableManager().ProcessPendingCommands();
        for (int stage = 2; stage <= 4; ++stage)
            GetPlayableManager().RunStage(stage, 0.3, 0, 0);
        director.LateUpdate();
    }
    (void)director.GetTime();
    (void)director.GetDuration();
    (void)director.GetPlayState();
    director.SetGenericBinding(&asset, state.plain);
    director.Pause();
    director.Resume();
    director.RebuildGraph();
    bool valid = false;
    for (const ExposedReferenceEntry& entry : director.GetExposedReferences().GetEntries())
        (void)director.GetReferenceValue(entry.id, valid);
    director.Stop();
    director.Resume();
}

// The seeds' director: the asset's key bound to the fixture's GameObject with an
// Animator, the plain one's to that Animator, a null value, and exposed references
// to both, to nothing and to a missing object.
PlayableDirector* MakeSeedDirector(int assetIndex)
{
    Fixture& state = State();
    PlayableDirector* director = NewFuzzObject<PlayableDirector>();
    director->SetPlayableAsset(state.assets[assetIndex]);
    director->SetWrapMode(assetIndex % 3);
    director->SetInitialTime(0.25);
    director->SetGenericBinding(state.assets[assetIndex], state.animated);
    director->SetGenericBinding(state.plain, state.animated->GetComponentOfType(&Animator::s_TypeRecord));
    director->SetGenericBinding(state.animated, nullptr);
    director->SetReferenceValue(5, state.animated->GetInstanceID());
    director->SetReferenceValue(2, 0);
    director->SetReferenceValue(9, state.plain->GetInstanceID());
    return director;
}
} // namespace

// Writes the seed corpus into the folder (below).
static int WriteSeedCorpus(const std::string& folder);

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    UseSystemHeapForFuzzing();
    WriteFuzzSeedsIfAsked(WriteSeedCorpus);
    if (!StartEngine())
    {
        fprintf(stderr, "director_fuzzer: the scripting runtime or the fuzz assets are missing\n");
        abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const int mode = data[0] % kModeCount;
    const int assetIndex = (data[0] / kModeCount) % kAssetCount;
    PlayableDirector* director = NewFuzzObject<PlayableDirector>();
    ReadInto(*director, mode, data + 1, size - 1);
    RunDirector(*director, assetIndex);
    (void)WriteFuzzStream(*director);
    DestroyObjectImmediate(director);
    GetPlayableManager().ProcessPendingCommands();
    return 0;
}

static int WriteSeedCorpus(const std::string& folder)
{
    if (!StartEngine())
    {
        fprintf(stderr, "director_fuzzer: the scripting runtime or the fuzz assets are missing\n");
        return 1;
    }
    Fixture& state = State();
    int written = 0;
    for (int assetIndex = 0; assetIndex < kAssetCount; ++assetIndex)
    {
        PlayableDirector* director = MakeSeedDirector(assetIndex);
        dynamic_array<uint8_t> current = WriteFuzzStream(*director);
        DestroyObjectImmediate(director);
        for (int mode = 0; mode < kModeCount; ++mode)
        {
            // The streamed form is the current tree's layout; the older trees read the
            // older fields after it: the wrap mode Loop as the extrapolation mode, the
            // asset's scene reference to the plain GameObject.
            dynamic_array<uint8_t> bytes(current);
            if (mode >= 2)
            {
                OlderFields older;
                older.version = 4 - mode;
                older.extrapolation = 1;
                OldSceneReferences scene;
                scene.asset.instanceID = state.assets[assetIndex]->GetInstanceID();
                ObjectReferenceByID target;
                target.instanceID = state.plain->GetInstanceID();
                scene.sceneReferences.push_back(target);
                older.sceneReferences.push_back(scene);
                dynamic_array<uint8_t> tail(kMemTempAlloc);
                ByteArrayCacheWriter cache(tail);
                DirectWriteTransfer transfer(0, -2, 0, 0, false);
                transfer.GetCachedWriter().InitWrite(&cache);
                older.Transfer(transfer);
                transfer.GetCachedWriter().FinishWriting();
                bytes.insert(bytes.end(), tail.begin(), tail.end());
            }
            const std::string path = folder + "/director-" + kAssetClasses[assetIndex] + "-" + std::to_string(mode);
            if (!WriteFuzzSeedFile(path, uint8_t(assetIndex * kModeCount + mode), bytes.data(), bytes.size()))
                return 1;
            ++written;
        }
    }
    printf("%d seeds\n", written);
    return 0;
}
