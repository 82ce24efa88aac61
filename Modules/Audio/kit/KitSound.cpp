// The audio kit's sounds: opening (files through the file hooks, memory, user PCM),
// the decoders (the project's sound bank, WAV, raw PCM) and the Sound calls.

#include "Modules/Audio/kit/KitCodecs.h"
#include "Modules/Audio/kit/KitInternal.h"
#include "Modules/Audio/kit/SoundBankFormat.h"

#include <algorithm>
#include <cstdio>

namespace audiokit
{
    namespace
    {
        // Little-endian, built byte by byte, so it works at any alignment and on any host: 44 AC
        // 00 00 (hex) gives 44100. Each byte is widened to unsigned before its shift, since a top
        // byte of 0x80 or more shifted by 24 as an int would reach the sign bit.
        uint32_t ReadU32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
        uint16_t ReadU16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

        // Bits of one sample of one channel. Zero marks a format that is not plain PCM, and the
        // callers use it to refuse the format or, in a bank, to expect Vorbis.
        int BitsOf(FMOD_SOUND_FORMAT format)
        {
            switch (format)
            {
            case FMOD_SOUND_FORMAT_PCM8: return 8;
            case FMOD_SOUND_FORMAT_PCM16: return 16;
            case FMOD_SOUND_FORMAT_PCM24: return 24;
            case FMOD_SOUND_FORMAT_PCM32:
            case FMOD_SOUND_FORMAT_PCMFLOAT: return 32;
            default: return 0;
            }
        }

        // Reads the whole region of a file (from offset, length bytes or to the end)
        // through the sound's own file callbacks, else the system's file hooks, else
        // stdio. Through the sound's own callbacks the file must deliver every byte it
        // announced: one that ends short (bytes still arriving) fails the open with the
        // read's answer rather than decoding a cut-off file.
        FMOD_RESULT ReadFileRegion(KitSystem* system, const char* name, const FMOD_CREATESOUNDEXINFO* exinfo, ByteSource& out)
        {
            // Without exinfo, or with both fields zero, the region is the whole file.
            const uint64_t offset = exinfo != nullptr ? exinfo->fileoffset : 0;
            const uint32_t length = exinfo != nullptr ? exinfo->length : 0;
            FileHooks hooks;
            // The sound's own callbacks count only as a full set of four; if one is missing, none
            // is used and the system's hooks are tried.
            const bool ownCallbacks = exinfo != nullptr && exinfo->useropen != nullptr && exinfo->userclose != nullptr && exinfo->userread != nullptr
                && exinfo->userseek != nullptr;
            if (ownCallbacks)
                hooks = FileHooks{exinfo->useropen, exinfo->userclose, exinfo->userread, exinfo->userseek};
            else
            {
                // The hooks are copied under the lock and called after it is dropped, so a slow
                // file does not hold up other users of the system.
                std::lock_guard<std::recursive_mutex> guard(system->lock);
                hooks = system->files;
            }
            if (hooks.open != nullptr)
            {
                unsigned long long size = 0;
                void* handle = nullptr;
                void* userData = nullptr;
                FMOD_RESULT result = hooks.open(name, 0, &size, &handle, &userData);
                if (result != FMOD_OK)
                    return result;
                // An offset equal to the size passes and gives an empty region. The test must come
                // before the subtraction below, which would wrap around for a larger offset.
                if (offset > size)
                {
                    hooks.close(handle, userData);
                    return FMOD_ERR_FILE_EOF;
                }
                const uint64_t available = size - offset;
                // A length that runs past the end is cut to what is there: size 1000, offset 900
                // and length 200 give 100 bytes.
                const uint64_t wanted = length != 0 ? std::min<uint64_t>(length, available) : available;
                // The region is held in memory whole: one beyond 2 GiB cannot be.
                if (wanted > 0x7FFFFFFFu)
                {
                    // Once the open has succeeded, each way out closes the handle first; a new
                    // early return here must do the same.
                    hooks.close(handle, userData);
                    return FMOD_ERR_MEMORY;
                }
                result = hooks.seek(handle, offset, userData);
                if (result == FMOD_OK)
                {
                    try
                    {
                        out.bytes.resize(size_t(wanted));
                    }
                    catch (const std::bad_alloc&)
                    {
                        hooks.close(handle, userData);
                        return FMOD_ERR_MEMORY;
                    }
                    unsigned int read = 0;
                    // An empty region is not read at all, so read stays 0 and the result is the
                    // one from the seek.
                    if (wanted != 0)
                        result = hooks.read(handle, out.bytes.data(), unsigned(wanted), &read, userData);
                    // The read's own error wins; if it claimed success with too few bytes, the
                    // answer becomes end of file.
                    if (ownCallbacks && read < wanted)
                        result = result != FMOD_OK ? result : FMOD_ERR_FILE_EOF;
                    else if (result == FMOD_ERR_FILE_EOF || (result == FMOD_OK && read < wanted))
                    {
                        // Through the system's hooks a short read is accepted and the buffer is
                        // trimmed: 600 bytes read of 1000 wanted leaves 600 and success. Errors
                        // other than end of file are still passed on.
                        out.bytes.resize(read);
                        result = FMOD_OK;
                    }
                }
                hooks.close(handle, userData);
                return result;
            }
            FILE* file = std::fopen(name, "rb");
            if (file == nullptr)
                return FMOD_ERR_FILE_NOTFOUND;
            // stdio has no size at open, so it is found by seeking to the end, and the second seek
            // then moves to the region.
            std::fseek(file, 0, SEEK_END);
            const long size = std::ftell(file);
            if (size < 0 || uint64_t(size) < offset || std::fseek(file, long(offset), SEEK_SET) != 0)
            {
                std::fclose(file);
                return FMOD_ERR_FILE_BAD;
            }
            const uint64_t available = uint64_t(size) - offset;
            const uint64_t wanted = length != 0 ? std::min<uint64_t>(length, available) : available;
            if (wanted > 0x7FFFFFFFu)
            {
                std::fclose(file);
                return FMOD_ERR_MEMORY;
            }
            try
            {
                out.bytes.resize(size_t(wanted));
            }
            catch (const std::bad_alloc&)
            {
                std::fclose(file);
                return FMOD_ERR_MEMORY;
            }
            const size_t read = wanted != 0 ? std::fread(out.bytes.data(), 1, size_t(wanted), file) : 0;
            std::fclose(file);
            // Bytes that did not arrive are cut off, so the decoders see the true count and not
            // the zeros from the resize.
            out.bytes.resize(read);
            return FMOD_OK;
        }

        // Copies the samples into the sound and sets every field that describes them. The checks
        // and the copy come first, so on failure the format, channels, frequency and loop fields
        // keep their old values.
        FMOD_RESULT SetPcm(KitSound* sound, FMOD_SOUND_FORMAT format, int channels, float frequency, const uint8_t* bytes, size_t size)
        {
            const int bits = BitsOf(format);
            // Written as a negated comparison so that a NaN frequency is refused along with zero
            // and negative ones.
            if (bits == 0 || channels < 1 || channels > 8 || !(frequency > 0.0f))
                return FMOD_ERR_FORMAT;
            const size_t frameBytes = size_t(bits / 8 * channels);
            // A partial frame at the end is dropped: 4103 bytes of 16-bit stereo, at 4 bytes a
            // frame, make 1025 frames and leave 3 bytes out.
            const size_t frames = size / frameBytes;
            // The frame count is stored in 32 bits, so a larger one is refused rather than cut.
            if (frames > 0xFFFFFFFFu)
                return FMOD_ERR_FORMAT;
            try
            {
                sound->data.assign(bytes, bytes + frames * frameBytes);
            }
            catch (const std::bad_alloc&)
            {
                return FMOD_ERR_MEMORY;
            }
            sound->format = format;
            sound->bits = bits;
            sound->channels = channels;
            sound->frequency = frequency;
            sound->frames = uint32_t(frames);
            sound->loopStart = 0;
            // The loop end is the last frame played, not one past it: 1000 frames loop from 0 to
            // 999. An empty sound gets 0 and 0.
            sound->loopEnd = frames != 0 ? uint32_t(frames - 1) : 0;
            return FMOD_OK;
        }

        // A compressed format decoded whole: stored as 16-bit PCM; a sound opened as a
        // compressed sample or a stream reports the codec's format, as its bytes are
        // not sample data a caller may lock.
        FMOD_RESULT SetDecoded(KitSound* sound, FMOD_RESULT decoded, DecodedPcm& pcm, FMOD_SOUND_TYPE type, FMOD_SOUND_FORMAT compressedFormat)
        {
            if (decoded != FMOD_OK)
                return decoded;
            const FMOD_RESULT result = SetPcm(sound, FMOD_SOUND_FORMAT_PCM16, pcm.channels, pcm.frequency,
                reinterpret_cast<const uint8_t*>(pcm.samples.data()), pcm.samples.size() * sizeof(int16_t));
            if (result != FMOD_OK)
                return result;
            sound->type = type;
            // reportedFormat changes what getFormat answers and makes Sound::lock refuse. The
            // stored data and format stay 16-bit PCM, which is also what the bits from getFormat
            // describe.
            if ((sound->mode & (FMOD_CREATECOMPRESSEDSAMPLE | FMOD_CREATESTREAM)) != 0)
                sound->reportedFormat = compressedFormat;
            return FMOD_OK;
        }

        FMOD_RESULT DecodeOggVorbis(KitSound* sound, const uint8_t* bytes, size_t size)
        {
            DecodedPcm pcm;
            const FMOD_RESULT decoded = DecodeVorbis(bytes, size, pcm);
            return SetDecoded(sound, decoded, pcm, FMOD_SOUND_TYPE_OGGVORBIS, FMOD_SOUND_FORMAT_VORBIS);
        }

        FMOD_RESULT DecodeModule(KitSound* sound, const uint8_t* bytes, size_t size)
        {
            DecodedPcm pcm;
            const FMOD_RESULT decoded = DecodeTracker(bytes, size, pcm);
            // A module decoded at open is plain PCM in every mode.
            const FMOD_RESULT result = SetDecoded(sound, decoded, pcm, FMOD_SOUND_TYPE_MOD, FMOD_SOUND_FORMAT_PCM16);
            // SetDecoded may just have set this for a stream or compressed sample. With it
            // cleared, getFormat falls back to the stored format and Sound::lock accepts the
            // sound.
            sound->reportedFormat = FMOD_SOUND_FORMAT_NONE;
            // Set for modules alone; getMusicNumChannels treats zero or less as a sound that is
            // not a module.
            if (result == FMOD_OK)
                sound->musicChannels = pcm.musicChannels;
            return result;
        }

        // Walks the RIFF chunks, remembers the format chunk and returns at the first data chunk.
        // Other chunks are skipped, and a file that ends without a data chunk is a format error.
        FMOD_RESULT DecodeWav(KitSound* sound, const uint8_t* bytes, size_t size)
        {
            // The 12 bytes are the RIFF tag, a size and the WAVE tag. The size is not consulted;
            // the walk is bounded by the bytes really held.
            if (size < 12 || std::memcmp(bytes, "RIFF", 4) != 0 || std::memcmp(bytes + 8, "WAVE", 4) != 0)
                return FMOD_ERR_FORMAT;
            size_t at = 12;
            bool haveFormat = false;
            uint16_t tag = 0, channels = 0, bits = 0;
            uint32_t rate = 0;
            while (at + 8 <= size)
            {
                const uint8_t* chunk = bytes + at;
                const uint32_t chunkSize = ReadU32(chunk + 4);
                const size_t body = at + 8;
                const size_t available = size - body;
                if (std::memcmp(chunk, "fmt ", 4) == 0)
                {
                    // Both the declared size and the bytes left must cover the 16 bytes of basic
                    // fields, since the reads below go up to offset 15.
                    if (chunkSize < 16 || available < 16)
                        return FMOD_ERR_FORMAT;
                    tag = ReadU16(bytes + body);
                    channels = ReadU16(bytes + body + 2);
                    rate = ReadU32(bytes + body + 4);
                    bits = ReadU16(bytes + body + 14);
                    // The extensible header keeps the real tag in the first two bytes of its
                    // sub-format, at offset 24, hence the need for 26 bytes. A shorter chunk keeps
                    // the outer tag and is refused at the data chunk.
                    if (tag == 0xFFFE && chunkSize >= 26 && available >= 26)
                        tag = ReadU16(bytes + body + 24);
                    haveFormat = true;
                }
                else if (std::memcmp(chunk, "data", 4) == 0)
                {
                    // Samples cannot be interpreted before their format is known, so a data chunk
                    // ahead of the format chunk is refused.
                    if (!haveFormat)
                        return FMOD_ERR_FORMAT;
                    FMOD_SOUND_FORMAT format = FMOD_SOUND_FORMAT_NONE;
                    if (tag == 1 && bits == 8)
                        format = FMOD_SOUND_FORMAT_PCM8;
                    else if (tag == 1 && bits == 16)
                        format = FMOD_SOUND_FORMAT_PCM16;
                    else if (tag == 1 && bits == 24)
                        format = FMOD_SOUND_FORMAT_PCM24;
                    else if (tag == 1 && bits == 32)
                        format = FMOD_SOUND_FORMAT_PCM32;
                    else if (tag == 3 && bits == 32)
                        format = FMOD_SOUND_FORMAT_PCMFLOAT;
                    else
                        return FMOD_ERR_FORMAT;
                    if (rate == 0 || rate > 1000000)
                        return FMOD_ERR_FORMAT;
                    // A data chunk that claims more than the file holds is cut to what is there:
                    // 8000 declared with 5000 present gives 5000 bytes. This is why the overrun
                    // test comes further down, for other chunks.
                    const FMOD_RESULT result = SetPcm(sound, format, channels, float(rate), bytes + body, std::min<size_t>(chunkSize, available));
                    // Flipping the top bit moves the middle from 0x80 to 0: 0x80 becomes 0, 0xFF
                    // becomes 127 and 0x00 becomes -128.
                    if (result == FMOD_OK && format == FMOD_SOUND_FORMAT_PCM8)
                    {
                        // WAV keeps 8-bit samples unsigned; the kit stores them signed.
                        for (uint8_t& sample : sound->data)
                            sample = uint8_t(sample ^ 0x80);
                    }
                    sound->type = FMOD_SOUND_TYPE_WAV;
                    return result;
                }
                // Tested before the step so that the position can never move far beyond the buffer
                // or wrap around.
                if (chunkSize > available)
                    break;
                // RIFF pads chunks to an even length without counting the pad byte: a chunk of 5
                // bytes takes 6.
                at = body + chunkSize + (chunkSize & 1);
            }
            return FMOD_ERR_FORMAT;
        }

        // Makes one child sound for each entry of the table. On failure the children already
        // listed stay with the parent, and ReleaseSoundNow frees them when the parent goes.
        FMOD_RESULT DecodeBank(KitSystem* system, KitSound* sound, const uint8_t* bytes, size_t size)
        {
            if (size < soundbank::kHeaderSize || std::memcmp(bytes, soundbank::kMagic, 4) != 0)
                return FMOD_ERR_FORMAT;
            const uint32_t count = ReadU32(bytes + 4);
            // Dividing the space left by the entry size avoids a product that could overflow. The
            // header test above must come first, or the subtraction would wrap around.
            if (count == 0 || count > soundbank::kMaxSubSounds || (size - soundbank::kHeaderSize) / soundbank::kEntrySize < count)
                return FMOD_ERR_FORMAT;
            sound->type = FMOD_SOUND_TYPE_FSB;
            for (uint32_t i = 0; i < count; ++i)
            {
                const uint8_t* e = bytes + soundbank::kHeaderSize + size_t(i) * soundbank::kEntrySize;
                soundbank::Entry entry{ReadU32(e), ReadU32(e + 4), ReadU32(e + 8), ReadU32(e + 12), ReadU32(e + 16), ReadU32(e + 20), ReadU32(e + 24), ReadU32(e + 28)};
                // Compared by subtraction, as offset plus size could overflow in 32 bits. With
                // 1000 bytes, an entry at 900 of size 200 fails because 200 is more than the 100
                // left.
                if (entry.offset > size || entry.size > size - entry.offset)
                    return FMOD_ERR_FORMAT;
                const bool vorbis = entry.format == FMOD_SOUND_FORMAT_VORBIS;
                const int bits = BitsOf(FMOD_SOUND_FORMAT(entry.format));
                if (bits == 0 && !vorbis)
                    return FMOD_ERR_FORMAT;
                // An uncompressed entry must match its size exactly: 1000 frames of 16-bit stereo
                // must be 4000 bytes. The product is formed in 64 bits. Vorbis has no such
                // relation and is checked after decoding.
                if (entry.channels < 1 || entry.channels > 8 || (!vorbis && uint64_t(entry.frames) * (bits / 8) * entry.channels != entry.size))
                    return FMOD_ERR_FORMAT;
                KitSound* sub = New<KitSound>(FMOD_MEMORY_NORMAL);
                if (sub == nullptr)
                    return FMOD_ERR_MEMORY;
                sub->system = system;
                sub->parent = sound;
                // Must be set before decoding: SetDecoded reads the child's mode to choose the
                // format it reports.
                sub->mode = sound->mode;
                sub->type = FMOD_SOUND_TYPE_FSB;
                try
                {
                    sound->subSounds.push_back(sub);
                }
                catch (const std::bad_alloc&)
                {
                    // Until it is in the list the child has no owner, so it is freed here.
                    Delete(sub, FMOD_MEMORY_NORMAL);
                    return FMOD_ERR_MEMORY;
                }
                const FMOD_RESULT result = vorbis ? DecodeOggVorbis(sub, bytes + entry.offset, entry.size)
                                                  : SetPcm(sub, FMOD_SOUND_FORMAT(entry.format), int(entry.channels), float(entry.frequency), bytes + entry.offset, entry.size);
                if (result != FMOD_OK)
                    return result;
                if (vorbis && (sub->channels != int(entry.channels) || sub->frames < entry.frames))
                    return FMOD_ERR_FORMAT; // the entry's stream is not the sound it describes
                if (vorbis)
                {
                    // The stream may carry a few frames past the described length.
                    sub->frames = entry.frames;
                    // Data, frame count and loop end must shrink together; SetPcm had set them
                    // from the longer decoded stream.
                    sub->data.resize(size_t(entry.frames) * sub->BytesPerFrame());
                    sub->loopEnd = entry.frames != 0 ? entry.frames - 1 : 0;
                    // DecodeOggVorbis marked the child as an Ogg sound; as part of a bank it keeps
                    // the bank's type.
                    sub->type = FMOD_SOUND_TYPE_FSB;
                }
                // A loop end of 0 means no loop was given. Points that do not fit are ignored
                // without failing the open, and the whole sound stays the loop: with 1000 frames,
                // 200 to 999 is taken and 200 to 1000 is not.
                if (entry.loopEnd != 0 && entry.loopEnd < sub->frames && entry.loopStart <= entry.loopEnd)
                {
                    sub->loopStart = entry.loopStart;
                    sub->loopEnd = entry.loopEnd;
                }
            }
            return FMOD_OK;
        }
    }

    // Fills a sound the caller has already created, and does not free it on failure. User sounds
    // are set up from exinfo alone; the rest are first brought whole into memory, then taken as
    // raw PCM or given to a decoder.
    FMOD_RESULT LoadSound(KitSystem* system, KitSound* sound, const char* nameOrData, FMOD_MODE mode, const FMOD_CREATESOUNDEXINFO* exinfo)
    {
        if ((mode & FMOD_OPENUSER) != 0)
        {
            if (exinfo == nullptr || exinfo->numchannels < 1 || exinfo->numchannels > 8 || exinfo->defaultfrequency <= 0)
                return FMOD_ERR_INVALID_PARAM;
            const int bits = BitsOf(exinfo->format);
            if (bits == 0)
                return FMOD_ERR_FORMAT;
            sound->type = FMOD_SOUND_TYPE_USER;
            sound->format = exinfo->format;
            sound->bits = bits;
            sound->channels = exinfo->numchannels;
            sound->frequency = float(exinfo->defaultfrequency);
            // The length of a user sound is in bytes: 176400 bytes of 16-bit stereo are 44100
            // frames. The division relies on bits and channels being set just above, and on
            // neither being zero.
            sound->frames = exinfo->length / sound->BytesPerFrame();
            sound->loopStart = 0;
            sound->loopEnd = sound->frames != 0 ? sound->frames - 1 : 0;
            sound->pcmRead = exinfo->pcmreadcallback;
            sound->pcmSetPosition = exinfo->pcmsetposcallback;
            sound->userData = exinfo->userdata;
            // Without a read callback there is nothing to stream from, so the sound is held whole
            // even if a stream was asked for.
            const bool stream = (mode & FMOD_CREATESTREAM) != 0 && sound->pcmRead != nullptr;
            // A stream holds just a window of frames, 4096 if no size is given and at least 16,
            // while its frame count still tells the full length. Other sounds hold all their
            // frames.
            const uint32_t framesHeld = stream ? std::max<uint32_t>(exinfo->decodebuffersize != 0 ? exinfo->decodebuffersize : 4096, 16) : sound->frames;
            // Limits the buffer to 1 GiB, which also keeps its size within the unsigned count
            // passed to the callback.
            if (uint64_t(framesHeld) * sound->BytesPerFrame() > 0x40000000u)
                return FMOD_ERR_MEMORY;
            try
            {
                // Zeros are silence, so a sound without a callback, or parts the callback leaves
                // alone, stay silent.
                sound->data.assign(size_t(framesHeld) * sound->BytesPerFrame(), 0);
            }
            catch (const std::bad_alloc&)
            {
                return FMOD_ERR_MEMORY;
            }
            sound->userStream = stream;
            sound->decodeFrames = framesHeld;
            // An empty window: no part of the stream has been fetched yet.
            sound->windowStart = 0;
            sound->windowFrames = 0;
            // A sound held whole is filled by one call for the entire buffer, during the open. The
            // callback gets the sound's handle, so the fields above must be set by then. A
            // stream's callback is not called here.
            if (!stream && sound->pcmRead != nullptr && !sound->data.empty())
                sound->pcmRead(sound->Handle(), sound->data.data(), unsigned(sound->data.size()));
            return FMOD_OK;
        }

        ByteSource source;
        if ((mode & FMOD_OPENMEMORY) != 0)
        {
            // Memory carries no size of its own, so the length is required.
            if (exinfo == nullptr || exinfo->length == 0)
                return FMOD_ERR_INVALID_PARAM;
            const uint8_t* bytes = reinterpret_cast<const uint8_t*>(nameOrData);
            try
            {
                // The bytes are copied, and decoding works on the copy.
                source.bytes.assign(bytes, bytes + exinfo->length);
            }
            catch (const std::bad_alloc&)
            {
                return FMOD_ERR_MEMORY;
            }
        }
        else
        {
            const FMOD_RESULT result = ReadFileRegion(system, nameOrData, exinfo, source);
            if (result != FMOD_OK)
                return result;
        }
        const uint8_t* bytes = source.bytes.data();
        const size_t size = source.bytes.size();

        // Raw data is taken as it is, with no search for a header and no sign change for 8-bit
        // samples, unlike WAV.
        if ((mode & FMOD_OPENRAW) != 0)
        {
            if (exinfo == nullptr)
                return FMOD_ERR_INVALID_PARAM;
            sound->type = FMOD_SOUND_TYPE_RAW;
            return SetPcm(sound, exinfo->format, exinfo->numchannels, float(exinfo->defaultfrequency), bytes, size);
        }
        // A suggested type chooses the decoder whatever the first bytes say, and that decoder then
        // refuses data it does not know. The first bytes decide only when the type is unknown.
        const FMOD_SOUND_TYPE suggested = exinfo != nullptr ? exinfo->suggestedsoundtype : FMOD_SOUND_TYPE_UNKNOWN;
        const bool bank = size >= 4 && std::memcmp(bytes, soundbank::kMagic, 4) == 0;
        if (suggested == FMOD_SOUND_TYPE_FSB || (suggested == FMOD_SOUND_TYPE_UNKNOWN && bank))
            return DecodeBank(system, sound, bytes, size);
        const bool ogg = size >= 4 && std::memcmp(bytes, "OggS", 4) == 0;
        if (suggested == FMOD_SOUND_TYPE_OGGVORBIS || (suggested == FMOD_SOUND_TYPE_UNKNOWN && ogg))
            return DecodeOggVorbis(sound, bytes, size);
        const bool riff = size >= 4 && std::memcmp(bytes, "RIFF", 4) == 0;
        if (suggested == FMOD_SOUND_TYPE_WAV || (suggested == FMOD_SOUND_TYPE_UNKNOWN && riff))
            return DecodeWav(sound, bytes, size);
        // Data of unknown type that matched no signature ends up here, so the module decoder has
        // the last word on it. Suggested types not handled by now are refused below.
        if (suggested == FMOD_SOUND_TYPE_IT || suggested == FMOD_SOUND_TYPE_MOD || suggested == FMOD_SOUND_TYPE_S3M || suggested == FMOD_SOUND_TYPE_XM
            || suggested == FMOD_SOUND_TYPE_UNKNOWN)
            return DecodeModule(sound, bytes, size);
        return FMOD_ERR_FORMAT;
    }

    // Ends every use of the sound before freeing it and its children. It changes the system's
    // lists, so the system's lock must be held, as Sound::release does.
    void ReleaseSoundNow(KitSound* sound)
    {
        KitSystem* system = sound->system;
        for (KitChannel* channel : system->channels)
        {
            // Channels that play a child are ended too. This relies on the parent links, which are
            // cleared further down.
            if (channel->inUse && channel->sound != nullptr && (channel->sound == sound || channel->sound->parent == sound))
                EndChannel(channel);
        }
        for (SdlRecording* recording : system->recordings)
        {
            // Empty slots are possible in this list. A recording must drop its pointer before the
            // sound's memory goes.
            if (recording != nullptr)
                SdlRecordForgetSound(recording, sound);
        }
        Vector<KitSound*> subSounds;
        // The children are moved to a local list, so the loop does not walk a list that the
        // recursive calls could change.
        subSounds.swap(sound->subSounds);
        for (KitSound* sub : subSounds)
        {
            // Without a parent, the nested call skips the search among siblings below.
            sub->parent = nullptr;
            ReleaseSoundNow(sub);
        }
        auto& list = system->sounds;
        // Does nothing if the sound is not in the list.
        list.erase(std::remove(list.begin(), list.end(), sound), list.end());
        // Reached when a child is released by itself: the parent must not keep a pointer to it,
        // and later children move down by one index.
        if (sound->parent != nullptr)
        {
            auto& siblings = sound->parent->subSounds;
            siblings.erase(std::remove(siblings.begin(), siblings.end(), sound), siblings.end());
        }
        Delete(sound, FMOD_MEMORY_NORMAL);
    }
}

using namespace audiokit;

// Holds the system's lock to the end of the scope. The mutex is recursive, so a thread that
// already holds it may enter. The guard has a fixed name, so use it once in a scope.
#define QUARN_KIT_SOUND_LOCK(self) std::lock_guard<std::recursive_mutex> kitGuard(self->system->lock)

FMOD_RESULT FMOD::Sound::release()
{
    KitSound* self = Impl(this);
    QUARN_KIT_SOUND_LOCK(self);
    if (self->openState.load() == FMOD_OPENSTATE_LOADING)
    {
        // The loader still writes into the sound; it releases it when done.
        self->releasePending = true;
        return FMOD_OK;
    }
    ReleaseSoundNow(self);
    return FMOD_OK;
}

FMOD_RESULT FMOD::Sound::getLength(unsigned int* length, FMOD_TIMEUNIT lengthtype)
{
    KitSound* self = Impl(this);
    if (length == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    QUARN_KIT_SOUND_LOCK(self);
    if (self->openState.load() == FMOD_OPENSTATE_LOADING)
        return FMOD_ERR_NOTREADY;
    switch (lengthtype)
    {
    case FMOD_TIMEUNIT_PCM: *length = self->frames; return FMOD_OK;
    // Worked out in double and cut down to whole milliseconds: 66150 frames at 44100 Hz give 1500.
    case FMOD_TIMEUNIT_MS: *length = self->frequency > 0 ? unsigned(double(self->frames) * 1000.0 / self->frequency) : 0; return FMOD_OK;
    case FMOD_TIMEUNIT_PCMBYTES:
    // Both byte units count the decoded PCM, not the file's bytes. A total beyond 32 bits is held
    // at the maximum.
    case FMOD_TIMEUNIT_RAWBYTES: *length = unsigned(std::min<uint64_t>(uint64_t(self->frames) * self->BytesPerFrame(), 0xFFFFFFFFu)); return FMOD_OK;
    default: return FMOD_ERR_INVALID_PARAM;
    }
}

FMOD_RESULT FMOD::Sound::getFormat(FMOD_SOUND_TYPE* type, FMOD_SOUND_FORMAT* format, int* channels, int* bits)
{
    KitSound* self = Impl(this);
    QUARN_KIT_SOUND_LOCK(self);
    if (self->openState.load() == FMOD_OPENSTATE_LOADING)
        return FMOD_ERR_NOTREADY;
    if (type != nullptr)
        *type = self->type;
    // The codec's format is given where one was recorded, else the stored one.
    if (format != nullptr)
        *format = self->reportedFormat != FMOD_SOUND_FORMAT_NONE ? self->reportedFormat : self->format;
    if (channels != nullptr)
        *channels = self->channels;
    if (bits != nullptr)
        *bits = self->bits;
    return FMOD_OK;
}

// Only the frequency comes from the sound; volume, pan and priority are fixed values.
FMOD_RESULT FMOD::Sound::getDefaults(float* frequency, float* volume, float* pan, int* priority)
{
    KitSound* self = Impl(this);
    QUARN_KIT_SOUND_LOCK(self);
    if (self->openState.load() == FMOD_OPENSTATE_LOADING)
        return FMOD_ERR_NOTREADY;
    if (frequency != nullptr)
        *frequency = self->frequency;
    if (volume != nullptr)
        *volume = 1.0f;
    if (pan != nullptr)
        *pan = 0.0f;
    if (priority != nullptr)
        *priority = 128;
    return FMOD_OK;
}

FMOD_RESULT FMOD::Sound::getMode(FMOD_MODE* mode)
{
    if (mode == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *mode = Impl(this)->mode;
    return FMOD_OK;
}

// Loop and space bits are two separate groups, and a group with no bit in the argument keeps its
// setting: FMOD_LOOP_NORMAL alone leaves 2D or 3D as it was. Other bits are ignored, and children
// keep their own mode.
FMOD_RESULT FMOD::Sound::setMode(FMOD_MODE mode)
{
    KitSound* self = Impl(this);
    QUARN_KIT_SOUND_LOCK(self);
    const FMOD_MODE loopBits = FMOD_LOOP_OFF | FMOD_LOOP_NORMAL | FMOD_LOOP_BIDI;
    const FMOD_MODE spaceBits = FMOD_2D | FMOD_3D;
    FMOD_MODE changed = self->mode;
    if ((mode & loopBits) != 0)
        changed = (changed & ~loopBits) | (mode & loopBits);
    if ((mode & spaceBits) != 0)
        changed = (changed & ~spaceBits) | (mode & spaceBits);
    self->mode = changed;
    return FMOD_OK;
}

FMOD_RESULT FMOD::Sound::getNumSubSounds(int* numsubsounds)
{
    KitSound* self = Impl(this);
    if (numsubsounds == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    QUARN_KIT_SOUND_LOCK(self);
    if (self->openState.load() == FMOD_OPENSTATE_LOADING)
        return FMOD_ERR_NOTREADY;
    *numsubsounds = int(self->subSounds.size());
    return FMOD_OK;
}

FMOD_RESULT FMOD::Sound::getMusicNumChannels(int* numchannels)
{
    KitSound* self = Impl(this);
    if (numchannels == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    QUARN_KIT_SOUND_LOCK(self);
    if (self->openState.load() == FMOD_OPENSTATE_LOADING)
        return FMOD_ERR_NOTREADY;
    if (self->musicChannels <= 0)
        return FMOD_ERR_FORMAT; // not a tracker module
    *numchannels = self->musicChannels;
    return FMOD_OK;
}

// The output is cleared before the checks that follow, so a failed call leaves null there. The
// child stays owned by its parent and is freed with it.
FMOD_RESULT FMOD::Sound::getSubSound(int index, Sound** subsound)
{
    KitSound* self = Impl(this);
    if (subsound == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *subsound = nullptr;
    QUARN_KIT_SOUND_LOCK(self);
    if (self->openState.load() == FMOD_OPENSTATE_LOADING)
        return FMOD_ERR_NOTREADY;
    if (index < 0 || size_t(index) >= self->subSounds.size())
        return FMOD_ERR_INVALID_PARAM;
    *subsound = self->subSounds[size_t(index)];
    return FMOD_OK;
}

FMOD_RESULT FMOD::Sound::getOpenState(FMOD_OPENSTATE* openstate, unsigned int* percentbuffered, bool* starving, bool* diskbusy)
{
    KitSound* self = Impl(this);
    // Read without the lock, so polling does not wait for it. The acquire order makes writes done
    // before a matching release store visible once the new state is seen.
    const FMOD_OPENSTATE state = FMOD_OPENSTATE(self->openState.load(std::memory_order_acquire));
    if (openstate != nullptr)
        *openstate = state;
    // There is no partial progress: 100 when ready, 0 in every other state.
    if (percentbuffered != nullptr)
        *percentbuffered = state == FMOD_OPENSTATE_READY ? 100 : 0;
    if (starving != nullptr)
        *starving = false;
    if (diskbusy != nullptr)
        *diskbusy = state == FMOD_OPENSTATE_LOADING;
    // A failed open is told through the return value, which is the stored result of the load; a
    // load still running returns FMOD_OK.
    if (state == FMOD_OPENSTATE_ERROR)
    {
        QUARN_KIT_SOUND_LOCK(self);
        return self->openResult;
    }
    return FMOD_OK;
}

// Gives direct pointers into the sample data, treated as a ring: what runs past the end continues
// at the start as the second part. With 1000 bytes, offset 800 and length 500 give 200 bytes at
// 800 and 300 at 0.
FMOD_RESULT FMOD::Sound::lock(unsigned int offset, unsigned int length, void** ptr1, void** ptr2, unsigned int* len1, unsigned int* len2)
{
    KitSound* self = Impl(this);
    if (ptr1 == nullptr || len1 == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    QUARN_KIT_SOUND_LOCK(self);
    if (self->openState.load() == FMOD_OPENSTATE_LOADING)
        return FMOD_ERR_NOTREADY;
    // A user stream holds just a window, and a sound that reports a codec's format has no sample
    // bytes to show.
    if (self->userStream || self->reportedFormat != FMOD_SOUND_FORMAT_NONE)
        return FMOD_ERR_BADCOMMAND;
    const uint64_t size = self->data.size();
    if (size == 0 || offset >= size || length == 0)
        return FMOD_ERR_INVALID_PARAM;
    // At most one full round is given, so the two parts never overlap.
    const uint64_t wanted = std::min<uint64_t>(length, size);
    const uint64_t first = std::min<uint64_t>(wanted, size - offset);
    *ptr1 = self->data.data() + offset;
    *len1 = unsigned(first);
    const uint64_t wrapped = wanted - first;
    if (ptr2 != nullptr)
        *ptr2 = wrapped != 0 ? self->data.data() : nullptr;
    if (len2 != nullptr)
        *len2 = unsigned(wrapped);
    ++self->lockCount;
    return FMOD_OK;
}

// The caller wrote straight into the data, so there is nothing to copy back; the call just
// balances the count. Without an open lock it is refused.
FMOD_RESULT FMOD::Sound::unlock(void* ptr1, void* ptr2, unsigned int len1, unsigned int len2)
{
    (void)ptr2;
    (void)len1;
    (void)len2;
    KitSound* self = Impl(this);
    QUARN_KIT_SOUND_LOCK(self);
    if (ptr1 == nullptr || self->lockCount == 0)
        return FMOD_ERR_INVALID_PARAM;
    --self->lockCount;
    return FMOD_OK;
}

FMOD_RESULT FMOD::Sound::setLoopPoints(unsigned int loopstart, FMOD_TIMEUNIT loopstarttype, unsigned int loopend, FMOD_TIMEUNIT loopendtype)
{
    KitSound* self = Impl(this);
    if (loopstarttype != FMOD_TIMEUNIT_PCM || loopendtype != FMOD_TIMEUNIT_PCM)
        return FMOD_ERR_INVALID_PARAM;
    QUARN_KIT_SOUND_LOCK(self);
    if (self->openState.load() == FMOD_OPENSTATE_LOADING)
        return FMOD_ERR_NOTREADY;
    // The end is inclusive and must be an existing frame: with 1000 frames, 999 is the highest. An
    // empty sound is treated as having one frame, so 0 and 0 pass.
    if (loopstart > loopend || loopend >= std::max<uint32_t>(self->frames, 1))
        return FMOD_ERR_INVALID_PARAM;
    self->loopStart = loopstart;
    self->loopEnd = loopend;
    return FMOD_OK;
}

FMOD_RESULT FMOD::Sound::getLoopPoints(unsigned int* loopstart, FMOD_TIMEUNIT loopstarttype, unsigned int* loopend, FMOD_TIMEUNIT loopendtype)
{
    KitSound* self = Impl(this);
    if (loopstarttype != FMOD_TIMEUNIT_PCM || loopendtype != FMOD_TIMEUNIT_PCM)
        return FMOD_ERR_INVALID_PARAM;
    QUARN_KIT_SOUND_LOCK(self);
    if (loopstart != nullptr)
        *loopstart = self->loopStart;
    if (loopend != nullptr)
        *loopend = self->loopEnd;
    return FMOD_OK;
}

FMOD_RESULT FMOD::Sound::setUserData(void* userdata)
{
    KitSound* self = Impl(this);
    QUARN_KIT_SOUND_LOCK(self);
    self->userData = userdata;
    return FMOD_OK;
}

FMOD_RESULT FMOD::Sound::getUserData(void** userdata)
{
    KitSound* self = Impl(this);
    if (userdata == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    QUARN_KIT_SOUND_LOCK(self);
    *userdata = self->userData;
    return FMOD_OK;
}

// Counts the sound, its sample buffer and one level of children. Capacity is used rather than size
// because it is what the buffer really occupies.
FMOD_RESULT FMOD::Sound::getMemoryInfo(unsigned int memorybits, unsigned int event_memorybits, unsigned int* memoryused, void* memoryused_details)
{
    (void)memorybits;
    (void)event_memorybits;
    (void)memoryused_details;
    KitSound* self = Impl(this);
    if (memoryused == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    QUARN_KIT_SOUND_LOCK(self);
    // Summed in 64 bits so that several large buffers cannot wrap the total before it is capped.
    uint64_t total = sizeof(KitSound) + self->data.capacity();
    for (KitSound* sub : self->subSounds)
        total += sizeof(KitSound) + sub->data.capacity();
    *memoryused = unsigned(std::min<uint64_t>(total, 0xFFFFFFFFu));
    return FMOD_OK;
}

FMOD_RESULT FMOD::Sound::getSystemObject(System** system)
{
    if (system == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *system = Impl(this)->system;
    return FMOD_OK;
}

#undef QUARN_KIT_SOUND_LOCK
