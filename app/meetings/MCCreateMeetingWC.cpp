/*
 * Shows the form for booking or changing a meeting, in a window of which one is current at a time.
 * The content widget writes what the user enters straight into its meeting object and redraws from
 * it with reloadData(), so that object, not the controls, holds the state. People and rooms come
 * back from separate pickers through callbacks that first check whether the form still exists.
 * Submitting checks the topic and the host, sends a create or an edit request and, on success,
 * posts a notification and closes the form. The window and its completion block sit in one shared
 * slot, which has to be emptied before the block is called or another form is opened.
 */
#include "meetings/MCCreateMeetingWC.h"

#include "directory/MCSelectWC.h"
#include "meetings/MCMeetingMemberGrid.h"
#include "meetings/MCMeetingSelectWC.h"
#include "meetings/MCMeetingTimeDisplayView.h"
#include "meetings/MeetingBiz.h"
#include "meetings/MeetingWindow.h"
#include "shell/AppNotifications.h"
#include "shell/HelperClient.h"
#include "shell/ShellHooks.h"
#include "shell/UICommon.h"

#include <CLNCommon/CLNCommonConfig.h>
#include <CLNContact/EmployEntity.h>
#include <platform/Clock.h>
#include <platform/Logger.h>
#include <platform/NotificationCenter.h>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDateTimeEdit>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QScrollArea>
#include <QStandardItemModel>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kRowHeight = 40;
// Used both to build the grids and to compute their height in rowHeight(); the two must agree, or
// chips are cut off or leave a gap.
constexpr int kChipWidth = 90;
// The weekday comes out in the picker's locale: in English, half past nine on 6 May 2024 reads
// "2024-05-06 Mon 09:30".
const QString kDateFormat = QStringLiteral("yyyy-MM-dd ddd HH:mm");


// Sets the text together with the look, so setMode() can call it again to rename the button.
void styleOk(QPushButton* button, const QString& title)
{
    button->setText(title);
    button->setFont(UICommon::getThinFont(14));
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(
        QStringLiteral("QPushButton { background: #0099FB; color: white; border: none; border-radius: 6px; }"));
}

// A row: its caption on the left, its control filling the rest.
QWidget* captionRow(QWidget* parent, const QString& caption, QWidget* control)
{
    auto* row = new QWidget(parent);
    row->setFixedHeight(kRowHeight);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(20, 0, 20, 0);
    auto* label = new QLabel(caption, row);
    label->setFixedWidth(130);
    label->setStyleSheet(QStringLiteral("color: #272727;"));
    layout->addWidget(label);
    // The controls are created without a parent; from here the row owns them and deletes them with
    // itself.
    control->setParent(row);
    layout->addWidget(control, 1);
    return row;
}

// Compares by id and not by pointer, so two objects for the same person count as one. Null entries
// are passed over, and an empty list gives false.
bool holdsEmploy(const QList<EmployEntityPtr>& list, const QString& employId)
{
    return std::any_of(list.cbegin(), list.cend(),
        [&employId](const EmployEntityPtr& e) { return e && e->employId() == employId; });
}

// The open form and the block to call when it ends. The window pointer turns null by itself when
// the window is deleted, but the block stays until the slots are reset, so both are always cleared
// together.
struct FormSlots {
    QPointer<MCCreateMeetingWC> window;
    MCCreateMeetingWC::Block block;
};

FormSlots& formSlots()
{
    // Made on first use and shared by the static methods below, which is how they find the open
    // form without being handed it.
    static FormSlots s;
    return s;
}

} // namespace

// ---- form content -------------------------------------------------------------------------------

MCCreateMeetingVC::MCCreateMeetingVC(QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    const meetings::TitleBar top = meetings::makeTitleBar(this, tr("预订会议"), tr("关闭"), 20);
    m_labTitle = top.title;
    m_btnClose = top.close;
    layout->addWidget(top.bar);
    layout->addWidget(meetings::makeSeparator(this));

    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* table = new QWidget(m_scroll);
    auto* rows = new QVBoxLayout(table);
    rows->setContentsMargins(0, 8, 0, 8);
    rows->setSpacing(0);

    m_labRooms = new QLabel;
    m_labRooms->setObjectName(QStringLiteral("labRooms"));
    auto* roomsButton = new QPushButton(tr("选择"));
    roomsButton->setObjectName(QStringLiteral("btnRooms"));
    auto* roomsControl = new QWidget;
    auto* roomsLayout = new QHBoxLayout(roomsControl);
    roomsLayout->setContentsMargins(0, 0, 0, 0);
    roomsLayout->addWidget(m_labRooms, 1);
    roomsLayout->addWidget(roomsButton);
    // The rows are only collected here; the loop further down puts them into the layout, so the
    // order of these append calls is the order on screen.
    m_rowViews.append(captionRow(table, tr("会议室"), roomsControl));
    connect(roomsButton, &QPushButton::clicked, this, &MCCreateMeetingVC::clickAtRooms);

    m_startPicker = new QDateTimeEdit;
    // The locale decides the language of the weekday in the date format.
    m_startPicker->setLocale(meetings::interfaceLocale());
    m_startPicker->setDisplayFormat(kDateFormat);
    m_startPicker->setCalendarPopup(true);
    m_rowViews.append(captionRow(table, tr("开始时间"), m_startPicker));
    m_endPicker = new QDateTimeEdit;
    m_endPicker->setLocale(meetings::interfaceLocale());
    m_endPicker->setDisplayFormat(kDateFormat);
    m_endPicker->setCalendarPopup(true);
    m_rowViews.append(captionRow(table, tr("结束时间"), m_endPicker));

    m_txtTopic = new QLineEdit;
    m_txtTopic->setObjectName(QStringLiteral("txtTopic"));
    m_txtTopic->setPlaceholderText(tr("请输入会议主题"));
    m_rowViews.append(captionRow(table, tr("会议主题"), m_txtTopic));
    // Each keystroke goes into the meeting. Without this, a reloadData() after picking a room or a
    // person would put the old topic back over what was typed.
    connect(m_txtTopic, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (m_meeting) {
            m_meeting->setMeetingName(text);
        }
    });

    m_labHost = new QLabel;
    m_labHost->setObjectName(QStringLiteral("labHost"));
    auto* hostButton = new QPushButton(tr("选择"));
    hostButton->setObjectName(QStringLiteral("btnHost"));
    auto* hostControl = new QWidget;
    auto* hostLayout = new QHBoxLayout(hostControl);
    hostLayout->setContentsMargins(0, 0, 0, 0);
    hostLayout->addWidget(m_labHost, 1);
    hostLayout->addWidget(hostButton);
    m_rowViews.append(captionRow(table, tr("主持人"), hostControl));
    connect(hostButton, &QPushButton::clicked, this, &MCCreateMeetingVC::clickAtHost);

    auto* addInner = new QPushButton(tr("添加"));
    addInner->setObjectName(QStringLiteral("btnAddInner"));
    m_rowViews.append(captionRow(table, tr("企业内参会人"), addInner));
    connect(addInner, &QPushButton::clicked, this, &MCCreateMeetingVC::_clickAtAddInnerMember);
    m_innerGrid = new MCMeetingMemberGrid(kChipWidth, table);
    m_innerGrid->setToolTip(tr("点击移除参会人"));
    m_rowViews.append(m_innerGrid);
    // The clicked row number is used as the position in the meeting's member list. This holds
    // because reloadData() makes one row for each member, in the same order.
    connect(m_innerGrid, &QListView::clicked, this, [this](const QModelIndex& index) { removeInnerMember(index.row()); });

    auto* addOutter = new QPushButton(tr("添加"));
    addOutter->setObjectName(QStringLiteral("btnAddOutter"));
    m_rowViews.append(captionRow(table, tr("企业外参会人"), addOutter));
    connect(addOutter, &QPushButton::clicked, this, &MCCreateMeetingVC::_clickAtAddOutterMember);
    m_outterGrid = new MCMeetingMemberGrid(kChipWidth, table);
    m_outterGrid->setToolTip(tr("点击移除参会人"));
    m_rowViews.append(m_outterGrid);
    connect(m_outterGrid, &QListView::clicked, this, [this](const QModelIndex& index) { removeOutterMember(index.row()); });

    for (QWidget* row : std::as_const(m_rowViews)) {
        rows->addWidget(row);
    }
    rows->addStretch();
    m_scroll->setWidget(table);
    // The viewport can change width without the form being resized, for instance when the vertical
    // scroll bar appears, so its resize events are watched as well.
    m_scroll->viewport()->installEventFilter(this);
    layout->addWidget(m_scroll, 1);

    m_timeDisplayView = new MCMeetingTimeDisplayView(this);
    m_timeDisplayView->setFixedHeight(90);
    layout->addWidget(m_timeDisplayView);

    auto* bottom = new QWidget(this);
    auto* bottomLayout = new QHBoxLayout(bottom);
    bottomLayout->setContentsMargins(20, 12, 20, 16);
    m_btnOk = new QPushButton(bottom);
    m_btnOk->setMinimumHeight(36);
    styleOk(m_btnOk, tr("提交"));
    bottomLayout->addWidget(m_btnOk);
    layout->addWidget(bottom);

    connect(m_btnOk, &QPushButton::clicked, this, &MCCreateMeetingVC::clickAtSubmit);
    connect(m_btnClose, &QPushButton::clicked, this, &MCCreateMeetingVC::_clickAtClose);
    // reloadData() sets the pickers too. The flag keeps those changes from being taken for the
    // user's and written back into the meeting.
    connect(m_startPicker, &QDateTimeEdit::dateTimeChanged, this, [this](const QDateTime& date) {
        if (!m_loading) {
            _changeBeginTime(date);
        }
    });
    connect(m_endPicker, &QDateTimeEdit::dateTimeChanged, this, [this](const QDateTime& date) {
        if (!m_loading) {
            _changeEndTime(date);
        }
    });
}

// Mode 1 edits an existing meeting and also decides which request clickAtSubmit() sends. Other
// values keep the booking texts set in the constructor.
void MCCreateMeetingVC::setMode(int mode)
{
    m_mode = mode;
    if (mode == 1) {
        m_labTitle->setText(tr("修改会议"));
        styleOk(m_btnOk, tr("修改"));
    }
}

// Takes over the meeting and fills the form from it. A null meeting is stored, but the controls
// stay as they were.
void MCCreateMeetingVC::setMeeting(const MeetingEntityPtr& meeting)
{
    m_meeting = meeting;
    if (!m_meeting) {
        return;
    }
    if (!m_meeting->beginTime().isValid()) {
        // Has to come before reloadData(), which puts the begin time into its picker. A missing
        // end time is left unset and shown as a prompt there.
        m_meeting->setBeginTime(corvanel::Clock::now());
    }
    reloadData();
    // The time strip gets rooms, start and end first and is redrawn once afterwards, so it does
    // not work with a half-set meeting.
    m_timeDisplayView->setRooms(m_meeting->rooms());
    m_timeDisplayView->setStartTime(m_meeting->beginTime());
    m_timeDisplayView->setEndTime(m_meeting->endTime());
    m_timeDisplayView->updateBusyTimeAndRedraw();
}

void MCCreateMeetingVC::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Busy times may have changed while the form was hidden, so they are updated each time it is
    // shown.
    m_timeDisplayView->updateBusyTimeAndRedraw();
}

bool MCCreateMeetingVC::eventFilter(QObject* watched, QEvent* event)
{
    // The chip lines follow the table's width, known once the scroll area is laid out.
    if (watched == m_scroll->viewport() && event->type() == QEvent::Resize) {
        m_innerGrid->setFixedHeight(int(std::floor(rowHeight(RowInnerMembers))));
        m_outterGrid->setFixedHeight(int(std::floor(rowHeight(RowOutterMembers))));
    }
    return QWidget::eventFilter(watched, event);
}

void MCCreateMeetingVC::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The number of chips that fit on a line depends on the width, so a narrower form needs taller
    // grids.
    m_innerGrid->setFixedHeight(int(std::floor(rowHeight(RowInnerMembers))));
    m_outterGrid->setFixedHeight(int(std::floor(rowHeight(RowOutterMembers))));
}

double MCCreateMeetingVC::tableWidth() const
{
    const int width = m_scroll->viewport()->width();
    // Before the first layout the viewport may have no width. The stand-by value of 500 keeps the
    // height calculation from working with zero.
    return width > 0 ? width : 500;
}

// The two chip grids grow with the number of people in them, and every other row has the fixed
// height. Without a meeting the grids are measured for zero chips.
double MCCreateMeetingVC::rowHeight(int row) const
{
    if (row == RowInnerMembers || row == RowOutterMembers) {
        const qsizetype count = !m_meeting ? 0
            : row == RowInnerMembers       ? m_meeting->members().size()
                                           : m_meeting->inviters().size();
        return MCMeetingMemberGrid::gridHeight(count, kChipWidth, tableWidth());
    }
    return kRowHeight;
}

// Redraws the whole form from the meeting. Methods that change rooms, host or attendees call it
// afterwards, so no control has to be updated on its own.
void MCCreateMeetingVC::reloadData()
{
    if (!m_meeting) {
        return;
    }
    // Raising a picker's minimum can push its value up and fire dateTimeChanged. Without the flag,
    // an end time not yet chosen would be stored as the current time just by opening the form.
    m_loading = true;
    m_labRooms->setText(m_meeting->meetingRoomNames());
    const QDateTime now = corvanel::Clock::now();
    m_startPicker->setMinimumDateTime(now);
    m_endPicker->setMinimumDateTime(now);
    m_startPicker->setDateTime(m_meeting->beginTime());
    if (m_meeting->endTime().isValid()) {
        // Clears the prompt first, since a picker with a special text shows it whenever its value
        // equals the minimum, even if that is a real end time.
        m_endPicker->setSpecialValueText({});
        m_endPicker->setDateTime(m_meeting->endTime());
    } else {
        // No end chosen yet: the picker says so instead of showing a time that is not set.
        m_endPicker->setSpecialValueText(tr("请选择结束时间"));
        // The special text appears only at the minimum, so the picker is put exactly there. The
        // meeting's end time stays unset because m_loading is still on.
        m_endPicker->setDateTime(m_endPicker->minimumDateTime());
    }
    // Setting a line edit's text moves the cursor to the end, so equal text is left alone.
    if (m_txtTopic->text() != m_meeting->meetingName()) {
        m_txtTopic->setText(m_meeting->meetingName());
    }
    const EmployEntityPtr host = m_meeting->host();
    m_labHost->setText(host ? host->name() : QString());
    QList<MeetingMemberRow> inner;
    for (const EmployEntityPtr& member : m_meeting->members()) {
        inner.append(MCMeetingMemberModel::rowFor(member));
    }
    m_innerGrid->memberModel()->setRows(inner);
    QList<MeetingMemberRow> outter;
    for (const MCMeetingOutsideMemberPtr& member : m_meeting->inviters()) {
        outter.append(MCMeetingMemberModel::rowFor(member));
    }
    m_outterGrid->memberModel()->setRows(outter);
    // Comes after both lists are filled, because adding or removing a person can add or drop a
    // line of chips.
    m_innerGrid->setFixedHeight(int(std::floor(rowHeight(RowInnerMembers))));
    m_outterGrid->setFixedHeight(int(std::floor(rowHeight(RowOutterMembers))));
    m_loading = false;
}

void MCCreateMeetingVC::_changeBeginTime(const QDateTime& date)
{
    m_meeting->setBeginTime(date);
    m_timeDisplayView->updateStartTime(m_meeting->beginTime(), m_meeting->endTime(), m_meeting->rooms());
}

void MCCreateMeetingVC::_changeEndTime(const QDateTime& date)
{
    m_meeting->setEndTime(date);
    // The user has now chosen an end, so the prompt has to go; otherwise a choice equal to the
    // minimum would still read as not chosen.
    m_endPicker->setSpecialValueText({});
    m_timeDisplayView->updateStartTime(m_meeting->beginTime(), m_meeting->endTime(), m_meeting->rooms());
}

void MCCreateMeetingVC::clickAtRooms()
{
    // The picker may answer after the form has been deleted. The guarded pointer is null by then
    // and the answer is dropped. The other pickers below use the same guard.
    QPointer<MCCreateMeetingVC> self(this);
    MCMeetingSelectWC::showSelect(m_meeting->rooms(), [self](bool ok, const QList<MeetingRoomEntityPtr>& rooms) {
        if (!self || !ok) {
            return;
        }
        self->m_meeting->setRooms(rooms);
        self->reloadData();
        // reloadData() does not touch the time strip, so the new rooms are passed on here and
        // their busy times updated.
        self->m_timeDisplayView->setRooms(self->m_meeting->rooms());
        self->m_timeDisplayView->updateBusyTimeAndRedraw();
    });
}

void MCCreateMeetingVC::clickAtHost()
{
    QPointer<MCCreateMeetingVC> self(this);
    const EmployEntityPtr host = m_meeting->host();
    // Opens with the present host already picked and a limit of one.
    MCSelectWC::showSelect(host ? QList<EmployEntityPtr> { host } : QList<EmployEntityPtr> {},
        { QStringLiteral("sys_3") }, 1, [self](bool ok, const QList<MCSelectItem>& items) {
            if (!self || !ok) {
                return;
            }
            // A picked item can be a chat group, which has no employee. The first item that is a
            // person becomes the host, and with none the host stays as it is.
            for (const MCSelectItem& item : items) {
                if (item.employ) {
                    self->setHost(item.employ);
                    return;
                }
            }
        });
}

// Stores the host by id, and the mobile number as the meeting's contact if there is one; an empty
// number leaves the contact unchanged. A host who is also an attendee is not refused here but in
// clickAtSubmit().
void MCCreateMeetingVC::setHost(const EmployEntityPtr& host)
{
    if (!host) {
        return;
    }
    m_meeting->setHoldId(host->employId());
    if (!host->mobileNumber().isEmpty()) {
        m_meeting->setContact(host->mobileNumber());
    }
    reloadData();
}

void MCCreateMeetingVC::_clickAtAddInnerMember()
{
    QPointer<MCCreateMeetingVC> self(this);
    MCSelectWC::showSelect({}, { QStringLiteral("sys_3") }, [self](bool ok, const QList<MCSelectItem>& items) {
        if (!self || !ok) {
            return;
        }
        QList<EmployEntityPtr> picked;
        for (const MCSelectItem& item : items) {
            if (item.employ) {
                picked.append(item.employ);
            }
        }
        self->addInnerMembers(picked);
    });
}

// Adds the picked people who are neither the host nor already attending. With host H and member A,
// picking A, B, B and H gives A and B, and one message for the three that were skipped. Null
// entries are dropped without a message.
void MCCreateMeetingVC::addInnerMembers(const QList<EmployEntityPtr>& picked)
{
    QList<EmployEntityPtr> members = m_meeting->members();
    bool skipped = false;
    for (const EmployEntityPtr& employ : picked) {
        if (!employ) {
            continue;
        }
        // Checked against the growing copy and not the meeting's own list, so a person who occurs
        // twice among the picked is caught too.
        if (employ->employId() == m_meeting->holdId() || holdsEmploy(members, employ->employId())) {
            skipped = true;
            continue;
        }
        members.append(employ);
    }
    m_meeting->setMembers(members);
    // Shown once after the loop, however many were skipped.
    if (skipped) {
        UICommon::showError(tr("已经忽略了重复参会人"), this);
    }
    reloadData();
}

void MCCreateMeetingVC::_clickAtAddOutterMember()
{
    const auto& pick = ShellHooks::instance().pickOutsideMembers;
    // The picker for outside people is supplied through a hook. With none installed the click is
    // only logged and the form stays as it is.
    if (!pick) {
        corvanel::Logger::instance().diagnostic(QStringLiteral("MCCreateMeetingVC: no outside-attendee picker installed"));
        return;
    }
    QPointer<MCCreateMeetingVC> self(this);
    pick(window(), [self](const QList<MCMeetingOutsideMemberPtr>& picked) {
        if (self) {
            self->addOutterMembers(picked);
        }
    });
}

// Works like addInnerMembers(), but outside people are compared by value with == because they are
// not told apart by an employee id, and the host is not considered.
void MCCreateMeetingVC::addOutterMembers(const QList<MCMeetingOutsideMemberPtr>& picked)
{
    QList<MCMeetingOutsideMemberPtr> inviters = m_meeting->inviters();
    bool skipped = false;
    for (const MCMeetingOutsideMemberPtr& member : picked) {
        if (!member) {
            continue;
        }
        const bool held = std::any_of(inviters.cbegin(), inviters.cend(),
            [&member](const MCMeetingOutsideMemberPtr& other) { return other && *other == *member; });
        if (held) {
            skipped = true;
            continue;
        }
        inviters.append(member);
    }
    m_meeting->setInviters(inviters);
    if (skipped) {
        UICommon::showError(tr("已经忽略了重复参会人"), this);
    }
    reloadData();
}

void MCCreateMeetingVC::removeInnerMember(int index)
{
    QList<EmployEntityPtr> members = m_meeting->members();
    // An invalid model index has row -1, which falls out here together with positions past the
    // end.
    if (index >= 0 && index < members.size()) {
        members.removeAt(index);
        m_meeting->setMembers(members);
        reloadData();
    }
}

void MCCreateMeetingVC::removeOutterMember(int index)
{
    QList<MCMeetingOutsideMemberPtr> inviters = m_meeting->inviters();
    if (index >= 0 && index < inviters.size()) {
        inviters.removeAt(index);
        m_meeting->setInviters(inviters);
        reloadData();
    }
}

// Checks the form, then sends the request and returns at once; the rest happens in the done
// callback when the reply arrives. A refused check leaves the form open with its entries intact.
void MCCreateMeetingVC::clickAtSubmit()
{
    // Takes the focus off the date pickers, so that text still being typed there is interpreted
    // and reaches the meeting before its times are read.
    m_btnOk->setFocus();
    const QString topic = m_txtTopic->text();
    if (topic.isEmpty()) {
        UICommon::showError(tr("请输入会议主题"), this);
        return;
    }
    const EmployEntityPtr host = m_meeting->host();
    // The host can be chosen after the attendees, so addInnerMembers() alone cannot keep the two
    // apart. A meeting without a host skips this check.
    if (host && holdsEmploy(m_meeting->members(), host->employId())) {
        UICommon::showError(tr("主持人%1不能同时作为参会人").arg(host->name()), this);
        return;
    }
    UICommon::showLoading(tr("正在预订会议……"), this);
    QList<int> roomIds;
    for (const MeetingRoomEntityPtr& room : m_meeting->rooms()) {
        roomIds.append(room->roomId());
    }
    // The applicant is the signed-in user written as "user@domain", for example "li@example".
    const QString applyId
        = QStringLiteral("%1@%2").arg(CLNCommonConfig::currentUserId(), CLNCommonConfig::currentUserDomain());
    const qint64 tip1 = MeetingEntity::minute4time(m_meeting->reminderTime1(), m_meeting->reminderTimeUnit1());
    const qint64 tip2 = MeetingEntity::minute4time(m_meeting->reminderTime2(), m_meeting->reminderTimeUnit2());
    QPointer<MCCreateMeetingVC> self(this);
    // The form can be closed while the request is under way, so the loading sign is removed only
    // if it still exists. The sign goes before the error check, which leaves the form usable again
    // after a failure.
    auto done = [self](const CLNRequestTaskPtr&, const QVariant& reply) {
        if (self) {
            UICommon::hideLoadingInView(self);
        }
        // The error check stands first so that it runs even when the form is gone. After an error
        // the form stays open, and the user can change something and submit again.
        if (HelperClient::checkErrorAndProc(reply) || !self) {
            return;
        }
        // Tells the screens that list meetings to refresh. It is posted before exit(), while this
        // form is still there.
        corvanel::NotificationCenter::defaultCenter().post(QString(kNotifyMeetingChangedAndNeedRefresh));
        MCCreateMeetingWC::exit();
    };
    const MeetingEntityPtr& m = m_meeting;
    // Editing also sends the meeting's own id and its cycle id, which a new meeting does not have
    // to name; otherwise both requests carry the same form values.
    if (m_mode == 1) {
        MeetingBiz::meetingEdit(m->meetingId(), topic, roomIds, m->beginTime(), m->endTime(), m->holdId(),
            m->members(), {}, applyId, m->isNeedConfirm(), m->inviters(), m->remindFlag(), QStringLiteral(""), false,
            false, 0, m->beginTime(), m->endTime(), QStringLiteral(""), QStringLiteral(""), m->cycleMeetingId(),
            m->contact(), tip1, tip2, done);
    } else {
        m->setMeetingName(topic);
        MeetingBiz::meetingCreate(topic, roomIds, m->beginTime(), m->endTime(), m->holdId(), m->members(), {}, applyId,
            m->isNeedConfirm(), m->inviters(), m->remindFlag(), QStringLiteral(""), false, false, 0, m->beginTime(),
            m->endTime(), QStringLiteral(""), QStringLiteral(""), m->contact(), tip1, tip2, done);
    }
}

void MCCreateMeetingVC::_clickAtClose()
{
    MCCreateMeetingWC::exit();
}

// ---- form window --------------------------------------------------------------------------------

void MCCreateMeetingWC::createWithRooms(const QList<MeetingRoomEntityPtr>& rooms, Block block)
{
    // A new booking starts from the default meeting with the given rooms; the begin time is filled
    // in by setMeeting() if the default has none.
    MeetingEntityPtr meeting = MeetingEntity::newDefaultMeeting();
    meeting->setRooms(rooms);
    open(0, meeting, std::move(block));
}

void MCCreateMeetingWC::editWithMeeting(const MeetingEntityPtr& meeting, Block block)
{
    // A null meeting opens nothing, and the block is then neither kept nor called.
    if (meeting) {
        open(1, meeting, std::move(block));
    }
}

void MCCreateMeetingWC::open(int mode, const MeetingEntityPtr& meeting, Block block)
{
    // Read before an old form is hidden, so that the frame can still come from it if it is the
    // current window.
    const QRect frame = meetings::currentWindowFrame();
    if (MCCreateMeetingWC* old = formSlots().window) {
        // Cleared before the new window is stored. The replaced form's block is dropped here
        // without being called.
        formSlots() = {};
        old->hide();
        // Deletion waits for the event loop, since this may run inside a click or callback of the
        // old form itself.
        old->deleteLater();
    }
    auto* window = new MCCreateMeetingWC(frame);
    formSlots().window = window;
    formSlots().block = std::move(block);
    window->m_content->setMode(mode);
    // The content is filled before the window is presented, so the first picture the user sees is
    // the finished form.
    window->m_content->setMeeting(meeting);
    meetings::presentMeetingWindow(window, frame);
}

MCCreateMeetingWC* MCCreateMeetingWC::current()
{
    return formSlots().window;
}

// Ends the open form and calls its block; reached from the close button and after a successful
// submit. With no form open and no block stored it does nothing.
void MCCreateMeetingWC::exit()
{
    Block block = formSlots().block;
    QPointer<MCCreateMeetingWC> window = formSlots().window;
    // Emptied before the block runs. The block may open another form, and clearing the slots
    // afterwards would lose that new form; a nested exit() also finds nothing left to call twice.
    formSlots() = {};
    if (block) {
        block(false, {});
    }
    // The guarded pointer is checked again, because the block may have caused the window to be
    // deleted.
    if (window) {
        window->hide();
        window->deleteLater();
    }
}

MCCreateMeetingWC::MCCreateMeetingWC(QRect parentFrame)
    : QWidget(nullptr)
    , m_parentWindowFrame(parentFrame)
{
    // Covers closing through the title bar, which does not pass through exit() and its
    // deleteLater().
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("MCCreateMeetingWC"));
    setWindowTitle(tr("预订会议"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_content = new MCCreateMeetingVC(this);
    layout->addWidget(m_content);
}

void MCCreateMeetingWC::closeEvent(QCloseEvent* event)
{
    // Closed by the system rather than the form's own button: the completion is not called.
    if (formSlots().window == this) {
        // Cleared only by the window that holds the slots, so a replaced form closing late cannot
        // drop the block of its successor. exit() and open() hide the window instead of closing it
        // and do not come through here.
        formSlots() = {};
    }
    QWidget::closeEvent(event);
}
