/*
 * Turns hex text into colours, measures wrapped text, supplies a font, finds and loads bundled
 * pictures, and shortens names for display. A picture name passes through imagePath(), which joins
 * it to the root from getBundle(), before imageNamed() loads what was found. The bundle root and
 * the decoded pictures are shared between callers, each behind its own mutex. A new root set with
 * saveBundle() affects only later lookups.
 */
#include <CLNCommon/HanziUtil.h>
#include <CLNMessage/CLNMessageUICommon.h>

#include <QCoreApplication>
#include <QFile>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHash>
#include <QImage>

#include <mutex>

namespace {

constexpr char kDefaultBundle[] = ":/corvanel/images";

std::mutex g_bundleMutex;
QString g_bundle;

// Reads upper-case hex digits from the start of the pair; stops at the first other character.
int leadingHex(QStringView pair)
{
    int value = 0;
    for (QChar c : pair) {
        int digit = 0;
        if (c >= u'0' && c <= u'9') {
            digit = c.unicode() - u'0';
        } else if (c >= u'A' && c <= u'F') {
            digit = c.unicode() - u'A' + 10;
        } else {
            // No error reaches the caller: "1G" gives 1 and "G1" gives 0.
            break;
        }
        value = value * 16 + digit;
    }
    return value;
}

} // namespace

QColor CLNMessageUICommon::colorWithHex(const QString& hex, double alpha)
{
    // Capitals are needed below: both the "0X" test and leadingHex() know only upper case.
    QString text = hex.trimmed().toUpper();
    const QColor grey = QColor::fromRgbF(0.5f, 0.5f, 0.5f, float(alpha));
    if (text.size() < 6) {
        return grey;
    }
    if (text.startsWith(QLatin1String("0X"))) {
        text = text.mid(2);
    }
    // Checked again because "0x1234" passes the first test with six characters but has only four
    // digits left. "#FF8000" has seven and turns grey too.
    if (text.size() != 6) {
        return grey;
    }
    const int red = leadingHex(QStringView(text).mid(0, 2));
    const int green = leadingHex(QStringView(text).mid(2, 2));
    const int blue = leadingHex(QStringView(text).mid(4, 2));
    return QColor::fromRgbF(float(red) / 255.0f, float(green) / 255.0f, float(blue) / 255.0f, float(alpha));
}

QSizeF CLNMessageUICommon::text(const QString& text, const QSizeF& bounds, const QFont& font)
{
    if (text.isEmpty()) {
        return { 0, 0 };
    }
    const QFontMetricsF metrics(font);
    const QRectF box(QPointF(0, 0), bounds);
    // The width of the bounds decides where lines wrap; the height does not clip, so the result
    // can be taller than the bounds.
    return metrics.boundingRect(box, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, text).size();
}

QFont CLNMessageUICommon::getThinFont(double pointSize)
{
    QFont font;
    // The font database needs a GUI application. Without one the cast gives null and a default
    // QFont is used.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    }
    font.setWeight(QFont::Normal);
    font.setPointSizeF(pointSize);
    return font;
}

QString CLNMessageUICommon::imagePath(const QString& name)
{
    // Cut at the first dot, so a given ending is ignored: "a.b.png" looks for "a", first as .png,
    // then .svg, then .jpg.
    const QString base = name.section(QLatin1Char('.'), 0, 0);
    // A resource name never names a folder above the bundle.
    if (base.isEmpty() || base.contains(QLatin1Char('/')) || base.contains(QLatin1Char('\\'))) {
        return {};
    }
    const QString root = getBundle();
    for (const char* ext : { ".png", ".svg", ".jpg" }) {
        const QString path = root + QLatin1Char('/') + base + QLatin1String(ext);
        if (QFile::exists(path)) {
            return path;
        }
    }
    return {};
}

QImage CLNMessageUICommon::imageNamed(const QString& name)
{
    const QString path = imagePath(name);
    if (path.isEmpty()) {
        return {};
    }
    // Only resource paths start with ":". A file on disk may change, so it is read anew on each
    // call.
    if (!path.startsWith(QLatin1Char(':'))) {
        return QImage(path);
    }
    // Pictures built into the program never change: each is decoded once (a chat text makes a
    // document with its faces every time it is drawn anew).
    static std::mutex mutex;
    // Keyed by the full path, so the same name under another bundle root is a separate entry.
    static QHash<QString, QImage> decoded;
    {
        const std::lock_guard lock(mutex);
        const auto it = decoded.constFind(path);
        if (it != decoded.cend()) {
            return *it;
        }
    }
    // Decoded without the lock so other threads are not held up. Two threads may decode the same
    // picture; the later insert just replaces an equal one.
    const QImage image(path);
    const std::lock_guard lock(mutex);
    // Bounds the memory: at 512 entries the whole cache is dropped and fills again on demand.
    if (decoded.size() >= 512) {
        decoded.clear();
    }
    decoded.insert(path, image);
    return image;
}

QString CLNMessageUICommon::shortName4FullName(const QString& fullName)
{
    QString name = fullName.trimmed();
    name.remove(QLatin1Char(' '));
    if (name.isEmpty()) {
        return QCoreApplication::translate("CLNMessageUICommon", "号码");
    }
    // Count by code points so a character outside the BMP is never cut in half.
    const QList<uint> codePoints = name.toUcs4();
    if (codePoints.size() <= 2) {
        return name;
    }
    const QString last = QString::fromUcs4(reinterpret_cast<const char32_t*>(&codePoints.last()), 1);
    // Only the last character decides: "王小明" gives the last two, "小明", while "Alice" gives the
    // first two, "Al".
    if (HanziUtil::isHanzi(last)) {
        return QString::fromUcs4(
            reinterpret_cast<const char32_t*>(codePoints.constData() + codePoints.size() - 2), 2);
    }
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(codePoints.constData()), 2);
}

void CLNMessageUICommon::saveBundle(const QString& bundleRoot)
{
    std::lock_guard lock(g_bundleMutex);
    g_bundle = bundleRoot;
}

QString CLNMessageUICommon::getBundle()
{
    std::lock_guard lock(g_bundleMutex);
    // An empty root stands for the default, so saving an empty one brings the built-in pictures
    // back.
    if (g_bundle.isEmpty()) {
        g_bundle = QString::fromLatin1(kDefaultBundle);
    }
    return g_bundle;
}
