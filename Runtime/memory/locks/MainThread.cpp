#include "Runtime/memory/locks/MainThread.h"

// Static initialisation runs on the process's initial thread.
pthread_t MainThreadIdentity::s_Thread = pthread_self();
