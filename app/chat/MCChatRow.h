#pragma once

#include <CLNMessage/MCMessage.h>
#include <CLNMessage/MCTextMessageBody.h>

#include <QDateTime>
#include <QHash>
#include <QMetaType>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <memory>

// The cell kinds of the chat table: one delegate per kind, both directions.
enum class MCChatCellKind {
    None, // kinds 5, 6 and unknown ones: an empty row
    Text,
    Image,
    Voice,
    Agora,
    Article,
    GPS,
    URL,
    GroupSystem,
    File,
    Vote,
    Unsupported,
    Revoke,
    ShortVideo,
    NetworkError,
};

// One message as the chat table draws it: a plain copy taken off the GUI thread when the
// conversation is (re)loaded, so painting never reads a message that the send path changes.
// `message` and `body` are kept for the actions a click starts (download, play, preview) and
// for measuring text documents on the GUI thread; painting reads only the plain fields.
struct MCUnsavedGap;

struct MCChatRow {
    QString msgId; // the server id as text, else the mark id: the key of every per-message cache
    qint64 mimeType = 0;
    qint64 direction = 0;
    qint64 chatType = 0;
    qint64 sendState = 0;
    qint64 remoteUnread = -1;
    bool isSecret = false;
    bool deleted = false;
    double snapBegin = 0; // seconds since 1970; 0: the burn countdown has not started
    QDateTime serverTime;
    QString from;
    QString to;
    QString senderName; // received group messages only
    QUrl avatarURL;
    bool systemAvatar = false; // from the "system" sender: our own reminder picture

    // content, by kind
    QString text; // text, group system, revoke notice, vote, link text, unsupported
    bool thirdParty = false; // an external-app text: clicks act on the cell
    QStringList mentionNames; // texts with "@": the names a mention in them can hold
    QString title; // article title, link title
    QString subtitle; // article summary
    QUrl url; // link, article web link
    QUrl imageURL; // article cover, short-video preview, static map
    double duration = 0; // voice, short video, call
    bool neverPlayed = false;
    bool videoCall = false;
    QSizeF mediaSize; // picture or short-video preview size
    qint64 fileLength = 0;
    QString fileName;
    QString fileSize;
    QString fileIcon;
    QString address;
    MCCoordinate gps;

    MCMessagePtr message;
    MCMessageBodyPtr body;

    MCChatCellKind cellKind() const;
    bool outgoing() const { return direction == MCDirection::Outgoing; }

    // A copy of what the table shows of a message. `names` caches directory names by sender id
    // for one snapshot (a conversation repeats its senders). Any thread.
    static MCChatRow fromMessage(const MCMessagePtr& message, QHash<QString, QString>* names = nullptr);
    // The row that stands where received messages were never stored (MCUnsavedMessages): a
    // notice that says so and that the history panel has them. It has no message.
    static MCChatRow unsavedMarker(const MCUnsavedGap& gap);
    static QString unsavedMarkerText();
    bool isUnsavedMarker() const { return !message && msgId.startsWith(QLatin1String("unsaved:")); }
    // The names a mention in a message of that conversation can hold: everyone, the members of
    // a group (`to`), the two people of a private chat; in both languages. Any thread (it reads
    // the directory and the stored group). `mentions`: whom the message says it mentions; their
    // names count whether or not the group's members are known yet.
    static QStringList mentionNamesOf(qint64 chatType, const QString& from, const QString& to,
        QHash<QString, QString>* names = nullptr, const QList<MCMention>& mentions = {});
};
Q_DECLARE_METATYPE(const MCChatRow*)

// The read-state label beside a message's content.
struct MCReadStateLabel {
    bool visible = false;
    QString text;
    QString colorHex;
    bool clickable = false; // a click opens the list of group members who have not read it
    bool countdown = false; // the text is a whisper countdown
};

// The pure rules of the chat table: row arithmetic, identifiers, separators, heights that need
// no measuring, the read-state label and the whisper countdown. Any thread.
class MCChatRules {
public:
    MCChatRules() = delete;

    // Rows: 0 is "load more" (or "no data"); message i owns row 2i + 1 (its time separator) and
    // row 2i + 2 (its cell).
    static int rowCountForMessages(int messages) { return 2 * messages + 1; }
    static int messageIndexForRow(int row) { return row > 0 ? (row - 1) / 2 : -1; }
    static bool isSeparatorRow(int row) { return row > 0 && row % 2 == 1; }
    static int separatorRowOf(int message) { return 2 * message + 1; }
    static int cellRowOf(int message) { return 2 * message + 2; }

    // The first message's separator always shows; a later one only from 180 s after the
    // previous message.
    static constexpr qint64 kSeparatorGapSeconds = 180;
    static bool separatorShows(const QDateTime& previous, const QDateTime& time);

    static MCChatCellKind cellKindFor(qint64 mimeType);
    // "cellTextSend", "cellTextRec", ...; empty for kinds without a cell.
    static QString cellIdentifier(qint64 mimeType, qint64 direction);

    static constexpr int kSeparatorHeight = 20;
    // The height of a row whose kind needs no measuring, else a first guess for a row not yet
    // measured (the table measures rows as they come into view).
    static int estimatedHeight(const MCChatRow& row);

    // Whisper messages burn 30 s after their countdown started.
    static constexpr int kBurnSeconds = 30;
    static int countdownRemaining(double beginSeconds, double nowSeconds);
    // Whether the countdown of this row starts now (received: only while the application is
    // active; sent: once the peer has read it).
    static bool countdownStartsNow(const MCChatRow& row, bool applicationActive);
    static MCReadStateLabel readStateLabel(const MCChatRow& row, double nowSeconds, bool applicationActive);
    // Whether the row's countdown has run out (the message must be deleted).
    static bool burnt(const MCChatRow& row, double nowSeconds);

    // The sender's name above a received group message; empty: hidden.
    static QString senderNameShown(const MCChatRow& row);

    // The bubble of a voice message: 50 points, growing to 250 at one minute.
    static double voiceBubbleWidth(double durationSeconds);
    // A picture's size on screen in a table of that width.
    static QSizeF pictureDisplaySize(const QSizeF& imageSize, double tableWidth);
    // The thumbnail size a picture or short-video body asks for; empty for other kinds.
    static QSizeF thumbSize(const MCChatRow& row);
    // The line under a short video: "m:ss".
    static QString videoLengthText(double durationSeconds);
};
