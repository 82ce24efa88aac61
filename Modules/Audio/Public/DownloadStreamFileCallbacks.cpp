/*
 * Lets the audio kit read a sound out of a provider's memory as if it were a file, even while
 * bytes are still arriving. Opening allocates a cursor that the kit hands back as user data; reads
 * and seeks move it, and closing frees it. The total size is fixed at opening, whereas the bytes
 * held are asked for again under the lock on every read and seek.
 */
#include "Modules/Audio/Public/DownloadStreamFileCallbacks.h"

#include "Modules/Audio/Public/sound/SoundDataProvider.h"

#include <algorithm>
#include <cstring>

namespace DownloadStreamFileCallbacks
{
    namespace
    {
        // One per opened handle, so two sounds over one provider keep separate positions. The
        // provider is borrowed and must outlive the handle.
        struct ReadCursor
        {
            SoundDataProvider* provider;
            uint32_t position;
            uint32_t size;
        };

        // The kit counts file bytes in 32 bits: a larger provider reads as its first 4 GB.
        uint32_t ClampToFileSize(uint64_t bytes) { return uint32_t(std::min<uint64_t>(bytes, 0xFFFFFFFFu)); }

        // Unlocks on every return path, including the early error returns.
        class ProviderLock
        {
        public:
            explicit ProviderLock(SoundDataProvider* provider) : m_Provider(provider) { m_Provider->Lock(); }
            ~ProviderLock() { m_Provider->Unlock(); }
            ProviderLock(const ProviderLock&) = delete;
            ProviderLock& operator=(const ProviderLock&) = delete;

        private:
            SoundDataProvider* m_Provider;
        };
    }

    FMOD_RESULT SoundDataOpen(const char* name, int, unsigned long long* fileSize, void** handle, void** userData)
    {
        // The name is the provider itself, not a text.
        SoundDataProvider* provider = reinterpret_cast<SoundDataProvider*>(const_cast<char*>(name));
        if (provider == nullptr || fileSize == nullptr || handle == nullptr || userData == nullptr)
            return FMOD_ERR_INVALID_PARAM;
        ProviderLock lock(provider);
        // Returns before the cursor is allocated, so a failed open leaves nothing to close.
        if (provider->GetAvailable() == 0)
            return FMOD_ERR_NOTREADY;
        // A 5 GB provider is reported as 4294967295 bytes.
        const uint32_t size = ClampToFileSize(provider->GetSize());
        *fileSize = size;
        *userData = new ReadCursor{provider, 0, size};
        *handle = provider;
        return FMOD_OK;
    }

    FMOD_RESULT SoundDataClose(void* handle, void* userData)
    {
        if (handle == nullptr)
            return FMOD_ERR_INVALID_PARAM;
        // Only the cursor goes; the provider is neither freed nor used, hence no lock.
        delete static_cast<ReadCursor*>(userData);
        return FMOD_OK;
    }

    FMOD_RESULT SoundDataRead(void* handle, void* buffer, unsigned int sizeBytes, unsigned int* bytesRead, void* userData)
    {
        ReadCursor* cursor = static_cast<ReadCursor*>(userData);
        if (handle == nullptr || cursor == nullptr || bytesRead == nullptr || (buffer == nullptr && sizeBytes != 0))
            return FMOD_ERR_INVALID_PARAM;
        ProviderLock lock(cursor->provider);
        const uint8_t* data = cursor->provider->GetData();
        const uint32_t available = ClampToFileSize(cursor->provider->GetAvailable());
        // Guards the unsigned subtraction below, which would wrap to a huge count if fewer bytes
        // were held than the cursor has passed.
        if (available < cursor->position)
            return FMOD_ERR_NOTREADY;
        // With 1000 bytes held, the cursor at 900 and 256 requested, 100 are copied, the cursor
        // moves to 1000 and the answer is FMOD_ERR_FILE_EOF.
        const uint32_t count = std::min<uint32_t>(available - cursor->position, sizeBytes);
        // A zero-byte request may come with a null buffer, which must not reach memcpy.
        if (count != 0)
            std::memcpy(buffer, data + cursor->position, count);
        *bytesRead = count;
        cursor->position += count;
        return count < sizeBytes ? FMOD_ERR_FILE_EOF : FMOD_OK;
    }

    FMOD_RESULT SoundDataSeek(void* handle, unsigned long long position, void* userData)
    {
        ReadCursor* cursor = static_cast<ReadCursor*>(userData);
        if (handle == nullptr || cursor == nullptr)
            return FMOD_ERR_INVALID_PARAM;
        ProviderLock lock(cursor->provider);
        // Both limits are inclusive: with 1000 bytes held of 5000, position 1000 is accepted and
        // 1001 refused. A refused seek leaves the cursor where it was.
        if (position > cursor->provider->GetAvailable() || position > cursor->size)
            return FMOD_ERR_FILE_COULDNOTSEEK;
        cursor->position = uint32_t(position); // within the 32-bit size, checked above
        return FMOD_OK;
    }

    void Install(FMOD_CREATESOUNDEXINFO& exinfo)
    {
        // The four belong together, because read, seek and close rely on the cursor made by open.
        // Other fields of the record are left alone.
        exinfo.useropen = SoundDataOpen;
        exinfo.userclose = SoundDataClose;
        exinfo.userread = SoundDataRead;
        exinfo.userseek = SoundDataSeek;
    }
}
