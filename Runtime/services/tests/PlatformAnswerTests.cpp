/*
 * Checks the fixed answers for the Linux player, audio support with and without drivers, and the
 * mapping between locale, language number, code and name. LocaleEnvironment changes the process
 * environment for one scope and resets the language before and after, because GetSystemLanguage
 * keeps its first answer. Tests that replace global state put it back before they end.
 */
#include "Runtime/services/PlatformAnswers.h"
#include "Runtime/services/SystemLanguage.h"
#include "Runtime/services/loop/ModuleServices.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace
{
// Reports a fixed driver count, so that SupportsAudio can be tried with a module present but no
// output driver.
class AudioWithDrivers final : public AudioModuleInterface
{
public:
    explicit AudioWithDrivers(int32_t count) : m_Count(count) {}
    int32_t GetNumOutputDrivers() override { return m_Count; }

private:
    int32_t m_Count;
};

// Sets the three locale variables for one case (null unsets) and restores them.
class LocaleEnvironment
{
public:
    LocaleEnvironment(const char* messages, const char* all, const char* lang)
    {
        // The order must match kNames, since both arrays are walked with one index.
        const char* values[] = {messages, all, lang};
        for (int i = 0; i < 3; ++i)
        {
            const char* old = getenv(kNames[i]);
            // Unset and empty must stay apart: an empty LC_MESSAGES with LANG de_DE.UTF-8 gives
            // English, whereas an unset one lets LANG decide. The old value is copied into a
            // string before setenv, which may invalidate the pointer from getenv.
            m_Had[i] = old != nullptr;
            m_Saved[i] = old != nullptr ? old : "";
            if (values[i] != nullptr)
                setenv(kNames[i], values[i], 1);
            else
                unsetenv(kNames[i]);
        }
        // Must come after the variables are changed, so that the next GetSystemLanguage call reads
        // the new ones.
        ResetSystemLanguageForTests();
    }
    ~LocaleEnvironment()
    {
        for (int i = 0; i < 3; ++i)
        {
            if (m_Had[i])
                setenv(kNames[i], m_Saved[i].c_str(), 1);
            else
                unsetenv(kNames[i]);
        }
        // Drops the language found for this case; a later test would otherwise get it instead of
        // one from the restored locale.
        ResetSystemLanguageForTests();
    }

private:
    static constexpr const char* kNames[3] = {"LC_MESSAGES", "LC_ALL", "LANG"};
    bool m_Had[3];
    std::string m_Saved[3];
};
} // namespace

TEST(PlatformAnswerTest, PlatformNamesAndFixedAnswers)
{
    EXPECT_EQ(13, GetRuntimePlatform());
    EXPECT_STREQ("LinuxPlayer", GetCurrentPlatformName().c_str());
    EXPECT_STREQ(GetCurrentPlatformName().c_str(), GetRuntimePlatformName(13).c_str());
    // Besides known codes, the table holds gaps such as 3, 14 and 33 and the negative -1, which
    // must give "Unknown".
    const struct
    {
        int32_t code;
        const char* name;
    } cases[] = {{0, "OSXEditor"}, {2, "WindowsPlayer"}, {3, "Unknown"}, {7, "WindowsEditor"}, {14, "Unknown"},
        {16, "LinuxEditor"}, {20, "MetroPlayerARM"}, {23, "TizenPlayer"}, {29, "Unknown"}, {32, "SwitchPlayer"},
        {33, "Unknown"}, {-1, "Unknown"}};
    for (const auto& c : cases)
        EXPECT_STREQ(c.name, GetRuntimePlatformName(c.code).c_str()) << c.code;
    EXPECT_EQ(3, GetOperatingSystemFamily());
    EXPECT_EQ(-1.0f, GetBatteryLevel());
    EXPECT_EQ(0, GetBatteryStatus());
    EXPECT_FALSE(SupportsAccelerometer());
    EXPECT_FALSE(SupportsLocationService());
    EXPECT_FALSE(SupportsVibration());
}

TEST(PlatformAnswerTest, AudioNeedsTheModuleAndAnOutputDriver)
{
    AudioModuleInterface* saved = GetAudioModule();
    SetAudioModule(nullptr);
    EXPECT_FALSE(SupportsAudio());
    AudioWithDrivers none(0);
    SetAudioModule(&none);
    EXPECT_FALSE(SupportsAudio());
    AudioWithDrivers two(2);
    SetAudioModule(&two);
    EXPECT_TRUE(SupportsAudio());
    // The two fakes live on this stack, so the saved module must be back before they are
    // destroyed.
    SetAudioModule(saved);
}

TEST(SystemLanguageTest, TheLocaleGivesTheLanguage)
{
    // LC_MESSAGES wins over LC_ALL, and LC_ALL over LANG: ja_JP, fr_FR and de_DE together give
    // Japanese. Case matters, so DE_DE is unknown, and the old codes iw and in are accepted here.
    // With no variable set the answer is English.
    const struct
    {
        const char* messages;
        const char* all;
        const char* lang;
        int32_t language;
    } cases[] = {
        {"", nullptr, "de_DE.UTF-8", kSystemLanguageEnglish},
        {nullptr, nullptr, "C", kSystemLanguageEnglish},
        {nullptr, nullptr, "POSIX", kSystemLanguageUnknown},
        {nullptr, nullptr, "DE_DE.UTF-8", kSystemLanguageUnknown},
        {nullptr, nullptr, "zh_TW.UTF-8", kSystemLanguageChinese},
        {nullptr, nullptr, "zh-Hans", kSystemLanguageChinese},
        {nullptr, nullptr, nullptr, kSystemLanguageEnglish},
        {nullptr, "fr_FR", "de_DE", kSystemLanguageFrench},
        {"ja_JP", "fr_FR", "de_DE", kSystemLanguageJapanese},
        {nullptr, nullptr, "sr_RS", kSystemLanguageSerboCroatian},
        {nullptr, nullptr, "hr_HR", kSystemLanguageSerboCroatian},
        {nullptr, nullptr, "iw_IL", kSystemLanguageHebrew},
        {nullptr, nullptr, "in_ID", kSystemLanguageIndonesian},
        {nullptr, nullptr, "xx_XX", kSystemLanguageUnknown},
    };
    for (const auto& c : cases)
    {
        // Built anew in each pass, so its destructor restores the variables before the next case
        // saves them.
        LocaleEnvironment environment(c.messages, c.all, c.lang);
        EXPECT_EQ(c.language, GetSystemLanguage()) << (c.lang ? c.lang : "") << " " << (c.messages ? c.messages : "-");
        EXPECT_STREQ(SystemLanguageToCode(c.language).c_str(), GetSystemLanguageCode().c_str());
    }
    LocaleEnvironment first(nullptr, nullptr, "fi_FI");
    EXPECT_EQ(kSystemLanguageFinnish, GetSystemLanguage());
    // LANG changes without a reset, so Finnish must remain; the destructor of first restores LANG
    // afterwards.
    setenv("LANG", "de_DE", 1);
    EXPECT_EQ(kSystemLanguageFinnish, GetSystemLanguage()) << "kept for the life of the process";
}

TEST(SystemLanguageTest, CodesAndNames)
{
    // 42 is the answer when nothing matches. The longer Chinese codes must win over plain zh (40
    // and 41, not 6), and x-zh-hans shows that they are found past the start of the text. Unlike
    // the locale lookup, iw, in and hr are not accepted here.
    const struct
    {
        const char* code;
        int32_t language;
    } fromCode[] = {{"zh-hans", 40}, {"zh-hant", 41}, {"zh", 6}, {"en-GB", 10}, {"e", 42}, {"", 42}, {"hr", 42}, {"iw", 42},
        {"in", 42}, {"sr", 31}, {"af", 0}, {"ca", 5}, {"vi", 39}, {"EN", 42}, {"x-zh-hans", 40}, {"zz", 42}};
    for (const auto& c : fromCode)
        EXPECT_EQ(c.language, SystemLanguageFromCode(EngineString(c.code))) << c.code;
    // Only names are checked in both directions, because codes do not all return: 31 gives "hr",
    // but "hr" gives 42, and it is "sr" that leads to 31.
    for (int32_t language = 0; language < 42; ++language)
    {
        EXPECT_EQ(language, SystemLanguageFromName(SystemLanguageToName(language))) << language;
        EXPECT_FALSE(SystemLanguageToCode(language).empty());
    }
    EXPECT_STREQ("hr", SystemLanguageToCode(31).c_str());
    EXPECT_STREQ("SerboCroatian", SystemLanguageToName(31).c_str());
    EXPECT_STREQ("zh-hant", SystemLanguageToCode(41).c_str());
    // 42 itself, larger numbers and negative ones have no code, and the result is an empty string.
    EXPECT_TRUE(SystemLanguageToCode(42).empty());
    EXPECT_TRUE(SystemLanguageToCode(57).empty());
    EXPECT_TRUE(SystemLanguageToCode(-1).empty());
    EXPECT_TRUE(SystemLanguageToName(42).empty());
    EXPECT_EQ(42, SystemLanguageFromName(EngineString("english")));
    EXPECT_EQ(42, SystemLanguageFromName(EngineString("")));
}
