// The audio kit's process state (memory hooks, result texts, the detected output)
// and its System: set-up, outputs, start and stop, the frame update and the objects
// it makes.

#include "Modules/Audio/kit/KitInternal.h"
#include "Modules/Audio/kit/KitEffects.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <type_traits>

namespace audiokit
{
    namespace
    {
        // Set by Memory_Initialize and shared by the whole process. While an allocation or free
        // hook is null, Allocate and Free use the C library instead. The hooks deal in the block's
        // real start and its size with the header, not in the pointer the kit's callers hold.
        FMOD_MEMORY_ALLOCCALLBACK s_Alloc = nullptr;
        FMOD_MEMORY_REALLOCCALLBACK s_Realloc = nullptr;
        FMOD_MEMORY_FREECALLBACK s_Free = nullptr;
        // Bytes in use, counted as the sizes callers asked for, without the headers.
        // Memory_Initialize also reads it to tell whether blocks are still out when the hooks are
        // about to change.
        std::atomic<int64_t> s_Current{0};
        // Highest value s_Current has reached. CountAllocation raises it and nothing here lowers
        // it, so it covers the whole run of the process.
        std::atomic<int64_t> s_Max{0};
        FMOD_DEBUGLEVEL s_DebugLevel = 0;
        // Borrowed pointer from SetDetectedOutput. Null means that automatic detection ends at
        // SDL.
        const FMOD_OUTPUT_DESCRIPTION* s_DetectedOutput = nullptr;

        // Space in front of each block for its size. Only a size_t is stored, but 16 bytes keep
        // the pointer given to the caller on the same 16-byte boundary as the block itself.
        constexpr size_t kHeader = 16;

        // Adds delta, which is negative for a free or a shrink, and lifts the peak when the new
        // total passes it. Relaxed order is enough because the two counters guard no other data.
        void CountAllocation(int64_t delta)
        {
            // fetch_add returns the total before the change, so delta is added once more to get
            // the total this call produced.
            const int64_t now = s_Current.fetch_add(delta, std::memory_order_relaxed) + delta;
            int64_t max = s_Max.load(std::memory_order_relaxed);
            // A failed exchange reloads max, so the loop stops as soon as another thread has
            // stored a peak at least as high. With now at 300 and max read as 250, a rival store
            // of 320 makes the exchange fail, max becomes 320 and the loop ends.
            while (now > max && !s_Max.compare_exchange_weak(max, now, std::memory_order_relaxed))
            {
            }
        }
    }

    // Returns memory whose size sits in a header just before it, which is how Reallocate and Free
    // know the size without being told. The result must go back through those two, since it is not
    // the start of the real block.
    void* Allocate(size_t size, FMOD_MEMORY_TYPE type)
    {
        // The hooks take an unsigned int, so a size that would no longer fit once the header is
        // added is refused before the narrowing below.
        if (size > 0xFFFFFFFFu - kHeader)
            return nullptr;
        const unsigned int total = unsigned(size + kHeader);
        // aligned_alloc wants a size that is a multiple of the alignment, hence the rounding: a
        // request for 20 bytes gives a total of 36 and a block of 48.
        void* block = s_Alloc != nullptr ? s_Alloc(total, type, "audiokit") : std::aligned_alloc(16, (total + 15) & ~size_t(15));
        if (block == nullptr)
            return nullptr;
        *static_cast<size_t*>(block) = size;
        // Counted after the null test, so a failed allocation leaves the statistics alone.
        CountAllocation(int64_t(size));
        return static_cast<char*>(block) + kHeader;
    }

    // Resizes a block made by Allocate; a null pointer makes it a plain allocation. When it
    // returns null the old block is still valid and still belongs to the caller, and the counters
    // have not moved.
    void* Reallocate(void* ptr, size_t size, FMOD_MEMORY_TYPE type)
    {
        if (ptr == nullptr)
            return Allocate(size, type);
        if (size > 0xFFFFFFFFu - kHeader)
            return nullptr;
        char* block = static_cast<char*>(ptr) - kHeader;
        // Read before anything moves, because the old block may be gone by the time the difference
        // is counted.
        const size_t old = *reinterpret_cast<size_t*>(block);
        void* moved = nullptr;
        if (s_Realloc != nullptr)
            moved = s_Realloc(block, unsigned(size + kHeader), type, "audiokit");
        else
        {
            // The C library's realloc does not promise to keep the alignment asked of
            // aligned_alloc, so a new block is made and the contents are copied.
            moved = std::aligned_alloc(16, (size + kHeader + 15) & ~size_t(15));
            if (moved != nullptr)
            {
                // Copies the header and as much of the contents as both sizes share: shrinking
                // from 100 to 40 bytes copies 56. The header still carries the old size after this
                // and is overwritten below.
                std::memcpy(moved, block, std::min(old, size) + kHeader);
                std::free(block);
            }
        }
        if (moved == nullptr)
            return nullptr;
        *static_cast<size_t*>(moved) = size;
        // Only the difference is counted, so going from 100 to 40 bytes adds -60.
        CountAllocation(int64_t(size) - int64_t(old));
        return static_cast<char*>(moved) + kHeader;
    }

    // Steps back over the header to the real block and returns it to the hook or the C library.
    // Null is ignored, which lets init and close free their buffers without testing them.
    void Free(void* ptr, FMOD_MEMORY_TYPE type)
    {
        if (ptr == nullptr)
            return;
        char* block = static_cast<char*>(ptr) - kHeader;
        // The size lives inside the block, so it has to be read before the block is freed.
        CountAllocation(-int64_t(*reinterpret_cast<size_t*>(block)));
        if (s_Free != nullptr)
            s_Free(block, type, "audiokit");
        else
            std::free(block);
    }

    // Uses the steady clock, so a change of the wall clock can't make time jump or run backwards.
    // The no-sound output measures the frames it owes as a difference of two of these values.
    int64_t NowNanoseconds()
    {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
    }

    // Copies at most length - 1 characters and ends the text, so a 32-byte field keeps 31. A null
    // destination or a length of zero or less writes nothing, which lets callers pass optional
    // arguments straight through; name itself must not be null.
    void CopyName(char* out, int length, const char* name)
    {
        if (out == nullptr || length <= 0)
            return;
        const size_t n = std::min(std::strlen(name), size_t(length - 1));
        std::memcpy(out, name, n);
        out[n] = 0;
    }

    // The soundcard unit is a member of the system and not made by createDSP, so it is not in the
    // dsps list and lives exactly as long as the system.
    KitSystem::KitSystem()
    {
        soundcard.kind = KitDSP::kSoundcard;
        soundcard.system = this;
        CopyName(soundcard.description.name, 32, "Soundcard");
    }

    KitSystem::~KitSystem()
    {
    }

    // Body of the loader thread that createSound starts for non-blocking sounds. It takes one
    // request at a time, loads with no lock held so that a slow file doesn't hold up mixing or
    // other calls, then publishes the result under the system's lock. It holds loaderMutex and the
    // system's lock one after the other, not together.
    void KitSystem::LoaderMain()
    {
        for (;;)
        {
            LoadRequest request;
            {
                std::unique_lock<std::mutex> guard(loaderMutex);
                // The predicate is tested before sleeping and after each wake-up, so a request
                // queued before the thread got here and a spurious wake-up are both handled.
                loaderWake.wait(guard, [this] { return loaderStop || !loaderQueue.empty(); });
                // An empty queue here means a stop was asked for. Testing the queue and not the
                // flag makes a stop finish the requests already queued, so their sounds don't stay
                // in the loading state and their names are freed.
                if (loaderQueue.empty())
                    return;
                request = loaderQueue.front();
                loaderQueue.pop_front();
            }
            // exinfo points at the request's own copy, since the caller's structure may be gone by
            // now. The mode comes from the sound, where createSound stored it.
            const FMOD_RESULT result = LoadSound(this, request.sound, request.name, request.sound->mode, request.hasExinfo ? &request.exinfo : nullptr);
            // The name was copied by createSound for this request, and this thread owns the copy.
            Free(request.name, FMOD_MEMORY_NORMAL);
            {
                std::lock_guard<std::recursive_mutex> guard(lock);
                // Written before openState, whose release store makes this result visible to a
                // thread that reads the new state with acquire order.
                request.sound->openResult = result;
                request.sound->openState.store(result == FMOD_OK ? FMOD_OPENSTATE_READY : FMOD_OPENSTATE_ERROR, std::memory_order_release);
                // A sound whose release was asked for while it was loading is destroyed here, once
                // the loader has finished with it. The request's sound pointer must not be used
                // after this.
                if (request.sound->releasePending)
                    ReleaseSoundNow(request.sound);
            }
            // The count drops after the sound's state is published, so a reader who sees it fall
            // under loaderMutex knows that the load has fully finished.
            std::lock_guard<std::mutex> guard(loaderMutex);
            --loadsInFlight;
        }
    }
}

using namespace audiokit;

namespace
{
    // One operation that can be told to fail once. The result is atomic because it may be set on
    // one thread and taken on another; FMOD_OK means nothing is pending.
    struct KitInjectedFailure
    {
        const char* operation;
        std::atomic<int32_t> result{FMOD_OK};
    };
    // The table is fixed, so a name must match one of these texts exactly, including case.
    KitInjectedFailure g_KitInjectedFailures[] = {{"ChannelGroup::addDSP"}, {"System::createReverb"}, {"System::getSoftwareFormat"},
        {"ChannelGroup::getDSPHead"}, {"System::getDSPBufferSize"}};
}

// Arms a failure for the next call of the named operation. An unknown name does nothing, a second
// call before the first was taken replaces it, and passing FMOD_OK disarms it.
void FMOD_Kit_FailNextCall(const char* operation, FMOD_RESULT result)
{
    for (KitInjectedFailure& failure : g_KitInjectedFailures)
    {
        if (std::strcmp(failure.operation, operation) == 0)
            failure.result.store(result);
    }
}

// Asked by an operation at its start. Returns the pending failure and clears it in the same step,
// or FMOD_OK when there is none.
FMOD_RESULT KitTakeInjectedFailure(const char* operation)
{
    for (KitInjectedFailure& failure : g_KitInjectedFailures)
    {
        // The exchange makes the failure one-shot even when two threads ask at once: one gets the
        // error and the other FMOD_OK.
        if (std::strcmp(failure.operation, operation) == 0)
            return FMOD_RESULT(failure.result.exchange(FMOD_OK));
    }
    return FMOD_OK;
}

// Returns string literals, so the text never needs freeing and stays valid for the life of the
// process. The result is not null for any value, including ones outside the enumeration.
const char* FMOD_ErrorString(FMOD_RESULT result)
{
    switch (result)
    {
    case FMOD_OK: return "No errors.";
    case FMOD_ERR_ALREADYLOCKED: return "Tried to call lock a second time before unlock was called. ";
    case FMOD_ERR_BADCOMMAND: return "Tried to call a function on a data type that does not allow this type of functionality. ";
    case FMOD_ERR_CHANNEL_ALLOC: return "Error trying to allocate a channel. ";
    case FMOD_ERR_CHANNEL_STOLEN: return "The specified channel has been reused to play another sound. ";
    case FMOD_ERR_DSP_CONNECTION: return "DSP connection error.  Connection possibly caused a cyclic dependancy. ";
    case FMOD_ERR_DSP_NOTFOUND: return "DSP unit was not found. ";
    case FMOD_ERR_FILE_BAD: return "Error loading file. ";
    case FMOD_ERR_FILE_COULDNOTSEEK: return "Couldn't perform seek operation. ";
    case FMOD_ERR_FILE_DISKEJECTED: return "Media was ejected while reading. ";
    case FMOD_ERR_FILE_EOF: return "End of file unexpectedly reached while trying to read essential data (truncated data?). ";
    case FMOD_ERR_FILE_NOTFOUND: return "File not found. ";
    case FMOD_ERR_FILE_UNWANTED: return "Unwanted file access occured. ";
    case FMOD_ERR_FORMAT: return "Unsupported file or audio format. ";
    case FMOD_ERR_INITIALIZATION: return "The sound system was not initialized correctly to support this function. ";
    case FMOD_ERR_INITIALIZED: return "Cannot call this command after System::init. ";
    case FMOD_ERR_INTERNAL: return "An error occured that wasn't supposed to.  Contact support. ";
    case FMOD_ERR_INVALID_ADDRESS: return "On Xbox 360, this memory address passed to FMOD must be physical, (ie allocated with XPhysicalAlloc.) ";
    case FMOD_ERR_INVALID_FLOAT: return "Value passed in was a NaN, Inf or denormalized float. ";
    case FMOD_ERR_INVALID_HANDLE: return "An invalid object handle was used. ";
    case FMOD_ERR_INVALID_PARAM: return "An invalid parameter was passed to this function. ";
    case FMOD_ERR_INVALID_POSITION: return "An invalid seek position was passed to this function. ";
    case FMOD_ERR_INVALID_SPEAKER: return "An invalid speaker was passed to this function based on the current speaker mode. ";
    case FMOD_ERR_MEMORY: return "Not enough memory or resources. ";
    case FMOD_ERR_NEEDS3D: return "Tried to call a command on a 2d sound when the command was meant for 3d sound. ";
    case FMOD_ERR_NOTREADY: return "Operation could not be performed because specified sound/DSP connection is not ready. ";
    case FMOD_ERR_OUTPUT_CREATEBUFFER: return "Error creating hardware sound buffer. ";
    case FMOD_ERR_OUTPUT_DRIVERCALL: return "A call to a standard soundcard driver failed, which could possibly mean a bug in the driver or resources were missing or exhausted. ";
    case FMOD_ERR_OUTPUT_FORMAT: return "Soundcard does not support the minimum features needed for this soundsystem (16bit stereo output). ";
    case FMOD_ERR_OUTPUT_INIT: return "Error initializing output device. ";
    case FMOD_ERR_OUTPUT_NOSOFTWARE: return "Attempted to create a software sound but no software channels were specified in System::init. ";
    case FMOD_ERR_RECORD: return "Error initializing the recording device. ";
    case FMOD_ERR_SUBSOUNDS: return "The error occured because the sound referenced contains subsounds when it shouldn't have, or it doesn't contain subsounds when it should have.  The operation may also not be able to be performed on a parent sound, or a parent sound was played without setting up a sentence first. ";
    case FMOD_ERR_UNINITIALIZED: return "This command failed because System::init or System::setDriver was not called. ";
    case FMOD_ERR_UNSUPPORTED: return "A command issued was not supported by this object.  Possibly a plugin without certain callbacks specified. ";
    case FMOD_ERR_VERSION: return "The version number of this file format is not supported. ";
    default: break;
    }
    // Separates codes that belong to the enumeration but have no case above from values that are
    // not results at all, such as a negative number.
    if (int32_t(result) > 0 && int32_t(result) < FMOD_RESULT_COUNT)
        return "The sound system reported an error that has no text of its own. ";
    return "Unknown error.";
}

// Installs the hooks behind Allocate, Reallocate and Free for the whole process; null for all
// three selects the C library. The pointers are plain variables written without a lock, so the
// call belongs before other threads start to allocate.
FMOD_RESULT FMOD::Memory_Initialize(void* poolmem, int poollen, FMOD_MEMORY_ALLOCCALLBACK useralloc, FMOD_MEMORY_REALLOCCALLBACK userrealloc,
                                    FMOD_MEMORY_FREECALLBACK userfree, FMOD_MEMORY_TYPE memtypeflags)
{
    (void)memtypeflags;
    // There is no fixed-pool allocator, so a pool is refused and not silently ignored.
    if (poolmem != nullptr || poollen != 0)
        return FMOD_ERR_UNSUPPORTED;
    // Allocation and free must come as a pair, or a block made by one allocator would be freed by
    // the other.
    if ((useralloc == nullptr) != (userfree == nullptr))
        return FMOD_ERR_INVALID_PARAM;
    // Blocks made through other hooks would be freed through the wrong ones.
    if (s_Current.load() != 0 && useralloc != s_Alloc)
        return FMOD_ERR_INITIALIZED;
    s_Alloc = useralloc;
    s_Realloc = userrealloc;
    s_Free = userfree;
    return FMOD_OK;
}

// Both destinations are optional. The figures leave out the 16-byte headers, so the hooks will
// have handed out somewhat more than is reported.
FMOD_RESULT FMOD::Memory_GetStats(int* currentalloced, int* maxalloced, bool blocking)
{
    (void)blocking;
    // The counters have 64 bits and the result an int, so three billion bytes are reported as
    // 2147483647 and don't turn negative.
    if (currentalloced != nullptr)
        *currentalloced = int(std::min<int64_t>(s_Current.load(), INT32_MAX));
    if (maxalloced != nullptr)
        *maxalloced = int(std::min<int64_t>(s_Max.load(), INT32_MAX));
    return FMOD_OK;
}

FMOD_RESULT FMOD::Debug_GetLevel(FMOD_DEBUGLEVEL* level)
{
    if (level == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *level = s_DebugLevel;
    return FMOD_OK;
}

// The level belongs to the process and not to one system, and can be set before a system exists.
FMOD_RESULT FMOD::Debug_SetLevel(FMOD_DEBUGLEVEL level)
{
    s_DebugLevel = level;
    return FMOD_OK;
}

// Keeps the pointer and not a copy, so the description must outlive its use by every system.
// Systems on automatic output look it up at each call, so a change affects them at once; null
// sends them back to SDL.
void FMOD::SetDetectedOutput(const FMOD_OUTPUT_DESCRIPTION* description)
{
    s_DetectedOutput = description;
}

// Makes a system with default settings and no output open; init has to follow before groups can be
// made or update called. When memory runs out the destination is set to null.
FMOD_RESULT FMOD::System_Create(System** system)
{
    if (system == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    KitSystem* made = New<KitSystem>(FMOD_MEMORY_NORMAL);
    *system = made;
    // The caller owns the system and ends it with System::release, which deletes it.
    return made != nullptr ? FMOD_OK : FMOD_ERR_MEMORY;
}

// Holds the system's lock to the end of the enclosing scope. The mutex is recursive because public
// methods call each other while holding it, as createReverb does with createDSPByType. Code that
// closes a device must leave the scope first, since the device's callback takes this lock on
// another thread.
#define QUARN_KIT_LOCK(self) std::lock_guard<std::recursive_mutex> kitGuard(self->lock)

namespace
{
    // The detected output's description, or null for SDL2.
    const FMOD_OUTPUT_DESCRIPTION* KitDescribedOutput(KitSystem* self)
    {
        // The pointer reaches into the outputs list, so use it under the lock and don't keep it:
        // registering another output may move the entries.
        if (self->outputType == FMOD_OUTPUTTYPE_PLUGIN && self->pluginOutput >= 0)
            return &self->outputs[size_t(self->pluginOutput)].description;
        // The no-sound output falls through to null as well, so a null result alone doesn't mean
        // SDL; KitUsesSdl answers that.
        if (self->outputType == FMOD_OUTPUTTYPE_AUTODETECT)
            return s_DetectedOutput;
        return nullptr;
    }

    // True when automatic output finds no detected output. It reads the system's current
    // selection, so code that switches outputs must store the new selection before asking.
    bool KitUsesSdl(KitSystem* self)
    {
        return self->outputType == FMOD_OUTPUTTYPE_AUTODETECT && s_DetectedOutput == nullptr;
    }

    // The number of interleaved channels for a speaker mode. Stereo, raw and modes without a case
    // give 2. The largest answer is 8, which is what the eight floats per frame of the buffers
    // made in init allow for.
    int KitSpeakerChannels(FMOD_SPEAKERMODE mode)
    {
        switch (mode)
        {
        case FMOD_SPEAKERMODE_MONO: return 1;
        case FMOD_SPEAKERMODE_QUAD: return 4;
        case FMOD_SPEAKERMODE_SURROUND: return 5;
        case FMOD_SPEAKERMODE_5POINT1: return 6;
        case FMOD_SPEAKERMODE_7POINT1: return 8;
        default: return 2;
        }
    }

    // A setting only an uninitialised system takes: FMOD_ERR_INITIALIZED once init
    // ran, then FMOD_ERR_INVALID_PARAM unless valid, else what store returns (FMOD_OK
    // when it returns nothing). Stored under the system's lock.
    template<class Store>
    FMOD_RESULT SetBeforeInit(FMOD::System* system, bool valid, Store store)
    {
        KitSystem* self = Impl(system);
        QUARN_KIT_LOCK(self);
        if (self->initialized)
            return FMOD_ERR_INITIALIZED;
        if (!valid)
            return FMOD_ERR_INVALID_PARAM;
        // A store that returns nothing can't be used in a return statement that needs a result, so
        // the two kinds are split at compile time. A store with a result of its own can still
        // refuse the value, as setSpeakerMode does.
        if constexpr (std::is_void_v<decltype(store(*self))>)
        {
            store(*self);
            return FMOD_OK;
        }
        else
            return store(*self);
    }

    // One value read under the system's lock; a null destination is refused.
    template<class T, class Read>
    FMOD_RESULT ReadLocked(FMOD::System* system, T* out, Read read)
    {
        if (out == nullptr)
            return FMOD_ERR_INVALID_PARAM;
        // The destination was tested first, so a bad call returns without waiting for the mixer to
        // let go of the lock.
        KitSystem* self = Impl(system);
        QUARN_KIT_LOCK(self);
        *out = read(*self);
        return FMOD_OK;
    }

    // Fills an optional destination.
    template<class T, class U>
    void GiveIfAsked(T* out, const U& value)
    {
        if (out != nullptr)
            *out = value;
    }

    // For values that may change at any time, before or after init, unlike those that go through
    // SetBeforeInit.
    template<class Store>
    FMOD_RESULT StoreLocked(FMOD::System* system, Store store)
    {
        KitSystem* self = Impl(system);
        QUARN_KIT_LOCK(self);
        store(*self);
        return FMOD_OK;
    }

    // Ends the loader thread after it has worked through its queue, and waits for it. The caller
    // must not hold the system's lock: the loader needs it to publish each result, and the join
    // would then wait for ever.
    void KitStopLoader(KitSystem* self)
    {
        {
            std::lock_guard<std::mutex> guard(self->loaderMutex);
            // Set under the mutex so that the loader can't test the flag, find it clear and then
            // sleep through the notification.
            self->loaderStop = true;
        }
        self->loaderWake.notify_all();
        // A system that never loaded a non-blocking sound has no thread to join.
        if (self->loader.joinable())
            self->loader.join();
        // No loader is running now, so the flag can be cleared. Left set, it would make a loader
        // started later stop as soon as its queue ran empty.
        self->loaderStop = false;
    }
}

// Takes the system apart in an order that leaves no user of an object behind: devices and channels
// first, then the loader, then sounds, reverb zones and units. The pointer is dead afterwards, and
// no other thread may still be inside a method.
FMOD_RESULT FMOD::System::release()
{
    KitSystem* self = Impl(this);
    close();
    // Has to come before the lock is taken and before sounds are freed, because the loader takes
    // that lock and writes to the sounds in its queue.
    KitStopLoader(self);
    {
        QUARN_KIT_LOCK(self);
        // The loop relies on ReleaseSoundNow taking the sound off the list. Going from the back
        // avoids holding an iterator into a list that changes.
        while (!self->sounds.empty())
            ReleaseSoundNow(self->sounds.back());
        // Zones still held go with the system, as its units do.
        for (KitReverb* reverb : self->reverbs)
            Delete(reverb, FMOD_MEMORY_NORMAL);
        self->reverbs.clear();
        // The unit itself was made through createDSPByType and so is in the dsps list; it is freed
        // by the loop below and only forgotten here.
        self->zoneReverb = nullptr;
        while (!self->dsps.empty())
            ReleaseDSPNow(self->dsps.back());
    }
    // Outside the block above, because the guard must unlock the mutex while the system that
    // contains it still exists.
    Delete(self, FMOD_MEMORY_NORMAL);
    return FMOD_OK;
}

FMOD_RESULT FMOD::System::setFileSystem(FMOD_FILE_OPENCALLBACK useropen, FMOD_FILE_CLOSECALLBACK userclose, FMOD_FILE_READCALLBACK userread,
                                        FMOD_FILE_SEEKCALLBACK userseek, int blockalign)
{
    (void)blockalign;
    KitSystem* self = Impl(this);
    QUARN_KIT_LOCK(self);
    // The four hooks work as a set. If one is missing the whole set is dropped in favour of the
    // default, so files are never opened by one side and read by the other.
    if (useropen == nullptr || userclose == nullptr || userread == nullptr || userseek == nullptr)
        self->files = FileHooks();
    else
        self->files = FileHooks{useropen, userclose, userread, userseek};
    return FMOD_OK;
}

// Adds an output and returns its index as the handle; the same description registered twice gets
// two handles. It doesn't select the output, which is the job of setOutputByPlugin or
// switchOutput.
FMOD_RESULT FMOD::System::registerOutput(const FMOD_OUTPUT_DESCRIPTION* description, unsigned int* handle)
{
    KitSystem* self = Impl(this);
    if (description == nullptr || handle == nullptr || description->name == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    QUARN_KIT_LOCK(self);
    RegisteredOutput output;
    // Copies the structure but not what it points to, so the name, the callbacks and the user data
    // must stay valid as long as the system.
    output.description = *description;
    self->outputs.push_back(output);
    *handle = unsigned(self->outputs.size() - 1);
    return FMOD_OK;
}

// Makes nothing new: it hands out the address of the registered entry, which switchOutput compares
// with its own to recognise a plugin target.
FMOD_RESULT FMOD::System::createOutputObject(unsigned int handle, void** output, int* value)
{
    KitSystem* self = Impl(this);
    QUARN_KIT_LOCK(self);
    if (handle >= self->outputs.size())
        return FMOD_ERR_INVALID_PARAM;
    GiveIfAsked(output, &self->outputs[handle]);
    GiveIfAsked(value, 1);
    return FMOD_OK;
}

// Selects automatic or no-sound output before init. A plugin needs a handle as well as a type, so
// it is refused here and chosen with setOutputByPlugin.
FMOD_RESULT FMOD::System::setOutput(FMOD_OUTPUTTYPE output)
{
    KitSystem* self = Impl(this);
    QUARN_KIT_LOCK(self);
    if (self->initialized)
        return FMOD_ERR_INITIALIZED;
    if (output != FMOD_OUTPUTTYPE_AUTODETECT && output != FMOD_OUTPUTTYPE_NOSOUND)
        return FMOD_ERR_UNSUPPORTED;
    self->outputType = output;
    // The plugin index and the driver number belong to the output chosen before, so both go back
    // to their starting values.
    self->pluginOutput = -1;
    self->driver = 0;
    return FMOD_OK;
}

// Reports what automatic selection comes to and not the stored setting: SDL's own type when SDL is
// used, plugin when a detected output is set. Other selections are returned as stored.
FMOD_RESULT FMOD::System::getOutput(FMOD_OUTPUTTYPE* output)
{
    KitSystem* self = Impl(this);
    if (output == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    QUARN_KIT_LOCK(self);
    if (KitUsesSdl(self))
        *output = SdlOutputType();
    else if (self->outputType == FMOD_OUTPUTTYPE_AUTODETECT)
        *output = FMOD_OUTPUTTYPE_PLUGIN;
    else
        *output = self->outputType;
    return FMOD_OK;
}

FMOD_RESULT FMOD::System::setOutputByPlugin(unsigned int handle)
{
    KitSystem* self = Impl(this);
    QUARN_KIT_LOCK(self);
    if (self->initialized)
        return FMOD_ERR_INITIALIZED;
    if (handle >= self->outputs.size())
        return FMOD_ERR_INVALID_PARAM;
    self->outputType = FMOD_OUTPUTTYPE_PLUGIN;
    self->pluginOutput = int(handle);
    self->driver = 0;
    return FMOD_OK;
}

// Notes the current selection inside the system and hands out the address of that note, which
// switchOutput accepts to come back to it. There is one note per system, so a later call
// overwrites the earlier one.
FMOD_RESULT FMOD::System::getCurrentOutput(unsigned int* handle, void** output, int* value)
{
    KitSystem* self = Impl(this);
    QUARN_KIT_LOCK(self);
    self->savedOutput = KitSystem::OutputSelection{self->outputType, self->pluginOutput, self->driver};
    // A selection without a plugin has index -1 and is reported as a handle with every bit set,
    // which no registered output can match.
    GiveIfAsked(handle, self->pluginOutput >= 0 ? unsigned(self->pluginOutput) : ~0u);
    GiveIfAsked(output, &self->savedOutput);
    GiveIfAsked(value, int(self->outputType));
    return FMOD_OK;
}

// Moves a running system to another output while keeping its channels, groups and buffers. The new
// output is opened with the channel count, rate and block length already in use, and the old SDL
// device is closed only once the new one has succeeded.
FMOD_RESULT FMOD::System::switchOutput(unsigned int handle, void* output, int)
{
    KitSystem* self = Impl(this);
    SdlOutput* closing = nullptr;
    {
        QUARN_KIT_LOCK(self);
        if (!self->initialized)
            return FMOD_ERR_UNINITIALIZED;
        KitSystem::OutputSelection target{};
        // The output argument is compared as an address and not read through, so anything but the
        // saved selection or the entry of this handle is refused. A plugin target starts on driver
        // 0, a saved one on the driver it had.
        if (output == &self->savedOutput)
            target = self->savedOutput;
        else if (handle < self->outputs.size() && output == &self->outputs[handle])
            target = KitSystem::OutputSelection{FMOD_OUTPUTTYPE_PLUGIN, int(handle), 0};
        else
            return FMOD_ERR_INVALID_PARAM;
        // Kept for the way back. The new selection is stored first because KitUsesSdl and
        // KitDescribedOutput decide from the system's fields.
        const KitSystem::OutputSelection previous{self->outputType, self->pluginOutput, self->driver};
        self->outputType = target.type;
        self->pluginOutput = target.pluginOutput;
        self->driver = target.driver;
        SdlOutput* opened = nullptr;
        bool failed = false;
        if (KitUsesSdl(self))
        {
            opened = SdlOpen(self, self->driver, self->outputChannels, self->sampleRate, self->blockLength);
            failed = opened == nullptr;
        }
        else if (const FMOD_OUTPUT_DESCRIPTION* described = KitDescribedOutput(self))
        {
            FMOD_SOUND_FORMAT format = FMOD_SOUND_FORMAT_PCMFLOAT;
            failed = described->init != nullptr && described->init(described->userdata, self, self->outputChannels, self->sampleRate, &format) != FMOD_OK;
        }
        else if (self->outputType == FMOD_OUTPUTTYPE_NOSOUND)
        {
            // Restarts the time base, so the next update doesn't mix all the time that passed
            // while another output was playing.
            self->nosoundStartNanoseconds = NowNanoseconds();
            self->nosoundMixedFrames = 0;
        }
        if (failed)
        {
            self->outputType = previous.type;
            self->pluginOutput = previous.pluginOutput;
            self->driver = previous.driver;
            return FMOD_ERR_OUTPUT_INIT;
        }
        // The device that played before stops; closing it waits for its callback,
        // which takes the lock.
        closing = self->sdl;
        // Stays null when the new output isn't SDL, which marks that no SDL device is open.
        self->sdl = opened;
    }
    // The lock has been let go by now, so the old device's callback can finish while SdlClose
    // waits for it.
    if (closing != nullptr)
        SdlClose(closing);
    return FMOD_OK;
}

// Counts the drivers of the selected output, before or after init. No sound has one, and so does a
// described output without a counting callback.
FMOD_RESULT FMOD::System::getNumDrivers(int* numdrivers)
{
    KitSystem* self = Impl(this);
    if (numdrivers == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    QUARN_KIT_LOCK(self);
    if (self->outputType == FMOD_OUTPUTTYPE_NOSOUND)
    {
        *numdrivers = 1;
        return FMOD_OK;
    }
    if (const FMOD_OUTPUT_DESCRIPTION* described = KitDescribedOutput(self))
    {
        *numdrivers = 1;
        // The count was preset to 1 above, so it stands when the output has no callback to replace
        // it.
        return described->getnumdrivers != nullptr ? described->getnumdrivers(described->userdata, numdrivers) : FMOD_OK;
    }
    *numdrivers = SdlDriverCount();
    return FMOD_OK;
}

// Finds the driver's full name first, then fills the name and GUID that were asked for. Either
// destination may be null; a GUID destination is cleared first and so stays zero when the call
// fails early.
FMOD_RESULT FMOD::System::getDriverInfo(int id, char* name, int namelen, FMOD_GUID* guid)
{
    KitSystem* self = Impl(this);
    QUARN_KIT_LOCK(self);
    if (guid != nullptr)
        std::memset(guid, 0, sizeof(*guid));
    // Every answer names the driver; a GUID not given by the output is made from the name.
    char driverName[256] = {};
    FMOD_RESULT result = FMOD_OK;
    if (self->outputType == FMOD_OUTPUTTYPE_NOSOUND)
    {
        if (id != 0)
            return FMOD_ERR_INVALID_PARAM;
        CopyName(driverName, sizeof(driverName), "No sound");
    }
    else if (const FMOD_OUTPUT_DESCRIPTION* described = KitDescribedOutput(self))
    {
        // Same rule as getNumDrivers: an output that can't count has exactly one driver, with id
        // 0.
        int count = 1;
        if (described->getnumdrivers != nullptr)
            described->getnumdrivers(described->userdata, &count);
        if (id < 0 || id >= count)
            return FMOD_ERR_INVALID_PARAM;
        if (described->getdrivername != nullptr)
            result = described->getdrivername(described->userdata, id, driverName, int(sizeof(driverName)));
        else
            CopyName(driverName, sizeof(driverName), described->name);
        // The output's own GUID is preferred to one made from the name. The name is written before
        // the call, so the caller has it even if the GUID callback fails.
        if (result == FMOD_OK && guid != nullptr && described->getdriverguid != nullptr)
        {
            CopyName(name, namelen, driverName);
            return described->getdriverguid(described->userdata, id, guid);
        }
    }
    else if (!SdlDriverName(id, driverName, int(sizeof(driverName))))
        return FMOD_ERR_INVALID_PARAM;
    if (result != FMOD_OK)
        return result;
    CopyName(name, namelen, driverName);
    // Hashes the full name and not the copy cut to namelen, so the GUID doesn't depend on the
    // caller's buffer. The id plays no part either: a driver that moves from 1 to 0 in the list
    // keeps its GUID.
    if (guid != nullptr)
    {
        // Two FNV-1a hashes of the name fill the 16 bytes.
        uint64_t a = 0xcbf29ce484222325ull, b = 0x84222325cbf29ce4ull;
        for (const char* c = driverName; *c != 0; ++c)
        {
            a = (a ^ uint8_t(*c)) * 0x100000001b3ull;
            b = (b ^ uint8_t(*c)) * 0x100000001b3ull + 1;
        }
        std::memcpy(guid, &a, 8);
        std::memcpy(reinterpret_cast<uint8_t*>(guid) + 8, &b, 8);
    }
    return FMOD_OK;
}

// Starts from defaults of no capability flags, 8000 to 192000 Hz and stereo, the same rate range
// that setSoftwareFormat accepts. A described output can replace the flags and the speaker mode,
// but not the rates.
FMOD_RESULT FMOD::System::getDriverCaps(int id, FMOD_CAPS* caps, int* minfrequency, int* maxfrequency, FMOD_SPEAKERMODE* controlpanelspeakermode)
{
    KitSystem* self = Impl(this);
    QUARN_KIT_LOCK(self);
    GiveIfAsked(caps, 0);
    GiveIfAsked(minfrequency, 8000);
    GiveIfAsked(maxfrequency, 192000);
    FMOD_SPEAKERMODE mode = FMOD_SPEAKERMODE_STEREO;
    if (self->outputType != FMOD_OUTPUTTYPE_NOSOUND)
    {
        if (const FMOD_OUTPUT_DESCRIPTION* described = KitDescribedOutput(self))
        {
            if (described->getdrivercaps != nullptr)
            {
                // caps is passed on as given and may be null, so the callback has to allow for
                // that.
                const FMOD_RESULT result = described->getdrivercaps(described->userdata, id, caps, &mode);
                if (result != FMOD_OK)
                    return result;
            }
        }
        else if (id < 0 || id >= std::max(1, SdlDriverCount()))
            return FMOD_ERR_INVALID_PARAM;
    }
    GiveIfAsked(controlpanelspeakermode, mode);
    return FMOD_OK;
}

namespace
{
    // The selection under the lock; a replaced SDL device is handed back to be closed
    // after the lock is let go.
    FMOD_RESULT SelectDriverLocked(FMOD::System& system, KitSystem* self, int driver, SdlOutput*& replaced)
    {
        // getNumDrivers takes the same lock again, which the recursive mutex allows. Holding it
        // throughout keeps the selection from changing between the range check and the opening.
        QUARN_KIT_LOCK(self);
        int count = 0;
        system.getNumDrivers(&count);
        // -1 asks for the default driver and becomes 0. With two drivers, -1, 0 and 1 pass and 2
        // is refused; with none, only -1 passes.
        if (driver < -1 || driver >= count)
            return FMOD_ERR_INVALID_PARAM;
        const int wanted = driver < 0 ? 0 : driver;
        // With no device to reopen the number is just stored. Before init it is the driver that
        // init later opens.
        if (!self->initialized || self->outputType == FMOD_OUTPUTTYPE_NOSOUND)
        {
            self->driver = wanted;
            return FMOD_OK;
        }
        if (KitUsesSdl(self))
        {
            // The new device starts paused and calls the mixer only once started, so it
            // is opened under the lock.
            SdlOutput* opened = SdlOpen(self, wanted, self->outputChannels, self->sampleRate, self->blockLength);
            // The old device is still in place and playing, and the stored driver number hasn't
            // changed, so a failure leaves the output as it was.
            if (opened == nullptr)
                return FMOD_ERR_OUTPUT_INIT;
            replaced = self->sdl;
            self->sdl = opened;
        }
        else if (const FMOD_OUTPUT_DESCRIPTION* described = KitDescribedOutput(self))
        {
            const int previous = self->driver;
            // Stored before the output's init runs, because init is handed the system and may ask
            // it which driver to open. It is put back if init refuses.
            self->driver = wanted;
            FMOD_SOUND_FORMAT format = FMOD_SOUND_FORMAT_PCMFLOAT;
            if (described->init != nullptr && described->init(described->userdata, self, self->outputChannels, self->sampleRate, &format) != FMOD_OK)
            {
                self->driver = previous;
                return FMOD_ERR_OUTPUT_INIT;
            }
        }
        self->driver = wanted;
        return FMOD_OK;
    }
}

// Can be called before init to choose the driver, or while running to move to another one. A
// failed change leaves nothing to close.
FMOD_RESULT FMOD::System::setDriver(int driver)
{
    SdlOutput* replaced = nullptr;
    const FMOD_RESULT result = SelectDriverLocked(*this, Impl(this), driver, replaced);
    // Closing a device waits for its mixer callback, which takes the lock.
    if (replaced != nullptr)
        SdlClose(replaced);
    return result;
}

FMOD_RESULT FMOD::System::getDriver(int* driver)
{
    return ReadLocked(this, driver, [](const KitSystem& self) { return self.driver; });
}

// Only the mode is stored here; init turns it into a channel count. The raw mode is the lowest
// accepted value and FMOD_SPEAKERMODE_MAX is already out of range.
FMOD_RESULT FMOD::System::setSpeakerMode(FMOD_SPEAKERMODE speakermode)
{
    return SetBeforeInit(this, speakermode >= FMOD_SPEAKERMODE_RAW && speakermode < FMOD_SPEAKERMODE_MAX, [&](KitSystem& self) {
        if (self.outputType != FMOD_OUTPUTTYPE_NOSOUND)
        {
            const FMOD_OUTPUT_DESCRIPTION* described = KitDescribedOutput(&self);
            // A described output may refuse a mode it can't play, and its own error is returned
            // with the old mode kept. Outputs without the callback accept every mode in range.
            if (described != nullptr && described->checkspeakermode != nullptr)
            {
                const FMOD_RESULT result = described->checkspeakermode(described->userdata, speakermode);
                if (result != FMOD_OK)
                    return result;
            }
        }
        self.speakerMode = speakermode;
        return FMOD_OK;
    });
}

FMOD_RESULT FMOD::System::getSpeakerMode(FMOD_SPEAKERMODE* speakermode)
{
    return ReadLocked(this, speakermode, [](const KitSystem& self) { return self.speakerMode; });
}

// Accepts blocks of 16 to 16384 frames and 2 to 64 buffers. It is closed after init because the
// mix buffers are sized from the block length there.
FMOD_RESULT FMOD::System::setDSPBufferSize(unsigned int bufferlength, int numbuffers)
{
    return SetBeforeInit(this, bufferlength >= 16 && bufferlength <= 16384 && numbuffers >= 2 && numbuffers <= 64, [&](KitSystem& self) {
        self.blockLength = bufferlength;
        self.blockCount = numbuffers;
    });
}

FMOD_RESULT FMOD::System::getDSPBufferSize(unsigned int* bufferlength, int* numbuffers)
{
    // Taken before anything else, so an injected failure leaves both destinations untouched.
    if (const FMOD_RESULT injected = KitTakeInjectedFailure("System::getDSPBufferSize"); injected != FMOD_OK)
        return injected;
    KitSystem* self = Impl(this);
    QUARN_KIT_LOCK(self);
    GiveIfAsked(bufferlength, self->blockLength);
    GiveIfAsked(numbuffers, self->blockCount);
    return FMOD_OK;
}

FMOD_RESULT FMOD::System::setSoftwareFormat(int samplerate, FMOD_SOUND_FORMAT format, int numoutputchannels, int maxinputchannels,
                                            FMOD_DSP_RESAMPLER resamplemethod)
{
    (void)format;
    (void)maxinputchannels;
    // Keeps the rate and the resampler. The channel count is checked for range but follows from
    // the speaker mode in init.
    return SetBeforeInit(this, samplerate >= 8000 && samplerate <= 192000 && numoutputchannels >= 0 && numoutputchannels <= 8, [&](KitSystem& self) {
        self.sampleRate = samplerate;
        self.resampler = resamplemethod;
    });
}

FMOD_RESULT FMOD::System::getSoftwareFormat(int* samplerate, FMOD_SOUND_FORMAT* format, int* numoutputchannels, int* maxinputchannels,
                                            FMOD_DSP_RESAMPLER* resamplemethod, int* bits)
{
    if (const FMOD_RESULT injected = KitTakeInjectedFailure("System::getSoftwareFormat"); injected != FMOD_OK)
        return injected;
    KitSystem* self = Impl(this);
    QUARN_KIT_LOCK(self);
    GiveIfAsked(samplerate, self->sampleRate);
    GiveIfAsked(format, FMOD_SOUND_FORMAT_PCMFLOAT);
    // The channel count is worked out in init, so 0 is reported until then. The format is fixed at
    // 32-bit float, whatever was passed to setSoftwareFormat.
    GiveIfAsked(numoutputchannels, self->initialized ? self->outputChannels : 0);
    GiveIfAsked(maxinputchannels, 8);
    GiveIfAsked(resamplemethod, self->resampler);
    GiveIfAsked(bits, 32);
    return FMOD_OK;
}

FMOD_RESULT FMOD::System::setSoftwareChannels(int numsoftwarechannels)
{
    return SetBeforeInit(this, numsoftwarechannels >= 0 && numsoftwarechannels <= 4096,
        [&](KitSystem& self) { self.softwareChannels = numsoftwarechannels; });
}

FMOD_RESULT FMOD::System::getSoftwareChannels(int* numsoftwarechannels)
{
    return ReadLocked(this, numsoftwarechannels, [](const KitSystem& self) { return self.softwareChannels; });
}

// Checks that the size isn't zero and otherwise has no effect; the size is not stored.
FMOD_RESULT FMOD::System::setStreamBufferSize(unsigned int filebuffersize, FMOD_TIMEUNIT filebuffersizetype)
{
    (void)filebuffersizetype;
    return filebuffersize == 0 ? FMOD_ERR_INVALID_PARAM : FMOD_OK;
}

// The callback is run by update, on the thread that calls it and without the lock. Null turns the
// report off.
FMOD_RESULT FMOD::System::setCallback(FMOD_SYSTEM_CALLBACK callback)
{
    return StoreLocked(this, [&](KitSystem& self) { self.systemCallback = callback; });
}

FMOD_RESULT FMOD::System::set3DRolloffCallback(FMOD_3D_ROLLOFFCALLBACK callback)
{
    return StoreLocked(this, [&](KitSystem& self) { self.rolloffCallback = callback; });
}

namespace
{
    // The output driver list as the kit hands it out: the count and every driver's name
    // and GUID, hashed (FNV-1a).
    uint64_t DriverListStamp(FMOD::System& system)
    {
        uint64_t hash = 0xcbf29ce484222325ull;
        auto mix = [&hash](const void* bytes, size_t size) {
            for (size_t i = 0; i < size; ++i)
                hash = (hash ^ static_cast<const uint8_t*>(bytes)[i]) * 0x100000001b3ull;
        };
        int count = 0;
        // A failed count is treated as an empty list. The count is hashed as well, so even an
        // empty list has a definite stamp.
        if (system.getNumDrivers(&count) != FMOD_OK)
            count = 0;
        mix(&count, sizeof(count));
        for (int i = 0; i < count; ++i)
        {
            char name[256] = {};
            FMOD_GUID guid{};
            // A driver that can't be described is left out of the hash, though it is still in the
            // count.
            if (system.getDriverInfo(i, name, int(sizeof(name)), &guid) != FMOD_OK)
                continue;
            mix(name, std::strlen(name));
            mix(&guid, sizeof(guid));
        }
        return hash;
    }
}

// Builds what playing needs: the output, the mix buffers, the channels and the master group. The
// SDL device comes last because its callback mixes from all of these. Settings that go through
// SetBeforeInit are fixed from here until close.
FMOD_RESULT FMOD::System::init(int maxchannels, FMOD_INITFLAGS flags, void* extradriverdata)
{
    (void)flags;
    (void)extradriverdata;
    KitSystem* self = Impl(this);
    QUARN_KIT_LOCK(self);
    if (self->initialized)
        return FMOD_ERR_INITIALIZED;
    if (maxchannels < 0 || maxchannels > 4095)
        return FMOD_ERR_INVALID_PARAM;

    // Must be known before the output's init below and SdlOpen further down, as both are given the
    // channel count.
    self->outputChannels = KitSpeakerChannels(self->speakerMode);
    if (self->outputType != FMOD_OUTPUTTYPE_NOSOUND)
    {
        if (const FMOD_OUTPUT_DESCRIPTION* described = KitDescribedOutput(self))
        {
            FMOD_SOUND_FORMAT format = FMOD_SOUND_FORMAT_PCMFLOAT;
            if (described->init != nullptr)
            {
                // Runs before anything is allocated, so a refusal can return at once with nothing
                // to undo.
                const FMOD_RESULT result = described->init(described->userdata, self, self->outputChannels, self->sampleRate, &format);
                if (result != FMOD_OK)
                    return result;
            }
        }
    }

    // Eight floats per frame, enough for the widest speaker mode: a block of 1024 frames needs
    // 8192 floats, or 32768 bytes. Each group's buffer is made to the same size.
    self->scratchFloats = size_t(self->blockLength) * 8;
    self->mixBuffer = static_cast<float*>(Allocate(self->scratchFloats * sizeof(float), FMOD_MEMORY_DSP_BUFFER));
    self->voiceBuffer = static_cast<float*>(Allocate(self->scratchFloats * sizeof(float), FMOD_MEMORY_DSP_BUFFER));
    if (self->mixBuffer == nullptr || self->voiceBuffer == nullptr)
    {
        // One of the two may have succeeded. Free ignores null, so both can be passed without
        // finding out which one failed.
        Free(self->mixBuffer, FMOD_MEMORY_DSP_BUFFER);
        Free(self->voiceBuffer, FMOD_MEMORY_DSP_BUFFER);
        self->mixBuffer = self->voiceBuffer = nullptr;
        return FMOD_ERR_MEMORY;
    }
    self->channels.clear();
    for (int i = 0; i < maxchannels; ++i)
    {
        KitChannel* channel = New<KitChannel>(FMOD_MEMORY_NORMAL);
        // Running out of memory here isn't an error: the system carries on with the channels it
        // got, and their indices have no gaps.
        if (channel == nullptr)
            break;
        channel->system = self;
        channel->index = i;
        self->channels.push_back(channel);
    }
    // Room for one entry per channel is set aside now, so filling the ranking later needs no
    // allocation.
    self->ranking.reserve(self->channels.size());

    KitGroup* master = New<KitGroup>(FMOD_MEMORY_NORMAL);
    master->system = self;
    master->isMaster = true;
    // The head unit is part of the group object, like the soundcard in the system, so it is set up
    // by hand and isn't in the dsps list.
    master->head.kind = KitDSP::kGroupHead;
    master->head.system = self;
    master->head.group = master;
    CopyName(master->name, sizeof(master->name), "master");
    master->buffer = static_cast<float*>(Allocate(self->scratchFloats * sizeof(float), FMOD_MEMORY_DSP_BUFFER));
    CopyName(master->head.description.name, 32, "ChannelGroup");
    self->master = master;
    self->groups.push_back(master);
    self->orderDirty = true;
    self->dspClock.store(0);
    // Set before the device opens, since the system is complete apart from it.
    self->initialized = true;

    if (KitUsesSdl(self))
    {
        self->sdl = SdlOpen(self, self->driver, self->outputChannels, self->sampleRate, self->blockLength);
        if (self->sdl == nullptr)
        {
            // close frees what was built, whatever the flag says. Calling it with the lock held is
            // fine here because no output device is open whose callback it would have to wait for.
            self->initialized = false;
            close();
            return FMOD_ERR_OUTPUT_INIT;
        }
    }
    else if (self->outputType == FMOD_OUTPUTTYPE_NOSOUND)
    {
        // The no-sound output has no device to ask for blocks; update mixes the frames that have
        // fallen due since this moment.
        self->nosoundStartNanoseconds = NowNanoseconds();
        self->nosoundMixedFrames = 0;
    }
    // Taken now so that the first update compares with the list as it stood at init and doesn't
    // report a change.
    self->driverListStamp = DriverListStamp(*this);
    return FMOD_OK;
}

// Stops the devices first, then frees channels, groups and buffers. Sounds, units, reverb zones
// and settings stay until release, so the system can be started again. On a system that isn't
// running the lists are empty and the buffers null, and the call has nothing to do.
FMOD_RESULT FMOD::System::close()
{
    KitSystem* self = Impl(this);
    SdlOutput* sdl = nullptr;
    Vector<SdlRecording*> recordings;
    {
        QUARN_KIT_LOCK(self);
        // The devices are taken out of the system under the lock and closed after it, so other
        // calls no longer find them while they are shutting down.
        sdl = self->sdl;
        self->sdl = nullptr;
        recordings.swap(self->recordings);
    }
    // Closing a device waits for its callback, which takes the lock.
    if (sdl != nullptr)
        SdlClose(sdl);
    for (SdlRecording* recording : recordings)
    {
        if (recording != nullptr)
            SdlRecordClose(recording);
    }
    QUARN_KIT_LOCK(self);
    // Channels end in a pass of their own before any is deleted, so an END callback that looks at
    // another channel still finds it there.
    for (KitChannel* channel : self->channels)
    {
        if (channel->inUse)
            EndChannel(channel);
    }
    for (KitChannel* channel : self->channels)
        Delete(channel, FMOD_MEMORY_NORMAL);
    self->channels.clear();
    self->ranking.clear();
    // Units outlive close, but the groups and channels they point to are about to go, so the links
    // are cut to keep them from dangling.
    for (KitDSP* dsp : self->dsps)
    {
        dsp->group = nullptr;
        dsp->channel = nullptr;
    }
    for (KitGroup* group : self->groups)
        Delete(group, FMOD_MEMORY_NORMAL);
    self->groups.clear();
    self->mixOrder.clear();
    self->master = nullptr;
    Free(self->mixBuffer, FMOD_MEMORY_DSP_BUFFER);
    Free(self->voiceBuffer, FMOD_MEMORY_DSP_BUFFER);
    self->mixBuffer = self->voiceBuffer = nullptr;
    self->initialized = false;
    return FMOD_OK;
}

FMOD_RESULT FMOD::System::getVersion(unsigned int* version)
{
    if (version == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *version = 0x00044400;
    return FMOD_OK;
}

namespace
{
    // One update's work under the lock: the no-sound output's mixing, the ended
    // channels' END callbacks and the 3D settings that changed.
    void UpdateLocked(KitSystem* self)
    {
        if (self->outputType == FMOD_OUTPUTTYPE_NOSOUND)
        {
            // Mixes into nothing at the pace of real time; a long stall mixes at most two
            // seconds and lets the clock jump over the rest.
            const uint64_t due = uint64_t(double(NowNanoseconds() - self->nosoundStartNanoseconds) * 1e-9 * self->sampleRate);
            // due above is counted from the start and not from the last update, so rounding
            // doesn't add up. At 48000 Hz this limit is 96000 frames.
            const uint64_t limit = uint64_t(self->sampleRate) * 2;
            if (due > self->nosoundMixedFrames + limit)
            {
                // After ten seconds without an update at 48000 Hz, 480000 frames are due: 384000
                // are skipped by moving both the frame count and the clock, and the rest is mixed
                // below.
                const uint64_t skipped = due - self->nosoundMixedFrames - limit;
                self->nosoundMixedFrames += skipped;
                self->dspClock.fetch_add(skipped);
            }
            // Only whole blocks are mixed and the rest waits for a later update. One second at
            // 48000 Hz with blocks of 1024 gives 46 blocks, 47104 frames, and leaves 896.
            while (self->nosoundMixedFrames + self->blockLength <= due)
            {
                self->MixBlock(self->mixBuffer);
                self->nosoundMixedFrames += self->blockLength;
            }
        }

        // Natural ends reported by the mixer: the END callback runs here, on the caller's
        // thread.
        for (KitChannel* channel : self->channels)
        {
            // The acquire load makes what the mixer wrote before setting the flag visible here.
            // The callback runs inside this loop with the lock held, so it must not close the
            // system, which would clear the list being walked.
            if (channel->inUse && channel->ended.load(std::memory_order_acquire))
                EndChannel(channel);
        }
        // Follows the ending pass, so no 3D work is spent on channels that have just stopped. A
        // moved listener touches every channel in use, a moved channel only itself.
        for (KitChannel* channel : self->channels)
        {
            if (channel->inUse && (channel->dirty3D || self->listenerDirty))
                Recompute3D(self, channel);
        }
        // Cleared after the loop, because the one flag has to hold for all channels.
        self->listenerDirty = false;
    }
}

// Meant to be called once a frame. Ended channels, 3D changes and, on the no-sound output, the
// mixing itself wait for it.
FMOD_RESULT FMOD::System::update()
{
    KitSystem* self = Impl(this);
    FMOD_SYSTEM_CALLBACK listChanged = nullptr;
    {
        QUARN_KIT_LOCK(self);
        if (!self->initialized)
            return FMOD_ERR_UNINITIALIZED;
        UpdateLocked(self);
        // The output devices come and go under the output (SDL keeps its list as devices
        // are plugged and unplugged); a changed list is reported once.
        const uint64_t stamp = DriverListStamp(*this);
        if (stamp != self->driverListStamp)
        {
            // The new stamp is stored even when no callback is set, so one installed later hears
            // of later changes only. The callback pointer is copied while the lock still protects
            // it.
            self->driverListStamp = stamp;
            listChanged = self->systemCallback;
        }
    }
    // Outside the lock: the callback may select another driver, and closing a device
    // waits for its mixer callback, which takes the lock. What it answers is not ours.
    if (listChanged != nullptr)
        listChanged(reinterpret_cast<FMOD_SYSTEM*>(this), FMOD_SYSTEM_CALLBACKTYPE_DEVICELISTCHANGED, nullptr, nullptr);
    return FMOD_OK;
}

// Needs no lock: the clock is read in one atomic load and then split, so the two halves belong to
// the same moment. A clock of 4294967301 gives hi 1 and lo 5.
FMOD_RESULT FMOD::System::getDSPClock(unsigned int* hi, unsigned int* lo)
{
    KitSystem* self = Impl(this);
    const uint64_t clock = self->dspClock.load(std::memory_order_acquire);
    GiveIfAsked(hi, unsigned(clock >> 32));
    GiveIfAsked(lo, unsigned(clock & 0xFFFFFFFFu));
    return FMOD_OK;
}

FMOD_RESULT FMOD::System::set3DSettings(float dopplerscale, float distancefactor, float rolloffscale)
{
    // Written as negated comparisons so that a NaN, which fails every comparison, is refused too.
    // The distance factor must be above zero, while the other two may be zero to switch their
    // effect off.
    if (!(distancefactor > 0.0f) || !(rolloffscale >= 0.0f) || !(dopplerscale >= 0.0f))
        return FMOD_ERR_INVALID_PARAM;
    KitSystem* self = Impl(this);
    QUARN_KIT_LOCK(self);
    self->dopplerScale = dopplerscale;
    self->distanceFactor = distancefactor;
    self->rolloffScale = rolloffscale;
    // The three scales affect all channels, so the listener's flag is reused to have the next
    // update work each one in use out again.
    self->listenerDirty = true;
    return FMOD_OK;
}

// There is one listener, number 0. A null argument keeps the earlier value, so a caller can move
// the position alone; the channels follow at the next update.
FMOD_RESULT FMOD::System::set3DListenerAttributes(int listener, const FMOD_VECTOR* pos, const FMOD_VECTOR* vel, const FMOD_VECTOR* forward,
                                                  const FMOD_VECTOR* up)
{
    if (listener != 0)
        return FMOD_ERR_INVALID_PARAM;
    KitSystem* self = Impl(this);
    QUARN_KIT_LOCK(self);
    if (pos != nullptr)
        self->listenerPos = *pos;
    if (vel != nullptr)
        self->listenerVel = *vel;
    if (forward != nullptr)
        self->listenerForward = *forward;
    if (up != nullptr)
        self->listenerUp = *up;
    self->listenerDirty = true;
    return FMOD_OK;
}

FMOD_RESULT FMOD::System::get3DListenerAttributes(int listener, FMOD_VECTOR* pos, FMOD_VECTOR* vel, FMOD_VECTOR* forward, FMOD_VECTOR* up)
{
    if (listener != 0)
        return FMOD_ERR_INVALID_PARAM;
    KitSystem* self = Impl(this);
    QUARN_KIT_LOCK(self);
    GiveIfAsked(pos, self->listenerPos);
    GiveIfAsked(vel, self->listenerVel);
    GiveIfAsked(forward, self->listenerForward);
    GiveIfAsked(up, self->listenerUp);
    return FMOD_OK;
}

// Nothing is measured, so every destination given is set to zero and the call succeeds.
FMOD_RESULT FMOD::System::getCPUUsage(float* dsp, float* stream, float* geometry, float* update, float* total)
{
    for (float* value : {dsp, stream, geometry, update, total})
    {
        if (value != nullptr)
            *value = 0.0f;
    }
    return FMOD_OK;
}

// Counts channels in use, so a sound that has run out still counts until update ends its channel.
FMOD_RESULT FMOD::System::getChannelsPlaying(int* channels)
{
    return ReadLocked(this, channels, [](const KitSystem& self) {
        int count = 0;
        for (KitChannel* channel : self.channels)
            count += channel->inUse ? 1 : 0;
        return count;
    });
}

// Loads at once, or queues the load for LoaderMain when the mode asks for non-blocking. A queued
// load returns FMOD_OK straight away and its outcome appears later in the sound's open state. On
// failure the destination is null.
FMOD_RESULT FMOD::System::createSound(const char* name_or_data, FMOD_MODE mode, FMOD_CREATESOUNDEXINFO* exinfo, Sound** sound)
{
    KitSystem* self = Impl(this);
    if (sound == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *sound = nullptr;
    // The size field shows which layout the caller was built with; a different size means the
    // fields can't be relied on to line up.
    if (exinfo != nullptr && exinfo->cbsize != int(sizeof(FMOD_CREATESOUNDEXINFO)))
        return FMOD_ERR_INVALID_PARAM;
    // Only a user-created sound may come without a name or data.
    if (name_or_data == nullptr && (mode & FMOD_OPENUSER) == 0)
        return FMOD_ERR_INVALID_PARAM;
    KitSound* made = New<KitSound>(FMOD_MEMORY_NORMAL);
    if (made == nullptr)
        return FMOD_ERR_MEMORY;
    made->system = self;
    made->mode = mode;
    if (exinfo != nullptr)
        made->userData = exinfo->userdata;

    // Data in memory is loaded at once even if non-blocking was asked for: only a name is copied
    // for the loader, and the caller's buffer might be gone by the time it ran.
    if ((mode & FMOD_NONBLOCKING) != 0 && (mode & FMOD_OPENMEMORY) == 0)
    {
        const size_t length = name_or_data != nullptr ? std::strlen(name_or_data) : 0;
        // The caller may reuse its string as soon as this returns, so the loader gets a copy and
        // frees it. A missing name becomes an empty text.
        char* name = static_cast<char*>(Allocate(length + 1, FMOD_MEMORY_NORMAL));
        if (name == nullptr)
        {
            Delete(made, FMOD_MEMORY_NORMAL);
            return FMOD_ERR_MEMORY;
        }
        if (length != 0)
            std::memcpy(name, name_or_data, length);
        name[length] = 0;
        // Set before the request is queued; afterwards it could overwrite the final state of a
        // load that had already finished.
        made->openState.store(FMOD_OPENSTATE_LOADING);
        {
            QUARN_KIT_LOCK(self);
            // Listed before it is loaded, so release finds the sound even if the load fails. The
            // lock is let go before loaderMutex is taken, which keeps the two from being nested.
            self->sounds.push_back(made);
        }
        KitSystem::LoadRequest request{made, name, exinfo != nullptr ? *exinfo : FMOD_CREATESOUNDEXINFO{}, exinfo != nullptr};
        {
            std::lock_guard<std::mutex> guard(self->loaderMutex);
            // The thread starts with the first non-blocking sound. It may begin before the request
            // is pushed, but it then waits for the mutex held here.
            if (!self->loader.joinable())
                self->loader = std::thread([self] { self->LoaderMain(); });
            self->loaderQueue.push_back(request);
            ++self->loadsInFlight;
        }
        self->loaderWake.notify_one();
        *sound = made;
        return FMOD_OK;
    }

    // Runs without the lock, since no other thread can reach the sound before it is put on the
    // list.
    const FMOD_RESULT result = LoadSound(self, made, name_or_data, mode, exinfo);
    if (result != FMOD_OK)
    {
        // The failed sound is on no list, so nothing else would free it or the sub-sounds it had
        // already made.
        for (KitSound* sub : made->subSounds)
            Delete(sub, FMOD_MEMORY_NORMAL);
        Delete(made, FMOD_MEMORY_NORMAL);
        return result;
    }
    QUARN_KIT_LOCK(self);
    self->sounds.push_back(made); // its sub-sounds go with it
    *sound = made;
    return FMOD_OK;
}

FMOD_RESULT FMOD::System::createStream(const char* name_or_data, FMOD_MODE mode, FMOD_CREATESOUNDEXINFO* exinfo, Sound** sound)
{
    return createSound(name_or_data, mode | FMOD_CREATESTREAM, exinfo, sound);
}

// Copies the description, runs the unit's create callback and puts the unit on the system's list,
// which owns it until it is released. init isn't needed first, and the unit isn't connected to
// anything yet.
FMOD_RESULT FMOD::System::createDSP(const FMOD_DSP_DESCRIPTION* description, DSP** dsp)
{
    if (description == nullptr || dsp == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    KitSystem* self = Impl(this);
    KitDSP* made = New<KitDSP>(FMOD_MEMORY_NORMAL);
    if (made == nullptr)
        return FMOD_ERR_MEMORY;
    made->system = self;
    made->kind = KitDSP::kCustom;
    made->description = *description;
    // The name is a fixed field of 32 characters that the caller may have filled to the end, so
    // the last one is forced to end the text.
    made->description.name[31] = 0;
    made->userData = description->userdata;
    // Set before the create callback, which may use it to reach its unit. The cast to DSP comes
    // first because methods expect the address of that base, which need not equal the address of
    // the whole object.
    made->state.instance = reinterpret_cast<FMOD_DSP*>(static_cast<FMOD::DSP*>(made));
    if (description->create != nullptr)
    {
        const FMOD_RESULT result = description->create(&made->state);
        if (result != FMOD_OK)
        {
            // The unit isn't on the list yet, so deleting it is enough.
            Delete(made, FMOD_MEMORY_NORMAL);
            return result;
        }
    }
    QUARN_KIT_LOCK(self);
    self->dsps.push_back(made);
    *dsp = made;
    return FMOD_OK;
}

// Describes a built-in unit and passes it to createDSP, then marks it as made by type and gives it
// its starting parameters. The mixer has no entry among the built-in effects and needs only a
// name.
FMOD_RESULT FMOD::System::createDSPByType(FMOD_DSP_TYPE type, DSP** dsp)
{
    if (dsp == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    FMOD_DSP_DESCRIPTION description{};
    float parameters[16] = {};
    if (type == FMOD_DSP_TYPE_MIXER)
        CopyName(description.name, 32, "Mixer");
    else if (!DescribeBuiltinUnit(type, description, parameters))
        return FMOD_ERR_UNSUPPORTED;
    const FMOD_RESULT result = createDSP(&description, dsp);
    if (result == FMOD_OK)
    {
        // createDSP marks what it makes as custom and knows nothing of the parameters, so both are
        // corrected after it succeeds.
        KitDSP* made = Impl(*dsp);
        made->kind = KitDSP::kByType;
        std::memcpy(made->parameters, parameters, sizeof(parameters));
    }
    return result;
}

// Makes a reverb zone. The zones of a system share one reverb unit, made with the first zone and
// reused by later ones.
FMOD_RESULT FMOD::System::createReverb(Reverb** reverb)
{
    if (reverb == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *reverb = nullptr;
    if (const FMOD_RESULT injected = KitTakeInjectedFailure("System::createReverb"); injected != FMOD_OK)
        return injected;
    KitSystem* self = Impl(this);
    QUARN_KIT_LOCK(self);
    if (self->zoneReverb == nullptr)
    {
        DSP* unit = nullptr;
        const FMOD_RESULT result = createDSPByType(FMOD_DSP_TYPE_SFXREVERB, &unit);
        if (result != FMOD_OK)
            return result;
        // Kept even if the zone itself can't be made below; the next call then finds the unit, and
        // release frees it with the others.
        self->zoneReverb = Impl(unit);
    }
    KitReverb* made = New<KitReverb>(FMOD_MEMORY_NORMAL);
    if (made == nullptr)
        return FMOD_ERR_MEMORY;
    made->system = self;
    self->reverbs.push_back(made);
    *reverb = made;
    return FMOD_OK;
}

FMOD_RESULT FMOD::System::createChannelGroup(const char* name, ChannelGroup** channelgroup)
{
    if (channelgroup == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    KitSystem* self = Impl(this);
    QUARN_KIT_LOCK(self);
    // The buffer size and the master group come from init, so no group can exist before it.
    if (!self->initialized)
        return FMOD_ERR_UNINITIALIZED;
    KitGroup* group = New<KitGroup>(FMOD_MEMORY_NORMAL);
    if (group == nullptr)
        return FMOD_ERR_MEMORY;
    group->system = self;
    group->buffer = static_cast<float*>(Allocate(self->scratchFloats * sizeof(float), FMOD_MEMORY_DSP_BUFFER));
    // The group isn't linked anywhere yet, so it can simply be deleted.
    if (group->buffer == nullptr)
    {
        Delete(group, FMOD_MEMORY_NORMAL);
        return FMOD_ERR_MEMORY;
    }
    group->head.kind = KitDSP::kGroupHead;
    group->head.system = self;
    group->head.group = group;
    CopyName(group->head.description.name, 32, "ChannelGroup");
    CopyName(group->name, sizeof(group->name), name != nullptr ? name : "");
    // A new group plays into the master group until it is added elsewhere.
    group->parent = self->master;
    // The parent pointer and the parent's child list must agree, so both are set under the same
    // lock. The system's list of groups is separate and is the one close uses to delete them.
    self->master->children.push_back(group);
    self->groups.push_back(group);
    self->orderDirty = true;
    *channelgroup = group;
    return FMOD_OK;
}

// The group belongs to the system and the pointer is good until close, which deletes it; a later
// init makes a new one.
FMOD_RESULT FMOD::System::getMasterChannelGroup(ChannelGroup** channelgroup)
{
    if (channelgroup == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    KitSystem* self = Impl(this);
    QUARN_KIT_LOCK(self);
    if (!self->initialized)
        return FMOD_ERR_UNINITIALIZED;
    *channelgroup = self->master;
    return FMOD_OK;
}

FMOD_RESULT FMOD::System::getRecordNumDrivers(int* numdrivers)
{
    if (numdrivers == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *numdrivers = SdlRecordDriverCount();
    return FMOD_OK;
}

// The recording drivers are SDL's capture devices.
static FMOD_RESULT KitRecordDriverCheck(int id)
{
    // The device count is asked for anew on each call, so an id can go out of range when a device
    // is unplugged.
    return id >= 0 && id < SdlRecordDriverCount() ? FMOD_OK : FMOD_ERR_INVALID_PARAM;
}

// A stable GUID of a device name: two FNV-1a hashes of it.
static void KitRecordDriverGuid(const char* name, FMOD_GUID* guid)
{
    uint64_t halves[2] = {1469598103934665603ull, 1099511628211ull * 31ull};
    // The two halves differ only in their starting value and go over the same text.
    for (uint64_t& half : halves)
    {
        for (const char* c = name; *c != 0; ++c)
            half = (half ^ uint8_t(*c)) * 1099511628211ull;
    }
    std::memcpy(guid, halves, sizeof(halves));
}

// Detaches the driver's recording under the lock; the caller closes it outside.
static SdlRecording* KitTakeRecording(KitSystem* self, int id)
{
    // The list grows in recordStart as ids are used, so an id past its end just means that driver
    // has no recording.
    if (id < 0 || size_t(id) >= self->recordings.size())
        return nullptr;
    SdlRecording* recording = self->recordings[size_t(id)];
    self->recordings[size_t(id)] = nullptr;
    return recording;
}

FMOD_RESULT FMOD::System::getRecordDriverInfo(int id, char* name, int namelen, FMOD_GUID* guid)
{
    char driverName[512] = {};
    if (KitRecordDriverCheck(id) != FMOD_OK || !SdlRecordDriverName(id, driverName, int(sizeof(driverName))))
        return FMOD_ERR_INVALID_PARAM;
    if (name != nullptr && namelen > 0)
        CopyName(name, namelen, driverName);
    // Made from the full name and not the caller's copy, so a short buffer doesn't change the
    // GUID.
    if (guid != nullptr)
        KitRecordDriverGuid(driverName, guid);
    return FMOD_OK;
}

// SDL converts any rate: 16-bit, and 0 for both frequencies (any).
FMOD_RESULT FMOD::System::getRecordDriverCaps(int id, FMOD_CAPS* caps, int* minfrequency, int* maxfrequency)
{
    const FMOD_RESULT result = KitRecordDriverCheck(id);
    if (result != FMOD_OK)
        return result;
    GiveIfAsked(caps, 0x10);
    GiveIfAsked(minfrequency, 0);
    GiveIfAsked(maxfrequency, 0);
    return FMOD_OK;
}

// Records from a driver into an existing sound. A recording already running on the same driver is
// stopped first, so a failed open leaves the driver idle and doesn't bring the old one back.
FMOD_RESULT FMOD::System::recordStart(int id, Sound* sound, bool loop)
{
    if (sound == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    const FMOD_RESULT result = KitRecordDriverCheck(id);
    if (result != FMOD_OK)
        return result;
    KitSystem* self = Impl(this);
    KitSound* target = static_cast<KitSound*>(sound);
    SdlRecording* previous = nullptr;
    {
        QUARN_KIT_LOCK(self);
        if (!self->initialized)
            return FMOD_ERR_UNINITIALIZED;
        // The target has to be a user-created, non-streamed sound in 16-bit mono.
        if (target->type != FMOD_SOUND_TYPE_USER || target->userStream || target->format != FMOD_SOUND_FORMAT_PCM16 || target->channels != 1)
            return FMOD_ERR_FORMAT;
        previous = KitTakeRecording(self, id);
    }
    // Closed after the lock is let go, because closing waits for a callback that takes it, and
    // before the new recording opens the same device.
    if (previous != nullptr)
        SdlRecordClose(previous);
    SdlRecording* recording = SdlRecordOpen(self, id, target, loop);
    if (recording == nullptr)
        return FMOD_ERR_RECORD;
    QUARN_KIT_LOCK(self);
    // Slots are indexed by driver id, so starting on driver 3 with an empty list makes four slots,
    // the first three of them null.
    if (self->recordings.size() <= size_t(id))
        self->recordings.resize(size_t(id) + 1, nullptr);
    self->recordings[size_t(id)] = recording;
    return FMOD_OK;
}

// Stopping a driver that isn't recording succeeds and does nothing. The slot is emptied under the
// lock and the device closed outside it, as in recordStart.
FMOD_RESULT FMOD::System::recordStop(int id)
{
    const FMOD_RESULT result = KitRecordDriverCheck(id);
    if (result != FMOD_OK)
        return result;
    KitSystem* self = Impl(this);
    SdlRecording* recording = nullptr;
    {
        QUARN_KIT_LOCK(self);
        recording = KitTakeRecording(self, id);
    }
    if (recording != nullptr)
        SdlRecordClose(recording);
    return FMOD_OK;
}

// The answer is set to false first, so it also holds when the id is refused. A recording that is
// still in its slot but no longer active counts as false.
FMOD_RESULT FMOD::System::isRecording(int id, bool* recording)
{
    if (recording == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *recording = false;
    const FMOD_RESULT result = KitRecordDriverCheck(id);
    if (result != FMOD_OK)
        return result;
    KitSystem* self = Impl(this);
    QUARN_KIT_LOCK(self);
    *recording = size_t(id) < self->recordings.size() && self->recordings[size_t(id)] != nullptr && SdlRecordActive(self->recordings[size_t(id)]);
    return FMOD_OK;
}

// A driver that isn't recording gives position 0 and FMOD_OK, so isRecording is needed to tell
// that from a recording that has just begun.
FMOD_RESULT FMOD::System::getRecordPosition(int id, unsigned int* position)
{
    if (position == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *position = 0;
    const FMOD_RESULT result = KitRecordDriverCheck(id);
    if (result != FMOD_OK)
        return result;
    KitSystem* self = Impl(this);
    QUARN_KIT_LOCK(self);
    if (size_t(id) < self->recordings.size() && self->recordings[size_t(id)] != nullptr)
        *position = SdlRecordPosition(self->recordings[size_t(id)]);
    return FMOD_OK;
}

// Lets a described output fetch its sound one block per call, at its own pace. The buffer must
// have room for a whole block, as its size can't be checked here. The lock makes the caller wait
// for other calls on the system.
FMOD_RESULT FMOD::System::mixPulledBlock(float* buffer)
{
    KitSystem* self = Impl(this);
    if (buffer == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    QUARN_KIT_LOCK(self);
    if (!self->initialized)
        return FMOD_ERR_UNINITIALIZED;
    // The other outputs run the mixer themselves, SDL from its callback and no sound from update.
    // A block pulled here as well would be missing from what they play.
    if (KitDescribedOutput(self) == nullptr || self->outputType == FMOD_OUTPUTTYPE_NOSOUND)
        return FMOD_ERR_UNSUPPORTED;
    self->MixBlock(buffer);
    return FMOD_OK;
}

// The pointer is kept for the caller and is neither read through nor freed here. It is stored
// without the lock.
FMOD_RESULT FMOD::System::setUserData(void* userdata)
{
    Impl(this)->userData = userdata;
    return FMOD_OK;
}

FMOD_RESULT FMOD::System::getUserData(void** userdata)
{
    if (userdata == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *userdata = Impl(this)->userData;
    return FMOD_OK;
}

#undef QUARN_KIT_LOCK
