// The native side of the small core classes: QuarnEngine.SortingLayer,
// QuarnEngine.TextAsset, and the editor-only QuarnEngine.RuntimeUndo,
// QuarnEngine.DrivenPropertyManager and PlayerConnection.SendFile, which do nothing
// in the player.
#include "Runtime/Mono/BindingSupport_local.h"
#include "artifacts/generated/common/runtime/CoreBindingRegistrations.h"

#include "Runtime/Mono/TextAsset.h"
#include "Runtime/objects/GameObjectUtility.h"
#include "Runtime/objects/TagManager.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstring>

using namespace binding;

namespace
{
// Answers script calls about sorting layers, text assets and a few editor-only classes. Each
// sorting-layer function fetches the TagManager anew and has a fallback for when there is none, so
// no layer data is cached here. The text-asset functions resolve the managed object to its native
// TextAsset and copy the data out. Scripts reach all of this by registered name, so a class works
// only after its Register function at the end has run.
int32_t SortingLayer_GetLayerValueFromID(int32_t id)
{
    const TagManager* tags = GetTagManager();
    return tags != nullptr ? tags->GetSortingLayerValueFromID(uint32_t(id)) : 0;
}

int32_t SortingLayer_GetLayerValueFromName(ManagedStringPtr name)
{
    const TagManager* tags = GetTagManager();
    // The manager is checked before the name is converted, so without one no string is marshalled
    // and the value is 0.
    if (tags == nullptr)
        return 0;
    const MarshalledString text(name);
    return tags->GetSortingLayerValueFromName(text.Get());
}

int32_t SortingLayer_NameToID(ManagedStringPtr name)
{
    const TagManager* tags = GetTagManager();
    if (tags == nullptr)
        return 0;
    const MarshalledString text(name);
    // The native id is unsigned and the managed one signed. The cast keeps the bits, so 4294967291
    // reaches scripts as -5 and turns back into the same id in IDToName.
    return int32_t(tags->GetSortingLayerIDFromName(text.Get()));
}

ManagedStringPtr SortingLayer_IDToName(int32_t id)
{
    const TagManager* tags = GetTagManager();
    return ReturnString(tags != nullptr ? tags->GetSortingLayerNameFromID(uint32_t(id)) : EngineString());
}

bool SortingLayer_IsValid(int32_t id)
{
    const TagManager* tags = GetTagManager();
    // With no manager only id 0 counts as valid, which agrees with the 0 that NameToID returns in
    // that case.
    return tags != nullptr ? tags->IsSortingLayerIDValid(uint32_t(id)) : id == 0;
}

// Lists the unique ids in layer index order, gathered first in a temporary array because the
// managed array needs its length when it is created.
ManagedArrayPtr SortingLayer_GetSortingLayerIDsInternal()
{
    const TagManager* tags = GetTagManager();
    dynamic_array<int32_t> ids(kMemTempAlloc);
    if (tags != nullptr)
        for (int32_t i = 0; i < tags->GetSortingLayerCount(); ++i)
            ids.push_back(int32_t(tags->GetSortingLayerUniqueID(i)));
    ManagedArrayPtr result = scripting::CreateArray(scripting::ClassFromName(scripting::GetCoreLibraryImage(), "System", "Int32"),
        sizeof(int32_t), int32_t(ids.size()));
    // An empty list skips the copy, as there is no first element to take the address of.
    if (!ids.empty())
        memcpy(scripting::GetArrayFirstElementAddress(result), ids.data(), ids.size() * sizeof(int32_t));
    return result;
}

const InternalCallEntry kSortingLayerCalls[] = {
    {"QuarnEngine.SortingLayer::GetLayerValueFromID", Fn(SortingLayer_GetLayerValueFromID)},
    {"QuarnEngine.SortingLayer::GetLayerValueFromName", Fn(SortingLayer_GetLayerValueFromName)},
    {"QuarnEngine.SortingLayer::NameToID", Fn(SortingLayer_NameToID)},
    {"QuarnEngine.SortingLayer::IDToName", Fn(SortingLayer_IDToName)},
    {"QuarnEngine.SortingLayer::IsValid", Fn(SortingLayer_IsValid)},
    {"QuarnEngine.SortingLayer::GetSortingLayerIDsInternal", Fn(SortingLayer_GetSortingLayerIDsInternal)},
};

// The text ends at the first zero byte; the bytes are all of the data.
ManagedStringPtr TextAsset_get_text(ManagedObjectPtr self)
{
    const EngineString& data = Self<TextAsset>(self).GetScriptText();
    // Five bytes holding ab, a zero, then cd give the text ab here but all five bytes in
    // get_bytes. The search stops at the data's size, so data with no zero byte is taken whole.
    return scripting::CreateStringWithLength(data.c_str(), int32_t(strnlen(data.c_str(), data.size())));
}

ManagedArrayPtr TextAsset_get_bytes(ManagedObjectPtr self)
{
    const EngineString& data = Self<TextAsset>(self).GetScriptText();
    ManagedArrayPtr bytes =
        scripting::CreateArray(scripting::ClassFromName(scripting::GetCoreLibraryImage(), "System", "Byte"), 1, int32_t(data.size()));
    if (!data.empty())
        memcpy(scripting::GetArrayFirstElementAddress(bytes), data.c_str(), data.size());
    return bytes;
}

// Makes the native half for a managed TextAsset that already exists. The object is produced, reset
// and awakened first and bound to the wrapper last, so the wrapper doesn't lead to a half-made
// asset.
void TextAsset_Internal_CreateTextAsset(ManagedObjectPtr self)
{
    TextAsset* asset = static_cast<TextAsset*>(
        Object::Produce(&TextAsset::s_TypeRecord, &TextAsset::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    ResetAndAwake(*asset);
    scripting::BindManagedWrapper(self, asset);
}

const InternalCallEntry kTextAssetCalls[] = {
    {"QuarnEngine.TextAsset::get_text", Fn(TextAsset_get_text)},
    {"QuarnEngine.TextAsset::get_bytes", Fn(TextAsset_get_bytes)},
    {"QuarnEngine.TextAsset::Internal_CreateTextAsset", Fn(TextAsset_Internal_CreateTextAsset)},
};

// Editor features: nothing to do in the player.
void DoNothing() {}

// One empty function stands behind each name, so scripts can make these calls in the player
// without effect.
const InternalCallEntry kRuntimeUndoCalls[] = {
    {"QuarnEngine.RuntimeUndo::SetTransformParent", Fn(DoNothing)},
    {"QuarnEngine.RuntimeUndo::RecordObject", Fn(DoNothing)},
    {"QuarnEngine.RuntimeUndo::RecordObjects", Fn(DoNothing)},
};

const InternalCallEntry kDrivenPropertyManagerCalls[] = {
    {"QuarnEngine.DrivenPropertyManager::RegisterPropertyInternal", Fn(DoNothing)},
    {"QuarnEngine.DrivenPropertyManager::UnregisterPropertyInternal", Fn(DoNothing)},
    {"QuarnEngine.DrivenPropertyManager::UnregisterPropertiesInternal", Fn(DoNothing)},
};
} // namespace

void RegisterSortingLayerBindings()
{
    RegisterTable(kSortingLayerCalls);
}

void RegisterTextAssetBindings()
{
    RegisterTable(kTextAssetCalls);
}

void RegisterRuntimeUndoBindings()
{
    RegisterTable(kRuntimeUndoCalls);
}

void RegisterDrivenPropertyManagerBindings()
{
    RegisterTable(kDrivenPropertyManagerCalls);
}

void RegisterPlayerConnectionBindings()
{
    scripting::RegisterInternalCall("QuarnEngine.Diagnostics.PlayerConnection::SendFile", Fn(DoNothing));
}
