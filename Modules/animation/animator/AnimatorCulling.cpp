// The Animator's culling: the renderers below it whose visibility decides whether it
// is evaluated, the events they send, and the playables paused while it is culled
// completely.
#include "Modules/animation/animator/Animator.h"
#include "Modules/animation/runtime/avatar/AvatarRecords.h"
#include "Modules/director/Playable.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/PPtr.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/renderers/Renderer.h"
#include "Runtime/services/TimeManager.h"
#include "Runtime/utilities/dynamic_array.h"

#include <vector>

void Animator::SetCullingMode(int32_t mode)
{
    // Setting the mode already in force does nothing, so the renderer events are not removed and
    // registered again.
    if (mode == m_CullingMode)
        return;
    m_CullingMode = mode;
    // This must come before the playables are updated: it recomputes m_IsVisible for the new mode,
    // and ApplyCullingToPlayables reads that flag.
    InitializeVisibility();
    ApplyCullingToPlayables();
}

void Animator::InitializeVisibility()
{
    GameObject* gameObject = GetGameObjectPtr();
    // With no active GameObject, the current registrations and m_IsVisible stay as they are.
    if (gameObject == nullptr || !gameObject->IsActive())
        return;
    ClearCullingRenderers();
    if (m_CullingMode == kCullAlwaysAnimate)
    {
        m_IsVisible = true;
        return;
    }
    if (Transform* transform = gameObject->GetTransformPtr())
        CollectCullingRenderers(*transform);
    // The flag is written directly, not through SetVisible, so no catch-up evaluation runs here.
    // With no renderer below the Animator the result is false.
    m_IsVisible = IsAnyCullingRendererVisible();
}

void Animator::CollectCullingRenderers(Transform& transform)
{
    if (GameObject* owner = transform.GetGameObjectPtr())
        if (Renderer* renderer = owner->QueryComponent<Renderer>())
        {
            // The list holds instance IDs, not pointers, so later uses look each renderer up again
            // and can skip one that no longer resolves.
            m_CullingRenderers.push_back(renderer->GetInstanceID());
            renderer->AddEvent(OnRendererEvent, this);
        }
    for (size_t i = 0; i < transform.GetChildrenCount(); ++i)
        CollectCullingRenderers(transform.GetChild(i));
}

void Animator::ClearCullingRenderers()
{
    for (int32_t id : m_CullingRenderers)
        if (Object* renderer = PPtr<Object>(id).Get())
            renderer->RemoveEvent(OnRendererEvent, this);
    // Emptied with its memory kept: the next binding fills it again.
    m_CullingRenderers.clear();
}

void Animator::RemoveCullingRenderer(Object& renderer)
{
    for (size_t i = 0; i < m_CullingRenderers.size(); ++i)
        if (PPtr<Object>(m_CullingRenderers[i]).Get() == &renderer)
        {
            // The last entry fills the gap, so order is not kept: removing a from [a, b, c] leaves
            // [c, b].
            m_CullingRenderers[i] = m_CullingRenderers.back();
            m_CullingRenderers.pop_back();
            return;
        }
}

bool Animator::IsAnyCullingRendererVisible() const
{
    for (int32_t id : m_CullingRenderers)
    {
        Object* object = PPtr<Object>(id).Get();
        if (object != nullptr && object->IsDerivedFrom(&Renderer::s_TypeRecord) && static_cast<Renderer*>(object)->IsVisibleInScene())
            return true;
    }
    return false;
}

void Animator::OnRendererEvent(void* userData, Object* renderer, int32_t kind)
{
    Animator& animator = *static_cast<Animator*>(userData);
    // Kind 0 needs no scan, since one visible renderer is enough. Kinds 1 and 2 rescan the list,
    // because another renderer may still be visible.
    if (kind == 0)
        animator.SetVisible(true);
    else if (kind == 1)
        animator.SetVisible(animator.IsAnyCullingRendererVisible());
    else if (kind == 2)
    {
        // The renderer leaves the list before the rescan, so it can't count towards the new
        // visibility.
        if (renderer != nullptr)
            animator.RemoveCullingRenderer(*renderer);
        animator.SetVisible(animator.IsAnyCullingRendererVisible());
    }
}

void Animator::SetVisible(bool visible)
{
    // Compared before m_IsVisible is overwritten; afterwards the change from hidden to visible
    // could not be told.
    const bool becoming = visible && !m_IsVisible;
    m_IsVisible = visible;
    if (!IsWorldPlaying() || !IsAddedToManager())
        return;
    if (becoming)
    {
        // Brought up to date at once so that it never shows a stale pose; time that
        // stands still has nothing to catch up.
        const TimeManager* time = GetTimeManagerPtr();
        if (!m_Graph.IsValid() || time == nullptr || time->GetActiveClock().m_DeltaTime == 0.0f)
            return;
        if (EnsureInitialized() && m_AvatarBinding.m_Memory != nullptr)
        {
            // Read before m_FirstEval is set to 1 on the next line; the other way round, updateToo
            // would be true in every culling mode.
            const bool updateToo = m_CullingMode == kCullCompletely || m_AvatarBinding.m_Memory->m_FirstEval != 0;
            m_AvatarBinding.m_Memory->m_FirstEval = 1;
            m_AvatarBinding.m_Memory->m_SkeletonPoseOutputReady = 0;
            PlayableOutput* own = m_AnimatorOutput.Resolve();
            if (m_Graph.IsValid() && m_ControllerPlayable.IsValid() && own != nullptr)
            {
                dynamic_array<PlayableOutput*> outputs(1, own, kMemDynamicArray);
                UpdateAndEvaluate(outputs, updateToo, true, true);
            }
        }
    }
    ApplyCullingToPlayables();
}

void Animator::ApplyCullingToPlayables()
{
    // Only kCullCompletely combined with no visible renderer pauses the bound playables; in any
    // other mode they play even while hidden.
    const bool play = m_IsVisible || m_CullingMode != kCullCompletely;
    for (const AnimatorOutputRecord& record : m_BoundOutputs)
        if (Playable* playable = record.playable.Resolve())
        {
            if (play)
                playable->Play();
            else
                playable->Pause();
        }
}
