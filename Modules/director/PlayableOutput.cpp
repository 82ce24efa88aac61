/*
 * Ties a graph output to the playable that feeds it through a handle, so the source is looked up
 * on each use and may vanish in between. Setting a source only raises a flag; ApplyChanges later
 * turns that flag into one OnOutputChanged call. Teardown runs the destroy hook before it gives up
 * the output's own handle node and user data, and the destructor releases the same two things.
 */
#include "Modules/director/Playable.h"

#include "Modules/director/Playable_local.h"
#include "Runtime/Mono/CoreScriptingClasses.h"
#include "Runtime/Mono/ScriptingAPI.h"

void* PlayableOutput::operator new(size_t size)
{
    return PlayableLocal::AllocateDirectorObject(size, 16);
}

void* PlayableOutput::operator new(size_t size, std::align_val_t alignment)
{
    return PlayableLocal::AllocateDirectorObject(size, size_t(alignment));
}

// Both forms of delete free through the same call, so the alignment passed to new is not needed
// here.
void PlayableOutput::operator delete(void* memory)
{
    PlayableLocal::FreeDirectorObject(memory);
}

void PlayableOutput::operator delete(void* memory, std::align_val_t)
{
    PlayableLocal::FreeDirectorObject(memory);
}

PlayableOutput::PlayableOutput(uint32_t nameHash, PlayableGraph* graph) : m_NameHash(nameHash), m_Graph(graph) {}

PlayableOutput::~PlayableOutput()
{
    m_UserData.Release();
    ReleasePlayableHandleNode(kPlayableHandleNodeOutput, m_HandleNode);
}

void PlayableOutput::SetUserData(ManagedObjectPtr object)
{
    m_UserData.AcquireStrong(object);
}

// Null until the core class table has been built; GetOutputType passes that null on.
const void* PlayableOutput::GetScriptingClass() const
{
    const CoreManagedClassTable* table = GetCoreScriptingClassesIfBuilt();
    return table != nullptr ? table->Class(110) : nullptr;
}

ManagedObjectPtr PlayableOutput::GetOutputType() const
{
    const void* klass = GetScriptingClass();
    return klass != nullptr ? scripting::GetTypeObjectOfClass(static_cast<ManagedClassPtr>(const_cast<void*>(klass))) : nullptr;
}

PlayableOutputHandle PlayableOutput::GetHandle()
{
    return PlayableLocal::PlayableHandleOf<PlayableOutputHandle>(m_HandleNode, kPlayableHandleNodeOutput, this);
}

bool PlayableOutput::SetSourcePlayable(Playable* playable)
{
    if (playable == nullptr)
    {
        m_Source = PlayableHandle::Null;
        return true;
    }
    // A plain playable fits any output; any other kind must equal the output's own. On a mismatch
    // the old source stays connected.
    if (playable->GetKind() != kPlayableKindPlain && playable->GetKind() != GetOutputKind())
        return false;
    m_Source = playable->GetHandle();
    m_SourceChanged = true;
    return true;
}

// A source already queued for destruction counts as none, although its handle still resolves.
Playable* PlayableOutput::GetSourcePlayable() const
{
    Playable* source = m_Source.Resolve();
    return source != nullptr && !source->IsQueuedForDestruction() ? source : nullptr;
}

void PlayableOutput::DropDestroyedSource()
{
    if (GetSourcePlayable() == nullptr)
        SetSourcePlayable(nullptr);
}

// Resolves the handle directly, so a source queued for destruction is still asked. With no source
// the output counts as done.
bool PlayableOutput::IsDone() const
{
    const Playable* source = m_Source.Resolve();
    return source == nullptr || source->IsDone();
}

// Several source changes between two calls lead to a single OnOutputChanged.
void PlayableOutput::ApplyChanges()
{
    if (!m_SourceChanged)
        return;
    OnOutputChanged();
    m_SourceChanged = false;
}

void PlayableOutput::Teardown()
{
    OnOutputDestroy();
    ReleasePlayableHandleNode(kPlayableHandleNodeOutput, m_HandleNode);
    // Cleared so that the destructor does not release the same node again.
    m_HandleNode = nullptr;
    m_UserData.Release();
}
