/*
 * Settles whether the interface is Chinese or English: the override held in memory wins, then the
 * stored user default, then the system language, where anything but Chinese counts as English.
 */
#include <CLNCommon/I18NUtil.h>

#include <platform/UserDefaults.h>

#include <QLocale>

#include <mutex>

namespace {

const QString kLanguageKey = QStringLiteral("CLNCommon/language");

std::mutex g_mutex;
QString g_override;

QString normalised(const QString& language)
{
    // Region and case drop out, so " zh-Hans" gives "zh"; any other language, such as "fr", gives
    // an empty string, which makes currentLanguage() fall through to its next source.
    const QString lower = language.trimmed().toLower();
    if (lower.startsWith(QLatin1String("zh"))) {
        return QStringLiteral("zh");
    }
    if (lower.startsWith(QLatin1String("en"))) {
        return QStringLiteral("en");
    }
    return {};
}

QString currentLanguage()
{
    {
        std::lock_guard lock(g_mutex);
        if (!g_override.isEmpty()) {
            return g_override;
        }
    }
    const QString stored = normalised(corvanel::UserDefaults::standard().stringValue(kLanguageKey));
    if (!stored.isEmpty()) {
        return stored;
    }
    return QLocale::system().language() == QLocale::Chinese ? QStringLiteral("zh") : QStringLiteral("en");
}

} // namespace

bool I18NUtil::isChinese()
{
    return currentLanguage() == QLatin1String("zh");
}

bool I18NUtil::isEnglish()
{
    return currentLanguage() == QLatin1String("en");
}

QString I18NUtil::localeStr()
{
    return isChinese() ? QStringLiteral("zh_CN") : QStringLiteral("en_US");
}

QString I18NUtil::isoLocaleString()
{
    return isChinese() ? QStringLiteral("zh") : QStringLiteral("en");
}

void I18NUtil::setLanguage(const QString& isoLanguage)
{
    std::lock_guard lock(g_mutex);
    // An empty or unsupported language clears the override; the stored default is not written
    // here.
    g_override = normalised(isoLanguage);
}
