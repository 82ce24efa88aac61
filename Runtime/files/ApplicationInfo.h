#pragma once

#include "Runtime/utilities/ManagedReference.h"
#include "Runtime/memory/locks/Mutex.h"
#include "Runtime/utilities/EngineString.h"

#include <cstdint>

// What scripts learn of the installed application, answered as this platform does,
// and the request side of the advertising identifier. Both objects exist from the
// runtime's start-up to its clean-up (registered initialise and clean-up callbacks).
class ApplicationInfo
{
public:
    ApplicationInfo();

    int32_t GetInstallMode() const { return m_Values[0]; }
    int32_t GetSandboxType() const { return m_Values[1]; }
    // A copy of the player settings' "bundleVersion" text.
    EngineString GetApplicationVersion() const;
    EngineString GetInstallerName() const { return EngineString(kMemString); }
    EngineString GetApplicationIdentifier() const { return EngineString(kMemString); }

private:
    EngineString m_Texts[3];
    int32_t m_Values[2];
};

// Null until the runtime's start-up, and after its clean-up.
ApplicationInfo* GetApplicationInfo();

// Where the application version comes from: the player settings install their
// "bundleVersion" reader when their class is initialised; it answers empty while no
// settings are loaded. Without a reader the version is empty.
typedef EngineString (*ApplicationVersionReader)();
void SetApplicationVersionReader(ApplicationVersionReader reader);

// A native party waiting for the advertising identifier.
class AdvertisingIdentifierProvider;
class AdvertisingIdentifierListener
{
public:
    virtual ~AdvertisingIdentifierListener() = default;
    virtual void OnAdvertisingIdentifier(AdvertisingIdentifierProvider* provider, bool trackingEnabled, const EngineString& errorMessage) = 0;
};

// Holds the last advertising-identifier result and the requests waiting for one. A
// result is fresh while valid and at most 120 seconds old. This platform obtains no
// identifier, so no result is ever delivered: requests wait until clean-up.
// Script requests run on the main thread; the native list has its own lock.
class AdvertisingIdentifierProvider
{
public:
    AdvertisingIdentifierProvider();
    ~AdvertisingIdentifierProvider();
    AdvertisingIdentifierProvider(const AdvertisingIdentifierProvider&) = delete;
    AdvertisingIdentifierProvider& operator=(const AdvertisingIdentifierProvider&) = delete;

    struct ManagedCallback
    {
        ManagedCallback* next;
        ManagedReference delegate;
    };
    struct NativeListener
    {
        NativeListener* next;
        AdvertisingIdentifierListener* listener;
    };

    EngineString advertisingIdentifier;
    bool trackingEnabled = false;
    EngineString errorMessage;
    float resultTime = 0.0f;
    bool resultValid = false;
    bool requestInFlight = false;
    int32_t state = 0;
    ManagedCallback* managedCallbacks = nullptr;
    NativeListener* nativeListeners = nullptr;
    Mutex lock;

    bool HasFreshResult();
    uint32_t GetManagedCallbackCount() const;
    uint32_t GetNativeListenerCount();
    void CallManagedCallbacks();
    void CallNativeListeners();
};

AdvertisingIdentifierProvider* GetAdvertisingIdentifierProvider();
bool RequestAdvertisingIdentifierAsync(AdvertisingIdentifierProvider* provider, ManagedObjectPtr delegate);
bool RequestAdvertisingIdentifierForListener(AdvertisingIdentifierProvider* provider, AdvertisingIdentifierListener* listener);

// Services of other subsystems: the seconds since start-up (the player's time), and
// the call of a script delegate's "Invoke" with (identifier, tracking enabled, error
// message) that logs a raised exception (the scripting runtime's). Null entries: the
// time is 0 and delegates are not called.
typedef double (*TimeSinceStartupFunction)();
void SetApplicationInfoTimeSource(TimeSinceStartupFunction function);
typedef void (*AdvertisingIdentifierDelegateInvoker)(ManagedObjectPtr delegate, const char* identifier, bool trackingEnabled, const char* errorMessage);
void SetAdvertisingIdentifierDelegateInvoker(AdvertisingIdentifierDelegateInvoker invoker);

// Creation and destruction, as the runtime's start-up and clean-up run them.
void CreateApplicationInfoObjects();
void DestroyApplicationInfoObjects();

// Yes/no flags in the "global.prefs" file of the current directory: "yes" and "no"
// exactly; anything else gives the default.
bool GetGlobalBoolPreference(const char* key, bool defaultValue);
// Sets the key and writes the file back. A file that exists but cannot be read is
// left as it is, so that its other keys are not lost.
void SetGlobalBoolPreference(const char* key, bool value);

// The preferences file format belongs to the player settings: they install these
// operations on an opaque key table. Without them flags read as their defaults and
// are not written.
struct PreferencesFileFunctions
{
    void* (*createTable)();
    void (*destroyTable)(void* table);
    // False when the file cannot be read or parsed.
    bool (*read)(void* table, const char* path);
    // False when the key is absent or not a string.
    bool (*getString)(void* table, const char* key, EngineString& value);
    void (*setString)(void* table, const char* key, const char* value);
    void (*write)(void* table, const char* path);
};
void SetPreferencesFileFunctions(const PreferencesFileFunctions* functions);
