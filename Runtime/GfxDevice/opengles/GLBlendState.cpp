/*
 * Translates blend descriptions into GL calls by comparing the new description with the previous
 * one, and keeps the device's sRGB write switch. ApplyGLBlendState first decides whether the two
 * can be compared at all, then sends write mask, factors and equation separately, either once for
 * all targets or once per target. The small helpers above it map engine values to GL enums and
 * find differences. The comparison holds only if the caller passes the description that was really
 * applied last.
 */
#include "Runtime/GfxDevice/opengles/GLBlendState.h"

#include "Runtime/GfxDevice/opengles/GLCallLayer.h"
#include "Runtime/GfxDevice/opengles/GLCaps.h"
#include "Runtime/GfxDevice/opengles/GLEntryPoints.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"

namespace
{
// Indexed by the engine's factor value, so the order is fixed: 5 is GL_SRC_ALPHA, 10 is
// GL_ONE_MINUS_SRC_ALPHA.
const GLenum kBlendFactors[11] = {GL_ZERO, GL_ONE, GL_DST_COLOR, GL_SRC_COLOR, GL_ONE_MINUS_DST_COLOR, GL_SRC_ALPHA,
    GL_ONE_MINUS_SRC_COLOR, GL_DST_ALPHA, GL_ONE_MINUS_DST_ALPHA, GL_SRC_ALPHA_SATURATE, GL_ONE_MINUS_SRC_ALPHA};
// Indexed by the engine's operation. IsMinMax and IsAdvanced test positions in this table (3 and
// 4, 21 to 35), so a reordering has to change them too.
const GLenum kBlendEquations[36] = {GL_FUNC_ADD, GL_FUNC_SUBTRACT, GL_FUNC_REVERSE_SUBTRACT, GL_MIN, GL_MAX, GL_CLEAR, GL_SET,
    GL_COPY, GL_COPY_INVERTED, GL_NOOP, GL_INVERT, GL_AND, GL_NAND, GL_OR, GL_NOR, GL_XOR, GL_EQUIV, GL_AND_REVERSE,
    GL_AND_INVERTED, GL_OR_REVERSE, GL_OR_INVERTED, GL_MULTIPLY_KHR, GL_SCREEN_KHR, GL_OVERLAY_KHR, GL_DARKEN_KHR,
    GL_LIGHTEN_KHR, GL_COLORDODGE_KHR, GL_COLORBURN_KHR, GL_HARDLIGHT_KHR, GL_SOFTLIGHT_KHR, GL_DIFFERENCE_KHR,
    GL_EXCLUSION_KHR, GL_HSL_HUE_KHR, GL_HSL_SATURATION_KHR, GL_HSL_COLOR_KHR, GL_HSL_LUMINOSITY_KHR};

GLenum Factor(uint8_t value)
{
    // A value past the table becomes GL_ONE instead of reading outside it.
    return value < 11 ? kBlendFactors[value] : GL_ONE;
}
bool IsMinMax(const GfxBlendTargetDesc& target)
{
    // One min or max operation is enough, in colour or in alpha, because both equations go to GL
    // in a single call.
    return target.blendOp == 3 || target.blendOp == 4 || target.blendOpAlpha == 3 || target.blendOpAlpha == 4;
}
bool IsAdvanced(const GfxBlendTargetDesc& target)
{
    auto advanced = [](uint8_t op) { return op >= 21 && op <= 35; };
    return advanced(target.blendOp) || advanced(target.blendOpAlpha);
}
bool FactorsDiffer(const GfxBlendTargetDesc& a, const GfxBlendTargetDesc& b)
{
    return a.srcBlend != b.srcBlend || a.dstBlend != b.dstBlend || a.srcBlendAlpha != b.srcBlendAlpha || a.dstBlendAlpha != b.dstBlendAlpha;
}
bool EquationsDiffer(const GfxBlendTargetDesc& a, const GfxBlendTargetDesc& b)
{
    return a.blendOp != b.blendOp || a.blendOpAlpha != b.blendOpAlpha;
}

// Which GL call sets a target's equation: colour and alpha apart, one for both, or no call at all.
enum class EquationKind
{
    Separate,
    Single,
    None,
};

EquationKind KindOf(const GfxBlendTargetDesc& target)
{
    // GL takes the advanced equations only through the calls that set one equation for colour and
    // alpha together, so they cannot go the Separate way.
    if (IsAdvanced(target))
        return GetGLCaps().hasAdvancedBlend ? EquationKind::Single : EquationKind::None;
    return EquationKind::Separate;
}

// The mask bits run from red (8) to alpha (1), so 14 writes colour and leaves alpha alone. A
// negative index sets all targets at once.
void ColorMask(GLFunctionTable& t, const GfxBlendTargetDesc& target, int index)
{
    const uint8_t m = target.writeMask;
    if (index < 0)
        GL_CALL(t, glColorMask)((m & 8) != 0, (m & 4) != 0, (m & 2) != 0, (m & 1) != 0);
    else
        GL_CALL(t, glColorMaski)(GLuint(index), (m & 8) != 0, (m & 4) != 0, (m & 2) != 0, (m & 1) != 0);
}
}

uint32_t GetGLBlendEquation(int operation)
{
    return operation >= 0 && operation < 36 ? kBlendEquations[operation] : GL_FUNC_ADD;
}

void ApplyGLBlendState(GLCallLayer& layer, const GfxBlendState* old, bool oldEnabled, const GfxBlendState& next, bool nextEnabled,
    int targetCount)
{
    GLFunctionTable& t = layer.Table();
    const GLCaps& caps = GetGLCaps();
    const bool minMax = caps.hasBlendMinMax;
    // After a switch between shared and per-target blending, GL's targets may hold values the
    // first entry does not describe, so nothing is compared and everything is sent again.
    const bool sameMode = old != nullptr && old->separateMRTBlend == next.separateMRTBlend;
    const GfxBlendTargetDesc& target = next.renderTarget[0];
    const GfxBlendTargetDesc* oldTarget = old != nullptr ? &old->renderTarget[0] : nullptr;
    if (nextEnabled)
    {
        layer.Enable(kGLCapBlend);
        if (next.separateMRTBlend == 0)
        {
            if (oldTarget == nullptr || !sameMode || oldTarget->writeMask != target.writeMask)
                ColorMask(t, target, -1);
            bool setEquation = true;
            // Factors and equation are sent only while blending is on. If it was off, the old
            // description may never have reached GL, so both are sent without comparing.
            if (oldEnabled && sameMode && oldTarget != nullptr)
            {
                if (FactorsDiffer(*oldTarget, target))
                    GL_CALL(t, glBlendFuncSeparate)(Factor(target.srcBlend), Factor(target.dstBlend), Factor(target.srcBlendAlpha),
                        Factor(target.dstBlendAlpha));
                setEquation = EquationsDiffer(*oldTarget, target);
            }
            else
                GL_CALL(t, glBlendFuncSeparate)(Factor(target.srcBlend), Factor(target.dstBlend), Factor(target.srcBlendAlpha),
                    Factor(target.dstBlendAlpha));
            // Without min/max support the equation GL already has stays in force; the mask and
            // factors above have been sent all the same.
            if (setEquation && (minMax || !IsMinMax(target)))
            {
                switch (KindOf(target))
                {
                    case EquationKind::Separate:
                        GL_CALL(t, glBlendEquationSeparate)(GetGLBlendEquation(target.blendOp), GetGLBlendEquation(target.blendOpAlpha));
                        break;
                    case EquationKind::Single: GL_CALL(t, glBlendEquation)(GetGLBlendEquation(target.blendOp)); break;
                    case EquationKind::None: break;
                }
            }
        }
        else
        {
            // The per-target form of the same rule: blending that was off, or a changed mode,
            // makes every target's factors and equation go out again.
            const bool force = !oldEnabled || !sameMode;
            // Keeps the index inside renderTarget; with 0 targets the loop sends nothing.
            const int count = targetCount < kMaxSupportedRenderTargets ? targetCount : kMaxSupportedRenderTargets;
            for (int i = 0; i < count; ++i)
            {
                const GfxBlendTargetDesc& mine = next.renderTarget[i];
                const GfxBlendTargetDesc* before = old != nullptr ? &old->renderTarget[i] : nullptr;
                if (before == nullptr || !sameMode || before->writeMask != mine.writeMask)
                    ColorMask(t, mine, i);
                if (force || before == nullptr || FactorsDiffer(*before, mine))
                    GL_CALL(t, glBlendFuncSeparatei)(GLuint(i), Factor(mine.srcBlend), Factor(mine.dstBlend), Factor(mine.srcBlendAlpha),
                        Factor(mine.dstBlendAlpha));
                // Skips the equation only, as this target's mask and factors are already dealt
                // with.
                if (!force && before != nullptr && !EquationsDiffer(*before, mine))
                    continue;
                if (IsMinMax(mine) && !minMax)
                    continue;
                switch (KindOf(mine))
                {
                    case EquationKind::Separate:
                        GL_CALL(t, glBlendEquationSeparatei)(GLuint(i), GetGLBlendEquation(mine.blendOp), GetGLBlendEquation(mine.blendOpAlpha));
                        break;
                    case EquationKind::Single: GL_CALL(t, glBlendEquationi)(GLuint(i), GetGLBlendEquation(mine.blendOp)); break;
                    case EquationKind::None: break;
                }
            }
        }
    }
    else
    {
        if (oldEnabled)
            layer.Disable(kGLCapBlend);
        // The write mask works with blending off as well, so this branch has to keep it current
        // too.
        if (oldTarget == nullptr || !sameMode || oldTarget->writeMask != target.writeMask)
            ColorMask(t, target, -1);
    }
    // Alpha to coverage does not depend on blending and goes to the call layer on every call,
    // without a comparison against the old description.
    if (next.alphaToMask != 0)
        layer.Enable(kGLCapSampleAlphaToCoverage);
    else
        layer.Disable(kGLCapSampleAlphaToCoverage);
}

// sRGB writes: what was asked last, and what GL has.
void GfxDeviceGLES::SetSRGBWrite(bool enable)
{
    // Stored before the early return, so the request is remembered even where nothing reaches GL.
    m_SRGBWriteRequested = enable;
    const GLCaps& caps = GetGLCaps();
    if (!caps.hasSRGBWrite || enable == m_SRGBWriteApplied)
        return;
    if (caps.hasSRGBWriteControl)
    {
        if (enable)
            m_CallLayer.Enable(kGLCapFramebufferSRGB);
        else
            m_CallLayer.Disable(kGLCapFramebufferSRGB);
    }
    // Recorded also when the context has no switch for it, so repeating the same request returns
    // early above.
    m_SRGBWriteApplied = enable;
}

bool GfxDeviceGLES::GetSRGBWrite()
{
    const GLCaps& caps = GetGLCaps();
    // Answers with the request, not the applied state, and with false wherever the context cannot
    // switch sRGB writes.
    return caps.hasSRGBWrite && caps.hasSRGBWriteControl && m_SRGBWriteRequested;
}
