#pragma once

#include "Runtime/utilities/EngineString.h"

#include <cstdint>

// The languages games localise for. 42 stands for a language outside the list: it
// has neither name nor code.
enum SystemLanguage : int32_t
{
    kSystemLanguageAfrikaans = 0,
    kSystemLanguageArabic,
    kSystemLanguageBasque,
    kSystemLanguageBelarusian,
    kSystemLanguageBulgarian,
    kSystemLanguageCatalan,
    kSystemLanguageChinese,
    kSystemLanguageCzech,
    kSystemLanguageDanish,
    kSystemLanguageDutch,
    kSystemLanguageEnglish,
    kSystemLanguageEstonian,
    kSystemLanguageFaroese,
    kSystemLanguageFinnish,
    kSystemLanguageFrench,
    kSystemLanguageGerman,
    kSystemLanguageGreek,
    kSystemLanguageHebrew,
    kSystemLanguageHungarian,
    kSystemLanguageIcelandic,
    kSystemLanguageIndonesian,
    kSystemLanguageItalian,
    kSystemLanguageJapanese,
    kSystemLanguageKorean,
    kSystemLanguageLatvian,
    kSystemLanguageLithuanian,
    kSystemLanguageNorwegian,
    kSystemLanguagePolish,
    kSystemLanguagePortuguese,
    kSystemLanguageRomanian,
    kSystemLanguageRussian,
    kSystemLanguageSerboCroatian,
    kSystemLanguageSlovak,
    kSystemLanguageSlovenian,
    kSystemLanguageSpanish,
    kSystemLanguageSwedish,
    kSystemLanguageThai,
    kSystemLanguageTurkish,
    kSystemLanguageUkrainian,
    kSystemLanguageVietnamese,
    kSystemLanguageChineseSimplified,
    kSystemLanguageChineseTraditional,
    kSystemLanguageUnknown,
};

// The first two characters of the first of LC_MESSAGES, LC_ALL and LANG that is set
// (even to the empty text); "en" when that value is shorter than two characters or
// none is set.
EngineString GetLocaleLanguageCode();
// The language of the locale, determined on the first call and kept for the life of
// the process. Every "zh" locale is Chinese (6).
SystemLanguage GetSystemLanguage();
EngineString GetSystemLanguageCode();
// The tables' code and English name; empty for 42 and any value outside 0..41.
EngineString SystemLanguageToCode(int32_t language);
EngineString SystemLanguageToName(int32_t language);
// The exact (case-sensitive) name; anything else gives 42.
SystemLanguage SystemLanguageFromName(const EngineString& name);
// A two-letter code (a "zh" code with "hans" or "hant" in it gives the script's
// variant); anything else gives 42.
SystemLanguage SystemLanguageFromCode(const EngineString& code);

// Tests: forget the determined language.
void ResetSystemLanguageForTests();
