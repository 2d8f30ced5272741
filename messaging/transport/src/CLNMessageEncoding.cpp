#include <CLNMessage/CLNMessageEncoding.h>

#include <QCryptographicHash>
#include <QUrl>

QByteArray CLNMessageEncoding::MD5Digest(const QByteArray& data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Md5);
}

QString CLNMessageEncoding::MD5HexDigest(const QByteArray& data)
{
    return QString::fromLatin1(MD5Digest(data).toHex());
}

QString CLNMessageEncoding::utf8Encoder(const QString& text)
{
    // toPercentEncoding() leaves only letters, digits and -._~ alone; these ASCII characters
    // are left alone as well, so only the reserved set, '"', ' ' and non-ASCII are encoded.
    static const QByteArray keep = QByteArrayLiteral("<>\\^`{|}");
    return QString::fromLatin1(QUrl::toPercentEncoding(text, keep));
}

QString CLNMessageEncoding::simpleEncoder(const QString& text)
{
    QString encoded = text;
    encoded.replace(QLatin1String("&"), QLatin1String("%26"));
    encoded.replace(QLatin1String("+"), QLatin1String("%2B"));
    return encoded;
}

QString CLNMessageEncoding::urlEncodeUsingEncoding(const QString& text)
{
    return simpleEncoder(QUrl::fromPercentEncoding(text.toUtf8()));
}
