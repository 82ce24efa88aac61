/*
 * Defines three small test classes that report their wake-ups and updates, and writes the files of
 * a first scene made of them. StartFirstSceneEngine has to run first, because objects are produced
 * through the registered types. Each writer makes its objects, gives every one a local id through
 * a WrittenReferences, stores them and deletes them. WriteFirstSceneSet runs these writers in turn
 * over one shared asset, whose instance ID links level0 to sharedassets0.assets, and may pack the
 * result into one archive.
 */
#include "tools/quarn-fixture/FirstSceneFixtures.h"

#include "tools/quarn-fixture/StoredObjectFixtures.h"

#include "Runtime/objects/ExecutionOrderTable.h"
#include "Runtime/files/archive/ArchiveFileWriter.h"
#include "Runtime/objects/ComponentAdding.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/GameObjectUtility.h"
#include "Runtime/objects/MessageDispatchTable.h"
#include "Runtime/objects/RectTransform.h"
#include "Runtime/objects/StoredObjectAccess.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/services/TimeManager.h"
#include "Runtime/services/settings/BuildSettings.h"
#include "Runtime/services/settings/PlayerSettings.h"
#include "Runtime/player/settings/ThinManagers.h"
#include "Runtime/scenes/SceneLoadOperation.h"
#include "Runtime/serialization/core/PPtrTransfer.h"
#include "Runtime/serialization/PreloadData.h"
#include "Runtime/objects/SerializeObjectImpl.h"
#include "Runtime/serialization/SerializedFileWriter.h"

#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <map>

// The address of each record stands for its class: registration, Make and AddComponent below all
// take it.
TypeRecord FirstSceneAsset::s_TypeRecord;
TypeRecord FirstSceneBehaviour::s_TypeRecord;
TypeRecord FirstSceneLateComponent::s_TypeRecord;

namespace
{
// Off at first, so that objects made while files are written print nothing unless a program asks
// for reports.
bool s_Reporting = false;

// The attribute lets the compiler check the arguments against the format string. Every report is
// flushed at once, so lines already printed are not lost if the process ends abruptly.
__attribute__((format(printf, 1, 2))) void Report(const char* format, ...)
{
    if (!s_Reporting)
        return;
    va_list arguments;
    va_start(arguments, format);
    vprintf(format, arguments);
    va_end(arguments);
    fflush(stdout);
}

// Answers an empty string for a component on no GameObject, so callers can print the result
// without a check of their own.
const char* OwnerName(const Component& component)
{
    GameObject* gameObject = component.GetGameObjectPtr();
    return gameObject != nullptr ? gameObject->GetName() : "";
}
}

// A reference to an asset, stored as a file reference.
struct FirstSceneAssetReference
{
    static const char* GetTypeString() { return "PPtr<NamedObject>"; }
    static constexpr bool kTransferIgnoreTypeMismatch = true;
    // 4 bytes of file index and 8 bytes of local id, the two parts of a LocalFileReference.
    static constexpr size_t kMinimumSerializedSize = 12;
    int32_t instanceID = 0;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        // While writing, the instance ID is translated by the installed StoredObjectAccess.
        // WrittenReferences takes its place there, so it has to know the object before this runs.
        TransferPPtrData(instanceID, transfer);
    }
};

template<class TransferFunction>
void FirstSceneAsset::Transfer(TransferFunction& transfer)
{
    // The base class's fields come first. The order of these calls is the order of the stored
    // data, so reading and writing share this one function.
    NamedObject::Transfer(transfer);
    transfer.Transfer(m_Value, "m_Value");
}
QUARN_IMPLEMENT_OBJECT_SERIALIZE(FirstSceneAsset)

void FirstSceneAsset::Awake(int32_t mode)
{
    NamedObject::Awake(mode);
    Report("Awake FirstSceneAsset '%s'\n", GetName());
}

FirstSceneBehaviour::FirstSceneBehaviour(MemoryLabel label, CreationMode mode) : Behaviour(label, mode)
{
    // The update list works with nodes, and this pointer leads from the node back to the
    // behaviour. It is set once and holds for the object's whole life.
    m_UpdateNode.behaviour = this;
}

FirstSceneBehaviour::~FirstSceneBehaviour()
{
    // Keeps a deleted behaviour from staying in the update list. The node may be in no list here,
    // as with objects that were never enabled or were removed before, so this call has to be
    // harmless then.
    BehaviourUpdateList::RemoveBehaviour(m_UpdateNode);
}

template<class TransferFunction>
void FirstSceneBehaviour::Transfer(TransferFunction& transfer)
{
    Behaviour::Transfer(transfer);
    // The member is a bare instance ID, so it passes through a local of the reference type, which
    // gives the field its stored form.
    FirstSceneAssetReference asset;
    asset.instanceID = m_Asset;
    transfer.Transfer(asset, "m_Asset");
    // Only reading and remapping change the ID. A writing transfer leaves the member as it was.
    if constexpr (TransferFunction::IsReading() || IsRemapTransfer<TransferFunction>())
        m_Asset = asset.instanceID;
}
QUARN_IMPLEMENT_OBJECT_SERIALIZE(FirstSceneBehaviour)

void FirstSceneBehaviour::Awake(int32_t mode)
{
    Behaviour::Awake(mode);
    // Reports the class of the asset rather than its name, which shows whether the stored
    // reference led to a live object. An ID that leads to none is reported as "nothing".
    Object* asset = InstanceIDToObject(m_Asset);
    Report("Awake FirstSceneBehaviour on '%s' referring to %s\n", OwnerName(*this),
        asset != nullptr ? asset->GetType()->className : "nothing");
}

void FirstSceneBehaviour::Update()
{
    Report("Update FirstSceneBehaviour on '%s'\n", OwnerName(*this));
}

void FirstSceneBehaviour::AddToManager()
{
    // Without an update manager the behaviour is simply not added, and so gets no Update from it.
    // The order is looked up by type at this moment, so a later change of the table does not move
    // a node already added.
    if (BehaviourUpdateList* list = GetUpdateBehaviourManager())
        list->AddBehaviour(m_UpdateNode, GetExecutionOrderTable().GetTypeExecutionOrder(GetType()));
}

void FirstSceneBehaviour::RemoveFromManager()
{
    BehaviourUpdateList::RemoveBehaviour(m_UpdateNode);
}

void FirstSceneBehaviour::InitializeClass()
{
    // Runs from CallClassInitializers, through the initializeClass pointer set at registration.
    // The cast in the callback holds because it is registered for this class, which derives from
    // Component.
    GetMessageHandler().RegisterMessageCallback(&s_TypeRecord, GetOnLevelWasLoadedMessage(),
        [](Object* receiver, int32_t, MessageData&) {
            Report("OnLevelWasLoaded FirstSceneBehaviour on '%s'\n", OwnerName(*static_cast<Component*>(receiver)));
        },
        nullptr);
}

template<class TransferFunction>
void FirstSceneLateComponent::Transfer(TransferFunction& transfer)
{
    Component::Transfer(transfer);
}
QUARN_IMPLEMENT_OBJECT_SERIALIZE(FirstSceneLateComponent)

void FirstSceneLateComponent::Awake(int32_t mode)
{
    Component::Awake(mode);
    Report("Awake FirstSceneLateComponent on '%s'\n", OwnerName(*this));
}

void SetFirstSceneReporting(bool on)
{
    s_Reporting = on;
}

namespace
{
void RegisterFirstSceneClasses()
{
    // Static, so the information outlives this call. It is assigned in a separate statement, as a
    // static's initializer would run only the first time.
    static TypeRegistrationInfo asset;
    asset = MakeTypeRegistrationInfo(&FirstSceneAsset::s_TypeRecord, &NamedObject::s_TypeRecord, "FirstSceneAsset", "",
        FirstSceneAsset::kClassID, int32_t(sizeof(FirstSceneAsset)), false, false);
    asset.factory = ProduceObjectOfClass<FirstSceneAsset>;
    TypeRegistry::RegisterType(asset);

    static TypeRegistrationInfo behaviour;
    behaviour = MakeTypeRegistrationInfo(&FirstSceneBehaviour::s_TypeRecord, &Behaviour::s_TypeRecord, "FirstSceneBehaviour", "",
        FirstSceneBehaviour::kClassID, int32_t(sizeof(FirstSceneBehaviour)), false, false);
    behaviour.factory = ProduceObjectOfClass<FirstSceneBehaviour>;
    // The only one of the three classes with a class initializer; without this line its
    // level-loaded callback would never be registered.
    behaviour.initializeClass = FirstSceneBehaviour::InitializeClass;
    TypeRegistry::RegisterType(behaviour);

    static TypeRegistrationInfo late;
    late = MakeTypeRegistrationInfo(&FirstSceneLateComponent::s_TypeRecord, &Component::s_TypeRecord, "FirstSceneLateComponent", "",
        FirstSceneLateComponent::kClassID, int32_t(sizeof(FirstSceneLateComponent)), false, false);
    late.factory = ProduceObjectOfClass<FirstSceneLateComponent>;
    TypeRegistry::RegisterType(late);
}
}

void StartFirstSceneEngine()
{
    StartFixtureEngine(RegisterFirstSceneClasses);
    // The dispatch table is set up before the class initializers run, because FirstSceneBehaviour
    // registers its message callback in it from there. BuildSupportTable follows them, so that it
    // sees that callback.
    InitializeMessageDispatch(GetMessageHandler(), &Object::s_TypeRecord);
    GetManagerContext().InitializeTypes();
    GetTypeRegistry()->CallClassInitializers();
    GetTypeRegistry()->CallClassPostInitializers();
    GetMessageHandler().BuildSupportTable();
    // Gives the late component its own load group, keyed by the type record that registration has
    // filled by now.
    GetExecutionOrderTable().SetTypeOrder(&FirstSceneLateComponent::s_TypeRecord, FirstSceneLateComponent::kLoadGroup, 0);
}

bool IsFirstSceneSet(const std::string& name)
{
    return name == "firstscene" || name == "firstscene-broken";
}

namespace
{
// While files are written: the file reference each object is stored under, so that
// references between live objects are written as the loader reads them.
class WrittenReferences final : public StoredObjectAccess
{
public:
    // The object installs itself for as long as it lives and then puts the previous access back.
    // Several of them therefore have to end in the reverse order of their making, which plain
    // local variables ensure.
    WrittenReferences() : m_Previous(GetStoredObjectAccess()) { SetStoredObjectAccess(this); }
    ~WrittenReferences() override { SetStoredObjectAccess(m_Previous); }
    WrittenReferences(const WrittenReferences&) = delete;
    WrittenReferences& operator=(const WrittenReferences&) = delete;

    // Setting an object a second time replaces its earlier reference. A file index of 0 means the
    // file being written, 1 its first external file.
    void Set(const Object& object, int32_t fileIndex, int64_t localID) { m_References[object.GetInstanceID()] = {fileIndex, localID}; }

    Object* FindOrLoadObject(int32_t instanceID) override { return m_Previous->FindOrLoadObject(instanceID); }
    Object* FindPendingObject(int32_t instanceID) override { return m_Previous->FindPendingObject(instanceID); }
    Object* GetOrPreallocateObject(int32_t instanceID) override { return m_Previous->GetOrPreallocateObject(instanceID); }
    bool IsObjectInStream(int32_t instanceID) override { return m_Previous->IsObjectInStream(instanceID); }
    void DetachObjectFromStream(int32_t instanceID, int32_t mode) override { m_Previous->DetachObjectFromStream(instanceID, mode); }
    // An object that was not set leaves the reference as the caller passed it; the previous access
    // is not asked.
    void InstanceIDToFileReference(int32_t instanceID, LocalFileReference& reference) override
    {
        auto found = m_References.find(instanceID);
        if (found != m_References.end())
            reference = found->second;
    }
    void FileReferenceToInstanceID(const LocalFileReference& reference, int32_t& instanceID) override
    {
        m_Previous->FileReferenceToInstanceID(reference, instanceID);
    }

private:
    StoredObjectAccess* m_Previous;
    std::map<int32_t, LocalFileReference> m_References;
};

// Produces an object with its default values and without waking it. The caller owns it and has to
// release it with DeleteObject.
template<class T>
T* Make()
{
    T* object = static_cast<T*>(Object::Produce(&T::s_TypeRecord, &T::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    object->Reset();
    return object;
}

SerializedFileWriteSettings FirstSceneSettings()
{
    SerializedFileWriteSettings settings;
    settings.typeTrees = true;
    settings.userInformation = "firstscene";
    return settings;
}

// The project-wide managers, the manager of slot s at local id s + 1 (no script
// runtime: slot 5 stays empty).
bool WriteManagers(const std::string& path, const FirstSceneOptions& options)
{
    SerializedFileWriter writer(FirstSceneSettings());
    std::vector<Object*> objects;
    // Stores the object and remembers it, so that all of them are deleted together after the file
    // is written, whether or not that succeeded.
    auto add = [&](int32_t slot, Object* object) {
        writer.AddObject(slot + 1, *object);
        objects.push_back(object);
    };
    add(kManagerPlayerSettings, Make<PlayerSettings>());
    add(kManagerInputManager, Make<InputManager>());
    add(kManagerGraphicsSettings, Make<GraphicsSettings>());
    add(kManagerTimeManager, Make<TimeManager>());
    // The misplaced variant puts an InputManager at the local id of the build settings, so the
    // type found there is not the one the slot calls for, and the scene list is absent.
    if (options.misplacedBuildSettings)
        add(kManagerBuildSettings, Make<InputManager>());
    else
    {
        BuildSettings* build = Make<BuildSettings>();
        build->scenes.push_back(EngineString("Assets/Scenes/First.quarn"));
        build->m_Version = "2017.2.0f3";
        add(kManagerBuildSettings, build);
    }
    add(kManagerQualitySettings, Make<QualitySettings>());
    add(kManagerRuntimeInitializeOnLoadManager, Make<RuntimeInitializeOnLoadManager>());
    const bool written = writer.WriteToFile(path.c_str());
    for (Object* object : objects)
        DeleteObject(object);
    return written;
}

bool WriteManagerAssets(const std::string& path)
{
    SerializedFileWriter writer(FirstSceneSettings());
    PreloadData* preload = Make<PreloadData>();
    writer.AddObject(1, *preload);
    // Deleted before WriteToFile, so this order relies on AddObject having taken all it needs from
    // the object.
    DeleteObject(preload);
    return writer.WriteToFile(path.c_str());
}

// sharedassets0.assets: its preload list naming the asset, and the asset.
bool WriteSharedAssets(const std::string& path, FirstSceneAsset& asset)
{
    WrittenReferences references;
    // Has to come before the preload list is added: the list holds the asset's instance ID, which
    // would otherwise find no reference. The asset is at local id 2 of this same file.
    references.Set(asset, 0, 2);
    SerializedFileWriter writer(FirstSceneSettings());
    PreloadData* preload = Make<PreloadData>();
    preload->m_Assets.push_back(asset.GetInstanceID());
    writer.AddObject(1, *preload);
    writer.AddObject(2, asset);
    DeleteObject(preload);
    return writer.WriteToFile(path.c_str());
}

// For GameObjects known to have a Transform, since the pointer is dereferenced as it is.
Transform& TransformOf(GameObject& gameObject)
{
    return *gameObject.GetTransformPtr();
}

// Appends the GameObjects of the father cycle and their Transforms under the local
// ids from firstLocalID on, made without waking (deleted one by one afterwards).
void AddFatherCycleObjects(FatherCycle cycle, int64_t firstLocalID, std::vector<std::pair<Object*, int64_t>>& objects)
{
    // Each call uses two local ids, the GameObject's and then its Transform's. Starting from 7,
    // "Loop A" gets 7 and 8, "Loop B" 9 and 10, and "Loop Child" 11 and 12.
    auto make = [&](const char* name, const Vector3f& position) {
        GameObject* gameObject = Make<GameObject>();
        gameObject->SetName(name);
        gameObject->SetSelfActiveInternal(true);
        Transform* transform = Make<Transform>();
        transform->SetSerializedPose(position, Quaternionf::identity, Vector3f::one);
        gameObject->AppendComponentEntry(transform);
        objects.push_back({gameObject, firstLocalID++});
        objects.push_back({transform, firstLocalID++});
        return transform;
    };
    // The two directions of a link are set apart from each other: the child's father, and the
    // father's list of children. Leaving out the second gives a father that does not list its
    // child.
    auto link = [](Transform& child, Transform& father, bool listed) {
        child.SetParentInternal(&father);
        if (listed)
            father.GetChildrenInternal().push_back(&child);
    };
    Transform* a = make("Loop A", Vector3f(1.0f, 0.0f, 0.0f));
    Transform* b = make("Loop B", Vector3f(0.0f, 2.0f, 0.0f));
    Transform* child = make("Loop Child", Vector3f(0.0f, 0.0f, 3.0f));
    link(*child, *a, true);
    // None leaves A as the root, with B under it. Self makes A its own father and lists it among
    // its own children, while B stays a separate root. The pair cases make A and B each other's
    // father. "Loop Child" hangs under A in every case, so it is below the cycle when there is
    // one.
    switch (cycle)
    {
        case FatherCycle::None:
            link(*b, *a, true);
            break;
        case FatherCycle::Self:
            link(*a, *a, true);
            break;
        case FatherCycle::Pair:
        case FatherCycle::PairUnlisted:
            link(*a, *b, cycle == FatherCycle::Pair);
            link(*b, *a, cycle == FatherCycle::Pair);
            break;
    }
}

// Writes the objects, each under its local id, with references between them as the
// loader reads them; then deletes them one by one (none was woken).
bool WriteUnwokenObjects(const std::string& path, const std::vector<std::pair<Object*, int64_t>>& objects)
{
    WrittenReferences references;
    SerializedFileWriter writer(FirstSceneSettings());
    // All references are set before the first object is added, because objects refer forwards as
    // well: a GameObject at id 1 names its Transform at id 2.
    for (const auto& entry : objects)
        references.Set(*entry.first, 0, entry.second);
    for (const auto& entry : objects)
        writer.AddObject(entry.second, *entry.first);
    const bool written = writer.WriteToFile(path.c_str());
    // Every object is in the list once, so each is deleted once, even a component that its
    // GameObject lists twice.
    for (const auto& entry : objects)
        DeleteObject(entry.first);
    return written;
}

// level0: "Parent" (a behaviour referring to the shared asset, a late component)
// and its child "Child"; with a father cycle, its GameObjects as well.
bool WriteScene(const std::string& path, FirstSceneAsset& asset, const FirstSceneOptions& options)
{
    GameObject* parent = CreateGameObjectWithComponents("Parent", "Transform", nullptr);
    GameObject* child = CreateGameObjectWithComponents("Child", "Transform", nullptr);
    TransformOf(*child).SetParent(&TransformOf(*parent), 0);
    TransformOf(*parent).SetLocalPosition(Vector3f(1.0f, 2.0f, 3.0f));
    TransformOf(*parent).SetLocalScale(Vector3f(2.0f, 2.0f, 2.0f));
    // Set after SetParent, so these are the final local values. With the parent at (1, 2, 3),
    // unrotated and scaled by 2, the child stands at (11, 2, 3) in the world.
    TransformOf(*child).SetLocalPosition(Vector3f(5.0f, 0.0f, 0.0f));
    auto* behaviour = static_cast<FirstSceneBehaviour*>(AddComponent(*parent, &FirstSceneBehaviour::s_TypeRecord));
    Component* late = AddComponent(*parent, &FirstSceneLateComponent::s_TypeRecord);
    // Destroying the parent also takes the child and whichever component was added. No
    // WrittenReferences is installed yet, so nothing else needs undoing.
    if (behaviour == nullptr || late == nullptr)
    {
        DestroyObjectImmediate(parent);
        return false;
    }
    behaviour->m_Asset = asset.GetInstanceID();

    WrittenReferences references;
    SerializedFileWriter writer(FirstSceneSettings());
    writer.AddExternal("sharedassets0.assets");
    // The external file added just above has index 1, and the asset is at local id 2 there. Both
    // have to agree with what WriteSharedAssets stores.
    references.Set(asset, 1, 2);
    const std::pair<Object*, int64_t> objects[] = {
        {parent, 1}, {&TransformOf(*parent), 2}, {behaviour, 3}, {late, 4}, {child, 5}, {&TransformOf(*child), 6}};
    std::vector<std::pair<Object*, int64_t>> loop;
    // Local ids 1 to 6 belong to the parent and child above, so the cycle's objects start at 7.
    if (options.hasFatherCycle)
        AddFatherCycleObjects(options.fatherCycle, 7, loop);
    for (const auto& entry : objects)
        references.Set(*entry.first, 0, entry.second);
    for (const auto& entry : loop)
        references.Set(*entry.first, 0, entry.second);
    for (const auto& entry : objects)
        writer.AddObject(entry.second, *entry.first);
    for (const auto& entry : loop)
        writer.AddObject(entry.second, *entry.first);
    const bool written = writer.WriteToFile(path.c_str());
    // The live hierarchy goes with its root. The cycle's objects are not under that root, so they
    // are deleted one at a time.
    DestroyObjectImmediate(parent);
    for (const auto& entry : loop)
        DeleteObject(entry.first);
    return written;
}

// level0 of the broken set: GameObjects whose component lists the loader repairs.
bool WriteBrokenScene(const std::string& path)
{
    std::vector<std::pair<Object*, int64_t>> objects;
    auto gameObject = [&](const char* name, int64_t localID) {
        GameObject* made = Make<GameObject>();
        made->SetName(name);
        made->SetSelfActiveInternal(true);
        objects.push_back({made, localID});
        return made;
    };
    // The entry in the owner's component list and the entry in the list to store are made
    // together; adding only the first gives a second mention of an object stored once.
    auto component = [&](GameObject& owner, Component* made, int64_t localID) {
        owner.AppendComponentEntry(made);
        objects.push_back({made, localID});
        return made;
    };
    GameObject* twice = gameObject("Twice", 1);
    component(*twice, Make<Transform>(), 2);
    Component* listedTwice = component(*twice, Make<FirstSceneLateComponent>(), 3);
    // The component at local id 3 is now named twice by "Twice" but is still stored, and later
    // deleted, only once.
    twice->AppendComponentEntry(listedTwice);
    // This one has a component but no Transform, and the next has both a Transform and a
    // RectTransform, each a different fault in the component list.
    GameObject* without = gameObject("WithoutTransform", 4);
    component(*without, Make<FirstSceneLateComponent>(), 5);
    GameObject* both = gameObject("TwoTransforms", 6);
    component(*both, Make<Transform>(), 7);
    component(*both, Make<RectTransform>(), 8);

    return WriteUnwokenObjects(path, objects);
}

// Packs the files into data.quarn3d (LZ4 chunks) and removes them.
bool PackIntoDataArchive(const std::string& folder, const std::vector<std::string>& names)
{
    ArchiveFileWriter writer;
    const std::string archive = folder + "/data.quarn3d";
    // The block has to be open before files are added to it, and Finish comes last.
    if (!writer.Open(archive.c_str(), true) || !writer.BeginChunkedBlock(2, 1, 65536))
        return false;
    for (const std::string& name : names)
        if (!writer.AddFile((folder + "/" + name).c_str(), name.c_str(), 4))
            return false;
    if (!writer.Finish(nullptr))
        return false;
    // The loose files are removed only after the archive is finished, so a failure before that
    // leaves them all in place.
    for (const std::string& name : names)
        if (unlink((folder + "/" + name).c_str()) != 0)
            return false;
    return true;
}
} // namespace

std::vector<std::string> WriteFirstSceneSet(const std::string& name, const std::string& folder, const FirstSceneOptions& options)
{
    if (!IsFirstSceneSet(name))
        return {};
    FirstSceneAsset* asset = Make<FirstSceneAsset>();
    asset->SetName("Shared asset");
    asset->m_Value = 7;
    // The asset lives through all four writers, since both sharedassets0.assets and level0 look up
    // its instance ID. The first failure skips the rest. The broken scene takes no options, so a
    // father cycle has no effect on it, while the manager and archive options still apply.
    const bool written = WriteManagers(folder + "/globalgamemanagers", options) &&
        WriteManagerAssets(folder + "/globalgamemanagers.assets") && WriteSharedAssets(folder + "/sharedassets0.assets", *asset) &&
        (name == "firstscene" ? WriteScene(folder + "/level0", *asset, options) : WriteBrokenScene(folder + "/level0"));
    DeleteObject(asset);
    if (!written)
        return {};
    std::vector<std::string> names = {"globalgamemanagers", "globalgamemanagers.assets", "level0", "sharedassets0.assets"};
    if (options.archive)
    {
        if (!PackIntoDataArchive(folder, names))
            return {};
        // The loose files are gone by now, so the archive is the only name to answer.
        names = {"data.quarn3d"};
    }
    return names;
}

bool ParseFatherCycle(const std::string& name, FatherCycle& cycle)
{
    const std::pair<const char*, FatherCycle> names[] = {
        {"none", FatherCycle::None}, {"self", FatherCycle::Self}, {"pair", FatherCycle::Pair}, {"pair-unlisted", FatherCycle::PairUnlisted}};
    // The comparison is exact and case-sensitive. For an unknown name the caller's value stays
    // untouched.
    for (const auto& entry : names)
        if (name == entry.first)
        {
            cycle = entry.second;
            return true;
        }
    return false;
}

bool WriteFatherCycleScene(const std::string& path, FatherCycle cycle)
{
    std::vector<std::pair<Object*, int64_t>> objects;
    // Here the cycle's objects are the whole scene, so their local ids start at 1 and end at 6.
    AddFatherCycleObjects(cycle, 1, objects);
    return WriteUnwokenObjects(path, objects);
}
