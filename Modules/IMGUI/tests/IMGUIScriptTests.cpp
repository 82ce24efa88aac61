// The script calls through the project's assembly under the real scripting runtime.

#include "Modules/IMGUI/tests/IMGUITestSupport.h"

#include "Modules/TextRendering/Font.h"
#include "Modules/TextRendering/FontCore.h"
#include "Modules/TextRendering/TextRenderingModule.h"
#include "Runtime/IMGUI/GUIStyle.h"
#include "Modules/IMGUI/GUIStyleDrawing.h"
#include "Modules/IMGUI/GUIStyleFonts.h"
#include "Modules/IMGUI/IMGUIManagedMethods.h"
#include "Modules/IMGUI/IMGUIModule.h"
#include "Runtime/Mono/ManagedMethodCall.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/RegisterAllInternalCalls.h"
#include "Runtime/Mono/ScriptingLookup.h"
#include "Runtime/Mono/tests/TestRuntime.h"
#include "Runtime/Mono/serialization/ManagedFieldSerialization.h"
#include "Runtime/files/VirtualFileSystem.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/IMGUI/GUIModuleInterface.h"
#include "Runtime/objects/ComponentAdding.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/GameObjectUtility.h"
#include "Runtime/objects/ModuleInterfaces.h"
#include "Runtime/objects/StoredObjectAccess.h"
#include "Runtime/services/loop/TextRenderingModuleInterface.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace
{
// Set once when the runtime comes up; the class that Probe calls into unless it is given another.
ManagedClassPtr s_Probe = nullptr;
// In registration order and with duplicates kept, which the test of the tables needs for its
// once-only and first-name checks.
std::vector<std::string> s_Names;
// Native entry points by full name, such as "QuarnEngine.GUIStyle::Init". Looking up an unknown
// name with [] adds a null entry, so the tests check for null before they call.
std::map<std::string, const void*> s_Functions;

// Brings the runtime up once for the process and remembers the outcome, so later tests get the
// first answer without registering or loading anything again.
bool EnsureIMGUIScriptRuntime()
{
    // 0 is not tried yet, 1 is ready, 2 is failed.
    static int s_State = 0;
    if (s_State != 0)
        return s_State == 1;
    // Set to failed before the work starts, so each early return below leaves a failure behind and
    // later calls do not retry on a half-built runtime.
    s_State = 2;
    if (!EnsureTestRuntime())
        return false;
    // Done before the observer is installed, so the recorded names are those of
    // RegisterIMGUIInternalCalls and not of these calls.
    RegisterAllInternalCalls();
    scripting::SetInternalCallRegistrationObserver([](const char* name, const void* function) {
        s_Names.push_back(name);
        s_Functions[name] = function;
    });
    RegisterIMGUIInternalCalls();
    // Taken out at once, so registrations made later do not add to the names counted by the tests.
    scripting::SetInternalCallRegistrationObserver(nullptr);
    // Must come before the load, since the assemblies are given by bare file name.
    VirtualFileSystem::SetCurrentDirectory(TestDataFolder().c_str());
    MonoManager* manager =
        MakeTestMonoManager({"QuarnEngine.UIModule.dll", "QuarnEngine.TextRenderingModule.dll", "QuarnEngine.IMGUIModule.dll"}, "IMGUIProbe.dll", false);
    if (manager->ReloadAssembly() != 0)
    {
        ADD_FAILURE() << "the GUI test assemblies did not load";
        return false;
    }
    // Needs the loaded assemblies. A missing class counts as failure as well, so s_Probe is
    // non-null whenever this function returns true.
    s_Probe = scripting::FindClass("IMGUIProbe.dll", "QuarnTests", "IMGUIProbe");
    s_State = s_Probe != nullptr ? 1 : 2;
    return s_State == 1;
}

// Runs a probe method without arguments and returns its text, by convention several results joined
// with '|'. An exception that leaves the method becomes the text "exception", which makes the
// comparison in the test fail instead of stopping the run.
std::string Probe(const char* method, ManagedClassPtr klass = nullptr)
{
    ManagedMethodCall call;
    call.ConstructForMethodByName(klass != nullptr ? klass : s_Probe, method);
    ManagedObjectPtr exception = nullptr;
    const EngineString result = call.InvokeReturningString(&exception);
    // The characters are copied into the returned string before result is destroyed. The copy ends
    // at the first NUL, so texts that contain one have to be compared on the script side.
    return exception != nullptr ? "exception" : result.c_str();
}

class IMGUIScriptTest : public IMGUITest
{
protected:
    void SetUp() override
    {
        IMGUITest::SetUp();
        // A fatal failure in SetUp keeps the test body from running, so the bodies can rely on
        // s_Probe and the recorded functions.
        ASSERT_TRUE(EnsureIMGUIScriptRuntime());
    }
};
} // namespace

TEST_F(IMGUIScriptTest, EveryTableIsRegisteredOnceWithItsCount)
{
    std::map<std::string, int> perClass;
    std::map<std::string, int> seen;
    for (const std::string& name : s_Names)
    {
        // The class is the part before "::", so "QuarnEngine.Event::Init" counts for
        // "QuarnEngine.Event".
        perClass[name.substr(0, name.find("::"))]++;
        seen[name]++;
    }
    for (const auto& entry : seen)
        EXPECT_EQ(entry.second, 1) << entry.first;
    // These are exact counts: adding or removing an internal call means changing the number of its
    // class here.
    EXPECT_EQ(perClass["QuarnEngine.Event"], 33);
    EXPECT_EQ(perClass["QuarnEngine.GUIStyle"] + perClass["QuarnEngine.GUIStyleState"], 61);
    // The GUIUtility and GUIClip table, plus the three container calls of GUIUtility.
    EXPECT_EQ(perClass["QuarnEngine.GUIUtility"] + perClass["QuarnEngine.GUIClip"], 48 + 3);
    EXPECT_EQ(perClass["QuarnEngine.StylePainter"], 7);
    EXPECT_EQ(perClass["QuarnEngine.GUISettings"], 1);
    EXPECT_EQ(perClass["QuarnEngine.GUI"], 36);
    EXPECT_EQ(perClass["QuarnEngine.GUILayoutUtility"], 3);
    EXPECT_EQ(perClass["QuarnEngine.ObjectGUIState"], 2);
    // Also fixes the order: the event table is registered first.
    EXPECT_EQ(s_Names.front(), "QuarnEngine.Event::Init");
}

TEST_F(IMGUIScriptTest, EveryManagedEntryAnAssemblyLacksIsReportedInTheRecordsOrder)
{
    // The GUI module's own assembly has all thirteen. The probe's, loaded but without
    // any of them, gets one report for each but StylePainter (looked up quietly). A
    // game that does not ship the assembly hears nothing.
    const std::vector<std::string> probeReports = {
        "Unable to find method Internal_MakeMasterEventCurrent in [IMGUIProbe.dll]QuarnEngine.Event",
        "Unable to find method CallWindowDelegate in [IMGUIProbe.dll]QuarnEngine.GUI",
        "Unable to find type [IMGUIProbe.dll]QuarnEngine.GUISkin",
        "Unable to find type [IMGUIProbe.dll]QuarnEngine.GUIStyle",
        "Unable to find method GetGUITargetAttrValue in [IMGUIProbe.dll]QuarnEngine.GUITargetAttribute",
        "Unable to find method EndContainerGUIFromException in [IMGUIProbe.dll]QuarnEngine.GUIUtility",
        "Unable to find method EndGUIFromException in [IMGUIProbe.dll]QuarnEngine.GUIUtility",
        "Unable to find method ProcessEvent in [IMGUIProbe.dll]QuarnEngine.GUIUtility",
        "Unable to find method BeginGUI in [IMGUIProbe.dll]QuarnEngine.GUIUtility",
        "Unable to find method EndGUI in [IMGUIProbe.dll]QuarnEngine.GUIUtility",
        "Unable to find method RemoveCapture in [IMGUIProbe.dll]QuarnEngine.GUIUtility",
        "Unable to find method TakeCapture in [IMGUIProbe.dll]QuarnEngine.GUIUtility",
    };
    struct Case
    {
        const char* assembly;
        // How many of the thirteen entries are non-null after the lookup.
        size_t found;
        // Expected messages in the order they are logged. The probe's assembly gives twelve for
        // thirteen missing entries, as StylePainter is looked up quietly.
        std::vector<std::string> reports;
    };
    const Case cases[] = {
        {"QuarnEngine.IMGUIModule.dll", 13, {}},
        {"IMGUIProbe.dll", 0, probeReports},
        {"QuarnEngine.NotShippedModule.dll", 0, {}},
    };
    for (const Case& c : cases)
    {
        // A fresh capture for each assembly, so one case's messages are not counted in the next.
        CapturedLog log;
        IMGUIManagedMethods methods;
        LookUpIMGUIManagedMethods(methods, c.assembly);
        // Methods and classes go into one array of untyped pointers simply to count the ones
        // found; their order here does not matter.
        const void* entries[] = {methods.makeMasterEventCurrent, methods.callWindowDelegate, methods.guiSkinClass, methods.guiStyleClass,
            methods.getGUITargetAttrValue, methods.endContainerGUIFromException, methods.endGUIFromException, methods.processEvent,
            methods.beginGUI, methods.endGUI, methods.removeCapture, methods.takeCapture, methods.stylePainterClass};
        const auto found = std::count_if(std::begin(entries), std::end(entries), [](const void* entry) { return entry != nullptr; });
        EXPECT_EQ(size_t(found), c.found) << c.assembly;
        std::vector<std::string> reports;
        size_t at = 0;
        while ((at = log.Text().find("Unable to find", at)) != std::string::npos)
        {
            // A report runs to the end of its line, or to the end of the log when no line break
            // follows.
            const size_t end = log.Text().find('\n', at);
            reports.push_back(log.Text().substr(at, end == std::string::npos ? std::string::npos : end - at));
            // Steps past the start of this match; otherwise find would return the same position
            // forever.
            at += 1;
        }
        EXPECT_EQ(reports, c.reports) << c.assembly;
    }
}

TEST_F(IMGUIScriptTest, TheDeserializationGettersOfFontAndBackgroundNeverLoad)
{
    // The style's font and its state's background name a stored object that is not in
    // memory: the script getters load it, the two getters deserialization calls (on the
    // loading thread) only look in memory.
    struct Loader final : StoredObjectAccess
    {
        // Notes the id and finds nothing. Every getter therefore returns null, and the list of
        // requests is what tells a loading getter from one that looks in memory.
        Object* FindOrLoadObject(int32_t instanceID) override
        {
            requests.push_back(instanceID);
            return nullptr;
        }
        Object* FindPendingObject(int32_t) override { return nullptr; }
        Object* GetOrPreallocateObject(int32_t) override { return nullptr; }
        bool IsObjectInStream(int32_t) override { return false; }
        void DetachObjectFromStream(int32_t, int32_t) override {}
        void InstanceIDToFileReference(int32_t, LocalFileReference&) override {}
        void FileReferenceToInstanceID(const LocalFileReference&, int32_t&) override {}
        std::vector<int32_t> requests;
    } loader;
    // The registered functions are stored without a type, so these signatures must match the
    // native ones exactly for the casts below to be valid.
    typedef void (*InitFunction)(ManagedObjectPtr);
    typedef ManagedObjectPtr (*GetFunction)(ManagedObjectPtr);
    struct Case
    {
        const char* className;
        const char* getter;
        bool loads;
    };
    const Case cases[] = {
        {"GUIStyle", "QuarnEngine.GUIStyle::GetFontInternal", true},
        {"GUIStyle", "QuarnEngine.GUIStyle::GetFontInternalDuringLoadingThread", false},
        {"GUIStyleState", "QuarnEngine.GUIStyleState::GetBackgroundInternal", true},
        {"GUIStyleState", "QuarnEngine.GUIStyleState::GetBackgroundInternalFromDeserialization", false},
    };
    // Puts the previous access back on every way out, including the early return of a failed
    // ASSERT. It is declared after the loader and so destroyed before it, which keeps the global
    // from pointing at a dead object.
    struct Installed
    {
        // Initialized before the constructor body runs, so it holds the access that was installed
        // before the loader.
        StoredObjectAccess* previous = GetStoredObjectAccess();
        explicit Installed(StoredObjectAccess* access) { SetStoredObjectAccess(access); }
        ~Installed() { SetStoredObjectAccess(previous); }
    } installed(&loader);
    for (const Case& c : cases)
    {
        loader.requests.clear();
        ManagedClassPtr klass = scripting::FindClass("QuarnEngine.IMGUIModule.dll", "QuarnEngine", c.className);
        ASSERT_NE(klass, nullptr) << c.className;
        const std::string prefix = std::string("QuarnEngine.") + c.className + "::";
        const void* init = s_Functions[prefix + "Init"];
        const void* cleanup = s_Functions[prefix + "Cleanup"];
        const void* getter = s_Functions[c.getter];
        ASSERT_TRUE(init != nullptr && cleanup != nullptr && getter != nullptr) << c.getter;
        ManagedObjectPtr object = scripting::CreateObject(klass);
        // Init gives the managed object its native record, which the next line reads back and the
        // test then edits directly.
        reinterpret_cast<InitFunction>(const_cast<void*>(init))(object);
        void* native = scripting::GetWrapperNativePointer(object);
        const int32_t stored = 4000003; // a stored object's id that no object in memory has
        if (std::string(c.className) == "GUIStyle")
            static_cast<GUIStyle*>(native)->m_Font.instanceID = stored;
        else
            static_cast<GUIStyleState*>(native)->m_Background.instanceID = stored;
        EXPECT_EQ(reinterpret_cast<GetFunction>(const_cast<void*>(getter))(object), nullptr) << c.getter;
        // A loading getter asks exactly once, for this id; the other asks for nothing.
        EXPECT_EQ(loader.requests, c.loads ? std::vector<int32_t> {stored} : std::vector<int32_t> {}) << c.getter;
        // Cleanup takes the same single argument as Init, so the same function type serves for
        // both.
        reinterpret_cast<InitFunction>(const_cast<void*>(cleanup))(object);
    }
}

TEST_F(IMGUIScriptTest, APaintersTextCallsWithoutAFontLeaveTheFontToTheTextModuleOnlyForTheCaret)
{
    // A text module that remembers the fonts it was asked for and puts every caret at
    // (7, 9); no built-in GUI font exists here.
    struct FontRecorder final : TextRenderingModuleInterface
    {
        TextMeshGenerator* GetTextMeshGenerator(const UTF16String&, Font* font, int32_t, int32_t, bool, bool, float, float, float, float,
            uint32_t, int32_t, int32_t) override
        {
            fonts.push_back(font);
            // Any non-null address will do as a generator, because the overrides below ignore the
            // one they are given.
            return reinterpret_cast<TextMeshGenerator*>(&token);
        }
        Vector2f GetCursorPosition(TextMeshGenerator*, const Rectf&, int32_t) override { return Vector2f(7.0f, 9.0f); }
        int32_t GetCursorIndex(TextMeshGenerator*, const Rectf&, const Vector2f&) override { return 0; }
        void FlushTextMeshGenerators() override {}
        int32_t GetCharacterCountThatFits(Font*, const UTF16String&, int32_t, int32_t, float) override { return 0; }
        std::vector<Font*> fonts;
        char token = 0;
    } text;
    typedef void (*InitFunction)(ManagedObjectPtr);
    // Bools cross as single bytes, and rectangles, colors and the resulting position as pointers.
    typedef void (*CursorFunction)(ManagedObjectPtr, ManagedStringPtr, ManagedObjectPtr, int32_t, int32_t, int32_t, float, uint8_t,
        const Rectf*, int32_t, Vector2f*);
    typedef float (*ComputeFunction)(
        ManagedObjectPtr, ManagedStringPtr, uint8_t, ManagedObjectPtr, int32_t, int32_t, float, int32_t, uint8_t);
    typedef void (*DrawTextFunction)(ManagedObjectPtr, const Rectf*, ManagedStringPtr, ManagedObjectPtr, int32_t, int32_t, float,
        const ColorRGBA*, int32_t, uint8_t, uint8_t, int32_t);
    // Adds the class prefix and drops the const of the stored pointer, which the casts to function
    // types need. A wrong name gives null and is caught by the ASSERT below.
    const auto painterCall = [](const char* name) {
        return const_cast<void*>(s_Functions[std::string("QuarnEngine.StylePainter::") + name]);
    };
    const auto init = reinterpret_cast<InitFunction>(painterCall("Init"));
    const auto cursor = reinterpret_cast<CursorFunction>(painterCall("INTERNAL_CALL_GetCursorPosition_Internal"));
    const auto width = reinterpret_cast<ComputeFunction>(painterCall("ComputeTextWidth_Internal"));
    const auto height = reinterpret_cast<ComputeFunction>(painterCall("ComputeTextHeight_Internal"));
    const auto draw = reinterpret_cast<DrawTextFunction>(painterCall("INTERNAL_CALL_DrawText_Internal"));
    ASSERT_TRUE(init != nullptr && cursor != nullptr && width != nullptr && height != nullptr && draw != nullptr);
    // Any engine wrapper carries the painter's record in its native-pointer field.
    ManagedObjectPtr painter = scripting::CreateObject(scripting::FindClass("QuarnEngine.IMGUIModule.dll", "QuarnEngine", "GUIStyle"));
    init(painter);
    SetTextRenderingModule(&text);
    CapturedLog log;
    ManagedStringPtr string = scripting::CreateString("caret");
    const Rectf rect{0.0f, 0.0f, 100.0f, 20.0f};
    // Starts at a value the recorder does not return, so (7, 9) shows that the call wrote its
    // result.
    Vector2f caret(-1.0f, -1.0f);
    cursor(painter, string, nullptr, 0, 0, 0, 0.0f, 0, &rect, 2, &caret);
    // The caret: asked of the text module with no font (it has a built-in one of its own).
    EXPECT_EQ(caret, Vector2f(7.0f, 9.0f));
    // One entry, a null font: the caret call reached the text module and passed the missing font
    // on.
    EXPECT_EQ(text.fonts, std::vector<Font*> {nullptr});
    // Width, height and drawing: nothing is asked and nothing is drawn.
    EXPECT_EQ(width(painter, string, 1, nullptr, 0, 0, 50.0f, 0, 0), 0.0f);
    EXPECT_EQ(height(painter, string, 1, nullptr, 0, 0, 50.0f, 0, 0), 0.0f);
    const ColorRGBA white(1.0f, 1.0f, 1.0f, 1.0f);
    draw(painter, &rect, string, nullptr, 0, 0, 0.0f, &white, 0, 0, 0, 0);
    // Still the one request from the caret, so width, height and drawing stopped before they
    // reached the text module.
    EXPECT_EQ(text.fonts.size(), 1u);
    EXPECT_EQ(log.Count("Couldn't load default font or font material!"), 0u);
    // The recorder lives on this function's stack, so the global must let go of it before the test
    // returns.
    SetTextRenderingModule(nullptr);
    // The painter's record was made by Init and is freed here by hand. The wrapper's pointer is
    // then cleared so that it does not keep the address of freed memory.
    FreeWithLabel(scripting::GetWrapperNativePointer(painter), kMemEditorGui);
    scripting::SetWrapperNativePointer(painter, nullptr);
}

TEST_F(IMGUIScriptTest, EventFieldsReadBackAsWritten)
{
    // Fresh type 11, -1 sign-extended, Use gives 12, empty names, independent copies.
    EXPECT_EQ(Probe("EventFields"), "Ignore|empty|-1|12|empty|Copy/Paste|3,4");
}

TEST_F(IMGUIScriptTest, AnEventAfterItsCleanupRaisesInsteadOfReadingFreedMemory)
{
    EXPECT_EQ(Probe("EventAfterCleanup"), "none|NullReferenceException:GetRef|NullReferenceException:GetRef|NullReferenceException:GetRef");
}

TEST_F(IMGUIScriptTest, DisplayIndicesAreStoredAsGiven)
{
    // 9, -1, 7 and 0 come back unchanged and raise nothing: the index is neither checked nor
    // clamped when it is set.
    EXPECT_EQ(Probe("DisplayIndexRange"), "none:9:Ignore|none:-1:Ignore|none:7:Ignore|none:0:Ignore|");
}

TEST_F(IMGUIScriptTest, AContextOnAScriptEventGetsItsOwnRecordBackAtTheEventsCleanup)
{
    // The checks below look at the context this probe leaves behind, so they make sense just when
    // it succeeded.
    ASSERT_EQ(Probe("ContextAfterEventCleanup"), "released");
    GUIContext& ctx = Context(0);
    // The context now owns its event record, and the command name shows that the contents of the
    // script's event came along.
    EXPECT_TRUE(ctx.ownsEvent);
    EXPECT_STREQ(ctx.GetEvent().commandName, "Held");
    // The context works on its record as before.
    Frame(Key('k'));
}

TEST_F(IMGUIScriptTest, AStyleAfterItsCleanupRaisesInsteadOfReadingFreedMemory)
{
    EXPECT_EQ(Probe("StyleAfterCleanup"),
        "True|True|False|1|True|none|NullReferenceException:GetRef|NullReferenceException:GetRef|NullReferenceException:GetRef");
}

TEST_F(IMGUIScriptTest, StyleStateAndOffsetIndicesAreChecked)
{
    EXPECT_EQ(Probe("StyleIndexRange"), "ArgumentOutOfRangeException|ArgumentOutOfRangeException|none|1,2,3,4|source/copy");
}

TEST_F(IMGUIScriptTest, AStyleNameReadsBackWholeWithItsNulCharacters)
{
    // Plain, NUL inside, NUL last, NUL first, NUL between two-byte characters, empty.
    EXPECT_EQ(Probe("StyleNamesRoundTrip"), "same|same|same|same|same|same");
}

TEST_F(IMGUIScriptTest, ANullContentIsReportedAndDrawnEmpty)
{
    // Must exist before the probe runs, as it counts the messages logged from then on.
    CapturedLog log;
    EXPECT_EQ(Probe("NullContent"), "drawn");
    EXPECT_EQ(log.Count("GUIContent is null. Use GUIContent.none."), 1u);
}

TEST_F(IMGUIScriptTest, UtilityCallsOutsideAnyOnGUI)
{
    CapturedLog log;
    EXPECT_EQ(Probe("Utility"), "1|5|1|noskin");
    // The missing skin is reported once and the script gets "noskin", not an exception.
    EXPECT_EQ(log.Count("Failed to find default skin in editor resources!"), 1u);
}

TEST_F(IMGUIScriptTest, AScriptsOnGUIDrawsAndClicksThroughTheDispatcher)
{
    // The script components' own calls, and the module interface they join through.
    SetGUIBehaviourCalls(nullptr);
    InitializeIMGUIModule();
    // The behaviour joins through this interface, so it has to be in place before the component
    // gets its script.
    ASSERT_NE(GetGUIModule(), nullptr);
    MonoScript* script = static_cast<MonoScript*>(
        Object::Produce(&MonoScript::s_TypeRecord, &MonoScript::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    // Names the class the script stands for; the behaviour can make its managed instance after
    // this and Awake.
    script->Init(EngineString(), "MenuProbe", "QuarnTests", "IMGUIProbe.dll", false);
    script->Awake(kAwakeDefault);
    GameObject* gameObject = CreateGameObjectWithHideFlags("menu", true, 0, "Transform", nullptr);
    auto* behaviour = static_cast<MonoBehaviour*>(AddComponentWithoutChecks(*gameObject, &MonoBehaviour::s_TypeRecord));
    // The script is passed by instance id. Setting it creates the managed object, and the
    // behaviour is then counted by the dispatcher.
    behaviour->SetScript(script->GetInstanceID(), nullptr);
    ASSERT_NE(behaviour->GetInstance(), nullptr);
    EXPECT_EQ(Dispatcher().GetBehaviourCount(), 1u);

    ManagedClassPtr menu = scripting::FindClass("IMGUIProbe.dll", "QuarnTests", "MenuProbe");
    Repaint();
    // One control-id record for the behaviour, made by its first OnGUI and kept.
    ObjectGUIState* state = behaviour->GetOrCreateGUIState();
    ASSERT_NE(state, nullptr);
    // A record created just now by the getter would be empty; ids in it show that OnGUI has
    // already used it.
    EXPECT_FALSE(state->controlIDs.empty());
    EXPECT_EQ(Probe("Seen", menu), "0|1|Score 0|False");
    // A click takes a press and a release inside the control. Each Frame also adds one to the
    // second number of the result: 1 after the repaint, 3 after this pair, 7 after four more.
    Frame(Mouse(InputEvent::kMouseDown, 30, 50));
    Frame(Mouse(InputEvent::kMouseUp, 30, 50));
    EXPECT_EQ(Probe("Seen", menu), "1|3|Started|False");
    // The toggle flips on a click inside it, and a click beside everything changes nothing.
    Frame(Mouse(InputEvent::kMouseDown, 30, 85));
    Frame(Mouse(InputEvent::kMouseUp, 30, 85));
    Frame(Mouse(InputEvent::kMouseDown, 300, 300));
    Frame(Mouse(InputEvent::kMouseUp, 300, 300));
    EXPECT_EQ(Probe("Seen", menu), "1|7|Started|True");
    // The same pointer after all these frames: the control-id record is reused and not made anew.
    EXPECT_EQ(behaviour->GetOrCreateGUIState(), state);
    // Every OnGUI ended balanced.
    EXPECT_EQ(Context().clip.GetCount(), 0);
    EXPECT_EQ(Context().onGUIDepth, 0);

    // The object goes before its script, since the behaviour refers to the script; the count of 0
    // shows that it left the dispatcher.
    DestroyObjectImmediate(gameObject);
    EXPECT_EQ(Dispatcher().GetBehaviourCount(), 0u);
    script->CleanupOnMainThread();
    DeleteObject(script);
    // The base fixture destroys the dispatcher; the interface goes with the module.
    SetGUIModule(nullptr);
}

// A game object with a behaviour of a probe class, joined to the GUI module.
class IMGUIProbeBehaviourTest : public IMGUIScriptTest
{
protected:
    // Builds script, object and behaviour in that order and looks the class up for Probe. A failed
    // ASSERT returns from Join alone, so TearDown has to cope with members that are still null.
    void Join(const char* className)
    {
        SetGUIBehaviourCalls(nullptr);
        InitializeIMGUIModule();
        ASSERT_NE(GetGUIModule(), nullptr);
        script = static_cast<MonoScript*>(
            Object::Produce(&MonoScript::s_TypeRecord, &MonoScript::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
        script->Init(EngineString(), className, "QuarnTests", "IMGUIProbe.dll", false);
        script->Awake(kAwakeDefault);
        gameObject = CreateGameObjectWithHideFlags(className, true, 0, "Transform", nullptr);
        auto* behaviour = static_cast<MonoBehaviour*>(AddComponentWithoutChecks(*gameObject, &MonoBehaviour::s_TypeRecord));
        behaviour->SetScript(script->GetInstanceID(), nullptr);
        ASSERT_NE(behaviour->GetInstance(), nullptr);
        probe = scripting::FindClass("IMGUIProbe.dll", "QuarnTests", className);
    }
    void TearDown() override
    {
        // Undoes Join backwards: first the object with its behaviour, then the script, then the
        // module interface, and last the base fixture's own state.
        if (gameObject != nullptr)
            DestroyObjectImmediate(gameObject);
        if (script != nullptr)
        {
            script->CleanupOnMainThread();
            DeleteObject(script);
            SetGUIModule(nullptr);
        }
        IMGUIScriptTest::TearDown();
    }
    MonoScript* script = nullptr;
    GameObject* gameObject = nullptr;
    // The class whose methods the tests read the results from; null until Join has succeeded.
    ManagedClassPtr probe = nullptr;
};

TEST_F(IMGUIProbeBehaviourTest, LayoutPlacesControlsAndTheFollowingEventsClickWhereTheyWerePlaced)
{
    Join("LayoutProbe");
    ManagedClassPtr layout = probe;
    // In the row, widths of 50 and 60 leave 200 - 110 = 90 for the space, so the second button
    // starts at 50 + 90 = 140.
    Repaint();
    // Inside the area: the label and the button fill its width one under the other;
    // the row's buttons keep their widths, the space between them takes the rest.
    EXPECT_EQ(Probe("Seen", layout), "0,0,200,20 0,20,200,30 0,50,50,20 140,50,60,20|");
    // Clicks in screen pixels, through the area's offset of (10, 10).
    Frame(Mouse(InputEvent::kMouseDown, 110, 45));
    // (110, 45) on screen is (100, 35) in the area, inside the wide button, which covers y 20 to
    // 50.
    Frame(Mouse(InputEvent::kMouseUp, 110, 45));
    // (180, 70) becomes (170, 60), inside the row's second button at x 140 to 200 and y 50 to 70.
    Frame(Mouse(InputEvent::kMouseDown, 180, 70));
    Frame(Mouse(InputEvent::kMouseUp, 180, 70));
    // Between the row's buttons: nothing.
    Frame(Mouse(InputEvent::kMouseDown, 100, 70));
    // (100, 70) becomes (90, 60), in the gap from 50 to 140, so the result below holds just the
    // two earlier hits, "Go" and "R".
    Frame(Mouse(InputEvent::kMouseUp, 100, 70));
    EXPECT_EQ(Probe("Seen", layout), "0,0,200,20 0,20,200,30 0,50,50,20 140,50,60,20|GoR");
    EXPECT_EQ(Context().clip.GetCount(), 0);
    EXPECT_EQ(Context().onGUIDepth, 0);
}

TEST_F(IMGUIProbeBehaviourTest, ALaidOutWindowPlacesItsControlsInsideItsPadding)
{
    Join("LayoutWindowProbe");
    // Across, 4 + 112 + 4 makes up the 120 of the window; the button's y of 3 is the top padding.
    Repaint();
    // Without a skin the window style's padding is (4, 4, 3, 3): the button fills the
    // 120 wide window less 8, from the window's own corner.
    EXPECT_EQ(Probe("Seen", probe), "7:4,3,112,20|0");
    Frame(Mouse(InputEvent::kMouseDown, 110, 60));
    Frame(Mouse(InputEvent::kMouseUp, 110, 60));
    EXPECT_EQ(Probe("Seen", probe), "7:4,3,112,20|1");
    EXPECT_EQ(Context().clip.GetCount(), 0);
}

// Word-wrapped text laid out by the text module, with a font whose every character
// advances 7 pixels and whose lines are 12 apart.
class IMGUIWrapLayoutTest : public IMGUIProbeBehaviourTest
{
protected:
    void SetUp() override
    {
        IMGUIProbeBehaviourTest::SetUp();
        font = static_cast<Font*>(Object::Produce(&Font::s_TypeRecord, &Font::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
        // Reset fills in the defaults, so it has to come before the values set below.
        font->Reset();
        font->SetFontSize(10);
        font->SetLineSpacing(12.0f);
        // The height of a single line, and of the last line of a wrapped text.
        font->GetCore().m_Ascent = 8.0f;
        // The printable ASCII characters, 32 to 126; the texts in these tests use no others.
        for (int32_t code = 32; code < 127; code++)
        {
            CharacterInfo info;
            info.index = code;
            // A space has nothing to draw but advances like the rest. The other glyphs have a
            // negative height: from 8 down to -2.
            info.vert = code == ' ' ? Rectf() : Rectf{0.0f, 8.0f, 6.0f, -10.0f};
            info.advance = 7.0f;
            font->GetCore().m_CharacterRects.push_back(info);
        }
        // Called once size, spacing and characters are set, so the font wakes up with its full
        // data.
        font->Awake(0);
        // The measured styles name no font of their own and take this one.
        SetDefaultStyleFont(font);
        InitializeTextRenderingModule();
    }
    void TearDown() override
    {
        // The text module and the default-font pointer are dropped before the font is destroyed,
        // so neither is left with a dead font.
        CleanupTextRenderingModule();
        SetDefaultStyleFont(nullptr);
        DestroyObjectImmediate(font);
        IMGUIProbeBehaviourTest::TearDown();
    }
    Font* font = nullptr;
};

TEST_F(IMGUIWrapLayoutTest, AWrappedLabelTakesTheAreasWidthAndTheHeightOfItsTextWrappedAtIt)
{
    Join("WrapLayoutProbe");
    // Two words with their space are 9 characters, 9 * 7 = 63, and fit in 70. A third word would
    // make 14 * 7 = 98, so the line breaks before it.
    Repaint();
    // "aaaa bbbb cccc dddd" is 133 wide and 8 high on one line (the font's ascent); at
    // 70 it breaks into two lines of 63, 12 + 8 high, and the button follows under them.
    EXPECT_EQ(Probe("Seen", probe), "0,0,70,20 0,20,70,10");
}

TEST_F(IMGUIWrapLayoutTest, AWrappingStyleIsAtLeastThirtyTwoWideAndAtMostItsOneLineWidth)
{
    struct Case
    {
        const char* text;
        bool wordWrap;
        // Padding included. A wrapping text may shrink to 32 but needs no more than its one line:
        // "ab" is 14 wide, so its minimum is 14. Without wrapping, both widths are the full line.
        float minWidth, maxWidth;
    };
    // Padding 3 + 5 on top of the text's widths (7 per character).
    const Case cases[] = {
        {"aaaa bbbb cccc dddd", true, 32 + 8, 133 + 8},
        {"aaaa bbbb cccc dddd", false, 133 + 8, 133 + 8},
        {"ab", true, 14 + 8, 14 + 8},
        {"", true, 8, 8},
    };
    for (const Case& c : cases)
    {
        GUIStyle style;
        style.m_Padding = RectOffset{3, 5, 1, 1};
        style.m_WordWrap = c.wordWrap;
        GUIContent content;
        content.text = UTF16String(c.text);
        // Start values that no case expects, so an output left unwritten would fail the
        // comparison.
        float minWidth = -1, maxWidth = -1;
        MeasureGUIStyleMinMaxWidth(style, content, minWidth, maxWidth);
        // Compared exactly: the widths are small whole numbers, which a float holds without
        // rounding.
        EXPECT_EQ(minWidth, c.minWidth) << c.text << " " << c.wordWrap;
        EXPECT_EQ(maxWidth, c.maxWidth) << c.text << " " << c.wordWrap;
    }
}

TEST_F(IMGUIScriptTest, EndingALayoutGroupThatWasNotBegunRaises)
{
    // Both calls of the probe raise, so an unmatched end reaches the script as an exception it can
    // catch.
    EXPECT_EQ(Probe("LayoutWithoutBegin"), "ArgumentException|ArgumentException");
}

// A script field of the engine's GUIContent is stored as a nested class (its three
// fields), and a script class deriving from GUIContent stores GUIContent's fields before
// its own: the engine's module assemblies are the scripting manager's like the game's.
TEST_F(IMGUIScriptTest, GUIContentFieldsAreStoredAsNestedClasses)
{
    ManagedClassPtr klass = scripting::FindClass("IMGUIProbe.dll", "QuarnTests", "HoldsContent");
    ASSERT_NE(klass, nullptr);
    FieldCommandList list;
    // The commands come out in the order the fields are stored, which is what the list of names
    // below checks.
    BuildCommandList(klass, TransferKindKey{kScriptTransferDirectWrite, 0}, list);
    std::string names;
    // Commands without a name are skipped, so the string shows the order of the fields but not
    // where a nested class ends.
    for (const FieldCommand& command : list.commands)
        if (command.name != nullptr)
            names += std::string(command.name) + " ";
    // Each GUIContent contributes its three fields after its own name. The field labelled is of
    // the deriving class, so extra follows the inherited three, and tail is the holder's last
    // field.
    EXPECT_EQ(names, "label m_Text m_Image m_Tooltip labelled m_Text m_Image m_Tooltip extra tail ");
}
