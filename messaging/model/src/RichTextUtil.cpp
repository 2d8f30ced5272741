/*
 * Converts between the chat's wire text and rich documents. In wire text a face is written as
 * "[name]" and a literal "[" as "[/", so typed brackets cannot be mistaken for a face.
 * text2attrText() replaces known codes with images and then undoes the escape, while
 * stringFromAttributedString() walks a document and writes codes and escapes back. Each face image
 * carries its name as alt text, which is what makes the way back possible. Link detection is a
 * separate step that works on a finished document.
 */
#include "FaceTable.h"

#include <CLNCommon/I18NUtil.h>
#include <CLNMessage/CLNMessageUICommon.h>
#include <CLNMessage/MCEmojiTextAttachmentCell.h>
#include <CLNMessage/MCMessageConfig.h>
#include <CLNMessage/RichTextUtil.h>
#include <platform/Logger.h>

#include <QRegularExpression>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextFragment>
#include <QTextOption>
#include <QUrl>

#include <algorithm>

namespace {

const QRegularExpression& faceCodeExpression()
{
    static const QRegularExpression re(
        RichTextUtil::faceCodePattern(), QRegularExpression::CaseInsensitiveOption);
    return re;
}

// Line feed (0x0A) is left out on purpose: line separators have already become "\n" when
// encodeForRichText() runs, and they must survive it. Tab and carriage return are removed.
bool isRemovedControl(char16_t c)
{
    return c <= 0x09 || c == 0x0B || c == 0x0C || c == 0x0D || (c >= 0x10 && c <= 0x19) || c == 0x1B;
}

bool isFaceTableName(const QString& name)
{
    const FaceTable& table = FaceTable::instance();
    return table.isNamed(name) || table.position(name) > 0;
}

// The name a document gives an image: a URL QTextDocument can resolve, for resources and files.
QString resourceUrlForPath(const QString& path)
{
    if (path.startsWith(QLatin1String(":/"))) {
        return QStringLiteral("qrc") + path;
    }
    return QUrl::fromLocalFile(path).toString();
}

// Inserts one face image with its name as alt text; the image goes into the document's
// resources so a clone of the document still draws it.
void insertFaceImage(
    QTextCursor& cursor, const QImage& image, const QString& alt, const QString& fileName, const QFont* font)
{
    const QString path = CLNMessageUICommon::imagePath(fileName);
    // An image without a path still gets a unique name from its file name, so its resource can be
    // registered and found.
    const QString url
        = path.isEmpty() ? QStringLiteral("corvanel-face:") + fileName : resourceUrlForPath(path);
    if (!image.isNull()) {
        // The resource is registered under the same URL the image format uses; that match is how
        // the document finds the picture.
        cursor.document()->addResource(QTextDocument::ImageResource, QUrl(url), image);
    }
    const MCEmojiTextAttachmentCell cell(image, alt);
    QTextImageFormat format = cell.textFormat(url);
    if (font) {
        format.setFont(*font);
    }
    cursor.insertImage(format);
}

// Splits before decoding, so a percent-encoded slash stays part of the name instead of cutting it.
QString lastPathComponent(const QString& name)
{
    QString component = name.section(QLatin1Char('/'), -1);
    return QUrl::fromPercentEncoding(component.toUtf8());
}

// A stretch of document text to turn into a link. The length is that of the visible text and can
// be shorter than the link, which may have gained a scheme.
struct LinkHit {
    qsizetype start = 0;
    qsizetype length = 0;
    QString link;
};

} // namespace

const QString& RichTextUtil::faceCodePattern()
{
    // "/" is excluded inside the brackets, so an escaped "[/smile]" does not match and stays text.
    static const QString pattern = QStringLiteral("\\[[^/\\]]+\\]");
    return pattern;
}

void RichTextUtil::_initFaceAlts()
{
    FaceTable::instance();
}

int RichTextUtil::numberedFaceCount()
{
    return int(FaceTable::instance().numbered.size());
}

// Escapes every "[" by adding a slash, which decoding takes off again: "[a]" becomes "[/a]", and a
// typed "[/" becomes "[//" and returns as "[/".
QString RichTextUtil::encodeForRichText(const QString& text)
{
    QString escaped = text;
    escaped.replace(QLatin1String("["), QLatin1String("[/"));
    escaped.removeIf([](QChar c) { return isRemovedControl(c.unicode()); });
    return escaped;
}

QString RichTextUtil::decodeForRichText(const QString& text)
{
    QString decoded = text;
    decoded.replace(QLatin1String("[/"), QLatin1String("["));
    return decoded;
}

// Codes must be replaced before decoding, or an escaped bracket would turn into a code: "[/a] [b]"
// gives "[a] HH". Any bracketed code is replaced, whether or not a face of that name exists.
QString RichTextUtil::stringForRichString(const QString& text)
{
    QString replaced = text;
    replaced.replace(faceCodeExpression(), QStringLiteral("HH"));
    return decodeForRichText(replaced);
}

// An index outside the table gives a fixed text meaning "unknown" instead of failing.
QString RichTextUtil::faceAltForIndex(int index)
{
    const FaceTable& table = FaceTable::instance();
    if (index < 0 || index >= table.numbered.size()) {
        return QStringLiteral("未知");
    }
    return table.numbered.at(index);
}

QString RichTextUtil::faceAltFromPerferredFilename(const QString& fileName)
{
    if (!fileName.endsWith(QLatin1String(".tiff"))) {
        return {};
    }
    // 5 is the length of ".tiff". Names the table does not hold give a null string, which the
    // caller treats as "not a face".
    const QString name = fileName.left(fileName.size() - 5);
    return FaceTable::instance().isNamed(name) ? name : QString();
}

// A name without a translation is returned unchanged, so the result can be used directly.
QString RichTextUtil::_englishAlt4Alt(const QString& alt)
{
    return FaceTable::instance().zhToEn.value(alt, alt);
}

// The Chinese-only setting takes precedence over the interface language; the English name is used
// only when that setting is off.
QString RichTextUtil::altForfaceName(const QString& faceName)
{
    if (MCMessageConfig::faceAltUseChineseOnly()) {
        return faceName;
    }
    if (I18NUtil::isEnglish()) {
        return _englishAlt4Alt(faceName);
    }
    return faceName;
}

// Tries the named picture first, then the numbered one: a name at position 12 gives "ics_12.png".
// An empty result means there is no such face, and text2attrText() relies on it to leave the code
// as text.
QString RichTextUtil::imgFileNameForText(const QString& faceName)
{
    const FaceTable& table = FaceTable::instance();
    const QString name = table.chineseName(faceName);
    // Only names of the table reach the resource look-up, so peer text cannot name any
    // other resource or file.
    if (table.isNamedChinese(name) && !CLNMessageUICommon::imagePath(name).isEmpty()) {
        return name + QStringLiteral(".png");
    }
    if (const int position = table.position(name); position > 0) {
        return QStringLiteral("ics_%1.png").arg(position);
    }
    return {};
}

QTextBlockFormat RichTextUtil::chatTextParagraphStyle()
{
    QTextBlockFormat style;
    style.setTextIndent(0);
    style.setIndent(0);
    style.setLeftMargin(0);
    style.setRightMargin(0);
    // With LineDistanceHeight the 6 is extra space between lines, not the height of a line.
    style.setLineHeight(6, QTextBlockFormat::LineDistanceHeight);
    style.setTopMargin(0);
    style.setBottomMargin(6);
    style.setAlignment(Qt::AlignLeft);
    return style;
}

// Writes a line break before each block but the first. Images whose name is not in the face table
// are dropped without a trace in the text.
QString RichTextUtil::stringFromAttributedString(const QTextDocument& document)
{
    auto& logger = corvanel::Logger::instance();
    const bool debug = logger.diagnosticsEnabled();
    if (debug) {
        logger.diagnostic(QStringLiteral("stringFromAttributedString:%1").arg(document.toPlainText()));
    }
    QString plain;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        if (block != document.begin()) {
            plain += QLatin1Char('\n');
        }
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid()) {
                continue;
            }
            const QTextCharFormat format = fragment.charFormat();
            if (format.isImageFormat()) {
                const QTextImageFormat image = format.toImageFormat();
                if (debug) {
                    logger.diagnostic(QStringLiteral("stringFromAttributedString->NSTextAttachment = %1")
                                          .arg(image.name()));
                }
                QString alt;
                const QString fileName = lastPathComponent(image.name());
                if (fileName.endsWith(QLatin1String(".tiff"))) {
                    alt = faceAltFromPerferredFilename(fileName);
                } else {
                    // Alt text can come from pasted content, so it is accepted only when the table
                    // knows it; otherwise any image could add a code of its choosing.
                    alt = image.property(QTextFormat::ImageAltText).toString();
                    if (!isFaceTableName(alt)) {
                        alt.clear();
                    }
                }
                if (!alt.isEmpty()) {
                    // Identical neighbouring faces share one fragment: one code per image.
                    for (QChar c : fragment.text()) {
                        if (c == QChar::ObjectReplacementCharacter) {
                            // The code is added without escaping, so text2attrText() recognises it
                            // again.
                            plain += QLatin1Char('[') + alt + QLatin1Char(']');
                        }
                    }
                }
                continue;
            }
            QString text = fragment.text();
            // Placeholders for embedded objects have no meaning in plain text, so they are removed
            // from ordinary fragments.
            text.remove(QChar::ObjectReplacementCharacter);
            text.replace(QChar::LineSeparator, QLatin1Char('\n'));
            text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
            plain += encodeForRichText(text);
        }
    }
    return plain;
}

// Faces are found in the still escaped text, and only afterwards is the escape undone; the other
// order would turn typed brackets into faces. Empty text returns a bare document without the chat
// font or paragraph style.
std::unique_ptr<QTextDocument> RichTextUtil::text2attrText(const QString& text, QStringList* /*urls*/)
{
    auto document = std::make_unique<QTextDocument>();
    if (text.isEmpty()) {
        return document;
    }
    const QFont font = MCMessageConfig::getChatFont();
    document->setDefaultFont(font);
    QTextOption option = document->defaultTextOption();
    // A word longer than the line breaks anywhere rather than running out of the bubble.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    document->setDefaultTextOption(option);

    QTextCharFormat textFormat;
    textFormat.setFont(font);
    QTextCursor cursor(document.get());
    // Marks how much of the text is already inserted. A skipped code does not move it: in
    // "a[x]b[y]" with only y known, "a[x]b" is inserted in one go before the image, and done
    // becomes 8.
    qsizetype done = 0;
    auto matches = faceCodeExpression().globalMatch(text);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        const QString code = match.captured(0);
        const QString name = code.mid(1, code.size() - 2);
        const QString fileName = imgFileNameForText(name);
        if (fileName.isEmpty()) {
            continue; // no face of that name: the code stays as text
        }
        cursor.insertText(text.mid(done, match.capturedStart() - done), textFormat);
        // The name is stored exactly as written in the code, so converting the document back gives
        // the same code.
        insertFaceImage(cursor, CLNMessageUICommon::imageNamed(fileName), name, fileName, &font);
        done = match.capturedEnd();
    }
    cursor.insertText(text.mid(done), textFormat);

    _decodeForAttributedString(*document);

    // Applied last so that it reaches every block the inserted line breaks have created.
    QTextCursor all(document.get());
    all.select(QTextCursor::Document);
    all.mergeBlockFormat(chatTextParagraphStyle());
    return document;
}

void RichTextUtil::_decodeForAttributedString(QTextDocument& document)
{
    const QString escape = QStringLiteral("[/");
    QList<QTextCursor> hits;
    QTextCursor hit = document.find(escape, 0, QTextDocument::FindCaseSensitively);
    while (!hit.isNull()) {
        hits.append(hit);
        // Continues behind the previous hit, so of "[//" only the first slash is removed.
        hit = document.find(escape, hit, QTextDocument::FindCaseSensitively);
    }
    // From the last to the first, so earlier positions stay valid.
    for (auto it = hits.rbegin(); it != hits.rend(); ++it) {
        QTextCursor cursor = *it;
        const QTextCharFormat format = cursor.charFormat();
        // Inserting over the selection replaces both characters; passing the format keeps the font
        // of the surrounding text.
        cursor.insertText(QStringLiteral("["), format);
    }
}

void RichTextUtil::insertAttrText(const QTextDocument& text, QTextCursor& cursor)
{
    QTextDocument* target = cursor.document();
    for (QTextBlock block = text.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            if (!format.isImageFormat()) {
                continue;
            }
            // The format names its picture by URL only, so the image is copied under the same URL
            // for the target document to resolve. Images the source cannot supply are skipped.
            const QUrl name(format.toImageFormat().name());
            const QVariant image = text.resource(QTextDocument::ImageResource, name);
            if (image.isValid()) {
                target->addResource(QTextDocument::ImageResource, name, image);
            }
        }
    }
    cursor.insertFragment(QTextDocumentFragment(&text));
}

void RichTextUtil::insertFace(const QImage& image, const QString& alt, QTextCursor& cursor)
{
    QString name = alt;
    if (!MCMessageConfig::faceAltUseChineseOnly()) {
        name = _englishAlt4Alt(alt);
    }
    const QFont font = MCMessageConfig::getChatFont();
    insertFaceImage(cursor, image, name, imgFileNameForText(name), &font);
    // With no selection, the merge below sets the font for text typed next instead of restyling
    // existing characters.
    cursor.clearSelection();
    QTextCharFormat format;
    format.setFont(font);
    cursor.mergeCharFormat(format);
}

QList<RichTextUtil::WebLink> RichTextUtil::webLinksInText(const QString& text)
{
    // Stops at Chinese characters, CJK punctuation and full-width forms, because Chinese text
    // often follows a link without a space. U+FFFC is excluded because it stands for an embedded
    // image.
    static const QRegularExpression urlExpression(
        QStringLiteral("(?:(?:https?|ftp)://|www\\.)[^\\s<>\"\\x{3000}-\\x{303F}\\x{4E00}-\\x{9FFF}"
                       "\\x{FF00}-\\x{FFEF}\\x{FFFC}]+"),
        QRegularExpression::CaseInsensitiveOption);
    QList<WebLink> links;
    auto urls = urlExpression.globalMatch(text);
    while (urls.hasNext()) {
        const auto match = urls.next();
        QString found = match.captured(0);
        // Sentence punctuation after a link is not part of it.
        while (!found.isEmpty() && QStringLiteral(".,;:!?'\")]}").contains(found.back())) {
            found.chop(1);
        }
        if (found.size() <= 4) {
            continue;
        }
        const QString link = found.startsWith(QLatin1String("www."), Qt::CaseInsensitive)
            ? QStringLiteral("http://") + found
            : found;
        links.append({ match.capturedStart(), found.size(), link });
    }
    return links;
}

// Marks web addresses and phone numbers as anchors in the document and returns their targets in
// text order. Offsets in the plain text serve directly as cursor positions, since both count one
// unit per character and one per block break.
QStringList RichTextUtil::_detectURLForAttributedString(QTextDocument& document)
{
    static const QRegularExpression phoneExpression(
        QStringLiteral("(?<![\\w+])\\+?\\d(?:[\\d-]|\\s(?=\\d)){5,20}\\d(?!\\d)"));
    const QString text = document.toPlainText();

    QList<LinkHit> hits;
    for (const WebLink& web : webLinksInText(text)) {
        hits.append({ web.start, web.length, web.link });
    }
    auto phones = phoneExpression.globalMatch(text);
    while (phones.hasNext()) {
        const auto match = phones.next();
        const qsizetype start = match.capturedStart();
        const qsizetype end = match.capturedEnd();
        // Two ranges overlap when each starts before the other ends. This keeps digits inside a
        // web address from becoming a phone link within it.
        const bool insideLink = std::any_of(hits.cbegin(), hits.cend(),
            [&](const LinkHit& h) { return start < h.start + h.length && end > h.start; });
        QString digits = match.captured(0);
        digits.removeIf([](QChar c) { return c < u'0' || c > u'9'; });
        // The expression also counts hyphens and spaces, so the digits are counted again:
        // "1-2-3-4" matches with 7 characters but has only 4 digits.
        if (insideLink || digits.size() < 7 || digits.size() > 15) {
            continue;
        }
        hits.append({ start, end - start, QStringLiteral("tel://") + digits });
    }
    // Web hits were collected before phone hits, so sorting is needed to restore the order in the
    // text.
    std::sort(hits.begin(), hits.end(), [](const LinkHit& a, const LinkHit& b) { return a.start < b.start; });

    QStringList links;
    QTextCharFormat linkFormat;
    linkFormat.setForeground(QColor::fromRgbF(0.1f, 0.2f, 0.8f, 1.0f));
    linkFormat.setFontUnderline(true);
    linkFormat.setUnderlineStyle(QTextCharFormat::SingleUnderline);
    linkFormat.setAnchor(true);
    auto& logger = corvanel::Logger::instance();
    for (const LinkHit& hit : hits) {
        if (logger.diagnosticsEnabled()) {
            logger.diagnostic(QStringLiteral("检测到电话号码或网址：%1").arg(hit.link));
        }
        links.append(hit.link);
        QTextCursor cursor(&document);
        cursor.setPosition(int(hit.start));
        cursor.setPosition(int(hit.start + hit.length), QTextCursor::KeepAnchor);
        QTextCharFormat format = linkFormat;
        format.setAnchorHref(hit.link);
        // Merging changes only the properties set in the link format, so the font stays. No text
        // is inserted, and the positions of later hits remain valid.
        cursor.mergeCharFormat(format);
        cursor.mergeBlockFormat(chatTextParagraphStyle());
    }
    return links;
}
