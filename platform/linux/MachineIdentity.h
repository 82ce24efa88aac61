#pragma once

#include "Runtime/utilities/EngineString.h"

#include <cstddef>
#include <cstdint>

// What the machine and the process are, and the digests the engine uses. Answers
// about the machine are computed on the first successful call and kept for the life
// of the process; failures are logged and answered with an empty or zero value.
// Text results belong to this file's caches (or are constants): callers never free
// them. Main thread, except GetProcessorCount and the memory queries.

// The machine's id ("/etc/machine-id", else "/var/lib/dbus/machine-id", trimmed),
// or without either file the hardware-address identifier.
const char* GetDeviceUniqueIdentifier();
// The machine's id keyed with the application's key (HMAC-SHA256, 64 lower-case
// hexadecimal digits): the same on every run of one game on one machine, unrelated
// between games, and never the machine's id itself. What the services send as the
// device's id.
EngineString GetAppSpecificDeviceIdentifier(const EngineString& appKey);
// The MD5, as 32 lower-case hexadecimal characters, of the hardware-address records
// of the network interfaces (all but those whose flags are loopback alone).
const char* GetHardwareAddressIdentifier();
const char* GetHostName();
const char* GetDeviceModel();                // "PC"
const char* GetOperatingSystemFamilyName();  // "Linux"
// The kernel's release text; null when uname fails.
const char* GetKernelRelease();
// Major * 100 + minor of the kernel release; -1 when uname fails.
int GetKernelVersionNumber();
// The first line of "/sys/class/net/eth0/address"; empty when it cannot be read.
EngineString GetEth0HardwareAddress();

int GetPhysicalMemoryMB();
// RAM in use (total minus free) in megabytes, as sysinfo reports it; 0, after a log
// message, when it cannot be read.
int GetUsedMemoryMB();
int GetUsedPhysicalMemoryMB();
int GetExecutableSizeMB();

EngineString ComputeSHA1HexDigest(const void* bytes, size_t length);
// The HMAC-SHA256 of the bytes under the key, as 64 lower-case hexadecimal characters.
EngineString ComputeHMACSHA256HexDigest(const void* key, size_t keyLength, const void* bytes, size_t length);
bool ComputeMD5(const void* bytes, size_t length, uint8_t output[16]);
bool ComputeSHA1(const void* bytes, size_t length, uint8_t output[20]);
// True when the hexadecimal signature is a SHA-1 RSA signature of the message by the
// built-in key of the choice: 0 key A, 1 key B, 2 either (B first). Any other choice
// is false.
bool VerifyBuiltInSignature(const EngineString& message, const EngineString& signature, int keyChoice);
