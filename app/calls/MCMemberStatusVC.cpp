/*
 * Keeps the member list of a voice or video meeting in step with its session and carries out the
 * row menus. A status notification is merged into the session first and the rows are rebuilt from
 * it afterwards. Muting others, removing and calling again go to the call service, and the
 * participant's state changes when the service reports success. Two things are held on this side
 * and laid over the session's data when rows and menus are built: the own mute and the employees
 * whose video is hidden. Service callbacks can outlive the list, so they reach it through a
 * QPointer.
 */
#include "calls/MCMemberStatusVC.h"

#include "calls/CallWindowSupport.h"
#include "calls/MCAGVideoMakingCallVC.h"
#include "calls/XMUtil.h"
#include "shell/AppNotifications.h"
#include "shell/UICommon.h"

#include <CLNAgora/CAASCallStatus.h>
#include <CLNAgora/CAASTel.h>
#include <CLNAgora/CLNAbstractServiceBiz.h>
#include <CLNAgora/CLNAgoraBiz.h>
#include <CLNAgora/CLNTelBiz.h>
#include <CLNContact/EmployEntity.h>
#include <platform/Dispatch.h>
#include <platform/Logger.h>
#include <platform/NotificationCenter.h>

#include <QCoreApplication>

#include <algorithm>
#include <QVBoxLayout>

namespace {

// Compares by employee id, since two objects may describe the same person. A null on either side
// matches nothing, not even another null.
bool sameEmploy(const EmployEntityPtr& a, const EmployEntityPtr& b)
{
    return a && b && a->employId() == b->employId();
}

} // namespace

MCMemberStatusVC::MCMemberStatusVC(const CAASTelPtr& tel, MCAGVideoMakingCallVC* videoVC, QWidget* parent)
    : MCMemberListView(tel, parent)
    , m_isVideo(tel && tel->callType() == kCAASCallTypeVideo)
    , m_videoVC(videoVC)
{
    auto& center = corvanel::NotificationCenter::defaultCenter();
    // The work is handed to the dispatcher, so the user info is copied first: the notification is
    // only a reference for the length of this call.
    center.observe(kNotifyCAASStatusChanged, this, [this](const corvanel::Notification& n) {
        const QVariantMap info = n.userInfo;
        corvanel::Dispatch::main(QPointer<QObject>(this), [this, info] {
            const CAASCallStatusPtr status = callwindows::statusOf(info);
            if (m_tel && status && info.value(kNotifyKeyCallSessionId).toString() == m_tel->sessionId()) {
                // One row per person, whichever invitation or login the state came by.
                m_tel->mergeMemberStatus(status);
                // Has to follow the merge, because the rows are copied from the session. A state
                // for another session leaves the rows alone, though the count label below is still
                // refreshed.
                reloadData();
            }
            updateCountLabel();
        });
    });
    center.observe(kNotifyMemberStatusTableViewNeedReloadData, this, [this](const corvanel::Notification&) { reloadData(); });
    updateCountLabel();
    // By now the video view is stored and this class's rowFor() is in force, so the first rows
    // already carry their video marks.
    reloadData();
}

MCMemberStatusVC::~MCMemberStatusVC()
{
    corvanel::Logger::instance().diagnostic(QStringLiteral("MCMemberStatusVC::deallc"));
}

// The list belongs to `container`, which deletes it; the destructor is private, so callers cannot.
// A layout already present is reused, since a widget can have just one. Without a current session
// the list is created empty.
MCMemberStatusVC* MCMemberStatusVC::addToParentVC(QWidget* container, MCAGVideoMakingCallVC* videoVC)
{
    auto* list = new MCMemberStatusVC(XMUtil::currentTel(), videoVC, container);
    auto* layout = container->layout() ? container->layout() : new QVBoxLayout(container);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(list);
    return list;
}

// False throughout a voice meeting, and also once the video view has been destroyed, since the
// QPointer is then null.
bool MCMemberStatusVC::hasVideoTile(const EmployEntityPtr& employ) const
{
    return m_isVideo && m_videoVC && employ && m_videoVC->employVideoAvailable(employ);
}

bool MCMemberStatusVC::isHidden(const EmployEntityPtr& employ) const
{
    return std::any_of(m_needHideEmploys.cbegin(), m_needHideEmploys.cend(),
        [&employ](const EmployEntityPtr& e) { return sameEmploy(e, employ); });
}

bool MCMemberStatusVC::isOwnRow(const CAASCallStatusPtr& status) const
{
    return status->type() == kCAASMemberEmploy && callwindows::isCurrentUser(status->employ());
}

// The session's own mute flag counts for anyone; the local one counts only for the user's own
// active row. With m_ownMute set and no flag from the session, the own row shows as muted and a
// colleague's does not.
bool MCMemberStatusVC::shownMuted(const CAASCallStatusPtr& status) const
{
    return status->meetingMute() || (m_ownMute && status->isActive() && isOwnRow(status));
}

// Changes what the list shows and offers; it does not touch the microphone. An unchanged value
// returns early to spare a rebuild.
void MCMemberStatusVC::setOwnMute(bool mute)
{
    if (m_ownMute == mute) {
        return;
    }
    m_ownMute = mute;
    reloadData();
}

MCMemberRow MCMemberStatusVC::rowFor(const CAASCallStatusPtr& status) const
{
    MCMemberRow row = MCMemberListView::rowFor(status);
    // The base row already reflects the session's flag. Only a mute known to this side alone needs
    // the state worked out again, with mute forced to true.
    if (shownMuted(status) && !status->meetingMute()) {
        const callwindows::RowState state = callwindows::rowState(status->status(), true);
        row.stateText = state.text;
        row.stateImage = state.image;
    }
    if (status->type() == kCAASMemberEmploy) {
        row.videoMark = hasVideoTile(status->employ()) && !isHidden(status->employ());
    }
    return row;
}

QList<MCMemberListView::MenuEntry> MCMemberStatusVC::entriesFor(const CAASCallStatusPtr& status) const
{
    if (!status->isActive()) {
        return { { tr("重新发起呼叫"), Redial } };
    }
    QList<MenuEntry> entries;
    // Follows the state as shown, so the own row offers unmute after a purely local mute.
    entries.append(shownMuted(status) ? MenuEntry { tr("取消静音"), Unmute } : MenuEntry { tr("静音"), Mute });
    if (status->type() == kCAASMemberEmploy && hasVideoTile(status->employ())) {
        entries.append(isHidden(status->employ()) ? MenuEntry { tr("显示视频"), VideoShow }
                                                  : MenuEntry { tr("隐藏视频"), VideoHide });
    }
    entries.append({ tr("移除参会人"), Remove });
    return entries;
}

void MCMemberStatusVC::runAction(int action, const CAASCallStatusPtr& status)
{
    if (!status) {
        return;
    }
    switch (action) {
    case Mute:
    case Unmute:
        muteWithCallStatus(status, action == Mute);
        break;
    case VideoHide:
    case VideoShow:
        setVideoHidden(status->employ(), action == VideoHide);
        break;
    case Remove:
        removeWithCallStatus(status);
        break;
    case Redial:
        redial(status);
        break;
    default:
        break;
    }
}

void MCMemberStatusVC::muteWithCallStatus(const CAASCallStatusPtr& status, bool mute)
{
    if (!m_tel) {
        return;
    }
    const QString newState = mute ? QStringLiteral("MUTE") : QStringLiteral("IN");
    // The own row never goes to the call service from here. It also shows no loading indicator and
    // triggers no reload; the row changes when setOwnMute() is called.
    if (status->type() == kCAASMemberEmploy && callwindows::isCurrentUser(status->employ())) {
        // The own microphone, and only while this list's session is the call in progress.
        const CAASTelPtr current = XMUtil::currentTel();
        if (!current || current->sessionId() != m_tel->sessionId()) {
            return;
        }
        XMUtil::setSelfMute(mute);
        return;
    }
    UICommon::showLoading(tr("正在设置静音"));
    CLNAbstractServiceBiz::set(status, mute, m_tel->sessionId(),
        [self = QPointer<MCMemberStatusVC>(this), status, newState](bool ok, const QString& text) {
            // Hidden before the result is looked at and without asking whether the list still
            // exists, so the indicator goes away on failure and after closing too.
            UICommon::hideLoading();
            if (!ok) {
                UICommon::showError(text);
                return;
            }
            // The clicked object is updated even if the list has gone, because the session may
            // still hold it. setStateOf() then covers other entries for the same person.
            status->setStatus(newState);
            if (self) {
                self->setStateOf(status, newState);
            }
        });
}

// Passes over `acted` itself, which the mute callback has already set. Without a session the loop
// has nothing to visit and the reload still runs.
void MCMemberStatusVC::setStateOf(const CAASCallStatusPtr& acted, const QString& state)
{
    for (const CAASCallStatusPtr& entry : m_tel ? m_tel->callerStatus() : QList<CAASCallStatusPtr>()) {
        if (entry && entry != acted && entry->isSamePerson(*acted)) {
            entry->setStatus(state);
        }
    }
    reloadData();
}

void MCMemberStatusVC::removeWithCallStatus(const CAASCallStatusPtr& status)
{
    if (!m_tel) {
        return;
    }
    callwindows::removeParticipant(status, m_tel->sessionId(), tr("正在移出……"), [self = QPointer<MCMemberStatusVC>(this), status] {
        if (self) {
            self->setStateOf(status, QStringLiteral("OUT"));
        }
    });
}

// Hiding someone already hidden returns without a notification, so no employee is listed twice.
// The notification carries the complete hidden list and not the change, and the reload brings the
// video mark and the menu title into line.
void MCMemberStatusVC::setVideoHidden(const EmployEntityPtr& employ, bool hidden)
{
    if (!employ) {
        return;
    }
    if (hidden) {
        if (isHidden(employ)) {
            return;
        }
        m_needHideEmploys.append(employ);
    } else {
        m_needHideEmploys.removeIf([&employ](const EmployEntityPtr& e) { return sameEmploy(e, employ); });
    }
    corvanel::NotificationCenter::defaultCenter().post(
        kNotifyAgoraVideoHideEmploysChanged, { { kNotifyKeyHideEmploys, QVariant::fromValue(m_needHideEmploys) } });
    reloadData();
}

void MCMemberStatusVC::redial(const CAASCallStatusPtr& status)
{
    if (status->type() == kCAASMemberEmploy) {
        if (status->employ()) {
            addEmploy(status->employ());
        }
        return;
    }
    // A bare number is rung again by its number, under the name it was shown with.
    if (!m_tel || status->phoneNumber().isEmpty()) {
        return;
    }
    UICommon::showLoading(tr("正在呼叫联系人"));
    // The session is captured as well, so the result is recorded in it even if the list was closed
    // in the meantime.
    CLNTelBiz::telAddPhone(status->phoneNumber(), status->displayName(), m_tel->sessionId(),
        [self = QPointer<MCMemberStatusVC>(this), tel = m_tel, status](bool ok, const QString& text) {
            UICommon::hideLoading();
            if (!ok) {
                UICommon::showError(text);
                return;
            }
            // The row of that person now: an event may have replaced the one clicked.
            for (const CAASCallStatusPtr& entry : tel->callerStatus()) {
                // Someone who has joined while the request was under way stays "IN"; setting
                // "PREPAREIN" would put them back to an earlier state.
                if (entry && entry->isSamePerson(*status) && entry->status() != QLatin1String("IN")) {
                    entry->setStatus(QStringLiteral("PREPAREIN"));
                }
            }
        });
}

void MCMemberStatusVC::addEmploy(const EmployEntityPtr& employ)
{
    if (!m_tel || !employ) {
        return;
    }
    UICommon::showLoading(tr("正在呼叫联系人"));
    CLNTelBiz::telAddEmploy(employ, m_tel->sessionId(),
        [self = QPointer<MCMemberStatusVC>(this), tel = m_tel, employ](bool ok, const QString& text) {
            UICommon::hideLoading();
            if (!ok) {
                // The service's text serves as the lookup key. Qt returns the key itself when
                // there is no translation, so an unknown message still appears as it came.
                UICommon::showError(QCoreApplication::translate("CallWindows", text.toUtf8().constData()));
                return;
            }
            // An employee already in the session keeps the existing entry and the search ends
            // there. Adding the member below is for someone not yet listed, which avoids a second
            // row.
            for (const CAASCallStatusPtr& status : tel->callerStatus()) {
                if (status && status->type() == kCAASMemberEmploy && sameEmploy(status->employ(), employ)) {
                    // Shown from the next reload of the list.
                    if (status->status() != QLatin1String("IN")) {
                        status->setStatus(QStringLiteral("PREPAREIN"));
                    }
                    return;
                }
            }
            // The member is added before the state is set, since updateCallStatus() is given no
            // more than the employee id to go by.
            tel->addMembers({ employ });
            tel->updateCallStatus(employ->employId(), 0, QStringLiteral("WAITING"), QString());
            if (self) {
                self->reloadData();
            }
        });
}
