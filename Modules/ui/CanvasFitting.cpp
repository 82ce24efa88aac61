// Fitting of root canvases to their display or camera, the pixel rectangle and the
// overlay projection.

#include "Modules/ui/Canvas.h"

#include "Runtime/cameras/Camera.h"
#include "Runtime/cameras/ScreenManager.h"
#include "Runtime/math/Quaternion.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/PPtr.h"
#include "Runtime/objects/RectTransform.h"
#include "Runtime/objects/Transform.h"
#include "platform/linux/window/DisplayTable.h"

#include <cmath>

// Sizes and places root canvases so that they cover their display or camera view, and derives the
// pixel rectangle and overlay projection from the same display size. That size comes from the
// display's record, or from the main screen for display 0 and for displays without a record, and
// is zero if neither exists. UpdateCanvasRectTransform stores size, position and scale without
// notifying and then dispatches one change; in camera mode it can also call AlignWithCamera, which
// moves the canvas onto the camera's plane. GetOverlayProjection reads the root's transform, so it
// reflects the fitting done before it.
Vector2f GetTargetDisplaySize(int32_t display)
{
    if (display >= 1 && display < GetDisplayCount())
        if (const DisplayRecord* record = GetDisplayRecord(display))
            return Vector2f(float(record->renderingWidth), float(record->renderingHeight));
    if (const ScreenManager* screen = GetScreenManagerPtr())
        return Vector2f(float(screen->GetWidth()), float(screen->GetHeight()));
    return Vector2f(0.0f, 0.0f);
}

// Fits a root canvas that is not in world mode, then recurses into the nested ones. World canvases
// keep the rectangle they were given. alignWithCamera matters only in camera-plane mode.
void Canvas::UpdateCanvasRectTransform(bool alignWithCamera)
{
    GameObject* gameObject = GetGameObjectPtr();
    RectTransform* rect = gameObject != nullptr ? gameObject->QueryComponent<RectTransform>() : nullptr;
    if (m_RenderMode != kCanvasInWorld && m_ParentCanvas == nullptr && rect != nullptr)
    {
        // The setters ignore values within 10 units in the last place.
        rect->SetAnchorMin(Vector2f(0.0f, 0.0f));
        rect->SetAnchorMax(Vector2f(0.0f, 0.0f));
        // With both anchors at the parent's lower left corner and the pivot in the middle, the
        // anchored position is the canvas centre measured from that corner, which is why the
        // overlay target below is half the width and height.
        rect->SetPivot(Vector2f(0.5f, 0.5f));
        const int32_t mode = GetRenderMode();
        float width = 0.0f;
        float height = 0.0f;
        float worldScale = m_ScaleFactor;
        // The camera is looked up only in camera-plane mode, so a non-null camera below also
        // implies that mode.
        Camera* camera = mode == kCanvasCameraPlane ? GetWorldCamera() : nullptr;
        if (mode == kCanvasScreenSpaceOverlay)
        {
            const Vector2f size = GetTargetDisplaySize(m_TargetDisplay);
            width = size.x;
            height = size.y;
        }
        else if (camera != nullptr)
        {
            const Rectf pixels = camera->GetPixelRect();
            width = pixels.width;
            height = pixels.height;
            // A zero-height view has no units per pixel; the scale then stays at the plain scale
            // factor and the division is avoided.
            if (height != 0.0f)
            {
                // World units covered by one pixel at the canvas's distance. An orthographic size
                // of 5 and 1000 pixels give 2 * 5 / 1000 = 0.01; a 90 degree field of view at
                // distance 100 gives 2 * 100 * tan(45) / 1000 = 0.2.
                const float unitsPerPixel = camera->GetOrthographic()
                                                ? 2.0f * camera->GetOrthographicSize() / height
                                                : float(2.0 * double(m_PlaneDistance) * std::tan(double(camera->GetFieldOfView()) * 0.5 * M_PI / 180.0) / double(height));
                worldScale = unitsPerPixel * m_ScaleFactor;
            }
        }
        // The scale factor divides the size here and multiplies the scale, so the covered area
        // stays the same. With 1000 pixels, factor 2 and 0.01 units per pixel, the canvas is 500
        // high at scale 0.02, which is 10 units: the full height of an orthographic view of size
        // 5.
        const Vector2f sizeDelta(width / m_ScaleFactor, height / m_ScaleFactor);
        if (sizeDelta.x != rect->GetSizeDelta().x || sizeDelta.y != rect->GetSizeDelta().y)
            rect->SetSizeDelta(sizeDelta);
        if (mode == kCanvasScreenSpaceOverlay)
        {
            const Vector3f target(width * 0.5f, height * 0.5f, 0.0f);
            Transform* parent = rect->GetParent();
            const Vector3f local = parent != nullptr ? parent->InverseTransformPoint(target) : target;
            const Vector2f anchored = rect->GetAnchoredPosition();
            // The comparison is on the squared distance, so 1e-8 means that offsets up to 0.0001
            // leave the anchored position alone.
            const float dx = anchored.x - local.x;
            const float dy = anchored.y - local.y;
            // The root keeps the target's own x and y as its anchored position.
            if (dx * dx + dy * dy > 1e-8f)
                rect->SetAnchoredPosition(Vector2f(target.x, target.y));
            // Only real changes are written: an unchanged canvas marks no transform change.
            // The pose is stored without notification; the one notification follows.
            const Vector3f position = rect->GetPosition();
            const Quaternionf rotation = rect->GetRotation();
            if (position.x != target.x || position.y != target.y || position.z != target.z || rotation.x != 0.0f || rotation.y != 0.0f ||
                rotation.z != 0.0f || rotation.w != 1.0f)
                rect->SetPositionAndRotationWithoutNotification(target, Quaternionf::identity);
            // The root's own scale; a parent's scale applies on top of it.
            const Vector3f scale(worldScale, worldScale, worldScale);
            const Vector3f current = rect->GetLocalScale();
            if (current.x != scale.x || current.y != scale.y || current.z != scale.z)
                rect->SetLocalScaleNoNotify(scale);
        }
        else
        {
            const Vector3f scale(worldScale, worldScale, worldScale);
            const Vector3f current = rect->GetLocalScale();
            if (current.x != scale.x || current.y != scale.y || current.z != scale.z)
                rect->SetLocalScaleNoNotify(scale);
            // Runs after size and scale are stored, and before the common notification at the end
            // of the block.
            if (alignWithCamera)
                AlignWithCamera();
        }
        // One notification for everything the fitting stored above.
        rect->NotifyChangeDispatch();
    }
    for (size_t i = 0; i < m_NestedCanvases.size(); ++i)
        m_NestedCanvases[i]->UpdateCanvasRectTransform(true);
}

// Places a root canvas at m_PlaneDistance along the camera's forward axis, with the camera's
// rotation. Nested canvases and other render modes are left alone.
void Canvas::AlignWithCamera()
{
    if (m_ParentCanvas != nullptr || GetRenderMode() != kCanvasCameraPlane)
        return;
    Camera* camera = GetWorldCamera();
    GameObject* gameObject = GetGameObjectPtr();
    Transform* own = gameObject != nullptr ? gameObject->GetTransformPtr() : nullptr;
    GameObject* cameraObject = camera != nullptr ? camera->GetGameObjectPtr() : nullptr;
    Transform* cameraTransform = cameraObject != nullptr ? cameraObject->GetTransformPtr() : nullptr;
    // A camera below the canvas in the hierarchy would be carried along by the move, so every
    // alignment would push both further; such a pair is not aligned.
    if (own == nullptr || cameraTransform == nullptr || cameraTransform->IsChildOf(*own))
        return;
    const Quaternionf rotation = cameraTransform->GetRotation();
    // The offset is turned into the camera's orientation before it is added. An unrotated camera
    // at (0, 1, -10) with plane distance 100 puts the canvas at (0, 1, 90).
    const Vector3f target = cameraTransform->GetPosition() + RotateVectorByQuat(rotation, Vector3f(0.0f, 0.0f, m_PlaneDistance));
    const Vector3f position = own->GetPosition();
    const Vector3f d = position - target;
    // The squared limit of 1e-10 ignores moves up to 0.00001 units, while the rotation below is
    // compared exactly.
    const bool moved = d.x * d.x + d.y * d.y + d.z * d.z > 1e-10f;
    if (moved)
        own->SetPositionWithoutNotification(target);
    const Quaternionf current = own->GetRotation();
    const bool turned = current.x != rotation.x || current.y != rotation.y || current.z != rotation.z || current.w != rotation.w;
    if (turned)
        own->SetRotationWithoutNotification(rotation);
    // Position and rotation are stored first and notified once, so that consumers of
    // the change dispatch (the RectTransform update below among them) see one change.
    own->NotifyChangeDispatch();
    // Only the anchored position is brought in line with the move, whatever its size:
    // a step within the setters' tolerance would otherwise be undone by the next
    // rectangle update.
    if ((moved || turned) && own->IsDerivedFrom(&RectTransform::s_TypeRecord))
        static_cast<RectTransform*>(own)->UpdateIfNotNested(false);
}

// In camera-plane mode a nested canvas asks its parent, level by level, until the root answers
// with its camera's rectangle. A root without a camera, like the other modes, gets the full target
// display starting at (0, 0).
Rectf Canvas::GetPixelRect()
{
    if (GetRenderMode() == kCanvasCameraPlane)
    {
        if (m_ParentCanvas != nullptr)
            return m_ParentCanvas->GetPixelRect();
        if (Camera* camera = GetWorldCamera())
            return camera->GetPixelRect();
    }
    const Vector2f size = GetTargetDisplaySize(m_TargetDisplay);
    return Rectf{0.0f, 0.0f, size.x, size.y};
}

// Returns a reference to the member, so a later call in automatic mode overwrites what the caller
// sees. With the automatic mode off, the stored matrix is returned unchanged.
const Matrix4x4f& Canvas::GetOverlayProjection()
{
    if (m_UseAutoOverlayProjection)
    {
        const Vector2f size = GetTargetDisplaySize(m_TargetDisplay);
        Matrix4x4f ortho;
        // One unit is one pixel with the origin at the lower left: on an 800 by 600 display, (400,
        // 300) lands in the middle of the view.
        ortho.SetOrtho(0.0f, size.x, 0.0f, size.y, -1000.0f, 1000.0f);
        Canvas* root = GetRootCanvas();
        GameObject* rootObject = root->GetGameObjectPtr();
        const Matrix4x4f world = rootObject != nullptr && rootObject->GetTransformPtr() != nullptr ? rootObject->GetTransformPtr()->GetLocalToWorldMatrix()
                                                                                                  : Matrix4x4f::identity;
        // Folds the root's transform into the projection, because RenderOverlay draws with
        // identity view and world matrices and would otherwise lose the root's position and scale.
        MultiplyMatrices4x4(ortho, world, m_OverlayProjection);
    }
    return m_OverlayProjection;
}
