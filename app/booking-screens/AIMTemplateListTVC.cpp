/*
 * Lists the user's meeting templates as cards and routes clicks on them to the details page, the
 * editor or a new booking. Each show starts an asynchronous load, whose result replaces both the
 * kept records and the model's rows. Clicks arrive from the delegate as row numbers and are looked
 * up in the kept records, so the two lists must stay in the same order.
 */
#include "booking-screens/AIMTemplateListTVC.h"

#include "booking-screens/AIMNavigation.h"
#include "booking-screens/AIMTemplateDetailVC.h"
#include "booking-screens/AIMTemplateEditorVC.h"
#include "booking/AIMBiz.h"
#include "shell/AppNotifications.h"

#include <CLNContact/EmployEntity.h>
#include <platform/NotificationCenter.h>

#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

AIMTemplateListTVC* AIMTemplateListTVC::createInstance()
{
    return new AIMTemplateListTVC;
}

AIMCardMetrics AIMTemplateListTVC::metrics()
{
    AIMCardMetrics m;
    m.textMargin = 30;
    // Equal values with and without buttons, so the presence of the start button makes no
    // difference to this figure.
    m.extraWithButtons = 110;
    m.extraWithoutButtons = 110;
    m.minHeight = 120;
    return m;
}

// Members come first, then outside guests. A null entry adds an empty name, so the names agree
// with `total`: two members and one guest give three names and a total of 3.
QString AIMTemplateListTVC::meetingDesc(const MeetingEntity& meeting)
{
    QStringList names;
    for (const EmployEntityPtr& member : meeting.members()) {
        names.append(member ? member->name() : QString());
    }
    for (const MCMeetingOutsideMemberPtr& guest : meeting.inviters()) {
        names.append(guest ? guest->name() : QString());
    }
    const int total = static_cast<int>(meeting.members().size() + meeting.inviters().size());
    return QStringList {
        tr("主题") + QStringLiteral(": ") + meeting.meetingName(),
        tr("地点") + QStringLiteral(": ") + meeting.meetingRoomNames(),
        tr("参会人") + QStringLiteral(": ") + aimcards::attendeeText(names, total),
    }
        .join(QLatin1Char('\n'));
}

AIMCardRow AIMTemplateListTVC::rowFor(const MeetingEntity& meeting)
{
    AIMCardRow row;
    row.text = meetingDesc(meeting);
    row.timeText = aimcards::dayText(meeting.beginTime());
    // The id is what the constructor's buttonClicked handler compares, so a further button needs
    // its own id and a branch there.
    row.buttons = { AIMCardButton { StartButton, tr("发起会议"), false, true } };
    return row;
}

AIMTemplateListTVC::AIMTemplateListTVC()
{
    setObjectName(QStringLiteral("AIMTemplateListTVC"));
    aimcards::setBackground(this, "EFEEF4");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    AIMNavigationBar::barWithTitle(tr("模版管理"), false, this, {});

    m_model = new AIMCardListModel(tr("尚无会议模版"), this);
    // Also sets m_delegate through the pointer passed in. It is null until then, so the
    // connections below have to come after this call.
    m_tableView = aimCreateCardList(this, m_model, &m_delegate, metrics());
    m_tableView->setObjectName(QStringLiteral("AIMTemplateTable"));
    layout->addWidget(m_tableView, 1);

    auto* bottom = new QWidget(this);
    bottom->setObjectName(QStringLiteral("AIMTemplateBottom"));
    aimcards::setBackground(bottom, "F7F7F7");
    auto* bottomLayout = new QHBoxLayout(bottom);
    bottomLayout->setContentsMargins(16, 10, 16, 10);
    m_btnCreate = new QPushButton(tr("新建会议模版"), bottom);
    m_btnCreate->setObjectName(QStringLiteral("btnCreate"));
    aimcards::styleButton(m_btnCreate, true, 15);
    m_btnCreate->setMinimumSize(160, 34);
    bottomLayout->addStretch(1);
    bottomLayout->addWidget(m_btnCreate);
    bottomLayout->addStretch(1);
    layout->addWidget(bottom);

    connect(m_btnCreate, &QPushButton::clicked, this, &AIMTemplateListTVC::clickAtCreateTemplate);
    connect(m_delegate, &AIMCardDelegate::rowClicked, this, &AIMTemplateListTVC::clickAtRow);
    connect(m_delegate, &AIMCardDelegate::buttonClicked, this, [this](int row, int id) {
        if (id == StartButton) {
            clickAtCreateByTemplate(row);
        }
    });
}

void AIMTemplateListTVC::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Loading on each show brings in what the editor or the details page changed meanwhile.
    _downloadData();
}

void AIMTemplateListTVC::_downloadData()
{
    QPointer<AIMTemplateListTVC> guard(this);
    AIMBiz::findTemplates([guard](bool ok, const QString&, const QList<MeetingEntityPtr>& templates) {
        if (!guard) {
            return;
        }
        // Cleared for success and failure alike. After the early return below, a failed first load
        // would leave the list in its loading state.
        guard->m_model->setLoading(false);
        // A failed load keeps what is on screen, quietly.
        if (!ok) {
            return;
        }
        guard->m_displayMeetings = templates;
        QList<AIMCardRow> rows;
        for (const MeetingEntityPtr& meeting : templates) {
            // A null record gets an empty row instead of being skipped, which keeps row numbers
            // and records aligned: with A, null, C, a click on row 2 still finds C.
            rows.append(meeting ? rowFor(*meeting) : AIMCardRow());
        }
        guard->m_model->setRows(rows);
    });
}

void AIMTemplateListTVC::clickAtRow(int row)
{
    // value() gives a null pointer for a row outside the list, so a click that matches no record
    // is ignored here and in clickAtCreateByTemplate().
    const MeetingEntityPtr meeting = m_displayMeetings.value(row);
    AIMNavigationController* nvc = AIMNavigationController::of(this);
    if (!meeting || !nvc) {
        return;
    }
    AIMTemplateDetailVC::showWithMeeting(meeting, nvc);
}

void AIMTemplateListTVC::clickAtCreateTemplate()
{
    if (AIMNavigationController* nvc = AIMNavigationController::of(this)) {
        // The editor starts from a fresh record, and the list learns of a saved template through
        // its next load.
        AIMTEmplateEditorVC::showWithMeeting(MeetingEntity::newDefaultMeeting(), nvc);
    }
}

void AIMTemplateListTVC::clickAtCreateByTemplate(int row)
{
    const MeetingEntityPtr meeting = m_displayMeetings.value(row);
    if (!meeting) {
        return;
    }
    // The template itself: the tab makes the new booking from a copy.
    corvanel::NotificationCenter::defaultCenter().post(
        kNotifyAIMTemplateCreate, { { kNotifyKeyMeeting, QVariant::fromValue(meeting) } });
}
