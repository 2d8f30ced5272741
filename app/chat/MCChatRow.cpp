/*
 * Flattens stored messages into the rows a chat table draws, and holds the display rules those
 * rows are judged by. fromMessage copies the message's state, resolves avatar and sender, then
 * fills the fields its cell kind needs; a cache of names passed in spares repeated look-ups within
 * one snapshot. The rules lead from a mime type to a cell kind and on to a cell identifier, and
 * work out heights, widths, read labels and the countdown of secret messages from the row and the
 * times passed in, without reading a clock themselves.
 */
#include "chat/MCChatRow.h"

#include "chat/MCChatSendRules.h"
#include "chat/MCDialogListModel.h"

#include "shell/IsolatedText.h"

#include <CLNContact/C2Biz.h>
#include <CLNContact/EmployEntity.h>
#include <CLNMessage/MCChatBiz.h>
#include <CLNMessage/MCFileMessageBody.h>
#include <CLNMessage/MCGroupBiz.h>
#include <CLNMessage/MCUnsavedMessages.h>
#include <CLNMessage/PABiz.h>
#include <CLNMessage/PAPublicAccount.h>

#include <QCoreApplication>

#include <algorithm>
#include <cmath>

namespace {

// Texts are looked up under this fixed context, so their translations must be filed under it; a
// text without one comes back as written.
QString tr(const char* text)
{
    return QCoreApplication::translate("MCAbstractTableCellView", text);
}

// Falls back to the id itself when the directory gives no person, and caches that answer too. Ids
// are stored here as bare keys; the other entries of the same hash begin with a control character
// to stay apart from them.
QString directoryName(const QString& employId, QHash<QString, QString>* names)
{
    if (names) {
        const auto it = names->constFind(employId);
        if (it != names->cend()) {
            return *it;
        }
    }
    const EmployEntityPtr employ = C2Biz::findEmployByIdNullSafe(employId);
    const QString name = employ ? employ->name() : employId;
    if (names) {
        names->insert(employId, name);
    }
    return name;
}

// The names of a group's members as the client has them stored, for its notices; cached in
// `names` for one snapshot.
QStringList groupMemberNames(const QString& groupId, QHash<QString, QString>* names)
{
    // A group and a person may have the same id: without the prefix, group 42 would find the name
    // cached for person 42.
    const QString key = QStringLiteral("\x02") + groupId;
    if (names && names->contains(key)) {
        // The list is kept as one string joined with the control character 0x1F. Skipping empty
        // parts makes a cached empty list come back empty, not as a list of one empty name.
        return names->value(key).split(QChar(0x1F), Qt::SkipEmptyParts);
    }
    QStringList found;
    bool ok = false;
    // An id that is no number leaves `ok` false and no group is looked up; the empty result is
    // cached like any other.
    const qint32 id = groupId.toInt(&ok);
    if (const ChatGroupEntityPtr group = ok ? MCGroupBiz::findGroupFromDBWithGroupId(id) : nullptr) {
        for (const auto& list : { group->admins(), group->members() }) {
            for (const EmployEntityPtr& member : list) {
                if (!member) {
                    continue;
                }
                // A member's name in either language: the sender's client wrote the one of its own.
                for (const QString& name : { member->name(), member->nameChn(), member->nameEng() }) {
                    if (!name.isEmpty() && !found.contains(name)) {
                        found.append(name);
                    }
                }
            }
        }
    }
    if (names) {
        names->insert(key, found.join(QChar(0x1F)));
    }
    return found;
}

// The names of a person in both languages.
QStringList namesOfEmploy(const QString& employId)
{
    const EmployEntityPtr employ = C2Biz::findEmployByIdNullSafe(employId);
    if (!employ) {
        return {};
    }
    QStringList names { employ->name(), employ->nameChn(), employ->nameEng() };
    // Qt compares a null string equal to an empty one, so this drops every empty name, such as a
    // missing English one.
    names.removeAll(QString());
    names.removeDuplicates();
    return names;
}

// Picks the source by chat type: the directory for people, the account's icon for service accounts
// and type 7, and for the rest the address the message itself carries. A person or account that is
// not found gives an empty URL.
QUrl avatarOf(const MCMessage& message)
{
    switch (message.chatType()) {
    case MCChatType::Private:
    case MCChatType::Group: {
        const EmployEntityPtr employ = C2Biz::findEmployByIdNullSafe(message.from());
        return employ ? employ->url4Avatar() : QUrl();
    }
    case MCChatType::ServiceAccount:
    case 7: {
        const PAPublicAccountPtr account = PABiz::findAccountById(message.from());
        return account ? account->iconURL : QUrl();
    }
    default:
        return QUrl(message.senderPic());
    }
}

} // namespace

// Collects the names an @ in the text may refer to: those meaning everyone and those in the
// message's own mentions, then a group's stored members or both sides of a private chat. In a
// group chat `to` is the group's id. Other chat types get only the first two sources.
QStringList MCChatRow::mentionNamesOf(
    qint64 chatType, const QString& from, const QString& to, QHash<QString, QString>* names, const QList<MCMention>& mentions)
{
    QStringList found = MCChatMention::everyoneNames() + MCChatMention::namesOf(mentions);
    if (chatType == MCChatType::Group) {
        found += groupMemberNames(to, names);
    } else if (chatType == MCChatType::Private) {
        found += namesOfEmploy(from);
        found += namesOfEmploy(to);
    }
    found.removeDuplicates();
    return found;
}

QString MCChatRow::unsavedMarkerText()
{
    // No count: messages the link had not read yet when it closed were lost with the held ones,
    // and the record cannot know how many.
    return QCoreApplication::translate("MCChatDialogVC", "此处有消息因磁盘已满未能保存，可在“历史消息”中查看");
}

// A row with no message or body behind it, which its mime type shows as a group notice. The id is
// built from the gap's first message, so the same gap keeps the same id in each snapshot, and the
// prefix sets it apart from that message's own row.
MCChatRow MCChatRow::unsavedMarker(const MCUnsavedGap& gap)
{
    MCChatRow row;
    row.msgId = QStringLiteral("unsaved:") + gap.firstMsgId;
    row.mimeType = MCMimeType::GroupSystem;
    row.direction = MCDirection::Incoming;
    row.serverTime = gap.first;
    row.text = unsavedMarkerText();
    return row;
}

MCChatCellKind MCChatRow::cellKind() const
{
    return MCChatRules::cellKindFor(mimeType);
}

// `message` must not be null. `names` may be null; the directory is then asked anew for each row.
MCChatRow MCChatRow::fromMessage(const MCMessagePtr& message, QHash<QString, QString>* names)
{
    MCChatRow row;
    row.message = message;
    row.body = message->body();
    row.msgId = message->msgIdString();
    // A row needs a key of its own: a message whose id is empty goes by its mark id.
    if (row.msgId.isEmpty()) {
        row.msgId = message->markId();
    }
    row.mimeType = message->mimeType();
    row.direction = message->direction();
    row.chatType = message->chatType();
    row.sendState = message->msgSendState();
    row.remoteUnread = message->remoteUnread();
    row.isSecret = message->isSecret();
    row.deleted = message->deleted();
    row.snapBegin = message->localSnapBeginTime();
    row.serverTime = message->serverTime();
    row.from = message->from();
    row.to = message->to();
    // A network error row needs only the state copied above, so no avatar, sender or body field is
    // looked up for it.
    if (row.mimeType == MCMimeType::NetworkError) {
        return row;
    }
    row.systemAvatar = row.from == GroupKey_System;
    // Notices and revoked messages get no avatar URL, so no look-up is spent on them; a message
    // from "system" is told by its flag instead.
    if (!row.systemAvatar && row.cellKind() != MCChatCellKind::GroupSystem && row.cellKind() != MCChatCellKind::Revoke) {
        // A conversation repeats its senders: one directory look-up per sender and snapshot.
        const QString key = QStringLiteral("\x01%1/%2").arg(row.chatType).arg(row.from);
        // The key holds the chat type because avatarOf picks its source by it. Without a cache
        // `known` is a default iterator that must not be compared, which is why the next test asks
        // for `names` first.
        const auto known = names ? names->constFind(key) : QHash<QString, QString>::const_iterator();
        if (names && known != names->cend()) {
            row.avatarURL = QUrl(*known);
        } else {
            row.avatarURL = avatarOf(*message);
            const qint64 t = row.chatType;
            // Only avatars looked up by the sender's id are cached. For other chat types the
            // picture comes from the message itself, and two messages of one sender may carry
            // different ones.
            if (names && (t == MCChatType::Private || t == MCChatType::Group || t == MCChatType::ServiceAccount || t == 7)) {
                names->insert(key, row.avatarURL.toString());
            }
        }
    }
    if (row.chatType == MCChatType::Group && row.direction != MCDirection::Outgoing) {
        row.senderName = directoryName(row.from, names);
    }

    const MCMessageBodyPtr body = row.body;
    // The kind follows from the mime type, while the body is an object of its own: each cast
    // checks that the two match. If they do not, the row keeps its defaults for that kind's
    // fields.
    switch (row.cellKind()) {
    case MCChatCellKind::Text:
        if (const auto text = std::dynamic_pointer_cast<MCTextMessageBody>(body)) {
            row.text = text->stringText();
            row.thirdParty = std::dynamic_pointer_cast<MC3rdPartyMessageBody>(body) != nullptr;
            // In a group, collecting the names walks all admins and members, so it is done only
            // for a text that holds an @.
            if (row.text.contains(QLatin1Char('@'))) {
                row.mentionNames = mentionNamesOf(row.chatType, row.from, row.to, names, text->mentions());
            }
        }
        break;
    case MCChatCellKind::GroupSystem:
        if (const auto text = std::dynamic_pointer_cast<MCTextMessageBody>(body)) {
            row.text = row.chatType == MCChatType::Group
                ? IsolatedText::withNamesIsolated(text->stringText(), groupMemberNames(row.to, names))
                : text->stringText();
            row.thirdParty = std::dynamic_pointer_cast<MC3rdPartyMessageBody>(body) != nullptr;
        }
        break;
    case MCChatCellKind::Image:
        if (const auto image = std::dynamic_pointer_cast<MCImageMessageBody>(body)) {
            row.mediaSize = image->imageSize();
            row.fileLength = image->fileLength();
        }
        break;
    case MCChatCellKind::Voice:
        if (const auto voice = std::dynamic_pointer_cast<MCVoiceMessageBody>(body)) {
            row.duration = voice->duration();
            row.neverPlayed = voice->neverPlayed();
        }
        break;
    case MCChatCellKind::Agora:
        if (const auto call = std::dynamic_pointer_cast<MCAgoraAbstractMessageBody>(body)) {
            // Duration and text come from what the call bodies share; only a video body sets the
            // flag, so an audio call leaves it off.
            row.videoCall = std::dynamic_pointer_cast<MCAgoraVideoMessageBody>(body) != nullptr;
            row.duration = call->duration();
            row.text = call->description();
        }
        break;
    case MCChatCellKind::Article:
        if (const auto article = std::dynamic_pointer_cast<MCArticleMessageBody>(body)) {
            row.title = article->title();
            row.subtitle = article->subtitle();
            row.imageURL = article->imageURL();
            row.url = article->webLink();
        }
        break;
    case MCChatCellKind::GPS:
        if (const auto gps = std::dynamic_pointer_cast<MCGPSMessageBody>(body)) {
            row.address = gps->address();
            row.gps = gps->gps();
            // A static map only where a map service is configured (empty otherwise).
            row.imageURL = gps->url4baiduMap(QSizeF(240, 180));
        }
        break;
    case MCChatCellKind::URL:
        if (const auto link = std::dynamic_pointer_cast<MCURLMessageBody>(body)) {
            row.url = link->url();
            row.text = link->stringText();
        }
        break;
    case MCChatCellKind::File:
        if (const auto file = std::dynamic_pointer_cast<MCFileMessageBody>(body)) {
            row.fileName = file->displayName();
            row.fileSize = file->displayFileSize();
            row.fileIcon = file->displayFileIconImageName();
            row.fileLength = file->fileLength();
        }
        break;
    case MCChatCellKind::Vote:
        if (const auto vote = std::dynamic_pointer_cast<MCVoteMessageBody>(body)) {
            row.text = vote->voteContent();
        }
        break;
    case MCChatCellKind::Revoke:
        // Made from the whole message with the conversation list's preview helper; the body is not
        // cast here, so a missing one does not matter at this point.
        row.text = MCDialogRow::previewWithSenderIsolated(
            MCChatBiz::displayContentWithMessage(message), MCChatBiz::previewSenderName(message));
        break;
    case MCChatCellKind::ShortVideo:
        if (const auto video = std::dynamic_pointer_cast<MCShortVideoMessageBody>(body)) {
            row.imageURL = video->previewURL();
            row.duration = video->duration();
            row.mediaSize = video->thumbSize4display();
            row.fileLength = video->fileLength();
        }
        break;
    // Nothing is read from the body for these. The switch has no default, so a compiler that warns
    // about unhandled enum values can point at a kind added later.
    case MCChatCellKind::Unsupported:
    case MCChatCellKind::NetworkError:
    case MCChatCellKind::None:
        break;
    }
    return row;
}

// Without a valid time before it a row gets a separator. A gap of exactly kSeparatorGapSeconds
// shows one too; a time earlier than the previous one gives a negative distance and shows none.
bool MCChatRules::separatorShows(const QDateTime& previous, const QDateTime& time)
{
    if (!previous.isValid()) {
        return true;
    }
    return previous.secsTo(time) >= kSeparatorGapSeconds;
}

// Several types may share a kind: both calls are Agora, and Action is drawn as a group notice. A
// type without a case becomes None, which includes CAASCall and TwilioCall, although
// estimatedHeight has a height for them.
MCChatCellKind MCChatRules::cellKindFor(qint64 mimeType)
{
    switch (mimeType) {
    case MCMimeType::Text:
        return MCChatCellKind::Text;
    case MCMimeType::Image:
        return MCChatCellKind::Image;
    case MCMimeType::Voice:
        return MCChatCellKind::Voice;
    case MCMimeType::VideoCall:
    case MCMimeType::AudioCall:
        return MCChatCellKind::Agora;
    case MCMimeType::Article:
        return MCChatCellKind::Article;
    case MCMimeType::Location:
        return MCChatCellKind::GPS;
    case MCMimeType::Link:
        return MCChatCellKind::URL;
    case MCMimeType::GroupSystem:
    case MCMimeType::Action:
        return MCChatCellKind::GroupSystem;
    case MCMimeType::File:
        return MCChatCellKind::File;
    case MCMimeType::Vote:
        return MCChatCellKind::Vote;
    case MCMimeType::Lottery:
        return MCChatCellKind::Unsupported;
    case MCMimeType::Revoked:
        return MCChatCellKind::Revoke;
    case MCMimeType::ShortVideo:
        return MCChatCellKind::ShortVideo;
    case MCMimeType::NetworkError:
        return MCChatCellKind::NetworkError;
    default:
        return MCChatCellKind::None;
    }
}

// Any direction other than Outgoing counts as received: an outgoing picture gives "cellImageSend",
// any other "cellImageRec". Notices, revoked messages and network errors have one cell for both
// directions. Kind None gives an empty string.
QString MCChatRules::cellIdentifier(qint64 mimeType, qint64 direction)
{
    const bool sent = direction == MCDirection::Outgoing;
    const auto pair = [sent](const char* send, const char* rec) { return QString::fromLatin1(sent ? send : rec); };
    switch (cellKindFor(mimeType)) {
    case MCChatCellKind::Text:
        return pair("cellTextSend", "cellTextRec");
    case MCChatCellKind::Image:
        return pair("cellImageSend", "cellImageRec");
    case MCChatCellKind::Voice:
        return pair("cellVoiceSend", "cellVoiceRec");
    case MCChatCellKind::Agora:
        return pair("cellAgoraSend", "cellAgoraRec");
    case MCChatCellKind::Article:
        return pair("cellArticleSend", "cellArticleRec");
    case MCChatCellKind::GPS:
        return pair("cellGPSSend", "cellGPSRec");
    case MCChatCellKind::URL:
        return pair("cellURLSend", "cellURLRec");
    case MCChatCellKind::GroupSystem:
        return QStringLiteral("cellGroupSystem");
    case MCChatCellKind::File:
        return pair("cellFileSend", "cellFileRec");
    case MCChatCellKind::Vote:
        return pair("cellVoteSend", "cellVoteRec");
    case MCChatCellKind::Unsupported:
        return pair("cellUnsupportedSend", "cellUnsupportedRec");
    case MCChatCellKind::Revoke:
        return QStringLiteral("cellRevoke");
    case MCChatCellKind::ShortVideo:
        return pair("cellVideoSend", "cellVideoRec");
    case MCChatCellKind::NetworkError:
        return QStringLiteral("cellLocalNetworkError");
    case MCChatCellKind::None:
        break;
    }
    return {};
}

// Fixed values by mime type, not measured from the content: a text counts as 71 however long it
// is. A type without a case gets 20.
int MCChatRules::estimatedHeight(const MCChatRow& row)
{
    switch (row.mimeType) {
    case MCMimeType::Voice:
        return 75;
    case MCMimeType::VideoCall:
    case MCMimeType::AudioCall:
        return 70;
    case MCMimeType::Location:
        return 220;
    case MCMimeType::File:
        return 80;
    case MCMimeType::CAASCall:
    case MCMimeType::TwilioCall:
    case MCMimeType::Link:
    case MCMimeType::Vote:
        return 90;
    case MCMimeType::NetworkError:
        return 40;
    case MCMimeType::Text:
    case MCMimeType::Lottery:
        return 71;
    case MCMimeType::Image:
    case MCMimeType::ShortVideo:
        return 150;
    case MCMimeType::Article:
        return 200;
    case MCMimeType::GroupSystem:
    case MCMimeType::Action:
    case MCMimeType::Revoked:
        return 60;
    default:
        return 20;
    }
}

// Whole seconds left of kBurnSeconds, rounded up so that 0 is reached only once the time is used
// up: with 0.4 seconds left it still returns 1. Past the end it stays at 0.
int MCChatRules::countdownRemaining(double beginSeconds, double nowSeconds)
{
    const double left = std::ceil(double(kBurnSeconds) - (nowSeconds - beginSeconds));
    return std::max(0, int(left));
}

// A countdown starts once: a row that already has a begin time is refused, as are deleted rows and
// those that are not secret.
bool MCChatRules::countdownStartsNow(const MCChatRow& row, bool applicationActive)
{
    if (!row.isSecret || row.deleted || row.snapBegin > 0) {
        return false;
    }
    if (row.sendState == MCSendState::Received) {
        if (row.mimeType == MCMimeType::Voice && row.neverPlayed) {
            return false; // a whisper voice counts from its first play
        }
        return applicationActive; // the time runs only while the user can see the message
    }
    // The sender's copy starts when the other side has read it, whether or not this application is
    // active. Sent group messages do not start one here.
    return row.sendState == MCSendState::Sent && row.chatType == MCChatType::Private && row.remoteUnread == 0;
}

// The label starts out invisible, and each early return of it untouched means that nothing is
// shown. Sent rows show whether they were read; received rows show only the countdown of a secret
// message.
MCReadStateLabel MCChatRules::readStateLabel(const MCChatRow& row, double nowSeconds, bool applicationActive)
{
    MCReadStateLabel label;
    const auto grey = QStringLiteral("999999");
    const auto blue = QStringLiteral("1A85FF");
    if (row.sendState != MCSendState::Sent) {
        if (row.sendState != MCSendState::Received || !row.isSecret || row.deleted) {
            return label;
        }
        if (row.mimeType == MCMimeType::Voice && row.neverPlayed) {
            return label;
        }
        double begin = row.snapBegin;
        // Not begun yet: the label reads the full time, as if it started now. While the
        // application is inactive nothing is shown, matching countdownStartsNow, which does not
        // start the time then either.
        if (begin <= 0) {
            if (!applicationActive) {
                return label;
            }
            begin = nowSeconds;
        }
        label.visible = true;
        label.countdown = true;
        label.colorHex = grey;
        label.text = QStringLiteral("%1″").arg(countdownRemaining(begin, nowSeconds));
        return label;
    }
    if (row.chatType == MCChatType::Private) {
        // A value of -1 hides the label, here and for groups below. Any other value but 0 reads as
        // unread.
        if (row.remoteUnread == -1) {
            return label;
        }
        label.visible = true;
        if (row.remoteUnread != 0) {
            label.text = tr("未读");
            label.colorHex = blue;
            return label;
        }
        label.colorHex = grey;
        // Once read, a secret message shows the time left beside the read mark: begun 3 seconds
        // ago, that is kBurnSeconds less 3. Without a begin time it shows the full time.
        if (row.isSecret && !row.deleted) {
            const double begin = row.snapBegin > 0 ? row.snapBegin : nowSeconds;
            label.countdown = true;
            label.text = QStringLiteral("%1 %2″").arg(tr("已读")).arg(countdownRemaining(begin, nowSeconds));
            return label;
        }
        label.text = tr("已读");
        return label;
    }
    if (row.chatType == MCChatType::Group) {
        if (row.remoteUnread == -1) {
            return label;
        }
        label.visible = true;
        label.clickable = true;
        // For a group the value is shown as a count, so 3 gives "3人未读". Group labels are the only
        // clickable ones.
        if (row.remoteUnread != 0) {
            label.text = QStringLiteral("%1%2").arg(row.remoteUnread).arg(tr("人未读"));
            label.colorHex = blue;
        } else {
            label.text = tr("全部已读");
            label.colorHex = grey;
        }
    }
    return label;
}

// A message whose countdown has not begun is not burnt, however old it is. The test uses the same
// rounding as the label, so a message burns when its countdown shows 0, not a second earlier.
bool MCChatRules::burnt(const MCChatRow& row, double nowSeconds)
{
    return row.isSecret && !row.deleted && row.snapBegin > 0
        && countdownRemaining(row.snapBegin, nowSeconds) <= 0;
}

// An empty result means that no name is shown, as in private chats and on the user's own messages.
// In a group the sender's id stands in for a missing name.
QString MCChatRules::senderNameShown(const MCChatRow& row)
{
    if (row.chatType == MCChatType::Group && row.direction == MCDirection::Incoming) {
        return row.senderName.isEmpty() ? row.from : row.senderName;
    }
    return {};
}

// Grows evenly from 50 to 250 over the first minute and then stays: 15 seconds give 0.25 * 200 +
// 50 = 100. A negative duration counts as 0.
double MCChatRules::voiceBubbleWidth(double durationSeconds)
{
    return std::min(1.0, std::max(0.0, durationSeconds) / 60.0) * 200.0 + 50.0;
}

QSizeF MCChatRules::pictureDisplaySize(const QSizeF& imageSize, double tableWidth)
{
    // The smaller limit wins. A table 460 wide allows 230 by the first and 200 by the second, so
    // 200; one 300 wide allows 70 and about 130, so 70. Below a width of 231 the first drops under
    // 1 and may turn negative, which the floor of 1 in the next line prevents.
    const double maxWidth = std::min(tableWidth - 230.0, tableWidth / 2.3);
    return MCImageMessageBody::fitSize(imageSize, QSizeF(std::max(1.0, maxWidth), 600.0));
}

// Fractions of a second are cut off and minutes run on past the hour: 75.9 gives "1:15" and 3700
// gives "61:40". A negative length shows as "0:00".
QString MCChatRules::videoLengthText(double durationSeconds)
{
    const qint64 seconds = std::max<qint64>(0, qint64(durationSeconds));
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

// Goes by the body's class, not by the mime type. A row without a picture or video body, such as
// unsavedMarker's, gives an invalid size.
QSizeF MCChatRules::thumbSize(const MCChatRow& row)
{
    if (const auto image = std::dynamic_pointer_cast<MCImageMessageBody>(row.body)) {
        return image->thumbSize4display();
    }
    if (const auto video = std::dynamic_pointer_cast<MCShortVideoMessageBody>(row.body)) {
        return video->thumbSize4display();
    }
    return {};
}
