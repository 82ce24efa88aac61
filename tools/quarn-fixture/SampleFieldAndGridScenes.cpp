// The field scene (a timed field of lit cubes) and the grid scene (built-in cubes).

#include "tools/quarn-fixture/SampleGameParts.h"

namespace sample_game
{
// The field scene (SampleGame.h). Local ids in the order the objects are made; the
// mesh and material references are written by the identifiers' stand-ins.
bool WriteFieldScene(const std::string& path, const SampleGameOptions& options)
{
    constexpr int32_t kCubeReference = 0x7FFFFF01;
    constexpr int32_t kMaterialReference = 0x7FFFFF03;
    std::vector<Object*> objects;
    std::map<int32_t, int64_t> localIDs;
    auto keep = [&](Object* object) {
        objects.push_back(object);
        localIDs.insert({object->GetInstanceID(), int64_t(objects.size())});
    };
    auto makeGameObject = [&](const char* name, const Vector3f& position, const Quaternionf& rotation) {
        GameObject* gameObject = Make<GameObject>();
        gameObject->SetName(name);
        gameObject->SetSelfActiveInternal(true);
        Transform* transform = Make<Transform>();
        transform->SetSerializedPose(position, rotation, Vector3f(1.0f, 1.0f, 1.0f));
        gameObject->AppendComponentEntry(transform);
        keep(gameObject);
        keep(transform);
        return gameObject;
    };
    const int count = options.fieldCount;
    int side = 1;
    while (side * side < count)
        ++side;
    const float half = 0.5f * kFieldSpacing * float(side - 1);
    auto cubePosition = [&](int i) {
        return Vector3f(kFieldSpacing * float(i % side) - half, kFieldSpacing * float(i / side) - half, 0.0f);
    };
    // --static-batch: the combined meshes, made the way a build combines static
    // geometry (whole meshes moved into world space, one submesh per cube), stored in
    // the scene after the other objects. Each batch keeps its vertices within 16-bit
    // indices.
    std::vector<Mesh*> batches;
    if (options.fieldStaticBatch)
    {
        Mesh* cubeMesh = MakeBuiltinPrimitiveMesh("Cube");
        if (cubeMesh == nullptr)
            return false;
        const int cubeVertices = int(cubeMesh->GetVertexCount());
        const int perBatch = std::max(1, 65535 / cubeVertices);
        for (int first = 0; first < count; first += perBatch)
        {
            const int n = std::min(perBatch, count - first);
            std::vector<CombineInstance> entries(static_cast<size_t>(n));
            for (int j = 0; j < n; ++j)
            {
                entries[size_t(j)].mesh = cubeMesh;
                entries[size_t(j)].transform.SetTranslate(cubePosition(first + j));
                entries[size_t(j)].vertexOffset = j * cubeVertices;
            }
            Mesh* combined = Make<Mesh>();
            CombineVertices(entries.data(), entries.size(), FormatString("Combined Mesh (root: scene) %d", int(batches.size())).c_str(), *combined,
                true, true);
            CombineIndices(entries.data(), entries.size(), *combined, false, true);
            batches.push_back(combined);
        }
        DeleteObject(cubeMesh);
    }
    const int perBatch = batches.empty() ? 1 : batches[0]->GetSubMeshCount();
    // Stand-ins for the batches' local ids until the objects' ids are known.
    constexpr int32_t kFirstBatchReference = 0x7FFF0000;
    for (int i = 0; i < count; ++i)
    {
        GameObject* cube = makeGameObject(FormatString("Field Cube %d", i).c_str(), cubePosition(i), Quaternionf::identity);
        MeshFilter* filter = Make<MeshFilter>();
        filter->SetSharedMesh(batches.empty() ? kCubeReference : kFirstBatchReference + i / perBatch);
        cube->AppendComponentEntry(filter);
        keep(filter);
        MeshRenderer* renderer = Make<MeshRenderer>();
        renderer->SetMaterialCount(1);
        renderer->SetMaterialPPtrAt(kMaterialReference, 0);
        if (!batches.empty())
            renderer->SetStaticBatchInfo(i % perBatch, 1);
        cube->AppendComponentEntry(renderer);
        keep(renderer);
    }
    // The camera's vertical field of view is 60 degrees: at distance d it sees 2 d
    // tan(30) = 1.15 d of height, so d = 1.1 times the field's extent keeps a margin.
    const float extent = kFieldSpacing * float(side) + 1.0f;
    const float distance = 1.1f * extent;
    GameObject* eye = makeGameObject("Main Camera", Vector3f(0.0f, 0.0f, -distance), Quaternionf::identity);
    eye->SetTag(5);
    Camera* camera = Make<Camera>();
    camera->SetClearFlags(kCameraClearSolidColor);
    camera->SetBackgroundColor(ColorRGBA(0.15f, 0.2f, 0.3f, 1.0f));
    camera->SetAllowHDR(false);
    camera->SetAllowMSAA(false);
    camera->SetFar(distance + 10.0f);
    camera->SetRenderingPath(kRenderPathForward);
    eye->AppendComponentEntry(camera);
    keep(camera);
    auto* timer = static_cast<MonoBehaviour*>(
        Object::Produce(&MonoBehaviour::s_TypeRecord, &MonoBehaviour::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    eye->AppendComponentEntry(timer);
    const int64_t eyeLocalID = localIDs.at(eye->GetInstanceID());
    // The sun: 40 degrees down about x, then 30 degrees about y, from behind the
    // camera's left shoulder.
    GameObject* sun = makeGameObject("Light", Vector3f(0.0f, 0.0f, -distance),
        Quaternionf(0.33036609f, 0.24321035f, -0.08852133f, 0.90767337f));
    Light* sunLight = Make<Light>();
    sunLight->Reset();
    sunLight->SetType(kLightDirectional);
    sunLight->SetColor(ColorRGBA(1.0f, 0.96f, 0.9f, 1.0f));
    sunLight->SetIntensity(0.9f);
    const bool shadows = options.fieldLights == "shadows";
    sunLight->SetShadows(shadows ? kLightShadowsHard : kLightShadowsNone);
    sun->AppendComponentEntry(sunLight);
    keep(sunLight);
    if (shadows)
    {
        // The lit scene's red point light, in front of the field's centre, reaching a
        // third of the way across it (drawn per pixel).
        GameObject* lamp = makeGameObject("Red Light", Vector3f(0.0f, 0.0f, -1.5f), Quaternionf::identity);
        Light* lampLight = Make<Light>();
        lampLight->Reset();
        lampLight->SetType(kLightPoint);
        lampLight->SetColor(ColorRGBA(1.0f, 0.1f, 0.05f, 1.0f));
        lampLight->SetIntensity(2.0f);
        lampLight->SetRange(std::max(4.0f, extent / 3.0f));
        lampLight->SetRenderMode(kLightRenderImportant);
        lamp->AppendComponentEntry(lampLight);
        keep(lampLight);
    }
    // The timer's stored bytes follow the objects.
    const int64_t timerLocalID = int64_t(objects.size()) + 1;
    localIDs.insert({timer->GetInstanceID(), timerLocalID});
    for (size_t b = 0; b < batches.size(); ++b)
        localIDs.insert({kFirstBatchReference + int32_t(b), timerLocalID + 1 + int64_t(b)});
    bool written = false;
    {
        LocalFileIdentifiers material({{kMaterialReference, kCubeMaterialLocalID}}, 2);
        LocalFileIdentifiers mesh({{kCubeReference, kBuiltinCubeLocalID}}, 3);
        LocalFileIdentifiers identifiers(localIDs);
        // Without type trees: the timer's stored bytes (its count among them) are read
        // as streamed.
        SerializedFileWriteSettings settings = SampleSettings();
        settings.typeTrees = false;
        SerializedFileWriter writer(settings);
        AddSceneExternals(writer);
        for (size_t i = 0; i < objects.size(); ++i)
            writer.AddObject(int64_t(i) + 1, *objects[i]);
        const int32_t type = writer.AddType(
            MonoBehaviour::s_TypeRecord.persistentTypeID, nullptr, int16_t(writer.AddScriptType(1, kFieldTimerScriptLocalID)));
        std::vector<uint8_t> data = StoredFieldlessBehaviour(eyeLocalID, kFieldTimerScriptLocalID);
        const int32_t storedCount = count;
        Append(data, &storedCount, 4);
        writer.AddObjectData(timerLocalID, type, data.data(), data.size());
        for (size_t b = 0; b < batches.size(); ++b)
            writer.AddObject(timerLocalID + 1 + int64_t(b), *batches[b]);
        written = writer.WriteToFile(path.c_str());
    }
    // Never woken: deleted one by one, components before their GameObjects.
    for (Mesh* batch : batches)
        DeleteObject(batch);
    DeleteObject(timer);
    DeleteComponentsThenGameObjects(objects);
    return written;
}

// The grid scene (SampleGame.h). The mesh and material references are written by
// stand-in instance ids mapped to their files' local ids.
bool WriteGridScene(const std::string& path)
{
    constexpr int32_t kCubeReference = 0x7FFFFF01;
    constexpr int32_t kMaterialReference = 0x7FFFFF03;
    std::vector<Object*> objects;
    std::map<int32_t, int64_t> localIDs;
    SerializedFileWriter writer(SampleSettings());
    AddSceneExternals(writer);
    for (int row = 0; row < kGridRows; ++row)
        for (int column = 0; column < kGridColumns; ++column)
        {
            GameObject* cube = Make<GameObject>();
            cube->SetName(FormatString("Grid Cube %d,%d", column, row).c_str());
            cube->SetSelfActiveInternal(true);
            Transform* transform = Make<Transform>();
            transform->SetSerializedPose(Vector3f(kGridSpacing * (float(column) - float(kGridColumns - 1) / 2.0f),
                                             kGridSpacing * (float(row) - float(kGridRows - 1) / 2.0f), 0.0f),
                Quaternionf::identity, Vector3f(1.0f, 1.0f, 1.0f));
            cube->AppendComponentEntry(transform);
            MeshFilter* filter = Make<MeshFilter>();
            filter->SetSharedMesh(kCubeReference);
            cube->AppendComponentEntry(filter);
            MeshRenderer* renderer = Make<MeshRenderer>();
            renderer->SetMaterialCount(1);
            renderer->SetMaterialPPtrAt(kMaterialReference, 0);
            cube->AppendComponentEntry(renderer);
            for (Object* object : {static_cast<Object*>(cube), static_cast<Object*>(transform), static_cast<Object*>(filter),
                     static_cast<Object*>(renderer)})
            {
                const int64_t localID = int64_t(objects.size()) + 1;
                localIDs.insert({object->GetInstanceID(), localID});
                objects.push_back(object);
            }
        }
    // The camera where render-probe's stands: at (0, 0, -10) looking along +z with the
    // default 60 degree field of view, which holds the whole grid.
    GameObject* eye = Make<GameObject>();
    eye->SetName("Main Camera");
    eye->SetTag(5);
    eye->SetSelfActiveInternal(true);
    Transform* eyeTransform = Make<Transform>();
    eyeTransform->SetSerializedPose(Vector3f(0.0f, 0.0f, -10.0f), Quaternionf::identity, Vector3f(1.0f, 1.0f, 1.0f));
    eye->AppendComponentEntry(eyeTransform);
    Camera* camera = Make<Camera>();
    camera->SetClearFlags(kCameraClearSolidColor);
    camera->SetBackgroundColor(ColorRGBA(0.15f, 0.2f, 0.3f, 1.0f));
    camera->SetAllowHDR(false);
    camera->SetAllowMSAA(false);
    camera->SetFar(20.0f);
    camera->SetRenderingPath(kRenderPathForward);
    eye->AppendComponentEntry(camera);
    for (Object* object : {static_cast<Object*>(eye), static_cast<Object*>(eyeTransform), static_cast<Object*>(camera)})
    {
        localIDs.insert({object->GetInstanceID(), int64_t(objects.size()) + 1});
        objects.push_back(object);
    }
    bool written = false;
    {
        LocalFileIdentifiers material({{kMaterialReference, kGridMaterialLocalID}}, 2);
        LocalFileIdentifiers mesh({{kCubeReference, kBuiltinCubeLocalID}}, 3);
        LocalFileIdentifiers identifiers(localIDs);
        for (size_t i = 0; i < objects.size(); ++i)
            writer.AddObject(int64_t(i) + 1, *objects[i]);
        written = writer.WriteToFile(path.c_str());
    }
    // Never woken: deleted one by one, components first.
    for (size_t i = objects.size(); i-- > 0;)
        DeleteObject(objects[i]);
    return written;
}
} // namespace sample_game
