// The nav scene: an agent walking over a nav mesh through a wall's gap.

#include "tools/quarn-fixture/SampleGameParts.h"

namespace sample_game
{
// The nav scene (SampleGame.h): the scene's NavMeshSettings naming the shared
// NavMeshData, and "Walker" at (-10, 0, 0): the built-in cylinder with a NavMeshAgent
// (radius 0.5, speed 3.5) and its WalkerSteps script; with --nav-obstacle the carving
// box "Gate" in the wall's gap and the OffMeshLink "Ladder" across the wall.
bool WriteNavScene(const std::string& path, const SampleGameOptions& options)
{
    constexpr int32_t kNavMeshDataReference = 0x7FFFFF51;
    constexpr int32_t kCylinderReference = 0x7FFFFF52;
    constexpr int32_t kCubeReference = 0x7FFFFF53;
    constexpr int32_t kWalkerMaterialReference = 0x7FFFFF54;
    constexpr int32_t kWallMaterialReference = 0x7FFFFF56;
    constexpr int32_t kGateMaterialReference = 0x7FFFFF57;
    std::vector<Object*> objects;
    std::map<int32_t, int64_t> localIDs;
    auto keep = [&](Object* object) {
        objects.push_back(object);
        localIDs.insert({object->GetInstanceID(), int64_t(objects.size())});
    };
    NavMeshSettings* settings = Make<NavMeshSettings>();
    settings->m_NavMeshData = kNavMeshDataReference;
    keep(settings);
    GameObject* walker = Make<GameObject>();
    walker->SetName("Walker");
    walker->SetSelfActiveInternal(true);
    keep(walker);
    Transform* transform = Make<Transform>();
    transform->SetSerializedPose(Vector3f(-10.0f, 0.0f, 0.0f), Quaternionf::identity, Vector3f(1.0f, 1.0f, 1.0f));
    walker->AppendComponentEntry(transform);
    keep(transform);
    MeshFilter* filter = Make<MeshFilter>();
    filter->SetSharedMesh(kCylinderReference);
    walker->AppendComponentEntry(filter);
    keep(filter);
    MeshRenderer* walkerLook = Make<MeshRenderer>();
    walkerLook->SetMaterialCount(1);
    walkerLook->SetMaterialPPtrAt(kWalkerMaterialReference, 0);
    walker->AppendComponentEntry(walkerLook);
    keep(walkerLook);
    // The wall the nav mesh was built around, drawn: built-in cubes scaled to the boxes
    // of the navmesh set's sources (along x = 0, its gap at z 4 to 8; the floor is the
    // camera's clear colour).
    auto box = [&](const char* name, const Vector3f& centre, const Vector3f& size, int32_t material) {
        GameObject* object = Make<GameObject>();
        object->SetName(name);
        object->SetSelfActiveInternal(true);
        keep(object);
        Transform* pose = Make<Transform>();
        pose->SetSerializedPose(centre, Quaternionf::identity, size);
        object->AppendComponentEntry(pose);
        keep(pose);
        MeshFilter* mesh = Make<MeshFilter>();
        mesh->SetSharedMesh(kCubeReference);
        object->AppendComponentEntry(mesh);
        keep(mesh);
        MeshRenderer* look = Make<MeshRenderer>();
        look->SetMaterialCount(1);
        look->SetMaterialPPtrAt(material, 0);
        object->AppendComponentEntry(look);
        keep(look);
    };
    box("Wall South", Vector3f(0.0f, 1.0f, -8.0f), Vector3f(0.5f, 2.0f, 24.0f), kWallMaterialReference);
    box("Wall North", Vector3f(0.0f, 1.0f, 14.0f), Vector3f(0.5f, 2.0f, 12.0f), kWallMaterialReference);
    // The camera high over the middle looking straight down (+z up the window, +x to
    // the right): the walker's start and goal, the gap and the ladder all in view.
    {
        GameObject* eye = Make<GameObject>();
        eye->SetName("Main Camera");
        eye->SetTag(5);
        eye->SetSelfActiveInternal(true);
        keep(eye);
        Transform* eyePose = Make<Transform>();
        eyePose->SetSerializedPose(Vector3f(0.0f, 20.0f, -1.0f), Quaternionf(0.70710678f, 0.0f, 0.0f, 0.70710678f), Vector3f(1.0f, 1.0f, 1.0f));
        eye->AppendComponentEntry(eyePose);
        keep(eyePose);
        Camera* camera = Make<Camera>();
        camera->SetClearFlags(kCameraClearSolidColor);
        camera->SetBackgroundColor(ColorRGBA(0.15f, 0.2f, 0.3f, 1.0f));
        camera->SetAllowHDR(false);
        camera->SetAllowMSAA(false);
        camera->SetFar(40.0f);
        camera->SetRenderingPath(kRenderPathForward);
        eye->AppendComponentEntry(camera);
        keep(camera);
    }
    NavMeshAgent* agent = Make<NavMeshAgent>();
    agent->SetRadius(0.5f);
    agent->SetSpeed(3.5f);
    walker->AppendComponentEntry(agent);
    keep(agent);
    if (options.navObstacle)
    {
        auto placed = [&](const char* name, const Vector3f& at) {
            GameObject* object = Make<GameObject>();
            object->SetName(name);
            object->SetSelfActiveInternal(true);
            keep(object);
            Transform* pose = Make<Transform>();
            pose->SetSerializedPose(at, Quaternionf::identity, Vector3f(1.0f, 1.0f, 1.0f));
            object->AppendComponentEntry(pose);
            keep(pose);
            return std::make_pair(object, pose);
        };
        GameObject* gate = placed("Gate", Vector3f(0.0f, 0.0f, 6.0f)).first;
        NavMeshObstacle* obstacle = Make<NavMeshObstacle>();
        obstacle->SetShape(NavMeshObstacle::kShapeBox);
        obstacle->SetExtents(Vector3f(0.5f, 1.0f, 2.25f));
        obstacle->SetCarving(true);
        gate->AppendComponentEntry(obstacle);
        keep(obstacle);
        Transform* start = placed("Ladder Start", Vector3f(-1.0f, 0.0f, -10.0f)).second;
        Transform* end = placed("Ladder End", Vector3f(1.0f, 0.0f, -10.0f)).second;
        GameObject* ladder = placed("Ladder", Vector3f(0.0f, 0.0f, -10.0f)).first;
        OffMeshLink* link = Make<OffMeshLink>();
        link->SetStartTransform(start);
        link->SetEndTransform(end);
        ladder->AppendComponentEntry(link);
        keep(link);
        // The gate's and the ladder's looks: the obstacle's box, and a plank across
        // the wall between the link's ends.
        box("Gate Look", Vector3f(0.0f, 0.0f, 6.0f), Vector3f(1.0f, 2.0f, 4.5f), kGateMaterialReference);
        box("Ladder Look", Vector3f(0.0f, 2.05f, -10.0f), Vector3f(2.0f, 0.1f, 0.6f), kGateMaterialReference);
    }
    auto* steps = static_cast<MonoBehaviour*>(
        Object::Produce(&MonoBehaviour::s_TypeRecord, &MonoBehaviour::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    walker->AppendComponentEntry(steps);
    const int64_t walkerLocalID = localIDs.at(walker->GetInstanceID());
    const int64_t stepsLocalID = int64_t(objects.size()) + 1;
    localIDs.insert({steps->GetInstanceID(), stepsLocalID});
    bool written = false;
    {
        LocalFileIdentifiers shared({{kNavMeshDataReference, kNavMeshDataLocalID}, {kWalkerMaterialReference, kCubeMaterialLocalID},
                                        {kWallMaterialReference, kNavWallMaterialLocalID},
                                        {kGateMaterialReference, kNavGateMaterialLocalID}},
            2);
        LocalFileIdentifiers builtin({{kCylinderReference, kBuiltinCylinderLocalID}, {kCubeReference, kBuiltinCubeLocalID}}, 3);
        LocalFileIdentifiers identifiers(localIDs);
        SerializedFileWriteSettings writeSettings = SampleSettings();
        writeSettings.typeTrees = false;
        SerializedFileWriter writer(writeSettings);
        AddSceneExternals(writer);
        for (size_t i = 0; i < objects.size(); ++i)
            writer.AddObject(int64_t(i) + 1, *objects[i]);
        const int32_t type = writer.AddType(
            MonoBehaviour::s_TypeRecord.persistentTypeID, nullptr, int16_t(writer.AddScriptType(1, kWalkerStepsScriptLocalID)));
        const std::vector<uint8_t> data = StoredFieldlessBehaviour(walkerLocalID, kWalkerStepsScriptLocalID);
        writer.AddObjectData(stepsLocalID, type, data.data(), data.size());
        written = writer.WriteToFile(path.c_str());
    }
    DeleteObject(steps);
    DeleteComponentsThenGameObjects(objects);
    return written;
}
} // namespace sample_game
