#include "platform/linux/MachineIdentity.h"

#include "Runtime/threads/Log.h"
#include "Runtime/utilities/FormatString.h"
#include "Runtime/utilities/StringUtilities.h"
#include "Runtime/utilities/dynamic_array.h"
#include "platform/linux/MachineQueries.h"

// The one-shot digests and RSA_verify are the interfaces this code is written
// against; OpenSSL 3 keeps them without deprecation warnings at the 1.1 API level.
#define OPENSSL_API_COMPAT 10100
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/md5.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/sha.h>
#undef OPENSSL_API_COMPAT

#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace
{
constexpr size_t kHostNameSize = 8192;
constexpr size_t kMaxInterfaceRecords = 8192;

char* s_DeviceIdentifier = nullptr;
char* s_HostName = nullptr;
bool s_HostNameFailed = false;
char* s_KernelRelease = nullptr;

// The built-in signature keys: RSA public keys of 1,024 bits, PKCS#1 PEM.
const char kSignatureKeyA[] =
    "-----BEGIN RSA PUBLIC KEY-----\n"
    "MIGJAoGBAKTsu9HSxA4T3bJ+R5f2tf9U86ekg7UPjZjOrTA4gLJb5RCyQx+CAfti\n"
    "U1Pas98cGSWSAmbgzR6aMRmE7+cifeerW/BMyT1++Ja/3ZklJZ5chcQvXGhdAlox\n"
    "+TcsA0IWmFcK494AJ5kJdhCBaO+1BHmraUeuEh7aYiB6eugsBJPTAgMBAAE=\n"
    "-----END RSA PUBLIC KEY-----\n";
const char kSignatureKeyB[] =
    "-----BEGIN RSA PUBLIC KEY-----\n"
    "MIGJAoGBANO+hDNP8Ew3Bh8OndPs9NUmsL/PMpER3R6yYd1skXaf00RZ0C+0uzyS\n"
    "yD+CVuwoK/HhLF4aC8pTKh0qaRhqJGUcVI+EdL0FGg250QpgSA1wZwIGueoqYpmw\n"
    "PyzEqbZfw5c4CJXfxlKFwwQYP3fO7Wd+/XsBF/Z8c9EmCGPKC5WvAgMBAAE=\n"
    "-----END RSA PUBLIC KEY-----\n";
const char* const s_SignatureKeys[2] = {kSignatureKeyA, kSignatureKeyB};

void LogIdentityError(const EngineString& message)
{
    LogMessage(message.c_str(), 0, "", __LINE__, 0x1);
}

char* CopyToHeap(const char* text, size_t length)
{
    char* copy = static_cast<char*>(malloc(length + 1));
    memcpy(copy, text, length);
    copy[length] = '\0';
    return copy;
}

// The whole file; false when it cannot be opened or read. Read to its end rather
// than by its size, which the kernel's own files report as 0.
bool ReadWholeFile(const char* path, EngineString& text)
{
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    EngineString content(kMemTempAlloc);
    char buffer[4096];
    bool ok = true;
    for (;;)
    {
        const ssize_t n = read(fd, buffer, sizeof(buffer));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            ok = false;
        if (n <= 0)
            break;
        content.append(buffer, size_t(n));
    }
    close(fd);
    if (ok)
        text = content;
    return ok;
}

void AppendHex(EngineString& text, const uint8_t* bytes, size_t count)
{
    static const char kDigits[] = "0123456789abcdef";
    for (size_t i = 0; i < count; ++i)
    {
        text.push_back(kDigits[bytes[i] >> 4]);
        text.push_back(kDigits[bytes[i] & 15]);
    }
}

int HexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return 0;
}

bool VerifyWithKey(const EngineString& message, const EngineString& signature, const char* key)
{
    uint8_t digest[SHA_DIGEST_LENGTH];
    ComputeSHA1(message.c_str(), message.size(), digest);

    BIO* input = BIO_new_mem_buf(key, -1);
    RSA* rsa = input != nullptr ? PEM_read_bio_RSAPublicKey(input, nullptr, nullptr, nullptr) : nullptr;
    BIO_free(input);
    if (rsa == nullptr)
        return false;

    const size_t length = signature.size() / 2;
    dynamic_array<uint8_t> bytes(length, kMemTempAlloc);
    for (size_t i = 0; i < length; ++i)
        bytes[i] = uint8_t(HexDigitValue(signature[2 * i]) << 4 | HexDigitValue(signature[2 * i + 1]));
    const int verified = RSA_verify(NID_sha1, digest, SHA_DIGEST_LENGTH, bytes.data(), unsigned(length), rsa);
    RSA_free(rsa);
    return verified != 0;
}
} // namespace

// Forgets every cached answer (tests, through SetMachineQueriesForTests).
void ResetMachineIdentityCaches()
{
    free(s_DeviceIdentifier);
    s_DeviceIdentifier = nullptr;
    free(s_HostName);
    s_HostName = nullptr;
    s_HostNameFailed = false;
    free(s_KernelRelease);
    s_KernelRelease = nullptr;
}

const char* GetDeviceUniqueIdentifier()
{
    if (s_DeviceIdentifier != nullptr)
        return s_DeviceIdentifier;
    EngineString text(kMemTempAlloc);
    if (!ReadWholeFile(MachineFilePath("/etc/machine-id").c_str(), text) &&
        !ReadWholeFile(MachineFilePath("/var/lib/dbus/machine-id").c_str(), text))
        return GetHardwareAddressIdentifier();
    const EngineString id = Trim(text, " \t\r\n");
    s_DeviceIdentifier = CopyToHeap(id.c_str(), id.size());
    return s_DeviceIdentifier;
}

EngineString GetAppSpecificDeviceIdentifier(const EngineString& appKey)
{
    const char* const machine = GetDeviceUniqueIdentifier();
    return ComputeHMACSHA256HexDigest(appKey.c_str(), appKey.size(), machine, strlen(machine));
}

const char* GetHardwareAddressIdentifier()
{
    if (s_DeviceIdentifier != nullptr)
        return s_DeviceIdentifier;
    const MachineQueries& queries = GetMachineQueries();
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);

    dynamic_array<struct ifreq> interfaces(kMaxInterfaceRecords, kMemTempAlloc);
    struct ifconf list;
    memset(&list, 0, sizeof(list));
    list.ifc_len = int(interfaces.size() * sizeof(struct ifreq));
    list.ifc_req = interfaces.data();
    if (queries.interfaceRequest(fd, SIOCGIFCONF, &list) < 0)
    {
        LogIdentityError(FormatString("Error getting DUID: %s", strerror(errno)));
        if (fd >= 0)
            close(fd);
        return "";
    }

    dynamic_array<uint8_t> records(kMemTempAlloc);
    size_t kept = 0;
    const size_t listed = size_t(list.ifc_len) / sizeof(struct ifreq);
    for (size_t i = 0; i < listed && kept < kMaxInterfaceRecords; ++i)
    {
        struct ifreq request = interfaces[i];
        if (queries.interfaceRequest(fd, SIOCGIFFLAGS, &request) < 0)
        {
            LogIdentityError(FormatString("Error getting flags for interface %s: %s", interfaces[i].ifr_name, strerror(errno)));
            continue;
        }
        if ((request.ifr_flags & ~IFF_LOOPBACK) == 0)
            continue;
        request = interfaces[i];
        if (queries.interfaceRequest(fd, SIOCGIFHWADDR, &request) < 0)
        {
            LogIdentityError(FormatString("Error getting hwaddr for interface %s: %s", interfaces[i].ifr_name, strerror(errno)));
            continue;
        }
        const uint8_t* record = reinterpret_cast<const uint8_t*>(&request.ifr_hwaddr);
        records.insert(records.end(), record, record + sizeof(request.ifr_hwaddr));
        ++kept;
    }
    if (fd >= 0)
        close(fd);

    uint8_t digest[MD5_DIGEST_LENGTH];
    ComputeMD5(records.data(), records.size(), digest);
    EngineString hex(kMemTempAlloc);
    AppendHex(hex, digest, sizeof(digest));
    s_DeviceIdentifier = CopyToHeap(hex.c_str(), hex.size());
    return s_DeviceIdentifier;
}

const char* GetHostName()
{
    if (s_HostName != nullptr)
        return s_HostName;
    if (s_HostNameFailed)
        return "";
    char* name = static_cast<char*>(calloc(kHostNameSize, 1));
    if (gethostname(name, kHostNameSize - 1) != 0)
    {
        LogIdentityError(FormatString("Error getting hostname: %s", strerror(errno)));
        free(name);
        s_HostNameFailed = true;
        return "";
    }
    s_HostName = name;
    return s_HostName;
}

const char* GetDeviceModel()
{
    return "PC";
}

const char* GetOperatingSystemFamilyName()
{
    return "Linux";
}

const char* GetKernelRelease()
{
    if (s_KernelRelease != nullptr)
        return s_KernelRelease;
    struct utsname name;
    if (GetMachineQueries().uname(&name) != 0)
        return nullptr;
    s_KernelRelease = CopyToHeap(name.release, strnlen(name.release, sizeof(name.release)));
    return s_KernelRelease;
}

int GetKernelVersionNumber()
{
    struct utsname name;
    if (GetMachineQueries().uname(&name) != 0)
        return -1;
    name.release[sizeof(name.release) - 1] = '\0';
    const char* major = name.release;
    const char* dot = strchr(major, '.');
    const long majorNumber = dot != nullptr ? strtol(EngineString(major, size_t(dot - major)).c_str(), nullptr, 10) : strtol(major, nullptr, 10);
    long minorNumber = 0;
    if (dot != nullptr)
    {
        const char* minor = dot + 1;
        const char* next = strchr(minor, '.');
        minorNumber = next != nullptr ? strtol(EngineString(minor, size_t(next - minor)).c_str(), nullptr, 10) : strtol(minor, nullptr, 10);
    }
    return int(majorNumber * 100 + minorNumber);
}

EngineString GetEth0HardwareAddress()
{
    EngineString text(kMemTempAlloc);
    if (!ReadWholeFile(MachineFilePath("/sys/class/net/eth0/address").c_str(), text))
        return EngineString();
    const size_t end = text.find('\n');
    return EngineString(text.c_str(), end != EngineString::npos ? end : text.size());
}

int GetPhysicalMemoryMB()
{
    const MachineQueries& queries = GetMachineQueries();
    const uint64_t bytes = uint64_t(queries.sysconf(_SC_PHYS_PAGES)) * uint64_t(queries.sysconf(_SC_PAGESIZE));
    if (bytes < 64ull * 1024 * 1024)
        return 64;
    return int(bytes >> 20);
}

int GetUsedMemoryMB()
{
    struct sysinfo info;
    if (sysinfo(&info) != 0)
    {
        const EngineString message = FormatString("Could not retrieve amount of used RAM, using 0MB. (%s)", strerror(errno));
        LogMessage(message.c_str(), 0, "", __LINE__, 0x4);
        return 0;
    }
    return int(((uint64_t(info.totalram) - uint64_t(info.freeram)) * uint64_t(info.mem_unit)) >> 20);
}

int GetUsedPhysicalMemoryMB()
{
    const MachineQueries& queries = GetMachineQueries();
    const long available = queries.sysconf(_SC_AVPHYS_PAGES);
    if (available <= 0)
        return 0;
    const long pages = queries.sysconf(_SC_PHYS_PAGES);
    if (available < pages)
        return int(uint64_t(pages - available) * uint64_t(queries.sysconf(_SC_PAGESIZE)) / (1024 * 1024));
    return GetPhysicalMemoryMB();
}

int GetExecutableSizeMB()
{
    struct stat status;
    if (stat("/proc/self/exe", &status) != 0)
        return 0;
    return int(uint64_t(status.st_size) >> 20);
}

EngineString ComputeSHA1HexDigest(const void* bytes, size_t length)
{
    uint8_t digest[SHA_DIGEST_LENGTH];
    ComputeSHA1(bytes, length, digest);
    EngineString hex;
    AppendHex(hex, digest, sizeof(digest));
    return hex;
}

EngineString ComputeHMACSHA256HexDigest(const void* key, size_t keyLength, const void* bytes, size_t length)
{
    uint8_t digest[EVP_MAX_MD_SIZE];
    unsigned int digestLength = 0;
    EngineString hex;
    if (HMAC(EVP_sha256(), key, int(keyLength), static_cast<const unsigned char*>(bytes), length, digest, &digestLength) != nullptr)
        AppendHex(hex, digest, digestLength);
    return hex;
}

bool ComputeMD5(const void* bytes, size_t length, uint8_t output[16])
{
    MD5(static_cast<const unsigned char*>(bytes), length, output);
    return true;
}

bool ComputeSHA1(const void* bytes, size_t length, uint8_t output[20])
{
    SHA1(static_cast<const unsigned char*>(bytes), length, output);
    return true;
}

bool VerifyBuiltInSignature(const EngineString& message, const EngineString& signature, int keyChoice)
{
    if (keyChoice == 2)
        return VerifyWithKey(message, signature, s_SignatureKeys[1]) || VerifyWithKey(message, signature, s_SignatureKeys[0]);
    if (keyChoice == 0 || keyChoice == 1)
        return VerifyWithKey(message, signature, s_SignatureKeys[keyChoice]);
    return false;
}
