/*
 * Holds a colour setting, copies it and reads it for one particle. The mode decides which
 * gradients are needed: AllocateForMode creates those missing, and they stay until the destructor
 * even when a later mode ignores them. SetMode starts the value afresh, while PrepareForMode
 * switches the mode around the existing contents. EvaluateMinMaxGradient falls back to the max
 * colour when a gradient it needs is null.
 */
#include "Modules/particles/MinMaxGradient.h"

#include "Runtime/memory/Allocation.h"

#include <new>

MinMaxGradient::MinMaxGradient(MemoryLabel label)
    : m_Label(label)
    , m_MinGradient(nullptr)
    , m_MaxGradient(nullptr)
    , m_MinColor(1.0f, 1.0f, 1.0f, 1.0f)
    , m_MaxColor(1.0f, 1.0f, 1.0f, 1.0f)
    , m_MinMaxState(kMinMaxGradientColor)
{
    SetMode(kMinMaxGradientColor);
}

// Delegating first leaves both gradient pointers null, so the assignment can test them and
// allocate its own copies.
MinMaxGradient::MinMaxGradient(const MinMaxGradient& other)
    : MinMaxGradient(other.m_Label)
{
    *this = other;
}

MinMaxGradient& MinMaxGradient::operator=(const MinMaxGradient& other)
{
    if (this == &other)
        return *this;
    // The label stays this value's own; its gradients are reused.
    m_MinMaxState = other.m_MinMaxState;
    m_MinColor = other.m_MinColor;
    m_MaxColor = other.m_MaxColor;
    const auto copy = [this](Gradient*& to, const Gradient* from) {
        // A null source leaves a gradient this value already owns in place, with its old contents.
        if (from == nullptr)
            return;
        if (to == nullptr)
            to = AllocateGradient();
        *to = *from;
    };
    copy(m_MinGradient, other.m_MinGradient);
    copy(m_MaxGradient, other.m_MaxGradient);
    return *this;
}

MinMaxGradient::~MinMaxGradient()
{
    FreeGradient(m_MinGradient);
    FreeGradient(m_MaxGradient);
}

Gradient* MinMaxGradient::AllocateGradient() const
{
    // Placement new on labelled memory: FreeGradient has to run the destructor by hand and free
    // with the same label, so m_Label must not change while a gradient exists.
    return new (MallocWithLabel(sizeof(Gradient), 16, m_Label)) Gradient();
}

void MinMaxGradient::FreeGradient(Gradient*& gradient)
{
    if (gradient == nullptr)
        return;
    gradient->~Gradient();
    FreeWithLabel(gradient, m_Label);
    gradient = nullptr;
}

void MinMaxGradient::AllocateForMode()
{
    if (UsesMaxGradient() && m_MaxGradient == nullptr)
        m_MaxGradient = AllocateGradient();
    if (UsesMinGradient() && m_MinGradient == nullptr)
        m_MinGradient = AllocateGradient();
}

void MinMaxGradient::SetMode(uint16_t mode)
{
    m_MinColor = ColorRGBA(1.0f, 1.0f, 1.0f, 1.0f);
    m_MaxColor = ColorRGBA(1.0f, 1.0f, 1.0f, 1.0f);
    if (m_MinGradient != nullptr)
        *m_MinGradient = Gradient();
    if (m_MaxGradient != nullptr)
        *m_MaxGradient = Gradient();
    // The mode is stored before AllocateForMode, which reads it to decide what is needed.
    m_MinMaxState = mode;
    AllocateForMode();
}

void MinMaxGradient::PrepareForMode(uint16_t mode)
{
    m_MinMaxState = mode;
    AllocateForMode();
}

void MinMaxGradient::InitializeOptimized(OptimizedGradient out[2]) const
{
    if (!UsesMaxGradient() || m_MaxGradient == nullptr)
        return;
    m_MaxGradient->InitializeOptimized(out[0]);
    if (UsesMinGradient() && m_MinGradient != nullptr)
        m_MinGradient->InitializeOptimized(out[1]);
}

ColorRGBA EvaluateMinMaxGradient(const MinMaxGradient& value, float t, float r)
{
    const auto lerp = [](const ColorRGBA& a, const ColorRGBA& b, float f) {
        return ColorRGBA(a.r + (b.r - a.r) * f, a.g + (b.g - a.g) * f, a.b + (b.b - a.b) * f, a.a + (b.a - a.a) * f);
    };
    const Gradient* maxGradient = value.GetMaxGradient();
    const Gradient* minGradient = value.GetMinGradient();
    switch (value.GetMode())
    {
        case kMinMaxGradientTwoColors:
            // r = 0 gives the min colour; with reds 0.2 and 0.6, r = 0.25 gives 0.3.
            return lerp(value.GetMinColor(), value.GetMaxColor(), r);
        case kMinMaxGradientSingleGradient:
            return maxGradient != nullptr ? maxGradient->Evaluate(t) : value.GetMaxColor();
        case kMinMaxGradientTwoGradients:
            if (maxGradient == nullptr || minGradient == nullptr)
                return value.GetMaxColor();
            return lerp(minGradient->Evaluate(t), maxGradient->Evaluate(t), r);
        case kMinMaxGradientRandomColor:
            // Here r is the gradient time and t is ignored, so the colour does not change with age
            // while r stays the same.
            return maxGradient != nullptr ? maxGradient->Evaluate(r) : value.GetMaxColor();
        default:
            return value.GetMaxColor();
    }
}
