/*
 * Derives file names and text values for the message model. Cache names are assembled from user,
 * kind, address digest and an optional readable part, and startsWithGeneratedCacheNameOf() takes
 * the same layout apart again, so the two must change together. Names built here pass through
 * sanitizedFileName(), which limits characters and length.
 */
#include "ModelSupport.h"

#include <platform/Files.h>
#include <platform/Json.h>

#include <CLNCommon/CLNCommonConfig.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace messaging::model {

namespace {

constexpr qsizetype kMaxFileNameBytes = 200;
// An extension longer than this is not treated as one when a name is cut.
constexpr qsizetype kMaxExtensionBytes = 32;

// The longest prefix of `text` whose UTF-8 form fits in `bytes`, never half a code point.
QString utf8Prefix(const QString& text, qsizetype bytes)
{
    QString result;
    qsizetype used = 0;
    for (qsizetype i = 0; i < text.size();) {
        // A high surrogate is taken together with the unit after it, so a pair is kept or dropped
        // as a whole.
        const qsizetype width = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const QString unit = text.mid(i, width);
        const qsizetype size = unit.toUtf8().size();
        if (used + size > bytes) {
            break;
        }
        result += unit;
        used += size;
        i += width;
    }
    return result;
}

} // namespace

QString textValue(const QVariant& value)
{
    return corvanel::json::toString(value);
}

QString addressDigest(const QUrl& address)
{
    const QByteArray text = address.toString(QUrl::FullyEncoded).toUtf8();
    return QString::fromLatin1(QCryptographicHash::hash(text, QCryptographicHash::Sha256).toHex().left(32));
}

QString generatedCacheName(const QString& kind, const QUrl& address, const QString& readable, const QString& extension)
{
    // The readable part stands after the digest because an overlong name is shortened from the end
    // of its stem.
    QString name = CLNCommonConfig::currentUserId() + u'_' + kind + u'_' + addressDigest(address);
    if (!readable.isEmpty()) {
        name += u'_' + readable;
    }
    return sanitizedFileName(name + extension);
}

bool startsWithGeneratedCacheNameOf(const QString& fileName, const QString& userId)
{
    if (userId.isEmpty()) {
        return false;
    }
    // "<user>_<kind>_<digest>", then the end, "_" and a readable part, or an extension.
    const QString user = sanitizedFileName(userId + u'_');
    if (!fileName.startsWith(user)) {
        return false;
    }
    qsizetype at = user.size();
    const qsizetype kindStart = at;
    // Only ASCII letters count as a kind, so a new kind with a digit or "_" in it would not be
    // recognised here.
    while (at < fileName.size() && fileName.at(at).isLetter() && fileName.at(at).unicode() < 0x80) {
        ++at;
    }
    if (at == kindStart || at >= fileName.size() || fileName.at(at) != u'_') {
        return false;
    }
    const QString digest = fileName.mid(at + 1, 32);
    const bool hex = digest.size() == 32 && std::all_of(digest.cbegin(), digest.cend(), [](QChar c) {
        return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f');
    });
    // For "u1_img_" plus 32 digits and ".png", the "_" is at 6 and end is 39, the dot. A
    // full-length digest guarantees that end does not pass the end of the name.
    const qsizetype end = at + 1 + 32;
    return hex && (end == fileName.size() || fileName.at(end) == u'_' || fileName.at(end) == u'.');
}

QString readablePathPart(const QUrl& address)
{
    // The null fallback keeps an address without a last segment empty, so generatedCacheName()
    // adds no readable part.
    return sanitizedFileName(lastPathComponent(address.path(QUrl::FullyDecoded)), QString());
}

QString sanitizedFileName(const QString& name, const QString& fallback)
{
    QString clean;
    clean.reserve(name.size());
    for (const QChar c : corvanel::files::withoutBidiControls(name)) {
        if (c == u'/' || c == u'\\') {
            clean += u'_';
        } else if (c.category() != QChar::Other_Control) {
            clean += c;
        }
    }
    if (clean.isEmpty() || clean == QLatin1String(".") || clean == QLatin1String("..")) {
        return fallback;
    }
    if (clean.toUtf8().size() <= kMaxFileNameBytes) {
        return clean;
    }
    const qsizetype dot = clean.lastIndexOf(u'.');
    // A dot at position 0 starts a hidden file's name, not an extension.
    QString extension = dot > 0 ? clean.mid(dot) : QString();
    if (extension.toUtf8().size() > kMaxExtensionBytes) {
        extension.clear();
    }
    const QString stem = extension.isEmpty() ? clean : clean.left(dot);
    // The extension's bytes are reserved first: 250 ASCII letters plus ".jpg" become 196 letters
    // plus ".jpg", 200 bytes in all.
    return utf8Prefix(stem, kMaxFileNameBytes - extension.toUtf8().size()) + extension;
}

QString safeAttachmentName(const QString& name)
{
    QString clean = sanitizedFileName(name.trimmed());
    // A leading dot hides the file (and may replace a dot-file of the user's); a ".desktop"
    // file is a launcher the desktop runs when it is opened.
    qsizetype dots = 0;
    while (dots < clean.size() && clean[dots] == u'.') {
        clean[dots++] = u'_';
    }
    // Tested after cleaning, since removing control characters can expose this ending. The second
    // sanitizing brings a lengthened name back under the limit while keeping ".txt".
    if (clean.endsWith(QLatin1String(".desktop"), Qt::CaseInsensitive)) {
        clean = sanitizedFileName(clean + QStringLiteral(".txt"));
    }
    return clean;
}

// Compares cleaned absolute paths as text, so the entry need not exist. A path ending in "/" has
// no file name and is refused.
bool liesDirectlyIn(const QString& path, const QString& folder)
{
    if (path.isEmpty() || folder.isEmpty()) {
        return false;
    }
    const QFileInfo info(path);
    return QDir::cleanPath(info.absolutePath()) == QDir::cleanPath(QFileInfo(folder).absoluteFilePath())
        && info.fileName() != QLatin1String(".") && info.fileName() != QLatin1String("..")
        && !info.fileName().isEmpty();
}

QString lastPathComponent(const QString& text)
{
    QString trimmed = text;
    // Trailing slashes are dropped first, so "/a/b//" gives "b"; a lone "/" is kept by the size
    // test and gives an empty result.
    while (trimmed.size() > 1 && trimmed.endsWith(u'/')) {
        trimmed.chop(1);
    }
    const qsizetype slash = trimmed.lastIndexOf(u'/');
    return slash < 0 ? trimmed : trimmed.mid(slash + 1);
}

} // namespace messaging::model
