// The entry points the shim runtime defines over Debian's runtime, each checked.

#include "Runtime/Mono/MonoFunctions.h"
#include "Runtime/Mono/ScriptingAPI.h"
#include "Runtime/Mono/ScriptingRuntime.h"
#include "Runtime/Mono/tests/TestRuntime.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>

namespace
{
class RuntimeShimTest : public testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(EnsureTestRuntime()); }

    static bool Recorded(const char* name, intptr_t* value)
    {
        auto read = reinterpret_cast<int (*)(const char*, intptr_t*)>(
            dlsym(GetScriptingRuntimeLibrary(), "quarn_shim_get_recorded_setting"));
        return read != nullptr && read(name, value) != 0;
    }
};

const char* const kShimDefinedNames[] = {"mono_set_assemblies_path_null_separated",
    "mono_runtime_unhandled_exception_policy_set", "mono_verifier_set_mode", "mono_security_set_mode",
    "mono_set_find_plugin_callback", "mono_thread_suspend_all_other_threads", "mono_thread_pool_cleanup",
    "mono_threads_set_shutting_down", "mono_thread_push_appdomain_ref", "mono_thread_pop_appdomain_ref",
    "mono_assembly_name_parse", "mono_class_get_userdata_offset", "mono_class_get_userdata",
    "mono_class_set_userdata", "mono_class_is_blittable", "mono_class_is_generic", "mono_class_is_inflated",
    "mono_gchandle_is_in_domain", "mono_quarn_jit_cleanup", "mono_quarn_runtime_set_main_args",
    "mono_quarn_set_data_dir", "mono_quarn_domain_set_config", "mono_quarn_set_embeddinghostname",
    "mono_quarn_socket_security_enabled_set", "mono_quarn_set_vprintf_func", "mono_quarn_string_empty_wrapper",
    "mono_quarn_g_free", "mono_quarn_array_new_2d", "mono_quarn_array_new_3d", "mono_quarn_class_get",
    "mono_quarn_class_is_interface", "mono_quarn_class_is_abstract", "quarn_mono_method_is_generic",
    "quarn_mono_method_is_inflated", "quarn_mono_reflection_method_get_method",
    "mono_quarn_loader_get_last_error_and_error_prepare_exception", "mono_quarn_liveness_calculation_begin",
    "mono_quarn_liveness_calculation_end", "mono_quarn_liveness_calculation_from_root",
    "mono_quarn_liveness_calculation_from_statics", "mono_quarn_liveness_stop_gc_world",
    "mono_quarn_liveness_start_gc_world", "mono_quarn_liveness_finalize", "mono_quarn_liveness_free_struct",
    "mono_quarn_capture_memory_snapshot", "mono_quarn_free_captured_memory_snapshot",
    // Debian's own, wrapped.
    "mono_gchandle_new", "mono_gchandle_new_weakref", "mono_gchandle_free", "mono_gc_collect",
    "mono_assembly_loaded", "mono_thread_current"};
} // namespace

TEST_F(RuntimeShimTest, TheShimDefinesWhatDebianLacksAndForwardsTheRest)
{
    void* debian = dlopen(QUARN_DEBIAN_MONO_RUNTIME, RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(nullptr, debian);
    for (const char* name : kShimDefinedNames)
    {
        Dl_info info;
        void* symbol = dlsym(GetScriptingRuntimeLibrary(), name);
        ASSERT_NE(nullptr, symbol) << name;
        ASSERT_NE(0, dladdr(symbol, &info)) << name;
        EXPECT_NE(nullptr, strstr(info.dli_fname, "libmonobdwgc-2.0.so")) << name << " from " << info.dli_fname;
    }
    Dl_info info;
    ASSERT_NE(0, dladdr(dlsym(GetScriptingRuntimeLibrary(), "mono_domain_get"), &info));
    EXPECT_NE(nullptr, strstr(info.dli_fname, "libmonoboehm-2.0.so.1"));
    for (int i = 0; i < 46; ++i)
        EXPECT_EQ(nullptr, dlsym(debian, kShimDefinedNames[i])) << kShimDefinedNames[i];
    dlclose(debian);
}

TEST_F(RuntimeShimTest, EffectlessSettersOnlyRecord)
{
    struct Case
    {
        const char* name;
        intptr_t value;
    };
    mono_verifier_set_mode(3);
    mono_security_set_mode(4);
    mono_runtime_unhandled_exception_policy_set(1);
    mono_quarn_socket_security_enabled_set(1);
    mono_thread_pool_cleanup();
    mono_threads_set_shutting_down();
    mono_thread_suspend_all_other_threads();
    const Case cases[] = {{"mono_verifier_set_mode", 3}, {"mono_security_set_mode", 4},
        {"mono_runtime_unhandled_exception_policy_set", 1}, {"mono_quarn_socket_security_enabled_set", 1},
        {"mono_thread_pool_cleanup", 1}, {"mono_threads_set_shutting_down", 1},
        {"mono_thread_suspend_all_other_threads", 1}};
    for (const Case& c : cases)
    {
        intptr_t value = -1;
        EXPECT_TRUE(Recorded(c.name, &value)) << c.name;
        EXPECT_EQ(c.value, value) << c.name;
    }
    intptr_t text = 0;
    ASSERT_TRUE(Recorded("mono_quarn_set_embeddinghostname", &text));
    EXPECT_STREQ("Quarn", reinterpret_cast<const char*>(text));
    ASSERT_TRUE(Recorded("mono_quarn_set_data_dir", &text));
    EXPECT_EQ(TestDataFolder() + "/Managed", reinterpret_cast<const char*>(text));
    mono_verifier_set_mode(0);
    mono_security_set_mode(0);
    mono_runtime_unhandled_exception_policy_set(0);
    mono_quarn_socket_security_enabled_set(0);
}

TEST_F(RuntimeShimTest, ClassQueriesOverDebiansInterface)
{
    struct Case
    {
        const char* name;
        bool blittable;
    };
    for (const Case c : {Case{"Blittable", true}, Case{"NotBlittableReference", false},
             Case{"NotBlittableBoolean", false}, Case{"Colour", true}, Case{"Thing", true}, Case{"Wrapper", true}})
        EXPECT_EQ(c.blittable, mono_class_is_blittable(TestClass(c.name)) != 0) << c.name;
    EXPECT_FALSE(mono_class_is_blittable(CoreClass("System", "String")));
    EXPECT_EQ(-1, mono_class_get_userdata_offset());
    MonoClass* generic = TestClass("Generic`1");
    ASSERT_NE(nullptr, generic);
    EXPECT_TRUE(mono_class_is_generic(generic));
    EXPECT_FALSE(mono_class_is_inflated(generic));
    EXPECT_FALSE(mono_class_is_generic(TestClass("Thing")));
    EXPECT_TRUE(mono_quarn_class_is_interface(TestClass("IThing")));
    EXPECT_TRUE(mono_quarn_class_is_abstract(TestClass("AbstractThing")));
    EXPECT_TRUE(mono_quarn_class_is_abstract(TestClass("IThing")));
    EXPECT_EQ(TestClass("Thing"), mono_quarn_class_get(mono_class_get_image(TestClass("Thing")),
                                      mono_class_get_type_token(TestClass("Thing"))));

    MonoMethod* genericMethod = nullptr;
    void* iterator = nullptr;
    while (MonoMethod* method = mono_class_get_methods(TestClass("Derived"), &iterator))
        if (strcmp(mono_method_get_name(method), "Generic") == 0)
            genericMethod = method;
    ASSERT_NE(nullptr, genericMethod);
    EXPECT_TRUE(quarn_mono_method_is_generic(genericMethod));
    EXPECT_FALSE(quarn_mono_method_is_inflated(genericMethod));
    MonoMethod* plain = scripting::FindMethod(TestClass("Derived"), "Add", 2);
    EXPECT_FALSE(quarn_mono_method_is_generic(plain));
    EXPECT_FALSE(quarn_mono_method_is_inflated(plain));
    MonoClass* listOfInt = scripting::GetFieldClass(scripting::GetClassField(TestClass("Derived"), "list"));
    EXPECT_TRUE(quarn_mono_method_is_inflated(scripting::FindMethod(listOfInt, "Add", 1)));
    EXPECT_EQ(plain, quarn_mono_reflection_method_get_method(mono_method_get_object(mono_domain_get(), plain, nullptr)));
}

// The side table only keys on the class address, so plain addresses stand in for classes;
// enough of them to make the table grow several times.
TEST_F(RuntimeShimTest, ClassUserDataSurvivesTheTableGrowing)
{
    static char classes[1500];
    auto klass = [](size_t i) { return reinterpret_cast<MonoClass*>(&classes[i]); };
    EXPECT_EQ(nullptr, mono_class_get_userdata(klass(0)));
    for (size_t i = 0; i < sizeof(classes); ++i)
        mono_class_set_userdata(klass(i), &classes[sizeof(classes) - 1 - i]);
    mono_class_set_userdata(klass(7), nullptr);
    mono_class_set_userdata(klass(9), &classes[0]);
    size_t wrong = 0;
    for (size_t i = 0; i < sizeof(classes); ++i)
    {
        void* expected = i == 7 ? nullptr : i == 9 ? &classes[0] : &classes[sizeof(classes) - 1 - i];
        wrong += mono_class_get_userdata(klass(i)) != expected ? 1 : 0;
    }
    EXPECT_EQ(0u, wrong);
    EXPECT_EQ(nullptr, mono_class_get_userdata(nullptr));
}

// Readers take no lock: while one thread fills the table (growing it), another reads
// and must only ever see nothing yet or the value stored.
TEST_F(RuntimeShimTest, ClassUserDataReadsWhileAnotherThreadStores)
{
    static char classes[3000];
    auto klass = [](size_t i) { return reinterpret_cast<MonoClass*>(&classes[i]); };
    std::atomic<bool> finished{false};
    std::atomic<size_t> wrong{0};
    std::thread reader([&] {
        while (!finished.load(std::memory_order_acquire))
            for (size_t i = 0; i < sizeof(classes); i += 7)
            {
                void* seen = mono_class_get_userdata(klass(i));
                if (seen != nullptr && seen != &classes[sizeof(classes) - 1 - i])
                    wrong.fetch_add(1);
            }
    });
    for (size_t i = 0; i < sizeof(classes); ++i)
        mono_class_set_userdata(klass(i), &classes[sizeof(classes) - 1 - i]);
    finished.store(true, std::memory_order_release);
    reader.join();
    EXPECT_EQ(0u, wrong.load());
    EXPECT_EQ(&classes[0], mono_class_get_userdata(klass(sizeof(classes) - 1)));
}

TEST_F(RuntimeShimTest, AssemblyNamesHandlesStringsArraysAndErrors)
{
    alignas(16) unsigned char name[256] = {};
    MonoAssemblyName* parsed = reinterpret_cast<MonoAssemblyName*>(name);
    ASSERT_TRUE(mono_assembly_name_parse("mscorlib", parsed));
    MonoAssembly* corlib = mono_assembly_loaded(parsed);
    ASSERT_NE(nullptr, corlib);
    EXPECT_EQ(mono_get_corlib(), mono_assembly_get_image(corlib));
    ASSERT_TRUE(mono_assembly_name_parse("NotLoadedAnywhere", parsed));
    EXPECT_EQ(nullptr, mono_assembly_loaded(parsed));

    MonoObject* object = reinterpret_cast<MonoObject*>(scripting::CreateObject(TestClass("Thing")));
    const uint32_t strong = mono_gchandle_new(object, 1);
    const uint32_t weak = mono_gchandle_new_weakref(object, 1);
    EXPECT_TRUE(mono_gchandle_is_in_domain(strong, mono_domain_get()));
    EXPECT_TRUE(mono_gchandle_is_in_domain(weak, mono_domain_get()));
    EXPECT_FALSE(mono_gchandle_is_in_domain(strong, reinterpret_cast<MonoDomain*>(uintptr_t(16))));
    mono_gchandle_free(strong);
    mono_gchandle_free(weak);

    EXPECT_EQ(mono_quarn_string_empty_wrapper(), mono_quarn_string_empty_wrapper());
    EXPECT_EQ(0, scripting::GetStringLength(reinterpret_cast<ManagedStringPtr>(mono_quarn_string_empty_wrapper())));
    mono_quarn_g_free(mono_string_to_utf8(mono_string_new_wrapper("freed by the runtime")));

    MonoException* loaderError = mono_quarn_loader_get_last_error_and_error_prepare_exception();
    ASSERT_NE(nullptr, loaderError);
    EXPECT_STREQ("TypeLoadException", mono_class_get_name(mono_object_get_class(reinterpret_cast<MonoObject*>(loaderError))));
    EXPECT_EQ(nullptr, mono_quarn_capture_memory_snapshot());
    mono_quarn_free_captured_memory_snapshot(nullptr);

    // A NUL-separated list reaches Debian's ':'-separated form: assemblies still load.
    const std::string managed = TestDataFolder() + "/Managed";
    std::string buffer = "/nonexistent";
    buffer.push_back('\0');
    buffer += managed;
    buffer.push_back('\0');
    buffer.push_back('\0');
    mono_set_assemblies_path_null_separated(buffer.c_str());
    alignas(16) unsigned char testName[256] = {};
    ASSERT_TRUE(mono_assembly_name_parse("QuarnTests", reinterpret_cast<MonoAssemblyName*>(testName)));
    EXPECT_NE(nullptr, mono_assembly_loaded(reinterpret_cast<MonoAssemblyName*>(testName)));
}
