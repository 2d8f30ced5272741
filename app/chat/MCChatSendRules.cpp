/*
 * Prepares what stands in the chat input for sending, and received or sent text for showing.
 * Attachments and mentions live inside the QTextDocument itself: an attachment is an image whose
 * character format holds its path, a mention is a name between two invisible isolate characters
 * whose format holds a mark. Editing repairs those pairs, the mentions are read from them, and the
 * document is then cut into text, picture and file pieces. The send rules answer with a notice to
 * show, where an empty string means there is none. Paragraph directions are worked out from the
 * words outside the names, so they have to follow any change to the marks.
 */
#include "chat/MCChatSendRules.h"

#include "chat/MCDirectoryNames.h"
#include "shell/CacheMgr.h"
#include "shell/IsolatedText.h"
#include "shell/PictureDecoder.h"

#include <CLNContact/C2Biz.h>
#include <CLNContact/EmployEntity.h>
#include <CLNMessage/MCMessageConfig.h>
#include <platform/Dispatch.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QUrl>
#include <QUuid>

#include <algorithm>
#include <atomic>

namespace {

// A fresh name for each insertion, so the same file inserted twice has two resources and a picture
// decoded late replaces only its own placeholder.
QString resourceName()
{
    return QStringLiteral("attachment-%1").arg(QUuid::createUuid().toString(QUuid::WithoutBraces));
}

// Lays the attachment in; its image is the document's resource `name`. With `sized`, the
// format keeps the image's size; without, the layout takes the size of whatever image the
// resource holds then (a picture replaced later takes its own size, without an edit).
void insertImage(QTextCursor& cursor, const QString& path, const QString& name, const QImage& shown, bool picture, bool sized)
{
    QTextDocument* document = cursor.document();
    // The resource goes in before the image that names it, because the layout looks the image up
    // by that name.
    document->addResource(QTextDocument::ImageResource, QUrl(name), shown);
    QTextImageFormat format;
    format.setName(name);
    if (sized) {
        format.setWidth(shown.width());
        format.setHeight(shown.height());
    }
    // These two properties are what splitRichText reads back when sending; the image drawn in the
    // input is never sent itself.
    format.setProperty(MCChatAttachment::kPathProperty, path);
    format.setProperty(MCChatAttachment::kIsPictureProperty, picture);
    cursor.insertImage(format);
}

// Faces are images in the text too, so the image format alone does not tell: only an attachment
// carries a path.
bool isAttachment(const QTextCharFormat& format)
{
    return format.isImageFormat() && format.hasProperty(MCChatAttachment::kPathProperty);
}

} // namespace

// Returns before the picture is decoded. The path is in the format from the start, so an input
// sent while the grey square still shows sends the same file.
void MCChatAttachment::insertPicture(QTextCursor& cursor, const QString& path)
{
    // A grey square stands in at once; the picture is decoded straight to the size the input
    // shows it at on a picture worker (a pasted phone photo is 12 megapixels, a screenshot a
    // large PNG) and replaces it. What is no picture keeps the grey square.
    static const QSize kBox(160, 120);
    QImage placeholder(80, 80, QImage::Format_ARGB32);
    placeholder.fill(QColor(0xE8, 0xE8, 0xE8));
    const QString name = resourceName();
    insertImage(cursor, path, name, placeholder, true, false);
    // The document may be gone before the worker is done, so it is held weakly. The worker only
    // passes the pointer on; the document is touched back on the main thread.
    const QPointer<QObject> document(cursor.document());
    corvanel::Dispatch::pictures([document, path, name] {
        const QImage shown = PictureDecoder::decodeFile(path, kBox);
        if (shown.isNull()) {
            return;
        }
        corvanel::Dispatch::main(document, [document, name, shown] {
            auto* text = static_cast<QTextDocument*>(document.data());
            // The same name as the placeholder: the image in the text refers to the resource by
            // name and now finds the picture.
            text->addResource(QTextDocument::ImageResource, QUrl(name), shown);
            // Laid out again with the picture's size; no edit, so nothing for the undo stack.
            text->markContentsDirty(0, text->characterCount());
        });
    });
}

// Draws the file as a card with its name and inserts that as an image. The full path stays in the
// format, so a shortened name on the card changes nothing in what is sent.
void MCChatAttachment::insertFile(QTextCursor& cursor, const QString& path)
{
    const QString name = QFileInfo(path).fileName();
    const QFont font = MCMessageConfig::getChatFont();
    const QFontMetrics metrics(font);
    const QString shownName = metrics.elidedText(name, Qt::ElideMiddle, 180);
    // The text starts at 30, after the blue mark, and the other 10 are room on the right. A name
    // 100 wide gives a card of 140 by 32; the longest names are cut in the middle to fit 180, for
    // a card of at most 220.
    QImage card(metrics.horizontalAdvance(shownName) + 40, 32, QImage::Format_ARGB32_Premultiplied);
    card.fill(Qt::transparent);
    QPainter painter(&card);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QColor(0xC8, 0xCE, 0xD8));
    painter.setBrush(QColor(0xF4, 0xF6, 0xF9));
    painter.drawRoundedRect(QRectF(card.rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    painter.setBrush(QColor(0x1A, 0x85, 0xFF));
    painter.setPen(Qt::NoPen);
    painter.drawRect(QRect(10, 9, 12, 14));
    painter.setPen(QColor(0x33, 0x33, 0x33));
    painter.setFont(font);
    painter.drawText(QRect(30, 0, card.width() - 34, card.height()), Qt::AlignVCenter | Qt::AlignLeft, shownName);
    // Painting has to be finished before the image is handed to the document.
    painter.end();
    // Sized, unlike a picture, since the card is never replaced by another image; not a picture,
    // so it is sent as a file.
    insertImage(cursor, path, resourceName(), card, false, true);
}

namespace {

// U+2066 to U+2068 open an isolate (left-to-right, right-to-left, first strong) and U+2069 closes
// the last one opened.
bool isIsolateControl(QChar c)
{
    return c.unicode() >= 0x2066 && c.unicode() <= 0x2069;
}

// The property tells the marks put in here from isolate characters that came with typed or pasted
// text. The format is a copy, so the caller's own stays unmarked.
QTextCharFormat markFormat(QTextCharFormat format)
{
    format.setProperty(MCChatMention::kMarkProperty, true);
    return format;
}

} // namespace

// Writes opening mark, name, closing mark at the cursor. Only the opening mark carries the
// employee id, and mentionsIn looks for it there; with an empty id the name is isolated but not
// reported as a mention.
void MCChatMention::insertName(QTextCursor& cursor, const QString& name, const QString& employId)
{
    QTextCharFormat plain = cursor.charFormat();
    // A cursor just behind another name has the format of that name's closing mark. Without
    // clearing both properties the new name itself would count as a mark.
    plain.clearProperty(kMarkProperty);
    plain.clearProperty(kEmployIdProperty);
    QTextCharFormat opening = markFormat(plain);
    if (!employId.isEmpty()) {
        opening.setProperty(kEmployIdProperty, employId);
    }
    // One edit: whoever watches the text sees the name with both its marks.
    cursor.beginEditBlock();
    cursor.insertText(QString(IsolatedText::kFirstStrongIsolate), opening);
    cursor.insertText(name, plain);
    cursor.insertText(QString(IsolatedText::kPopDirectionalIsolate), markFormat(plain));
    cursor.endEditBlock();
    // Otherwise the next typed character would take over the closing mark's format and be treated
    // as a mark.
    cursor.setCharFormat(plain);
}

QStringList MCChatMention::everyoneNames()
{
    // The words for everyone that the input offers in either language and that other clients send.
    QStringList names { QStringLiteral("全体成员"), QStringLiteral("全体成員"), QStringLiteral("ALL"),
        QCoreApplication::translate("MCChatTextView", "全体成员") };
    // Without a loaded translation, translate() gives back its source text, which is already the
    // first name in the list.
    names.removeDuplicates();
    return names;
}

// Collects the name each mention was written with and the names the directory has for its id, so a
// text that uses another of the person's names still matches. A person the directory does not find
// adds only the written name.
QStringList MCChatMention::namesOf(const QList<MCMention>& mentions)
{
    QStringList names;
    for (const MCMention& mention : mentions) {
        names.append(mention.name);
        if (const EmployEntityPtr employ = mention.employId.isEmpty() ? nullptr : C2Biz::findEmployById(mention.employId)) {
            names += { employ->name(), employ->nameChn(), employ->nameEng() };
        }
    }
    names.removeAll(QString());
    names.removeDuplicates();
    return names;
}

// Reads the mentions in the order they stand in the text; a person mentioned twice is listed
// twice. A name without its closing mark would run to the end of the text, so the marks have to be
// paired before this is called.
QList<MCMention> MCChatMention::mentionsIn(const QTextDocument& input)
{
    QList<MCMention> mentions;
    const QString plain = input.toPlainText();
    QTextCursor found;
    for (int from = 0; !(found = input.find(QString(IsolatedText::kFirstStrongIsolate), from)).isNull();) {
        // The next search starts behind this mark, also when the mark is skipped below, so the
        // loop moves on each time.
        from = found.selectionEnd();
        // The cursor's position is the end of its selection, so this is the format of the found
        // character itself.
        const QTextCharFormat format = found.charFormat();
        if (!format.hasProperty(kMarkProperty)) {
            continue;
        }
        // The name runs to the closing mark; an isolate the name itself holds pairs up inside.
        const int first = found.selectionEnd();
        // Counts the isolates opened inside the name. An inner opening takes it to 1 and its
        // closing back to 0, so only the next closing ends the name.
        int depth = 0;
        int end = first;
        for (; end < plain.size(); ++end) {
            const QChar c = plain.at(end);
            if (c == IsolatedText::kPopDirectionalIsolate && depth == 0) {
                break;
            }
            if (isIsolateControl(c)) {
                depth += c == IsolatedText::kPopDirectionalIsolate ? -1 : 1;
            }
        }
        const QString name = plain.mid(first, end - first);
        // Marks without an id come from names that were isolated only for display or picked
        // without a person; they mention nobody who could be listed.
        if (!name.trimmed().isEmpty() && format.hasProperty(kEmployIdProperty)) {
            mentions.append({ format.property(kEmployIdProperty).toString(), name });
        }
    }
    return mentions;
}

// Finds the name behind each "@" and gives half-open ranges without the "@", in rising order and
// never overlapping. With the names "Ann" and "Ann Lee", "@Ann Lee hi" gives {1, 8}; an unknown
// "@Bob hi" gives {1, 4}, up to the space.
QList<std::pair<int, int>> MCChatMention::mentionRuns(const QString& plain, const QStringList& names)
{
    QStringList longestFirst = names;
    // An empty name is the start of every text: it would match ahead of the directory and of the
    // run to the next space, and yield nothing.
    longestFirst.removeIf([](const QString& name) { return name.isEmpty(); });
    // Longest first, because find_if below takes the first match: "Ann" must not win where "Ann
    // Lee" stands.
    std::stable_sort(longestFirst.begin(), longestFirst.end(),
        [](const QString& a, const QString& b) { return a.size() > b.size(); });
    QList<std::pair<int, int>> runs;
    for (int i = 0; i < plain.size(); ++i) {
        if (plain.at(i) != QLatin1Char('@')) {
            continue;
        }
        const QStringView after = QStringView(plain).mid(i + 1);
        const auto known = std::find_if(longestFirst.cbegin(), longestFirst.cend(),
            [&](const QString& name) { return after.startsWith(name); });
        int end = i + 1;
        if (known != longestFirst.cend()) {
            end += int(known->size());
        } else if (const QString listed = MCDirectoryNames::longestAt(after); !listed.isEmpty()) {
            end += int(listed.size());
        } else {
            // For a name nobody knows, the next space or inline image ends it.
            while (end < plain.size() && !plain.at(end).isSpace() && plain.at(end) != QChar::ObjectReplacementCharacter) {
                ++end;
            }
        }
        // An "@" with nothing usable behind it, as in "@ hi", gives no run.
        if (end > i + 1) {
            runs.append({ i + 1, end });
        }
        // The loop's own step goes on at `end`, so an "@" within a name starts no second run,
        // while one right behind a known name does.
        i = end - 1;
    }
    return runs;
}

// The plain-string counterpart of isolateMentions. The ranges and `done` count in the original
// text, so what is dropped from or added to the output does not shift them.
QString MCChatMention::isolatedMentions(const QString& text, const QStringList& names)
{
    QString out;
    int done = 0;
    for (const auto& [first, end] : mentionRuns(text, names)) {
        out += QStringView(text).mid(done, first - done);
        QString name = text.mid(first, end - first);
        // An isolate character left in the name could close the wrapping early or leave it open,
        // and the text behind the name would be drawn in the wrong order.
        name.removeIf([](QChar c) { return isIsolateControl(c); });
        out += IsolatedText::isolated(name);
        done = end;
    }
    return out + text.mid(done);
}

void MCChatMention::isolateMentions(QTextDocument& text, const QStringList& names)
{
    // Positions of the plain text are the document's: one character per block break and face.
    const QString plain = text.toPlainText();
    const auto runs = mentionRuns(plain, names);
    // One edit: whoever watches the text sees each name with both its marks.
    QTextCursor edit(&text);
    // Edit blocks belong to the document, so the edits made through the other cursors below fall
    // into this one.
    edit.beginEditBlock();
    // From the last run back, so the earlier positions still hold.
    for (auto run = runs.crbegin(); run != runs.crend(); ++run) {
        int end = run->second;
        QTextCursor cursor(&text);
        // Takes isolate characters out of the name from its end back; `end` moves with each, so it
        // still marks the end of the name afterwards.
        for (int p = end - 1; p >= run->first; --p) {
            if (isIsolateControl(plain.at(p))) {
                cursor.setPosition(p);
                cursor.setPosition(p + 1, QTextCursor::KeepAnchor);
                cursor.removeSelectedText();
                --end;
            }
        }
        // The name held nothing but isolate characters, so nothing is left to wrap.
        if (end == run->first) {
            continue;
        }
        // The closing mark goes in first: it stands behind the opening position and so does not
        // move it. For "@Ann", run {1, 4}, it goes in at 4 and the opening mark then at 1.
        cursor.setPosition(end);
        cursor.insertText(QString(IsolatedText::kPopDirectionalIsolate), markFormat(cursor.charFormat()));
        // At run->first the cursor would report the format of the "@", which may differ from the
        // name's.
        cursor.setPosition(run->first + 1);
        QTextCharFormat format = cursor.charFormat(); // the name's own first character
        cursor.setPosition(run->first);
        cursor.insertText(QString(IsolatedText::kFirstStrongIsolate), markFormat(format));
    }
    // Only now, since the marks are how directParagraphs tells names from words.
    if (!runs.isEmpty()) {
        directParagraphs(text);
    }
    edit.endEditBlock();
}

// Works on a clone that the caller owns, so the source keeps its text, formats and undo stack.
std::unique_ptr<QTextDocument> MCChatMention::shownText(const QTextDocument& source, const QStringList& names, double width)
{
    std::unique_ptr<QTextDocument> doc(source.clone());
    isolateMentions(*doc, names);
    doc->setDocumentMargin(0);
    // At least 1, because Qt takes a text width of -1 as no limit and would not wrap at all.
    doc->setTextWidth(std::max(width, 1.0));
    return doc;
}

namespace {

// How Qt reads a paragraph whose format leaves the direction open: in the document's direction
// where it sets one, else in that of its first strong letter, inside an isolate or not.
Qt::LayoutDirection ownReading(const QTextBlock& block, QStringView text)
{
    // A direction set on the document wins over the letters, so they are looked at only when it is
    // automatic.
    const Qt::LayoutDirection document = block.document()->defaultTextOption().textDirection();
    if (document != Qt::LayoutDirectionAuto) {
        return document;
    }
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text[i].unicode();
        // Letters beyond U+FFFF are stored as two units that have no direction of their own. The
        // pair is joined first and its second half skipped.
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text[i], text[i + 1]);
            ++i;
        }
        switch (QChar::direction(c)) {
        case QChar::DirL:
            return Qt::LeftToRight;
        case QChar::DirR:
        case QChar::DirAL:
            return Qt::RightToLeft;
        default:
            break;
        }
    }
    // No strong letter, as in an empty paragraph or one of digits only.
    return Qt::LeftToRight;
}

// The direction of a paragraph's words outside the names. Isolated runs are names; with
// `typed`, so is each "@name" the text holds bare, as a shown message isolates it.
Qt::LayoutDirection wordsDirection(const QString& paragraph, const QStringList* typed)
{
    // Without typed names to look for, the isolated runs are all there is to leave out, and the
    // paragraph can be judged as it stands.
    if (!typed || !paragraph.contains(QLatin1Char('@'))) {
        return IsolatedText::paragraphDirection(paragraph);
    }
    // Each isolated run stands aside as one neutral character, which also ends a bare "@name"
    // before it (the "@" of a picked name is followed by its mark).
    QString outside;
    outside.reserve(paragraph.size());
    // "@", opening mark, "Ann", closing mark, " hi" becomes "@", one placeholder, " hi". Only the
    // outermost opening leaves a placeholder, and a closing without an opening is dropped.
    int depth = 0;
    for (const QChar c : paragraph) {
        if (!IsolatedText::isIsolateControl(c)) {
            if (depth == 0) {
                outside += c;
            }
        } else if (c != IsolatedText::kPopDirectionalIsolate) {
            if (depth++ == 0) {
                outside += QChar(QChar::ObjectReplacementCharacter);
            }
        } else if (depth > 0) {
            --depth;
        }
    }
    const auto bare = [&](qsizetype at) { // an "@" that a name follows
        return at + 1 < outside.size() && !outside.at(at + 1).isSpace()
            && outside.at(at + 1) != QChar::ObjectReplacementCharacter;
    };
    // One bare "@" is enough, since isolatedMentions wraps them all at once. With none, the names
    // need not be searched for.
    for (qsizetype at = outside.indexOf(QLatin1Char('@')); at >= 0;
         at = outside.indexOf(QLatin1Char('@'), at + 1)) {
        if (bare(at)) {
            return IsolatedText::paragraphDirection(MCChatMention::isolatedMentions(outside, *typed));
        }
    }
    return IsolatedText::paragraphDirection(outside);
}

// The paragraphs whose format should hold another direction than it does. A paragraph takes
// its direction from its words outside the names (Qt would take it from a name it starts with);
// one without words there is left to its own first letter. The format names a direction only
// where Qt's own reading differs, so a text without names never has its format edited.
QList<std::pair<QTextBlock, Qt::LayoutDirection>> misdirectedParagraphs(
    const QTextDocument& text, const QStringList* typed)
{
    // Only reads, so a caller can ask whether anything needs changing before it opens an edit.
    QList<std::pair<QTextBlock, Qt::LayoutDirection>> out;
    for (QTextBlock block = text.begin(); block.isValid(); block = block.next()) {
        const QString paragraph = block.text();
        Qt::LayoutDirection direction = wordsDirection(paragraph, typed);
        // With a Hebrew name first and English words after it, Qt reads right to left but the
        // words go left to right, so the format must say so. In a purely English paragraph both
        // agree and the format stays open.
        if (direction == ownReading(block, paragraph)) {
            direction = Qt::LayoutDirectionAuto;
        }
        // This also finds a direction set earlier that is no longer needed, for instance once the
        // name is deleted.
        if (direction != block.blockFormat().layoutDirection()) {
            out.append({ block, direction });
        }
    }
    return out;
}

// Starts from the block's own format because setBlockFormat replaces all of it; alignment and
// margins would be lost otherwise.
void setDirection(const QTextBlock& block, Qt::LayoutDirection direction)
{
    QTextBlockFormat format = block.blockFormat();
    if (direction == Qt::LayoutDirectionAuto) {
        // Cleared instead of stored as automatic, so the format equals one that was never touched.
        format.clearProperty(QTextFormat::LayoutDirection);
    } else {
        format.setLayoutDirection(direction);
    }
    QTextCursor(block).setBlockFormat(format);
}

// A changed block format adds and removes no blocks, so those later in the list stay valid.
void direct(const QList<std::pair<QTextBlock, Qt::LayoutDirection>>& changes)
{
    for (const auto& [block, direction] : changes) {
        setDirection(block, direction);
    }
}

} // namespace

// Counts only isolated runs as names; a bare "@name" is read as words here. The result tells
// whether a format was changed, and a second call on the same text changes nothing.
bool MCChatMention::directParagraphs(QTextDocument& text)
{
    const auto changes = misdirectedParagraphs(text, nullptr);
    direct(changes);
    return !changes.isEmpty();
}

// True only for an isolate character that carries the mark, not for one that came with pasted
// text. The last character of a document is its closing paragraph separator, hence the bound of
// characterCount() - 1.
bool MCChatMention::isMarkAt(const QTextDocument& text, int position)
{
    if (position < 0 || position >= text.characterCount() - 1 || !isIsolateControl(text.characterAt(position))) {
        return false;
    }
    // A cursor needs a non-const document even for reading; nothing is edited through it.
    QTextCursor cursor(const_cast<QTextDocument*>(&text));
    cursor.setPosition(position + 1); // the format of the character before the cursor
    return cursor.charFormat().hasProperty(kMarkProperty);
}

// Pairs the marks again after an edit at `changedAt`: a closing mark without an opening goes, a
// pair with nothing between goes, and an opening mark without a closing gets a new one. Then the
// paragraph directions are set, with bare "@name"s from `names` counted as names. Returns whether
// the document was changed.
bool MCChatMention::keepNamesWhole(QTextDocument& input, int changedAt, const QStringList& names)
{
    // Positions to take a mark out at, and where a closing mark goes in.
    struct Edit {
        int at;
        bool insertClosing;
        QTextCharFormat format;
    };
    QList<Edit> edits;
    // Pairs are matched within one paragraph. A line break typed into a name therefore closes the
    // first half and removes the closing mark left alone in the second.
    for (QTextBlock block = input.begin(); block.isValid(); block = block.next()) {
        QList<std::pair<int, QTextCharFormat>> open; // opening marks not yet closed
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid() || !fragment.charFormat().hasProperty(kMarkProperty)) {
                continue;
            }
            const QString chars = fragment.text();
            for (int i = 0; i < chars.size(); ++i) {
                const int at = fragment.position() + i;
                if (chars.at(i) == IsolatedText::kPopDirectionalIsolate) {
                    if (open.isEmpty()) {
                        edits.append({ at, false, {} });
                    } else if (open.last().first == at - 1) {
                        edits.append({ at - 1, false, {} }); // an emptied name
                        edits.append({ at, false, {} });
                        open.removeLast();
                    } else {
                        open.removeLast();
                    }
                } else if (isIsolateControl(chars.at(i))) {
                    open.append({ at, fragment.charFormat() });
                }
            }
        }
        // The position of the paragraph's own separator; text inserted there still belongs to this
        // paragraph.
        const int end = block.position() + block.length() - 1;
        for (auto mark = open.crbegin(); mark != open.crend(); ++mark) {
            // With the opening mark at 5, a name from 6 to 9 and its closing mark just deleted at
            // 9, the new one goes in at 9 again. At the paragraph's end it would take the words
            // behind the name in as well. The end serves only when the edit was elsewhere.
            const int closeAt = changedAt > mark->first && changedAt <= end ? changedAt : end;
            // Nothing stands between the opening mark and the place to close, so the mark is
            // removed instead of closed.
            if (closeAt == mark->first + 1) {
                edits.append({ mark->first, false, {} });
            } else {
                QTextCharFormat format = mark->second;
                // The id belongs on the opening mark alone, as insertName writes it.
                format.clearProperty(kEmployIdProperty);
                edits.append({ closeAt, true, format });
            }
        }
    }
    if (edits.isEmpty() && misdirectedParagraphs(input, &names).isEmpty()) {
        return false; // the undo stack is left as it is
    }
    QTextCursor cursor(&input);
    // Joins the repair to the user's edit, so one undo takes back both and never stops at a
    // half-marked name.
    cursor.joinPreviousEditBlock();
    // From the last position back, so the earlier ones still hold; at one position a removal
    // goes before an insertion.
    std::stable_sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) {
        return a.at != b.at ? a.at > b.at : (!a.insertClosing && b.insertClosing);
    });
    for (const Edit& edit : edits) {
        cursor.setPosition(edit.at);
        if (edit.insertClosing) {
            cursor.insertText(QString(IsolatedText::kPopDirectionalIsolate), edit.format);
        } else {
            cursor.setPosition(edit.at + 1, QTextCursor::KeepAnchor);
            cursor.removeSelectedText();
        }
    }
    // Looked up again, because the first answer was given before the marks changed.
    direct(misdirectedParagraphs(input, &names));
    cursor.endEditBlock();
    return true;
}

// Removes only isolates that carry the mark; those that came with pasted text stay. The search
// goes on from the cursor, so a skipped one is not found again.
void MCChatMention::removeMarks(QTextDocument& text)
{
    for (const QChar mark : { IsolatedText::kFirstStrongIsolate, IsolatedText::kPopDirectionalIsolate }) {
        QTextCursor found(&text);
        while (!(found = text.find(QString(mark), found)).isNull()) {
            // The format of the found character: the one before the cursor's position.
            if (found.charFormat().hasProperty(kMarkProperty)) {
                found.removeSelectedText();
            }
        }
    }
}

// The names stay as plain text, but the ids go with the opening marks, so mentionsIn has to read
// them from the original.
std::unique_ptr<QTextDocument> MCChatMention::withoutMarks(const QTextDocument& text)
{
    std::unique_ptr<QTextDocument> copy(text.clone());
    removeMarks(*copy);
    return copy;
}

// The whole text has to match, whatever its case; a space or line break around it is enough to
// miss. As only the input is lowered, the trigger constant must be in lower case.
bool MCChatSendRules::isDiagnosticsTrigger(const QString& plainText, qint64 chatType)
{
    return chatType == MCChatType::Private && plainText.toLower() == QLatin1String(kDiagnosticsTrigger);
}

// Gives the attachments in their order and then all the text as one last piece: "a", a picture,
// "b" becomes the picture and the text "ab". The input is left unchanged, and names keep their
// marks and ids in the text. Apart from folders, files are not checked here.
MCChatSplit MCChatSendRules::splitRichText(const QTextDocument& input)
{
    MCChatSplit split;
    auto text = std::make_shared<QTextDocument>();
    text->setDefaultFont(input.defaultFont());
    QTextCursor out(text.get());
    for (QTextBlock block = input.begin(); block.isValid(); block = block.next()) {
        // A new document already has its first paragraph, so a break is added only from the second
        // on.
        if (block != input.begin()) {
            out.insertBlock();
        }
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid()) {
                continue;
            }
            const QTextCharFormat format = fragment.charFormat();
            if (!isAttachment(format)) {
                // Text and faces stay in the text.
                QTextCursor source(const_cast<QTextDocument*>(&input));
                source.setPosition(fragment.position());
                source.setPosition(fragment.position() + fragment.length(), QTextCursor::KeepAnchor);
                out.insertFragment(source.selection());
                continue;
            }
            // One character per attachment, however the fragment grouped them.
            const QString path = format.property(MCChatAttachment::kPathProperty).toString();
            for (int i = 0; i < fragment.length(); ++i) {
                // A link counts as what it names: a folder is left out, a file goes.
                if (QFileInfo(path).isDir()) {
                    // The other pieces still go; the flag lets the caller tell that something was
                    // left out.
                    split.refusedFolder = true;
                    continue;
                }
                const bool picture = format.property(MCChatAttachment::kIsPictureProperty).toBool();
                split.pieces.append({ picture ? MCChatSendPiece::Kind::Image : MCChatSendPiece::Kind::File, path, {} });
            }
        }
    }
    if (!text->isEmpty()) {
        // Line separators of pasted text go as ordinary line breaks.
        QTextCursor find(text.get());
        // The inserted line break replaces the selected separator and starts a new paragraph, so
        // each round leaves one separator fewer.
        while (!(find = text->find(QString(QChar(QChar::LineSeparator)), find)).isNull()) {
            find.insertText(QStringLiteral("\n"));
        }
        split.pieces.append({ MCChatSendPiece::Kind::Text, {}, text });
    }
    return split;
}

// characterCount() includes the closing paragraph separator: an empty input has 1 and gives 0,
// "ab" and "c" on two lines give 4. An attachment, a face and each mark of a name count as one.
int MCChatSendRules::inputLength(const QTextDocument& input)
{
    // Block breaks count as the line breaks they are.
    return std::max(0, input.characterCount() - 1);
}

// Tests for blank content first, then the connection, then the length, and gives the first notice
// that applies. An input with nothing in it at all gets no notice, so the caller has to handle
// that case itself.
QString MCChatSendRules::refusalForInput(const QTextDocument& input, bool linkConnected)
{
    if (input.isEmpty()) {
        return {};
    }
    QString plain = input.toPlainText();
    // Inline images stand in the plain text as this character. They are taken out so they do not
    // pass for words, and `picture` remembers them instead.
    plain.remove(QChar::ObjectReplacementCharacter);
    bool picture = false;
    for (QTextBlock block = input.begin(); block.isValid() && !picture; block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            if (it.fragment().charFormat().isImageFormat()) {
                picture = true;
                break;
            }
        }
    }
    const auto isSpace = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    const auto isBreak = [](QChar c) {
        return c == QLatin1Char('\n') || c == QChar::ParagraphSeparator || c == QChar::LineSeparator;
    };
    // Spaces and tabs at both ends, then line breaks at both ends, as the check has always read.
    qsizetype first = 0;
    qsizetype last = plain.size();
    // The order decides: a space, a line break and a space are blank, since the spaces go first
    // and then the break. A space between two line breaks is not, as spaces are not looked at
    // again.
    while (first < last && isSpace(plain.at(first))) {
        ++first;
    }
    while (last > first && isSpace(plain.at(last - 1))) {
        --last;
    }
    while (first < last && isBreak(plain.at(first))) {
        ++first;
    }
    while (last > first && isBreak(plain.at(last - 1))) {
        --last;
    }
    if (first == last && !picture) {
        return QStringLiteral("不能发送空白内容");
    }
    if (!linkConnected) {
        return QStringLiteral("当前网络不佳，无法发送消息，请于网络畅通后再次尝试。");
    }
    if (inputLength(input) > kMaxTextLength) {
        return QStringLiteral("您输入的文本过长，无法发送");
    }
    return QStringLiteral("");
}

namespace {

// Zero means no override. Atomic, so it can be set and read on different threads without a lock.
std::atomic<qint64> g_maxFileBytesForTests { 0 };

// Shown through the chat's translations (MCChatDialogVC).
const char* const kFolderRefused = QT_TRANSLATE_NOOP("MCChatDialogVC", "不能发送文件夹");
const char* const kEmptyRefused = QT_TRANSLATE_NOOP("MCChatDialogVC", "不能发送空文件");
const char* const kTooLargeRefused = QT_TRANSLATE_NOOP("MCChatDialogVC", "文件超过 1 GB，无法发送");
const char* const kNotAFileRefused = QT_TRANSLATE_NOOP("MCChatDialogVC", "只能发送普通文件");
const char* const kUnreadableRefused = QT_TRANSLATE_NOOP("MCChatDialogVC", "无法读取文件");
const char* const kMissingRefused = QT_TRANSLATE_NOOP("MCChatDialogVC", "文件已不存在");
const char* const kChangedRefused = QT_TRANSLATE_NOOP("MCChatDialogVC", "文件在发送时被改动，未能发送");

} // namespace

// An override of zero or less counts as none.
qint64 MCChatSendRules::maxFileBytes()
{
    const qint64 forTests = g_maxFileBytesForTests.load();
    return forTests > 0 ? forTests : kMaxFileBytes;
}

void MCChatSendRules::setMaxFileBytesForTests(qint64 bytes)
{
    g_maxFileBytesForTests.store(bytes);
}

// Checks a file before it is sent and gives the untranslated notice, or an empty string if it may
// go. `identity` is written only in that case; after a refusal it keeps what it held.
QString MCChatSendRules::refusalForFile(const QString& path, corvanel::files::FileIdentity* identity)
{
    // A link counts as what it names: a link to an ordinary file sends that file.
    corvanel::files::FileIdentity named;
    switch (corvanel::files::lookAt(path, &named)) {
    case corvanel::files::Look::Ordinary:
        break;
    case corvanel::files::Look::Folder:
        return QString::fromUtf8(kFolderRefused);
    case corvanel::files::Look::NotAFile:
        return QString::fromUtf8(kNotAFileRefused);
    case corvanel::files::Look::Missing:
        return QString::fromUtf8(kMissingRefused);
    case corvanel::files::Look::Unreadable:
        return QString::fromUtf8(kUnreadableRefused);
    }
    if (!QFileInfo(path).isReadable()) {
        return QString::fromUtf8(kUnreadableRefused);
    }
    if (named.size <= 0) {
        return QString::fromUtf8(kEmptyRefused);
    }
    // A file of exactly the limit still goes.
    if (named.size > maxFileBytes()) {
        return QString::fromUtf8(kTooLargeRefused);
    }
    if (identity) {
        *identity = named;
    }
    return {};
}

// Uses the same notices as the check before sending, since a file can vanish or change between the
// two. An empty result does not mean success: a network failure or a cancelled upload gives one
// too, as neither is about the file.
QString MCChatSendRules::refusalForUpload(const CLNFileUpload& outcome)
{
    using Failure = CLNFileUpload::Failure;
    switch (outcome.failure) {
    case Failure::Missing:
        return QString::fromUtf8(kMissingRefused);
    case Failure::NotAFile:
        return QString::fromUtf8(kNotAFileRefused);
    case Failure::Unreadable:
        return QString::fromUtf8(kUnreadableRefused);
    case Failure::Empty:
        return QString::fromUtf8(kEmptyRefused);
    case Failure::TooLarge:
        return QString::fromUtf8(kTooLargeRefused);
    case Failure::Changed:
        return QString::fromUtf8(kChangedRefused);
    case Failure::None:
    case Failure::Network:
    case Failure::Cancelled:
        break;
    }
    return {};
}

// Pictures and voice messages go under fixed names, so their local file names are not sent; other
// files keep theirs. The ending alone decides for a picture: "Photo.PNG" becomes image.png,
// "scan.heic" image.jpg.
QString MCChatSendRules::uploadFileName(qint64 mimeType, const QString& localPath)
{
    const QString name = QFileInfo(localPath).fileName();
    if (mimeType == MCMimeType::Image) {
        return name.endsWith(QLatin1String(".png"), Qt::CaseInsensitive) ? QStringLiteral("image.png")
                                                                         : QStringLiteral("image.jpg");
    }
    if (mimeType == MCMimeType::Voice) {
        return QStringLiteral("sound.wav");
    }
    return name;
}

// Only builds the path; nothing is created. Each message has its own folder because the copy
// inside is always called "content".
QString MCChatSendRules::failedUploadCopyPath(const QString& cacheRoot, const QString& msgId)
{
    QString folder = CacheMgr::formatUrlString(msgId);
    // Without a folder name the path would lose its own level, so ids that leave nothing share
    // this one.
    if (folder.isEmpty()) {
        folder = QStringLiteral("unnamed");
    }
    return QDir(cacheRoot).filePath(QStringLiteral("Corvnel_sendfail/%1/content").arg(folder));
}

// Counted in whole seconds from the server's time, and the limit itself is already too late. A
// server time ahead of `now` gives a negative count and still allows it.
bool MCChatSendRules::canRevoke(qint64 sendState, bool outgoing, const QDateTime& serverTime, const QDateTime& now)
{
    return outgoing && sendState == MCSendState::Sent && serverTime.isValid()
        && serverTime.secsTo(now) < kRevokeSeconds;
}

// Builds the menu in a fixed order: resend for a failed message, the entries of its kind, revoke
// last. For a text just sent while forwarding is unavailable that is copy, favourite, delete,
// revoke.
QStringList MCChatSendRules::menuItems(qint64 mimeType, qint64 sendState, bool outgoing, bool whisper,
    FileState file, const QDateTime& serverTime, const QDateTime& now, bool forwardAvailable)
{
    using namespace MCMimeType;
    static const QList<qint64> silent = { VideoCall, AudioCall, GroupSystem, Revoked, Action, NetworkError };
    // These kinds have no menu at all, not even resend after a failure.
    if (silent.contains(mimeType)) {
        return {};
    }
    QStringList items;
    if (sendState == MCSendState::Failed) {
        items << QStringLiteral("重发");
    }
    QStringList kind;
    switch (mimeType) {
    case Text:
    case Link:
        kind = { QStringLiteral("复制"), QStringLiteral("转发"), QStringLiteral("收藏"), QStringLiteral("删除") };
        break;
    case Image:
        kind = { QStringLiteral("复制"), QStringLiteral("保存"), QStringLiteral("转发"), QStringLiteral("收藏"),
            QStringLiteral("删除") };
        break;
    case Voice:
    case Article:
        kind = { QStringLiteral("转发"), QStringLiteral("收藏"), QStringLiteral("删除") };
        break;
    case Location:
    case Vote:
        kind = { QStringLiteral("删除") };
        break;
    case File:
        // While the file is being downloaded its kind offers nothing, not even delete.
        if (file == FileState::Downloading) {
            kind = {};
        } else if (file == FileState::Downloaded) {
            kind = { QStringLiteral("在Finder中显示"), QStringLiteral("保存"), QStringLiteral("转发"),
                QStringLiteral("收藏"), QStringLiteral("删除") };
        } else {
            kind = { QStringLiteral("保存"), QStringLiteral("转发"), QStringLiteral("收藏"), QStringLiteral("删除") };
        }
        break;
    case ShortVideo:
        kind = { QStringLiteral("保存"), QStringLiteral("转发"), QStringLiteral("收藏"), QStringLiteral("删除") };
        break;
    default:
        break;
    }
    // Cuts a whisper message down to delete, whatever its kind offered. A kind with no entries
    // stays empty, and resend is kept, as it is not part of `kind`.
    if (whisper && !kind.isEmpty()) {
        kind = { QStringLiteral("删除") };
    }
    if (!forwardAvailable) {
        kind.removeAll(QStringLiteral("转发"));
    }
    items << kind;
    // Revoke only joins other entries: a message whose menu is empty so far gets none.
    if (!items.isEmpty() && !whisper && canRevoke(sendState, outgoing, serverTime, now)) {
        items << QStringLiteral("撤回");
    }
    return items;
}
