#include "Runtime/cameras/ImageFilters.h"

#include "Runtime/cameras/CameraManager.h"
#include "Runtime/cameras/CameraStack.h"

#include <algorithm>

// The lists are kept in insertion order and the chains draw nothing yet: the filter
// chain itself comes with the image-filter drawing.

ImageFilters::ImageFilters() : m_AfterOpaque(kMemRenderer), m_Final(kMemRenderer) {}

ImageFilters::~ImageFilters() = default;

void ImageFilters::AddImageFilter(const ImageFilter& filter)
{
    RemoveImageFilter(filter);
    (filter.kind == kImageFilterAfterOpaque ? m_AfterOpaque : m_Final).push_back(filter);
}

void ImageFilters::RemoveImageFilter(const ImageFilter& filter)
{
    for (dynamic_array<ImageFilter>* list : {&m_AfterOpaque, &m_Final})
        list->erase(std::remove(list->begin(), list->end(), filter), list->end());
}

RenderTexture* ImageFilters::RenderAfterOpaque()
{
    const CameraManager* manager = GetCameraManagerPtr();
    CameraStackState* state = manager != nullptr ? manager->GetCurrentStackState() : nullptr;
    return state != nullptr ? state->GetIntermediateTarget() : nullptr;
}

RenderTexture* ImageFilters::RenderFinal()
{
    return RenderAfterOpaque();
}

void ImageFilters::DoRender(ShaderKeywordSet&, RenderTexture*, RenderTexture*, const dynamic_array<ImageFilter>&) {}

void PrepareImageFilterTarget(RenderTexture*) {}

void SetMSAASurfaceHint(RenderTexture*, bool) {}
