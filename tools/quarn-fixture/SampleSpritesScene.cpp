// The sprites scene: sprite renderers under an orthographic camera.

#include "tools/quarn-fixture/SampleGameParts.h"

namespace sample_game
{
// The sprites scene (SampleGame.h): an orthographic camera 4.8 units high over sprite
// renderers at z 0 drawing the shared sprites through the sprite material; the camera's
// SpriteSteps script holds the atlas and the checker. "Group Back" (order 0) and "Group
// Front" (order 2) lie under "Group" (a sorting group of order 0) and overlap "Between"
// (order 1): sorted as one, the group draws below it.
bool WriteSpritesScene(const std::string& path, const SampleGameOptions& options)
{
    // These four ids belong to no object made here. They stand in for assets of another file until
    // the identifier map named shared, built before the writing, turns them into that file's local
    // ids.
    constexpr int32_t kMaterialReference = 0x7FFFFF41;
    constexpr int32_t kSquareReference = 0x7FFFFF42;
    constexpr int32_t kCornerReference = 0x7FFFFF43;
    constexpr int32_t kLateReference = 0x7FFFFF44;
    std::vector<Object*> objects;
    std::map<int32_t, int64_t> localIDs;
    // An object's local id is its one-based place in objects: the push comes first, so the size is
    // already the id. The writing loop counts the same ids again from the index, so objects must
    // not be reordered or thinned out in between.
    auto keep = [&](Object* object) {
        objects.push_back(object);
        localIDs.insert({object->GetInstanceID(), int64_t(objects.size())});
    };
    auto makeGameObject = [&](const char* name, const Vector3f& position, Transform* father) {
        GameObject* gameObject = Make<GameObject>();
        gameObject->SetName(name);
        gameObject->SetSelfActiveInternal(true);
        Transform* transform = Make<Transform>();
        transform->SetSerializedPose(position, Quaternionf::identity, Vector3f(1.0f, 1.0f, 1.0f));
        // Both directions of the link are set by hand, the child's parent and the parent's child
        // list. The cleanup at the end has to undo both.
        if (father != nullptr)
        {
            transform->SetParentInternal(father);
            father->GetChildrenInternal().push_back(transform);
        }
        gameObject->AppendComponentEntry(transform);
        keep(gameObject);
        keep(transform);
        return gameObject;
    };
    // A sprite takes three ids in a row: GameObject, Transform, renderer. "Simple" is made right
    // after the camera's three objects and so gets 4, 5 and 6.
    auto makeSprite = [&](const char* name, const Vector3f& position, int32_t sprite, int16_t order, Transform* father) {
        GameObject* gameObject = makeGameObject(name, position, father);
        SpriteRenderer* renderer = Make<SpriteRenderer>();
        renderer->SetMaterialCount(1);
        renderer->SetMaterialPPtrAt(kMaterialReference, 0);
        renderer->SetSprite(sprite);
        renderer->SetSortingOrder(order);
        gameObject->AppendComponentEntry(renderer);
        keep(renderer);
        return gameObject;
    };
    GameObject* eye = makeGameObject("Main Camera", Vector3f(0.0f, 0.0f, -10.0f), nullptr);
    eye->SetTag(5);
    Camera* camera = Make<Camera>();
    camera->SetClearFlags(kCameraClearSolidColor);
    camera->SetBackgroundColor(ColorRGBA(0.15f, 0.2f, 0.3f, 1.0f));
    camera->SetAllowHDR(false);
    camera->SetAllowMSAA(false);
    camera->SetOrthographic(true);
    // Half the view's height: 2.4 above and 2.4 below the camera's centre give the 4.8 units.
    camera->SetOrthographicSize(2.4f);
    camera->SetFar(20.0f);
    camera->SetRenderingPath(kRenderPathForward);
    eye->AppendComponentEntry(camera);
    keep(camera);
    // Left out of keep on purpose: the writing loop would store it as an ordinary object, while
    // its bytes are put together by hand below. It still joins the camera's component list, so it
    // needs a local id before the camera's GameObject is written.
    auto* steps = static_cast<MonoBehaviour*>(
        Object::Produce(&MonoBehaviour::s_TypeRecord, &MonoBehaviour::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    eye->AppendComponentEntry(steps);
    const int64_t eyeLocalID = localIDs.at(eye->GetInstanceID());

    makeSprite("Simple", Vector3f(-2.3f, 1.4f, 0.0f), kSquareReference, 0, nullptr);
    makeSprite("Tinted", Vector3f(-0.7f, 1.4f, 0.0f), kCornerReference, 0, nullptr);
    makeSprite("Sliced", Vector3f(1.5f, 1.4f, 0.0f), kSquareReference, 0, nullptr);
    makeSprite("Tiled", Vector3f(1.5f, 0.0f, 0.0f), kSquareReference, 0, nullptr);
    makeSprite("Late", Vector3f(-2.0f, -0.2f, 0.0f), kLateReference, 0, nullptr);
    GameObject* group = makeGameObject("Group", Vector3f(0.4f, -1.5f, 0.0f), nullptr);
    Transform* groupTransform = group->QueryComponent<Transform>();
    // Without the sorting group the three overlapping sprites sort by their own orders 0, 1 and 2,
    // which puts "Between" in the middle of the pair.
    if (options.sortingGroup)
    {
        SortingGroup* sorting = Make<SortingGroup>();
        group->AppendComponentEntry(sorting);
        keep(sorting);
    }
    // Positions under "Group" are relative to it: with the group at (0.4, -1.5), the two children
    // end up at (0.05, -1.5) and (0.75, -1.5), on either side of "Between".
    makeSprite("Group Back", Vector3f(-0.35f, 0.0f, 0.0f), kSquareReference, 0, groupTransform);
    makeSprite("Group Front", Vector3f(0.35f, 0.0f, 0.0f), kSquareReference, 2, groupTransform);
    makeSprite("Between", Vector3f(0.4f, -1.05f, 0.0f), kSquareReference, 1, nullptr);

    // The script takes the first id after the kept objects, so this must follow the last keep.
    // With the sorting group 30 objects are kept and the script gets 31; without it, 30.
    const int64_t stepsLocalID = int64_t(objects.size()) + 1;
    localIDs.insert({steps->GetInstanceID(), stepsLocalID});
    bool written = false;
    {
        LocalFileIdentifiers shared({{kMaterialReference, kSpriteMaterialLocalID}, {kSquareReference, kSquareSpriteLocalID},
                                        {kCornerReference, kCornerSpriteLocalID}, {kLateReference, kLateSpriteLocalID}},
            2);
        LocalFileIdentifiers identifiers(localIDs);
        // Without type trees: the script's stored bytes are read as streamed.
        SerializedFileWriteSettings settings = SampleSettings();
        settings.typeTrees = false;
        SerializedFileWriter writer(settings);
        AddSceneExternals(writer);
        for (size_t i = 0; i < objects.size(); ++i)
            writer.AddObject(int64_t(i) + 1, *objects[i]);
        // The script's fields: the atlas and the checker, both in the shared assets.
        const int32_t type = writer.AddType(
            MonoBehaviour::s_TypeRecord.persistentTypeID, nullptr, int16_t(writer.AddScriptType(1, kSpriteStepsScriptLocalID)));
        std::vector<uint8_t> data = StoredFieldlessBehaviour(eyeLocalID, kSpriteStepsScriptLocalID);
        // The same file number as given to the shared map above; both rely on AddSceneExternals
        // adding the shared assets as the second external file.
        const int32_t sharedFile = 2;
        // Each reference is 12 bytes, a 4-byte file number and an 8-byte local id. No field names
        // are stored, so the order here must be that of the script's fields.
        for (const int64_t localID : {kLateAtlasLocalID, kSpriteCheckerLocalID})
        {
            Append(data, &sharedFile, 4);
            Append(data, &localID, 8);
        }
        writer.AddObjectData(stepsLocalID, type, data.data(), data.size());
        written = writer.WriteToFile(path.c_str());
    }
    // Never woken: the hierarchy unlinked, then deleted one by one, components first.
    for (Object* object : objects)
        if (Transform* transform = dynamic_cast<Transform*>(object))
        {
            transform->SetParentInternal(nullptr);
            transform->GetChildrenInternal().clear();
        }
    // The script is not in objects, so the call below would miss it. It goes first because it is a
    // component of the camera's GameObject.
    DeleteObject(steps);
    DeleteComponentsThenGameObjects(objects);
    return written;
}
} // namespace sample_game
