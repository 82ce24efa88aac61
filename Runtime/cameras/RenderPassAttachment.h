#pragma once

#include "Runtime/math/Color.h"
#include "Runtime/objects/Object.h"

#include <cstdint>

// One attachment of a scriptable pipeline's render pass (class 1571458007): how it is
// loaded and stored, its format, the targets it loads from, stores to and resolves
// into (render target identifiers as scripts hold them), and its clear values. Made by
// scripts, never stored. Main thread.
class RenderPassAttachmentObject final : public Object
{
public:
    static TypeRecord s_TypeRecord;
    static constexpr int32_t kClassID = 1571458007;
    static constexpr size_t kTargetSize = 40;

    RenderPassAttachmentObject(MemoryLabel label, CreationMode) : Object(label) {}
    ~RenderPassAttachmentObject() override = default;
    const TypeRecord* GetType() const override { return &s_TypeRecord; }

    int32_t m_LoadAction = 0;
    int32_t m_StoreAction = 0;
    int32_t m_Format = 0;
    uint8_t m_LoadStoreTarget[kTargetSize] = {};
    uint8_t m_ResolveTarget[kTargetSize] = {};
    ColorRGBA m_ClearColor = ColorRGBA(0, 0, 0, 0);
    float m_ClearDepth = 0.0f;
    uint32_t m_ClearStencil = 0;
};

void RegisterRenderPassAttachmentType();
