#include "chat/MCChatTextView.h"

#include "chat/MCChatOutbox.h"
#include "chat/MCChatSendRules.h"

#include "shell/AppNotifications.h"
#include "shell/IsolatedText.h"
#include "shell/PictureDecoder.h"

#include <CLNCommon/CLNCommonConfig.h>
#include <CLNMessage/CLNMessageUICommon.h>
#include <CLNMessage/RichTextUtil.h>
#include <platform/Dispatch.h>
#include <platform/Files.h>
#include <platform/NotificationCenter.h>
#include <platform/PictureFormat.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QPointer>
#include <QUuid>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMimeData>
#include <QScopedValueRollback>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>

#include <algorithm>
#include <optional>

TextViewWithFocusEvent::TextViewWithFocusEvent(QWidget* parent)
    : QTextEdit(parent)
{
}

void TextViewWithFocusEvent::focusInEvent(QFocusEvent* event)
{
    QTextEdit::focusInEvent(event);
    corvanel::NotificationCenter::defaultCenter().post(kNotifyTextViewGetFocus);
}

void TextViewWithFocusEvent::mousePressEvent(QMouseEvent* event)
{
    QTextEdit::mousePressEvent(event);
    corvanel::NotificationCenter::defaultCenter().post(kNotifyTextViewGetFocus);
}

TextViewWithEmojiCopyPaste::TextViewWithEmojiCopyPaste(QWidget* parent)
    : TextViewWithFocusEvent(parent)
{
}

QMimeData* TextViewWithEmojiCopyPaste::createMimeDataFromSelection() const
{
    // Only plain text leaves: faces as their codes.
    QTextDocument selection;
    QTextCursor(&selection).insertFragment(textCursor().selection());
    MCChatMention::removeMarks(selection);
    auto* data = new QMimeData;
    data->setText(RichTextUtil::stringFromAttributedString(selection));
    return data;
}

bool TextViewWithEmojiCopyPaste::canInsertFromMimeData(const QMimeData* source) const
{
    return source->hasText();
}

void TextViewWithEmojiCopyPaste::insertFromMimeData(const QMimeData* source)
{
    if (!source->hasText()) {
        return;
    }
    const std::unique_ptr<QTextDocument> pasted = RichTextUtil::text2attrText(source->text());
    QTextCursor cursor = textCursor();
    RichTextUtil::insertAttrText(*pasted, cursor);
    setTextCursor(cursor);
}

QVariant TextViewWithEmojiCopyPaste::loadResource(int type, const QUrl& name)
{
    // Our faces only; nothing is fetched from anywhere else.
    if (type == QTextDocument::ImageResource && name.scheme().isEmpty()) {
        const QString file = RichTextUtil::imgFileNameForText(QFileInfo(name.path()).completeBaseName());
        if (!file.isEmpty()) {
            return CLNMessageUICommon::imageNamed(file);
        }
    }
    return {};
}

MCChatTextView::MCChatTextView(QWidget* parent)
    : TextViewWithEmojiCopyPaste(parent)
{
    setAcceptRichText(false);
    m_mentionNames = MCChatMention::everyoneNames();
    // A picked name stays one isolated run whatever is typed, pasted, cut or undone around it,
    // and each paragraph reads in the direction of the words outside the names.
    connect(document(), &QTextDocument::contentsChange, this, [this](int from, int, int) { m_changedAt = from; });
    connect(document(), &QTextDocument::undoCommandAdded, this, [this] { m_stepAdded = true; });
    connect(document(), &QTextDocument::contentsChanged, this, &MCChatTextView::keepNamesWhole);
}

void MCChatTextView::setAllMembers(const QList<EmployEntityPtr>& members)
{
    m_allMembers = members;
    m_mentionNames = MCChatMention::everyoneNames();
    for (const EmployEntityPtr& member : members) {
        if (member) {
            m_mentionNames.append(member->name());
        }
    }
    m_mentionNames.removeDuplicates();
}

void MCChatTextView::keepNamesWhole()
{
    if (m_keeping) {
        return;
    }
    const QScopedValueRollback<bool> keeping(m_keeping, true);
    QTextDocument* text = document();
    // An undo or redo brings back a state that was whole when it was left; mending it would
    // push a step of its own and clear what there is to redo. Neither adds a step: an undo
    // goes back and leaves something to redo, a redo goes forward. (An edit that goes forward
    // adds a step; one merged into the last step stays where it is; clearing the text goes
    // back with nothing to redo.)
    const int undoSteps = text->availableUndoSteps();
    const bool undoOrRedo = !m_stepAdded
        && ((undoSteps < m_undoSteps && text->isRedoAvailable()) || undoSteps > m_undoSteps);
    if (!undoOrRedo) {
        MCChatMention::keepNamesWhole(*text, m_changedAt, m_mentionNames);
    }
    m_undoSteps = text->availableUndoSteps();
    m_stepAdded = false;
}

bool MCChatTextView::mayMend(const QString& typed) const
{
    // What an edit at the caret can touch: the selection's paragraphs and those beside them,
    // which Backspace or Delete may join to them.
    const QTextCursor cursor = textCursor();
    QTextBlock first = document()->findBlock(cursor.selectionStart());
    QTextBlock last = document()->findBlock(cursor.selectionEnd());
    first = first.previous().isValid() ? first.previous() : first;
    last = last.next().isValid() ? last.next() : last;
    QString touched = typed;
    for (QTextBlock block = first; block.isValid() && block.position() <= last.position();
         block = block.next()) {
        touched += block.text();
    }
    return std::any_of(touched.cbegin(), touched.cend(),
        [](QChar c) { return c == QLatin1Char('@') || IsolatedText::isIsolateControl(c); });
}

bool MCChatTextView::deleteAcrossMark(bool backwards)
{
    QTextCursor cursor = textCursor();
    if (cursor.hasSelection()) {
        return false;
    }
    const int caret = cursor.position();
    QTextCursor kept = cursor; // follows the edits: where the caret stays
    int at = caret;
    if (backwards) {
        while (at > 0 && MCChatMention::isMarkAt(*document(), at - 1)) {
            --at;
        }
        if (at == caret || at == 0) {
            return false;
        }
        cursor.setPosition(at);
        cursor.deletePreviousChar();
    } else {
        while (MCChatMention::isMarkAt(*document(), at)) {
            ++at;
        }
        if (at == caret || at >= document()->characterCount() - 1) {
            return false;
        }
        cursor.setPosition(at);
        cursor.deleteChar();
    }
    setTextCursor(kept);
    return true;
}

int MCChatTextView::atPosition() const
{
    const int caret = textCursor().selectionStart();
    return toPlainText().left(caret).lastIndexOf(QLatin1Char('@'));
}

QString MCChatTextView::findSuggestionKeyword() const
{
    if (m_allMembers.isEmpty()) {
        return {};
    }
    const int at = atPosition();
    if (at < 0) {
        return {};
    }
    const int caret = textCursor().selectionStart();
    const QString keyword = toPlainText().mid(at + 1, caret - at - 1);
    if (keyword.contains(QLatin1Char(' ')) || keyword.contains(QLatin1Char('\n')) || keyword.contains(QChar(0x2029))) {
        return {};
    }
    return keyword.isNull() ? QStringLiteral("") : keyword;
}

QList<EmployEntityPtr> MCChatTextView::searchMatchedAtWithKeyword(
    const QList<EmployEntityPtr>& members, const QString& keyword, const QString& selfId)
{
    QList<QPair<qsizetype, EmployEntityPtr>> matched;
    for (const EmployEntityPtr& member : members) {
        if (!member || member->employId() == selfId) {
            continue;
        }
        const qsizetype at = keyword.isEmpty() ? 0 : member->name().indexOf(keyword, 0, Qt::CaseInsensitive);
        if (at >= 0) {
            matched.append({ at, member });
        }
    }
    std::stable_sort(matched.begin(), matched.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    QList<EmployEntityPtr> out;
    for (const auto& m : matched) {
        out.append(m.second);
    }
    if (!out.isEmpty()) {
        out.append(EmployEntity::employWithId(QStringLiteral("ALL"),
            QCoreApplication::translate("MCChatTextView", "全体成员"), QString(), QString(), QString()));
    }
    return out;
}

void MCChatTextView::atEmploy(const EmployEntityPtr& employ)
{
    const int at = atPosition();
    if (!employ || at < 0) {
        return;
    }
    QTextCursor cursor = textCursor();
    const int caret = cursor.selectionStart();
    // Picking is one undo step: the name, its marks and the space after it.
    cursor.beginEditBlock();
    cursor.setPosition(at + 1);
    cursor.setPosition(caret, QTextCursor::KeepAnchor);
    MCChatMention::insertName(cursor, employ->name(), employ->employId());
    cursor.insertText(QStringLiteral(" "));
    cursor.endEditBlock();
    setTextCursor(cursor);
}

void MCChatTextView::keyPressEvent(QKeyEvent* event)
{
    const bool wasEmpty = document()->isEmpty();
    const bool plainDelete = event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier;
    // Typing merges into one undo step as Qt groups it; an edit the names may have to be mended
    // after is an edit block of its own, which the mend joins, so one undo takes back both.
    const bool typing
        = !event->text().isEmpty() && !(event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier));
    const bool edits = typing || event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Delete;
    const bool fold = edits && mayMend(event->text());
    QTextCursor step = textCursor();
    if (fold) {
        step.beginEditBlock();
    }
    if (!(plainDelete && (event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Delete)
            && deleteAcrossMark(event->key() == Qt::Key_Backspace))) {
        TextViewWithEmojiCopyPaste::keyPressEvent(event);
    }
    if (fold) {
        step.endEditBlock();
    }
    auto& center = corvanel::NotificationCenter::defaultCenter();
    const int key = event->key();
    if (key == Qt::Key_Escape) {
        center.post(kNotifyEscKeyPressed);
    }
    if ((key == Qt::Key_Up || key == Qt::Key_Down) && wasEmpty) {
        center.post(kNotifyUpAndDownKeyInTextView, { { kNotifyKeyEvent, key } });
    }
    if (key == Qt::Key_Up || key == Qt::Key_Down) {
        return; // the input bar moves in the list
    }
    if (key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Escape || atPosition() < 0) {
        emit suggestionsChanged({});
        return;
    }
    const QString keyword = findSuggestionKeyword();
    if (keyword.isNull()) {
        emit suggestionsChanged({});
        return;
    }
    emit suggestionsChanged(searchMatchedAtWithKeyword(m_allMembers, keyword, CLNCommonConfig::currentUserId()));
}

namespace {

// The kind of picture file the clipboard holds (its type, a file name's suffix), if any.
std::optional<std::pair<const char*, const char*>> pictureFile(const QMimeData* source)
{
    static const std::pair<const char*, const char*> kFiles[] = {
        { "image/png", "png" }, { "image/jpeg", "jpg" }, { "image/gif", "gif" }, { "image/bmp", "bmp" } };
    for (const auto& file : kFiles) {
        if (source->hasFormat(QLatin1String(file.first))) {
            return file;
        }
    }
    return std::nullopt;
}

} // namespace

bool MCChatTextView::canInsertFromMimeData(const QMimeData* source) const
{
    return source->hasImage() || pictureFile(source) || source->hasUrls()
        || TextViewWithEmojiCopyPaste::canInsertFromMimeData(source);
}

void MCChatTextView::insertFromMimeData(const QMimeData* source)
{
    // Whatever it lays in is one undo step.
    QTextCursor step = textCursor();
    step.beginEditBlock();
    insertPasted(source);
    step.endEditBlock();
}

void MCChatTextView::insertPasted(const QMimeData* source)
{
    QStringList files;
    for (const QUrl& url : source->urls()) {
        if (url.isLocalFile()) {
            files.append(url.toLocalFile());
        }
    }
    if (!files.isEmpty()) {
        QTextCursor cursor = textCursor();
        for (const QString& file : files) {
            static const QStringList pictures = { QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("jpeg"),
                QStringLiteral("gif"), QStringLiteral("bmp") };
            const QFileInfo info(file);
            if (info.isFile() && pictures.contains(info.suffix().toLower())) {
                MCChatAttachment::insertPicture(cursor, file);
            } else {
                MCChatAttachment::insertFile(cursor, file);
            }
        }
        setTextCursor(cursor);
        return;
    }
    if (source->hasImage() || pictureFile(source)) {
        pastePicture(source);
        return;
    }
    TextViewWithEmojiCopyPaste::insertFromMimeData(source);
}

void MCChatTextView::pastePicture(const QMimeData* source)
{
    // Another program's picture comes as a file's bytes, written as they are; a picture of this
    // program's own (a screenshot) is encoded. Either way on a picture worker: a pasted photo
    // takes seconds to encode, and the input goes on taking keys meanwhile.
    QByteArray bytes;
    QString suffix = QStringLiteral("png");
    if (const auto file = pictureFile(source)) {
        bytes = source->data(QLatin1String(file->first));
        suffix = QLatin1String(file->second);
    }
    // A picture of our own is no decode: the clipboard holds it as it is.
    const QImage image = bytes.isEmpty() ? qvariant_cast<QImage>(source->imageData()) : QImage();
    if (bytes.isEmpty() && image.isNull()) {
        return;
    }
    const QString root = MCChatOutbox::cacheRoot();
    if (root.isEmpty()) {
        return; // nobody logged in
    }
    // The picture goes where it was pasted, before whatever is typed there meanwhile.
    QTextCursor place = textCursor();
    place.removeSelectedText();
    setTextCursor(place);
    place.setKeepPositionOnInsert(true);
    const int id = ++m_lastPaste;
    m_pastes.insert(id, place);
    // Our own name in our own folder: nothing of the clipboard chooses where it goes.
    const QString path = QDir(root).filePath(QStringLiteral("Paste_%1.%2").arg(QUuid::createUuid().toString(QUuid::WithoutBraces), suffix));
    QPointer<MCChatTextView> self(this);
    corvanel::Dispatch::pictures([self, id, path, bytes, image] {
        bool written = false;
        QDir().mkpath(QFileInfo(path).absolutePath());
        if (!bytes.isEmpty()) {
            // Read by the reader its first bytes name, whatever type the other program gave it:
            // none is chosen by the data, and a vector document is no picture.
            const QByteArray format = corvanel::pictures::readerNameOf(bytes);
            QBuffer buffer;
            buffer.setData(bytes);
            buffer.open(QIODevice::ReadOnly);
            QImageReader reader(&buffer, format);
            reader.setAutoDetectImageFormat(false);
            written = !format.isEmpty() && !reader.size().isEmpty() && PictureDecoder::isWhole(bytes)
                && corvanel::files::writeAtomically(path, bytes);
        } else {
            QByteArray encoded;
            QBuffer buffer(&encoded);
            buffer.open(QIODevice::WriteOnly);
            QImageWriter writer(&buffer, "png");
            writer.setQuality(80); // a quick deflate: the file is ours only until the picture is sent
            written = writer.write(image) && corvanel::files::writeAtomically(path, encoded);
        }
        corvanel::Dispatch::main([self, id, path, written] {
            if (!self) {
                QFile::remove(path); // the input went meanwhile
                return;
            }
            self->pastedPictureWritten(id, written ? path : QString());
        });
    });
}

void MCChatTextView::pastedPictureWritten(int id, const QString& path)
{
    QTextCursor place = m_pastes.take(id);
    if (path.isEmpty()) {
        return;
    }
    if (place.isNull() || place.document() != document()) {
        QFile::remove(path);
        return;
    }
    // Text typed at the place pushed its anchor on, not its position: the place is the position.
    place.clearSelection();
    place.setKeepPositionOnInsert(false);
    // One undo step of its own; the caret stays where the user has it.
    place.beginEditBlock();
    MCChatAttachment::insertPicture(place, path);
    place.endEditBlock();
}
