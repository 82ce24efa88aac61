// Windows speech recognition (QuarnEngine.Windows.Speech): phrase and dictation
// recognisers, which this Linux player does not have. Every body answers false, 0 or
// 0.0, writes a null recogniser handle, or does nothing. Like the Android bridge's,
// the registration function is called by nothing, so scripts that use these classes
// fail as unresolved internal calls.
#include "Runtime/Mono/BindingSupport_local.h"

using namespace binding;

// Answers the managed speech-recognition calls with bodies that hold no state and start no work.
// Creation hands the script a null handle, and the calls that later take a handle ignore it, so no
// order of calls changes any result. The bodies and their name table are local to this file; the
// registration function declared here is the only way to reach them from outside.
void RegisterWindowsSpeechBindings();

namespace
{
// A script that asks this first learns that recognition is unavailable before it creates a
// recogniser.
bool PhraseRecognitionSystem_get_isSupported() { return false; }
int32_t PhraseRecognitionSystem_get_Status() { return 0; }
void PhraseRecognitionSystem_Restart() {}
void PhraseRecognitionSystem_Shutdown() {}
// The handle is returned through the last parameter. It is written explicitly, so the caller's
// variable never keeps an old value; the keywords are not read and no error is raised. The two
// other create calls do the same.
void PhraseRecognizer_INTERNAL_CALL_CreateFromKeywords(ManagedObjectPtr, ManagedArrayPtr, int32_t, void** result)
{
    *result = nullptr;
}
void PhraseRecognizer_INTERNAL_CALL_CreateFromGrammarFile(ManagedObjectPtr, ManagedStringPtr, int32_t, void** result)
{
    *result = nullptr;
}
// The handle parameter is unnamed and never dereferenced, so the null from the create calls is
// accepted here and in the other handle calls.
void PhraseRecognizer_Start_Internal(void*) {}
void PhraseRecognizer_Stop_Internal(void*) {}
void PhraseRecognizer_Destroy(void*) {}
// With nothing allocated at creation, both destroy forms have nothing to free, whichever thread
// calls them.
void PhraseRecognizer_DestroyThreaded(void*) {}
// Stays false even after Start_Internal, since starting records nothing.
bool PhraseRecognizer_IsRunning_Internal(void*) { return false; }
void DictationRecognizer_INTERNAL_CALL_Create(ManagedObjectPtr, int32_t, int32_t, void** result)
{
    *result = nullptr;
}
void DictationRecognizer_Start(void*) {}
void DictationRecognizer_Stop(void*) {}
void DictationRecognizer_Destroy(void*) {}
void DictationRecognizer_DestroyThreaded(void*) {}
int32_t DictationRecognizer_GetStatus(void*) { return 0; }
float DictationRecognizer_GetAutoSilenceTimeoutSeconds(void*) { return 0.0f; }
float DictationRecognizer_GetInitialSilenceTimeoutSeconds(void*) { return 0.0f; }
// The value is dropped: after setting 5 seconds the matching getter still answers 0.
void DictationRecognizer_SetAutoSilenceTimeoutSeconds(void*, float) {}
void DictationRecognizer_SetInitialSilenceTimeoutSeconds(void*, float) {}

// Each of the 21 rows has its own function, even where bodies are identical. The parameter lists
// must match the managed declarations although the bodies ignore most arguments, because the
// runtime calls through them.
const InternalCallEntry kWindowsSpeechCalls[] = {
    {"QuarnEngine.Windows.Speech.PhraseRecognitionSystem::get_isSupported", Fn(PhraseRecognitionSystem_get_isSupported)},
    {"QuarnEngine.Windows.Speech.PhraseRecognitionSystem::get_Status", Fn(PhraseRecognitionSystem_get_Status)},
    {"QuarnEngine.Windows.Speech.PhraseRecognitionSystem::Restart", Fn(PhraseRecognitionSystem_Restart)},
    {"QuarnEngine.Windows.Speech.PhraseRecognitionSystem::Shutdown", Fn(PhraseRecognitionSystem_Shutdown)},
    {"QuarnEngine.Windows.Speech.PhraseRecognizer::INTERNAL_CALL_CreateFromKeywords", Fn(PhraseRecognizer_INTERNAL_CALL_CreateFromKeywords)},
    {"QuarnEngine.Windows.Speech.PhraseRecognizer::INTERNAL_CALL_CreateFromGrammarFile", Fn(PhraseRecognizer_INTERNAL_CALL_CreateFromGrammarFile)},
    {"QuarnEngine.Windows.Speech.PhraseRecognizer::Start_Internal", Fn(PhraseRecognizer_Start_Internal)},
    {"QuarnEngine.Windows.Speech.PhraseRecognizer::Stop_Internal", Fn(PhraseRecognizer_Stop_Internal)},
    {"QuarnEngine.Windows.Speech.PhraseRecognizer::Destroy", Fn(PhraseRecognizer_Destroy)},
    {"QuarnEngine.Windows.Speech.PhraseRecognizer::DestroyThreaded", Fn(PhraseRecognizer_DestroyThreaded)},
    {"QuarnEngine.Windows.Speech.PhraseRecognizer::IsRunning_Internal", Fn(PhraseRecognizer_IsRunning_Internal)},
    {"QuarnEngine.Windows.Speech.DictationRecognizer::INTERNAL_CALL_Create", Fn(DictationRecognizer_INTERNAL_CALL_Create)},
    {"QuarnEngine.Windows.Speech.DictationRecognizer::Start", Fn(DictationRecognizer_Start)},
    {"QuarnEngine.Windows.Speech.DictationRecognizer::Stop", Fn(DictationRecognizer_Stop)},
    {"QuarnEngine.Windows.Speech.DictationRecognizer::Destroy", Fn(DictationRecognizer_Destroy)},
    {"QuarnEngine.Windows.Speech.DictationRecognizer::DestroyThreaded", Fn(DictationRecognizer_DestroyThreaded)},
    {"QuarnEngine.Windows.Speech.DictationRecognizer::GetStatus", Fn(DictationRecognizer_GetStatus)},
    {"QuarnEngine.Windows.Speech.DictationRecognizer::GetAutoSilenceTimeoutSeconds", Fn(DictationRecognizer_GetAutoSilenceTimeoutSeconds)},
    {"QuarnEngine.Windows.Speech.DictationRecognizer::GetInitialSilenceTimeoutSeconds", Fn(DictationRecognizer_GetInitialSilenceTimeoutSeconds)},
    {"QuarnEngine.Windows.Speech.DictationRecognizer::SetAutoSilenceTimeoutSeconds", Fn(DictationRecognizer_SetAutoSilenceTimeoutSeconds)},
    {"QuarnEngine.Windows.Speech.DictationRecognizer::SetInitialSilenceTimeoutSeconds", Fn(DictationRecognizer_SetInitialSilenceTimeoutSeconds)},
};
} // namespace

void RegisterWindowsSpeechBindings()
{
    // The table's length comes from its array type, so a new row needs no other change here.
    RegisterTable(kWindowsSpeechCalls);
}
