#include "platform/linux/MachineIdentity.h"

#include "Runtime/files/tests/FileTestSupport.h"
#include "Runtime/threads/Log.h"
#include "platform/linux/MachineQueries.h"

#define OPENSSL_API_COMPAT 10100
#include <openssl/bio.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/sha.h>
#undef OPENSSL_API_COMPAT

#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/utsname.h>

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <string>
#include <vector>

namespace
{
// The private halves of the player's built-in signature keys, for signing test
// messages only.
const char kPrivateKeyA[] =
    "-----BEGIN RSA PRIVATE KEY-----\n"
    "MIICXAIBAAKBgQCk7LvR0sQOE92yfkeX9rX/VPOnpIO1D42Yzq0wOICyW+UQskMf\n"
    "ggH7YlNT2rPfHBklkgJm4M0emjEZhO/nIn3nq1vwTMk9fviWv92ZJSWeXIXEL1xo\n"
    "XQJaMfk3LANCFphXCuPeACeZCXYQgWjvtQR5q2lHrhIe2mIgenroLAST0wIDAQAB\n"
    "AoGAbB87XuqzV5tUi5FYNFsso9E4z9397rTcmqJcTjGsxcGTIegMM1rTG9AxWtcV\n"
    "dx5/qe7YHkQglYB20gkiEkC9kxd93p8jGnwmAjbLKlKGZj7K+wNCOR5jdi6TEdNI\n"
    "emB9fIeV+Y8kGxlTQPbNy05CDEVrc3U/rp6z2+5xG0tcAmkCQQDRt+1GzK4UDUTZ\n"
    "8OkS7GJwfQGvTyIdU1L79KyjtMckXmnk0mkfRuZX2Ak/quC/TT++hY44XyTtukW/\n"
    "ZXdzTeR9AkEAyVIt588o8dS3wEufDNCnmZZcX3PPJ+N7Yu+nn/or+wQA1zBO1vcN\n"
    "YhPMlCja47zAoPC1Wa0dMgyyDSpkM0ZajwJBAM/JIUHFqDBb2TzqUbObHAmCAbpV\n"
    "eGJ/3Tef+7ETez/Qf7DkvJztnWmptbgsMRO5kQ/OudOmiSs1JMf223wVz+0CQFvh\n"
    "K54+B3vHD02ttZsNp1ALNYFCw2p7AZb3tVLnxCa9fvy2yWSGQA9g5d9AfhWt0WQi\n"
    "N0IEJezvqlsj27MjCrUCQHaMYtI7m5X+2dkEQ9d7W5/KUej0ue+3DOORE8RiXtIK\n"
    "liDdPXLKIpU0poYz185N5YkqeK/bzgKMQhyztYwZWmQ=\n"
    "-----END RSA PRIVATE KEY-----\n";
const char kPrivateKeyB[] =
    "-----BEGIN RSA PRIVATE KEY-----\n"
    "MIICXgIBAAKBgQDTvoQzT/BMNwYfDp3T7PTVJrC/zzKREd0esmHdbJF2n9NEWdAv\n"
    "tLs8ksg/glbsKCvx4SxeGgvKUyodKmkYaiRlHFSPhHS9BRoNudEKYEgNcGcCBrnq\n"
    "KmKZsD8sxKm2X8OXOAiV38ZShcMEGD93zu1nfv17ARf2fHPRJghjyguVrwIDAQAB\n"
    "AoGBAMzBeHleHdK1irfRnJFonEDaTyTMKevayGZ8vOIvsGJznwqDhyv6quyiS/4N\n"
    "/hwTpJsb0ZmVuj0GOr1FW6d+TH2um4oTIO+u9h5EKi4tJ/UuliSU9xOWaWFGBkIb\n"
    "7y/7XZ5mfLKJZEOK99tXI+djDjHRdvwk+TlufDVn6zwd89DBAkEA+SmoUMqzVF43\n"
    "yzW9IvATv1ZZUdCgTtpYzlE9432aWl2XwKwYO2n2Y5jeN2yiVbqqwP6Upz1Sq8rG\n"
    "LNgNBRjmsQJBANmN/2dj3kYsFrdzCNRCXuU3x++KyTOANUBLV52BV+7RtVlPm9Ms\n"
    "7JbosMK7dYoLbeZ+GwjS8nD5TOGtIJxgGl8CQA5RXIC4BTIV7/LXdbTqQtg96AgR\n"
    "iwS8+1lvxbSq5RHISw4hVYskfaofgLWCopl2jpVki7pIhdWlY1n0WFswoSECQQCs\n"
    "q7d7KBjTOUsOb48iaUtIQu29gjoPVkLttN7ldDOGqYt2R2k2QwHFBQrGhGLWHhws\n"
    "RQrQBh3G7RfIRtELTHuhAkEAyRBIViXC5dOLzToCCTyukOSfgTj7B6bY1S1TdI38\n"
    "JUs2PUYRcaJe4SFOzwE9DFbk5bXbnXy56OCUfH1b2ETcZA==\n"
    "-----END RSA PRIVATE KEY-----\n";

std::string s_IdentityLog;

bool CaptureIdentityLog(LogOutputKind, const char* format, va_list args)
{
    char line[1024];
    vsnprintf(line, sizeof(line), format, args);
    s_IdentityLog += line;
    return false;
}

// A machine of the test's own: uname's release, sysconf's pages and the interface
// list the requests answer.
struct FakeInterface
{
    const char* name;
    short flags;
    bool flagsFail;
    bool addressFail;
    uint8_t address[6];
};

const char* s_Release = "";
bool s_UnameFails = false;
long s_Pages = 0;
long s_PageSize = 4096;
long s_AvailablePages = 0;
bool s_ListFails = false;
int s_InterfaceRequests = 0;
std::vector<FakeInterface> s_Interfaces;

int FakeUname(struct utsname* name)
{
    if (s_UnameFails)
        return -1;
    memset(name, 0, sizeof(*name));
    strcpy(name->sysname, "Linux");
    strcpy(name->machine, "x86_64");
    snprintf(name->release, sizeof(name->release), "%s", s_Release);
    return 0;
}

long FakeSysconf(int key)
{
    switch (key)
    {
        case _SC_PHYS_PAGES: return s_Pages;
        case _SC_PAGESIZE: return s_PageSize;
        case _SC_AVPHYS_PAGES: return s_AvailablePages;
        default: return -1;
    }
}

const FakeInterface* Find(const char* name)
{
    for (const FakeInterface& interface : s_Interfaces)
        if (strcmp(interface.name, name) == 0)
            return &interface;
    return nullptr;
}

int FakeInterfaceRequest(int, unsigned long request, void* argument)
{
    ++s_InterfaceRequests;
    if (request == SIOCGIFCONF)
    {
        if (s_ListFails)
        {
            errno = EPERM;
            return -1;
        }
        struct ifconf* list = static_cast<struct ifconf*>(argument);
        size_t i = 0;
        for (; i < s_Interfaces.size() && (i + 1) * sizeof(struct ifreq) <= size_t(list->ifc_len); ++i)
        {
            memset(&list->ifc_req[i], 0, sizeof(struct ifreq));
            strcpy(list->ifc_req[i].ifr_name, s_Interfaces[i].name);
        }
        list->ifc_len = int(i * sizeof(struct ifreq));
        return 0;
    }
    struct ifreq* one = static_cast<struct ifreq*>(argument);
    const FakeInterface* interface = Find(one->ifr_name);
    if (request == SIOCGIFFLAGS)
    {
        if (interface == nullptr || interface->flagsFail)
        {
            errno = ENODEV;
            return -1;
        }
        one->ifr_flags = interface->flags;
        return 0;
    }
    if (request == SIOCGIFHWADDR)
    {
        if (interface == nullptr || interface->addressFail)
        {
            errno = EINVAL;
            return -1;
        }
        memset(&one->ifr_hwaddr, 0, sizeof(one->ifr_hwaddr));
        one->ifr_hwaddr.sa_family = 1;
        memcpy(one->ifr_hwaddr.sa_data, interface->address, 6);
        return 0;
    }
    return -1;
}

std::string Hex(const uint8_t* bytes, size_t count)
{
    std::string text;
    char pair[3];
    for (size_t i = 0; i < count; ++i)
    {
        snprintf(pair, sizeof(pair), "%02x", bytes[i]);
        text += pair;
    }
    return text;
}

std::string Sign(const char* privateKey, const std::string& message)
{
    uint8_t digest[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char*>(message.data()), message.size(), digest);
    BIO* input = BIO_new_mem_buf(privateKey, -1);
    RSA* rsa = PEM_read_bio_RSAPrivateKey(input, nullptr, nullptr, nullptr);
    BIO_free(input);
    EXPECT_NE(nullptr, rsa);
    if (rsa == nullptr)
        return "";
    std::vector<uint8_t> signature(RSA_size(rsa));
    unsigned length = 0;
    EXPECT_EQ(1, RSA_sign(NID_sha1, digest, SHA_DIGEST_LENGTH, signature.data(), &length, rsa));
    RSA_free(rsa);
    return Hex(signature.data(), length);
}

class MachineIdentityTest : public FileSystemTest
{
protected:
    void SetUp() override
    {
        FileSystemTest::SetUp();
        m_Root = Path("machine");
        mkdir(m_Root.c_str(), 0755);
        mkdir((m_Root + "/etc").c_str(), 0755);
        s_Release = "6.1.0-13-amd64";
        s_UnameFails = false;
        s_Pages = 1 << 20;
        s_AvailablePages = 1 << 19;
        s_ListFails = false;
        s_InterfaceRequests = 0;
        s_Interfaces.clear();
        m_Queries.uname = FakeUname;
        m_Queries.sysconf = FakeSysconf;
        m_Queries.interfaceRequest = FakeInterfaceRequest;
        m_Queries.fileRoot = m_Root.c_str();
        SetMachineQueriesForTests(&m_Queries);
        s_IdentityLog.clear();
        m_SavedHook = GetLogOutputHook();
        SetLogOutputHook(CaptureIdentityLog);
    }

    void TearDown() override
    {
        SetLogOutputHook(m_SavedHook);
        SetMachineQueriesForTests(nullptr);
        FileSystemTest::TearDown();
    }

    std::string m_Root;
    MachineQueries m_Queries;
    LogOutputHook m_SavedHook = nullptr;
};
} // namespace

TEST_F(MachineIdentityTest, TheMachineIdFileGivesTheIdentifierTrimmed)
{
    WriteFile(m_Root + "/etc/machine-id", "0123456789abcdef0123456789abcdef\n");
    EXPECT_STREQ("0123456789abcdef0123456789abcdef", GetDeviceUniqueIdentifier());
    // Kept for the life of the process.
    WriteFile(m_Root + "/etc/machine-id", "changed\n");
    EXPECT_STREQ("0123456789abcdef0123456789abcdef", GetDeviceUniqueIdentifier());

    SetMachineQueriesForTests(&m_Queries);
    WriteFile(m_Root + "/etc/machine-id", "");
    EXPECT_STREQ("", GetDeviceUniqueIdentifier());
    EXPECT_EQ(0, s_InterfaceRequests) << "an empty id does not walk the interfaces";

    SetMachineQueriesForTests(&m_Queries);
    remove((m_Root + "/etc/machine-id").c_str());
    mkdir((m_Root + "/var").c_str(), 0755);
    mkdir((m_Root + "/var/lib").c_str(), 0755);
    mkdir((m_Root + "/var/lib/dbus").c_str(), 0755);
    WriteFile(m_Root + "/var/lib/dbus/machine-id", " \tfedcba\r\n");
    EXPECT_STREQ("fedcba", GetDeviceUniqueIdentifier());
}

TEST_F(MachineIdentityTest, WithoutMachineIdFilesTheIdentifierIsTheDigestOfTheHardwareAddresses)
{
    s_Interfaces = {
        {"lo", short(IFF_LOOPBACK | IFF_UP), false, false, {0, 0, 0, 0, 0, 0}},
        {"only-loopback", short(IFF_LOOPBACK), false, false, {9, 9, 9, 9, 9, 9}},
        {"no-flags", short(IFF_UP), true, false, {8, 8, 8, 8, 8, 8}},
        {"no-address", short(IFF_UP), false, true, {7, 7, 7, 7, 7, 7}},
        {"eth0", short(IFF_UP | IFF_BROADCAST), false, false, {0x52, 0x54, 0, 0x12, 0x34, 0x56}},
    };
    uint8_t records[32] = {};
    records[0] = 1; // the address family, little-endian, then 14 address bytes
    records[16] = 1;
    const uint8_t eth0[6] = {0x52, 0x54, 0, 0x12, 0x34, 0x56};
    memcpy(records + 18, eth0, 6);
    uint8_t digest[16];
    ASSERT_TRUE(ComputeMD5(records, sizeof(records), digest));

    EXPECT_EQ(Hex(digest, 16), GetDeviceUniqueIdentifier());
    EXPECT_STREQ(GetDeviceUniqueIdentifier(), GetHardwareAddressIdentifier());
    EXPECT_NE(std::string::npos, s_IdentityLog.find("Error getting flags for interface no-flags: No such device")) << s_IdentityLog;
    EXPECT_NE(std::string::npos, s_IdentityLog.find("Error getting hwaddr for interface no-address: Invalid argument")) << s_IdentityLog;

    // No interface at all: the digest of no bytes.
    SetMachineQueriesForTests(&m_Queries);
    s_Interfaces.clear();
    EXPECT_STREQ("d41d8cd98f00b204e9800998ecf8427e", GetHardwareAddressIdentifier());
}

TEST_F(MachineIdentityTest, AFailedInterfaceListIsNotCached)
{
    s_ListFails = true;
    EXPECT_STREQ("", GetDeviceUniqueIdentifier());
    EXPECT_NE(std::string::npos, s_IdentityLog.find("Error getting DUID: Operation not permitted")) << s_IdentityLog;
    s_ListFails = false;
    EXPECT_STREQ("d41d8cd98f00b204e9800998ecf8427e", GetDeviceUniqueIdentifier());
}

TEST_F(MachineIdentityTest, KernelVersionAndRelease)
{
    const struct
    {
        const char* release;
        int number;
    } cases[] = {{"4.15.0-20-lowlatency", 415}, {"5.4", 504}, {"6", 600}, {"", 0}, {"3.x", 300}};
    for (const auto& c : cases)
    {
        s_Release = c.release;
        EXPECT_EQ(c.number, GetKernelVersionNumber()) << c.release;
    }
    SetMachineQueriesForTests(&m_Queries);
    s_Release = "5.10.0-7";
    EXPECT_STREQ("5.10.0-7", GetKernelRelease());
    s_Release = "6.0";
    EXPECT_STREQ("5.10.0-7", GetKernelRelease()) << "kept once read";

    SetMachineQueriesForTests(&m_Queries);
    s_UnameFails = true;
    EXPECT_EQ(-1, GetKernelVersionNumber());
    EXPECT_EQ(nullptr, GetKernelRelease());
    EXPECT_STREQ("PC", GetDeviceModel());
    EXPECT_STREQ("Linux", GetOperatingSystemFamilyName());
}

TEST_F(MachineIdentityTest, MemoryFigures)
{
    s_Pages = 8192; // 32 MiB of 4 KiB pages
    EXPECT_EQ(64, GetPhysicalMemoryMB());
    s_Pages = 1 << 20; // 4 GiB
    EXPECT_EQ(4096, GetPhysicalMemoryMB());
    s_AvailablePages = 1 << 18;
    EXPECT_EQ(3072, GetUsedPhysicalMemoryMB());
    s_AvailablePages = 0;
    EXPECT_EQ(0, GetUsedPhysicalMemoryMB());
    s_AvailablePages = 1 << 21;
    EXPECT_EQ(4096, GetUsedPhysicalMemoryMB());

    const int used = GetUsedMemoryMB();
    EXPECT_GT(used, 0);
    EXPECT_GE(GetExecutableSizeMB(), 0);
    EXPECT_FALSE(GetHostName() == nullptr);
}

TEST_F(MachineIdentityTest, TheEth0AddressIsItsFileFirstLine)
{
    EXPECT_TRUE(GetEth0HardwareAddress().empty());
    const std::string folder = m_Root + "/sys/class/net/eth0";
    for (const char* part : {"/sys", "/sys/class", "/sys/class/net", "/sys/class/net/eth0"})
        mkdir((m_Root + part).c_str(), 0755);
    WriteFile(folder + "/address", "52:54:00:12:34:56\nrest\n");
    EXPECT_STREQ("52:54:00:12:34:56", GetEth0HardwareAddress().c_str());
}

TEST(DigestTest, StandardVectors)
{
    uint8_t md5[16];
    uint8_t sha1[20];
    EXPECT_TRUE(ComputeMD5("abc", 3, md5));
    EXPECT_EQ("900150983cd24fb0d6963f7d28e17f72", Hex(md5, 16));
    EXPECT_TRUE(ComputeSHA1("abc", 3, sha1));
    EXPECT_EQ("a9993e364706816aba3e25717850c26c9cd0d89d", Hex(sha1, 20));
    EXPECT_STREQ("a9993e364706816aba3e25717850c26c9cd0d89d", ComputeSHA1HexDigest("abc", 3).c_str());
    EXPECT_STREQ("da39a3ee5e6b4b0d3255bfef95601890afd80709", ComputeSHA1HexDigest("", 0).c_str());
}

TEST(SignatureTest, BuiltInKeysAcceptTheirOwnSignatures)
{
    const std::string message = "the bytes that were signed";
    const std::string byA = Sign(kPrivateKeyA, message);
    const std::string byB = Sign(kPrivateKeyB, message);
    ASSERT_EQ(256u, byA.size());
    std::string upper = byA;
    for (char& c : upper)
        c = char(toupper(c));
    const struct
    {
        std::string message;
        std::string signature;
        int choice;
        bool valid;
    } cases[] = {
        {message, byA, 0, true},
        {message, byA, 1, false},
        {message, byA, 2, true},
        {message, byB, 1, true},
        {message, byB, 0, false},
        {message, byB, 2, true},
        {message, byA, 3, false},
        {message, byA, -1, false},
        {message, byA + "7", 0, true},
        {message, upper, 0, true},
        {message + "!", byA, 2, false},
        {message, byA.substr(0, 254), 0, false},
        {message, "", 2, false},
        {message, std::string(256, 'z'), 2, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.valid, VerifyBuiltInSignature(EngineString(c.message.c_str()), EngineString(c.signature.c_str()), c.choice))
            << c.choice << " " << c.signature.size();
}
