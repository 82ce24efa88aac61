#include "Runtime/math/Gradient.h"

#include <algorithm>
#include <utility>

namespace
{
// 1/65535 as the engine rounds it.
const float kTimeScale = 1.5259022e-05f;

uint16_t StoreTime(float t)
{
    // NaN stores as 0, like a time below the range.
    t = t > 0.0f ? (t < 1.0f ? t : 1.0f) : 0.0f;
    return uint16_t(t * 65535.0f + 0.5f);
}

// Sorts the first n keys of one set by time: walk forward, swap a pair that is
// strictly out of order and step back one place. Equal times keep their order.
template<typename Swap>
void GnomeSort(const uint16_t* times, int n, Swap swap)
{
    int i = 0;
    while (i < n - 1)
    {
        if (times[i + 1] < times[i])
        {
            swap(i, i + 1);
            if (i > 0)
                --i;
        }
        else
        {
            ++i;
        }
    }
}

// Blend or step over one key set; channel picks r, g, b (colour) or a (alpha).
template<typename Blend>
void EvaluateKeys(const uint16_t* times, int count, int32_t mode, float u, Blend blend)
{
    const float firstTime = float(times[0]);
    const float lastTime = float(times[count - 1]);
    if (mode == Gradient::kModeBlend)
    {
        u = u < firstTime ? firstTime : u;
        u = u > lastTime ? lastTime : u;
        int e = 1;
        while (e < count - 1 && float(times[e]) < u)
            ++e;
        const float from = float(times[e - 1]);
        const float f = std::min((u - from) / std::max(float(times[e]) - from, 1e-6f), 1.0f);
        blend(e - 1, e, f);
        return;
    }
    u = u < firstTime ? firstTime : u;
    u = u > lastTime ? lastTime : u;
    int e = 0;
    while (e < count - 1 && float(times[e]) < u)
        ++e;
    blend(e, e, 0.0f);
}
}

Gradient::Gradient()
    : m_NumColorKeys(2)
    , m_NumAlphaKeys(2)
    , m_Mode(kModeBlend)
{
    for (int i = 0; i < kMaxKeys; ++i)
    {
        m_Keys[i] = i < 2 ? ColorRGBA::white : ColorRGBA(0.0f, 0.0f, 0.0f, 0.0f);
        m_ColorTimes[i] = m_AlphaTimes[i] = 0;
    }
    m_ColorTimes[1] = m_AlphaTimes[1] = 65535;
}

void Gradient::SetColorKeys(const GradientColorKey* keys, uint32_t count)
{
    const int n = int(std::min<uint32_t>(count, kMaxKeys));
    for (int i = 0; i < n; ++i)
    {
        m_Keys[i].r = keys[i].color.r;
        m_Keys[i].g = keys[i].color.g;
        m_Keys[i].b = keys[i].color.b;
        m_ColorTimes[i] = StoreTime(keys[i].time);
    }
    if (n >= 2)
    {
        m_NumColorKeys = uint8_t(n);
        GnomeSort(m_ColorTimes, n, [this](int i, int j) { SwapColorKeys(i, j); });
        return;
    }
    // One key (or none: the current key 0) covers the whole range.
    m_NumColorKeys = 1;
    EnsureTwoColorKeys();
}

void Gradient::SetAlphaKeys(const GradientAlphaKey* keys, uint32_t count)
{
    const int n = int(std::min<uint32_t>(count, kMaxKeys));
    for (int i = 0; i < n; ++i)
    {
        m_Keys[i].a = keys[i].alpha;
        m_AlphaTimes[i] = StoreTime(keys[i].time);
    }
    if (n >= 2)
    {
        m_NumAlphaKeys = uint8_t(n);
        GnomeSort(m_AlphaTimes, n, [this](int i, int j) { SwapAlphaKeys(i, j); });
        return;
    }
    // One key (or none: the current key 0) covers the whole range.
    m_NumAlphaKeys = 1;
    EnsureTwoAlphaKeys();
}

void Gradient::SetKeys(const GradientColorKey* colorKeys, uint32_t colorCount, const GradientAlphaKey* alphaKeys, uint32_t alphaCount)
{
    SetColorKeys(colorKeys, colorCount);
    SetAlphaKeys(alphaKeys, alphaCount);
}

void Gradient::SwapColorKeys(int i, int j)
{
    std::swap(m_Keys[i].r, m_Keys[j].r);
    std::swap(m_Keys[i].g, m_Keys[j].g);
    std::swap(m_Keys[i].b, m_Keys[j].b);
    std::swap(m_ColorTimes[i], m_ColorTimes[j]);
}

void Gradient::SwapAlphaKeys(int i, int j)
{
    std::swap(m_Keys[i].a, m_Keys[j].a);
    std::swap(m_AlphaTimes[i], m_AlphaTimes[j]);
}

void Gradient::SetConstantColor(const ColorRGBA& c)
{
    m_Keys[0] = c;
    m_NumColorKeys = 1;
    m_NumAlphaKeys = 1;
}

void Gradient::EnsureTwoColorKeys()
{
    if (m_NumColorKeys >= 2)
        return;
    m_Keys[1].r = m_Keys[0].r;
    m_Keys[1].g = m_Keys[0].g;
    m_Keys[1].b = m_Keys[0].b;
    m_ColorTimes[0] = 0;
    m_ColorTimes[1] = 65535;
    m_NumColorKeys = 2;
}

void Gradient::EnsureTwoAlphaKeys()
{
    if (m_NumAlphaKeys >= 2)
        return;
    m_Keys[1].a = m_Keys[0].a;
    m_AlphaTimes[0] = 0;
    m_AlphaTimes[1] = 65535;
    m_NumAlphaKeys = 2;
}

ColorRGBA Gradient::Evaluate(float t) const
{
    const float u = t * 65535.0f;
    ColorRGBA result(1.0f, 1.0f, 1.0f, 1.0f);
    const int colorCount = m_NumColorKeys;
    if (colorCount >= 2)
    {
        EvaluateKeys(m_ColorTimes, colorCount, m_Mode, u, [&](int from, int to, float f) {
            const ColorRGBA& a = m_Keys[from];
            const ColorRGBA& b = m_Keys[to];
            result.r = a.r + (b.r - a.r) * f;
            result.g = a.g + (b.g - a.g) * f;
            result.b = a.b + (b.b - a.b) * f;
        });
    }
    const int alphaCount = m_NumAlphaKeys;
    if (alphaCount >= 2)
    {
        EvaluateKeys(m_AlphaTimes, alphaCount, m_Mode, u, [&](int from, int to, float f) {
            result.a = m_Keys[from].a + (m_Keys[to].a - m_Keys[from].a) * f;
        });
    }
    return result;
}

void Gradient::InitializeOptimized(OptimizedGradient& out) const
{
    float times[16];
    int count = 0;
    const int colorCount = m_NumColorKeys;
    const int alphaCount = m_NumAlphaKeys;
    for (int i = 0; i < colorCount; ++i)
        times[count++] = float(m_ColorTimes[i]) * kTimeScale;
    for (int i = 0; i < alphaCount; ++i)
        times[count++] = float(m_AlphaTimes[i]) / 65535.0f;

    // Exact duplicates are replaced by the current last value, which is compared again.
    for (int i = 0; i < count; ++i)
    {
        int j = i + 1;
        while (j < count)
        {
            if (times[j] == times[i])
                times[j] = times[--count];
            else
                ++j;
        }
    }
    // A stepping gradient is sampled one time step before each key time, where the
    // step still gives that key's value. Evaluate steps for every non-zero mode, so
    // every such mode is shifted here, not only the fixed mode.
    if (m_Mode != kModeBlend)
        for (int i = 0; i < count; ++i)
            times[i] -= kTimeScale;

    int i = 0;
    while (i < count - 1)
    {
        if (times[i] > times[i + 1])
        {
            std::swap(times[i], times[i + 1]);
            if (i > 0)
                --i;
        }
        else
        {
            ++i;
        }
    }

    if (count < 16)
        times[count++] = 1.0f;
    else
        times[15] = 1.0f;
    const int padded = (count + 3) & ~3;
    for (int k = count; k < padded; ++k)
        times[k] = 1.0f;

    for (int k = 0; k < padded; ++k)
    {
        out.times[k] = times[k];
        out.colors[k] = ColorRGBA32(Evaluate(times[k]));
    }
    out.count = count;
    for (int k = 1; k < padded; ++k)
        out.inverseDeltas[k] = 1.0f / (times[k] - times[k - 1]);
}
