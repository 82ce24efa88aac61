/*
 * Lets the audio module read a download's body through a counted stream, and makes clips and
 * movies from it. The references form a chain: the clip or movie holds the stream and the stream
 * holds its handler, so the bytes stay while they are needed. The streamed buffer takes its mutex
 * around growth; a reader takes the same one through Lock before it uses the data pointer and
 * size.
 */
#include "Modules/web/DownloadHandlerAudio.h"

#include "Runtime/memory/Allocation.h"
#include "Runtime/services/loop/ModuleServices.h"

#include <new>

DownloadHandlerStream* DownloadHandlerStream::Create(DownloadHandler& handler)
{
    return new (NewWithLabel(sizeof(DownloadHandlerStream), kMemAudio, 16, __FILE__, __LINE__)) DownloadHandlerStream(handler);
}

DownloadHandlerStream::DownloadHandlerStream(DownloadHandler& handler) : m_Handler(handler)
{
    m_Handler.AddRef();
}

DownloadHandlerStream::~DownloadHandlerStream()
{
    m_Handler.Release();
}

void DownloadHandlerStream::AddRef()
{
    __atomic_add_fetch(&m_ReferenceCount, 1, __ATOMIC_RELAXED);
}

void DownloadHandlerStream::Release()
{
    if (__atomic_sub_fetch(&m_ReferenceCount, 1, __ATOMIC_ACQ_REL) != 0)
        return;
    // The destructor drops the handler reference, which may destroy the handler too.
    this->~DownloadHandlerStream();
    FreeWithLabel(this, kMemAudio);
}

uint64_t DownloadHandlerStream::GetSize()
{
    // With 500 bytes in an 800-byte block this reads 800 while the transfer runs and 500 once it
    // is done.
    return m_Handler.IsDone() ? m_Handler.GetDataSize() : m_Handler.GetCapacity();
}

const uint8_t* DownloadHandlerStream::GetData()
{
    // An unguarded buffer may move while it grows, so its address stays hidden until the handler
    // is done.
    return Readable() ? m_Handler.GetData() : nullptr;
}

uint64_t DownloadHandlerStream::GetAvailable()
{
    return Readable() ? m_Handler.GetDataSize() : 0;
}

uint64_t DownloadHandlerStreamedBuffer::ReceiveData(const void* bytes, uint64_t length)
{
    // Growing can move the block, which must not happen under a reader inside Lock. The base
    // method takes no lock itself.
    MutexAutoLock lock(m_BodyMutex);
    return DownloadHandlerBuffer::ReceiveData(bytes, length);
}

void DownloadHandlerStreamedBuffer::ReceiveContentLength(uint64_t length)
{
    MutexAutoLock lock(m_BodyMutex);
    DownloadHandlerBuffer::ReceiveContentLength(length);
}

DownloadHandlerAudioClip* DownloadHandlerAudioClip::Create(ManagedObjectPtr scriptingObject, const char* url, int32_t audioType)
{
    DownloadHandlerAudioClip* handler =
        new (NewWithLabel(sizeof(DownloadHandlerAudioClip), kMemWebRequest, 16, __FILE__, __LINE__)) DownloadHandlerAudioClip();
    handler->m_Url.assign(url != nullptr ? url : "");
    handler->m_AudioType = audioType;
    handler->SetScriptingObject(scriptingObject);
    return handler;
}

AudioClip* DownloadHandlerAudioClip::GetAudioClip()
{
    // A null result is not remembered, so a later call tries again, for instance once an audio
    // module exists.
    if (m_AudioClip == nullptr && GetAudioModule() != nullptr)
        m_AudioClip = CreateAudioClipUsingDownloadHandler(*this, m_Url.c_str(), false, false, m_AudioType);
    return m_AudioClip;
}

DownloadHandlerMovieTexture* DownloadHandlerMovieTexture::Create(ManagedObjectPtr scriptingObject)
{
    DownloadHandlerMovieTexture* handler =
        new (NewWithLabel(sizeof(DownloadHandlerMovieTexture), kMemWebRequest, 16, __FILE__, __LINE__)) DownloadHandlerMovieTexture();
    handler->SetScriptingObject(scriptingObject);
    return handler;
}

MovieTexture* DownloadHandlerMovieTexture::GetMovieTexture()
{
    if (m_MovieTexture == nullptr)
        m_MovieTexture = CreateMovieTextureUsingDownloadHandler(*this);
    return m_MovieTexture;
}

AudioClip* CreateAudioClipUsingDownloadHandler(DownloadHandler& handler, const char* url, bool realtimeStream, bool compressed, int32_t audioType)
{
    AudioModuleInterface* audio = GetAudioModule();
    if (audio == nullptr)
        return nullptr;
    // The clip takes a reference of its own when it keeps the stream.
    DownloadHandlerStream* stream = DownloadHandlerStream::Create(handler);
    AudioClip* clip = audio->CreateAudioClipFromStream(stream, url, realtimeStream, compressed, audioType);
    // Drops the creation reference: a kept stream goes from 2 to 1, a refused one from 1 to 0,
    // which also gives up its handler reference.
    stream->Release();
    return clip;
}

MovieTexture* CreateMovieTextureUsingDownloadHandler(DownloadHandler& handler)
{
    AudioModuleInterface* audio = GetAudioModule();
    if (audio == nullptr)
        return nullptr;
    // A movie keeps the stream with the reference it is handed; a refused one hands
    // it back.
    DownloadHandlerStream* stream = DownloadHandlerStream::Create(handler);
    MovieTexture* movie = audio->CreateMovieTextureFromStream(static_cast<SoundDataProvider*>(stream));
    // Unlike the clip path, success releases nothing here: the single reference now belongs to the
    // movie.
    if (movie == nullptr)
        stream->Release();
    return movie;
}
