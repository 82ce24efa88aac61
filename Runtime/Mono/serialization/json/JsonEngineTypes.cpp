#include "Runtime/Mono/serialization/json/JsonEngineTypes.h"

#include "Runtime/IMGUI/GUIStyle.h"
#include "Runtime/math/Color.h"
#include "Runtime/math/Gradient.h"
#include "Runtime/math/RectOffset.h"
#include "Runtime/serialization/json/JSONTransfer.h"

#include <cstdio>

namespace
{
constexpr uint32_t kEngineMemberMetaFlag = 0x1;
constexpr uint32_t kColorMetaFlag = 0x200000;

const char* const kGradientKeyNames[] = {"key0", "key1", "key2", "key3", "key4", "key5", "key6", "key7"};
const char* const kGradientColorTimeNames[] = {"ctime0", "ctime1", "ctime2", "ctime3", "ctime4", "ctime5", "ctime6", "ctime7"};
const char* const kGradientAlphaTimeNames[] = {"atime0", "atime1", "atime2", "atime3", "atime4", "atime5", "atime6", "atime7"};

struct JsonColorForm
{
    ColorRGBA& value;
    static const char* GetTypeString() { return "ColorRGBA"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        if constexpr (TransferFunction::IsReading())
            TransferJSONRead(value, transfer);
        else
            TransferJSONWrite(value, transfer);
    }
};

// The version-1 gradient key: byte components, each of which replaces the key's
// component (as byte / 255) only when present.
struct JsonByteColorForm
{
    ColorRGBA& value;
    static const char* GetTypeString() { return "ColorRGBA"; }
    void Transfer(JSONReadTransfer& transfer)
    {
        static const char* const kNames[] = {"r", "g", "b", "a"};
        for (int i = 0; i < 4; ++i)
        {
            uint8_t component = 0;
            transfer.ClearMemberFound();
            transfer.Transfer(component, kNames[i]);
            if (transfer.MemberFound())
                value[i] = float(component) / 255.0f;
        }
    }
};

struct JsonKeyframeForm
{
    const AnimationCurve::Keyframe& key;
    static const char* GetTypeString() { return "Keyframe"; }
    void Transfer(JSONWriteTransfer& transfer)
    {
        transfer.SetVersion(2);
        float time = key.time, value = key.value, inSlope = key.inSlope, outSlope = key.outSlope;
        transfer.Transfer(time, "time");
        transfer.Transfer(value, "value");
        transfer.Transfer(inSlope, "inSlope");
        transfer.Transfer(outSlope, "outSlope");
    }
};
// A reference inside a style: {"instanceID"} under its own type name.
template<const char* TypeString>
struct JsonReferenceForm
{
    ReferenceByID<TypeString>& value;
    static const char* GetTypeString() { return TypeString; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        if constexpr (TransferFunction::IsReading())
            TransferInstanceIDJSONRead(value.instanceID, transfer);
        else
            TransferInstanceIDJSONWrite(value.instanceID, transfer);
    }
};

template<class Value>
struct JsonRecordForm
{
    Value& value;
    static const char* GetTypeString() { return Value::GetTypeString(); }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        if constexpr (TransferFunction::IsReading())
            TransferJSONRead(value, transfer);
        else
            TransferJSONWrite(value, transfer);
    }
};

// One member of a style read or written; a read leaves what is absent as it was.
template<class TransferFunction, class Value>
void TransferStyleMember(TransferFunction& transfer, Value& value, const char* name)
{
    if constexpr (TransferFunction::IsReading())
        transfer.ClearMemberFound();
    transfer.Transfer(value, name);
}

// The members of a style in stored order (a write works on a copy: the transfer
// takes its values by reference).
template<class TransferFunction>
void TransferStyleMembers(TransferFunction& transfer, GUIStyle& values)
{
    GUIStyleState* const states[] = {&values.m_Normal, &values.m_Hover, &values.m_Active, &values.m_Focused, &values.m_OnNormal,
        &values.m_OnHover, &values.m_OnActive, &values.m_OnFocused};
    static const char* const kStateNames[] = {
        "m_Normal", "m_Hover", "m_Active", "m_Focused", "m_OnNormal", "m_OnHover", "m_OnActive", "m_OnFocused"};
    RectOffset* const offsets[] = {&values.m_Border, &values.m_Margin, &values.m_Padding, &values.m_Overflow};
    static const char* const kOffsetNames[] = {"m_Border", "m_Margin", "m_Padding", "m_Overflow"};
    TransferStyleMember(transfer, values.m_Name, "m_Name");
    for (int i = 0; i < 8; ++i)
    {
        JsonRecordForm<GUIStyleState> state{*states[i]};
        TransferStyleMember(transfer, state, kStateNames[i]);
    }
    for (int i = 0; i < 4; ++i)
    {
        JsonRecordForm<RectOffset> offset{*offsets[i]};
        TransferStyleMember(transfer, offset, kOffsetNames[i]);
    }
    JsonReferenceForm<kFontReferenceTypeString> font{values.m_Font};
    TransferStyleMember(transfer, font, "m_Font");
    TransferStyleMember(transfer, values.m_FontSize, "m_FontSize");
    TransferStyleMember(transfer, values.m_FontStyle, "m_FontStyle");
    TransferStyleMember(transfer, values.m_Alignment, "m_Alignment");
    TransferStyleMember(transfer, values.m_WordWrap, "m_WordWrap");
    TransferStyleMember(transfer, values.m_RichText, "m_RichText");
    TransferStyleMember(transfer, values.m_TextClipping, "m_TextClipping");
    TransferStyleMember(transfer, values.m_ImagePosition, "m_ImagePosition");
    TransferStyleMember(transfer, values.m_ContentOffset, "m_ContentOffset");
    TransferStyleMember(transfer, values.m_FixedWidth, "m_FixedWidth");
    TransferStyleMember(transfer, values.m_FixedHeight, "m_FixedHeight");
    TransferStyleMember(transfer, values.m_StretchWidth, "m_StretchWidth");
    TransferStyleMember(transfer, values.m_StretchHeight, "m_StretchHeight");
}
} // namespace

void TransferInstanceIDJSONRead(int32_t& instanceID, JSONReadTransfer& transfer)
{
    int32_t value = 0;
    transfer.ClearMemberFound();
    transfer.Transfer(value, "instanceID");
    instanceID = value;
}

void TransferInstanceIDJSONWrite(int32_t instanceID, JSONWriteTransfer& transfer)
{
    transfer.Transfer(instanceID, "instanceID");
}

void TransferJSONRead(RectOffset& offsets, JSONReadTransfer& transfer)
{
    int32_t* const members[] = {&offsets.left, &offsets.right, &offsets.top, &offsets.bottom};
    static const char* const kNames[] = {"m_Left", "m_Right", "m_Top", "m_Bottom"};
    for (int i = 0; i < 4; ++i)
    {
        transfer.ClearMemberFound();
        transfer.Transfer(*members[i], kNames[i]);
    }
}

void TransferJSONWrite(const RectOffset& offsets, JSONWriteTransfer& transfer)
{
    RectOffset copy = offsets;
    transfer.Transfer(copy.left, "m_Left");
    transfer.Transfer(copy.right, "m_Right");
    transfer.Transfer(copy.top, "m_Top");
    transfer.Transfer(copy.bottom, "m_Bottom");
}

void TransferJSONRead(ColorRGBA& color, JSONReadTransfer& transfer)
{
    transfer.AddCurrentMetaFlags(kColorMetaFlag);
    static const char* const kNames[] = {"r", "g", "b", "a"};
    for (int i = 0; i < 4; ++i)
    {
        transfer.ClearMemberFound();
        transfer.Transfer(color[i], kNames[i], kEngineMemberMetaFlag);
    }
}

void TransferJSONWrite(const ColorRGBA& color, JSONWriteTransfer& transfer)
{
    ColorRGBA copy = color;
    transfer.Transfer(copy.r, "r", kEngineMemberMetaFlag);
    transfer.Transfer(copy.g, "g", kEngineMemberMetaFlag);
    transfer.Transfer(copy.b, "b", kEngineMemberMetaFlag);
    transfer.Transfer(copy.a, "a", kEngineMemberMetaFlag);
}

void TransferJSONRead(Gradient& gradient, JSONReadTransfer& transfer)
{
    transfer.SetVersion(2);
    const int32_t version = transfer.GetDataVersion();
    for (int i = 0; i < Gradient::kMaxKeys; ++i)
    {
        transfer.ClearMemberFound();
        if (version >= 2)
        {
            JsonColorForm key{gradient.GetKey(i)};
            transfer.Transfer(key, kGradientKeyNames[i], kEngineMemberMetaFlag);
        }
        else
        {
            JsonByteColorForm key{gradient.GetKey(i)};
            transfer.Transfer(key, kGradientKeyNames[i], kEngineMemberMetaFlag);
        }
    }
    for (int i = 0; i < Gradient::kMaxKeys; ++i)
    {
        uint16_t colorTime = gradient.GetColorTime(i);
        transfer.ClearMemberFound();
        transfer.Transfer(colorTime, kGradientColorTimeNames[i], kEngineMemberMetaFlag);
        gradient.SetColorTime(i, colorTime);
        uint16_t alphaTime = gradient.GetAlphaTime(i);
        transfer.ClearMemberFound();
        transfer.Transfer(alphaTime, kGradientAlphaTimeNames[i], kEngineMemberMetaFlag);
        gradient.SetAlphaTime(i, alphaTime);
    }
    int32_t mode = gradient.GetMode();
    transfer.ClearMemberFound();
    transfer.Transfer(mode, "m_Mode", kEngineMemberMetaFlag);
    gradient.SetMode(mode);
    // Counts beyond the eight keys are cut to eight: no evaluation reads past them.
    uint8_t colorCount = uint8_t(gradient.GetColorKeyCount());
    transfer.ClearMemberFound();
    transfer.Transfer(colorCount, "m_NumColorKeys", kEngineMemberMetaFlag);
    gradient.SetColorKeyCount(colorCount);
    uint8_t alphaCount = uint8_t(gradient.GetAlphaKeyCount());
    transfer.ClearMemberFound();
    transfer.Transfer(alphaCount, "m_NumAlphaKeys", kEngineMemberMetaFlag);
    gradient.SetAlphaKeyCount(alphaCount);
    gradient.EnsureTwoColorKeys();
    gradient.EnsureTwoAlphaKeys();
}

void TransferJSONWrite(const Gradient& gradient, JSONWriteTransfer& transfer)
{
    transfer.SetVersion(2);
    for (int i = 0; i < Gradient::kMaxKeys; ++i)
    {
        ColorRGBA color = gradient.GetKey(i);
        JsonColorForm key{color};
        transfer.Transfer(key, kGradientKeyNames[i], kEngineMemberMetaFlag | kColorMetaFlag);
    }
    for (int i = 0; i < Gradient::kMaxKeys; ++i)
    {
        uint16_t time = gradient.GetColorTime(i);
        transfer.Transfer(time, kGradientColorTimeNames[i], kEngineMemberMetaFlag);
    }
    for (int i = 0; i < Gradient::kMaxKeys; ++i)
    {
        uint16_t time = gradient.GetAlphaTime(i);
        transfer.Transfer(time, kGradientAlphaTimeNames[i], kEngineMemberMetaFlag);
    }
    int32_t mode = gradient.GetMode();
    uint32_t colorCount = uint32_t(gradient.GetColorKeyCount());
    uint32_t alphaCount = uint32_t(gradient.GetAlphaKeyCount());
    transfer.Transfer(mode, "m_Mode", kEngineMemberMetaFlag);
    transfer.Transfer(colorCount, "m_NumColorKeys", kEngineMemberMetaFlag);
    transfer.Transfer(alphaCount, "m_NumAlphaKeys", kEngineMemberMetaFlag);
}

void TransferJSONRead(AnimationCurve& curve, JSONReadTransfer& transfer)
{
    transfer.SetVersion(2);
    transfer.ClearMemberFound();
    transfer.Transfer(curve.GetKeysForEditing(), "m_Curve", kEngineMemberMetaFlag);
    int32_t pre = curve.GetPreInfinityInternal();
    int32_t post = curve.GetPostInfinityInternal();
    int32_t order = int32_t(curve.GetRotationOrder());
    transfer.ClearMemberFound();
    transfer.Transfer(pre, "m_PreInfinity", kEngineMemberMetaFlag);
    transfer.ClearMemberFound();
    transfer.Transfer(post, "m_PostInfinity", kEngineMemberMetaFlag);
    transfer.ClearMemberFound();
    transfer.Transfer(order, "m_RotationOrder", kEngineMemberMetaFlag);
    curve.SetPreInfinityInternal(pre);
    curve.SetPostInfinityInternal(post);
    curve.SetRotationOrder(RotationOrder(order));
    curve.InvalidateCache();
}

void TransferJSONWrite(const AnimationCurve& curve, JSONWriteTransfer& transfer)
{
    transfer.SetVersion(2);
    const AnimationCurve::KeyframeContainer& keys = curve.GetKeys();
    transfer.TransferWith("m_Curve", kEngineMemberMetaFlag, [&] {
        transfer.SetArrayValue(uint32_t(keys.size()));
        for (const AnimationCurve::Keyframe& key : keys)
        {
            JsonKeyframeForm form{key};
            transfer.Transfer(form, "data");
        }
    });
    int32_t pre = curve.GetPreInfinityInternal();
    int32_t post = curve.GetPostInfinityInternal();
    int32_t order = int32_t(curve.GetRotationOrder());
    transfer.Transfer(pre, "m_PreInfinity", kEngineMemberMetaFlag);
    transfer.Transfer(post, "m_PostInfinity", kEngineMemberMetaFlag);
    transfer.Transfer(order, "m_RotationOrder", kEngineMemberMetaFlag);
}

void TransferJSONRead(GUIStyleState& state, JSONReadTransfer& transfer)
{
    JsonReferenceForm<kTexture2DReferenceTypeString> background{state.m_Background};
    TransferStyleMember(transfer, background, "m_Background");
    JsonColorForm color{state.m_TextColor};
    TransferStyleMember(transfer, color, "m_TextColor");
}

void TransferJSONWrite(const GUIStyleState& state, JSONWriteTransfer& transfer)
{
    GUIStyleState copy = state;
    JsonReferenceForm<kTexture2DReferenceTypeString> background{copy.m_Background};
    transfer.Transfer(background, "m_Background");
    JsonColorForm color{copy.m_TextColor};
    transfer.Transfer(color, "m_TextColor");
}

void TransferJSONRead(GUIStyle& style, JSONReadTransfer& transfer)
{
    TransferStyleMembers(transfer, style);
}

void TransferJSONWrite(const GUIStyle& style, JSONWriteTransfer& transfer)
{
    GUIStyle copy = style;
    TransferStyleMembers(transfer, copy);
}
