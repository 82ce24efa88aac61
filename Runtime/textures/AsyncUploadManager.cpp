#include "Runtime/textures/AsyncUploadManager.h"

namespace
{
AsyncUploadManager* s_AsyncUploadManager = nullptr;
}

AsyncUploadManager* GetAsyncUploadManagerPtr()
{
    return s_AsyncUploadManager;
}

void SetAsyncUploadManager(AsyncUploadManager* manager)
{
    s_AsyncUploadManager = manager;
}
