/*
 * Records the texture and sampler last bound on each unit, so that a repeated bind costs no GL
 * call, and builds sampler objects when a key is first needed. A bind is skipped only when the
 * cache's own record and the call layer agree on the texture. Sampler objects outlive Reset, which
 * clears the unit records alone; Release deletes them and needs the context they were made in.
 */
#include "Runtime/GfxDevice/opengles/GLTextureUnits.h"

#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/opengles/GLCallLayer.h"
#include "Runtime/GfxDevice/opengles/GLCaps.h"
#include "Runtime/GfxDevice/opengles/GLEntryPoints.h"
#include "Runtime/GfxDevice/opengles/internal/GLSharedConstants.h"

void GLTextureUnitCache::Reset()
{
    for (Unit& unit : m_Units)
        unit = Unit();
    m_UnitsInUse = 0;
    m_ActiveUnit = -1;
}

void GLTextureUnitCache::BindTexture(GLCallLayer& layer, uint32_t name, uint32_t target, int unit, uint32_t samplerKey)
{
    if (unit < 0 || unit >= kUnitCount)
        return;
    // Uploads and sampler settings bind on unit 0 through the call layer behind this
    // cache's back: the layer's active unit and bindings are what GL holds.
    if (m_ActiveUnit != unit || layer.GetActiveTextureUnit() != unit)
    {
        layer.SetActiveTextureUnit(unit);
        m_ActiveUnit = unit;
    }
    Unit& entry = m_Units[unit];
    if (entry.samplerKey != samplerKey && (GetGraphicsCaps().shaderCaps & kShaderCapCompute) != 0)
    {
        // Sampler 0 makes GL fall back to the texture's own parameters. Smaller keys are unpacked
        // two bits at a time: 0x55 gives filter 1 and wrap mode 1 on the three axes, which is
        // linear and clamped.
        if (samplerKey >= kSamplerTableSize)
            layer.BindSampler(unit, 0);
        else
        {
            uint32_t& sampler = m_Samplers[samplerKey];
            if (sampler == 0)
                sampler = CreateGLSampler(layer, target, int(samplerKey & 3), int((samplerKey >> 2) & 3), int((samplerKey >> 4) & 3),
                    int((samplerKey >> 6) & 3), 0);
            layer.BindSampler(unit, sampler);
        }
        entry.samplerKey = samplerKey;
    }
    bool bind = entry.name != name || layer.GetBoundTexture(unit) != name;
    // A unit beyond those used so far is bound whatever the records say. Starting with unit 5
    // makes the count 6, even if units 0 to 4 were never touched.
    if (unit >= m_UnitsInUse)
    {
        m_UnitsInUse = unit + 1;
        bind = true;
    }
    if (!bind)
        return;
    layer.BindTexture(name, target);
    entry.name = name;
    entry.target = target;
}

void GLTextureUnitCache::ForgetTexture(uint32_t name)
{
    int count = GetGraphicsCaps().maxTexUnits;
    if (count > kUnitCount)
        count = kUnitCount;
    for (int unit = 0; unit < count; ++unit)
        if (m_Units[unit].name == name)
            m_Units[unit] = Unit();
}

void GLTextureUnitCache::Release(GLCallLayer& layer)
{
    for (uint32_t& sampler : m_Samplers)
    {
        if (sampler != 0 && layer.Table().slots[kGLF_glDeleteSamplers] != nullptr)
            GL_CALL(layer.Table(), glDeleteSamplers)(1, &sampler);
        sampler = 0;
    }
}

uint32_t CreateGLSampler(GLCallLayer& layer, uint32_t target, int filterMode, int wrapS, int wrapT, int wrapR, int anisotropy)
{
    GLFunctionTable& t = layer.Table();
    const GLCaps& caps = GetGLCaps();
    GLuint sampler = 0;
    GL_CALL(t, glGenSamplers)(1, &sampler);
    static const GLint kWraps[4] = {GL_REPEAT, GL_CLAMP_TO_EDGE, GL_MIRRORED_REPEAT, GL_MIRROR_CLAMP_TO_EDGE};
    auto wrap = [&](int mode) -> GLint {
        if (target == GL_TEXTURE_EXTERNAL_OES)
            return GL_CLAMP_TO_EDGE;
        // Without mirror-once support, mode 3 becomes plain mirrored repeat.
        if (mode == 3 && !caps.hasMirrorOnceWrap)
            mode = 2;
        return kWraps[mode & 3];
    };
    GL_CALL(t, glSamplerParameteri)(sampler, GL_TEXTURE_WRAP_S, wrap(wrapS));
    GL_CALL(t, glSamplerParameteri)(sampler, GL_TEXTURE_WRAP_T, wrap(wrapT));
    if (caps.has3DTextures)
        GL_CALL(t, glSamplerParameteri)(sampler, GL_TEXTURE_WRAP_R, wrap(wrapR));
    // A filter mode outside 0 to 2 counts as 1. Modes 1 and 2 give the same sampler, as no mip
    // filter is set.
    const int filter = filterMode >= 0 && filterMode <= 2 ? filterMode : 1;
    GL_CALL(t, glSamplerParameteri)(sampler, GL_TEXTURE_MAG_FILTER, filter == 0 ? GL_NEAREST : GL_LINEAR);
    GL_CALL(t, glSamplerParameteri)(sampler, GL_TEXTURE_MIN_FILTER, filter == 0 ? GL_NEAREST : GL_LINEAR);
    const int32_t maxAniso = GetGraphicsCaps().maxAnisoLevel;
    if (maxAniso > 1 && anisotropy > 0)
        GL_CALL(t, glSamplerParameteri)(sampler, kTextureMaxAnisotropy, anisotropy < maxAniso ? anisotropy : maxAniso);
    return sampler;
}
