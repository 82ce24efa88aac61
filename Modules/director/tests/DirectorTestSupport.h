#pragma once

#include "Modules/director/Playable.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/CallbackRegistry.h"
#include "Runtime/utilities/dynamic_array.h"

#include <mutex>
#include <string>
#include <vector>

// Every log message written while it lives.
class DirectorLogCapture
{
public:
    DirectorLogCapture() { GetGlobalCallbacks().logMessage.Register(&DirectorLogCapture::Receive, this); }
    ~DirectorLogCapture() { GetGlobalCallbacks().logMessage.Unregister(&DirectorLogCapture::Receive, this); }
    // Counts messages, not occurrences: a message holding the text twice adds 1, and an empty text
    // matches every message.
    int Count(const std::string& text)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        int n = 0;
        for (const std::string& m : m_Messages)
            n += m.find(text) != std::string::npos ? 1 : 0;
        return n;
    }

private:
    static void Receive(void* self, const LogMessageData& record, LogType, bool)
    {
        DirectorLogCapture* capture = static_cast<DirectorLogCapture*>(self);
        std::lock_guard<std::mutex> lock(capture->m_Mutex);
        // A null message is kept as an empty string, since building a std::string from null is
        // undefined.
        capture->m_Messages.push_back(record.m_Message != nullptr ? record.m_Message : "");
    }
    std::mutex m_Mutex;
    std::vector<std::string> m_Messages;
};

// A plain playable that records what happens to it in one shared journal.
class JournalPlayable : public Playable
{
public:
    // The journal is held by reference and must outlive the playable, whose Cleanup still writes
    // to it.
    JournalPlayable(std::vector<std::string>& journal, const char* name) : Playable(kPlayableKindPlain), m_Journal(journal), m_Name(name) {}
    void PrepareFrame(const PlayableFrameData& frame) override
    {
        // Preparing leaves no journal line. The counter and lastFrame are set before the hook
        // runs, so the hook sees the current call.
        ++prepares;
        lastFrame = frame;
        if (onPrepare)
            onPrepare(*this);
    }
    void PrepareData(const PlayableFrameData& frame) override
    {
        ++dataPrepares;
        lastFrame = frame;
    }
    void ProcessFrame(const PlayableFrameData&) override
    {
        ++processes;
        m_Journal.push_back(m_Name + " process");
    }
    void OnPlayStateChanged(int32_t state) override
    {
        // Any state other than playing or paused is written as delayed.
        m_Journal.push_back(m_Name + (state == kPlayablePlaying ? " playing" : state == kPlayablePaused ? " paused" : " delayed"));
        if (onPlayState)
            onPlayState(*this, state);
    }
    void Cleanup() override
    {
        m_Journal.push_back(m_Name + " cleanup");
        if (onCleanup)
            onCleanup(*this);
    }

    int prepares = 0;
    int dataPrepares = 0;
    int processes = 0;
    PlayableFrameData lastFrame;
    void (*onPrepare)(JournalPlayable&) = nullptr;
    void (*onPlayState)(JournalPlayable&, int32_t) = nullptr;
    void (*onCleanup)(JournalPlayable&) = nullptr;
    void* user = nullptr;

private:
    std::vector<std::string>& m_Journal;
    std::string m_Name;
};

// An output of a chosen kind whose stage callback counts its calls and outputs.
class CountingOutput : public PlayableOutput
{
public:
    // Adds itself to the graph, so callers must not add it again; graph must not be null.
    CountingOutput(PlayableGraph* graph, int32_t kind, int32_t stage = 2) : PlayableOutput(0, graph), m_Kind(kind), m_Stage(stage)
    {
        graph->AddOutput(this);
    }
    int32_t GetOutputKind() const override { return m_Kind; }
    void CollectStageCallbacks(std::vector<PlayableStageCallbackEntry>& entries) override { entries.push_back({&Callback, m_Stage}); }
    void OnOutputChanged() override { ++changes; }
    static void Callback(dynamic_array<PlayableOutput*>& outputs)
    {
        ++s_Calls;
        // Replaces the previous call's list with raw pointers, which are good for comparison only
        // once an output is destroyed.
        s_LastOutputs.assign(outputs.begin(), outputs.end());
    }

    int changes = 0;
    static inline int s_Calls = 0;
    static inline std::vector<PlayableOutput*> s_LastOutputs;

private:
    int32_t m_Kind;
    int32_t m_Stage;
};
