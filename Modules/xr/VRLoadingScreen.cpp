/*
 * Shows a splash image to the VR camera before or while the first scene loads, as a sequence that
 * Update steps through. The first call puts up the image and, in async mode, starts the load with
 * activation held back; later calls follow the head, fade, hide the image, let the scene in and at
 * last return false. All timing comes from Now, so a clock given to SetClock drives the whole
 * sequence. The steps share plain pointers to the camera, root and quad: DestroyObjects destroys
 * the objects, ForgetObjects only drops the pointers, and without a camera Update returns false.
 */
#include "Modules/xr/VRLoadingScreen.h"

#include "Modules/xr/VRDevice.h"

#include "Runtime/cameras/Camera.h"
#include "Runtime/input/InputManager.h"
#include "Runtime/math/Color.h"
#include "Runtime/math/EulerAngles.h"
#include "Runtime/meshes/Mesh.h"
#include "Runtime/meshes/MeshTypes.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/GameObjectUtility.h"
#include "Runtime/objects/Object.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/renderers/MeshFilter.h"
#include "Runtime/renderers/MeshRenderer.h"
#include "Runtime/scenes/SceneLoadOperation.h"
#include "Runtime/serialization/AsyncOperation.h"
#include "Runtime/services/loop/ModuleServices.h"
#include "Runtime/services/settings/PlayerSettings.h"
#include "Runtime/shaders/Material.h"
#include "Runtime/shaders/ScriptMapper.h"
#include "Runtime/GfxDevice/FastPropertyName.h"
#include "Runtime/textures/Texture.h"
#include "Runtime/utilities/TimeSinceStartup.h"

#include <algorithm>
#include <cmath>

namespace
{
double (*s_Clock)() = nullptr;

double Now()
{
    return s_Clock != nullptr ? s_Clock() : GetTimeSinceStartup();
}

// The quad's vertex colour, faded toward (0, 0, 0, 0).
constexpr float kQuadGrey = 0.5f;
// Whether the loading thread is through with the load: a preload operation says so
// by its state (its progress reaches its last mark before the thread has finished);
// any other operation only by being done.
bool BackgroundWorkFinished(const AsyncOperation& operation)
{
    if (operation.IsDone())
        return true;
    const auto* preload = dynamic_cast<const PreloadOperation*>(&operation);
    return preload != nullptr && preload->GetState() >= PreloadOperation::kPerformed;
}

Texture* ResolveTexture(int32_t instanceID)
{
    if (instanceID == 0)
        return nullptr;
    Object* object = InstanceIDToObject(instanceID);
    if (object == nullptr)
        object = LoadObjectFromPersistence(instanceID);
    return object != nullptr && object->IsDerivedFrom(&Texture::s_TypeRecord) ? static_cast<Texture*>(object) : nullptr;
}

Texture* SplashImage()
{
    const PlayerSettings* settings = GetPlayerSettingsPtr();
    return settings != nullptr ? ResolveTexture(settings->GetSplashScreenSettings().m_VirtualRealitySplashScreen.instanceID) : nullptr;
}

Transform* TransformOf(GameObject* object)
{
    return object != nullptr ? object->GetTransformPtr() : nullptr;
}

Camera* CameraOf(GameObject* object)
{
    return object != nullptr ? object->QueryComponent<Camera>() : nullptr;
}

// The quad's own unit mesh (the colours fade per screen, so no shared mesh is changed).
Mesh* MakeQuadMesh()
{
    Mesh* mesh = static_cast<Mesh*>(Object::Produce(&Mesh::s_TypeRecord, &Mesh::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    if (mesh == nullptr)
        return nullptr;
    mesh->Reset();
    mesh->Awake(4);
    mesh->SetName("Quad");
    mesh->SetHideFlags(61);
    const Vector3f positions[4] = {Vector3f(-0.5f, -0.5f, 0.0f), Vector3f(0.5f, -0.5f, 0.0f), Vector3f(-0.5f, 0.5f, 0.0f), Vector3f(0.5f, 0.5f, 0.0f)};
    const Vector2f uvs[4] = {Vector2f(0.0f, 0.0f), Vector2f(1.0f, 0.0f), Vector2f(0.0f, 1.0f), Vector2f(1.0f, 1.0f)};
    mesh->SetVertices(positions, 4);
    mesh->SetUV2D(0, uvs, 4);
    const uint16_t indices[6] = {0, 2, 1, 2, 3, 1};
    mesh->SetTriangles(indices, 6, 0, kPrimitiveTriangles, Mesh::kSource16Bit, 0);
    return mesh;
}

// Finds the mesh through the quad's filter, so the mesh must be assigned before this is called.
// The level goes into alpha as well, and no more colours are set than the mesh has vertices.
void SetQuadColour(GameObject* quad, float level)
{
    MeshFilter* filter = quad != nullptr ? quad->QueryComponent<MeshFilter>() : nullptr;
    Object* object = filter != nullptr ? InstanceIDToObject(filter->GetSharedMeshPPtr()) : nullptr;
    if (object == nullptr || !object->IsDerivedFrom(&Mesh::s_TypeRecord))
        return;
    Mesh& mesh = *static_cast<Mesh*>(object);
    const ColorRGBA colour(level, level, level, level);
    const ColorRGBA colours[4] = {colour, colour, colour, colour};
    mesh.SetColors(colours, std::min<uint32_t>(4, mesh.GetVertexCount()));
}
} // namespace

Vector2f VRSplashQuadScale(float width, float height)
{
    // The longer side becomes 1 and the other keeps the proportion: 1920 by 1080 gives (1,
    // 0.5625), 500 by 1000 gives (0.5, 1). A height of 0 counts as square, which avoids the
    // division.
    const float aspect = height > 0.0f ? width / height : 1.0f;
    return aspect > 1.0f ? Vector2f(1.0f, 1.0f / aspect) : Vector2f(aspect, 1.0f);
}

void VRLoadingScreen::SetClock(double (*clock)())
{
    s_Clock = clock;
}

VRLoadingScreen::VRLoadingScreen(const VRLoadingScreenSettings& settings, VRDevice* device)
    : m_Device(device), m_AsyncLoad(settings.asyncLoad != 0), m_Duration(settings.duration), m_FadeDuration(settings.fadeDuration),
      m_Distance(settings.distance), m_FollowHead(settings.followMode == 1), m_BackgroundColor(settings.backgroundColor),
      m_QuitOnEscape(settings.quitOnEscape != 0)
{
    m_Camera = CreateGameObjectWithComponents("camera", "Transform", "Camera", nullptr);
    if (Transform* transform = TransformOf(m_Camera))
        transform->SetPosition(settings.cameraPosition);
    // Behind an image the background is clear; without one, the settings' grey.
    if (SplashImage() != nullptr)
        m_BackgroundColor = ColorRGBAf{0.0f, 0.0f, 0.0f, 0.0f};
    if (Camera* camera = CameraOf(m_Camera))
    {
        camera->SetClearFlags(2);
        camera->SetBackgroundColor(ColorRGBA(m_BackgroundColor.r, m_BackgroundColor.g, m_BackgroundColor.b, m_BackgroundColor.a));
    }
    m_Root = CreateGameObjectWithComponents("SplashRootObject", "Transform", nullptr);
    if (Transform* root = TransformOf(m_Root); root != nullptr && TransformOf(m_Camera) != nullptr)
        root->SetPosition(TransformOf(m_Camera)->GetPosition());
}

VRLoadingScreen::~VRLoadingScreen()
{
    // An operation is still held here when the screen is dropped before Update has finished with
    // it. The mesh is looked up again by id, so one that is already gone is skipped.
    if (m_LoadOperation != nullptr)
        m_LoadOperation->Release();
    if (Object* mesh = m_QuadMesh != 0 ? InstanceIDToObject(m_QuadMesh) : nullptr)
        DestroyObjectImmediate(mesh);
}

bool VRLoadingScreen::Update(VRLoadingScreenPoseCallback poseCallback)
{
    constexpr KeyCode kEscape = KeyCode(27);
    if (m_QuitOnEscape)
    {
        InputManager* input = GetInputManagerPtr();
        if (input != nullptr && (input->GetKeyDown(kEscape) || input->GetKeyUp(kEscape)))
        {
            input->RequestQuit();
            return false;
        }
    }
    if (m_Camera == nullptr)
        return false;
    const double now = Now();
    if (!m_Started)
    {
        SetupImage(0, 1.0f);
        if (m_AsyncLoad)
        {
            if (FirstSceneLoader loader = GetFirstSceneLoader())
                m_LoadOperation = loader(true);
            // Held back so that the loaded scene can't replace the screen before the image has
            // faded; the last stage of Update lets it go.
            if (m_LoadOperation != nullptr)
                m_LoadOperation->SetAllowSceneActivation(false);
        }
        m_Started = true;
        m_StartTime = now;
        // The fade is the tail of the duration, not added to it: started at 10 with a duration of
        // 5 and a fade of 1, it runs from 14 to 15.
        m_FadeStartTime = m_Duration - m_FadeDuration + now;
        m_EndTime = m_FadeStartTime + m_FadeDuration;
        return true;
    }
    if (now < m_FadeStartTime)
    {
        if (m_Showing && m_FollowHead)
            FollowHead(poseCallback);
        return true;
    }
    if (m_Showing)
    {
        if (m_FadeDuration > 0.0)
        {
            // The share of the fade that has passed: at 14.25 in a run from 14 to 15 it is 1 -
            // 0.75 / 1 = 0.25. Past the end it exceeds 1 and the fade is over. The test above
            // keeps a fade of 0 from dividing by zero.
            const float e = float(1.0 - (m_EndTime - now) / m_FadeDuration);
            if (e <= 1.0f)
            {
                SetFade(e);
                return true;
            }
        }
        // An unfinished load keeps the faded screen up beyond its planned end. Once the image is
        // hidden, activation waits for the next Update.
        if (m_LoadOperation != nullptr && !BackgroundWorkFinished(*m_LoadOperation))
            return true;
        if (m_Root != nullptr)
            m_Root->Deactivate(0);
        m_Showing = false;
        return true;
    }
    if (m_AsyncLoad && m_LoadOperation != nullptr)
    {
        // Repeated on each call until the operation is done. During that wait Update only compares
        // m_Camera with null, so it doesn't touch objects that may go away with the old scene.
        m_LoadOperation->SetAllowSceneActivation(true);
        if (!m_LoadOperation->IsDone())
            return true;
        ForgetObjects();
        if (m_Device != nullptr)
            m_Device->HideCompositorSplash();
        m_LoadOperation->Release();
        m_LoadOperation = nullptr;
        return false;
    }
    // Synchronously, the scene that holds the screen's objects is unloaded with them
    // first, then the first scene is loaded over it.
    ForgetObjects();
    if (m_Device != nullptr)
        m_Device->HideCompositorSplash();
    if (!m_AsyncLoad)
    {
        UnloadSceneObjectsForLoad();
        if (FirstSceneLoader loader = GetFirstSceneLoader())
            loader(false);
    }
    return false;
}

void VRLoadingScreen::SetupImage(int32_t imageInstanceID, float scale)
{
    // An id of 0, or one that is no texture, falls back to the player settings' splash image;
    // without that either, no quad is made.
    Texture* image = ResolveTexture(imageInstanceID);
    if (image == nullptr)
        image = SplashImage();
    if (image == nullptr)
        return;
    const Vector2f size = VRSplashQuadScale(float(image->GetDataWidth()), float(image->GetDataHeight()));
    const VRFloat3 compositorPosition{0.0f, 0.0f, 3.0f};
    const VRFloat3 compositorScale{size.x * scale, size.y * scale, 1.0f};
    const bool shownByDevice = m_Device != nullptr && m_Device->ShowCompositorSplash(image, compositorPosition, compositorScale);
    const Vector3f position(0.0f, 0.0f, m_Distance);
    if (shownByDevice)
    {
        // With the image shown by the device, the quad gets half the width: 1920 by 1080 at scale
        // 1 gives 0.5 by 0.5625.
        CreateSplashQuad(TransformOf(m_Root), image, position, Vector3f(size.x * scale * 0.5f, size.y * scale, 1.0f));
        if (Camera* camera = CameraOf(m_Camera))
            camera->SetStereoTargetEye(0);
    }
    else
        CreateSplashQuad(TransformOf(m_Root), image, position, Vector3f(size.x * scale, size.y * scale, 1.0f));
}

int32_t VRLoadingScreen::CreateSplashQuad(Transform* parent, Texture* image, const Vector3f& localPosition, const Vector3f& localScale)
{
    m_Quad = CreateGameObjectWithComponents("Quad", "Transform", "MeshFilter", "MeshRenderer", nullptr);
    if (m_Quad == nullptr)
        return 0;
    if (MeshFilter* filter = m_Quad->QueryComponent<MeshFilter>())
    {
        Mesh* mesh = MakeQuadMesh();
        m_QuadMesh = mesh != nullptr ? mesh->GetInstanceID() : 0;
        filter->SetSharedMesh(mesh);
    }
    SetQuadColour(m_Quad, kQuadGrey);
    int32_t materialID = 0;
    ScriptMapper* mapper = GetScriptMapper();
    Shader* shader = mapper != nullptr ? mapper->FindShader(EngineString("Hidden/Internal-GUITexture")) : nullptr;
    if (Material* material = shader != nullptr ? Material::CreateMaterial(shader, 61) : nullptr)
    {
        static const FastPropertyName mainTex("_MainTex");
        material->SetTexture(mainTex.index, image);
        materialID = material->GetInstanceID();
        if (MeshRenderer* renderer = m_Quad->QueryComponent<MeshRenderer>())
        {
            renderer->SetMaterialCount(1);
            renderer->SetMaterialPPtrAt(materialID, 0);
        }
    }
    if (Transform* transform = TransformOf(m_Quad))
    {
        // Parented first: keeping the world position makes SetParent work out new local values,
        // which the two calls after it then replace.
        transform->SetParent(parent, Transform::kWorldPositionStays);
        transform->SetLocalPosition(localPosition);
        transform->SetLocalScale(localScale);
    }
    return materialID;
}

void VRLoadingScreen::FollowHead(VRLoadingScreenPoseCallback poseCallback)
{
    Transform* camera = TransformOf(m_Camera);
    Transform* root = TransformOf(m_Root);
    if (camera == nullptr || root == nullptr)
        return;
    const Quaternionf head = camera->GetRotation();
    const Vector3f cameraPosition = camera->GetPosition();
    // Read before the root moves. It is measured from the camera's present position, so the
    // difference taken below is the root's whole movement, including what the camera's own
    // movement adds.
    const Vector3f previousOffset = root->GetPosition() - cameraPosition;
    const double now = Now();
    const float dt = float(now - m_LastFollowTime);
    m_LastFollowTime = now;
    const bool first = !m_FollowInitialised;
    Quaternionf rotation = head;
    if (first)
        m_FollowInitialised = true;
    else
    {
        const Quaternionf shown = root->GetRotation();
        // Compares only the forward axes, so a rolled head counts as no turn. The clamp is needed
        // because rounding can carry the dot product just past 1, for which acos gives NaN.
        const float cosine = std::clamp(Dot(RotateVectorByQuat(head, Vector3f::zAxis), RotateVectorByQuat(shown, Vector3f::zAxis)), -1.0f, 1.0f);
        const float angle = std::acos(cosine) * 57.2957763671875f;
        // Far off, the image speeds up toward the head; close by it slows and settles.
        m_FollowSpeed = std::clamp(m_FollowSpeed + dt * (angle < 7.5f ? -0.05f * angle : 0.05f), -0.05f, 0.05f);
        // At 20 degrees with a dt of 0.02 the speed gains 0.001 in a call; at 4 degrees it loses
        // 0.004. The blend stays between 0 and 0.05, and falling below 0 resets the speed too, so
        // the next pursuit starts from rest.
        float t = m_FollowBlend + m_FollowSpeed * dt;
        if (t < 0.0f)
        {
            m_FollowBlend = m_FollowSpeed = 0.0f;
            t = 0.0f;
        }
        else
        {
            t = std::min(t, 0.05f);
            m_FollowBlend = t;
        }
        // The blend is a share of the turn still left, taken per call: 0.05 covers a twentieth of
        // it, so the image eases in.
        rotation = Slerp(shown, head, t);
    }
    // The image never rolls with the head.
    Vector3f euler = QuaternionToEuler(rotation, kRotationOrderZXY);
    euler.z = 0.0f;
    rotation = EulerToQuaternion(euler, kRotationOrderZXY);
    const Vector3f offset = RotateVectorByQuat(rotation, Vector3f::zAxis) * m_Distance;
    root->SetLocalPosition(cameraPosition + offset);
    root->SetLocalRotation(rotation);
    if (poseCallback == nullptr)
        return;
    Vector3f velocity = Vector3f::zero;
    // The first call has no earlier time to measure from, and a dt of 0 can't be divided by; both
    // report zero. Moving 0.01 in 0.02 seconds reports 0.5.
    if (!first && dt > 0.0f)
        velocity = (offset - previousOffset) / dt;
    // The head is passed with its roll, unlike the image's rotation, and the pointers are to
    // locals that end with this call.
    poseCallback(&head, &offset, &velocity);
}

// Fades the screen's own quad rather than whatever a search for the name "Quad" finds
// first: an object of the game's scene may carry that name.
void VRLoadingScreen::SetFade(float amount)
{
    // Scaled from the full grey and the stored background each time, so repeated calls don't
    // compound: at an amount of 0.25 the quad's level is 0.5 * 0.75 = 0.375.
    const float kept = 1.0f - amount;
    SetQuadColour(m_Quad, kQuadGrey * kept);
    if (Camera* camera = CameraOf(m_Camera))
    {
        camera->SetClearFlags(2);
        camera->SetBackgroundColor(
            ColorRGBA(m_BackgroundColor.r * kept, m_BackgroundColor.g * kept, m_BackgroundColor.b * kept, m_BackgroundColor.a * kept));
    }
}

void VRLoadingScreen::DestroyObjects()
{
    if (m_Camera != nullptr)
        DestroyObjectImmediate(m_Camera);
    if (m_Root != nullptr)
        DestroyObjectImmediate(m_Root);
    m_Showing = false;
    m_FollowInitialised = false;
    m_Camera = m_Root = m_Quad = nullptr;
}

void VRLoadingScreen::ForgetObjects()
{
    // Destroys nothing, for use where scene loading takes the objects away; a later DestroyObjects
    // then finds null and leaves them alone.
    m_Camera = m_Root = m_Quad = nullptr;
}
