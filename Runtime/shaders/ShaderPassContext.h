#pragma once

#include "Runtime/shaders/ShaderKeywords.h"
#include "Runtime/shaders/ShaderPropertySheet.h"

#include <cstdint>

// The state a draw starts from: a leading word of flags, the enabled keywords, the
// global shader properties and whether a pass's stencil state is applied. Render
// loops copy the process-wide default and change their copy.
struct alignas(16) ShaderPassContext
{
    explicit ShaderPassContext(MemoryLabel label) : properties(label) {}
    ShaderPassContext(const ShaderPassContext&) = delete;
    ShaderPassContext& operator=(const ShaderPassContext&) = delete;

    void CopyFrom(const ShaderPassContext& source)
    {
        leadingWord = source.leadingWord;
        keywords = source.keywords;
        properties.CopyFrom(source.properties);
        applyStencil = source.applyStencil;
    }

    // The LOD-fade keywords from a fade mode: -1 percentage, 1 cross-fade, anything
    // else neither.
    void SetLODFadeKeywords(int mode)
    {
        if (mode == -1)
        {
            keywords.Enable(kKeywordLODFadePercentage);
            keywords.Disable(kKeywordLODFadeCrossfade);
        }
        else if (mode == 1)
        {
            keywords.Enable(kKeywordLODFadeCrossfade);
            keywords.Disable(kKeywordLODFadePercentage);
        }
        else
        {
            keywords.Disable(kKeywordLODFadePercentage);
            keywords.Disable(kKeywordLODFadeCrossfade);
        }
    }

    uint64_t leadingWord = 0;
    ShaderKeywordSet keywords;
    ShaderPropertySheet properties;
    bool applyStencil = true;
};

// The process-wide default context, from graphics initialisation to engine clean-up;
// null outside that span. Main thread.
ShaderPassContext* GetDefaultPassContextPtr();
// Creates the default context when there is none (label "Shader"): empty, stencil on.
void CreateGlobalShaderPassContext();
void DestroyGlobalShaderPassContext();
