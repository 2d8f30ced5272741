/*
 * Shows the bookings that wait for an approval as cards and carries out the answer given on a
 * card. Each show event starts _downloadData, whose reply replaces m_messages and the model's rows
 * together, so a row number leads back to its booking. A click on a card button is posted as a
 * notification that the page itself observes, and auditClick then approves the booking or opens
 * the reason page. An approval loads the list again, whether it succeeded or not.
 */
#include "booking-screens/AIMAuditListTVC.h"

#include "booking-screens/AIMAuditDenyVC.h"
#include "booking-screens/AIMNavigation.h"
#include "booking-screens/AIMTimeUtil.h"
#include "booking/AIMBiz.h"
#include "shell/AppNotifications.h"
#include "shell/UICommon.h"

#include <CLNCommon/I18NUtil.h>
#include <CLNContact/EmployEntity.h>
#include <platform/NotificationCenter.h>

#include <QListView>
#include <QLocale>
#include <QPointer>
#include <QVBoxLayout>

// The page comes without a parent, so the caller has to place it in a widget tree or delete it.
AIMAuditListTVC* AIMAuditListTVC::createInstance()
{
    return new AIMAuditListTVC;
}

// On a list 400 wide the body gets 400 - 20 - 120 = 260. A body 20 high would make a row of 140,
// which minHeight raises to 150.
AIMCardMetrics AIMAuditListTVC::metrics()
{
    AIMCardMetrics m;
    // Room on the right for the status badge.
    m.textMargin = 120;
    m.extraWithButtons = 120;
    m.extraWithoutButtons = 120;
    m.minHeight = 150;
    return m;
}

// A missing value leaves its line in place with just the label, so the card keeps its four-line
// form.
QString AIMAuditListTVC::meetingDesc(const MeetingEntity& meeting)
{
    // Day and month names follow the application's language, not the locale of the system.
    const QLocale locale = I18NUtil::isChinese() ? QLocale(QLocale::Chinese, QLocale::China)
                                                 : QLocale(QLocale::English, QLocale::UnitedStates);
    const QDateTime begin = meeting.beginTime();
    const QDateTime end = meeting.endTime();
    QString time;
    if (begin.isValid()) {
        // A booking from 14:00 to 15:30 shows both clock times and the text for 5400 seconds.
        // Without a valid end the part after the dash is left out and the duration is worked out
        // from 0.
        time = locale.toString(begin, tr("M月d日 ddd")) + QLatin1Char(' ') + locale.toString(begin, QStringLiteral("H:mm"))
            + AIMTimeUtil::repeatedHourMark(begin) + QLatin1Char('-')
            + (end.isValid() ? locale.toString(end, QStringLiteral("H:mm")) + AIMTimeUtil::repeatedHourMark(end) : QString())
            + QLatin1Char(' ') + QLatin1Char('(') + tr("时长")
            + AIMTimeUtil::humanReadDuration(end.isValid() ? begin.secsTo(end) : 0) + QLatin1Char(')');
    }
    QStringList names;
    for (const EmployEntityPtr& member : meeting.members()) {
        // A null entry adds an empty name, so the names stay in step with the total below.
        names.append(member ? member->name() : QString());
    }
    for (const MCMeetingOutsideMemberPtr& guest : meeting.inviters()) {
        names.append(guest ? guest->name() : QString());
    }
    const int total = static_cast<int>(meeting.members().size() + meeting.inviters().size());
    return QStringList {
        tr("主题") + QStringLiteral(": ") + meeting.meetingName(),
        tr("时间") + QStringLiteral(": ") + time,
        tr("地点") + QStringLiteral(": ") + meeting.meetingRoomNames(),
        tr("参会人") + QStringLiteral(": ") + aimcards::attendeeText(names, total),
    }
        .join(QLatin1Char('\n'));
}

// Takes a reference, so the caller deals with a null booking. The order of the buttons is their
// order on the card from left to right.
AIMCardRow AIMAuditListTVC::rowFor(const MeetingEntity& meeting)
{
    AIMCardRow row;
    row.text = meetingDesc(meeting);
    row.timeText = aimcards::dayText(meeting.beginTime());
    row.badge = tr("待审核");
    row.buttons = {
        AIMCardButton { DenyButton, tr("拒绝"), false, true },
        AIMCardButton { AcceptButton, tr("同意"), true, true },
    };
    return row;
}

AIMAuditListTVC::AIMAuditListTVC()
{
    setObjectName(QStringLiteral("AIMAuditListTVC"));
    aimcards::setBackground(this, "EFEEF4");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    AIMNavigationBar::barWithTitle(tr("待审核"), false, this, {});

    m_model = new AIMCardListModel(tr("暂无审核工作"), this);
    m_tableView = aimCreateCardList(this, m_model, &m_delegate, metrics());
    m_tableView->setObjectName(QStringLiteral("AIMAuditTable"));
    layout->addWidget(m_tableView, 1);

    // The cards answer through the notification, as any other sender of it would.
    connect(m_delegate, &AIMCardDelegate::buttonClicked, this, [this](int row, int id) {
        // value() gives null for a row outside the list, and a blank card stands for a null
        // booking; neither posts an answer.
        const MeetingEntityPtr meeting = m_messages.value(row);
        if (!meeting) {
            return;
        }
        corvanel::NotificationCenter::defaultCenter().post(kNotifyAIMAuditClick,
            { { kNotifyKeyMeeting, QVariant::fromValue(meeting) }, { kNotifyKeyAccept, id == AcceptButton } });
    });
    corvanel::NotificationCenter::defaultCenter().observe(kNotifyAIMAuditClick, this,
        [this](const corvanel::Notification& n) {
            auditClick(n.userInfo.value(kNotifyKeyMeeting).value<MeetingEntityPtr>(),
                n.userInfo.value(kNotifyKeyAccept).toBool());
        });
}

AIMAuditListTVC::~AIMAuditListTVC()
{
    // The observer's lambda holds a bare this, so it has to be removed before the page is gone.
    corvanel::NotificationCenter::defaultCenter().removeObservers(this);
}

void AIMAuditListTVC::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    _downloadData();
}

// May be called at any time; a reply that finds the page gone is dropped.
void AIMAuditListTVC::_downloadData()
{
    QPointer<AIMAuditListTVC> guard(this);
    AIMBiz::findNeedAuditMeetings([guard](bool ok, const QString&, const QList<MeetingEntityPtr>& meetings) {
        if (!guard) {
            return;
        }
        // Cleared on failure too, or a list without cards would go on showing the loading text.
        guard->m_model->setLoading(false);
        // A failed load keeps what is on screen, quietly.
        if (!ok) {
            return;
        }
        guard->m_messages = meetings;
        QList<AIMCardRow> rows;
        for (const MeetingEntityPtr& meeting : meetings) {
            // A null booking still takes up a row, because buttonClicked reports a row number that
            // is looked up in m_messages.
            rows.append(meeting ? rowFor(*meeting) : AIMCardRow());
        }
        guard->m_model->setRows(rows);
    });
}

void AIMAuditListTVC::auditClick(const MeetingEntityPtr& meeting, bool accept)
{
    if (!meeting) {
        return;
    }
    // A refusal needs a reason first, so nothing is sent here. The list loads again when this page
    // is next shown.
    if (!accept) {
        AIMAuditDenyVC::showWithMeeting(meeting, AIMNavigationController::of(this));
        return;
    }
    UICommon::showLoading(tr("审核中"));
    QPointer<AIMAuditListTVC> guard(this);
    // Approval passes 0 and no reason, where the reason page passes 1 and the typed text.
    AIMBiz::auditMeeting(meeting->meetingId(), 0, QString(), [guard](bool ok, const QString& msg) {
        if (ok) {
            UICommon::showSuccess(tr("审核通过"));
        } else {
            UICommon::showError(msg);
        }
        // The decided booking leaves the list with the next load.
        if (guard) {
            guard->_downloadData();
        }
    });
}
