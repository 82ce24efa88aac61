/*
 * Maps between the language enum, English names and short codes, and works out the language of the
 * process from its locale variables. The locale path takes two letters from the environment, looks
 * them up in kLocaleCodes and caches the result in s_SystemLanguage. The conversions to and from
 * names and codes use kLanguages instead and share no state. The two tables differ on purpose:
 * several locale codes can lead to one language, while each language has one code of its own.
 */
#include "Runtime/services/SystemLanguage.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace
{
struct LanguageEntry
{
    const char* name;
    const char* code;
};

// Indexed directly by the enum value, so the rows must stay in the enum's order. A row left out at
// the end would still compile and hold null pointers.
const LanguageEntry kLanguages[kSystemLanguageUnknown] = {
    {"Afrikaans", "af"}, {"Arabic", "ar"}, {"Basque", "eu"}, {"Belarusian", "be"}, {"Bulgarian", "bg"},
    {"Catalan", "ca"}, {"Chinese", "zh"}, {"Czech", "cs"}, {"Danish", "da"}, {"Dutch", "nl"},
    {"English", "en"}, {"Estonian", "et"}, {"Faroese", "fo"}, {"Finnish", "fi"}, {"French", "fr"},
    {"German", "de"}, {"Greek", "el"}, {"Hebrew", "he"}, {"Hungarian", "hu"}, {"Icelandic", "is"},
    {"Indonesian", "id"}, {"Italian", "it"}, {"Japanese", "ja"}, {"Korean", "ko"}, {"Latvian", "lv"},
    {"Lithuanian", "lt"}, {"Norwegian", "no"}, {"Polish", "pl"}, {"Portuguese", "pt"}, {"Romanian", "ro"},
    {"Russian", "ru"}, {"SerboCroatian", "hr"}, {"Slovak", "sk"}, {"Slovenian", "sl"}, {"Spanish", "es"},
    {"Swedish", "sv"}, {"Thai", "th"}, {"Turkish", "tr"}, {"Ukrainian", "uk"}, {"Vietnamese", "vi"},
    {"ChineseSimplified", "zh-hans"}, {"ChineseTraditional", "zh-hant"},
};

struct CodeEntry
{
    // Two letters and the terminator, so that the entry compares as a C string.
    char code[3];
    SystemLanguage language;
};

// The locale's codes, in the order they are tried; "hr" and "sr" are both
// Serbo-Croatian, "iw" and "in" the old codes of Hebrew and Indonesian.
const CodeEntry kLocaleCodes[] = {
    {"af", kSystemLanguageAfrikaans}, {"ar", kSystemLanguageArabic}, {"eu", kSystemLanguageBasque},
    {"be", kSystemLanguageBelarusian}, {"bg", kSystemLanguageBulgarian}, {"ca", kSystemLanguageCatalan},
    {"zh", kSystemLanguageChinese}, {"hr", kSystemLanguageSerboCroatian}, {"cs", kSystemLanguageCzech},
    {"da", kSystemLanguageDanish}, {"nl", kSystemLanguageDutch}, {"sr", kSystemLanguageSerboCroatian},
    {"en", kSystemLanguageEnglish}, {"et", kSystemLanguageEstonian}, {"fo", kSystemLanguageFaroese},
    {"fi", kSystemLanguageFinnish}, {"fr", kSystemLanguageFrench}, {"de", kSystemLanguageGerman},
    {"el", kSystemLanguageGreek}, {"he", kSystemLanguageHebrew}, {"iw", kSystemLanguageHebrew},
    {"hu", kSystemLanguageHungarian}, {"is", kSystemLanguageIcelandic}, {"id", kSystemLanguageIndonesian},
    {"in", kSystemLanguageIndonesian}, {"it", kSystemLanguageItalian}, {"ja", kSystemLanguageJapanese},
    {"ko", kSystemLanguageKorean}, {"lv", kSystemLanguageLatvian}, {"lt", kSystemLanguageLithuanian},
    {"no", kSystemLanguageNorwegian}, {"pl", kSystemLanguagePolish}, {"pt", kSystemLanguagePortuguese},
    {"ro", kSystemLanguageRomanian}, {"ru", kSystemLanguageRussian}, {"sk", kSystemLanguageSlovak},
    {"sl", kSystemLanguageSlovenian}, {"es", kSystemLanguageSpanish}, {"sv", kSystemLanguageSwedish},
    {"th", kSystemLanguageThai}, {"tr", kSystemLanguageTurkish}, {"uk", kSystemLanguageUkrainian},
    {"vi", kSystemLanguageVietnamese},
};

// -1 means not determined yet; 42 is a determined result. Read and written without a lock.
int32_t s_SystemLanguage = -1;

bool IsListed(int32_t language)
{
    // Guards the table index: 42 is already one past the last row.
    return language >= 0 && language < kSystemLanguageUnknown;
}
} // namespace

EngineString GetLocaleLanguageCode()
{
    const char* value = nullptr;
    for (const char* variable : {"LC_MESSAGES", "LC_ALL", "LANG"})
    {
        value = getenv(variable);
        // A variable set to the empty text also ends the search: with LC_MESSAGES empty and LANG
        // "de_DE", the result is "en".
        if (value != nullptr)
            break;
    }
    // "de_DE.UTF-8" gives "de"; the one-letter locale "C" falls through to "en".
    if (value != nullptr && strlen(value) > 1)
        return EngineString(value, 2);
    return EngineString("en");
}

SystemLanguage GetSystemLanguage()
{
    if (s_SystemLanguage != -1)
        return SystemLanguage(s_SystemLanguage);
    // Stored before the search, so that a locale without a match is remembered too and not looked
    // up again.
    s_SystemLanguage = kSystemLanguageUnknown;
    const EngineString code = GetLocaleLanguageCode();
    for (const CodeEntry& entry : kLocaleCodes)
    {
        if (code == entry.code)
        {
            s_SystemLanguage = entry.language;
            break;
        }
    }
    return SystemLanguage(s_SystemLanguage);
}

EngineString GetSystemLanguageCode()
{
    // Goes through the enum, so an old locale code comes back as the table's: "iw" gives "he", and
    // "sr" gives "hr".
    return SystemLanguageToCode(GetSystemLanguage());
}

EngineString SystemLanguageToCode(int32_t language)
{
    return IsListed(language) ? EngineString(kLanguages[language].code) : EngineString();
}

EngineString SystemLanguageToName(int32_t language)
{
    return IsListed(language) ? EngineString(kLanguages[language].name) : EngineString();
}

SystemLanguage SystemLanguageFromName(const EngineString& name)
{
    for (int32_t language = 0; language < kSystemLanguageUnknown; ++language)
    {
        if (name == kLanguages[language].name)
            return SystemLanguage(language);
    }
    return kSystemLanguageUnknown;
}

SystemLanguage SystemLanguageFromCode(const EngineString& code)
{
    // Both characters are read below, so a shorter code must leave here.
    if (code.size() < 2)
        return kSystemLanguageUnknown;
    const char first = code[0];
    const char second = code[1];
    // Compares just the first two characters, so a region suffix does not matter: "en-US" matches
    // "en".
    auto is = [&](const char* twoLetters) { return first == twoLetters[0] && second == twoLetters[1]; };
    // Before Chinese, the table's order; then Chinese by script, then the rest.
    for (int32_t language = kSystemLanguageAfrikaans; language <= kSystemLanguageCatalan; ++language)
    {
        if (is(kLanguages[language].code))
            return SystemLanguage(language);
    }
    // Searches the whole code, not only its start, but only after the languages up to Catalan have
    // failed to match.
    if (code.find("zh") != EngineString::npos)
    {
        if (code.find("hans") != EngineString::npos)
            return kSystemLanguageChineseSimplified;
        if (code.find("hant") != EngineString::npos)
            return kSystemLanguageChineseTraditional;
        return kSystemLanguageChinese;
    }
    // Stops at Vietnamese: the two script variants after it have "zh" codes, which have already
    // returned above.
    for (int32_t language = kSystemLanguageCzech; language <= kSystemLanguageVietnamese; ++language)
    {
        // Serbo-Croatian is read from "sr" here, not from its table code "hr".
        if (is(language == kSystemLanguageSerboCroatian ? "sr" : kLanguages[language].code))
            return SystemLanguage(language);
    }
    return kSystemLanguageUnknown;
}

void ResetSystemLanguageForTests()
{
    // The next GetSystemLanguage call reads the environment again.
    s_SystemLanguage = -1;
}
