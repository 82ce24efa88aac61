// The runtime library the player loads as MonoBleedingEdge/x86_64/libmonobdwgc-2.0.so.
// It is linked to Debian's Boehm runtime (libmonoboehm-2.0.so.1), so a symbol lookup
// on this library reaches every published entry point of that runtime, and it defines
// the entry points the player binds that Debian's runtime lacks: the engine-specific
// ones and a few published ones, each over Debian's public interface. It also wraps a
// handful of Debian's functions (the garbage-collector handles, the collection, the
// loaded-assembly lookup) to keep the records its own additions need.
//
// Settings that Debian's runtime has no way to apply are recorded and otherwise
// ignored; quarn_shim_get_recorded_setting reads them back.

#include <mono/jit/jit.h>
#include <mono/metadata/appdomain.h>
#include <mono/metadata/assembly.h>
#include <mono/metadata/class.h>
#include <mono/metadata/exception.h>
#include <mono/metadata/mono-gc.h>
#include <mono/metadata/object.h>
#include <mono/metadata/reflection.h>
#include <mono/metadata/threads.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#define SHIM_EXPORT extern "C" __attribute__((visibility("default")))

// Debian exports these without declaring them in its headers.
extern "C" {
void* mono_threads_enter_gc_unsafe_region(void** stackData);
void mono_threads_exit_gc_unsafe_region(void* cookie, void** stackData);
void* mono_thread_info_current_unchecked();
void* mono_thread_internal_current();
}

namespace
{
const char kDebianRuntimePath[] = "/usr/lib/libmonoboehm-2.0.so.1";

// Debian's own definition of a name this library also defines.
void* DebianFunction(const char* name)
{
    static void* library = dlopen(kDebianRuntimePath, RTLD_NOW | RTLD_NOLOAD);
    if (library == nullptr)
    {
        fprintf(stderr, "runtime shim: %s is not loaded\n", kDebianRuntimePath);
        abort();
    }
    void* function = dlsym(library, name);
    if (function == nullptr)
    {
        fprintf(stderr, "runtime shim: %s lacks %s\n", kDebianRuntimePath, name);
        abort();
    }
    return function;
}

// The runtime's native helper library (libmono-native.so: number formatting, files,
// sockets), which the runtime opens on a script's first use, binds to Debian's runtime
// functions by name. The player opens this library with its names kept to itself, and
// so Debian's runtime with it: Debian's runtime makes its names visible to the
// libraries opened after it as soon as it is loaded here.
__attribute__((constructor)) void PublishDebianRuntimeNames()
{
    dlopen(kDebianRuntimePath, RTLD_NOW | RTLD_NOLOAD | RTLD_GLOBAL);
}

template <typename Function>
Function Debian(const char* name)
{
    return reinterpret_cast<Function>(DebianFunction(name));
}

std::mutex& ShimMutex()
{
    static std::mutex mutex;
    return mutex;
}

// The recorded values of the settings that have no effect on Debian's runtime.
std::unordered_map<std::string, intptr_t>& RecordedSettings()
{
    static auto* settings = new std::unordered_map<std::string, intptr_t>();
    return *settings;
}

void RecordSetting(const char* name, intptr_t value)
{
    std::lock_guard<std::mutex> lock(ShimMutex());
    RecordedSettings()[name] = value;
}

// Per-class user data, kept beside the runtime's classes. Reads happen on every
// component search, writes once per class at start-up: readers probe without a lock,
// writers take the shim's mutex. A slot's key is published after its value, and a full
// table is copied into one twice its size; the old one stays readable (a reader may
// still hold it), so none is ever freed.
struct UserDataSlot
{
    std::atomic<MonoClass*> klass{nullptr};
    std::atomic<void*> userData{nullptr};
};

struct UserDataTable
{
    size_t mask;
    UserDataSlot* slots;
};

std::atomic<UserDataTable*> s_UserData{nullptr};
size_t s_UserDataCount = 0;

// Tables replaced by larger ones, kept for readers that may still probe them.
std::vector<UserDataTable*>& RetiredUserDataTables()
{
    static auto* retired = new std::vector<UserDataTable*>();
    return *retired;
}

size_t UserDataHash(MonoClass* klass)
{
    const uint64_t bits = uint64_t(reinterpret_cast<uintptr_t>(klass)) * 0x9e3779b97f4a7c15ull;
    return size_t(bits >> 32);
}

UserDataTable* NewUserDataTable(size_t capacity)
{
    return new UserDataTable{capacity - 1, new UserDataSlot[capacity]};
}

// Under the shim's mutex; the table has a free slot.
void StoreUserData(UserDataTable& table, MonoClass* klass, void* userData)
{
    for (size_t i = UserDataHash(klass) & table.mask;; i = (i + 1) & table.mask)
    {
        UserDataSlot& slot = table.slots[i];
        MonoClass* stored = slot.klass.load(std::memory_order_relaxed);
        if (stored == klass)
        {
            slot.userData.store(userData, std::memory_order_release);
            return;
        }
        if (stored == nullptr)
        {
            slot.userData.store(userData, std::memory_order_relaxed);
            slot.klass.store(klass, std::memory_order_release);
            ++s_UserDataCount;
            return;
        }
    }
}

struct HandleRecord
{
    MonoDomain* domain;
    bool strong;
};

// Every handle made through this library, with the domain it was made in.
std::unordered_map<uint32_t, HandleRecord>& Handles()
{
    static auto* table = new std::unordered_map<uint32_t, HandleRecord>();
    return *table;
}

// Assembly names parsed here, by the caller's record, for the loaded-assembly lookup.
std::unordered_map<MonoAssemblyName*, MonoAssemblyName*>& ParsedAssemblyNames()
{
    static auto* table = new std::unordered_map<MonoAssemblyName*, MonoAssemblyName*>();
    return *table;
}

// A boolean property of a managed reflection object; false when it cannot be read.
bool ReadBooleanProperty(MonoObject* object, const char* getterName)
{
    if (object == nullptr)
        return false;
    for (MonoClass* klass = mono_object_get_class(object); klass != nullptr; klass = mono_class_get_parent(klass))
    {
        MonoMethod* getter = mono_class_get_method_from_name(klass, getterName, 0);
        if (getter == nullptr)
            continue;
        MonoObject* exception = nullptr;
        MonoObject* result = mono_runtime_invoke(getter, object, nullptr, &exception);
        if (exception != nullptr || result == nullptr)
            return false;
        // A boxed System.Boolean holds one byte.
        return *static_cast<const uint8_t*>(mono_object_unbox(result)) != 0;
    }
    return false;
}

bool IsInflatedClass(MonoClass* klass)
{
    return mono_type_get_type(mono_class_get_type(klass)) == MONO_TYPE_GENERICINST;
}

MonoObject* MethodObject(MonoMethod* method)
{
    MonoDomain* domain = mono_domain_get();
    if (domain == nullptr)
        return nullptr;
    return reinterpret_cast<MonoObject*>(mono_method_get_object(domain, method, nullptr));
}

bool IsBlittableType(MonoType* type, int depth);

// A class whose instance fields are all blittable: primitive numbers, pointers and
// value types made of them. Booleans and characters are not blittable (their native
// forms differ), nor is any reference.
bool IsBlittableClass(MonoClass* klass, int depth)
{
    if (depth > 32)
        return false;
    if (klass == mono_get_string_class() || mono_class_get_rank(klass) > 0)
        return false;
    if (!mono_class_is_valuetype(klass))
    {
        MonoClass* parent = mono_class_get_parent(klass);
        if (parent != nullptr && parent != mono_get_object_class() && !IsBlittableClass(parent, depth + 1))
            return false;
    }
    else if (mono_class_is_enum(klass))
    {
        return true;
    }
    void* iterator = nullptr;
    while (MonoClassField* field = mono_class_get_fields(klass, &iterator))
    {
        if ((mono_field_get_flags(field) & 0x10) != 0) // static
            continue;
        if (!IsBlittableType(mono_field_get_type(field), depth + 1))
            return false;
    }
    return true;
}

bool IsBlittableType(MonoType* type, int depth)
{
    switch (mono_type_get_type(type))
    {
    case MONO_TYPE_I1:
    case MONO_TYPE_U1:
    case MONO_TYPE_I2:
    case MONO_TYPE_U2:
    case MONO_TYPE_I4:
    case MONO_TYPE_U4:
    case MONO_TYPE_I8:
    case MONO_TYPE_U8:
    case MONO_TYPE_R4:
    case MONO_TYPE_R8:
    case MONO_TYPE_I:
    case MONO_TYPE_U:
    case MONO_TYPE_PTR:
    case MONO_TYPE_FNPTR:
        return true;
    case MONO_TYPE_VALUETYPE:
        return IsBlittableClass(mono_class_from_mono_type(type), depth);
    default:
        return false;
    }
}
} // namespace

struct MonoLivenessState;
typedef void (*MonoLivenessReport)(MonoObject** objects, int count, void* userData);
typedef void (*MonoLivenessWorldCallback)();
typedef void (*MonoVPrintfFunc)(const char* format, va_list arguments);
typedef const char* (*MonoFindPluginCallback)(const char* name);

struct MonoLivenessState
{
    MonoClass* filter;
    int maximumCount;
    MonoLivenessReport report;
    void* userData;
    MonoLivenessWorldCallback onWorldStop;
    MonoLivenessWorldCallback onWorldStart;
    std::vector<MonoObject*> found;
    std::unordered_set<MonoObject*> seen;
    // The roots the calculation was given, recorded when it ends (for tests).
    intptr_t rootsGiven = 0;
};

namespace
{
void AddLiveObject(MonoLivenessState* state, MonoObject* object)
{
    if (object == nullptr || static_cast<int>(state->found.size()) >= state->maximumCount)
        return;
    if (state->filter != nullptr && mono_object_isinst(object, state->filter) == nullptr)
        return;
    if (state->seen.insert(object).second)
        state->found.push_back(object);
}
} // namespace

// ---------------------------------------------------------------------------------
// Published names Debian's runtime lacks

SHIM_EXPORT void mono_set_assemblies_path_null_separated(const char* paths)
{
    // NUL-separated, ended by an empty entry; Debian takes one ':'-separated list, with
    // no way to quote a ':'. A folder whose path holds one ("Game: Special Edition") is
    // handed over as the process's own name for an open descriptor of it
    // ("/proc/self/fd/N"), which holds none and reaches the same folder; the
    // descriptors of the list before are closed once the new list is in place. A folder
    // that cannot be opened cannot be searched either and is left out.
    static std::vector<int> s_FolderDescriptors;
    std::vector<int> descriptors;
    std::string joined;
    for (const char* p = paths; p != nullptr && *p != '\0'; p += strlen(p) + 1)
    {
        std::string folder = p;
        if (folder.find(':') != std::string::npos)
        {
            const int descriptor = open(p, O_PATH | O_DIRECTORY | O_CLOEXEC);
            if (descriptor < 0)
                continue;
            descriptors.push_back(descriptor);
            folder = "/proc/self/fd/" + std::to_string(descriptor);
        }
        if (!joined.empty())
            joined += ':';
        joined += folder;
    }
    mono_set_assemblies_path(joined.c_str());
    for (const int descriptor : s_FolderDescriptors)
        close(descriptor);
    s_FolderDescriptors = std::move(descriptors);
}

SHIM_EXPORT void mono_set_find_plugin_callback(MonoFindPluginCallback callback)
{
    RecordSetting("mono_set_find_plugin_callback", reinterpret_cast<intptr_t>(callback));
}

SHIM_EXPORT void mono_runtime_unhandled_exception_policy_set(int policy)
{
    RecordSetting("mono_runtime_unhandled_exception_policy_set", policy);
}

SHIM_EXPORT void mono_verifier_set_mode(int mode)
{
    RecordSetting("mono_verifier_set_mode", mode);
}

SHIM_EXPORT void mono_security_set_mode(int mode)
{
    RecordSetting("mono_security_set_mode", mode);
}

// Thread services the player binds but never calls.
SHIM_EXPORT void mono_thread_suspend_all_other_threads()
{
    RecordSetting("mono_thread_suspend_all_other_threads", 1);
}

SHIM_EXPORT void mono_thread_pool_cleanup()
{
    RecordSetting("mono_thread_pool_cleanup", 1);
}

SHIM_EXPORT void mono_threads_set_shutting_down()
{
    RecordSetting("mono_threads_set_shutting_down", 1);
}

SHIM_EXPORT void mono_thread_push_appdomain_ref(MonoDomain* domain)
{
    RecordSetting("mono_thread_push_appdomain_ref", reinterpret_cast<intptr_t>(domain));
}

SHIM_EXPORT void mono_thread_pop_appdomain_ref()
{
    RecordSetting("mono_thread_pop_appdomain_ref", 1);
}

// Fills the caller's record by reference: the parsed name is kept here under the
// record's address, and the loaded-assembly lookup below resolves it.
SHIM_EXPORT mono_bool mono_assembly_name_parse(const char* name, MonoAssemblyName* parsed)
{
    if (name == nullptr || parsed == nullptr)
        return 0;
    MonoAssemblyName* result = mono_assembly_name_new(name);
    if (result == nullptr)
        return 0;
    std::lock_guard<std::mutex> lock(ShimMutex());
    MonoAssemblyName*& slot = ParsedAssemblyNames()[parsed];
    if (slot != nullptr)
        mono_assembly_name_free(slot);
    slot = result;
    return 1;
}

SHIM_EXPORT MonoAssembly* mono_assembly_loaded(MonoAssemblyName* name)
{
    static auto debianLoaded = Debian<MonoAssembly* (*)(MonoAssemblyName*)>("mono_assembly_loaded");
    MonoAssemblyName* resolved = name;
    {
        std::lock_guard<std::mutex> lock(ShimMutex());
        auto found = ParsedAssemblyNames().find(name);
        if (found != ParsedAssemblyNames().end())
            resolved = found->second;
    }
    return debianLoaded(resolved);
}

// User data lives in a side table, never inside the runtime's class: there is no
// offset to report.
SHIM_EXPORT int mono_class_get_userdata_offset()
{
    return -1;
}

SHIM_EXPORT void* mono_class_get_userdata(MonoClass* klass)
{
    const UserDataTable* table = s_UserData.load(std::memory_order_acquire);
    if (table == nullptr || klass == nullptr)
        return nullptr;
    for (size_t i = UserDataHash(klass) & table->mask;; i = (i + 1) & table->mask)
    {
        const UserDataSlot& slot = table->slots[i];
        MonoClass* stored = slot.klass.load(std::memory_order_acquire);
        if (stored == klass)
            return slot.userData.load(std::memory_order_acquire);
        if (stored == nullptr)
            return nullptr;
    }
}

SHIM_EXPORT void mono_class_set_userdata(MonoClass* klass, void* userData)
{
    if (klass == nullptr)
        return;
    std::lock_guard<std::mutex> lock(ShimMutex());
    UserDataTable* table = s_UserData.load(std::memory_order_relaxed);
    // At most half full, so a probe always meets an empty slot.
    if (table == nullptr || (s_UserDataCount + 1) * 2 > table->mask + 1)
    {
        UserDataTable* grown = NewUserDataTable(table != nullptr ? (table->mask + 1) * 2 : 256);
        s_UserDataCount = 0;
        if (table != nullptr)
            for (size_t i = 0; i <= table->mask; ++i)
                if (MonoClass* stored = table->slots[i].klass.load(std::memory_order_relaxed))
                    StoreUserData(*grown, stored, table->slots[i].userData.load(std::memory_order_relaxed));
        s_UserData.store(grown, std::memory_order_release);
        if (table != nullptr)
            RetiredUserDataTables().push_back(table);
        table = grown;
    }
    StoreUserData(*table, klass, userData);
}

SHIM_EXPORT mono_bool mono_class_is_blittable(MonoClass* klass)
{
    return IsBlittableClass(klass, 0) ? 1 : 0;
}

// A generic type definition (List`1 itself, not List<int>); asks reflection, so the
// calling thread must be attached.
SHIM_EXPORT mono_bool mono_class_is_generic(MonoClass* klass)
{
    if (IsInflatedClass(klass))
        return 0;
    MonoDomain* domain = mono_domain_get();
    if (domain == nullptr)
        return 0;
    MonoObject* type = reinterpret_cast<MonoObject*>(mono_type_get_object(domain, mono_class_get_type(klass)));
    return ReadBooleanProperty(type, "get_IsGenericTypeDefinition") ? 1 : 0;
}

SHIM_EXPORT mono_bool mono_class_is_inflated(MonoClass* klass)
{
    return IsInflatedClass(klass) ? 1 : 0;
}

SHIM_EXPORT mono_bool mono_gchandle_is_in_domain(uint32_t handle, MonoDomain* domain)
{
    {
        std::lock_guard<std::mutex> lock(ShimMutex());
        auto found = Handles().find(handle);
        if (found != Handles().end())
            return found->second.domain == domain ? 1 : 0;
    }
    MonoObject* target = mono_gchandle_get_target(handle);
    return target != nullptr && mono_object_get_domain(target) == domain ? 1 : 0;
}

// ---------------------------------------------------------------------------------
// Debian's functions wrapped

SHIM_EXPORT uint32_t mono_gchandle_new(MonoObject* object, mono_bool pinned)
{
    static auto debianNew = Debian<uint32_t (*)(MonoObject*, mono_bool)>("mono_gchandle_new");
    const uint32_t handle = debianNew(object, pinned);
    std::lock_guard<std::mutex> lock(ShimMutex());
    Handles()[handle] = {mono_domain_get(), true};
    return handle;
}

SHIM_EXPORT uint32_t mono_gchandle_new_weakref(MonoObject* object, mono_bool trackResurrection)
{
    static auto debianNew = Debian<uint32_t (*)(MonoObject*, mono_bool)>("mono_gchandle_new_weakref");
    const uint32_t handle = debianNew(object, trackResurrection);
    std::lock_guard<std::mutex> lock(ShimMutex());
    Handles()[handle] = {mono_domain_get(), false};
    return handle;
}

SHIM_EXPORT void mono_gchandle_free(uint32_t handle)
{
    static auto debianFree = Debian<void (*)(uint32_t)>("mono_gchandle_free");
    {
        std::lock_guard<std::mutex> lock(ShimMutex());
        Handles().erase(handle);
    }
    debianFree(handle);
}

// The calling thread's runtime thread, null when it is not attached (Debian's own
// asserts instead, so no caller could ask). Internal calls run in a GC-safe region,
// and Debian's lookup may take a runtime lock, which asserts in that region when
// another thread holds it ("Cannot transition thread ... from STATE_BLOCKING with
// DO_BLOCKING"): the lookup runs in a GC-unsafe region, as the runtime's own entry
// points do.
SHIM_EXPORT MonoThread* mono_thread_current()
{
    static auto debianCurrent = Debian<MonoThread* (*)()>("mono_thread_current");
    if (mono_thread_info_current_unchecked() == nullptr || mono_thread_internal_current() == nullptr)
        return nullptr;
    void* stackData = nullptr;
    void* cookie = mono_threads_enter_gc_unsafe_region(&stackData);
    MonoThread* thread = debianCurrent();
    mono_threads_exit_gc_unsafe_region(cookie, &stackData);
    return thread;
}

// Debian's collector asserts that a collection requested from native code runs in a
// GC-unsafe region; the player calls it from plain native code.
SHIM_EXPORT void mono_gc_collect(int generation)
{
    static auto debianCollect = Debian<void (*)(int)>("mono_gc_collect");
    void* stackData = nullptr;
    void* cookie = mono_threads_enter_gc_unsafe_region(&stackData);
    debianCollect(generation);
    mono_threads_exit_gc_unsafe_region(cookie, &stackData);
}

// ---------------------------------------------------------------------------------
// The engine-specific entry points

// The runtime's shutdown as the process ends: the domain's ProcessExit handlers, the
// wait for the scripts' foreground threads, the abort of the background ones and the
// end of the thread pool (mono_thread_manage, the first half of mono_jit_cleanup). The
// second half, the teardown of the runtime's own memory and its finalizer thread, is
// left to the process's end: in Debian's Boehm build the finalizer thread, once ended,
// is put on the list of threads to join without being taken off the list of threads
// still exiting (the generational build takes it off), and the runtime's thread
// clean-up then waits two seconds for that list to empty, on every quit. The process
// ends right after, and the engine calls the runtime no more.
SHIM_EXPORT void mono_quarn_jit_cleanup(MonoDomain*)
{
    mono_thread_manage();
}

SHIM_EXPORT void mono_quarn_runtime_set_main_args(int argc, const char** argv)
{
    mono_runtime_set_main_args(argc, const_cast<char**>(argv));
}

SHIM_EXPORT void mono_quarn_set_data_dir(const char* folder)
{
    static std::string kept;
    std::lock_guard<std::mutex> lock(ShimMutex());
    kept = folder != nullptr ? folder : "";
    RecordedSettings()["mono_quarn_set_data_dir"] = reinterpret_cast<intptr_t>(kept.c_str());
}

SHIM_EXPORT void mono_quarn_domain_set_config(MonoDomain* domain, const char* baseFolder, const char* configFile)
{
    mono_domain_set_config(domain, baseFolder, configFile);
}

SHIM_EXPORT void mono_quarn_set_embeddinghostname(const char* name)
{
    static std::string kept;
    std::lock_guard<std::mutex> lock(ShimMutex());
    kept = name != nullptr ? name : "";
    RecordedSettings()["mono_quarn_set_embeddinghostname"] = reinterpret_cast<intptr_t>(kept.c_str());
}

SHIM_EXPORT void mono_quarn_socket_security_enabled_set(mono_bool enabled)
{
    RecordSetting("mono_quarn_socket_security_enabled_set", enabled);
}

SHIM_EXPORT void mono_quarn_set_vprintf_func(MonoVPrintfFunc function)
{
    RecordSetting("mono_quarn_set_vprintf_func", reinterpret_cast<intptr_t>(function));
}

SHIM_EXPORT MonoString* mono_quarn_string_empty_wrapper()
{
    return mono_string_empty_wrapper();
}

SHIM_EXPORT void mono_quarn_g_free(void* buffer)
{
    mono_free(buffer);
}

SHIM_EXPORT MonoArray* mono_quarn_array_new_2d(MonoDomain* domain, MonoClass* elementClass, int64_t length0, int64_t length1)
{
    uintptr_t lengths[2] = {static_cast<uintptr_t>(length0), static_cast<uintptr_t>(length1)};
    return mono_array_new_full(domain, mono_array_class_get(elementClass, 2), lengths, nullptr);
}

SHIM_EXPORT MonoArray* mono_quarn_array_new_3d(
    MonoDomain* domain, MonoClass* elementClass, int64_t length0, int64_t length1, int64_t length2)
{
    uintptr_t lengths[3] = {
        static_cast<uintptr_t>(length0), static_cast<uintptr_t>(length1), static_cast<uintptr_t>(length2)};
    return mono_array_new_full(domain, mono_array_class_get(elementClass, 3), lengths, nullptr);
}

SHIM_EXPORT MonoClass* mono_quarn_class_get(MonoImage* image, uint32_t typeToken)
{
    return mono_class_get(image, typeToken);
}

SHIM_EXPORT mono_bool mono_quarn_class_is_interface(MonoClass* klass)
{
    return (mono_class_get_flags(klass) & 0x20) != 0 ? 1 : 0;
}

SHIM_EXPORT mono_bool mono_quarn_class_is_abstract(MonoClass* klass)
{
    return (mono_class_get_flags(klass) & 0x80) != 0 ? 1 : 0;
}

// A generic method definition (Foo<T> itself); asks reflection.
SHIM_EXPORT mono_bool quarn_mono_method_is_generic(MonoMethod* method)
{
    return ReadBooleanProperty(MethodObject(method), "get_IsGenericMethodDefinition") ? 1 : 0;
}

// A method of an instantiated generic class, or an instantiated generic method.
SHIM_EXPORT mono_bool quarn_mono_method_is_inflated(MonoMethod* method)
{
    if (IsInflatedClass(mono_method_get_class(method)))
        return 1;
    MonoObject* object = MethodObject(method);
    return ReadBooleanProperty(object, "get_IsGenericMethod") &&
                   !ReadBooleanProperty(object, "get_IsGenericMethodDefinition")
               ? 1
               : 0;
}

// A reflection method object holds its runtime method right after the object header.
SHIM_EXPORT MonoMethod* quarn_mono_reflection_method_get_method(MonoReflectionMethod* method)
{
    if (method == nullptr)
        return nullptr;
    return *reinterpret_cast<MonoMethod**>(reinterpret_cast<char*>(method) + 2 * sizeof(void*));
}

// Debian's runtime keeps no last loader error: the exception describes the failure
// in general terms, and there is always one.
SHIM_EXPORT MonoException* mono_quarn_loader_get_last_error_and_error_prepare_exception()
{
    return mono_exception_from_name_msg(
        mono_get_corlib(), "System", "TypeLoadException", "A type or a method signature could not be loaded.");
}

// The liveness walk reports the objects of the filter class that are held by strong
// handles made through this library, and the roots it is given.
SHIM_EXPORT MonoLivenessState* mono_quarn_liveness_calculation_begin(MonoClass* filter, int maximumCount,
    MonoLivenessReport report, void* userData, MonoLivenessWorldCallback onWorldStop,
    MonoLivenessWorldCallback onWorldStart)
{
    MonoLivenessState* state = new MonoLivenessState();
    state->filter = filter;
    state->maximumCount = maximumCount;
    state->report = report;
    state->userData = userData;
    state->onWorldStop = onWorldStop;
    state->onWorldStart = onWorldStart;
    if (onWorldStop != nullptr)
        onWorldStop();
    return state;
}

SHIM_EXPORT void mono_quarn_liveness_calculation_from_statics(MonoLivenessState* state)
{
    std::vector<uint32_t> strongHandles;
    {
        std::lock_guard<std::mutex> lock(ShimMutex());
        for (const auto& entry : Handles())
        {
            if (entry.second.strong)
                strongHandles.push_back(entry.first);
        }
    }
    for (uint32_t handle : strongHandles)
        AddLiveObject(state, mono_gchandle_get_target(handle));
}

SHIM_EXPORT void mono_quarn_liveness_calculation_from_root(MonoObject* root, MonoLivenessState* state)
{
    ++state->rootsGiven;
    AddLiveObject(state, root);
}

SHIM_EXPORT void mono_quarn_liveness_finalize(MonoLivenessState* state)
{
    if (state->report != nullptr && !state->found.empty())
        state->report(state->found.data(), static_cast<int>(state->found.size()), state->userData);
    state->found.clear();
    if (state->onWorldStart != nullptr)
        state->onWorldStart();
    state->onWorldStart = nullptr;
}

SHIM_EXPORT void mono_quarn_liveness_free_struct(MonoLivenessState* state)
{
    delete state;
}

SHIM_EXPORT void mono_quarn_liveness_calculation_end(MonoLivenessState* state)
{
    RecordSetting("mono_quarn_liveness_calculation_from_root", state->rootsGiven);
    mono_quarn_liveness_finalize(state);
    mono_quarn_liveness_free_struct(state);
}

SHIM_EXPORT void mono_quarn_liveness_stop_gc_world()
{
    RecordSetting("mono_quarn_liveness_stop_gc_world", 1);
}

SHIM_EXPORT void mono_quarn_liveness_start_gc_world()
{
    RecordSetting("mono_quarn_liveness_start_gc_world", 1);
}

// Memory snapshots are not available on this runtime.
SHIM_EXPORT void* mono_quarn_capture_memory_snapshot()
{
    return nullptr;
}

SHIM_EXPORT void mono_quarn_free_captured_memory_snapshot(void*)
{
}

// ---------------------------------------------------------------------------------
// For tests: the value an effectless setter last recorded; false when never set.
SHIM_EXPORT mono_bool quarn_shim_get_recorded_setting(const char* name, intptr_t* value)
{
    std::lock_guard<std::mutex> lock(ShimMutex());
    auto found = RecordedSettings().find(name);
    if (found == RecordedSettings().end())
        return 0;
    *value = found->second;
    return 1;
}
