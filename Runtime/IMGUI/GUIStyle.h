#pragma once

#include "Runtime/math/Color.h"
#include "Runtime/math/RectOffset.h"
#include "Runtime/math/Vector2.h"
#include "Runtime/serialization/core/PPtrTransfer.h"
#include "Runtime/utilities/EngineString.h"

#include <cstdint>

// The immediate-mode GUI's style records: how one kind of control looks in each of its
// eight interaction states. A managed GUIStyle owns one GUIStyle behind its native
// pointer; a script field of that type stores the record in the form below (every
// binary back end; JSON has its own form, JsonEngineTypes.h). Plain values, copied
// whole (the name with them).

inline constexpr char kTexture2DReferenceTypeString[] = "PPtr<Texture2D>";
inline constexpr char kFontReferenceTypeString[] = "PPtr<Font>";

struct GUIStyleState
{
    ReferenceByID<kTexture2DReferenceTypeString> m_Background;
    ColorRGBA m_TextColor{0.0f, 0.0f, 0.0f, 1.0f};

    static const char* GetTypeString() { return "GUIStyleState"; }
    template<typename TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_Background, "m_Background");
        transfer.Transfer(m_TextColor, "m_TextColor");
    }
};

struct GUIStyle
{
    static constexpr uint32_t kContentOffsetMetaFlags = 0x200000;
    // The fewest bytes one stored style takes: an empty name, the eight states, the
    // four offsets, the font and the values with their padding.
    static constexpr size_t kMinimumSerializedSize = 4 + 8 * (12 + 16) + 4 * 16 + 12 + 12 + 4 + 8 + 8 + 8 + 4;

    EngineString m_Name;
    GUIStyleState m_Normal, m_Hover, m_Active, m_Focused;
    GUIStyleState m_OnNormal, m_OnHover, m_OnActive, m_OnFocused;
    RectOffset m_Border, m_Margin, m_Padding, m_Overflow;
    ReferenceByID<kFontReferenceTypeString> m_Font;
    int32_t m_Alignment = 0;
    bool m_WordWrap = false;
    bool m_RichText = true;
    int32_t m_TextClipping = 0;
    int32_t m_ImagePosition = 0;
    Vector2f m_ContentOffset{0.0f, 0.0f};
    // Where drawing clips the content; set while drawing, never stored.
    Vector2f m_ClipOffset{0.0f, 0.0f};
    float m_FixedWidth = 0.0f;
    float m_FixedHeight = 0.0f;
    int32_t m_FontSize = 0;
    int32_t m_FontStyle = 0;
    bool m_StretchWidth = true;
    bool m_StretchHeight = false;

    GUIStyle() = default;

    static const char* GetTypeString() { return "GUIStyle"; }

    template<typename TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_Name, "m_Name");
        transfer.Align();
        transfer.Transfer(m_Normal, "m_Normal");
        transfer.Transfer(m_Hover, "m_Hover");
        transfer.Transfer(m_Active, "m_Active");
        transfer.Transfer(m_Focused, "m_Focused");
        transfer.Transfer(m_OnNormal, "m_OnNormal");
        transfer.Transfer(m_OnHover, "m_OnHover");
        transfer.Transfer(m_OnActive, "m_OnActive");
        transfer.Transfer(m_OnFocused, "m_OnFocused");
        transfer.Transfer(m_Border, "m_Border");
        transfer.Transfer(m_Margin, "m_Margin");
        transfer.Transfer(m_Padding, "m_Padding");
        transfer.Transfer(m_Overflow, "m_Overflow");
        transfer.Transfer(m_Font, "m_Font");
        transfer.Transfer(m_FontSize, "m_FontSize");
        transfer.Transfer(m_FontStyle, "m_FontStyle");
        transfer.Transfer(m_Alignment, "m_Alignment");
        transfer.Transfer(m_WordWrap, "m_WordWrap");
        transfer.Transfer(m_RichText, "m_RichText");
        transfer.Align();
        transfer.Transfer(m_TextClipping, "m_TextClipping");
        transfer.Transfer(m_ImagePosition, "m_ImagePosition");
        transfer.Transfer(m_ContentOffset, "m_ContentOffset", kContentOffsetMetaFlags);
        transfer.Transfer(m_FixedWidth, "m_FixedWidth");
        transfer.Transfer(m_FixedHeight, "m_FixedHeight");
        transfer.Transfer(m_StretchWidth, "m_StretchWidth");
        transfer.Transfer(m_StretchHeight, "m_StretchHeight");
        transfer.Align();
    }
};
