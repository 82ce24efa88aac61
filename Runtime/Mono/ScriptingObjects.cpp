// Objects, strings and arrays of the scripting layer.

#include "Runtime/Mono/ScriptingAPI.h"

#include "Runtime/Mono/ManagedMethodCall.h"
#include "Runtime/Mono/ManagedRuntimeManager.h"
#include "Runtime/Mono/MonoFunctions.h"
#include "Runtime/Mono/ScriptingExceptionLog.h"
#include "Runtime/objects/Object.h"
#include "Runtime/Mono/serialization/ScriptingClassMembers.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/FormatString.h"
#include "Runtime/utilities/UTF8.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdio>
#include <cstring>

namespace
{
constexpr size_t kFormatBufferSize = 5120;
constexpr int32_t kStackConversionUnits = 256;

MonoObject* AsMono(ManagedObjectPtr object)
{
    return reinterpret_cast<MonoObject*>(object);
}

ManagedObjectPtr AsManaged(MonoObject* object)
{
    return reinterpret_cast<ManagedObjectPtr>(object);
}

ManagedStringPtr AsManagedString(MonoString* string)
{
    return reinterpret_cast<ManagedStringPtr>(string);
}

MonoString* AsMonoString(ManagedStringPtr string)
{
    return reinterpret_cast<MonoString*>(string);
}

ManagedStringPtr NonNullString(MonoString* string)
{
    return AsManagedString(string != nullptr ? string : mono_string_new_wrapper(""));
}

int32_t TypeKindOf(MonoObject* object)
{
    return mono_type_get_type(mono_class_get_type(mono_object_get_class(object)));
}

// The runtime's conversion; false when it fails (the destination is then empty).
bool ConvertThroughRuntime(EngineString& destination, ManagedStringPtr string)
{
    char* text = mono_string_to_utf8(AsMonoString(string));
    if (text == nullptr)
    {
        destination.clear();
        return false;
    }
    destination.assign(text, strlen(text));
    mono_quarn_g_free(text);
    return true;
}

// Strings of up to 256 UTF-16 units are converted in a stack buffer (3 bytes per unit
// covers every sequence, a surrogate pair taking 4 bytes for 2 units), without the
// runtime's heap copy; false when the string is longer or holds an unpaired surrogate,
// which is left to the runtime's conversion and its verdict.
bool ConvertThroughStack(EngineString& destination, ManagedStringPtr string)
{
    const int32_t length = scripting::GetStringLengthUnchecked(string);
    if (length > kStackConversionUnits)
        return false;
    const uint16_t* units = scripting::GetStringChars(string);
    if (length > 0 && units[length - 1] >= 0xD800 && units[length - 1] <= 0xDBFF)
        return false;
    uint8_t buffer[3 * kStackConversionUnits];
    const uint16_t* source = units;
    uint8_t* target = buffer;
    if (EncodeUTF16IntoUTF8(source, units + length, target, buffer + sizeof(buffer), UTFConversion_Strict) != UTFConversion_Ok)
        return false;
    destination.assign(reinterpret_cast<const char*>(buffer), static_cast<size_t>(target - buffer));
    return true;
}
} // namespace

// ---- Objects

ManagedClassPtr scripting::GetObjectClass(ManagedObjectPtr object)
{
    return mono_object_get_class(AsMono(object));
}

ManagedObjectPtr scripting::CreateObject(ManagedClassPtr klass)
{
    return AsManaged(mono_object_new(mono_domain_get(), klass));
}

ManagedObjectPtr scripting::CreateObjectAndConstruct(ManagedClassPtr klass, ManagedObjectPtr* exception)
{
    ManagedObjectPtr object = CreateObject(klass);
    if (object == nullptr)
        return nullptr;
    RunDefaultConstructor(object, exception);
    return object;
}

ManagedObjectPtr scripting::CreateWrapperObject(ManagedClassPtr klass, Object* nativeObject)
{
    ManagedObjectPtr object = CreateObject(klass);
    if (object == nullptr)
        return nullptr;
    return BindManagedWrapper(object, nativeObject);
}

ManagedObjectPtr scripting::CreateWrapperObjectAndConstruct(
    ManagedClassPtr klass, Object* nativeObject, ManagedObjectPtr* exception)
{
    ManagedObjectPtr object = CreateWrapperObject(klass, nativeObject);
    if (object == nullptr)
        return nullptr;
    RunDefaultConstructor(object, exception);
    return object;
}

void scripting::RunDefaultConstructor(ManagedObjectPtr object, ManagedObjectPtr* exception)
{
    // The runtime refuses every query about the object on an unattached thread, so
    // the attachment is checked before the class's methods are read. Callers read the
    // slot afterwards: it says "no exception" rather than keeping what it held.
    if (mono_thread_current() == nullptr)
    {
        LogMessage("Thread is not attached to scripting runtime", 0, "", 418, 0x40001);
        *exception = nullptr;
        return;
    }
    dynamic_array<ManagedMethodPtr> methods(kMemTempAlloc);
    GetClassMethods(GetObjectClass(object), methods);
    ManagedMethodPtr constructor = nullptr;
    for (ManagedMethodPtr method : methods)
    {
        if (strcmp(mono_method_get_name(method), ".ctor") == 0 && GetMethodParameterCount(method) == 0)
        {
            constructor = method;
            break;
        }
    }
    if (constructor == nullptr)
    {
        *exception = nullptr;
        return;
    }
    mono_runtime_invoke(constructor, object, nullptr, reinterpret_cast<MonoObject**>(exception));
}

void scripting::RunDefaultConstructorLogged(ManagedObjectPtr object)
{
    if (object == nullptr)
        return;
    ManagedObjectPtr exception = nullptr;
    RunDefaultConstructor(object, &exception);
    if (exception != nullptr)
        LogException(exception, 0);
}

void scripting::RunObjectInit(ManagedObjectPtr object)
{
    mono_runtime_object_init(AsMono(object));
}

uint32_t scripting::GetObjectSize(ManagedObjectPtr object)
{
    return mono_object_get_size(AsMono(object));
}

ManagedMethodPtr scripting::GetVirtualMethod(ManagedObjectPtr object, ManagedMethodPtr method)
{
    return ValidateMethodSignature(mono_object_get_virtual_method(AsMono(object), method));
}

ManagedObjectPtr scripting::InvokeMethod(
    ManagedMethodPtr method, void* target, ManagedCallArguments& arguments, ManagedObjectPtr* exception)
{
    return AsManaged(mono_runtime_invoke(
        method, target, arguments.GetArgumentPointers(), reinterpret_cast<MonoObject**>(exception)));
}

ManagedObjectPtr scripting::BoxValue(ManagedClassPtr klass, void* value)
{
    return AsManaged(mono_value_box(mono_domain_get(), klass, value));
}

namespace
{
// A class of the common classes table, filled at every domain load; null before the
// managed runtime manager exists or before its first load.
ManagedClassPtr CommonClass(CommonManagedClassTable::Index index)
{
    ManagedRuntimeManager* manager = GetManagedRuntimeManagerPtr();
    return manager != nullptr ? static_cast<ManagedClassPtr>(manager->GetCommonClasses().handles[index]) : nullptr;
}

template <typename T>
ManagedObjectPtr BoxCommon(CommonManagedClassTable::Index index, T value)
{
    ManagedClassPtr klass = CommonClass(index);
    return klass != nullptr ? scripting::BoxValue(klass, &value) : nullptr;
}
} // namespace

ManagedObjectPtr scripting::BoxBoolean(bool value)
{
    return BoxCommon<uint8_t>(CommonManagedClassTable::kBoolean, value ? 1 : 0);
}

ManagedObjectPtr scripting::BoxInt32(int32_t value)
{
    return BoxCommon(CommonManagedClassTable::kInt32, value);
}

ManagedObjectPtr scripting::BoxUInt32(uint32_t value)
{
    return BoxCommon(CommonManagedClassTable::kUInt32, value);
}

void* scripting::Unbox(ManagedObjectPtr object)
{
    return mono_object_unbox(AsMono(object));
}

bool scripting::UnboxBooleanOrFalse(ManagedObjectPtr object)
{
    if (object == nullptr || TypeKindOf(AsMono(object)) != kManagedTypeBoolean)
        return false;
    return *static_cast<const uint8_t*>(Unbox(object)) != 0;
}

int32_t scripting::UnboxInt32OrMinusOne(ManagedObjectPtr object)
{
    if (object == nullptr || TypeKindOf(AsMono(object)) != kManagedTypeInt32)
        return -1;
    return *static_cast<const int32_t*>(Unbox(object));
}

EngineString scripting::ObjectToUTF8IfString(ManagedObjectPtr object)
{
    EngineString result;
    if (object == nullptr || TypeKindOf(AsMono(object)) != kManagedTypeString)
        return result;
    ConvertThroughRuntime(result, reinterpret_cast<ManagedStringPtr>(object));
    return result;
}

// ---- Strings

ManagedStringPtr scripting::CreateString(const char* utf8)
{
    if (utf8 == nullptr || utf8[0] == '\0')
        return AsManagedString(mono_quarn_string_empty_wrapper());
    return NonNullString(mono_string_new_wrapper(utf8));
}

ManagedStringPtr scripting::CreateStringFromEngineString(const EngineString& text)
{
    return CreateString(text.c_str());
}

ManagedStringPtr scripting::CreateStringFromUTF16(const uint16_t* utf16)
{
    if (utf16 == nullptr || utf16[0] == 0)
        return AsManagedString(mono_quarn_string_empty_wrapper());
    return NonNullString(mono_string_from_utf16(utf16));
}

ManagedStringPtr scripting::CreateStringWithLength(const char* utf8, int32_t length)
{
    // Empty by the length alone: a text that starts with a NUL character still has one.
    if (utf8 == nullptr || length <= 0)
        return AsManagedString(mono_quarn_string_empty_wrapper());
    return NonNullString(mono_string_new_len(mono_domain_get(), utf8, static_cast<uint32_t>(length)));
}

ManagedStringPtr scripting::CreateStringFormatted(const char* format, ...)
{
    char buffer[kFormatBufferSize];
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(buffer, sizeof(buffer), format, arguments);
    va_end(arguments);
    return NonNullString(mono_string_new_wrapper(buffer));
}

ManagedStringPtr scripting::SetEmptyString(ManagedStringPtr* out)
{
    *out = AsManagedString(mono_string_new_wrapper(""));
    return *out;
}

EngineString& scripting::ConvertStringToUTF8Into(EngineString& destination, ManagedStringPtr string)
{
    if (string == nullptr)
    {
        destination.clear();
        return destination;
    }
    if (!ConvertThroughStack(destination, string))
        ConvertThroughRuntime(destination, string);
    return destination;
}

EngineString scripting::ConvertStringToUTF8(ManagedStringPtr string)
{
    EngineString result;
    ConvertStringToUTF8Into(result, string);
    return result;
}

EngineString& scripting::ConvertStringToUTF8Checked(EngineString& destination, ManagedStringPtr string)
{
    if (string == nullptr)
    {
        destination.clear();
        return destination;
    }
    if (!ConvertThroughStack(destination, string) && !ConvertThroughRuntime(destination, string))
        LogMessage("Error: UTF-16 to UTF-8 conversion failed because the input string is invalid", 0, "", 35, 1);
    return destination;
}

// ---- Arrays

ManagedArrayPtr scripting::CreateArray(ManagedClassPtr elementClass, size_t, int32_t length)
{
    return mono_array_new(mono_domain_get(), elementClass, static_cast<uint32_t>(length));
}

ManagedArrayPtr scripting::CreateArray2D(ManagedClassPtr elementClass, size_t, int32_t length0, int32_t length1)
{
    return mono_quarn_array_new_2d(mono_domain_get(), elementClass, length0, length1);
}

ManagedArrayPtr scripting::CreateArray3D(
    ManagedClassPtr elementClass, size_t, int32_t length0, int32_t length1, int32_t length2)
{
    return mono_quarn_array_new_3d(mono_domain_get(), elementClass, length0, length1, length2);
}

ManagedClassPtr scripting::GetArrayClass(ManagedClassPtr elementClass, uint32_t rank)
{
    return mono_array_class_get(elementClass, rank);
}

int32_t scripting::GetArrayElementSize(ManagedClassPtr klass)
{
    return mono_class_array_element_size(klass);
}

int32_t scripting::GetArrayClassElementSize(ManagedClassPtr arrayClass)
{
    return mono_array_element_size(arrayClass);
}

// ---- Generic lists and enums

bool scripting::IsGenericListClass(ManagedClassPtr klass)
{
    return strcmp(mono_class_get_name(klass), "List`1") == 0 && mono_class_get_image(klass) == mono_get_corlib();
}

ManagedFieldPtr scripting::GetListItemsField(ManagedClassPtr klass)
{
    if (!IsGenericListClass(klass))
        return nullptr;
    dynamic_array<ManagedFieldPtr> fields(kMemTempAlloc);
    GetClassFields(klass, fields);
    for (ManagedFieldPtr field : fields)
    {
        if (mono_field_get_offset(field) == kManagedObjectHeaderSize)
            return field;
    }
    return fields.empty() ? nullptr : fields.back();
}

EngineString& scripting::FormatUnsupportedEnumTypeMessage(EngineString& destination, ManagedFieldPtr field)
{
    char* typeName = mono_type_get_name(mono_class_get_type(mono_class_from_mono_type(mono_field_get_type(field))));
    destination = FormatString("Unsupported enum type '%s' used for field '%s' in class '%s'", typeName,
        mono_field_get_name(field), mono_class_get_name(mono_field_get_parent(field)));
    mono_quarn_g_free(typeName);
    return destination;
}
