#include "platform/UserDefaults.h"

#include "platform/StandardPaths.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QSettings>

#include <mutex>

namespace corvanel {

namespace {

constexpr QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

QString standardFilePath()
{
    return QDir(StandardPaths::config()).filePath(QStringLiteral("defaults.ini"));
}

// INI keeps only text, so numbers, bools, lists and maps would read back as strings.
// Values that JSON can carry are stored as a one-element JSON array, which keeps their type
// and stays readable in the file; anything else is left to QSettings' own encoding.
bool jsonCarries(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::QString:
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::QVariantMap:
    case QMetaType::QVariantList:
    case QMetaType::QStringList:
    case QMetaType::Nullptr:
        return true;
    default:
        return false;
    }
}

QVariant encode(const QVariant& value)
{
    if (!jsonCarries(value)) {
        return value;
    }
    QJsonArray wrapper;
    wrapper.append(QJsonValue::fromVariant(value));
    return QString::fromUtf8(QJsonDocument(wrapper).toJson(QJsonDocument::Compact));
}

QVariant decode(const QVariant& stored)
{
    if (stored.typeId() != QMetaType::QString) {
        return stored;
    }
    const QString text = stored.toString();
    if (!text.startsWith(u'[') || !text.endsWith(u']')) {
        return stored; // written by hand or by something else: take it as text
    }
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray() || doc.array().size() != 1) {
        return stored;
    }
    return doc.array().at(0).toVariant();
}

void restrictToOwner(const QString& path)
{
    QFile file(path);
    if (file.exists() && file.permissions() != kOwnerOnly) {
        file.setPermissions(kOwnerOnly);
    }
}

} // namespace

struct UserDefaults::Private {
    mutable std::mutex mutex;
    QString filePath;
    std::unique_ptr<QSettings> settings;

    void open(const QString& path)
    {
        settings.reset();
        filePath = path;
        QDir().mkpath(QFileInfo(path).absolutePath());
        // Create the file owner-only before QSettings writes to it; its atomic rewrites keep
        // the mode of the file they replace, and we check again after every write.
        QFile file(path);
        if (!file.exists() && file.open(QIODevice::WriteOnly, kOwnerOnly)) {
            file.close();
        }
        restrictToOwner(path);
        settings = std::make_unique<QSettings>(path, QSettings::IniFormat);
        // Every change is written at once, under this object's lock (flush()). QSettings would
        // also write on its own later, from an event on the thread that made it, outside that
        // lock: the GUI thread then waited for the file while a worker wrote it. Belonging to
        // no thread, the object gets no such event.
        settings->moveToThread(nullptr);
    }

    void flush()
    {
        settings->sync();
        restrictToOwner(filePath);
    }
};

UserDefaults& UserDefaults::standard()
{
    static UserDefaults defaults(standardFilePath());
    return defaults;
}

UserDefaults::UserDefaults(const QString& filePath)
    : d(std::make_unique<Private>())
{
    d->open(filePath);
}

UserDefaults::~UserDefaults()
{
    std::lock_guard lock(d->mutex);
    d->flush();
}

QVariant UserDefaults::value(const QString& key, const QVariant& fallback) const
{
    std::lock_guard lock(d->mutex);
    if (!d->settings->contains(key)) {
        return fallback;
    }
    return decode(d->settings->value(key));
}

QString UserDefaults::stringValue(const QString& key, const QString& fallback) const
{
    const QVariant v = value(key);
    return v.isValid() && v.canConvert<QString>() ? v.toString() : fallback;
}

bool UserDefaults::boolValue(const QString& key, bool fallback) const
{
    const QVariant v = value(key);
    return v.isValid() && v.canConvert<bool>() ? v.toBool() : fallback;
}

qint64 UserDefaults::integerValue(const QString& key, qint64 fallback) const
{
    const QVariant v = value(key);
    bool ok = false;
    const qint64 n = v.toLongLong(&ok);
    if (ok) {
        return n;
    }
    const double x = v.toDouble(&ok);
    return ok ? static_cast<qint64>(x) : fallback;
}

double UserDefaults::doubleValue(const QString& key, double fallback) const
{
    const QVariant v = value(key);
    bool ok = false;
    const double x = v.toDouble(&ok);
    return ok ? x : fallback;
}

QVariantMap UserDefaults::mapValue(const QString& key) const
{
    const QVariant v = value(key);
    return v.typeId() == QMetaType::QVariantMap ? v.toMap() : QVariantMap{};
}

QVariantList UserDefaults::listValue(const QString& key) const
{
    const QVariant v = value(key);
    return v.typeId() == QMetaType::QVariantList || v.typeId() == QMetaType::QStringList ? v.toList() : QVariantList{};
}

bool UserDefaults::contains(const QString& key) const
{
    std::lock_guard lock(d->mutex);
    return d->settings->contains(key);
}

void UserDefaults::setValue(const QString& key, const QVariant& value)
{
    std::lock_guard lock(d->mutex);
    if (!value.isValid()) {
        d->settings->remove(key); // setting nothing removes, as the defaults always did
    } else {
        d->settings->setValue(key, encode(value));
    }
    d->flush();
}

void UserDefaults::remove(const QString& key)
{
    std::lock_guard lock(d->mutex);
    d->settings->remove(key);
    d->flush();
}

void UserDefaults::synchronize()
{
    std::lock_guard lock(d->mutex);
    d->flush();
}

QString UserDefaults::filePath() const
{
    std::lock_guard lock(d->mutex);
    return d->filePath;
}

void UserDefaults::reloadStandard()
{
    // The same object is re-pointed, so references taken from standard() stay valid.
    UserDefaults& defaults = standard();
    std::lock_guard lock(defaults.d->mutex);
    defaults.d->flush();
    defaults.d->open(standardFilePath());
}

} // namespace corvanel
