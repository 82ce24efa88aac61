#pragma once

// The handlers of single plain fields: values in their form, Color32 and strings.

#include "Runtime/Mono/serialization/ScriptFieldForms_local.h"

namespace scriptfields
{
template<class T, class Form>
void ValueField(const FieldCommand& command, ScriptTransferState& state)
{
    if constexpr (!kIsRemap<T>)
    {
        typename Form::Value temporary{};
        auto* value = reinterpret_cast<typename Form::Value*>(FieldAddress(command, state));
        TransferValue<T, Form>(Back<T>(state), value != nullptr ? *value : temporary, command.name, command.metaFlags);
    }
}

// A Color32's node: "ColorRGBA" of version 2 holding the packed word "rgba", a hidden
// member (meta flag 1).
inline void DescribeColor32(TypeTreeGenerateTransfer& transfer, const char* name, const void* data, uint32_t metaFlags)
{
    uint32_t rgba = 0;
    transfer.BeginTransfer(name, ColorRGBA32::GetTypeString(), data, metaFlags);
    transfer.SetVersion(2);
    transfer.Transfer(rgba, "rgba", kHideInEditorMask);
    transfer.EndTransfer();
}

// A Color32 keeps its four bytes in stored order in either byte order.
template<class T>
void Color32Field(const FieldCommand& command, ScriptTransferState& state)
{
    using Form = ValueForm<ColorRGBA32, 0, 2>;
    ColorRGBA32 temporary;
    auto* slot = reinterpret_cast<ColorRGBA32*>(FieldAddress(command, state));
    ColorRGBA32& value = slot != nullptr ? *slot : temporary;
    T& transfer = Back<T>(state);
    if constexpr (kIsDirectRead<T>)
        transfer.ReadBytes(&value, 4);
    else if constexpr (kIsDirectWrite<T>)
        transfer.WriteBytes(&value, 4);
    else if constexpr (kIsTreeRead<T>)
    {
        // The reader swaps the stored word; swapping it back gives the stored bytes. The
        // held bytes are swapped first, so a colour the data lacks comes back unchanged.
        const bool swapping = transfer.IsSwappingBytes();
        auto swapWord = [&value] {
            uint32_t rgba = value.GetUInt32();
            SwapEndianBytes(rgba);
            value.SetUInt32(rgba);
        };
        if (swapping)
            swapWord();
        TransferValue<T, Form>(transfer, value, command.name, command.metaFlags);
        if (swapping)
            swapWord();
    }
    else if constexpr (kIsGenerate<T>)
        DescribeColor32(transfer, command.name, &value, command.metaFlags);
    else if constexpr (kIsJson<T>)
        TransferValue<T, ValueForm<ScriptColor32>>(transfer, reinterpret_cast<ScriptColor32&>(value), command.name, command.metaFlags);
}

template<class T>
void StringField(const FieldCommand& command, ScriptTransferState& state)
{
    if constexpr (!kIsRemap<T>)
    {
        T& transfer = Back<T>(state);
        auto* slot = reinterpret_cast<ManagedStringPtr*>(FieldAddress(command, state));
        EngineString text(kMemString);
        if constexpr (kIsJson<T>)
            if (JsonLeavesOut(transfer, command.metaFlags))
                return;
        if constexpr (kIsJsonRead<T>)
        {
            transfer.ClearMemberFound();
            transfer.Transfer(text, command.name, command.metaFlags);
            if (transfer.DidReadLastField() && slot != nullptr)
                *slot = scripting::CreateStringFromEngineString(text);
        }
        else if constexpr (T::IsReading())
        {
            transfer.Transfer(text, command.name);
            if (transfer.DidReadLastField() && slot != nullptr)
                *slot = scripting::CreateStringFromEngineString(text);
        }
        else
        {
            if (slot != nullptr && *slot != nullptr)
                scripting::ConvertStringToUTF8Into(text, *slot);
            transfer.Transfer(text, command.name, command.metaFlags);
        }
    }
}

} // namespace scriptfields
