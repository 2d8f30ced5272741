#include "platform/Files.h"

#include "platform/Json.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>

namespace corvanel::files {

namespace {

constexpr auto kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
constexpr auto kOwnerOnlyFolder = kOwnerOnly | QFileDevice::ExeOwner;
constexpr qsizetype kMaxNameBytes = 255;

} // namespace

QString withoutBidiControls(const QString& text)
{
    const auto isControl = [](QChar c) {
        const char16_t u = c.unicode();
        return (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069);
    };
    if (std::none_of(text.cbegin(), text.cend(), isControl)) {
        return text;
    }
    QString result = text;
    result.removeIf(isControl);
    return result;
}

QString safeFileName(const QString& name)
{
    QString result = withoutBidiControls(name);
    result.replace(QLatin1Char('/'), QLatin1Char('_'));
    result.replace(QLatin1Char('\\'), QLatin1Char('_'));
    result.remove(QChar(0));
    if (result.isEmpty() || result == QLatin1String(".") || result == QLatin1String("..")) {
        return QString(qMax<qsizetype>(result.size(), 1), QLatin1Char('_'));
    }
    if (result.toUtf8().size() <= kMaxNameBytes) {
        return result;
    }
    // Cut by code points so no surrogate pair or UTF-8 sequence is split.
    QString cut;
    qsizetype bytes = 0;
    for (const uint codePoint : result.toUcs4()) {
        const QString one = QString::fromUcs4(reinterpret_cast<const char32_t*>(&codePoint), 1);
        const qsizetype size = one.toUtf8().size();
        if (bytes + size > kMaxNameBytes) {
            break;
        }
        bytes += size;
        cut += one;
    }
    return cut;
}

bool writeAtomically(const QString& path, const QByteArray& bytes)
{
    const QString folder = QFileInfo(path).absolutePath();
    if (!QFileInfo::exists(folder)) {
        if (!QDir().mkpath(folder)) {
            return false;
        }
        QFile::setPermissions(folder, kOwnerOnlyFolder);
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return false;
    }
    file.setPermissions(kOwnerOnly);
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

bool writeJson(const QString& path, const QVariant& value)
{
    QVariant clean;
    if (value.typeId() == QMetaType::QVariantList) {
        clean = toNoNullArray(value.toList());
    } else {
        clean = toNoNullDictionary(value.toMap());
    }
    return writeAtomically(path, json::toCompactJson(clean));
}

QVariant readJson(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return json::parse(file.readAll());
}

bool removeFile(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink()) {
        return true;
    }
    if (info.isDir() && !info.isSymLink()) {
        return false;
    }
    return QFile::remove(path);
}

} // namespace corvanel::files
