#pragma once

#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

class Object;
class RenderTexture;
struct ShaderKeywordSet;

// Draws one filter from source into destination (destination null: the back buffer).
typedef void (*ImageFilterCallback)(Object* owner, RenderTexture* source, RenderTexture* destination);

// When an image filter runs.
enum ImageFilterKind : int32_t
{
    kImageFilterAfterOpaque = 0,
    kImageFilterFinal = 1,
    kImageFilterFinalAfterScale = 2,
};

// One filter over a camera's picture; two filters are the same when owner and
// callback are equal.
struct ImageFilter
{
    Object* owner = nullptr;
    ImageFilterCallback callback = nullptr;
    // After this filter the chain continues in a low-dynamic-range format.
    bool transformsToLDR = false;
    int32_t kind = kImageFilterFinal;

    bool operator==(const ImageFilter& other) const { return owner == other.owner && callback == other.callback; }
};

// The filters of one camera: those that run after the opaque geometry, in place on the
// camera's target, and those that run at the end, from the intermediate target into
// the final one. Each list is ordered by kind, then by the owner's place among its
// GameObject's components. Owned by the camera's render-loop state. Main thread.
class ImageFilters
{
public:
    ImageFilters();
    ~ImageFilters();
    ImageFilters(const ImageFilters&) = delete;
    ImageFilters& operator=(const ImageFilters&) = delete;

    // Replaces an equal filter of either list.
    void AddImageFilter(const ImageFilter& filter);
    void RemoveImageFilter(const ImageFilter& filter);
    // Forgets every filter (the camera's clean-up).
    void Clear()
    {
        m_AfterOpaque.clear();
        m_Final.clear();
    }

    const dynamic_array<ImageFilter>& GetAfterOpaqueFilters() const { return m_AfterOpaque; }
    const dynamic_array<ImageFilter>& GetFinalFilters() const { return m_Final; }
    bool HasFilters() const { return !m_AfterOpaque.empty() || !m_Final.empty(); }

    // Each runs its list over the camera stack's targets and answers the texture the
    // stack continues with.
    RenderTexture* RenderAfterOpaque();
    RenderTexture* RenderFinal();

    // The chain of `filters` from source into destination through pooled temporaries.
    static void DoRender(ShaderKeywordSet& keywords, RenderTexture* source, RenderTexture* destination,
        const dynamic_array<ImageFilter>& filters);

private:
    dynamic_array<ImageFilter> m_AfterOpaque;
    dynamic_array<ImageFilter> m_Final;
};

// Creates the texture when needed and gives the device its hints before a filter draws
// into it (null: the back buffer).
void PrepareImageFilterTarget(RenderTexture* texture);
// Whether the device keeps a multisampled texture's surfaces.
void SetMSAASurfaceHint(RenderTexture* texture, bool keep);
