// The PlayableDirector: its graph built from a playable asset, played, paused, stopped,
// torn down when done with wrap mode None, the outputs' bindings and exposed
// references, and its stored form with the conversion of older data.
#include "Modules/animation/animator/Animator.h"
#include "Modules/animation/playables/AnimationPlayableOutput.h"
#include "Modules/director/Playable.h"
#include "Modules/director/ScriptPlayableOutput.h"
#include "Modules/director/tests/DirectorScriptRuntime.h"
#include "Modules/director/tests/DirectorTestSupport.h"
#include "Modules/playabledirector/PlayableDirector.h"
#include "Runtime/Mono/ManagedMethodCall.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Mono/ScriptingLookup.h"
#include "Runtime/Mono/ScriptingWrappers.h"
#include "Runtime/memory/MemoryManager.h"
#include "Runtime/objects/ComponentAdding.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/objects/tests/GameObjectTestSupport.h"
#include "Runtime/objects/tests/ObjectTestSupport.h"
#include "Runtime/serialization/core/ByteArrayCacheReader.h"
#include "Runtime/serialization/core/ByteArrayCacheWriter.h"
#include "Runtime/serialization/core/DirectReadTransfer.h"
#include "Runtime/serialization/core/DirectWriteTransfer.h"
#include "Runtime/serialization/core/SerializeTraitsStl.h"
#include "Runtime/serialization/core/TypeTree.h"
#include "Runtime/serialization/core/TypeTreeGenerateTransfer.h"
#include "Runtime/serialization/core/TypeTreeReadTransfer.h"
#include "Runtime/utilities/StringChecksums.h"

#include <gtest/gtest.h>

#include <iterator>
#include <vector>

namespace
{
// Passed to the registrar below, which is a static object, so the type is set up without any test
// asking for it.
void RegisterDirectorTestTypes()
{
    // The type is registered only when class id 320 is still unknown, so an earlier registration
    // in the same program is left alone.
    if (FindTypeByClassID(320) == nullptr)
        RegisterPlayableDirectorType();
}
TestTypeRegistrar s_DirectorTypes(RegisterDirectorTestTypes);

// Gives each test a fresh GameObject with one PlayableDirector. Objects that a test parents under
// m_Holder go with it, those from Asset are destroyed through m_Made, and parentless ones are the
// test's own to delete.
class PlayableDirectorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A failed ASSERT in SetUp makes gtest skip the test body, so no test runs without the
        // script runtime.
        ASSERT_TRUE(EnsureDirectorScriptRuntime());
        m_Holder = MakeGameObject("Director");
        m_Director = static_cast<PlayableDirector*>(AddComponentWithoutChecks(*m_Holder, &PlayableDirector::s_TypeRecord));
    }
    void TearDown() override
    {
        // The holder goes first, and the director with it, so the director is gone before the
        // assets it refers to. Commands still queued by then are worked off before those assets
        // are destroyed.
        DeleteGameObjectSubtree(m_Holder);
        GetPlayableManager().ProcessPendingCommands();
        // Newest first: Asset pushes the script before the behaviour that uses it, so each
        // behaviour is destroyed ahead of its script.
        for (auto it = m_Made.rbegin(); it != m_Made.rend(); ++it)
            DestroyObjectImmediate(*it);
    }
    // Builds a playable asset in memory: a MonoScript that names the managed class, and a
    // MonoBehaviour of that script. Both belong to m_Made, so callers must not destroy them.
    MonoBehaviour* Asset(const char* className, const char* assembly = kDirectorProbeAssembly)
    {
        MonoScript* script = static_cast<MonoScript*>(
            Object::Produce(&MonoScript::s_TypeRecord, &MonoScript::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
        // The class is named by its name, the namespace QuarnTests and the assembly. This has to
        // happen before Awake and before the behaviour refers to the script.
        script->Init(EngineString(), className, "QuarnTests", assembly, false);
        script->Awake(kAwakeDefault);
        m_Made.push_back(script);
        MonoBehaviour* behaviour = static_cast<MonoBehaviour*>(
            Object::Produce(&MonoBehaviour::s_TypeRecord, &MonoBehaviour::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
        // The behaviour refers to its script by instance id, and gets it before its own Awake so
        // that it wakes with its class known.
        behaviour->SetScript(script->GetInstanceID(), nullptr);
        behaviour->Awake(kAwakeDefault);
        m_Made.push_back(behaviour);
        return behaviour;
    }
    // One frame of the stage the director's graph plays at, then the late update.
    void Frame(double delta)
    {
        // Queued commands are applied first, so a Play or Pause asked just before counts in this
        // frame.
        GetPlayableManager().ProcessPendingCommands();
        GetPlayableManager().RunStage(2, delta, 0, 0);
        // The late update is called by hand, after the stage has moved the time, because that is
        // where a finished graph is torn down.
        m_Director->LateUpdate();
    }
    // Resolves the handle anew each time and gives null once the graph is gone, so tests ask again
    // after each step and do not keep the pointer.
    PlayableGraph* Graph() const { return m_Director->GetGraphHandle().Resolve(); }

    GameObject* m_Holder = nullptr;
    PlayableDirector* m_Director = nullptr;
    // In order of creation, which TearDown relies on.
    std::vector<Object*> m_Made;
};
} // namespace

// A one-second asset with wrap mode None: the first late update after its root is done
// tears the graph down and restores the initial time; Play then builds a fresh graph.
TEST_F(PlayableDirectorTest, AnAssetDoneWithWrapNoneIsTornDownAtTheNextLateUpdate)
{
    m_Director->SetPlayableAsset(Asset("OneSecondAsset"));
    // Set before Play, so the graph starts at 0.25. The value also differs from 0, which lets the
    // checks tell a restored initial time from a plain reset.
    m_Director->SetInitialTime(0.25);
    m_Director->Play();
    ASSERT_NE(nullptr, Graph());
    EXPECT_EQ(1.0, m_Director->GetRootPlayable().Resolve()->GetDuration());
    EXPECT_EQ(0.25, m_Director->GetTime());
    // The frame that starts the graph moves no time.
    Frame(0.5);
    EXPECT_EQ(0.25, m_Director->GetTime());
    // Time goes from 0.25 to 0.75, still short of the duration of 1, so the late update leaves the
    // graph alone.
    Frame(0.5);
    EXPECT_NE(nullptr, Graph()) << "not done at 0.75";
    EXPECT_EQ(0.75, m_Director->GetTime());
    // Another 0.5 would lead to 1.25, past the duration. The root is done in this stage, and the
    // late update of the same Frame call removes the graph.
    Frame(0.5);
    EXPECT_EQ(nullptr, Graph()) << "done at 1, torn down";
    EXPECT_EQ(PlayableDirector::kPaused, m_Director->GetPlayState());
    // Without a graph the director reports its initial time again, not the time at which the asset
    // ended.
    EXPECT_EQ(0.25, m_Director->GetTime());
    m_Director->Play();
    ASSERT_NE(nullptr, Graph());
    // The new root must start at the initial time itself; the director's own time alone would not
    // prove that.
    EXPECT_EQ(0.25, m_Director->GetRootPlayable().Resolve()->GetTime());
}

// Without a graph Pause changes nothing; Resume after Stop builds nothing; the graph
// handle reads {null, 0} before any graph and {null, 69} after one went (the director's
// kind is 3 throughout).
TEST_F(PlayableDirectorTest, PauseAndResumeNeverBuildAGraph)
{
    m_Director->SetPlayableAsset(Asset("OneSecondAsset"));
    // The raw handle is read here, as Resolve would give null both before the first graph and
    // after one went.
    EXPECT_EQ(nullptr, m_Director->GetGraphHandle().node);
    EXPECT_EQ(0, m_Director->GetGraphHandle().version);
    EXPECT_EQ(3, m_Director->GetDirectorKind());
    // Asked before any graph exists, so it must neither create one nor leave a pause behind that
    // would hold up the Play below.
    m_Director->Pause();
    EXPECT_EQ(nullptr, Graph());
    m_Director->Play();
    ASSERT_NE(nullptr, Graph());
    EXPECT_EQ(PlayableDirector::kPlaying, m_Director->GetPlayState());
    m_Director->Pause();
    // The pause is worked off as a queued command, so the play state is read after the queue has
    // run. Resume below is treated the same way.
    GetPlayableManager().ProcessPendingCommands();
    EXPECT_EQ(PlayableDirector::kPaused, m_Director->GetPlayState());
    m_Director->Resume();
    GetPlayableManager().ProcessPendingCommands();
    EXPECT_EQ(PlayableDirector::kPlaying, m_Director->GetPlayState());
    m_Director->Stop();
    EXPECT_EQ(nullptr, m_Director->GetGraphHandle().node);
    // The version tells a director whose graph went (69) from one that never had a graph (0),
    // though the node is null in both.
    EXPECT_EQ(69, m_Director->GetGraphHandle().version);
    m_Director->Resume();
    EXPECT_EQ(nullptr, Graph()) << "Resume builds nothing";
}

// An asset whose graph has no output gets exactly one, named "root", fed by the root;
// an asset that builds nothing valid is reported and leaves no graph.
TEST_F(PlayableDirectorTest, ARootOutputForAnOutputlessGraphAndANullPlayableReported)
{
    MonoBehaviour* asset = Asset("OneSecondAsset");
    m_Director->SetPlayableAsset(asset);
    // Evaluate is enough to build the graph; no Play comes before it.
    m_Director->Evaluate();
    ASSERT_NE(nullptr, Graph());
    ASSERT_EQ(1, Graph()->GetOutputCount());
    PlayableOutput* output = Graph()->GetOutput(0);
    EXPECT_EQ(int32_t(kPlayableOutputScript), output->GetOutputKind());
    // An output keeps a hash of its name, so the expected name is hashed for the comparison.
    EXPECT_EQ(ComputeCRC32OfString("root"), output->GetNameHash());
    // The output refers to the asset itself, which makes the asset the key under which a binding
    // for this output would be set.
    EXPECT_EQ(asset->GetInstanceID(), output->GetReferenceObject());
    EXPECT_EQ(m_Director->GetRootPlayable().Resolve(), output->GetSourcePlayableRaw());

    // The capture begins only now, so the count below covers just the failing asset.
    DirectorLogCapture log;
    m_Director->SetPlayableAsset(Asset("NullAsset"));
    m_Director->Play();
    // A null graph also shows that the one built from the first asset is gone and was not kept as
    // a fallback.
    EXPECT_EQ(nullptr, Graph());
    EXPECT_EQ(1, log.Count("PlayableAsset returned a null Playable on Instantiate"));
}

// Disabling a playing director stops its graph and keeps its time; enabling it plays
// on from there. Deactivating rebuilds the graph on reactivation at the kept time.
TEST_F(PlayableDirectorTest, DisableAndDeactivationResumeAtTheKeptTime)
{
    m_Director->SetPlayableAsset(Asset("OneSecondAsset"));
    m_Director->SetWrapMode(0);
    m_Director->Play();
    // The frame that starts the graph moves no time.
    Frame(0.25);
    // Of the three frames of 0.25, the first only starts the graph. The other two give 2 * 0.25 =
    // 0.5, half of the asset, so it is not done.
    Frame(0.25);
    Frame(0.25);
    const double kept = m_Director->GetTime();
    EXPECT_NEAR(0.5, kept, 1e-9);
    // Disabling only pauses the graph, through the command queue, in contrast to the deactivation
    // further down, which destroys it.
    m_Director->SetEnabled(false);
    GetPlayableManager().ProcessPendingCommands();
    ASSERT_NE(nullptr, Graph()) << "kept while disabled";
    EXPECT_EQ(PlayableDirector::kPaused, m_Director->GetPlayState());
    m_Director->SetEnabled(true);
    GetPlayableManager().ProcessPendingCommands();
    EXPECT_EQ(PlayableDirector::kPlaying, m_Director->GetPlayState());
    EXPECT_NEAR(kept, m_Director->GetTime(), 1e-9);
    // No commands are processed between this and the check: the graph has to be gone as soon as
    // Deactivate returns.
    m_Holder->Deactivate(0);
    EXPECT_EQ(nullptr, Graph());
    m_Holder->Activate();
    ASSERT_NE(nullptr, Graph()) << "rebuilt on reactivation";
    GetPlayableManager().ProcessPendingCommands();
    EXPECT_EQ(PlayableDirector::kPlaying, m_Director->GetPlayState());
    // The graph that counted up to this time was destroyed in between, so the director must have
    // kept the time itself and given it to the new one.
    EXPECT_NEAR(kept, m_Director->GetTime(), 1e-9);
}

// A binding for a key is kept once, a null value as 0; a null key is refused; exposed
// references by id through the director.
TEST_F(PlayableDirectorTest, BindingsAndExposedReferences)
{
    // Made without a parent, unlike the target below, so TearDown does not reach it and the test
    // deletes it at the end.
    GameObject* key = MakeGameObject("Track");
    GameObject* value = MakeGameObject("Target", m_Holder);
    // A null value still makes an entry: the key counts as bound although the lookup gives null.
    m_Director->SetGenericBinding(key, nullptr);
    EXPECT_TRUE(m_Director->HasGenericBinding(key));
    EXPECT_EQ(nullptr, m_Director->GetGenericBinding(key));
    // Setting the same key again replaces its value; the size of 1 below shows that no second
    // entry was added.
    m_Director->SetGenericBinding(key, value);
    EXPECT_EQ(value, m_Director->GetGenericBinding(key));
    EXPECT_EQ(1u, m_Director->GetGenericBindings().size());
    m_Director->SetGenericBinding(nullptr, value);
    EXPECT_EQ(1u, m_Director->GetGenericBindings().size());
    EXPECT_FALSE(m_Director->HasGenericBinding(nullptr));

    // Id 7 goes in before id 3, so the lookups do not depend on ids arriving in ascending order.
    m_Director->SetReferenceValue(7, value->GetInstanceID());
    m_Director->SetReferenceValue(3, 0);
    bool valid = false;
    EXPECT_EQ(value->GetInstanceID(), m_Director->GetReferenceValue(7, valid));
    EXPECT_TRUE(valid);
    // A stored 0 is a present reference, so valid is true. After the clear below, the same 0 comes
    // back with valid false.
    EXPECT_EQ(0, m_Director->GetReferenceValue(3, valid));
    EXPECT_TRUE(valid);
    m_Director->ClearReferenceValue(3);
    // Id 4 was never set; clearing an absent id must be harmless.
    m_Director->ClearReferenceValue(4);
    EXPECT_EQ(0, m_Director->GetReferenceValue(3, valid));
    EXPECT_FALSE(valid);
    DeleteGameObjectSubtree(key);
}

// Outputs named after keys bind to what the keys' bindings give: an animation output to
// the first Animator of a GameObject or to an Animator itself, none for a GameObject
// without one, for a key without a binding or for a null value; a script output to the
// value's managed object. Every bound Animator is linked to the director, and the
// destroyed graph leaves its Animators.
TEST_F(PlayableDirectorTest, OutputsBindToTheObjectsTheirKeysName)
{
    MonoBehaviour* asset = Asset("OneSecondAsset");
    m_Director->SetPlayableAsset(asset);
    m_Director->Evaluate();
    ASSERT_NE(nullptr, Graph());
    GameObject* animated = MakeGameObject("Animated", m_Holder);
    Animator* animator = static_cast<Animator*>(AddComponentWithoutChecks(*animated, &Animator::s_TypeRecord));
    GameObject* other = MakeGameObject("Other", m_Holder);
    Animator* direct = static_cast<Animator*>(AddComponentWithoutChecks(*other, &Animator::s_TypeRecord));
    GameObject* bare = MakeGameObject("Bare", m_Holder);
    // One animation output with its key. target is the Animator the output must end up with, null
    // for none.
    struct Case
    {
        const char* name;
        Object* value;
        // Separates a key bound to null from a key with no binding at all; value is null in both
        // cases.
        bool hasBinding;
        Animator* target;
    };
    const Case cases[] = {
        {"a GameObject with an Animator", animated, true, animator},
        {"an Animator", direct, true, direct},
        {"a GameObject without one", bare, true, nullptr},
        {"a null value", nullptr, true, nullptr},
        {"no binding", nullptr, false, nullptr},
    };
    std::vector<GameObject*> keys;
    std::vector<AnimationPlayableOutput*> outputs;
    Playable* root = m_Director->GetRootPlayable().Resolve();
    for (const Case& c : cases)
    {
        keys.push_back(MakeGameObject(c.name));
        AnimationPlayableOutput* output = CreateAnimationPlayableOutput(*Graph(), c.name);
        // The reference object is the key: the director takes the output's value from the binding
        // of this object.
        output->SetReferenceObject(keys.back()->GetInstanceID());
        output->SetSourcePlayable(root);
        outputs.push_back(output);
    }
    // Shares the first key with an animation output, so a single binding has to serve two outputs
    // of different kinds.
    ScriptPlayableOutput* script = CreateScriptPlayableOutput(*Graph(), "script");
    script->SetReferenceObject(keys[0]->GetInstanceID());
    // The bindings are set when the outputs already exist, with no rebuild or evaluation before
    // the checks, so a change has to reach the outputs of the running graph.
    for (size_t i = 0; i < std::size(cases); ++i)
        if (cases[i].hasBinding)
            m_Director->SetGenericBinding(keys[i], cases[i].value);
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(cases[i].target, outputs[i]->GetTarget()) << cases[i].name;
    // The script output gets the GameObject's own managed object, where the animation output of
    // the same key went on to its Animator.
    EXPECT_EQ(scripting::GetManagedWrapper(animated), script->GetUserData()) << "the script output's value";
    // Five outputs give two Animators, animator and direct; the other three cases have no target.
    EXPECT_EQ(2u, m_Director->GetBoundAnimators().size());
    EXPECT_EQ(1u, animator->GetBoundOutputs().size());

    m_Director->Stop();
    // The outputs are read after Stop but before the queued commands run, and are not touched
    // again afterwards.
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(nullptr, outputs[i]->GetTarget()) << cases[i].name << ": the destroyed graph's output";
    EXPECT_TRUE(animator->GetBoundOutputs().empty());
    // The queue is emptied while the keys still exist; they have no parent and are deleted here
    // one by one.
    GetPlayableManager().ProcessPendingCommands();
    for (GameObject* key : keys)
        DeleteGameObjectSubtree(key);
}

namespace
{
// Writes a record by its own Transfer function, for the director and for the old forms alike. The
// record is not const, as a transfer may change it: the director sorts its references on the way.
template<typename T>
std::vector<uint8_t> WriteStreamed(T& record)
{
    dynamic_array<uint8_t> bytes;
    ByteArrayCacheWriter cache(bytes);
    DirectWriteTransfer transfer(0, -2, 0, 0, false);
    transfer.GetCachedWriter().InitWrite(&cache);
    record.Transfer(transfer);
    // The bytes are copied out only after the writer has finished, so that the copy holds the
    // whole stream.
    transfer.GetCachedWriter().FinishWriting();
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// Describes the layout by running the same Transfer function as WriteStreamed, so the tree and the
// bytes agree on the fields and their order. typeName becomes the root's type, which lets an
// OldDirector pass as stored PlayableDirector data.
template<typename T>
TypeTree GenerateTree(T& record, const char* typeName)
{
    TypeTree tree;
    TypeTreeGenerateTransfer transfer(tree, 0, &record, int32_t(sizeof(T)));
    transfer.BeginTransfer(CommonString::Base(), typeName, &record, 0);
    record.Transfer(transfer);
    transfer.EndTransfer();
    return tree;
}

// Loads a director from bytes laid out as the stored tree says, not as the current class does.
// Fields are matched by name, which is what lets older data be read.
void ReadThroughTree(PlayableDirector& director, const TypeTree& stored, const std::vector<uint8_t>& stream)
{
    dynamic_array<uint8_t> bytes;
    bytes.assign(stream.data(), stream.data() + stream.size());
    ByteArrayCacheReader cache(bytes);
    TypeTreeReadTransfer transfer;
    transfer.Init(stored.Root(), 0, bytes.size(), 0, kMemTempAlloc).InitRead(&cache, 0, bytes.size());
    ConversionFunction conversion = nullptr;
    // Only a positive result starts the read. Otherwise the director stays as it was, and the
    // expectations of the calling test show it.
    if (transfer.BeginTransfer(CommonString::Base(), "PlayableDirector", &conversion, true) > 0)
    {
        director.Transfer(transfer);
        transfer.EndTransfer();
    }
}

// Older stored forms: version 1 with the wrap mode as m_ExtrapolationMode, version 2
// with scene references per asset.
struct OldSceneReferences
{
    static const char* GetTypeString() { return "DirectorSceneReferences"; }
    ObjectReferenceByID asset;
    // May be empty, which is a case of its own in the conversion test.
    std::vector<ObjectReferenceByID> sceneReferences;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(asset, "asset");
        transfer.Transfer(sceneReferences, "sceneReferences");
    }
};

// A stand-alone record that writes what a director of version 1 or 2 stored. Set version before it
// is transferred, because it decides which fields follow.
struct OldDirector
{
    static const char* GetTypeString() { return "PlayableDirector"; }
    int16_t version = 1;
    int32_t extrapolation = 1;
    std::vector<OldSceneReferences> scene;
    std::vector<DirectorGenericBinding> bindings;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        // The version goes into the tree, where the reader finds it and picks the conversion.
        transfer.SetVersion(version);
        uint8_t enabled = 1;
        transfer.Transfer(enabled, "m_Enabled");
        // m_Enabled is a single byte, so padding follows it before the next field.
        transfer.Align();
        // Version 1 has the extrapolation mode and no scene references, version 2 the reverse. The
        // bindings are stored in both.
        if (version <= 1)
            transfer.Transfer(extrapolation, "m_ExtrapolationMode");
        transfer.Transfer(bindings, "m_SceneBindings");
        if (version == 2)
            transfer.Transfer(scene, "m_SceneReferences");
    }
};
} // namespace

// The stored form through the streamed and the tree reader: fields in order, exposed
// references written and read in id order.
TEST_F(PlayableDirectorTest, StoredFormKeepsItsFieldsAndSortsTheReferences)
{
    GameObject* value = MakeGameObject("Target", m_Holder);
    MonoBehaviour* asset = Asset("OneSecondAsset");
    m_Director->SetPlayableAsset(asset);
    // The wrap mode 1, update mode 3 and initial time 2.5 all differ, so fields read back in each
    // other's place would be noticed.
    m_Director->SetWrapMode(1);
    m_Director->SetDirectorUpdateMode(3);
    m_Director->SetInitialTime(2.5);
    m_Director->SetGenericBinding(asset, value);
    m_Director->SetReferenceValue(9, value->GetInstanceID());
    m_Director->SetReferenceValue(4, 0);
    // Entries that came in descending order.
    std::vector<ExposedReferenceEntry>& entries = const_cast<ExposedReferenceTable&>(m_Director->GetExposedReferences()).GetEntries();
    // Turned round directly in the table, past SetReferenceValue, so that the ids stand as 9, 4
    // and the transfer has something to sort.
    std::reverse(entries.begin(), entries.end());
    const TypeTree tree = GenerateTree(*m_Director, "PlayableDirector");
    const std::vector<uint8_t> bytes = WriteStreamed(*m_Director);
    // This looks at the director that was written, not at the one read back: the entries are
    // sorted in place.
    EXPECT_EQ(4, m_Director->GetExposedReferences().GetEntries()[0].id) << "sorted before writing";
    std::vector<std::string> names;
    for (TypeTreeIterator child = tree.Root().FirstChild(); child; child = child.NextSibling())
        names.push_back(child.GetName());
    // Only the last seven fields are compared; what is stored before them is not part of this
    // check.
    const std::vector<std::string> tail(names.end() - 7, names.end());
    EXPECT_EQ((std::vector<std::string>{"m_PlayableAsset", "m_InitialState", "m_WrapMode", "m_DirectorUpdateMode", "m_InitialTime", "m_SceneBindings",
                  "m_ExposedReferences"}),
        tail);
    // Goes to the last field, m_ExposedReferences, whose first child must be of type map.
    EXPECT_STREQ("map", tree.Root().FirstChild().LastSibling().FirstChild().GetTypeName());

    PlayableDirector* read = static_cast<PlayableDirector*>(AddComponentWithoutChecks(*MakeGameObject("Read", m_Holder), &PlayableDirector::s_TypeRecord));
    ReadThroughTree(*read, tree, bytes);
    EXPECT_EQ(asset->GetInstanceID(), read->GetPlayableAsset());
    EXPECT_EQ(1, read->GetWrapMode());
    EXPECT_EQ(3, read->GetDirectorUpdateMode());
    EXPECT_EQ(2.5, read->GetInitialTime());
    // Bindings are stored by instance id; both objects are still alive, so the lookup finds the
    // same object again.
    EXPECT_EQ(value, read->GetGenericBinding(asset));
    ASSERT_EQ(2u, read->GetExposedReferences().GetEntries().size());
    EXPECT_EQ(4, read->GetExposedReferences().GetEntries()[0].id);
    EXPECT_EQ(9, read->GetExposedReferences().GetEntries()[1].id);
    EXPECT_EQ(value->GetInstanceID(), read->GetExposedReferences().GetEntries()[1].instanceID);
}

// Version 1's m_ExtrapolationMode becomes the wrap mode; version 2's scene references
// become bindings of their asset to the first object, unless the asset has a live one.
TEST_F(PlayableDirectorTest, OlderStoredFormsAreConverted)
{
    GameObject* first = MakeGameObject("G1", m_Holder);
    GameObject* second = MakeGameObject("G2", m_Holder);
    GameObject* kept = MakeGameObject("X", m_Holder);
    GameObject* assetA = MakeGameObject("A", m_Holder);
    GameObject* assetB = MakeGameObject("B", m_Holder);
    {
        OldDirector old;
        old.version = 1;
        old.extrapolation = 1;
        const TypeTree tree = GenerateTree(old, "PlayableDirector");
        const std::vector<uint8_t> bytes = WriteStreamed(old);
        ReadThroughTree(*m_Director, tree, bytes);
        // The old tree has no m_WrapMode at all, so this value can only come from
        // m_ExtrapolationMode.
        EXPECT_EQ(1, m_Director->GetWrapMode());
    }
    struct Case
    {
        const char* name;
        // What the stored bindings already hold for assetA, or null for no binding. expected is
        // what assetA must be bound to after the read.
        GameObject* existing;
        GameObject* expected;
    };
    const Case cases[] = {{"no binding", nullptr, first}, {"a live binding", kept, kept}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        OldDirector old;
        old.version = 2;
        OldSceneReferences references;
        references.asset.instanceID = assetA->GetInstanceID();
        references.sceneReferences.resize(2);
        // Two different objects, so the result shows that the first of the list is taken and not
        // the last.
        references.sceneReferences[0].instanceID = first->GetInstanceID();
        references.sceneReferences[1].instanceID = second->GetInstanceID();
        old.scene.push_back(references);
        // An entry with an asset but no references: there is no first object to bind, so assetB
        // must stay without a binding.
        OldSceneReferences empty;
        empty.asset.instanceID = assetB->GetInstanceID();
        old.scene.push_back(empty);
        if (c.existing != nullptr)
        {
            DirectorGenericBinding binding;
            binding.key.instanceID = assetA->GetInstanceID();
            binding.value.instanceID = c.existing->GetInstanceID();
            old.bindings.push_back(binding);
        }
        PlayableDirector* read =
            static_cast<PlayableDirector*>(AddComponentWithoutChecks(*MakeGameObject("Read", m_Holder), &PlayableDirector::s_TypeRecord));
        const TypeTree tree = GenerateTree(old, "PlayableDirector");
        const std::vector<uint8_t> bytes = WriteStreamed(old);
        ReadThroughTree(*read, tree, bytes);
        EXPECT_EQ(c.expected, read->GetGenericBinding(assetA));
        EXPECT_FALSE(read->HasGenericBinding(assetB)) << "an empty list adds nothing";
        // One binding in both cases: the converted one, or the stored one that was kept and not
        // doubled.
        EXPECT_EQ(1u, read->GetGenericBindings().size());
    }
}

// Version 2's scene references are read into temporary memory: a list with an entry
// naming two objects takes no more of the heap than an empty list.
TEST_F(PlayableDirectorTest, OlderSceneReferencesAreReadIntoTemporaryMemory)
{
    GameObject* first = MakeGameObject("G1", m_Holder);
    GameObject* asset = MakeGameObject("A", m_Holder);
    // Reads one old record and gives the number of kMemNewDelete allocations made by the calling
    // thread during the read.
    auto temporaryAllocations = [&](bool withEntry) {
        OldDirector old;
        old.version = 2;
        if (withEntry)
        {
            OldSceneReferences references;
            references.asset.instanceID = asset->GetInstanceID();
            references.sceneReferences.resize(2);
            references.sceneReferences[0].instanceID = first->GetInstanceID();
            references.sceneReferences[1].instanceID = first->GetInstanceID();
            old.scene.push_back(references);
        }
        PlayableDirector* read =
            static_cast<PlayableDirector*>(AddComponentWithoutChecks(*MakeGameObject("Read", m_Holder), &PlayableDirector::s_TypeRecord));
        // The director, tree and bytes are all made before counting starts, so their allocations
        // do not enter the result.
        const TypeTree tree = GenerateTree(old, "PlayableDirector");
        const std::vector<uint8_t> bytes = WriteStreamed(old);
        MemoryManager& memory = GetMemoryManager();
        memory.ResetLabelAllocationCounts();
        memory.SetLabelCounting(true, MemoryManager::LabelCountingThreads::kCallingThread);
        ReadThroughTree(*read, tree, bytes);
        // Taken right after the read, before the expectation below can allocate anything.
        const uint64_t count = memory.GetLabelAllocationCount(kMemNewDelete);
        memory.SetLabelCounting(false);
        // With the entry, the binding must really appear; otherwise equal counts could just mean
        // that the list was skipped.
        EXPECT_EQ(withEntry ? first : nullptr, read->GetGenericBinding(asset));
        return count;
    };
    // Two runs are compared and no fixed number is expected, so what a read allocates in either
    // case cancels out.
    const uint64_t empty = temporaryAllocations(false);
    const uint64_t entry = temporaryAllocations(true);
    EXPECT_EQ(entry, empty) << "the list and the entry's references are temporary";
}

// A script's view of a director: the graph handle {null, 0} before any graph and
// {null, 69} after one went, play on awake and wrap mode, exposed references absent and
// present, a null binding value, a manual update mode; a gone director raises.
TEST_F(PlayableDirectorTest, ScriptsReachTheDirectorThroughItsCalls)
{
    GameObject* target = MakeGameObject("Target", m_Holder);
    m_Director->SetPlayableAsset(Asset("OneSecondAsset"));
    ManagedClassPtr probe = scripting::FindClass("DirectorModuleProbe.dll", "QuarnTests", "DirectorModuleProbe");
    ASSERT_NE(nullptr, probe);
    // Fetched while the director lives, since the second half needs a script object whose native
    // director is gone.
    ManagedObjectPtr wrapper = scripting::GetManagedWrapper(m_Director);
    ASSERT_NE(nullptr, wrapper) << "the module's PlayableDirector class";
    {
        ManagedMethodCall call;
        call.ConstructForMethodByName(probe, "DirectorCalls");
        call.AddObject(wrapper);
        call.AddObject(scripting::GetManagedWrapper(target));
        ManagedObjectPtr exception = nullptr;
        const std::string text = call.InvokeReturningString(&exception).c_str();
        EXPECT_EQ(nullptr, exception);
        // The probe returns its observations as one string, in groups parted by bars, so a change
        // in what it calls or prints has to be made here too.
        EXPECT_EQ("True 0 Paused True | False Hold 0.5 1 | True True | False True 69 | True False True True False | True Manual", text);
    }
    // The binding was made by the script with a null value and must be visible from the native
    // side.
    EXPECT_TRUE(m_Director->HasGenericBinding(target));
    DestroyObjectImmediate(m_Director);
    // Cleared because the director is gone; Frame and Graph must not be used from here on.
    // TearDown needs only the holder.
    m_Director = nullptr;
    ManagedMethodCall call;
    call.ConstructForMethodByName(probe, "GoneDirector");
    call.AddObject(wrapper);
    ManagedObjectPtr exception = nullptr;
    // Three calls on the gone director raise one exception each. The message is empty, so nothing
    // follows each colon.
    EXPECT_EQ("System.NullReferenceException: System.NullReferenceException: System.NullReferenceException:", std::string(call.InvokeReturningString(&exception).c_str()));
}

// A rebuild asked while the graph evaluates (from a behaviour's frame callback) is
// refused and the graph stays.
TEST_F(PlayableDirectorTest, ARebuildDuringTheGraphsEvaluationIsRefused)
{
    m_Director->SetPlayableAsset(Asset("RebuildingAsset", "DirectorModuleProbe.dll"));
    // Started before the first Evaluate, which may already report a refusal, hence at least one
    // message is asked for and not an exact number.
    DirectorLogCapture log;
    m_Director->Evaluate();
    ASSERT_NE(nullptr, Graph());
    const PlayableGraphHandle before = m_Director->GetGraphHandle();
    // The first Evaluate built the graph; this one runs with the handle known, so a rebuild from
    // the callback would show as a changed handle.
    m_Director->Evaluate();
    EXPECT_GE(log.Count("PlayableDirector::RebuildGraph can not be called while the graph is being evaluated."), 1);
    EXPECT_EQ(before.node, m_Director->GetGraphHandle().node);
    EXPECT_EQ(before.version, m_Director->GetGraphHandle().version);
    // The same call from outside an evaluation must work, which shows that the refusal hangs on
    // the moment and not on the asset.
    m_Director->RebuildGraph();
    EXPECT_TRUE(m_Director->GetGraphHandle().IsValid());
    const PlayableGraphHandle after = m_Director->GetGraphHandle();
    // The new graph may reuse the old node's address, so a difference in either node or version is
    // enough.
    EXPECT_FALSE(before.node == after.node && before.version == after.version) << "rebuilt outside the evaluation";
}
