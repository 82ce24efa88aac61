/*
 * Checks how company and product names are turned into folder names, where the persistent data and
 * cache folders are found or created, and how a StreamedResource is laid out in bytes. The fixture
 * points the XDG variables into the test's temporary folder and registers a provider that hands
 * out two globals, so a test picks its names with SetNames and then asks for a path. The user
 * folder roots are cached, so ResetUserFolderCaches has to follow a change of the environment.
 */
#include "Runtime/files/ApplicationFolders.h"

#include "Runtime/files/StreamedResource.h"
#include "Runtime/files/tests/FileTestSupport.h"
#include "Runtime/serialization/tests/TransferTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
std::string g_Company;
std::string g_Product;

// The provider is a plain function without state of its own, so the names come from the globals
// and a later SetNames needs no new registration.
void ProvideTestNames(EngineString& company, EngineString& product)
{
    company = g_Company.c_str();
    product = g_Product.c_str();
}

class ApplicationFoldersTest : public FileSystemTest
{
protected:
    void SetUp() override
    {
        FileSystemTest::SetUp();
        SetCompanyProductNamesProvider(ProvideTestNames);
        mkdir(Path("config").c_str(), 0755);
        mkdir(Path("cache").c_str(), 0755);
        setenv("XDG_CONFIG_HOME", Path("config").c_str(), 1);
        setenv("XDG_CACHE_HOME", Path("cache").c_str(), 1);
        ResetUserFolderCaches();
    }
    void TearDown() override
    {
        SetCompanyProductNamesProvider(nullptr);
        FileSystemTest::TearDown();
    }
    void SetNames(const char* company, const char* product)
    {
        g_Company = company;
        g_Product = product;
    }
};
} // namespace

// Variant 0 keeps a rejected character and overwrites the one after it: "A:B" becomes "A:_",
// "G!ame" becomes "G!_me", and "Game!" stays whole because nothing follows the mark. Variant 1
// replaces the rejected character itself, byte by byte, so the two bytes of one UTF-8 letter give
// two underscores.
TEST_F(ApplicationFoldersTest, NameVariants)
{
    SetNames("A:B", "C.D");
    EXPECT_STREQ("A_B/C_D", GetCompanyProductSubPath(3).c_str());
    EXPECT_STREQ("A_B_C_D", GetCompanyProductName(3).c_str());
    EXPECT_STREQ("A_B_C_D", GetCompanyProductName(7).c_str());
    EXPECT_STREQ("A_B/C.D", GetCompanyProductSubPath(2).c_str());
    EXPECT_STREQ("A:_/C._", GetCompanyProductSubPath(0).c_str());
    SetNames("A.B", "P Q");
    EXPECT_STREQ("A_B", CleanCompanyProductName("A.B", 1, true).c_str());
    EXPECT_STREQ("A._", CleanCompanyProductName("A.B", 0, true).c_str());
    EXPECT_STREQ("Game!", CleanCompanyProductName("Game!", 0, false).c_str());
    EXPECT_STREQ("G!_me", CleanCompanyProductName("G!ame", 0, false).c_str());
    EXPECT_STREQ("\xC3_", CleanCompanyProductName("\xC3\xA9", 0, false).c_str());
    EXPECT_STREQ("__", CleanCompanyProductName("\xC3\xA9", 1, false).c_str());
    EXPECT_STREQ("P Q", CleanCompanyProductName("P Q", 1, false).c_str());
}

TEST_F(ApplicationFoldersTest, PersistentAndCacheFoldersAreFoundOrCreated)
{
    SetNames("A.B", "Game");
    const std::string config = Path("config/quarn3d");
    // An older folder named by variant 1 is answered; nothing is created.
    mkdir(config.c_str(), 0755);
    mkdir((config + "/A_B").c_str(), 0755);
    mkdir((config + "/A_B/Game").c_str(), 0755);
    EXPECT_EQ(config + "/A_B/Game", std::string(GetPersistentDataPath().c_str()));
    EXPECT_FALSE(IsDirectoryOnDisk(config + "/A._"));

    // None present: the variant-3 folder is created with its parents.
    SetNames("X:Y", "Z");
    const std::string cache = Path("cache/quarn3d");
    EXPECT_EQ(cache + "/X_Y/Z", std::string(GetTemporaryCachePath().c_str()));
    EXPECT_TRUE(IsDirectoryOnDisk(cache + "/X_Y/Z"));
    EXPECT_EQ(cache + "/X_Y/Z", std::string(GetTemporaryCachePath().c_str()));

    // Empty names: the root itself.
    SetNames("", "");
    // This path was already asked for under other names; the answer follows the new ones with no
    // cache reset between.
    EXPECT_EQ(config, std::string(GetPersistentDataPath().c_str()));

    // Without HOME and XDG variables there is no root.
    unsetenv("XDG_CONFIG_HOME");
    // HOME has to go as well, since the XDG rules fall back to a folder under it when the variable
    // is unset.
    unsetenv("HOME");
    ResetUserFolderCaches();
    EXPECT_STREQ("", GetPersistentDataPath().c_str());
}

TEST_F(ApplicationFoldersTest, CacheFolderNameTriesTheOlderNamesRelativeToTheCurrentDirectory)
{
    SetNames("A.B", "C");
    EXPECT_STREQ("A_B_C", GetApplicationCacheFolderName().c_str());
    // Variant 0 turns A.B into "A._", and joining C with an underscore gives "A.__C"; once that
    // folder exists its name wins over "A_B_C".
    mkdir(Path("A.__C").c_str(), 0755);
    EXPECT_STREQ("A.__C", GetApplicationCacheFolderName().c_str());
    EXPECT_TRUE(EngineString(GetStreamingAssetPath()).size() >= strlen("StreamingAssets"));
}

TEST(StreamedResource, SerializesWithItsFieldsAndPadding)
{
    StreamedResource empty;
    empty.m_Offset = 0x0102030405060708ull;
    empty.m_Size = 9;
    const std::vector<uint8_t> bytes = WriteDirect(empty);
    ASSERT_EQ(4u + 8u + 8u, bytes.size());
    EXPECT_EQ(0u, bytes[0] | bytes[1] | bytes[2] | bytes[3]);
    EXPECT_EQ(0x08u, bytes[4]);
    // The size follows the 4-byte name length and the 8-byte offset, so it starts at 4 + 8 = 12,
    // low byte first.
    EXPECT_EQ(9u, bytes[12]);

    StreamedResource resource;
    resource.m_Source = "archive:/CAB-1/CAB-1.resS";
    resource.m_Offset = 4096;
    resource.m_Size = 123456;
    const std::vector<uint8_t> stream = WriteDirect(resource);
    EXPECT_EQ(4u + 28u + 16u, stream.size()); // 25 characters padded to 28
    StreamedResource read;
    ReadDirect(read, stream);
    EXPECT_TRUE(read == resource);
    read.m_Size = 1;
    EXPECT_TRUE(read != resource);

    TypeTree tree = GenerateTree(resource, "StreamedResource");
    StreamedResource safe;
    ReadThroughTree(safe, "StreamedResource", tree, stream);
    EXPECT_TRUE(safe == resource);
}
