#pragma once

// The kit's file callbacks over a SoundDataProvider: a sound created with these in its
// FMOD_CREATESOUNDEXINFO and the provider as its name reads the provider's bytes. Each
// callback holds the provider's lock around its use of the provider; the handle is the
// provider, the user data a read cursor of the callbacks' own.
//
// Open: 37 (FMOD_ERR_INVALID_PARAM) without a provider, 54 (FMOD_ERR_NOTREADY) while no
// byte has arrived; else the total size and a cursor at 0.
// Read: copies from the bytes held at the cursor and advances it; 54 when the cursor
// lies beyond them, 22 (FMOD_ERR_FILE_EOF) when fewer bytes than asked were copied.
// Seek: 20 (FMOD_ERR_FILE_COULDNOTSEEK) beyond the bytes held or the total size.
// Close: frees the cursor. Read, seek and close answer 37 for a null handle.

#include "Modules/Audio/kit/AudioKit.h"

class SoundDataProvider;

namespace DownloadStreamFileCallbacks
{
    FMOD_RESULT SoundDataOpen(const char* name, int unicode, unsigned long long* fileSize, void** handle, void** userData);
    FMOD_RESULT SoundDataClose(void* handle, void* userData);
    FMOD_RESULT SoundDataRead(void* handle, void* buffer, unsigned int sizeBytes, unsigned int* bytesRead, void* userData);
    FMOD_RESULT SoundDataSeek(void* handle, unsigned long long position, void* userData);

    // Sets the four callbacks into the record.
    void Install(FMOD_CREATESOUNDEXINFO& exinfo);
}
