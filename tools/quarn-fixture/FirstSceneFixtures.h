#pragma once

// The first build scene of a game as the player loads it: project-wide managers, the
// scene file "level0" and its shared assets "sharedassets0.assets", with classes that
// report their wake-ups and frame calls. Written with the engine's own writers, read
// by quarn-load --first-scene.

#include "Runtime/objects/Behaviour.h"
#include "Runtime/objects/Component.h"
#include "Runtime/objects/NamedObject.h"
#include "Runtime/objects/SerializeObject.h"

#include <cstdint>
#include <string>
#include <vector>

// An asset of the shared-assets file.
class FirstSceneAsset : public NamedObject
{
public:
    static TypeRecord s_TypeRecord;
    static constexpr int32_t kClassID = 40511;
    FirstSceneAsset(MemoryLabel label, CreationMode mode) : NamedObject(label, mode) {}
    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    void Awake(int32_t mode) override;
    QUARN_DECLARE_OBJECT_SERIALIZE()

    int32_t m_Value = 0;
};

// A behaviour with a reference to an asset; reports its Awake, the asset it refers
// to, each Update and the level-loaded message.
class FirstSceneBehaviour : public Behaviour
{
public:
    static TypeRecord s_TypeRecord;
    static constexpr int32_t kClassID = 40512;
    FirstSceneBehaviour(MemoryLabel label, CreationMode mode);
    ~FirstSceneBehaviour() override;
    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    void Awake(int32_t mode) override;
    void Update() override;
    void AddToManager() override;
    void RemoveFromManager() override;
    QUARN_DECLARE_OBJECT_SERIALIZE()

    static void InitializeClass();

    int32_t m_Asset = 0; // instance id of the referenced asset
    BehaviourListNode m_UpdateNode;
};

// A component woken in the last load bucket (its load group is set to 17).
class FirstSceneLateComponent : public Component
{
public:
    static TypeRecord s_TypeRecord;
    static constexpr int32_t kClassID = 40513;
    static constexpr int32_t kLoadGroup = 17;
    FirstSceneLateComponent(MemoryLabel label, CreationMode mode) : Component(label, mode) {}
    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    void Awake(int32_t mode) override;
    QUARN_DECLARE_OBJECT_SERIALIZE()
};

// Whether the classes above print what happens to them (off while files are written).
void SetFirstSceneReporting(bool on);

// The engine start of the first-scene tools: StartFixtureEngine's steps with the
// classes above registered, then the messages, the manager slots and the class
// initialisers, as the player starts.
void StartFirstSceneEngine();

// The father links among the GameObjects "Loop A" (at (1, 0, 0), with the child
// "Loop Child" at (0, 0, 3)) and "Loop B" (at (0, 2, 0)) of a scene with a father
// cycle.
enum class FatherCycle
{
    None,         // "Loop A" is the father of "Loop B" and lists it
    Self,         // "Loop A" is its own father and lists itself; "Loop B" is a root
    Pair,         // "Loop A" and "Loop B" are each other's father and list each other
    PairUnlisted, // the same without listing each other
};
// "none", "self", "pair", "pair-unlisted"; false for another name.
bool ParseFatherCycle(const std::string& name, FatherCycle& cycle);
// Writes a scene file of those three GameObjects and their Transforms alone.
bool WriteFatherCycleScene(const std::string& path, FatherCycle cycle);

// Options of the first-scene sets.
struct FirstSceneOptions
{
    // --misplaced-build-settings: an InputManager where the BuildSettings belong.
    bool misplacedBuildSettings = false;
    // --archive: the files packed into "data.quarn3d" and the loose files removed.
    bool archive = false;
    // --father-cycle=none|self|pair|pair-unlisted: firstscene's level0 also holds the
    // GameObjects of that father cycle.
    bool hasFatherCycle = false;
    FatherCycle fatherCycle = FatherCycle::None;
};

// The sets:
//   firstscene         globalgamemanagers (+ .assets), level0 (a parent and its child,
//                      a FirstSceneBehaviour referring to sharedassets0.assets's asset,
//                      a FirstSceneLateComponent), sharedassets0.assets (a PreloadData
//                      listing that asset, and the asset)
//   firstscene-broken  the same managers and shared assets, level0 with GameObjects
//                      to repair: a component listed twice, no Transform, a Transform
//                      beside a RectTransform
// Returns the file names written, empty for an unknown set or a failed write.
bool IsFirstSceneSet(const std::string& name);
std::vector<std::string> WriteFirstSceneSet(const std::string& name, const std::string& folder, const FirstSceneOptions& options);
