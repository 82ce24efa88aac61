#pragma once

#include "Runtime/math/AnimationCurve.h"
#include "Runtime/objects/PPtr.h"

struct ColorRGBA;
struct GUIStyle;
struct GUIStyleState;
struct RectOffset;
class Gradient;
class JSONReadTransfer;
class JSONWriteTransfer;

// The JSON forms of the engine value types whose form is not simply their fields:
// each works on the transfer's current node, the JSON object of the value (a read
// takes the node the caller's field made current; a write appends members to the
// empty object the caller's field made).
//   PPtr           {"instanceID"} (the run-time id; a read without it gives none)
//   RectOffset     {"m_Left", "m_Right", "m_Top", "m_Bottom"}
//   ColorRGBA      {"r", "g", "b", "a"}
//   Gradient       "serializedVersion" "2", "key0".."key7" colours, "ctime0".."ctime7",
//                  "atime0".."atime7", "m_Mode", "m_NumColorKeys", "m_NumAlphaKeys"
//                  (version 1 held byte colours, read as byte / 255)
//   AnimationCurve "serializedVersion" "2", "m_Curve" (keys, each with its own
//                  "serializedVersion" and "time", "value", "inSlope", "outSlope"),
//                  "m_PreInfinity", "m_PostInfinity", "m_RotationOrder"
//   GUIStyleState  {"m_Background" (a PPtr), "m_TextColor"}
//   GUIStyle       "m_Name", the eight states "m_Normal".."m_OnFocused", the offsets
//                  "m_Border", "m_Margin", "m_Padding", "m_Overflow", "m_Font" (a
//                  PPtr), "m_FontSize", "m_FontStyle", "m_Alignment", "m_WordWrap",
//                  "m_RichText", "m_TextClipping", "m_ImagePosition",
//                  "m_ContentOffset", "m_FixedWidth", "m_FixedHeight",
//                  "m_StretchWidth", "m_StretchHeight"
// Absent members keep their values (except the PPtr's id).
void TransferInstanceIDJSONRead(int32_t& instanceID, JSONReadTransfer& transfer);
void TransferInstanceIDJSONWrite(int32_t instanceID, JSONWriteTransfer& transfer);
void TransferJSONRead(RectOffset& offsets, JSONReadTransfer& transfer);
void TransferJSONWrite(const RectOffset& offsets, JSONWriteTransfer& transfer);
void TransferJSONRead(ColorRGBA& color, JSONReadTransfer& transfer);
void TransferJSONWrite(const ColorRGBA& color, JSONWriteTransfer& transfer);
void TransferJSONRead(Gradient& gradient, JSONReadTransfer& transfer);
void TransferJSONWrite(const Gradient& gradient, JSONWriteTransfer& transfer);
void TransferJSONRead(GUIStyleState& state, JSONReadTransfer& transfer);
void TransferJSONWrite(const GUIStyleState& state, JSONWriteTransfer& transfer);
void TransferJSONRead(GUIStyle& style, JSONReadTransfer& transfer);
void TransferJSONWrite(const GUIStyle& style, JSONWriteTransfer& transfer);
void TransferJSONRead(AnimationCurve& curve, JSONReadTransfer& transfer);
void TransferJSONWrite(const AnimationCurve& curve, JSONWriteTransfer& transfer);

template<typename T>
inline void TransferJSONRead(PPtr<T>& reference, JSONReadTransfer& transfer)
{
    int32_t instanceID = 0;
    TransferInstanceIDJSONRead(instanceID, transfer);
    reference.SetInstanceID(instanceID);
}

template<typename T>
inline void TransferJSONWrite(const PPtr<T>& reference, JSONWriteTransfer& transfer)
{
    TransferInstanceIDJSONWrite(reference.GetInstanceID(), transfer);
}
