/*
 * Holds a single lazily made manager that tracks surfaces and two scale factors, and passes
 * scaling work to the calling thread's graphics device when there is one. Making the manager fills
 * its first scale record and offers it to that device, so the vSyncCount source has to be
 * installed beforehand to be counted. While both factors are 1.0, registering and unregistering
 * only change the set.
 */
#include "Runtime/GfxDevice/ScalableBufferManager.h"

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/utilities/RegisterRuntimeInitializeAndCleanup.h"

namespace
{
ScalableBufferManager* s_Manager = nullptr;
VSyncCountSource s_VSyncCountSource = nullptr;

void CleanupScalableBufferManager(void*)
{
    DestroyScalableBufferManager();
}

// Only a clean-up callback is given; the manager itself is made on demand.
RegisterRuntimeInitializeAndCleanup s_CleanupManager(nullptr, CleanupScalableBufferManager, 0);

// Exact comparison works here because the factors start at exactly 1.0f and change only by
// assignment, never by arithmetic.
bool FactorsAreOne(const ScalableBufferManager& manager)
{
    return manager.GetWidthScaleFactor() == 1.0f && manager.GetHeightScaleFactor() == 1.0f;
}

ScalableBufferManager& CreateScalableBufferManager()
{
    constexpr size_t kAlignment = alignof(ScalableBufferManager) > 16 ? alignof(ScalableBufferManager) : 16;
    ScalableBufferManager* manager = new (NewWithLabel(sizeof(ScalableBufferManager), kMemManager, kAlignment)) ScalableBufferManager();
    // Points into the manager's own ring, so the record lives no longer than the manager.
    const ScalableBufferManager::ScaleRecord* record = manager->RecordScale();
    if (GfxDevice* device = GetGfxDevice())
        device->SetScalableBufferFactors(record);
    s_Manager = manager;
    return *manager;
}
} // namespace

void ScalableBufferManager::ResizeBuffers(float, float)
{
}

void ScalableBufferManager::RegisterSurface(RenderSurfaceBase* surface)
{
    // A repeated registration leaves the set as it is, yet the device is still asked to scale the
    // surface again.
    m_Surfaces.insert(surface);
    if (FactorsAreOne(*this))
        return;
    if (GfxDevice* device = GetGfxDevice())
        device->ScaleRenderSurface(surface, m_WidthScaleFactor, m_HeightScaleFactor);
}

void ScalableBufferManager::UnregisterSurface(RenderSurfaceBase* surface, bool reset)
{
    if (reset && !FactorsAreOne(*this))
    {
        if (GfxDevice* device = GetGfxDevice())
            device->ScaleRenderSurface(surface, 1.0f, 1.0f);
    }
    m_Surfaces.erase(surface);
}

bool ScalableBufferManager::IsRegistered(const RenderSurfaceBase* surface) const
{
    // The set stores non-const pointers, so the cast only serves the lookup; the surface is not
    // touched.
    return m_Surfaces.count(const_cast<RenderSurfaceBase*>(surface)) != 0;
}

void ScalableBufferManager::SetScaleFactorsForTests(float widthScaleFactor, float heightScaleFactor)
{
    // Changes the factors alone: surfaces already registered are not rescaled, and no new record
    // reaches the device.
    m_WidthScaleFactor = widthScaleFactor;
    m_HeightScaleFactor = heightScaleFactor;
}

const ScalableBufferManager::ScaleRecord* ScalableBufferManager::RecordScale()
{
    ScaleRecord& record = m_ScaleRecords[m_NextScaleRecord];
    record.widthScaleFactor = m_WidthScaleFactor;
    record.heightScaleFactor = m_HeightScaleFactor;
    record.vSyncCount = s_VSyncCountSource != nullptr ? s_VSyncCountSource() : 0;
    // Wraps after the last slot, so a returned record keeps its values through four further calls
    // and the fifth overwrites it.
    m_NextScaleRecord = (m_NextScaleRecord + 1) % kScaleRecordCount;
    return &record;
}

void SetScalableBufferVSyncCountSource(VSyncCountSource source)
{
    s_VSyncCountSource = source;
}

ScalableBufferManager& GetScalableBufferManager()
{
    return s_Manager != nullptr ? *s_Manager : CreateScalableBufferManager();
}

void InitializeScalableBufferManager()
{
    if (s_Manager == nullptr)
        CreateScalableBufferManager();
}

void DestroyScalableBufferManager()
{
    QuarnDelete(s_Manager, kMemManager);
    // Cleared so that a later GetScalableBufferManager makes a new manager instead of returning
    // the freed one.
    s_Manager = nullptr;
}

bool ShouldRegisterWithScalableBufferManager(const RenderSurfaceBase* surface)
{
    // The surface must not be null, and its creation must be over, since the failure flag is read
    // here.
    if ((surface->flags & kSurfaceCreateDynamicScale) == 0 || (surface->flags & kSurfaceCreateFailed) != 0)
        return false;
    return surface->colorSurface || (surface->flags & kSurfaceCreateNoDepthScale) == 0;
}

bool IsDynamicResolutionSupported()
{
    return GetGraphicsCaps().supportsDynamicResolution;
}
