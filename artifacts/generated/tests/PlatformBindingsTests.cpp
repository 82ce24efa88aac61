// The Android Java bridge and Windows speech: never registered in this player, so a
// script calling them fails; what their registration functions would register; and
// the neutral answers of their bodies (PlatformProbe.cs).
//
// The registration functions register their names with the runtime for real, so the
// script call is made before they run (tests of one suite run in declaration order).
#include "Runtime/Mono/tests/TestRuntime.h"
#include "artifacts/generated/tests/BindingProbeAssemblies.h"
#include "artifacts/generated/tests/RegistrationRecording.h"

#include "Runtime/Mono/ManagedMethodCall.h"
#include "Runtime/Mono/ScriptingAPI.h"
#include "Runtime/Mono/ScriptingLookup.h"
#include "Runtime/Mono/RegisterAllInternalCalls.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

// These signatures are written out by hand, so a change to one of the definitions has to be
// repeated here.
void RegisterAndroidJNIBindings();
void RegisterWindowsSpeechBindings();
void RegisterTangoBindings();
void RegisterMeshReconstructionServerEarlierBindings();
void RegisterHolographicSettingsBindings();
void RegisterHolographicSettingsBindingsTwin();
// The result is the address of a class slot and not the class itself, so a non-null result can
// still hold a null class.
ManagedClassPtr* GetVisionUtilityClass();

namespace
{
// Counts the raw registrations, repeats included, which the map below can't show. The next call of
// PlatformRegistrationsOf overwrites it, so read it before recording another function.
size_t s_PlatformRegistrations = 0;

// The names one registration function registers, with their functions (the count of
// its registrations in s_PlatformRegistrations).
std::map<std::string, const void*> PlatformRegistrationsOf(void (*registration)())
{
    // The recorded list keeps repeats and the map folds them. A name registered twice adds 2 to
    // the count but gives one entry, so comparing the two sizes reveals it.
    const std::vector<std::pair<std::string, const void*>> recorded = RecordRegistrations(registration);
    s_PlatformRegistrations = recorded.size();
    std::map<std::string, const void*> registered;
    // For a repeated name the function registered last stays in the map.
    for (const auto& [name, function] : recorded)
        registered[name] = function;
    return registered;
}

// Runs a probe method without arguments and returns its text. Failures come back as fixed texts
// too, so a caller needs one string comparison and a mismatch prints what went wrong.
std::string CallPlatformProbe(const char* method)
{
    // Looked up before anything is loaded: another test of this binary may already have loaded the
    // probe assembly, and then the block below is skipped.
    ManagedClassPtr klass = scripting::FindClass("BindingProbe.dll", "QuarnTests", "PlatformProbe");
    if (klass == nullptr && EnsureTestRuntime())
    {
        EnsureTestTypes();
        LoadBindingProbeAssemblies();
        klass = scripting::FindClass("BindingProbe.dll", "QuarnTests", "PlatformProbe");
    }
    if (klass == nullptr)
        return "no probe class";
    ManagedMethodCall call;
    call.ConstructForMethodByName(klass, method);
    ManagedObjectPtr exception = nullptr;
    const EngineString result = call.InvokeReturningString(&exception);
    // "exception" stands for one that escaped the probe method; those it catches itself appear as
    // class names in its text. The returned string is built from the characters while result still
    // exists.
    return exception != nullptr ? "exception" : result.c_str();
}

// "prefix" followed by each space-separated method name.
std::set<std::string> PlatformNames(const std::string& prefix, const char* methods)
{
    std::set<std::string> names;
    std::istringstream words(methods);
    // Extraction skips any run of blanks, so the trailing blanks in the split literals do no harm.
    // A missing blank between two pieces would fuse two names into one.
    for (std::string word; words >> word;)
        names.insert(prefix + word);
    return names;
}

// The player's whole table is registered (the core bindings tests count that none of
// these names is in it): a script's call still finds no native function.
TEST(PlatformBindings, ScriptsCallingTheJavaBridgeOrSpeechFailAsUnresolved)
{
    ASSERT_TRUE(EnsureTestRuntime());
    RegisterAllInternalCalls();
    // Two class names, and not the text "exception", mean that the probe method caught both
    // failures itself and went on after the first.
    EXPECT_EQ(CallPlatformProbe("CallTheBridges"), "System.MissingMethodException|System.MissingMethodException");
}

// Builds the two expected name sets by hand, then runs both registration functions under the
// recorder and compares names, counts and function pointers.
TEST(PlatformBindings, TheRegistrationFunctionsListExactlyTheBridgeAndSpeechCalls)
{
    ASSERT_TRUE(EnsureTestRuntime());
    // Three helper names here and the 143 bridge names inserted below make the 146 that the Java
    // registration function has to produce.
    std::set<std::string> expected = PlatformNames("QuarnEngine.AndroidJNIHelper::", "get_debug set_debug INTERNAL_CALL_CreateJavaProxy");
    const std::set<std::string> bridge = PlatformNames("QuarnEngine.AndroidJNI::",
        "AttachCurrentThread DetachCurrentThread GetVersion IsAssignableFrom Throw ThrowNew PushLocalFrame IsSameObject "
        "EnsureLocalCapacity IsInstanceOf GetStringUTFLength GetStringUTFChars CallStringMethod CallIntMethod CallBooleanMethod "
        "CallShortMethod CallByteMethod CallCharMethod CallLongMethod GetStringField GetBooleanField GetByteField GetCharField "
        "GetShortField GetIntField GetLongField CallStaticStringMethod CallStaticIntMethod CallStaticBooleanMethod "
        "CallStaticShortMethod CallStaticByteMethod CallStaticCharMethod CallStaticLongMethod GetStaticStringField "
        "GetStaticBooleanField GetStaticByteField GetStaticCharField GetStaticShortField GetStaticIntField GetStaticLongField "
        "FromBooleanArray FromByteArray FromCharArray FromShortArray FromIntArray FromLongArray FromFloatArray FromDoubleArray "
        "FromObjectArray GetArrayLength GetBooleanArrayElement GetByteArrayElement GetCharArrayElement GetShortArrayElement "
        "GetIntArrayElement GetLongArrayElement "
        "CallFloatMethod CallDoubleMethod GetFloatField GetDoubleField CallStaticFloatMethod CallStaticDoubleMethod "
        "GetStaticFloatField GetStaticDoubleField GetFloatArrayElement GetDoubleArrayElement "
        "INTERNAL_CALL_FindClass INTERNAL_CALL_FromReflectedMethod INTERNAL_CALL_FromReflectedField INTERNAL_CALL_ToReflectedMethod "
        "INTERNAL_CALL_ToReflectedField INTERNAL_CALL_GetSuperclass INTERNAL_CALL_ExceptionOccurred INTERNAL_CALL_PopLocalFrame "
        "INTERNAL_CALL_NewGlobalRef INTERNAL_CALL_NewLocalRef INTERNAL_CALL_AllocObject INTERNAL_CALL_NewObject "
        "INTERNAL_CALL_GetObjectClass INTERNAL_CALL_GetMethodID INTERNAL_CALL_GetFieldID INTERNAL_CALL_GetStaticMethodID "
        "INTERNAL_CALL_GetStaticFieldID INTERNAL_CALL_NewStringUTF INTERNAL_CALL_CallObjectMethod INTERNAL_CALL_GetObjectField "
        "INTERNAL_CALL_CallStaticObjectMethod INTERNAL_CALL_GetStaticObjectField INTERNAL_CALL_ToBooleanArray "
        "INTERNAL_CALL_ToByteArray INTERNAL_CALL_ToCharArray INTERNAL_CALL_ToShortArray INTERNAL_CALL_ToIntArray "
        "INTERNAL_CALL_ToLongArray INTERNAL_CALL_ToFloatArray INTERNAL_CALL_ToDoubleArray INTERNAL_CALL_ToObjectArray "
        "INTERNAL_CALL_NewBooleanArray INTERNAL_CALL_NewByteArray INTERNAL_CALL_NewCharArray INTERNAL_CALL_NewShortArray "
        "INTERNAL_CALL_NewIntArray INTERNAL_CALL_NewLongArray INTERNAL_CALL_NewFloatArray INTERNAL_CALL_NewDoubleArray "
        "INTERNAL_CALL_NewObjectArray INTERNAL_CALL_GetObjectArrayElement "
        "ExceptionDescribe ExceptionClear FatalError DeleteGlobalRef DeleteLocalRef CallVoidMethod CallStaticVoidMethod "
        "SetStringField SetObjectField SetBooleanField SetByteField SetCharField SetShortField SetIntField SetLongField "
        "SetFloatField SetDoubleField SetStaticStringField SetStaticObjectField SetStaticBooleanField SetStaticByteField "
        "SetStaticCharField SetStaticShortField SetStaticIntField SetStaticLongField SetStaticFloatField SetStaticDoubleField "
        "SetBooleanArrayElement SetByteArrayElement SetCharArrayElement SetShortArrayElement SetIntArrayElement "
        "SetLongArrayElement SetFloatArrayElement SetDoubleArrayElement SetObjectArrayElement");
    // Checks the hand-written list before it is used: a name typed twice would vanish in the set
    // and two fused names would count as one, and either changes the size.
    ASSERT_EQ(bridge.size(), 143u);
    expected.insert(bridge.begin(), bridge.end());

    std::set<std::string> speech = PlatformNames("QuarnEngine.Windows.Speech.PhraseRecognitionSystem::", "get_isSupported get_Status Restart Shutdown");
    for (const std::string& name : PlatformNames("QuarnEngine.Windows.Speech.PhraseRecognizer::",
             "INTERNAL_CALL_CreateFromKeywords INTERNAL_CALL_CreateFromGrammarFile Start_Internal Stop_Internal Destroy "
             "DestroyThreaded IsRunning_Internal"))
        speech.insert(name);
    for (const std::string& name : PlatformNames("QuarnEngine.Windows.Speech.DictationRecognizer::",
             "INTERNAL_CALL_Create Start Stop Destroy DestroyThreaded GetStatus GetAutoSilenceTimeoutSeconds "
             "GetInitialSilenceTimeoutSeconds SetAutoSilenceTimeoutSeconds SetInitialSilenceTimeoutSeconds"))
        speech.insert(name);
    // 4 system names, 7 of the phrase recognizer and 10 of the dictation recognizer make 21.
    ASSERT_EQ(speech.size(), 21u);

    const struct
    {
        void (*registration)();
        const std::set<std::string>* names;
    } cases[] = {{RegisterAndroidJNIBindings, &expected}, {RegisterWindowsSpeechBindings, &speech}};
    for (const auto& c : cases)
    {
        const std::map<std::string, const void*> registered = PlatformRegistrationsOf(c.registration);
        // Together with the set comparison below, this proves that no name is registered twice.
        // With one of the 21 speech names repeated, the sets would still be equal but the count
        // would be 22.
        EXPECT_EQ(s_PlatformRegistrations, c.names->size()) << "each name once";
        std::set<std::string> names;
        for (const auto& [name, function] : registered)
        {
            names.insert(name);
            EXPECT_NE(function, nullptr) << name;
        }
        // Set equality fails for a missing name as well as for an extra one, so a new binding has
        // to be added to the lists above.
        EXPECT_EQ(names, *c.names);
    }
}

// A sample of each result kind: 0, false and null; 0.0; a null handle written over
// what the caller's storage held; nothing (the call returns).
TEST(PlatformBindings, BodiesAnswerTheirNeutralValues)
{
    ASSERT_TRUE(EnsureTestRuntime());
    // The bodies are called through the recorded pointers, not from a script, so the answers
    // checked below are those of the native functions alone.
    std::map<std::string, const void*> calls = PlatformRegistrationsOf(RegisterAndroidJNIBindings);
    const std::map<std::string, const void*> speech = PlatformRegistrationsOf(RegisterWindowsSpeechBindings);
    // The two maps share no key, since their names start with different namespaces; on a clash
    // insert would keep the entry of the Java bridge.
    calls.insert(speech.begin(), speech.end());
    // Takes the full registered name, class included. The recorder keeps const pointers, and const
    // is removed here so that a call below needs one cast to its signature.
    auto call = [&](const char* name) {
        const auto found = calls.find(name);
        return found != calls.end() ? const_cast<void*>(found->second) : nullptr;
    };
    // An arbitrary non-null value that points at no object, so the checks hold only while the
    // bodies don't follow their handles. It also fills the output storage further down, where a
    // null afterwards must have been written by the call.
    void* const handle = reinterpret_cast<void*>(uintptr_t(0x1234));

    // The recorded pointers carry no type, so the compiler can't compare these casts with the
    // bodies. A changed parameter or return type in a binding has to be repeated in its cast.
    EXPECT_EQ(reinterpret_cast<int32_t (*)()>(call("QuarnEngine.AndroidJNI::GetVersion"))(), 0);
    // The same handle is passed twice and the answer is still false: the body gives a fixed answer
    // and compares nothing.
    EXPECT_FALSE(reinterpret_cast<bool (*)(void*, void*)>(call("QuarnEngine.AndroidJNI::IsSameObject"))(handle, handle));
    EXPECT_FALSE(reinterpret_cast<bool (*)()>(call("QuarnEngine.AndroidJNIHelper::get_debug"))());
    EXPECT_EQ(reinterpret_cast<ManagedStringPtr (*)(void*)>(call("QuarnEngine.AndroidJNI::GetStringUTFChars"))(handle), nullptr);
    EXPECT_EQ(reinterpret_cast<int64_t (*)(void*, void*, ManagedArrayPtr)>(call("QuarnEngine.AndroidJNI::CallStaticLongMethod"))(handle, handle, nullptr), 0);
    EXPECT_EQ(reinterpret_cast<ManagedArrayPtr (*)(void*)>(call("QuarnEngine.AndroidJNI::FromIntArray"))(handle), nullptr);
    EXPECT_FALSE(reinterpret_cast<bool (*)()>(call("QuarnEngine.Windows.Speech.PhraseRecognitionSystem::get_isSupported"))());
    EXPECT_EQ(reinterpret_cast<int32_t (*)(void*)>(call("QuarnEngine.Windows.Speech.DictationRecognizer::GetStatus"))(handle), 0);

    // Floating-point results are sampled apart from the integer ones because the return type
    // decides how a result is handed back to the caller.
    EXPECT_EQ(reinterpret_cast<double (*)(void*, void*)>(call("QuarnEngine.AndroidJNI::GetStaticDoubleField"))(handle, handle), 0.0);
    EXPECT_EQ(reinterpret_cast<float (*)(void*, int32_t)>(call("QuarnEngine.AndroidJNI::GetFloatArrayElement"))(handle, 3), 0.0f);
    EXPECT_EQ(reinterpret_cast<float (*)(void*)>(call("QuarnEngine.Windows.Speech.DictationRecognizer::GetAutoSilenceTimeoutSeconds"))(handle), 0.0f);

    void* out = handle;
    reinterpret_cast<void (*)(ManagedStringPtr, void**)>(call("QuarnEngine.AndroidJNI::INTERNAL_CALL_FindClass"))(nullptr, &out);
    EXPECT_EQ(out, nullptr);
    // The call before has set out to null, so it is filled again; without this the next check
    // would pass even if the body wrote nothing.
    out = handle;
    // A length of 2 and non-null handles still give a null array, so the answer doesn't depend on
    // the arguments.
    reinterpret_cast<void (*)(int32_t, void*, void*, void**)>(call("QuarnEngine.AndroidJNI::INTERNAL_CALL_NewObjectArray"))(2, handle, handle, &out);
    EXPECT_EQ(out, nullptr);
    out = handle;
    reinterpret_cast<void (*)(ManagedObjectPtr, void**)>(call("QuarnEngine.AndroidJNIHelper::INTERNAL_CALL_CreateJavaProxy"))(nullptr, &out);
    EXPECT_EQ(out, nullptr);
    out = handle;
    reinterpret_cast<void (*)(ManagedObjectPtr, int32_t, int32_t, void**)>(call("QuarnEngine.Windows.Speech.DictationRecognizer::INTERNAL_CALL_Create"))(
        nullptr, 1, 0, &out);
    EXPECT_EQ(out, nullptr);

    // Setters have no result to compare; the check is that they return when given handles that
    // point at nothing.
    reinterpret_cast<void (*)(void*, void*, int32_t)>(call("QuarnEngine.AndroidJNI::SetIntField"))(handle, handle, 7);
    reinterpret_cast<void (*)(void*, float)>(call("QuarnEngine.Windows.Speech.DictationRecognizer::SetInitialSilenceTimeoutSeconds"))(handle, 2.0f);
}

// The XR module's registrations (no caller in this player) and their fixed answers:
// the device's frame reads 11, every "TryGet" fails, content protection stays off.
TEST(PlatformBindings, TangoAndHolographicCallsAnswerTheirFixedValues)
{
    ASSERT_TRUE(EnsureTestRuntime());
    const std::map<std::string, const void*> tango = PlatformRegistrationsOf(RegisterTangoBindings);
    EXPECT_EQ(tango.size(), 31u);
    // The same number as the map's size, so no name is registered twice. It has to be read before
    // the next loop, whose recording replaces the count.
    EXPECT_EQ(s_PlatformRegistrations, 31u);
    for (const auto& [name, function] : PlatformRegistrationsOf(RegisterMeshReconstructionServerEarlierBindings))
    {
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test: 0 when the name begins with the class, npos otherwise.
        EXPECT_EQ(name.rfind("QuarnEngine.XR.Tango.MeshReconstructionServer::", 0), 0u) << name;
        EXPECT_TRUE(tango.count(name)) << name;
    }
    // The loop's range is evaluated once, so the count is that of the single recording above: nine
    // registrations, whose names the Tango list holds as well.
    EXPECT_EQ(s_PlatformRegistrations, 9u);
    // Adds the namespace, so callers pass the class and method alone, such as
    // "TangoDevice::get_baseCoordinateFrame".
    auto tangoCall = [&](const char* method) {
        const auto found = tango.find(std::string("QuarnEngine.XR.Tango.") + method);
        return found != tango.end() ? const_cast<void*>(found->second) : nullptr;
    };
    EXPECT_EQ(reinterpret_cast<int32_t (*)()>(tangoCall("TangoDevice::get_baseCoordinateFrame"))(), 11);
    // Setting 3 between two reads shows that the setter doesn't change the answer: both reads give
    // 11.
    reinterpret_cast<void (*)(int32_t)>(tangoCall("TangoDevice::set_baseCoordinateFrame"))(3);
    EXPECT_EQ(reinterpret_cast<int32_t (*)()>(tangoCall("TangoDevice::get_baseCoordinateFrame"))(), 11);
    float fov = 1.0f;
    EXPECT_FALSE(reinterpret_cast<bool (*)(float*)>(tangoCall("TangoDevice::TryGetHorizontalFov"))(&fov));
    EXPECT_FALSE(reinterpret_cast<bool (*)(float*)>(tangoCall("TangoDevice::TryGetVerticalFov"))(&fov));
    // Null outputs are acceptable here only as long as the body fails without writing through
    // them.
    EXPECT_FALSE(reinterpret_cast<bool (*)(ManagedObjectPtr, int32_t*, double*)>(tangoCall("TangoDevice::TryGetLatestPointCloudInternal"))(
        nullptr, nullptr, nullptr));
    EXPECT_FALSE(reinterpret_cast<bool (*)(ManagedObjectPtr, void*)>(tangoCall("TangoDevice::TryGetLatestImageDataInternal"))(nullptr, nullptr));
    EXPECT_FALSE(reinterpret_cast<bool (*)(double, int32_t, int32_t, void*)>(tangoCall("TangoInputTracking::Internal_TryGetPoseAtTime"))(
        0.0, 0, 0, nullptr));

    // Both functions are recorded separately, so the bodies each one registers are checked even
    // though the names are the same.
    for (void (*registration)() : {RegisterHolographicSettingsBindings, RegisterHolographicSettingsBindingsTwin})
    {
        const std::map<std::string, const void*> holographic = PlatformRegistrationsOf(registration);
        // Asserted before the lookups below, where at() throws when a name is missing.
        ASSERT_EQ(holographic.size(), 2u);
        const char* const prefix = "QuarnEngine.XR.WSA.HolographicSettings::";
        // Switched on before it is read: a false answer without this step could be just the
        // initial state.
        reinterpret_cast<void (*)(bool)>(const_cast<void*>(holographic.at(std::string(prefix) + "set_IsContentProtectionEnabled")))(true);
        EXPECT_FALSE(reinterpret_cast<bool (*)()>(const_cast<void*>(holographic.at(std::string(prefix) + "get_IsContentProtectionEnabled")))());
    }

    // The accessibility lookup: one table, made on first use and kept; this player has
    // no accessibility assembly, so its entry is null.
    ManagedClassPtr* const vision = GetVisionUtilityClass();
    // An assertion and not an expectation, because the next line dereferences the pointer.
    ASSERT_NE(vision, nullptr);
    EXPECT_EQ(*vision, nullptr);
    EXPECT_EQ(GetVisionUtilityClass(), vision);
}
} // namespace
