/*
 * Checks the process-wide tables behind the plug-in interface: interfaces stored by key, rendering
 * extensions, device event callbacks and shader compiler extensions. The tests register small
 * local functions, trigger the runtime function that walks the table, then compare what happened
 * with the expected order. Most of those functions report through one shared list of strings,
 * which a test clears before each step it wants to observe. The tables outlive a single test, so
 * the checks look at the tail of a table, filter by name or compare with an earlier count, rather
 * than assume a table starts empty. The one check that needs newly made tables runs in a child
 * process.
 */
#include "Runtime/GfxDevice/PluginInterfaces.h"

#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/NullGfxDevice.h"
#include "Runtime/shaders/ShaderCompilerExtensions.h"
#include "Runtime/GfxDevice/tests/GfxDeviceTestSupport.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/utilities/CallbackRegistry.h"
#include "Runtime/utilities/RegisterRuntimeInitializeAndCleanup.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace
{
// These two do nothing but be non-null, which is enough for a registration to count as having an
// event or a query.
void NoRenderingEvent(int32_t, void*) {}
bool NoRenderingQuery(int32_t) { return false; }

// Matches by the address given at registration, so entries from other tests are not counted. The
// same call that returns the table fills in count, which keeps the pointer and the length in step.
size_t CountRenderingExtensionsOf(void* plugin)
{
    size_t count = 0;
    const RenderingExtensionEntry* entries = GetRenderingExtensions(count);
    return size_t(std::count_if(entries, entries + count, [plugin](const RenderingExtensionEntry& e) { return e.plugin == plugin; }));
}

// What the entries below were called with, in call order.
std::vector<std::string> s_Calls;

// Joins name and number into one string, so Record("first", 3) adds "first3". One comparison of
// vectors then checks who was called, with what value and in what order.
void Record(const char* who, int32_t value)
{
    s_Calls.push_back(std::string(who) + std::to_string(value));
}
} // namespace

// Adds through one form of the call and looks up through the other, so both forms must split and
// order the two halves of a key alike.
TEST(PluginInterfaceRegistryTest, TheFirstInterfaceOfAKeyStaysAndBothLookupsAgree)
{
    PluginInterfaceRegistryTable* registry = GetPluginInterfaceRegistry();
    ASSERT_NE(nullptr, registry);
    // Only the addresses of these three matter; their distinct values show which registration a
    // lookup returned.
    int first = 0;
    int second = 0;
    int neighbour = 0;
    const PluginInterfaceGUID key = {0x0123456789ABCDEFull, 0xFEDCBA9876543210ull};
    // Keys order by the high half first: a key sharing only one half is another key.
    const PluginInterfaceGUID sameLow = {0x0123456789ABCDEEull, 0xFEDCBA9876543210ull};
    // The second add repeats the key through the other form and must neither replace the first
    // interface nor hide it.
    registry->AddInterface(&key, &first);
    registry->AddInterfaceByHalves(key.high, key.low, &second);
    registry->AddInterfaceByHalves(sameLow.high, sameLow.low, &neighbour);
    EXPECT_EQ(&first, registry->FindInterface(&key));
    EXPECT_EQ(&first, registry->FindInterfaceByHalves(key.high, key.low));
    EXPECT_EQ(&neighbour, registry->FindInterface(&sameLow));
    // Near misses: a low half that is one too high, then the two halves swapped. A lookup that
    // compared one half only, or mixed them up, would return something here.
    EXPECT_EQ(nullptr, registry->FindInterfaceByHalves(key.high, key.low + 1));
    EXPECT_EQ(nullptr, registry->FindInterfaceByHalves(key.low, key.high));

    // The graphics interface is there from the start-up on.
    GfxPluginInterface* graphics = GetGfxPluginInterface();
    // The key is spelled out as numbers as well as through the constant, so a change to the
    // constant alone makes this line fail.
    EXPECT_EQ(graphics, registry->FindInterfaceByHalves(0x7CBA0A9CA4DDB544ull, 0x8C5AD4926EB17B11ull));
    EXPECT_EQ(graphics, registry->FindInterface(&kGfxPluginInterfaceGUID));
    // The renderer id is shared by the whole process, so the old value is kept and put back at the
    // end.
    const int32_t renderer = graphics->GetRendererId();
    SetPluginRendererId(17);
    EXPECT_EQ(17, graphics->GetRendererId());
    SetPluginRendererId(renderer);
}

// Registers three plug-ins with neither function, only a query, and only an event. The first must
// leave no trace in the table, while either function alone is enough for an entry.
TEST(PluginInterfaceRegistryTest, ARenderingExtensionNeedsAtLeastOneEntry)
{
    int plugins[3];
    RegisterRenderingExtension(&plugins[0], nullptr, nullptr);
    RegisterRenderingExtension(&plugins[1], nullptr, NoRenderingQuery);
    RegisterRenderingExtension(&plugins[2], NoRenderingEvent, nullptr);
    EXPECT_EQ(0u, CountRenderingExtensionsOf(&plugins[0]));
    EXPECT_EQ(1u, CountRenderingExtensionsOf(&plugins[1]));
    EXPECT_EQ(1u, CountRenderingExtensionsOf(&plugins[2]));
    size_t count = 0;
    const RenderingExtensionEntry* entries = GetRenderingExtensions(count);
    // Must stop the test when it fails: with fewer than two entries, count - 2 would wrap around,
    // as count is unsigned, and the reads below would leave the table.
    ASSERT_GE(count, 2u);
    // Registration order is kept.
    EXPECT_EQ(&plugins[1], entries[count - 2].plugin);
    // Indexing from the end skips whatever was registered earlier in the same process.
    EXPECT_EQ(&plugins[2], entries[count - 1].plugin);
    EXPECT_EQ(NoRenderingQuery, entries[count - 2].query);
}

namespace
{
// Counted and checked inside the child process, so the parent's copy stays 0.
int s_FalseQueries = 0;
// Counts how often it is asked, because its answer alone cannot show whether a mode consulted the
// query or skipped it.
bool FalseQuery(int32_t)
{
    ++s_FalseQueries;
    return false;
}
bool TrueQuery(int32_t) { return true; }
} // namespace

// A fresh start needs the runtime's tables made anew, so it runs in a child process;
// the child names every check that fails and exits with 1.
TEST(GfxPluginInterfaceDeathTest, AFreshStartCountsEventIdsFromNineAndAsksNoQuery)
{
    // In this style the child is forked and goes straight on with the statement below, with a copy
    // of the parent's memory.
    GTEST_FLAG_SET(death_test_style, "fast");
    // Cleanup has to come before initialization, so that the id counter and the extension table
    // start over; the parent's tables are untouched. The counter starts at 9 and the call returns
    // it after adding: 9 + 4 = 13, then 13 + 1 = 14. Expectations that fail in a child are not
    // reported by the parent, so the result travels in the exit code. _exit skips the usual
    // flushing of streams, which is why stderr is flushed first.
    EXPECT_EXIT({
        RegisterRuntimeInitializeAndCleanup::ExecuteCleanup();
        RegisterRuntimeInitializeAndCleanup::ExecuteInitializations();
        bool ok = true;
        auto check = [&ok](bool passed, const char* what) {
            if (!passed)
                fprintf(stderr, "failed: %s\n", what);
            // Keeps an earlier failure while later checks still run, so one run names everything
            // that failed.
            ok = ok && passed;
        };
        GfxPluginInterface* graphics = GetGfxPluginInterface();
        check(graphics->ReserveEventIds(4) == 13, "ReserveEventIds(4) is 13");
        check(graphics->ReserveEventIds(1) == 14, "then ReserveEventIds(1) is 14");
        check(graphics->GetRendererId() == 4, "the renderer is the null device's");
        for (int32_t mode : {0, 1, 2, 3})
            check(!InvokeGfxPluginCallbacks(1, mode), "no plug-in: false in every mode");

        int plugin = 0;
        RegisterRenderingExtension(&plugin, nullptr, FalseQuery);
        check(InvokeGfxPluginCallbacks(1, kGfxPluginQueryAllFalse), "mode 0, only false: true");
        check(!InvokeGfxPluginCallbacks(1, kGfxPluginQueryAnyTrue), "mode 1, only false: false");
        check(!InvokeGfxPluginCallbacks(1, kGfxPluginQueryIgnore), "mode 2: false");
        check(!InvokeGfxPluginCallbacks(1, 3), "mode 3: false");
        check(s_FalseQueries == 3, "modes 0, 1 and 2 ask the query, mode 3 does not");
        RegisterRenderingExtension(&plugin, NoRenderingEvent, TrueQuery);
        check(!InvokeGfxPluginCallbacks(1, kGfxPluginQueryAllFalse), "mode 0, one true: false");
        check(InvokeGfxPluginCallbacks(1, kGfxPluginQueryAnyTrue), "mode 1, one true: true");
        check(!InvokeGfxPluginCallbacks(1, kGfxPluginQueryIgnore), "mode 2, one true: false");
        fflush(stderr);
        _exit(ok ? 0 : 1);
    }, ::testing::ExitedWithCode(0), "");
}

namespace
{
// Three callbacks that differ only in the name they record, so the order of calls and the gap left
// by a removal can be read from the list.
void FirstDeviceCallback(int32_t event) { Record("first", event); }
void SecondDeviceCallback(int32_t event) { Record("second", event); }
void ThirdDeviceCallback(int32_t event) { Record("third", event); }
void FillerDeviceCallback(int32_t) {}
} // namespace

// Works on the live callback list, so it has to remove everything it added, or later tests would
// call these functions and find the list full.
TEST(GfxPluginInterfaceTest, DeviceEventCallbacksKeepTheirOrderAndAFullListRefusesMore)
{
    GfxPluginInterface* graphics = GetGfxPluginInterface();
    CallbackArray<int32_t>& list = GetGlobalCallbacks().graphicsDeviceEvent;
    // Callbacks registered by others may already be here; the last check compares with this count
    // instead of 0.
    const uint32_t before = list.GetCount();
    graphics->AddDeviceEventCallback(FirstDeviceCallback);
    graphics->AddDeviceEventCallback(SecondDeviceCallback);
    graphics->AddDeviceEventCallback(ThirdDeviceCallback);
    s_Calls.clear();
    InvokeDeviceEventCallbacks(3);
    EXPECT_EQ((std::vector<std::string>{"first3", "second3", "third3"}), s_Calls);

    graphics->RemoveDeviceEventCallback(SecondDeviceCallback);
    // The second removal finds nothing to remove and must leave the neighbours alone: the next
    // event still reaches first and third, in that order.
    graphics->RemoveDeviceEventCallback(SecondDeviceCallback);
    s_Calls.clear();
    InvokeDeviceEventCallbacks(0);
    EXPECT_EQ((std::vector<std::string>{"first0", "third0"}), s_Calls);

    // Relies on the list accepting the same function many times; if duplicates were ignored, the
    // count would stop growing and this loop would not end.
    while (list.GetCount() < CallbackArray<int32_t>::kMaxCallback)
        graphics->AddDeviceEventCallback(FillerDeviceCallback);
    {
        LogCapture log;
        // The list is full, so this add must be refused with exactly one message, leaving the
        // count at the maximum and the callback unregistered.
        graphics->AddDeviceEventCallback(SecondDeviceCallback);
        EXPECT_EQ(1u, log.CountMessages("Callback registration failed. Increase kMaxCallback."));
    }
    EXPECT_EQ(CallbackArray<int32_t>::kMaxCallback, list.GetCount());
    EXPECT_FALSE(list.IsRegistered(SecondDeviceCallback));

    graphics->RemoveDeviceEventCallback(FirstDeviceCallback);
    graphics->RemoveDeviceEventCallback(ThirdDeviceCallback);
    // The filler was added an unknown number of times, depending on how full the list was, so it
    // is removed until no copy is left.
    while (list.IsRegistered(FillerDeviceCallback))
        graphics->RemoveDeviceEventCallback(FillerDeviceCallback);
    EXPECT_EQ(before, list.GetCount());
}

namespace
{
// Only its address is used, as the data pointer the events must receive unchanged.
int s_EventData = 0;

// A wrong pointer is recorded as "first-other11" instead of "first11". That still begins with
// "first", so CallsOf keeps it and the comparison fails instead of silently dropping it.
void FirstRenderingEvent(int32_t event, void* data) { Record(data == &s_EventData ? "first" : "first-other", event); }
void SecondRenderingEvent(int32_t event, void* data) { Record(data == &s_EventData ? "second" : "second-other", event); }

// Runs what it is handed as the device would on its own thread, noting the handing.
class PluginBlitDevice : public NullGfxDevice
{
public:
    // Counts, then forwards to the null device, which runs the callback; without the forwarding
    // the count would be right but nothing would be recorded.
    void IssuePluginEventAndData(GfxPluginRenderCallbackWithData callback, int32_t eventID, void* data) override
    {
        ++handed;
        NullGfxDevice::IssuePluginEventAndData(callback, eventID, data);
    }
    int handed = 0;
};

class RenderingExtensionTest : public GfxDeviceTest
{
};

// Keeps the calls that begin with one of the names, in their original order, since the outer loop
// walks the calls. "build" therefore also keeps "build-type66". No name may be the beginning of
// another in the same list, or a call would be added twice.
std::vector<std::string> CallsOf(const std::vector<std::string>& calls, const std::vector<std::string>& names)
{
    std::vector<std::string> mine;
    for (const std::string& call : calls)
        for (const std::string& name : names)
            if (call.rfind(name, 0) == 0)
                mine.push_back(call);
    return mine;
}
} // namespace

// Sends events both ways: called directly with a number chosen here, and handed to the current
// device, where the issuing function supplies the number 6.
TEST_F(RenderingExtensionTest, EventsRunInListOrderHereOrOnTheDevice)
{
    int plugins[3];
    RegisterRenderingExtension(&plugins[0], FirstRenderingEvent, nullptr);
    // Has a query but no event, so both ways must step over it without calling a null function.
    RegisterRenderingExtension(&plugins[1], nullptr, NoRenderingQuery);
    RegisterRenderingExtension(&plugins[2], SecondRenderingEvent, NoRenderingQuery);
    s_Calls.clear();
    InvokeRenderingExtEvent(11, &s_EventData);
    EXPECT_EQ((std::vector<std::string>{"first11", "second11"}), CallsOf(s_Calls, {"first", "second"}));

    // Without a device nothing runs.
    s_Calls.clear();
    IssueRenderingExtEventOnDevice(&s_EventData);
    EXPECT_TRUE(s_Calls.empty());

    PluginBlitDevice* device = QUARN_NEW(PluginBlitDevice, kMemGfxDevice)();
    SetGfxDevice(device);
    size_t count = 0;
    const RenderingExtensionEntry* entries = GetRenderingExtensions(count);
    // Counts over the whole table, as entries left by other tests are handed to the device too.
    const int withEvent = int(std::count_if(entries, entries + count, [](const RenderingExtensionEntry& e) { return e.event != nullptr; }));
    IssueRenderingExtEventOnDevice(&s_EventData);
    EXPECT_EQ(withEvent, device->handed);
    // The list was still empty after the call without a device, so these strings come from the
    // device alone.
    EXPECT_EQ((std::vector<std::string>{"first6", "second6"}), CallsOf(s_Calls, {"first", "second"}));
}

namespace
{
// A recognizable non-null pointer standing for a finished program; it is only compared, never used
// as one.
void* const kBuiltProgram = &s_EventData;

// Declares masks without a keyword: asked, never listed.
void SilentCompilerEntry(int32_t event, void* data)
{
    Record("silent", event);
    if (event == kShaderCompilerExtDeclare)
    {
        // The type behind data depends on the event: a configuration on declare, a program on
        // compile. The cast is valid only inside this check.
        auto* config = static_cast<ShaderCompilerExtensionConfig*>(data);
        config->AddKeyword(nullptr);
        config->AddFirstMaskBits(1u << 9);
        config->AddSecondMaskBits(1u << 9);
    }
}

// Claims program type 0x2 but leaves the result untouched when asked to compile, so the dispatcher
// has to go on to the next claimant.
void DeclineCompilerEntry(int32_t event, void* data)
{
    Record("decline", event);
    if (event == kShaderCompilerExtDeclare)
    {
        auto* config = static_cast<ShaderCompilerExtensionConfig*>(data);
        config->AddKeyword("QUARN_TEST_EXT_DECLINE");
        config->AddFirstMaskBits(1u << 1);
        config->AddSecondMaskBits(0x2);
    }
}

// Claims types 0x2 and 0x4, as 0x6 has both bits, and no first mask bits. Writing a non-null
// result is what ends the search.
void BuildCompilerEntry(int32_t event, void* data)
{
    Record("build", event);
    if (event == kShaderCompilerExtDeclare)
    {
        auto* config = static_cast<ShaderCompilerExtensionConfig*>(data);
        config->AddKeyword("QUARN_TEST_EXT_BUILD");
        config->AddSecondMaskBits(0x6);
    }
    else if (event == kShaderCompilerExtCompileProgram)
    {
        auto* program = static_cast<ShaderCompilerExtensionProgram*>(data);
        Record("build-type", int32_t(program->programType));
        Record("build-length", int32_t(program->sourceLength));
        *program->result = kBuiltProgram;
    }
}

// Shares type 0x4 with the entry registered before it, so its absence from the recorded calls
// proves that the search stopped there.
void LateCompilerEntry(int32_t event, void* data)
{
    Record("late", event);
    if (event == kShaderCompilerExtDeclare)
    {
        auto* config = static_cast<ShaderCompilerExtensionConfig*>(data);
        config->AddKeyword("QUARN_TEST_EXT_LATE");
        config->AddSecondMaskBits(0x4);
    }
    else if (event == kShaderCompilerExtCompileProgram)
        *static_cast<ShaderCompilerExtensionProgram*>(data)->result = kBuiltProgram;
}
} // namespace

// Registers the four entries in a fixed order, then checks what their declarations left in the
// table, how programs are offered to claimants and who receives a plain event.
TEST(ShaderCompilerExtensionTest, DeclarationsProgramsAndEvents)
{
    int plugins[4];
    s_Calls.clear();
    RegisterShaderCompilerExtension(&plugins[0], SilentCompilerEntry);
    RegisterShaderCompilerExtension(&plugins[1], DeclineCompilerEntry);
    RegisterShaderCompilerExtension(&plugins[2], BuildCompilerEntry);
    RegisterShaderCompilerExtension(&plugins[3], LateCompilerEntry);
    // Registering calls the entry at once with event 4, the declare event, so the masks and
    // keywords are known before the next entry is added.
    EXPECT_EQ((std::vector<std::string>{"silent4", "decline4", "build4", "late4"}), s_Calls);
    size_t count = 0;
    const ShaderCompilerExtensionEntry* entries = GetShaderCompilerExtensions(count);
    // Three, not four: the entry without a keyword is asked but not listed. So count - 3 is the
    // declining entry and count - 1 the late one.
    ASSERT_GE(count, 3u);
    EXPECT_EQ(&plugins[1], entries[count - 3].plugin);
    EXPECT_EQ(2u, entries[count - 3].firstMask);
    EXPECT_EQ(2u, entries[count - 3].secondMask);
    EXPECT_EQ(&plugins[3], entries[count - 1].plugin);

    ShaderKeywordSet build;
    build.Enable(GetShaderKeywordIndex("QUARN_TEST_EXT_BUILD"));
    ShaderKeywordSet unclaimed;
    unclaimed.Enable(GetShaderKeywordIndex("QUARN_TEST_EXT_UNCLAIMED"));
    EXPECT_TRUE(ShaderCompilerExtensionsHaveKeyword(build));
    EXPECT_FALSE(ShaderCompilerExtensionsHaveKeyword(unclaimed));
    EXPECT_TRUE(GetShaderCompilerExtensionUnion()->GetKeywords().Intersects(build));
    // Bit numbers wrap at 32, so 33 answers like 1. Bit 2 comes from the second masks 0x6 and 0x4
    // only. Bit 9 was declared just by the entry that is not listed, so it must not show up in
    // either union.
    const struct
    {
        uint32_t bit;
        bool first;
        bool second;
    } bits[] = {{1, true, true}, {33, true, true}, {2, false, true}, {9, false, false}, {5, false, false}};
    for (const auto& entry : bits)
    {
        EXPECT_EQ(entry.first, ShaderCompilerExtensionsHaveFirstMaskBit(entry.bit)) << entry.bit;
        EXPECT_EQ(entry.second, ShaderCompilerExtensionsHaveSecondMaskBit(entry.bit)) << entry.bit;
    }

    const char source[] = "shader";
    // The flag goes in and comes out: false on entry means nobody is asked, and true stays true
    // only if a program was built. Types are matched against the second masks, so 0x8 has no
    // claimant and turns the flag to false. The entry sees the type with 0x40 added, hence 0x2
    // recorded as 66 and 0x4 as 68.
    const struct
    {
        bool handledBefore;
        uint32_t programType;
        std::vector<std::string> calls;
        bool built;
    } programs[] = {
        {false, 0x2, {}, false},
        // The first claimant leaves nothing, the second builds, the third is not asked.
        {true, 0x2, {"decline2", "build2", "build-type66", "build-length6"}, true},
        {true, 0x4, {"build2", "build-type68", "build-length6"}, true},
        {true, 0x8, {}, false},
    };
    for (const auto& entry : programs)
    {
        s_Calls.clear();
        void* program = nullptr;
        bool handled = entry.handledBefore;
        // The length leaves out the terminating zero: sizeof is 7 for "shader", so 6 is passed and
        // recorded.
        DispatchShaderCompilerExtension(&program, source, sizeof(source) - 1, entry.programType, 0, handled);
        EXPECT_EQ(entry.calls, s_Calls) << entry.programType;
        EXPECT_EQ(entry.built, handled) << entry.programType;
        EXPECT_EQ(entry.built ? kBuiltProgram : nullptr, program) << entry.programType;
    }

    s_Calls.clear();
    SendShaderCompilerExtensionEvent(7, nullptr);
    // A general event goes to the listed entries whatever their masks are, but not to the silent
    // one.
    EXPECT_EQ((std::vector<std::string>{"decline7", "build7", "late7"}), CallsOf(s_Calls, {"silent", "decline", "build", "late"}));
}
