/*
 * Brings up the engine once for the whole test program, and turns application messages and log
 * output into lists a test can compare. The global environment registers the recorder component
 * beside the core classes; its class initializer then hooks three message callbacks, which append
 * to one shared event list. Log capture works alike: a handler fills a list and the counting
 * methods search it. Both lists are process-wide: a test empties the events itself, while
 * constructing a capture empties the messages.
 */
#include "Runtime/player/loop/tests/LoopTestSupport.h"

#include "Runtime/memory/MemoryManager.h"
#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/objects/MessageDispatchTable.h"
#include "Runtime/objects/MessageParameterTypes.h"
#include "Modules/RegisterCoreModuleTypes.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/application/PlayerState.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/EngineString.h"
#include "Runtime/utilities/RegisterRuntimeInitializeAndCleanup.h"

#include <gtest/gtest.h>

TypeRecord ApplicationMessageRecorder::s_TypeRecord;
bool ApplicationMessageRecorder::cancelQuit = false;

std::vector<std::string>& ApplicationMessageRecorder::Events()
{
    static std::vector<std::string> events;
    return events;
}

namespace
{
struct LoggedMessage
{
    std::string text;
    int32_t mode;
};
// Shared by all captures, so constructing a second one discards what the first had counted.
std::vector<LoggedMessage> s_Logged;

void RecordLogged(const EngineString& message, int32_t, const char*, int32_t, int32_t mode, int32_t, int32_t, void*)
{
    // The message, without the stack trace the log may append after it.
    std::string text(message.c_str());
    // Without a line break find gives npos and the whole text stays. Of a message with several
    // lines only the first is kept, so Count has to be asked for that line.
    text = text.substr(0, text.find('\n'));
    s_Logged.push_back(LoggedMessage{text, mode});
}
} // namespace

LogCaptureForLoop::LogCaptureForLoop()
{
    s_Logged.clear();
    SetLogMessageHandler(RecordLogged);
}

LogCaptureForLoop::~LogCaptureForLoop()
{
    RemoveLogMessageHandler(RecordLogged);
}

// The text must match exactly and all bits of mode must be set, while further bits do not matter:
// mode 5 counts a message logged with 7 but not one with 4.
size_t LogCaptureForLoop::Count(const std::string& text, int32_t mode) const
{
    size_t count = 0;
    for (const LoggedMessage& message : s_Logged)
        count += message.text == text && (message.mode & mode) == mode;
    return count;
}

size_t LogCaptureForLoop::CountContaining(const std::string& text) const
{
    size_t count = 0;
    for (const LoggedMessage& message : s_Logged)
        count += message.text.find(text) != std::string::npos;
    return count;
}

namespace
{
void RecordPause(Object*, int32_t, MessageData& data)
{
    ApplicationMessageRecorder::Events().push_back(data.GetBool() ? "Pause 1" : "Pause 0");
}

void RecordFocus(Object*, int32_t, MessageData& data)
{
    ApplicationMessageRecorder::Events().push_back(data.GetBool() ? "Focus 1" : "Focus 0");
}

void RecordQuit(Object*, int32_t, MessageData&)
{
    // Recorded before the cancel, so a cancelled quit still shows up in the events.
    ApplicationMessageRecorder::Events().push_back("Quit");
    if (ApplicationMessageRecorder::cancelQuit)
        CancelApplicationQuit();
}

// Runs through CallClassInitializers. Pause and focus are registered with a Bool parameter because
// their callbacks read one; quit carries none.
void InitializeRecorder()
{
    MessageDispatchTable& table = GetMessageHandler();
    const TypeRecord* type = &ApplicationMessageRecorder::s_TypeRecord;
    table.RegisterMessageCallback(type, kOnApplicationPause, RecordPause, &MessageParameterTypes::Bool);
    table.RegisterMessageCallback(type, kOnApplicationFocus, RecordFocus, &MessageParameterTypes::Bool);
    table.RegisterMessageCallback(type, kOnApplicationQuit, RecordQuit, nullptr);
}

class LoopTestEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        GetMemoryManager().InitializeMainThread();
        RegisterRuntimeInitializeAndCleanup::ExecuteInitializations();
        RegisterCoreModuleTypes();
        static TypeRegistrationInfo recorder = MakeTypeRegistrationInfo(&ApplicationMessageRecorder::s_TypeRecord,
            &Component::s_TypeRecord, "ApplicationMessageRecorder", "", 40701, int32_t(sizeof(ApplicationMessageRecorder)), false, false);
        recorder.factory = ProduceObjectOfClass<ApplicationMessageRecorder>;
        recorder.initializeClass = InitializeRecorder;
        TypeRegistry::RegisterType(recorder);
        // The recorder is registered before the types are initialized. Its callbacks go into the
        // message table, so dispatch is set up before the class initializers run, and the support
        // table is built last, when the callbacks are in place.
        GetTypeRegistry()->InitializeAllTypes();
        InitializeMessageDispatch(GetMessageHandler(), &Object::s_TypeRecord);
        GetManagerContext().InitializeTypes();
        GetTypeRegistry()->CallClassInitializers();
        GetMessageHandler().BuildSupportTable();
    }
};

::testing::Environment* const s_Environment = ::testing::AddGlobalTestEnvironment(new LoopTestEnvironment);
} // namespace
