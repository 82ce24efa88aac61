/*
 * Maps the names and types of the engine's built-in resources to instance ids and loads the
 * objects on demand. Initialisation turns the fixed rows into entries and sorts them, and each
 * lookup is a binary search over that order, so the comparison and the search depend on one
 * another. Run-time callbacks create and destroy the manager, while filling it is a separate call
 * that must come after creation.
 */
#include "Runtime/serialization/BuiltinResourceManager.h"

#include "Runtime/memory/Allocation.h"
#include "Runtime/objects/Object.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/serialization/StoredObjectManager.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/RegisterRuntimeInitializeAndCleanup.h"

#include <algorithm>
#include <cstring>

namespace
{
BuiltinResourceManager* s_BuiltinResources = nullptr;

struct Row
{
    uint64_t localID;
    int32_t classID;
    const char* name;
};

enum : int32_t
{
    kMaterial = 21,
    kTexture2D = 28,
    kMesh = 43,
    kShader = 48,
    kComputeShader = 72,
    kMonoBehaviour = 114,
    kMonoScript = 115,
    kFont = 128,
    kSprite = 213,
};

// A name may occur under several types: "Arial.ttf" is a material, a font and a texture here, so
// lookups need name and type together. Asking for the font gives local id 10102. The rows may
// stand in any order, as the entries are sorted later.
const Row kRows[] = {
    {17, kShader, "Internal-ErrorShader.shader"},
    {68, kShader, "Internal-Clear.shader"},
    {69, kShader, "Internal-Colored.shader"},
    {10001, kTexture2D, "Soft.psd"},
    {10100, kMaterial, "Arial.ttf"},
    {10101, kShader, "Font.shader"},
    {10102, kFont, "Arial.ttf"},
    {10103, kTexture2D, "Arial.ttf"},
    {10200, kMesh, "Sphere.fbx"},
    {10202, kMesh, "Cube.fbx"},
    {10203, kMesh, "Cylinder.fbx"},
    {10204, kMesh, "Plane.fbx"},
    {10205, kMesh, "Capsule.fbx"},
    {10206, kMesh, "New-Cylinder.fbx"},
    {10207, kMesh, "New-Sphere.fbx"},
    {10208, kMesh, "New-Capsule.fbx"},
    {10209, kMesh, "New-Plane.fbx"},
    {10210, kMesh, "Quad.fbx"},
    {10211, kMesh, "icosphere.fbx"},
    {10212, kMesh, "icosahedron.fbx"},
    {10213, kMesh, "pyramid.fbx"},
    {10401, kTexture2D, "EscToExit_back.png"},
    {10402, kTexture2D, "EscToExit_text.png"},
    {10403, kTexture2D, "QuarnSplash-cube.png"},
    {10404, kSprite, "QuarnSplash-cube.png"},
    {10411, kTexture2D, "WarningSign.psd"},
    {11000, kMonoBehaviour, "GameSkin/GameSkin.guiskin"},
    {11001, kTexture2D, "GameSkin/box.png"},
    {11002, kTexture2D, "GameSkin/button active.png"},
    {11003, kTexture2D, "GameSkin/button hover.png"},
    {11004, kTexture2D, "GameSkin/button on hover.png"},
    {11005, kTexture2D, "GameSkin/button on.png"},
    {11006, kTexture2D, "GameSkin/button.png"},
    {11007, kTexture2D, "GameSkin/horizontal scrollbar thumb.png"},
    {11008, kTexture2D, "GameSkin/horizontal scrollbar.png"},
    {11009, kTexture2D, "GameSkin/horizontalslider.png"},
    {11010, kTexture2D, "GameSkin/slider thumb active.png"},
    {11011, kTexture2D, "GameSkin/slider thumb.png"},
    {11012, kTexture2D, "GameSkin/slidert humb hover.png"},
    {11013, kTexture2D, "GameSkin/toggle active.png"},
    {11014, kTexture2D, "GameSkin/toggle hover.png"},
    {11015, kTexture2D, "GameSkin/toggle on hover.png"},
    {11016, kTexture2D, "GameSkin/toggle on.png"},
    {11017, kTexture2D, "GameSkin/toggle on active.png"},
    {11018, kTexture2D, "GameSkin/toggle.png"},
    {11019, kTexture2D, "GameSkin/vertical scrollbar thumb.png"},
    {11020, kTexture2D, "GameSkin/vertical scrollbar.png"},
    {11021, kTexture2D, "GameSkin/verticalslider.png"},
    {11022, kTexture2D, "GameSkin/window on.png"},
    {11023, kTexture2D, "GameSkin/window.png"},
    {11024, kTexture2D, "GameSkin/textfield.png"},
    {11025, kTexture2D, "GameSkin/textfield on.png"},
    {11026, kTexture2D, "GameSkin/textfield hover.png"},
    {11981, kMonoScript, "VisualContainerAsset"},
    {11982, kMonoScript, "IMGUIContainerAsset"},
    {11983, kMonoScript, "ButtonAsset"},
    {11984, kMonoScript, "ImageAsset"},
    {11985, kMonoScript, "LabelAsset"},
    {11986, kMonoScript, "PanelAsset"},
    {11987, kMonoScript, "RepeatButtonAsset"},
    {11988, kMonoScript, "ScrollerAsset"},
    {11989, kMonoScript, "ScrollerButtonAsset"},
    {11990, kMonoScript, "ScrollViewAsset"},
    {11991, kMonoScript, "SliderAsset"},
    {11992, kMonoScript, "TextFieldAsset"},
    {11993, kMonoScript, "ToggleAsset"},
    {11994, kMonoScript, "TemplateAsset"},
    {11996, kMonoScript, "VisualTreeAsset"},
    {11997, kMonoScript, "StyleSheet"},
    {11998, kMonoScript, "DeveloperConsole"},
    {12001, kMonoScript, "GUISkin"},
    {13312, kMonoScript, "Tile"},
    {13313, kMonoScript, "TileBase"},
    {15000, kTexture2D, "VR/QuarnSplash-HolographicTrackingLoss.png"},
    {17000, kComputeShader, "internalskinning.compute"},
};

// Entry order: names by unsigned bytes, equal names by persistent class id (an entry
// without a type first).
bool EntryLess(const BuiltinResourceManager::Entry& a, const BuiltinResourceManager::Entry& b)
{
    const int compared = strcmp(a.name, b.name);
    if (compared != 0)
        return compared < 0;
    // False when b has no type, so two entries of one name without a type count as equal and the
    // order stays strict, as std::sort and std::lower_bound require.
    return b.type != nullptr && (a.type == nullptr || a.type->persistentTypeID < b.type->persistentTypeID);
}

void CreateCallback(void*)
{
    CreateBuiltinResourceManager();
}

void DestroyCallback(void*)
{
    DestroyBuiltinResourceManager();
}

RegisterRuntimeInitializeAndCleanup s_BuiltinResourceManagerRegistration(CreateCallback, DestroyCallback, 0);
}

BuiltinResourceManager::BuiltinResourceManager() : m_Entries(kMemResource), m_ResourceFilePath(kMemString)
{
}

BuiltinResourceManager::~BuiltinResourceManager() = default;

void BuiltinResourceManager::InitializeResources()
{
    // Set before the loop, because registration resolves each id against this path.
    m_ResourceFilePath = "Library/quarn default resources";
    m_Ready = true;
    for (const Row& row : kRows)
        RegisterResource(row.localID, row.name, FindTypeByClassID(row.classID));
    // The binary search in FindEntry needs this order; an entry registered later is appended at
    // the end and would need another sort.
    std::sort(m_Entries.begin(), m_Entries.end(), EntryLess);
}

int32_t BuiltinResourceManager::RegisterResource(uint64_t localID, const char* name, const TypeRecord* type)
{
    StoredObjectManager* manager = GetStoredObjectManagerPtr();
    // With no stored-object manager the id is 0, and it is not looked up again later: such an
    // entry can be found, but GetResource does not load it.
    const int32_t instanceID = manager != nullptr ? manager->GetInstanceIDFromPathAndLocalID(m_ResourceFilePath, int64_t(localID)) : 0;
    m_Entries.push_back(Entry{name, type, localID, instanceID});
    return instanceID;
}

const BuiltinResourceManager::Entry* BuiltinResourceManager::FindEntry(const TypeRecord* type, const char* name) const
{
    if (type == nullptr)
        return nullptr;
    const Entry key = {name, type, 0, 0};
    const Entry* found = std::lower_bound(m_Entries.begin(), m_Entries.end(), key, EntryLess);
    // The search stops at the first entry not below the key, which can have another name, or the
    // same name with a higher type id. The last test rejects the second case, so the type must
    // match exactly: asking for a base type does not find an entry of a derived one.
    if (found == m_Entries.end() || strcmp(found->name, name) != 0 || EntryLess(key, *found))
        return nullptr;
    return found;
}

int32_t BuiltinResourceManager::FindResourceInstanceID(const TypeRecord* type, const EngineString& name) const
{
    const Entry* entry = FindEntry(type, name.c_str());
    return entry != nullptr ? entry->instanceID : 0;
}

Object* BuiltinResourceManager::GetResource(const TypeRecord* type, const EngineString& name)
{
    // Before initialisation a request returns null without a log message, except for this one
    // name, which goes on to the search.
    if (!m_Ready && strcmp(name.c_str(), "Soft.psd") != 0)
        return nullptr;
    const int32_t instanceID = FindResourceInstanceID(type, name);
    Object* object = nullptr;
    if (instanceID != 0)
    {
        object = FindInstanceIDInTable(instanceID);
        if (object == nullptr)
            object = LoadObjectFromPersistence(instanceID);
    }
    if (object != nullptr && object->IsDerivedFrom(type))
        return object;
    // Reached alike for an unknown name, an id of 0, a failed load and an object of another type.
    const EngineString message = EngineString("The resource ") + name + " could not be loaded from the resource file!";
    LogMessage(message.c_str(), 0, __FILE__, __LINE__, 1);
    return nullptr;
}

// Deletes the object if it is in memory and does not load it to do so. The entry stays, so a later
// GetResource can try to load it again.
void BuiltinResourceManager::UnloadResource(const TypeRecord* type, const EngineString& name)
{
    const Entry* entry = FindEntry(type, name.c_str());
    if (entry == nullptr)
        return;
    if (Object* object = FindInstanceIDInTable(entry->instanceID))
        DeleteObjectQuiet(object);
}

void BuiltinResourceManager::DestroyAllResources()
{
    for (const Entry& entry : m_Entries)
        if (Object* object = FindInstanceIDInTable(entry.instanceID))
            DeleteObject(object);
    // The ready flag is left as it is, so after initialisation a later GetResource finds no entry,
    // logs and returns null until the entries are filled again.
    m_Entries.clear();
}

BuiltinResourceManager& GetBuiltinResourceManager()
{
    // Valid only between creation and destruction; code that may run outside that needs the
    // pointer form.
    return *s_BuiltinResources;
}

BuiltinResourceManager* GetBuiltinResourceManagerPtr()
{
    return s_BuiltinResources;
}

void CreateBuiltinResourceManager()
{
    if (s_BuiltinResources == nullptr)
        s_BuiltinResources = QUARN_NEW(BuiltinResourceManager, kMemResource)();
}

// Frees the manager alone. Loaded resource objects are deleted by DestroyAllResources, which has
// to be called while the manager exists.
void DestroyBuiltinResourceManager()
{
    QuarnDelete(s_BuiltinResources, kMemResource);
    s_BuiltinResources = nullptr;
}

// Needs the manager created first. The stored-object manager has to exist too, or each entry is
// stored with id 0.
void InitializeBuiltinResources()
{
    GetBuiltinResourceManager().InitializeResources();
}
