// The sample game's scene-writing helpers: text and random files, new objects, the
// stored behaviours' bytes, a scene's external files and the deletion of objects never
// woken.

#include "tools/quarn-fixture/SampleGameParts.h"

namespace sample_game
{
bool WriteText(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
    return bool(out);
}

bool WriteRandomBytes(const std::string& path, uint32_t seed, size_t count)
{
    std::mt19937 random(seed);
    std::string bytes(count, '\0');
    for (char& byte : bytes)
        byte = char(random() & 0xFF);
    return WriteText(path, bytes);
}

SerializedFileWriteSettings SampleSettings()
{
    SerializedFileWriteSettings settings;
    settings.typeTrees = true;
    settings.userInformation = "sample";
    return settings;
}

void Append(std::vector<uint8_t>& bytes, const void* data, size_t size)
{
    const size_t at = bytes.size();
    bytes.resize(at + size);
    std::memcpy(bytes.data() + at, data, size);
}

// The cube's behaviour as stored: its GameObject (local id 3 of the scene), enabled,
// its script (local id 2 of the first external file), no name, then its script's
// fields: the step (a Vector3), the turn in degrees and the screenshot path (a string:
// its length, its bytes, padded to 4 bytes).
std::vector<uint8_t> StoredCubeBehaviour(bool still, const std::string& screenshot)
{
    std::vector<uint8_t> bytes;
    const int32_t sameFile = 0;
    const int64_t gameObject = 3;
    Append(bytes, &sameFile, 4);
    Append(bytes, &gameObject, 8);
    bytes.insert(bytes.end(), {1, 0, 0, 0});
    const int32_t managerAssets = 1;
    Append(bytes, &managerAssets, 4);
    Append(bytes, &kCubeScriptLocalID, 8);
    const int32_t nameLength = 0;
    Append(bytes, &nameLength, 4);
    const float fields[4] = {still ? 0.0f : 0.05f, still ? 0.0f : 0.02f, 0.0f, still ? 0.0f : 3.0f};
    Append(bytes, fields, sizeof(fields));
    const int32_t pathLength = int32_t(screenshot.size());
    Append(bytes, &pathLength, 4);
    Append(bytes, screenshot.data(), screenshot.size());
    bytes.resize((bytes.size() + 3) & ~size_t(3), 0);
    return bytes;
}

// The stored layout of a behaviour whose script has no fields: the root "Base" with
// the behaviour's own fields. A file with type trees describes every type by one: the
// player reads an object of a type stored without one through an empty root, which
// matches no field (and it reports the root's name).
TypeTree FieldlessBehaviourTypeTree()
{
    TypeTree tree;
    MonoBehaviour* behaviour = Make<MonoBehaviour>();
    GenerateTypeTree(*behaviour, tree, kReadWriteFromSerializedFile);
    DeleteObject(behaviour);
    return tree;
}

// A behaviour without fields as stored: its GameObject (a local id of the scene),
// enabled, its script (a local id of the first external file) and no name.
std::vector<uint8_t> StoredFieldlessBehaviour(int64_t gameObject, int64_t script)
{
    std::vector<uint8_t> bytes;
    const int32_t sameFile = 0;
    Append(bytes, &sameFile, 4);
    Append(bytes, &gameObject, 8);
    bytes.insert(bytes.end(), {1, 0, 0, 0});
    const int32_t managerAssets = 1;
    Append(bytes, &managerAssets, 4);
    Append(bytes, &script, 8);
    const int32_t nameLength = 0;
    Append(bytes, &nameLength, 4);
    return bytes;
}

// A SkinnedSteps behaviour as stored: its GameObject (a local id of the scene), enabled,
// its script, no name, then its fields: step, axis, turn in degrees and reports.
std::vector<uint8_t> StoredSkinnedStepsBehaviour(int64_t gameObject, const Vector3f& step, const Vector3f& axis, float turnDegrees,
    int32_t reports)
{
    std::vector<uint8_t> bytes = StoredFieldlessBehaviour(gameObject, kSkinnedStepsScriptLocalID);
    const float fields[7] = {step.x, step.y, step.z, axis.x, axis.y, axis.z, turnDegrees};
    Append(bytes, fields, sizeof(fields));
    Append(bytes, &reports, 4);
    return bytes;
}

std::vector<uint8_t> StoredPanelStepsBehaviour(int64_t gameObject, const PanelStepsFields& fields)
{
    std::vector<uint8_t> bytes = StoredFieldlessBehaviour(gameObject, kPanelStepsScriptLocalID);
    Append(bytes, fields.anchor, sizeof(fields.anchor));
    Append(bytes, fields.position, sizeof(fields.position));
    Append(bytes, fields.size, sizeof(fields.size));
    Append(bytes, fields.color, sizeof(fields.color));
    Append(bytes, fields.change, sizeof(fields.change));
    Append(bytes, &fields.reports, 4);
    const int32_t textLength = int32_t(std::strlen(fields.text));
    Append(bytes, &textLength, 4);
    Append(bytes, fields.text, size_t(textLength));
    bytes.resize((bytes.size() + 3) & ~size_t(3), 0);
    return bytes;
}

// A TextSteps behaviour as stored: its GameObject, enabled, its script, no name, then
// its one field: still (1: it writes nothing).
std::vector<uint8_t> StoredTextStepsBehaviour(int64_t gameObject, bool still)
{
    std::vector<uint8_t> bytes = StoredFieldlessBehaviour(gameObject, kTextStepsScriptLocalID);
    const int32_t stillField = still ? 1 : 0;
    Append(bytes, &stillField, 4);
    return bytes;
}

// The physics script's behaviour on the cube (local id 3).
std::vector<uint8_t> StoredPhysicsBehaviour()
{
    return StoredFieldlessBehaviour(3, kPhysicsScriptLocalID);
}

// A scene's external files, in the order its references number them: the managers'
// assets (1), the shared assets (2) and the built-in resources (3).
void AddSceneExternals(SerializedFileWriter& writer)
{
    writer.AddExternal("globalgamemanagers.assets");
    writer.AddExternal("sharedassets0.assets");
    writer.AddExternal("library/quarn default resources");
}

// Deletes objects that were never woken, one by one: the components first, then the
// GameObjects.
void DeleteComponentsThenGameObjects(const std::vector<Object*>& objects)
{
    std::vector<Object*> gameObjects;
    for (Object* object : objects)
    {
        if (dynamic_cast<GameObject*>(object) != nullptr)
            gameObjects.push_back(object);
        else
            DeleteObject(object);
    }
    for (Object* object : gameObjects)
        DeleteObject(object);
}

// One root game object with its transform, each referring to the other, and the
// active "Cube" whose script moves and turns its Transform by its stored steps; the
// active "Speaker" whose 2D source plays the shared clip on awake.
// Occlusion data as stored (streamed): an empty name, a kit tome of one object cut
// short by four bytes, no scenes.
std::vector<uint8_t> StoredTruncatedOcclusionData()
{
    const int32_t object = 0;
    dynamic_array<uint8_t> tome(kMemTempAlloc);
    occlusion_kit::WriteTome(&object, nullptr, 1, nullptr, 0, tome);
    const uint32_t size = uint32_t(tome.size() - 4);
    std::vector<uint8_t> stored(8, 0);
    std::memcpy(stored.data() + 4, &size, 4);
    Append(stored, tome.data(), size);
    stored.resize((stored.size() + 3) / 4 * 4, 0);
    stored.insert(stored.end(), 4, 0);
    return stored;
}

// Occlusion data as stored (streamed) for one scene baked alone: an empty name, a
// whole kit tome whose objects are the static renderers 0 to count - 1 (the kit sees
// every object, so no boxes are needed), and the scene table's one entry naming them.
std::vector<uint8_t> StoredWholeOcclusionData(int32_t rendererCount)
{
    std::vector<int32_t> objects(static_cast<size_t>(rendererCount));
    for (int32_t i = 0; i < rendererCount; ++i)
        objects[size_t(i)] = i;
    dynamic_array<uint8_t> tome(kMemTempAlloc);
    occlusion_kit::WriteTome(objects.data(), nullptr, objects.size(), nullptr, 0, tome);
    const uint32_t size = uint32_t(tome.size());
    std::vector<uint8_t> stored(8, 0);
    std::memcpy(stored.data() + 4, &size, 4);
    Append(stored, tome.data(), size);
    stored.resize((stored.size() + 3) / 4 * 4, 0);
    const int32_t scene[5] = {1, 0, rendererCount, 0, 0}; // entries, indexRenderers, sizeRenderers, indexPortals, sizePortals
    Append(stored, scene, sizeof(scene));
    Append(stored, kOcclusionSceneGUID, sizeof(kOcclusionSceneGUID));
    return stored;
}
} // namespace sample_game
