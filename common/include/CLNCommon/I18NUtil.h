#pragma once

#include "clncommondevezorur_export.h"

#include <QString>

// The interface language: "zh" or "en". Taken from the override (setLanguage), else from the
// setting "CLNCommon/language", else from the system locale (Chinese -> "zh", any other -> "en").
class CLNCOMMONDEVEZORUR_EXPORT I18NUtil {
public:
    static bool isChinese();
    static bool isEnglish();
    // "zh_CN" or "en_US" (sent as "lang").
    static QString localeStr();
    // "zh" or "en".
    static QString isoLocaleString();

    // Overrides the language for this process ("zh" or "en"); an empty text removes the
    // override.
    static void setLanguage(const QString& isoLanguage);
};
