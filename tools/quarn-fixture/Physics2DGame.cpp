/*
 * Builds the data folder of a small 2D physics game: managers, script, shared assets, one scene,
 * assemblies and the script runtime. Each serialized file is made from temporary objects that are
 * deleted once their data is written. The files refer to each other only by file index and local
 * id, so the ids below, the order of the external files and the hand-made script bytes have to
 * agree. The public function runs the steps in turn and gives up with an empty list at the first
 * failure.
 */
#include "tools/quarn-fixture/Physics2DGame.h"
#include "tools/quarn-fixture/BuiltinShaderFixture.h"
#include "tools/quarn-fixture/GameManagers.h"
#include "tools/quarn-fixture/LocalFileIdentifiers.h"
#include "tools/quarn-fixture/FixtureFiles.h"

#include "Modules/physics2d/BoxCollider2D.h"
#include "Modules/physics2d/CircleCollider2D.h"
#include "Modules/physics2d/Physics2DSettings.h"
#include "Modules/physics2d/Rigidbody2D.h"
#include "tools/quarn-fixture/BuiltinShaderFixture.h"

#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/StoredObjectAccess.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/cameras/Camera.h"
#include "Runtime/sprites/Sprite.h"
#include "Runtime/sprites/SpriteRenderer.h"
#include "Runtime/textures/ImageReference.h"
#include "Runtime/textures/Texture2D.h"
#include "Runtime/serialization/PreloadData.h"
#include "Runtime/serialization/SerializedFileWriter.h"
#include "Runtime/services/settings/PlayerSettings.h"

#include <sys/stat.h>

#include <array>
#include <cstring>
#include <fstream>
#include <map>

#if !defined(QUARN_RUNTIME_SHIM) || !defined(QUARN_FIXTURE_MANAGED) || !defined(QUARN_PHYSICS2D_MANAGED)
#error "QUARN_RUNTIME_SHIM, QUARN_FIXTURE_MANAGED and QUARN_PHYSICS2D_MANAGED name the runtime shim and the assemblies"
#endif

namespace
{
// Reset gives the new object its default field values, so callers set only what differs. The
// caller has to delete the object unless it hands it on.
template<class T>
T* MakeObject2D()
{
    T* object = static_cast<T*>(Object::Produce(&T::s_TypeRecord, &T::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    object->Reset();
    return object;
}

// With type trees a file describes its own layout; without them the reader has to know it. The
// asset files are written with them, the scene without.
SerializedFileWriteSettings GameSettings(bool typeTrees)
{
    SerializedFileWriteSettings settings;
    settings.typeTrees = typeTrees;
    settings.userInformation = "physics2d";
    return settings;
}

// Used in three places that must match: the managers' reference to the script, the id the script
// is stored under, and the scene's script type and behaviour bytes. The shared assets also use 2,
// which is no clash, as local ids count per file.
constexpr int64_t kBallScriptLocalID = 2;
// The shared assets the game is drawn with: the ground's and the ball's textures and
// sprites, and the sprite shader and material.
constexpr int64_t kGroundTextureLocalID = 2;
constexpr int64_t kBallTextureLocalID = 3;
constexpr int64_t kGroundSpriteLocalID = 4;
constexpr int64_t kBallSpriteLocalID = 5;
constexpr int64_t kSpriteShaderLocalID = 6;
constexpr int64_t kSpriteMaterialLocalID = 7;

bool WriteManagers2D(const std::string& path, MonoScript& script, const std::vector<int>& renderers)
{
    // Maps the script's instance id to local id 2 of external file 1, so that the managers store a
    // reference instead of the script itself. It has to stay in scope until the managers are
    // written.
    LocalFileIdentifiers scriptReference({{script.GetInstanceID(), kBallScriptLocalID}}, 1);
    GameManagersWriter managers("physics2d");
    PlayerSettings* player = MakeObject2D<PlayerSettings>();
    // The game ships no screen-selector library: it does not offer the dialog.
    player->displayResolutionDialog = 0;
    managers.AddSettings({.scene = "Assets/Scenes/Ball.quarn", .renderers = renderers, .player = player});
    managers.Add(kManagerPhysics2DSettings, MakeObject2D<Physics2DSettings>());
    managers.AddScripting(kEngineAssemblySlots, {{2, "QuarnEngine.Physics2DModule.dll"}}, "BallScripts.dll", {&script});
    return managers.WriteToFile(path);
}

bool WriteManagerAssets2D(const std::string& path, MonoScript& script)
{
    SerializedFileWriter writer(GameSettings(true));
    PreloadData* preload = MakeObject2D<PreloadData>();
    // Id 1 goes to the preload data in both asset files, which is why their other ids begin at 2.
    writer.AddObject(1, *preload);
    writer.AddObject(kBallScriptLocalID, script);
    const bool written = writer.WriteToFile(path.c_str());
    // Only the preload data is deleted here; the script belongs to the caller, which made it for
    // both manager files.
    DeleteObject(preload);
    return written;
}

// Copies the value's memory as it is, so numbers are stored in the byte order of the machine that
// runs this.
void Append(std::vector<uint8_t>& bytes, const void* data, size_t size)
{
    bytes.insert(bytes.end(), static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
}

// The ball's script as stored: its GameObject (local id 5), enabled, its script
// (local id 2 of the first external file), no name; the script has no fields.
std::vector<uint8_t> StoredBallBehaviour()
{
    // The layout has to match what the player reads field by field, since the scene carries no
    // type tree to correct it. It comes to 32 bytes: the GameObject reference at 0 (4 for the
    // file, 8 for the id), the enabled flag at 12, the script reference at 16 and the name length
    // at 28.
    std::vector<uint8_t> bytes;
    const int32_t sameFile = 0;
    // Has to be the id that WriteScene2D gives the ball; a different one would tie the script to
    // another object.
    const int64_t gameObject = 5;
    Append(bytes, &sameFile, 4);
    Append(bytes, &gameObject, 8);
    // The flag is one byte; the three zeros pad it so that the next field begins at a multiple of
    // 4.
    bytes.insert(bytes.end(), {1, 0, 0, 0});
    // File 1 is the first external file of the scene, so this holds only while
    // globalgamemanagers.assets is added first.
    const int32_t managerAssets = 1;
    Append(bytes, &managerAssets, 4);
    Append(bytes, &kBallScriptLocalID, 8);
    const int32_t nameLength = 0;
    Append(bytes, &nameLength, 4);
    return bytes;
}

// A texture of width x height texels, each as colour(x, y) answers (RGBA).
template<class Colour>
Texture2D* MakeTexture2D(const char* name, int width, int height, Colour colour)
{
    Texture2D* texture = MakeObject2D<Texture2D>();
    texture->SetName(name);
    // On failure the half-made texture is deleted here, so the caller gets either a filled texture
    // or null.
    if (!texture->InitTexture(width, height, 4, kTexInitNone))
    {
        DeleteObject(texture);
        return nullptr;
    }
    ImageReference level;
    texture->GetWritableImageReference(level, 0, 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            const std::array<uint8_t, 4> texel = colour(x, y);
            // Going through the row pointer leaves the distance between rows to the image; only
            // the 4 bytes of a texel are assumed. The colour function is asked once for each
            // texel.
            std::memcpy(level.GetRowPtr(y) + x * 4, texel.data(), 4);
        }
    return texture;
}

// The whole texture as one sprite, pivot in the middle, pixelsPerUnit texels a unit.
Sprite* MakeWholeSprite(const char* name, Texture2D& texture, float pixelsPerUnit)
{
    Sprite* sprite = MakeObject2D<Sprite>();
    sprite->SetName(name);
    // The size in units is texels divided by pixelsPerUnit: the ground's 40 x 2 texels at 2 a unit
    // give 20 x 1, the ball's 32 x 32 at 32 a unit give 1 x 1. These match the colliders in the
    // scene, so change both together.
    sprite->Initialize(&texture, Rectf{0, 0, float(texture.GetDataWidth()), float(texture.GetDataHeight())}, Vector2f(0.5f, 0.5f),
        pixelsPerUnit, 0, 0, Vector4f(0, 0, 0, 0), 0.0f, false);
    return sprite;
}

// The shared assets: the ground a 20 x 1 bar (grass over earth, 2 texels a unit), the
// ball an orange disc of diameter 1 (32 texels a unit, clear outside), both through
// the sprite material.
bool WriteSharedAssets2D(const std::string& path)
{
    Texture2D* ground = MakeTexture2D("Ground", 40, 2, [](int, int y) { return y == 1 ? std::array<uint8_t, 4>{70, 170, 60, 255} : std::array<uint8_t, 4>{120, 80, 45, 255}; });
    Texture2D* ball = MakeTexture2D("Ball", 32, 32, [](int x, int y) {
        // Measures from the texel's centre to the disc's centre at (16, 16). Texel (0, 15) gives
        // 15.5 and 0.5 squared, 240.5 in all, within 256 and so opaque; corner (0, 0) gives 480.5
        // and is clear. Clear texels keep the orange, so a filtered sample at the rim mixes in no
        // other colour.
        const float dx = float(x) + 0.5f - 16.0f, dy = float(y) + 0.5f - 16.0f;
        return dx * dx + dy * dy <= 256.0f ? std::array<uint8_t, 4>{255, 140, 30, 255} : std::array<uint8_t, 4>{255, 140, 30, 0};
    });
    // Both are tried before the check, so one may exist while the other failed; the one that
    // exists still has to be deleted.
    if (ground == nullptr || ball == nullptr)
    {
        for (Texture2D* texture : {ground, ball})
            if (texture != nullptr)
                DeleteObject(texture);
        return false;
    }
    Sprite* groundSprite = MakeWholeSprite("Ground", *ground, 2.0f);
    Sprite* ballSprite = MakeWholeSprite("Ball", *ball, 32.0f);
    SerializedFileWriter writer(GameSettings(true));
    PreloadData* preload = MakeObject2D<PreloadData>();
    writer.AddObject(1, *preload);
    {
        // The sprites refer to their textures by instance id, and these entries turn that into
        // local ids 2 and 3. The scope ends before WriteToFile, so the references have to be
        // resolved while the objects are added.
        LocalFileIdentifiers local({{ground->GetInstanceID(), kGroundTextureLocalID}, {ball->GetInstanceID(), kBallTextureLocalID}});
        writer.AddObject(kGroundTextureLocalID, *ground);
        writer.AddObject(kBallTextureLocalID, *ball);
        writer.AddObject(kGroundSpriteLocalID, *groundSprite);
        writer.AddObject(kBallSpriteLocalID, *ballSprite);
    }
    // The shader gets id 6 and the material id 7; the scene's renderers name the material by that
    // id alone.
    AddFixtureShaderAndMaterial(writer, FixtureShaderKind::SpriteDefault, FixtureMaterialValues{"BallMaterial", kSpriteShaderLocalID, "", {}, {}},
        kSpriteMaterialLocalID);
    const bool written = writer.WriteToFile(path.c_str());
    // The sprites go before the textures they refer to.
    for (Object* object : std::initializer_list<Object*>{preload, ballSprite, groundSprite, ball, ground})
        DeleteObject(object);
    return written;
}

// The transform is made here but handed back through the reference, because the caller has to give
// it a local id, store it and delete it separately from its GameObject. It is appended before any
// other component.
GameObject* MakeSceneObject(const char* name, const Vector3f& position, Transform*& transform)
{
    GameObject* gameObject = MakeObject2D<GameObject>();
    gameObject->SetName(name);
    gameObject->SetSelfActiveInternal(true);
    transform = MakeObject2D<Transform>();
    transform->SetSerializedPose(position, Quaternionf::identity, Vector3f(1.0f, 1.0f, 1.0f));
    gameObject->AppendComponentEntry(transform);
    return gameObject;
}

bool WriteScene2D(const std::string& path)
{
    // These instance ids belong to no object in memory, as the shared assets live in another file.
    // The renderers carry them until the shared table below turns them into ids of that file, so
    // they must differ from each other and from the ids of the objects made here.
    constexpr int32_t kMaterialReference = 0x7FFFFF71;
    constexpr int32_t kGroundSpriteReference = 0x7FFFFF72;
    constexpr int32_t kBallSpriteReference = 0x7FFFFF73;
    auto sprite = [&](GameObject& owner, int32_t spriteReference) {
        SpriteRenderer* renderer = MakeObject2D<SpriteRenderer>();
        // The material slot has to exist before slot 0 can be filled.
        renderer->SetMaterialCount(1);
        renderer->SetMaterialPPtrAt(kMaterialReference, 0);
        renderer->SetSprite(spriteReference);
        owner.AppendComponentEntry(renderer);
        return renderer;
    };
    Transform* groundTransform = nullptr;
    GameObject* ground = MakeSceneObject("ground", Vector3f(0.0f, 0.0f, 0.0f), groundTransform);
    BoxCollider2D* box = MakeObject2D<BoxCollider2D>();
    // Centred on the origin, so the top is at y 0.5. The ball, of radius 0.5, starts at y 5 and
    // comes to rest with its centre near y 1. The ground gets no Rigidbody2D, which keeps it
    // static.
    box->SetSize(Vector2f(20.0f, 1.0f));
    ground->AppendComponentEntry(box);
    SpriteRenderer* groundLook = sprite(*ground, kGroundSpriteReference);

    Transform* ballTransform = nullptr;
    GameObject* ball = MakeSceneObject("ball", Vector3f(0.0f, 5.0f, 0.0f), ballTransform);
    Rigidbody2D* body = MakeObject2D<Rigidbody2D>();
    ball->AppendComponentEntry(body);
    CircleCollider2D* circle = MakeObject2D<CircleCollider2D>();
    circle->SetRadius(0.5f);
    ball->AppendComponentEntry(circle);
    SpriteRenderer* ballLook = sprite(*ball, kBallSpriteReference);
    // An orthographic camera over the ground's middle: y -1 to 6, the ball's fall and
    // its rest in view.
    Transform* eyeTransform = nullptr;
    GameObject* eye = MakeSceneObject("Main Camera", Vector3f(0.0f, 2.5f, -10.0f), eyeTransform);
    eye->SetTag(5);
    Camera* camera = MakeObject2D<Camera>();
    camera->SetClearFlags(kCameraClearSolidColor);
    camera->SetBackgroundColor(ColorRGBA(0.15f, 0.2f, 0.3f, 1.0f));
    camera->SetAllowHDR(false);
    camera->SetAllowMSAA(false);
    camera->SetOrthographic(true);
    // Half the height of the view: 3.5 around y 2.5 gives the range above.
    camera->SetOrthographicSize(3.5f);
    // The camera stands at z -10 and the sprites at z 0, 10 units away, so they lie within the far
    // plane.
    camera->SetFar(20.0f);
    camera->SetRenderingPath(kRenderPathForward);
    eye->AppendComponentEntry(camera);
    // This object lends only its instance id, so that the ball's component list can name local id
    // 9. Its own fields are never written; the bytes of StoredBallBehaviour take their place.
    auto* behaviour = static_cast<MonoBehaviour*>(
        Object::Produce(&MonoBehaviour::s_TypeRecord, &MonoBehaviour::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    ball->AppendComponentEntry(behaviour);

    bool written = false;
    {
        // Every object of the scene needs an entry here, with the same id it is added under below;
        // index 0 means the scene's own file. A wrong pair would make a component or owner
        // reference point at another object.
        LocalFileIdentifiers identifiers({{ground->GetInstanceID(), 1}, {groundTransform->GetInstanceID(), 2}, {box->GetInstanceID(), 3},
                                           {groundLook->GetInstanceID(), 4}, {ball->GetInstanceID(), 5}, {ballTransform->GetInstanceID(), 6},
                                           {body->GetInstanceID(), 7}, {circle->GetInstanceID(), 8}, {behaviour->GetInstanceID(), 9},
                                           {ballLook->GetInstanceID(), 10}, {eye->GetInstanceID(), 11}, {eyeTransform->GetInstanceID(), 12},
                                           {camera->GetInstanceID(), 13}},
            0);
        // Index 2 is the second external file, sharedassets0.assets. Both tables must be alive
        // while the objects are added.
        LocalFileIdentifiers shared({{kMaterialReference, kSpriteMaterialLocalID}, {kGroundSpriteReference, kGroundSpriteLocalID},
                                        {kBallSpriteReference, kBallSpriteLocalID}},
            2);
        SerializedFileWriter writer(GameSettings(false));
        // The order gives the file indices: this one is 1, used for the script, and the next is 2,
        // used for sprites and material. Swapping the two would send each reference to the wrong
        // file.
        writer.AddExternal("globalgamemanagers.assets");
        writer.AddExternal("sharedassets0.assets");
        writer.AddObject(1, *ground);
        writer.AddObject(2, *groundTransform);
        writer.AddObject(3, *box);
        writer.AddObject(4, *groundLook);
        writer.AddObject(5, *ball);
        writer.AddObject(6, *ballTransform);
        writer.AddObject(7, *body);
        writer.AddObject(8, *circle);
        writer.AddObject(10, *ballLook);
        writer.AddObject(11, *eye);
        writer.AddObject(12, *eyeTransform);
        writer.AddObject(13, *camera);
        // A MonoBehaviour type also needs to say which script it is for: AddScriptType records
        // file 1, local id 2, and its index goes into the type. The null tree fits a file written
        // without type trees.
        const int32_t type = writer.AddType(
            MonoBehaviour::s_TypeRecord.persistentTypeID, nullptr, int16_t(writer.AddScriptType(1, kBallScriptLocalID)));
        const std::vector<uint8_t> data = StoredBallBehaviour();
        // Fills the id left out between 8 and 10. Ids need not be added in rising order.
        writer.AddObjectData(9, type, data.data(), data.size());
        written = writer.WriteToFile(path.c_str());
    }
    // Never woken: deleted one by one, components first.
    for (Object* object : std::initializer_list<Object*>{camera, eyeTransform, eye, behaviour, ballLook, circle, body, ballTransform, ball, groundLook, box,
             groundTransform, ground})
        DeleteObject(object);
    return written;
}
} // namespace

// An empty result means failure, but files written before that point stay in the folder. Names are
// added to the list only after their file was written.
std::vector<std::string> WritePhysics2DGame(const std::string& folder, const std::vector<int>& renderers, bool calls)
{
    const std::string data = folder + "/QuarnPlayer_Data";
    std::vector<std::string> written;
    if (!MakeFolders(data + "/Managed"))
        return {};
    auto done = [&](const std::string& name) { written.push_back("QuarnPlayer_Data/" + name); };
    {
        std::ofstream boot(data + "/boot.config", std::ios::binary);
        boot << "scripting-runtime-version=latest\n";
        if (!boot)
            return {};
    }
    done("boot.config");
    MonoScript* script = MakeObject2D<MonoScript>();
    // calls only picks the script class; scene, ids and assembly are the same for both kinds of
    // game.
    script->Init(EngineString(), calls ? "Physics2DChecks" : "BallWatch", "Game", "BallScripts.dll", false);
    // Both files need the same script object: one stores a reference by its instance id, the other
    // the script itself. It can go once both are done, since the scene knows it by file index and
    // local id only.
    const bool managers = WriteManagers2D(data + "/globalgamemanagers", *script, renderers) && WriteManagerAssets2D(data + "/globalgamemanagers.assets", *script);
    DeleteObject(script);
    if (!managers)
        return {};
    done("globalgamemanagers");
    done("globalgamemanagers.assets");
    if (!WriteSharedAssets2D(data + "/sharedassets0.assets") || !WriteScene2D(data + "/level0"))
        return {};
    done("level0");
    done("sharedassets0.assets");
    // The built-in resources the player loads at start (the error and clear shaders, the
    // splash screen's logo).
    const std::string resources = WriteBuiltinShaderResources(data, false);
    if (resources.empty())
        return {};
    done(resources);

    const std::string managed = QUARN_FIXTURE_MANAGED;
    // Pairs of source path and name in the Managed folder. mscorlib comes from the machine's own
    // Mono installation, so the game can't be written where that file is absent.
    std::vector<std::pair<std::string, std::string>> assemblies = {{"/usr/lib/mono/4.5/mscorlib.dll", "mscorlib.dll"},
        {managed + "/QuarnEngine.dll", "QuarnEngine.dll"}, {managed + "/QuarnEngine.CoreModule.dll", "QuarnEngine.CoreModule.dll"},
        {std::string(QUARN_PHYSICS2D_MANAGED) + "/QuarnEngine.Physics2DModule.dll", "QuarnEngine.Physics2DModule.dll"},
        {std::string(QUARN_PHYSICS2D_MANAGED) + "/BallScripts.dll", "BallScripts.dll"}};
    // The engine modules' assemblies the scripting manager lists for every game.
    const std::vector<std::pair<std::string, std::string>> everyGame = EveryGameModuleAssemblyFiles();
    assemblies.insert(assemblies.end(), everyGame.begin(), everyGame.end());
    for (const auto& [from, name] : assemblies)
    {
        if (!CopyFile(from, data + "/Managed/" + name))
            return {};
        done("Managed/" + name);
    }
    // Evaluated left to right: the folders have to exist before the runtime shim and the config
    // are put into them, and the first failure skips the rest.
    if (!MakeFolders(data + "/MonoBleedingEdge/x86_64") || !MakeFolders(data + "/MonoBleedingEdge/etc/mono") ||
        !CopyFile(QUARN_RUNTIME_SHIM, data + "/MonoBleedingEdge/x86_64/libmonobdwgc-2.0.so") ||
        !WriteRuntimeConfig(data + "/MonoBleedingEdge/etc/mono/config"))
        return {};
    // Sets the library's mode outright, so it doesn't depend on what the copy gave it: all may
    // read and execute, the owner may write.
    chmod((data + "/MonoBleedingEdge/x86_64/libmonobdwgc-2.0.so").c_str(), 0755);
    done("MonoBleedingEdge/x86_64/libmonobdwgc-2.0.so");
    done("MonoBleedingEdge/etc/mono/config");
    return written;
}
