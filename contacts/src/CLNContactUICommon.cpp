/*
 * Small helpers for the contacts user interface: measuring text, parsing colours, finding
 * pictures, shortening names and choosing a font. Picture lookup depends on a process-wide folder,
 * which saveBundle() sets and getBundle() reads under a mutex; the other helpers keep no state
 * here.
 */
#include "ContactSupport.h"

#include <CLNCommon/HanziUtil.h>
#include <CLNContact/CLNContactUICommon.h>

#include <QFile>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QMutex>
#include <QRectF>

namespace {
// Guards g_bundle, so the folder may be set and read from different threads.
QMutex g_bundleLock;
QString g_bundle;
} // namespace

QSizeF CLNContactUICommon::text(const QString& text, const QSizeF& size, const QFont& forFont)
{
    if (text.isNull()) {
        return { 0, 0 };
    }
    const QFontMetricsF metrics(forFont);
    return metrics.boundingRect(QRectF(QPointF(0, 0), size), Qt::TextWordWrap, text).size();
}

QColor CLNContactUICommon::colorWithHex(const QString& hex, double alpha)
{
    QString text = hex.trimmed().toUpper();
    // Covers empty and short input. Together with the length test below it leaves six digits with
    // an optional "0x": "0xFF8000" gives 255, 128, 0, while "#FF8000" is gray.
    if (text.size() <= 5) {
        return QColor(Qt::gray);
    }
    if (text.startsWith(QLatin1String("0X"))) {
        text = text.mid(2);
    }
    if (text.size() != 6) {
        return QColor(Qt::gray);
    }
    bool okRed = false;
    bool okGreen = false;
    bool okBlue = false;
    const int red = text.mid(0, 2).toInt(&okRed, 16);
    const int green = text.mid(2, 2).toInt(&okGreen, 16);
    const int blue = text.mid(4, 2).toInt(&okBlue, 16);
    if (!okRed || !okGreen || !okBlue) {
        return QColor(Qt::gray);
    }
    QColor color;
    color.setRgbF(static_cast<float>(red) / 255.0f, static_cast<float>(green) / 255.0f,
        static_cast<float>(blue) / 255.0f, static_cast<float>(alpha));
    return color;
}

QImage CLNContactUICommon::imageNamed(const QString& name)
{
    // Cuts at the first dot, so "head.png" and "head" find the same picture. Names with a slash
    // are refused, which keeps the lookup inside the images folder.
    const QString base = name.section(QLatin1Char('.'), 0, 0);
    if (base.isEmpty() || base.contains(QLatin1Char('/'))) {
        return {};
    }
    QString folder = getBundle();
    if (!folder.endsWith(QLatin1Char('/'))) {
        folder += QLatin1Char('/');
    }
    // The order decides when several formats exist: png wins over jpg.
    for (const char* extension : { "png", "jpg", "jpeg", "gif", "bmp" }) {
        const QString path
            = folder + QStringLiteral("images/") + base + QLatin1Char('.') + QLatin1String(extension);
        if (QFile::exists(path)) {
            return QImage(path);
        }
    }
    return {};
}

QString CLNContactUICommon::shortName4FullName(const QString& fullName)
{
    QString name = fullName.trimmed();
    name.remove(QLatin1Char(' '));
    if (name.isEmpty()) {
        return contacts::text("号码");
    }
    if (name.size() > 2) {
        // Chinese given names come last, so "张小明" becomes "小明", while "Alice" becomes "Al".
        return HanziUtil::isHanzi(name.right(1)) ? name.right(2) : name.left(2);
    }
    return name;
}

QFont CLNContactUICommon::getThinFont(double pointSize)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPointSizeF(pointSize);
    return font;
}

void CLNContactUICommon::saveBundle(const QString& bundle)
{
    QMutexLocker locker(&g_bundleLock);
    g_bundle = bundle;
}

QString CLNContactUICommon::getBundle()
{
    QMutexLocker locker(&g_bundleLock);
    // Until a folder is saved, the Qt resource root is used.
    if (g_bundle.isNull()) {
        g_bundle = QStringLiteral(":/");
    }
    return g_bundle;
}

QString CLNContactUICommon::getAppName()
{
    return QStringLiteral("Corvanel");
}
