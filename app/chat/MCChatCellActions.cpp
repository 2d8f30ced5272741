/*
 * Carries out what a click on a chat cell asks for and keeps the state that outlives the click:
 * the voice that plays and the progress of file downloads. Most click methods cast the row's body
 * to the type they handle and return quietly when it is another one. Slow work answers through
 * callbacks that keep message ids and shared bodies instead of the row, which may be gone by then.
 * After a change of state, `changed` names the message to draw again. Voices exclude each other
 * across tables through a notification that every instance both posts and observes.
 */
#include "chat/MCChatCellActions.h"

#include "chat/MCChatDialogModel.h"
#include "chat/MCChatOutbox.h"
#include "chat/MCChatLinkOpener.h"
#include "chat/MCShortVideoUtil.h"
#include "shell/AMModuleBiz.h"
#include "shell/AppNotifications.h"
#include "shell/MCEventDetailVC.h"
#include "shell/ShellHooks.h"
#include "shell/UICommon.h"

#include <CLNContact/C2Biz.h>
#include <CLNContact/EmployEntity.h>
#include <CLNMessage/MCFileMessageBody.h>
#include <platform/Clock.h>
#include <platform/Logger.h>
#include <platform/NotificationCenter.h>

#include <QFileInfo>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QWidget>

namespace {

// Holds the replacement for the foreground check; the reference lets the setter assign into it,
// and an empty function means Qt is asked.
std::function<bool()>& activeCheck()
{
    static std::function<bool()> check;
    return check;
}

} // namespace

MCChatCellActions::MCChatCellActions(MCChatDialogModel* model, QWidget* view, QObject* parent)
    : QObject(parent)
    , m_model(model)
    , m_view(view)
{
    m_voiceTimer.setInterval(250);
    connect(&m_voiceTimer, &QTimer::timeout, this, [this] {
        // Runs 0, 1, 2, 3 and back to 0, so at 250 ms a step one round takes a second.
        m_frame = (m_frame + 1) % 4;
        emit changed(m_playing);
    });
    // Another table (or this one) starts a voice: ours stops.
    corvanel::NotificationCenter::defaultCenter().observe(
        kNotifyAnotherVoiceIsPlay, this, [this](const corvanel::Notification&) { stopVoice(); });
}

// Stops the sound without emitting `changed`. With nothing playing the body is null, the cast
// gives null and nothing happens.
MCChatCellActions::~MCChatCellActions()
{
    if (auto voice = std::dynamic_pointer_cast<MCVoiceMessageBody>(m_playingBody)) {
        voice->stopPlayVoice();
    }
}

bool MCChatCellActions::applicationActive()
{
    if (activeCheck()) {
        return activeCheck()();
    }
    return QGuiApplication::applicationState() == Qt::ApplicationActive;
}

void MCChatCellActions::setApplicationActiveCheck(std::function<bool()> check)
{
    // Setting an empty function brings back Qt's own answer.
    activeCheck() = std::move(check);
}

double MCChatCellActions::now()
{
    // Milliseconds become seconds with their fraction kept, 1500 giving 1.5; the sending spinner
    // takes its angle from that fraction.
    return double(corvanel::Clock::nowMsecsSinceEpoch()) / 1000.0;
}

void MCChatCellActions::clickVoice(const MCChatRow& row)
{
    const auto voice = std::dynamic_pointer_cast<MCVoiceMessageBody>(row.body);
    if (!voice) {
        return;
    }
    // A second click on the voice that plays stops it and starts nothing.
    if (m_playing == row.msgId) {
        stopVoice();
        return;
    }
    // Every other voice of the process stops first, ours included.
    corvanel::NotificationCenter::defaultCenter().post(kNotifyAnotherVoiceIsPlay);
    if (voice->neverPlayed() && row.message) {
        row.message->soundMessageHasBeedPlayed();
    }
    if (m_model) {
        m_model->markVoicePlayed(row.msgId);
    }
    // The state is set before playVoice, so an end reported at once already finds this message as
    // the playing one and can stop it.
    m_playing = row.msgId;
    m_playingBody = voice;
    m_frame = 0;
    m_voiceTimer.start();
    QPointer<MCChatCellActions> self(this);
    const QString msgId = row.msgId;
    // The id is compared because an end can arrive late: if voice A reports its end after B has
    // started, m_playing holds B and B plays on.
    voice->playVoice([self, msgId](bool) {
        if (self && self->m_playing == msgId) {
            self->stopVoice();
        }
    });
    emit changed(msgId);
}

// May be called at any time and more than once: the notification, the end callback and a second
// click all come here, and with nothing playing it returns at once.
void MCChatCellActions::stopVoice()
{
    if (m_playing.isEmpty()) {
        return;
    }
    // The id is cleared before the player is stopped, so an end callback that runs during
    // stopPlayVoice no longer matches and does not come back in here.
    const QString was = std::exchange(m_playing, QString());
    if (auto voice = std::dynamic_pointer_cast<MCVoiceMessageBody>(m_playingBody)) {
        voice->stopPlayVoice();
    }
    m_playingBody.reset();
    m_voiceTimer.stop();
    // Frame 3 is the resting picture, with all waves drawn.
    m_frame = 3;
    emit changed(was);
}

// A running download wins over a file reported as complete, so a half-written copy is not opened.
MCChatCellActions::FileClick MCChatCellActions::decideFileClick(bool downloading, bool downloaded)
{
    if (downloading) {
        return FileClick::Busy;
    }
    return downloaded ? FileClick::Open : FileClick::Download;
}

void MCChatCellActions::clickFile(const MCChatRow& row)
{
    const auto file = std::dynamic_pointer_cast<MCFileMessageBody>(row.body);
    if (!file) {
        return;
    }
    // Not on the server yet: there is nothing to download.
    if (row.outgoing() && row.message && file->fileURL().isLocalFile()) {
        clickOwnUnsentFile(row, *file);
        return;
    }
    // downloaded() is asked only when no download runs; the && skips it otherwise.
    switch (decideFileClick(file->downloading(), !file->downloading() && file->downloaded())) {
    case FileClick::Busy:
        return;
    case FileClick::Open:
        MCChatLinkOpener::openDownloadedFile(file->getCacheFileAbsolutePath());
        return;
    case FileClick::Download:
        break;
    }
    const QString msgId = row.msgId;
    // An entry in m_fileProgress means that a download runs. It goes in with 0 bytes before the
    // start so that the bar shows at once.
    m_fileProgress.insert(msgId, {0, file->fileLength()});
    emit changed(msgId);
    QPointer<MCChatCellActions> self(this);
    file->resumeDownload(
        [self, msgId](qint64 completed, qint64 total) {
            if (self) {
                self->m_fileProgress.insert(msgId, {completed, total});
                emit self->changed(msgId);
            }
        },
        [self, msgId, file](bool success) {
            if (!self) {
                return;
            }
            // Removed before `changed` goes out, so the repaint finds no entry and drops the bar.
            self->m_fileProgress.remove(msgId);
            emit self->changed(msgId);
            if (success) {
                MCChatLinkOpener::openDownloadedFile(file->getCacheFileAbsolutePath());
            } else {
                UICommon::showError(downloadFailureText(*file));
            }
        });
}

// Tries the picked file first, then an offer to resend the kept copy, and else says why neither
// works.
void MCChatCellActions::clickOwnUnsentFile(const MCChatRow& row, const MCFileMessageBody& file)
{
    const QString original = file.fileURL().toLocalFile();
    if (QFileInfo(original).isFile()) {
        MCChatLinkOpener::openDownloadedFile(original);
        return;
    }
    // Until the send has failed there is nothing to offer, so a missing original is only reported.
    if (row.sendState != MCSendState::Failed) {
        UICommon::showError(tr("原文件已被删除或移动"));
        return;
    }
    if (MCChatOutbox::resendSourceOf(row.message).isEmpty()) {
        UICommon::showError(tr("原文件已被删除或移动，无法重新发送"));
        return;
    }
    // The copy kept when its upload failed can still go out.
    auto* box = new QMessageBox(QMessageBox::Question, tr("重新发送"),
        tr("原文件已被删除或移动，但发送失败时保留了一份副本。要重新发送吗？"), QMessageBox::Yes | QMessageBox::No,
        m_view);
    box->setObjectName(QStringLiteral("resendFailedFileConfirm"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->button(QMessageBox::Yes)->setText(tr("重发"));
    box->button(QMessageBox::No)->setText(tr("取消"));
    box->setDefaultButton(QMessageBox::Yes);
    // The box answers after this method has returned, so the message is held by value and this
    // object through a QPointer.
    QPointer<MCChatCellActions> self(this);
    const MCMessagePtr message = row.message;
    connect(box, &QMessageBox::finished, box, [self, box, message](int) {
        if (self && box->clickedButton() == box->button(QMessageBox::Yes)) {
            emit self->resendRequested(message);
        }
    });
    // open() does not block; the answer arrives through `finished`, and the box then deletes
    // itself.
    box->open();
}

QString MCChatCellActions::downloadFailureText(const MCFileMessageBody& file)
{
    return file.lastDownloadFailure() == MQLResumeManager::kTooSlow ? tr("下载速度过慢，已停止，请稍后重试")
                                                                   : tr("下载失败");
}

// Gives nullopt when no download runs for the id, which the file cell takes as no bar to draw.
std::optional<QPair<qint64, qint64>> MCChatCellActions::fileProgress(const QString& msgId) const
{
    const auto it = m_fileProgress.constFind(msgId);
    return it == m_fileProgress.cend() ? std::nullopt : std::optional(*it);
}

void MCChatCellActions::clickImage(const MCChatRow& row, const QPoint& globalPoint)
{
    const auto image = std::dynamic_pointer_cast<MCImageMessageBody>(row.body);
    if (!image) {
        return;
    }
    UICommon::showLoading(QString());
    // The callback uses nothing of this object, so the loading sign is taken down even if the
    // table has closed meanwhile.
    image->loadFromCacheOrDownloadk([image, globalPoint](bool success, const QByteArray&) {
        UICommon::hideLoading();
        const QString path = image->getCacheFileAbsolutePath();
        // Only a picture whose file arrived is previewed.
        if (!success || path.isEmpty() || !QFileInfo(path).isFile()) {
            UICommon::showError(tr("无法浏览"));
            return;
        }
        // The preview itself is left to whoever observes this notification; it gets the local file
        // and the click's screen point.
        corvanel::NotificationCenter::defaultCenter().post(kNotifyChatClickAtImage,
            { { kNotifyKeyCacheURL, QUrl::fromLocalFile(path) }, { kNotifyKeyPoint, globalPoint } });
    });
}

void MCChatCellActions::clickVideo(const MCChatRow& row)
{
    if (const auto video = std::dynamic_pointer_cast<MCShortVideoMessageBody>(row.body)) {
        MCShortVideoUtil::playShortVideoWithMessageBody(video);
    }
}

void MCChatCellActions::clickLink(const QUrl& url)
{
    if (!MCChatLinkOpener::openWebLink(url)) {
        UICommon::showError(tr("无法打开的链接"));
    }
}

void MCChatCellActions::clickLocation(const MCChatRow& row)
{
    // Without a known sender the marker is labelled with the sender's id.
    const EmployEntityPtr sender = C2Biz::findEmployByIdNullSafe(row.from);
    MCChatLinkOpener::openWebLink(
        MCChatLinkOpener::mapMarkerURL(row.gps, sender ? sender->name() : row.from, row.address));
}

void MCChatCellActions::clickVote(const MCChatRow& row)
{
    // The vote page carries the session token: it opens in our own browser only.
    if (const auto vote = std::dynamic_pointer_cast<MCVoteMessageBody>(row.body)) {
        UICommon::openURLByInnerBrowser(vote->voteURLWithGroupId(qint32(row.to.toLongLong())));
    }
}

MCChatCellActions::ThirdPartyAction MCChatCellActions::thirdPartyAction(const MC3rdPartyMessageBody& body)
{
    // The first rule that matches wins: a workflow message that is also a calendar one opens
    // the workflow.
    const QString app = body.appId();
    if (app.startsWith(QLatin1String("workflow.base"))) {
        return ThirdPartyAction::Workflow;
    }
    if (body.isCalendarMessage()) {
        return ThirdPartyAction::CalendarEvent;
    }
    if (app.startsWith(QLatin1String("newmeeting.view"))) {
        return ThirdPartyAction::MeetingView;
    }
    if (app.startsWith(QLatin1String("newmeeting.audit"))) {
        return ThirdPartyAction::MeetingAudit;
    }
    // Decided by the body's type and not by its app id, and asked last, so a missed call whose app
    // id matches a rule above goes by that rule.
    if (dynamic_cast<const MC3rdMissingCallMessageBody*>(&body)) {
        return ThirdPartyAction::MissedCall;
    }
    return ThirdPartyAction::None;
}

void MCChatCellActions::clickThirdParty(const MCChatRow& row)
{
    const auto body = std::dynamic_pointer_cast<MC3rdPartyMessageBody>(row.body);
    if (!body) {
        return;
    }
    switch (thirdPartyAction(*body)) {
    case ThirdPartyAction::Workflow:
        AMModuleItem::gotoLiuChengShenPi();
        return;
    case ThirdPartyAction::CalendarEvent:
        // Falls back to the current window when the table's view is already gone.
        MCEventDetailVC::showInParent(m_view ? m_view->window() : UICommon::currentWindow(), body->eventId4Calendar());
        return;
    case ThirdPartyAction::MeetingView:
    case ThirdPartyAction::MeetingAudit:
        // The hook may be unset, and the click then does nothing. Its second argument is true for
        // an audit and false for a view.
        if (ShellHooks::instance().showMeetingWithScheme) {
            ShellHooks::instance().showMeetingWithScheme(
                QUrl(body->backkey()), thirdPartyAction(*body) == ThirdPartyAction::MeetingAudit);
        }
        return;
    case ThirdPartyAction::MissedCall: {
        // This cast succeeds because thirdPartyAction returned MissedCall after the same type
        // check.
        const auto missed = std::dynamic_pointer_cast<MC3rdMissingCallMessageBody>(body);
        // A caller the directory does not know gets an error instead of a chat.
        if (C2Biz::findEmployById(missed->callerEmployId())) {
            UICommon::startPrivateChatWithEmployId(missed->callerEmployId());
        } else {
            UICommon::showError(tr("该员工信息无效，无法发起会话"));
        }
        return;
    }
    case ThirdPartyAction::None:
        return;
    }
}

// The rectangle is in the view's coordinates, which is why the view travels with it. A row without
// a message posts nothing.
void MCChatCellActions::clickAvatar(const MCChatRow& row, const QRect& rectInView)
{
    if (!row.message) {
        return;
    }
    corvanel::NotificationCenter::defaultCenter().post(kNotifyChatClickAtAvatar,
        { { kNotifyKeyChatMessage, QVariant::fromValue(row.message) },
            { kNotifyKeyFromView, QVariant::fromValue<QObject*>(m_view.data()) }, { kNotifyKeyRect, rectInView } });
}

// Works like clickAvatar but passes a screen point in place of a rectangle.
void MCChatCellActions::clickReadState(const MCChatRow& row, const QPoint& globalPoint)
{
    if (!row.message) {
        return;
    }
    corvanel::NotificationCenter::defaultCenter().post(kNotifyChatClickAtUnreadMsg,
        { { kNotifyKeyChatMessage, QVariant::fromValue(row.message) },
            { kNotifyKeyFromView, QVariant::fromValue<QObject*>(m_view.data()) }, { kNotifyKeyPoint, globalPoint } });
}
