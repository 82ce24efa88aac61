#include "Runtime/cameras/CameraRenderLoop.h"

#include "Runtime/cameras/Camera.h"
#include "Runtime/cameras/CullResults.h"
#include "Runtime/memory/Allocation.h"

CameraRenderLoopHandle* CameraRenderLoopHandle::Create()
{
    return QUARN_NEW(CameraRenderLoopHandle, kMemRenderer)();
}

void CameraRenderLoopHandle::Destroy(CameraRenderLoopHandle* handle)
{
    if (handle == nullptr)
        return;
    ReleaseCameraRenderLoop(*handle);
    QuarnDelete(handle, kMemRenderer);
}

CameraRenderLoopHandle* CreateRenderLoop(Camera&)
{
    return CameraRenderLoopHandle::Create();
}

void DeleteRenderLoop(CameraRenderLoopHandle* handle)
{
    CameraRenderLoopHandle::Destroy(handle);
}

CameraRenderLoop::CameraRenderLoop(Camera& camera, SharedRenderData* shared, CameraRenderLoopHandle& handle)
    : m_Label(kMemTempJobAlloc)
    , m_Camera(&camera)
    , m_SharedData(shared)
    , m_Nodes(shared != nullptr ? &shared->nodes : nullptr)
    , m_Opaque(kMemTempJobAlloc)
    , m_Transparent(kMemTempJobAlloc)
    , m_Handle(&handle)
{
    if (m_SharedData != nullptr)
        m_SharedData->AddRef();
}

CameraRenderLoop::~CameraRenderLoop() = default;

void CameraRenderLoop::ReleaseContents()
{
    if (m_SharedData != nullptr)
        m_SharedData->Release();
    m_SharedData = nullptr;
    m_Nodes = nullptr;
}

bool CameraRenderLoop::Release()
{
    if (m_RefCount.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return true;
    ReleaseContents();
    const MemoryLabel label = m_Label;
    this->~CameraRenderLoop();
    FreeWithLabel(this, label);
    return false;
}

void CameraRenderLoop::Run(CameraRenderLoopHandle&, int32_t, CullResults&, ShadowCache*, bool) {}
void CameraRenderLoop::RenderImageEffects(CameraRenderLoopHandle&, bool) {}
void CameraRenderLoop::BuildObjectLists(Shader*, int32_t) {}
void CameraRenderLoop::ComputeSortDistances(const Vector3f&, float, float& sortDistance, float& viewDepth) const
{
    sortDistance = viewDepth = 0.0f;
}
void CameraRenderLoop::Setup(bool, bool) {}

CameraRenderLoop* CreateCameraRenderLoop(Camera& camera, SharedRenderData* shared, CameraRenderLoopHandle& handle)
{
    ReleaseCameraRenderLoop(handle);
    CameraRenderLoop* loop = QUARN_NEW(CameraRenderLoop, kMemTempJobAlloc)(camera, shared, handle);
    handle.m_RenderLoop = loop;
    return loop;
}

void ReleaseCameraRenderLoop(CameraRenderLoopHandle& handle)
{
    if (handle.m_RenderLoop != nullptr)
        handle.m_RenderLoop->Release();
    handle.m_RenderLoop = nullptr;
}

void SetCameraMatricesForTransparents(Camera&, bool) {}
