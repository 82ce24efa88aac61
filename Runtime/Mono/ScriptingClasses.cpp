// Classes, methods, fields and types of the scripting layer.

#include "Runtime/Mono/ScriptingAPI.h"
#include "Runtime/Mono/ManagedAttributeManager.h"

#include "Runtime/Mono/ManagedRuntimeManager.h"
#include "Runtime/Mono/MonoFunctions.h"
#include "Runtime/Mono/ScriptingExceptionLog.h"
#include "Runtime/utilities/CallbackRegistry.h"
#include "Runtime/utilities/RegisterRuntimeInitializeAndCleanup.h"

#include <atomic>
#include <cstring>

namespace
{
// Turns the runtime's pending loader error into an exception and logs it with instance id 0, so it
// is tied to no engine object. LogException returns at once on null, so a null result here is
// simply dropped.
void LogLoaderError()
{
    scripting::LogException(mono_quarn_loader_get_last_error_and_error_prepare_exception(), 0);
}

// True for a generic method definition whose type parameters are still unbound. Such a method
// cannot be invoked, so FindMethodWithFlags passes over it.
bool IsOpenGenericMethod(MonoMethod* method)
{
    return !quarn_mono_method_is_inflated(method) && quarn_mono_method_is_generic(method);
}

// Takes ownership of info and frees it before returning, so callers hand over a fresh
// mono_custom_attrs_from_* result and must not touch it afterwards. Null info means there are no
// attributes to look at and gives false.
bool HasAttribute(MonoCustomAttrInfo* info, ManagedClassPtr attributeClass)
{
    if (info == nullptr)
        return false;
    const bool found = mono_custom_attrs_has_attr(info, attributeClass) != 0;
    mono_custom_attrs_free(info);
    return found;
}

// Reads the MonoType pointer that a managed type object stores directly behind its object header.
// This depends on the runtime's object layout, and typeObject must not be null.
MonoType* RuntimeTypeOf(ManagedTypeObjectPtr typeObject)
{
    return *reinterpret_cast<MonoType**>(reinterpret_cast<char*>(typeObject) + kManagedObjectHeaderSize);
}

// The runtime's type-to-class answer switches the calling thread's collector state on
// every call; it never changes while the domain lives, so each thread keeps its last few
// answers. A domain reload or a runtime clean-up forgets them all (one generation
// counter serves both caches below).
constexpr size_t kTypeClassSlots = 16;

// A slot counts only when both its key and its generation match. A stale slot is never cleared; it
// stays until another answer overwrites it.
struct TypeClassSlot
{
    MonoType* type;
    MonoClass* klass;
    uint32_t generation;
};

// Starts at 1 so that zero-initialised slots, whose generation is 0, do not pass for filled ones.
std::atomic<uint32_t> s_TypeClassGeneration{1};
// Being per thread, the slots need no lock. One thread cannot reach another's slots either, which
// is why forgetting works through the shared counter.
thread_local TypeClassSlot t_TypeClasses[kTypeClassSlots];

// A method's parameter count (asked on every call by name) is kept the same way.
struct MethodCountSlot
{
    MonoMethod* method;
    int32_t count;
    uint32_t generation;
};

// Indexed and invalidated exactly like t_TypeClasses, but keyed by method.
thread_local MethodCountSlot t_MethodCounts[kTypeClassSlots];

// A plain function, so that the same pointer can be registered, looked up and unregistered.
void ForgetTypeClassesOnReload()
{
    scripting::ForgetTypeObjectClasses();
}

// The IsRegistered check keeps a repeated initialisation from adding the callback twice.
void InitializeTypeClassCache(void*)
{
    auto& reloaded = GetGlobalCallbacks().domainReloaded;
    if (!reloaded.IsRegistered(ForgetTypeClassesOnReload))
        reloaded.Register(ForgetTypeClassesOnReload);
}

// Besides unregistering, this makes the cached answers stale: a runtime started later could place
// a different type or method at an address that is still held as a key.
void CleanupTypeClassCache(void*)
{
    GetGlobalCallbacks().domainReloaded.Unregister(ForgetTypeClassesOnReload);
    scripting::ForgetTypeObjectClasses();
}

RegisterRuntimeInitializeAndCleanup s_TypeClassCacheRegistration(InitializeTypeClassCache, CleanupTypeClassCache, 0);
} // namespace

// ---- Methods

const char* scripting::GetMethodName(ManagedMethodPtr method)
{
    return mono_method_get_name(method);
}

// Passing 1 asks the runtime to include the signature in the name. The runtime allocates the text,
// so it is copied into the result first and then given back through the runtime's own free
// function. A null name becomes an empty string.
EngineString scripting::GetMethodFullName(ManagedMethodPtr method)
{
    char* name = mono_method_full_name(method, 1);
    EngineString result(name != nullptr ? name : "");
    mono_quarn_g_free(name);
    return result;
}

int32_t scripting::GetMethodParameterCount(ManagedMethodPtr method)
{
    // The generation is read before the runtime is asked. If a reload raises the counter in
    // between, the answer is stored under the old number and misses next time, instead of passing
    // as current.
    const uint32_t generation = s_TypeClassGeneration.load(std::memory_order_acquire);
    const uintptr_t bits = reinterpret_cast<uintptr_t>(method);
    // Aligned pointers have little variety in their low four bits, so those are shifted out and
    // higher bits mixed in. For example 0x12340 gives 0x1234 ^ 0x24 = 0x1210, slot 0, and its
    // neighbour 0x12350 gives 0x1211, slot 1.
    MethodCountSlot& slot = t_MethodCounts[((bits >> 4) ^ (bits >> 11)) % kTypeClassSlots];
    // The null test keeps a null method from being answered out of a slot; it goes on to the
    // runtime.
    if (slot.method == method && slot.generation == generation && method != nullptr)
        return slot.count;
    const int32_t count = static_cast<int32_t>(mono_signature_get_param_count(mono_method_signature(method)));
    slot = MethodCountSlot{method, count, generation};
    return count;
}

ManagedTypePtr scripting::GetMethodReturnType(ManagedMethodPtr method)
{
    return mono_signature_get_return_type(mono_method_signature(method));
}

// The index is zero-based and does not count the return value. The runtime offers only an
// iterator, so the parameters are walked from the first: index 2 takes three steps, and on a
// method with two parameters the third step yields null, which is returned. A negative index also
// gives null.
ManagedTypePtr scripting::GetMethodParameterType(ManagedMethodPtr method, int32_t index)
{
    if (index < 0)
        return nullptr;
    MonoMethodSignature* signature = mono_method_signature(method);
    void* iterator = nullptr;
    MonoType* type = nullptr;
    for (int32_t i = 0; i <= index; ++i)
    {
        type = mono_signature_get_params(signature, &iterator);
        if (type == nullptr)
            return nullptr;
    }
    return type;
}

bool scripting::MethodHasAttribute(ManagedMethodPtr method, ManagedClassPtr attributeClass)
{
    return HasAttribute(mono_custom_attrs_from_method(method), attributeClass);
}

ManagedClassPtr scripting::GetMethodClass(ManagedMethodPtr method)
{
    return mono_method_get_class(method);
}

// A null method or one whose signature cannot be loaded also reports false, so false alone does
// not prove that a method is static.
bool scripting::IsInstanceMethod(ManagedMethodPtr method)
{
    if (method == nullptr)
        return false;
    MonoMethodSignature* signature = mono_method_signature(method);
    return signature != nullptr && mono_signature_is_instance(signature) != 0;
}

// Asking for the signature makes the runtime resolve the method's parameter and return types. If
// that fails, the loader error is logged and null returned, so the result can be used in place of
// the method passed in.
ManagedMethodPtr scripting::ValidateMethodSignature(ManagedMethodPtr method)
{
    if (method == nullptr)
        return nullptr;
    if (mono_method_signature(method) != nullptr)
        return method;
    LogLoaderError();
    return nullptr;
}

bool scripting::MethodMatchesSearchFlags(ManagedMethodPtr method, uint32_t flags)
{
    // Without one of these three flags the signature is not requested at all, so a method with an
    // unloadable signature still matches. kMethodSearchNoBaseClasses has no effect here;
    // FindMethodWithFlags handles it.
    if ((flags & (kMethodSearchInstanceOnly | kMethodSearchStaticOnly | kMethodSearchNoParameters)) == 0)
        return true;
    MonoMethodSignature* signature = mono_method_signature(method);
    if (signature == nullptr)
        return false;
    // With both the static-only and the instance-only flag set, one of the next two tests rejects
    // whatever the method is, so nothing matches.
    const bool isInstance = mono_signature_is_instance(signature) != 0;
    if ((flags & kMethodSearchStaticOnly) != 0 && isInstance)
        return false;
    if ((flags & kMethodSearchInstanceOnly) != 0 && !isInstance)
        return false;
    if ((flags & kMethodSearchNoParameters) != 0 && mono_signature_get_param_count(signature) > 0)
        return false;
    return true;
}

// Searches klass first and then its parents, so a method of a derived class hides one of the same
// name further up. Within one class the first match in the runtime's order wins, and an
// argumentCount of -1 accepts any number of parameters. A null klass or name gives null.
ManagedMethodPtr scripting::FindMethodWithFlags(
    ManagedClassPtr klass, const char* name, int32_t argumentCount, uint32_t flags)
{
    if (name == nullptr)
        return nullptr;
    for (MonoClass* current = klass; current != nullptr; current = mono_class_get_parent(current))
    {
        // The iterator has to begin as null for each class; carrying it over would not start the
        // next class's list at its beginning.
        void* iterator = nullptr;
        while (MonoMethod* method = mono_class_get_methods(current, &iterator))
        {
            if (strcmp(mono_method_get_name(method), name) != 0)
                continue;
            // When a count is asked for, a candidate without a loadable signature is skipped
            // silently and the search goes on.
            if (argumentCount != -1)
            {
                MonoMethodSignature* signature = mono_method_signature(method);
                if (signature == nullptr || static_cast<int32_t>(mono_signature_get_param_count(signature)) != argumentCount)
                    continue;
            }
            if (IsOpenGenericMethod(method))
                continue;
            if (!MethodMatchesSearchFlags(method, flags))
                continue;
            // A null signature can get this far only with argumentCount -1 and none of the
            // signature flags set. The search then ends with a logged error rather than falling
            // back to a base class method of the same name.
            if (mono_method_signature(method) != nullptr)
                return method;
            LogLoaderError();
            return nullptr;
        }
        // Tested only after all methods of klass itself have been tried, so the flag limits the
        // search to that one class.
        if ((flags & kMethodSearchNoBaseClasses) != 0)
            return nullptr;
    }
    return nullptr;
}

ManagedMethodPtr scripting::FindMethod(ManagedClassPtr klass, const char* name, int32_t argumentCount)
{
    return FindMethodWithFlags(klass, name, argumentCount, 0);
}

// ---- Classes

ManagedClassPtr scripting::ClassFromName(ManagedImagePtr image, const char* nameSpace, const char* name)
{
    return mono_class_from_name(image, nameSpace, name);
}

const char* scripting::GetClassName(ManagedClassPtr klass)
{
    return mono_class_get_name(klass);
}

const char* scripting::GetClassNamespace(ManagedClassPtr klass)
{
    return mono_class_get_namespace(klass);
}

ManagedImagePtr scripting::GetClassImage(ManagedClassPtr klass)
{
    return mono_class_get_image(klass);
}

const char* scripting::GetClassImageName(ManagedClassPtr klass)
{
    return mono_image_get_name(mono_class_get_image(klass));
}

ManagedImagePtr scripting::GetCoreLibraryImage()
{
    return mono_get_corlib();
}

ManagedClassPtr scripting::GetClassParent(ManagedClassPtr klass)
{
    return mono_class_get_parent(klass);
}

ManagedClassPtr scripting::GetNestingClass(ManagedClassPtr klass)
{
    return mono_class_get_nesting_type(klass);
}

ManagedTypePtr scripting::GetClassType(ManagedClassPtr klass)
{
    return mono_class_get_type(klass);
}

uint32_t scripting::GetClassFlags(ManagedClassPtr klass)
{
    return mono_class_get_flags(klass);
}

// The size includes the object header, even for value types. GetTypeObjectValueSize gives the size
// without it.
int32_t scripting::GetClassInstanceSize(ManagedClassPtr klass)
{
    return mono_class_instance_size(klass);
}

ManagedFieldPtr scripting::GetClassField(ManagedClassPtr klass, const char* name)
{
    return mono_class_get_field_from_name(klass, name);
}

bool scripting::IsValueType(ManagedClassPtr klass)
{
    return mono_class_is_valuetype(klass) != 0;
}

bool scripting::IsBlittable(ManagedClassPtr klass)
{
    return mono_class_is_blittable(klass) != 0;
}

bool scripting::IsEnumClass(ManagedClassPtr klass)
{
    return mono_class_is_enum(klass) != 0;
}

bool scripting::IsGenericClass(ManagedClassPtr klass)
{
    return mono_class_is_generic(klass) != 0;
}

bool scripting::IsInflatedClass(ManagedClassPtr klass)
{
    return mono_class_is_inflated(klass) != 0;
}

bool scripting::IsAbstractClass(ManagedClassPtr klass)
{
    return mono_quarn_class_is_abstract(klass) != 0;
}

bool scripting::IsInterface(ManagedClassPtr klass)
{
    return mono_quarn_class_is_interface(klass) != 0;
}

ManagedTypePtr scripting::GetEnumBaseType(ManagedClassPtr klass)
{
    return mono_class_enum_basetype(klass);
}

// A class that was not found matches nothing.
bool scripting::IsSubclassOf(ManagedClassPtr klass, ManagedClassPtr parent)
{
    if (klass == nullptr || parent == nullptr)
        return false;
    // The 1 makes implemented interfaces count as parents too; IsSubclassOfClass passes 0 and
    // follows base classes only.
    return mono_class_is_subclass_of(klass, parent, 1) != 0;
}

bool scripting::IsSubclassOfClass(ManagedClassPtr klass, ManagedClassPtr parent)
{
    if (klass == nullptr || parent == nullptr)
        return false;
    return mono_class_is_subclass_of(klass, parent, 0) != 0;
}

bool scripting::ClassHasAttribute(ManagedClassPtr klass, ManagedClassPtr attributeClass)
{
    return HasAttribute(mono_custom_attrs_from_class(klass), attributeClass);
}

ManagedClassPtr scripting::GetClassFromTypeObject(ManagedTypeObjectPtr typeObject)
{
    if (typeObject == nullptr)
        return nullptr;
    MonoType* type = RuntimeTypeOf(typeObject);
    const uint32_t generation = s_TypeClassGeneration.load(std::memory_order_acquire);
    const uintptr_t bits = reinterpret_cast<uintptr_t>(type);
    TypeClassSlot& slot = t_TypeClasses[((bits >> 4) ^ (bits >> 11)) % kTypeClassSlots];
    // A null type is not served from the cache, in line with the null test in
    // GetMethodParameterCount.
    if (slot.type == type && slot.generation == generation && type != nullptr)
        return slot.klass;
    MonoClass* klass = mono_class_from_mono_type(type);
    // Types that fall into the same slot evict each other, which costs no more than another
    // runtime call.
    slot = TypeClassSlot{type, klass, generation};
    return klass;
}

// Raising the counter makes the slots of both caches stale in every thread at once, without
// touching their memory. Each thread notices at its next lookup.
void scripting::ForgetTypeObjectClasses()
{
    s_TypeClassGeneration.fetch_add(1, std::memory_order_acq_rel);
}

ManagedTypeObjectPtr scripting::GetTypeObjectOfClass(ManagedClassPtr klass)
{
    if (klass == nullptr)
        return nullptr;
    MonoType* type = mono_class_get_type(klass);
    if (type == nullptr)
        return nullptr;
    // The type object belongs to the calling thread's current domain, so it must not be kept
    // across a domain reload.
    return reinterpret_cast<ManagedTypeObjectPtr>(mono_type_get_object(mono_domain_get(), type));
}

// Subtracts the header that the runtime counts into an instance. With a 16-byte header, a struct
// holding one 32-bit integer has an instance size of 20 and a value size of 4. For a reference
// type this is the size of its fields, not of a reference.
int64_t scripting::GetTypeObjectValueSize(ManagedTypeObjectPtr typeObject)
{
    return static_cast<int64_t>(mono_class_instance_size(mono_class_from_mono_type(RuntimeTypeOf(typeObject))) -
                                static_cast<int32_t>(kManagedObjectHeaderSize));
}

void scripting::SetClassUserData(ManagedClassPtr klass, void* userData)
{
    mono_class_set_userdata(klass, userData);
}

// Finds the class through the cached lookup, then returns the pointer last stored on it with
// SetClassUserData.
void* scripting::GetClassUserDataFromTypeObject(ManagedTypeObjectPtr typeObject)
{
    return mono_class_get_userdata(scripting::GetClassFromTypeObject(typeObject));
}

// The questions go to the process's attribute manager; the argument is not used.
ManagedClassPtr scripting::GetParentTypeDisallowingMultipleInclusion(void*, ManagedClassPtr klass)
{
    const ManagedAttributeManager* manager = GetManagedAttributeManager();
    return manager != nullptr ? manager->GetParentTypeDisallowingMultipleInclusion(klass) : nullptr;
}

ManagedObjectPtr scripting::GetRequiredComponents(void*, ManagedClassPtr klass)
{
    const ManagedAttributeManager* manager = GetManagedAttributeManager();
    return manager != nullptr ? manager->GetRequiredComponents(klass) : nullptr;
}

int32_t scripting::GetDefaultExecutionOrderFor(void*, ManagedClassPtr klass)
{
    const ManagedAttributeManager* manager = GetManagedAttributeManager();
    // Without a manager the order is 0, which a caller cannot tell apart from a class whose order
    // really is 0.
    return manager != nullptr ? manager->GetDefaultExecutionOrder(klass) : 0;
}

// ---- Fields

const char* scripting::GetFieldName(ManagedFieldPtr field)
{
    return mono_field_get_name(field);
}

ManagedTypePtr scripting::GetFieldType(ManagedFieldPtr field)
{
    return mono_field_get_type(field);
}

// The class of the field's own type, not the class that declares the field; GetFieldParent returns
// that one.
ManagedClassPtr scripting::GetFieldClass(ManagedFieldPtr field)
{
    return mono_class_from_mono_type(mono_field_get_type(field));
}

ManagedClassPtr scripting::GetFieldParent(ManagedFieldPtr field)
{
    return mono_field_get_parent(field);
}

// For an instance field the offset counts from the start of the object, header included.
int64_t scripting::GetFieldOffset(ManagedFieldPtr field)
{
    return static_cast<int64_t>(mono_field_get_offset(field));
}

uint32_t scripting::GetFieldFlags(ManagedFieldPtr field)
{
    return mono_field_get_flags(field);
}

bool scripting::IsPrivateFieldFlags(uint32_t flags)
{
    // Access is a number in the low bits, not a set of separate flags, so it is masked and
    // compared as a whole. A public static field has flags 0x16, and 0x16 & 0xF is 6. Testing bit
    // 1 alone would also accept the access values 3 and 5.
    return (flags & 0xF) == 1;
}

bool scripting::IsFamilyFieldFlags(uint32_t flags)
{
    // Matches plain family access only; the combined family-or-assembly access is 5 and does not
    // match.
    return (flags & 0xF) == 4;
}

bool scripting::IsPublicFieldFlags(uint32_t flags)
{
    return (flags & 0xF) == 6;
}

bool scripting::IsPrivateField(ManagedFieldPtr field)
{
    return IsPrivateFieldFlags(mono_field_get_flags(field));
}

bool scripting::IsFamilyField(ManagedFieldPtr field)
{
    return IsFamilyFieldFlags(mono_field_get_flags(field));
}

bool scripting::IsPublicField(ManagedFieldPtr field)
{
    return IsPublicFieldFlags(mono_field_get_flags(field));
}

// For a value type field, value points to the data to copy in; for a reference type field, it is
// the object pointer itself.
void scripting::SetFieldValue(ManagedObjectPtr object, ManagedFieldPtr field, void* value)
{
    mono_field_set_value(reinterpret_cast<MonoObject*>(object), field, value);
}

bool scripting::FieldHasAttribute(ManagedClassPtr klass, ManagedFieldPtr field, ManagedClassPtr attributeClass)
{
    return HasAttribute(mono_custom_attrs_from_field(klass, field), attributeClass);
}

// ---- Types

int32_t scripting::GetTypeKind(ManagedTypePtr type)
{
    return mono_type_get_type(type);
}

// The runtime allocates this string for the caller, who has to release it with the runtime's free
// function, unlike the names returned for methods, classes and fields.
char* scripting::GetTypeName(ManagedTypePtr type)
{
    return mono_type_get_name(type);
}

ManagedClassPtr scripting::GetClassFromType(ManagedTypePtr type)
{
    return mono_class_from_mono_type(type);
}

// On the latest runtime kind an array type yields its element class, one level deep: int[,] has
// rank 2 and gives int, while int[][] gives int[]. A type that is not an array yields its own
// class. Other runtime kinds leave the answer to mono_type_get_class.
ManagedClassPtr scripting::GetClassOrElementClassFromType(ManagedTypePtr type)
{
    if (GetScriptingRuntimeKind() != kScriptingRuntimeLatest)
        return mono_type_get_class(type);
    MonoClass* klass = mono_class_from_mono_type(type);
    if (mono_class_get_rank(klass) >= 1)
        return mono_class_get_element_class(klass);
    return klass;
}
