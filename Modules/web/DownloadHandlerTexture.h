#pragma once

#include "Modules/web/DownloadHandler.h"

class Texture2D;

// Keeps the body like the buffer handler and turns it into a Texture2D: decoded (PNG or
// JPG, else the 8 × 8 fallback image) on the transfer's worker once the body is whole,
// given its instance id and uploaded on the main thread at completion. Hide flag 0x20
// marks the texture while the download holds it; the script's GetTexture clears it.
// The handler never destroys the texture: it belongs to the script from then on.
class DownloadHandlerTexture : public DownloadHandlerBuffer
{
public:
    static constexpr uint32_t kHeldByDownloadFlag = 0x20;

    // readable false flags the texture not readable (its CPU copy goes after upload).
    static DownloadHandlerTexture* Create(ManagedObjectPtr scriptingObject, bool readable);

    void OnDownloadFinished() override;
    bool CompletesOnMainThread() override { return true; }
    void CompleteContent() override;

    // Main thread. Null with notFinished set while the handler is not done; else the
    // texture (null when the body was empty), its hide flag 0x20 cleared.
    Texture2D* GetTexture(bool& notFinished);

private:
    DownloadHandlerTexture() = default;
    // Frees a texture that never reached the main thread (it has no instance id, so
    // nothing else can own it); a finished one is left to its owner.
    ~DownloadHandlerTexture() override;

    Texture2D* m_Texture = nullptr;
    bool m_NonReadable = false;
    bool m_Finished = false;
};
