#pragma once

#include "chat/MCChatRow.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTextFormat>

#include <CLNMessage/CLNFileUpload.h>
#include <CLNMessage/MCTextMessageBody.h>
#include <platform/Files.h>

#include <memory>

class QTextCursor;
class QTextDocument;

// One picture or file laid into the message text (pasted, dropped or a finished screenshot):
// an image in the text whose format names the local file it stands for.
namespace MCChatAttachment {
inline constexpr int kPathProperty = QTextFormat::UserProperty + 0x2601;
inline constexpr int kIsPictureProperty = QTextFormat::UserProperty + 0x2602;
// Lays the picture at the path into the text at the cursor (shown scaled down).
void insertPicture(QTextCursor& cursor, const QString& path);
// Lays a file at the path into the text at the cursor (shown as a small card with its name).
void insertFile(QTextCursor& cursor, const QString& path);
} // namespace MCChatAttachment

// A mentioned member's name is shown isolated, in the input and in a shown message, so that a
// direction control in the name cannot reorder the text after it. The isolate marks carry a
// property of their own and come out again before a text is sent, kept as a draft or copied.
namespace MCChatMention {
inline constexpr int kMarkProperty = QTextFormat::UserProperty + 0x2603;
// Replaces the selection with the name between marks; the opening mark keeps whose name it is.
inline constexpr int kEmployIdProperty = QTextFormat::UserProperty + 0x2604;
void insertName(QTextCursor& cursor, const QString& name, const QString& employId = {});
// Isolates each "@name" of a shown message as a whole. `names` are the names a mention there
// can hold (the conversation's members, everyone): after "@" the longest of them that the text
// goes on with is the name, spaces and all; where none fits, the longest name of the directory
// that ends there as a word; else the run up to a space, a line break or a face (what the input
// puts after a picked name). Isolate controls inside a run
// are dropped.
void isolateMentions(QTextDocument& text, const QStringList& names = {});
// A copy of a message's text as a list draws it and measures it: names isolated, no margin,
// laid out `width` wide. One document for both, so a row is as tall as what it draws.
std::unique_ptr<QTextDocument> shownText(const QTextDocument& source, const QStringList& names, double width);
// The same for a line of plain text (a preview, a search row).
QString isolatedMentions(const QString& text, const QStringList& names = {});
// Where each "@name" of a plain text runs, [first, second), the "@" left out.
QList<std::pair<int, int>> mentionRuns(const QString& plain, const QStringList& names = {});
// The names that a mention can hold anywhere: everyone, in the words the input offers.
QStringList everyoneNames();
// The names a message's own mention data gives: each mention's text, and the directory's names
// of the person in both languages where the directory knows them. Any thread.
QStringList namesOf(const QList<MCMention>& mentions);
// Whom the input's text mentions: each name the input laid in (with the person's id), as the
// text now holds it between its marks, in the order of the text; a name the user emptied, and
// one isolated again in a draft taken back (whose person the draft does not say), are left out.
QList<MCMention> mentionsIn(const QTextDocument& input);
// Each paragraph takes its direction from its words outside the isolated names (a paragraph
// with none there is left to its own first letter). A paragraph's format names a direction only
// where Qt's own reading differs. Answers whether a paragraph changed.
bool directParagraphs(QTextDocument& text);
// Whether the character at `position` is one of our marks.
bool isMarkAt(const QTextDocument& text, int position);
// Keeps the input's names whole after an edit that began at `changedAt`: a closing mark left
// alone is taken out, a name whose closing mark went closes where the edit was (else at its
// paragraph's end), a name emptied loses both marks, and each paragraph takes its direction
// as `directParagraphs` says, an "@name" typed without picking (one of `names`, else as
// `isolateMentions` reads it) counting as a name too. What changes joins the edit's undo step,
// which must be an edit block for the two to be undone as one; where nothing needs mending the
// undo stack is left alone. Answers whether anything changed.
bool keepNamesWhole(QTextDocument& input, int changedAt, const QStringList& names = {});
// Takes our marks out; isolate controls the text itself holds stay.
void removeMarks(QTextDocument& text);
std::unique_ptr<QTextDocument> withoutMarks(const QTextDocument& text);
} // namespace MCChatMention

// What a message text turns into when it is sent: every picture and file in it, one message
// each in their order, then the remaining text (faces kept) as the last message.
struct MCChatSendPiece {
    enum class Kind { Image, File, Text };
    Kind kind = Kind::Text;
    QString path; // pictures and files
    std::shared_ptr<QTextDocument> text; // the text
};

struct MCChatSplit {
    QList<MCChatSendPiece> pieces;
    bool refusedFolder = false; // a folder or a symbolic link was left out
};

// The pure rules of sending, the input bar and the message menu. Any thread.
class MCChatSendRules {
public:
    MCChatSendRules() = delete;

    // The text the user typed that sends the debug report instead (lower case, private chats).
    static constexpr char kDiagnosticsTrigger[] = "*#trace bundle";
    static bool isDiagnosticsTrigger(const QString& plainText, qint64 chatType);

    static MCChatSplit splitRichText(const QTextDocument& input);

    // The input bar's checks, in order: blank (a picture counts as content), the link, the
    // length (each picture or face counts as one character). Empty: the text may go; null
    // text: refused without a word (nothing typed).
    static constexpr int kMaxTextLength = 5000;
    static QString refusalForInput(const QTextDocument& input, bool linkConnected);
    // Characters of the input as the limit counts them.
    static int inputLength(const QTextDocument& input);

    // Files larger than this are not sent (the upload would run for a very long time).
    static constexpr qint64 kMaxFileBytes = qint64(1) << 30;
    // The limit in force: kMaxFileBytes, unless a test set a smaller one (0 restores it).
    static qint64 maxFileBytes();
    static void setMaxFileBytesForTests(qint64 bytes);
    // The refusal of a file to send (empty: it may go): a folder, no ordinary file, an empty,
    // missing or unreadable file, one over the size limit. A link counts as what it names.
    // When it may go, `identity` (optional) is set to the file's as it was looked at.
    static QString refusalForFile(const QString& path, corvanel::files::FileIdentity* identity = nullptr);
    // Why a file's upload failed, as the chat tells it; empty when the file itself is not why
    // (the server or the network, a cancel).
    static QString refusalForUpload(const CLNFileUpload& outcome);

    // The name the upload carries: pictures "image.png" / "image.jpg", voice "sound.wav",
    // files their own name.
    static QString uploadFileName(qint64 mimeType, const QString& localPath);
    // Where a failed upload keeps its copy: a folder of its own per message under `cacheRoot`,
    // the message id reduced to a safe name, the copy always named "content".
    static QString failedUploadCopyPath(const QString& cacheRoot, const QString& msgId);

    // ---- the message menu ------------------------------------------------------------------
    enum class FileState { NotFile, Downloading, Downloaded, NotDownloaded };
    // Item titles of the message's menu, in order (the Chinese titles of the menu).
    // `forwardAvailable`: the contact picker is there to pick whom to forward to.
    static QStringList menuItems(qint64 mimeType, qint64 sendState, bool outgoing, bool whisper,
        FileState file, const QDateTime& serverTime, const QDateTime& now, bool forwardAvailable = true);
    // A message the user sent, confirmed by the server, less than 180 s ago.
    static constexpr qint64 kRevokeSeconds = 180;
    static bool canRevoke(qint64 sendState, bool outgoing, const QDateTime& serverTime, const QDateTime& now);
};
