#pragma once

// Session and language set-up shared by the contacts tests.

#include <CLNCommon/CLNCommonConfig.h>
#include <CLNCommon/I18NUtil.h>

#include <QString>

namespace contacts_test {

inline void login(const QString& userId = QStringLiteral("u1"),
    const QString& domain = QStringLiteral("d.com"), const QString& mainLine = {},
    const QString& token = QStringLiteral("tok-secret-1"))
{
    CLNCommonConfig::setUserInfo(
        userId, token, QStringLiteral("sn-secret-1"), domain, QStringLiteral("Ent"), QString(), mainLine, 0);
}

// Restores the interface language when the test ends.
class ScopedLanguage {
public:
    explicit ScopedLanguage(const QString& language) { I18NUtil::setLanguage(language); }
    ~ScopedLanguage() { I18NUtil::setLanguage(QString()); }
};

} // namespace contacts_test
