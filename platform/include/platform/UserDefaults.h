#pragma once

#include "corvanel_platform_export.h"

#include <QString>
#include <QVariant>

#include <memory>

namespace corvanel {

// Persistent settings of the user: one INI file under StandardPaths::config(), readable
// by its owner only. Values keep their types (strings, numbers, bools, lists and maps).
class CORVANEL_PLATFORM_EXPORT UserDefaults {
public:
    static UserDefaults& standard();

    explicit UserDefaults(const QString& filePath);
    ~UserDefaults();

    QVariant value(const QString& key, const QVariant& fallback = {}) const;
    QString stringValue(const QString& key, const QString& fallback = {}) const;
    bool boolValue(const QString& key, bool fallback = false) const;
    qint64 integerValue(const QString& key, qint64 fallback = 0) const;
    double doubleValue(const QString& key, double fallback = 0) const;
    QVariantMap mapValue(const QString& key) const;
    QVariantList listValue(const QString& key) const;
    bool contains(const QString& key) const;

    void setValue(const QString& key, const QVariant& value);
    void remove(const QString& key);
    void synchronize();

    QString filePath() const;

    // Tests: re-open standard() on a file under the current StandardPaths::config().
    static void reloadStandard();

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace corvanel
