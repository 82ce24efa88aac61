#include "Modules/web/DownloadHandlerTexture.h"

#include "Runtime/memory/Allocation.h"
#include "Runtime/textures/Texture2D.h"

#include <new>

DownloadHandlerTexture* DownloadHandlerTexture::Create(ManagedObjectPtr scriptingObject, bool readable)
{
    DownloadHandlerTexture* handler =
        new (NewWithLabel(sizeof(DownloadHandlerTexture), kMemWebRequest, 16, __FILE__, __LINE__)) DownloadHandlerTexture();
    handler->m_NonReadable = !readable;
    handler->SetScriptingObject(scriptingObject);
    return handler;
}

DownloadHandlerTexture::~DownloadHandlerTexture()
{
    // A finished texture may be gone already (the script destroys what it owns).
    if (m_Texture != nullptr && !m_Finished)
        DeleteObject(m_Texture);
}

void DownloadHandlerTexture::OnDownloadFinished()
{
    if (m_Texture != nullptr || m_Data.empty())
        return;
    m_Texture = CreateTextureFromImageBytes(m_Data.data(), m_Data.size(), m_NonReadable);
}

void DownloadHandlerTexture::CompleteContent()
{
    if (m_Texture != nullptr)
    {
        m_Texture->SetHideFlags(m_Texture->GetHideFlags() | kHeldByDownloadFlag);
        FinishTextureOnMainThread(m_Texture);
        m_Finished = true;
    }
    m_Done = true;
}

Texture2D* DownloadHandlerTexture::GetTexture(bool& notFinished)
{
    notFinished = !IsDone();
    if (notFinished)
        return nullptr;
    if (m_Texture != nullptr)
        m_Texture->SetHideFlags(m_Texture->GetHideFlags() & ~kHeldByDownloadFlag);
    return m_Texture;
}
