/*
 * Runs the form that books a meeting or changes one. The page edits m_meeting, a copy, while
 * m_origin stays the caller's object; fields, pickers and the time grid write into the copy. Busy
 * times are fetched for the rooms and the day, and their reply may clear a span that the user has
 * not clicked. Submitting goes through checkEntries, runUploadStage and sendBooking in that order,
 * and the booking is sent once the uploads have succeeded. Replies that come later hold a QPointer
 * to the page, since it may be closed in the meantime.
 */
#include "booking-screens/AIMCreateOrEditVC.h"

#include "booking-screens/AIMCardList.h"
#include "booking-screens/AIMNavigation.h"
#include "booking-screens/AIMSelectZoneWC.h"
#include "booking-screens/AIMTemplateSelectListTVC.h"
#include "booking/ClockTime.h"
#include "booking-screens/AIMTimeSelectView.h"
#include "booking-screens/AIMTimeUtil.h"
#include "booking-screens/MCMeetingSelectOutsideMemberVC.h"
#include "booking/AIMBiz.h"
#include "directory/MCSelectWC.h"
#include "shell/AppNotifications.h"
#include "shell/FNHUD.h"
#include "shell/ImageUtil.h"
#include "shell/OpenDialog.h"
#include "shell/UICommon.h"

#include <CLNCommon/CLNCommonConfig.h>
#include <CLNCommon/DateUtil.h>
#include <CLNContact/EmployEntity.h>
#include <CLNMessage/MCChatBiz.h>
#include <platform/Clock.h>
#include <platform/NotificationCenter.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>
#include <memory>

namespace {

constexpr qint64 kQuarterSeconds = 15 * 60;
// Shared by all pages of this kind; read when an upload starts, so a change does not affect timers
// that are already running.
int g_uploadTimeoutMs = 120000;

// Holds an optional replacement for the file dialog. It starts out empty, in which case
// clickAtAddAttachments opens the real dialog. A function-local static is created at first use, so
// it does not depend on the order of static initialisation.
AIMCreateOrEditVC::FileChooser& fileChooser()
{
    static AIMCreateOrEditVC::FileChooser chooser;
    return chooser;
}

using aimcards::hex;
using aimcards::setBackground;

// The style rule names the panel by its object name. QLabel is a QFrame too, so a plain QFrame
// rule would draw a border around each label inside.
QFrame* section(QWidget* parent, const char* name)
{
    auto* panel = new QFrame(parent);
    panel->setObjectName(QString::fromLatin1(name));
    panel->setStyleSheet(QStringLiteral("QFrame#%1 { background: white; border: 1px solid #E7E7E7; border-radius: 6px; }")
                             .arg(QString::fromLatin1(name)));
    return panel;
}

QLabel* keyLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    font.setPixelSize(15);
    font.setBold(true);
    label->setFont(font);
    // alignKeyLabels finds the key labels by this name, so the two must change together.
    label->setObjectName(QStringLiteral("aimKeyLabel"));
    label->setFixedWidth(90);
    return label;
}

// The key column is as wide as its longest text, so translated keys are not cut off and the
// values still line up.
void alignKeyLabels(QWidget* root)
{
    // Run once the whole form is built, as it measures the labels that exist at that moment. A key
    // 130 wide sets the column to 138, while one of 60 leaves it at 90.
    const QList<QLabel*> labels = root->findChildren<QLabel*>(QStringLiteral("aimKeyLabel"));
    int width = 90;
    for (const QLabel* label : labels) {
        width = std::max(width, QFontMetrics(label->font()).horizontalAdvance(label->text()) + 8);
    }
    for (QLabel* label : labels) {
        label->setFixedWidth(width);
    }
}

QLabel* valueLabel(QWidget* parent, const char* name)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setTextFormat(Qt::PlainText); // rooms, people and file names come from the server
    QFont font = label->font();
    font.setPixelSize(15);
    label->setFont(font);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    return label;
}

// Buttons made here take no focus, so clicking one does not pull the cursor out of a text field.
// The object name matters as well: buildUI looks some of them up by it to connect them.
QPushButton* linkButton(const QString& text, QWidget* parent, const char* name)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setCursor(Qt::PointingHandCursor);
    button->setFocusPolicy(Qt::NoFocus);
    button->setFlat(true);
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; color: #1A85FF; padding: 0 6px; }"));
    return button;
}

// Rounds up to the next quarter of an hour: 10:07 becomes 10:15, 10:15 stays, and 10:15:01 becomes
// 10:30. The result is in local time.
QDateTime ceilQuarter(const QDateTime& time)
{
    const qint64 seconds = time.toSecsSinceEpoch();
    // The % operator keeps the sign of a negative number, so times before 1970 need the second
    // step. For -100 the rest is 800, and -100 - 800 + 900 rounds up to 0.
    const qint64 rest = ((seconds % kQuarterSeconds) + kQuarterSeconds) % kQuarterSeconds;
    return QDateTime::fromSecsSinceEpoch(rest == 0 ? seconds : seconds - rest + kQuarterSeconds);
}

// Null entries are skipped, so they leave no empty place between two separators.
QString joinedNames(const QList<EmployEntityPtr>& members)
{
    QStringList names;
    for (const EmployEntityPtr& member : members) {
        if (member) {
            names.append(member->name());
        }
    }
    return names.join(QCoreApplication::translate("AIMCreateOrEditVC", "、"));
}

QString joinedNames(const QList<MCMeetingOutsideMemberPtr>& members)
{
    QStringList names;
    for (const MCMeetingOutsideMemberPtr& member : members) {
        if (member) {
            names.append(member->name());
        }
    }
    return names.join(QCoreApplication::translate("AIMCreateOrEditVC", "、"));
}

} // namespace

// ---- attachment row -------------------------------------------------------------------------

AIMAttachmentCell::AIMAttachmentCell(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("AIMAttachmentCell"));
    setFixedHeight(kHeight);
    setBackground(this, "EFEEF4");
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 0, 12, 0);
    m_imgIcon = new QLabel(this);
    m_imgIcon->setFixedSize(20, 20);
    m_imgIcon->setScaledContents(true);
    m_uploadingView = new QLabel(tr("上传中"), this);
    m_uploadingView->setObjectName(QStringLiteral("uploadingView"));
    m_uploadingView->hide();
    m_labFileName = new QLabel(this);
    m_labFileName->setTextFormat(Qt::PlainText);
    m_labFileName->setObjectName(QStringLiteral("labFileName"));
    m_btnDelete = linkButton(tr("删除"), this, "btnDelete");
    m_btnDelete->hide();
    layout->addWidget(m_imgIcon);
    layout->addWidget(m_uploadingView);
    layout->addWidget(m_labFileName, 1);
    layout->addWidget(m_btnDelete);
    connect(m_btnDelete, &QPushButton::clicked, this, [this] {
        // The signal carries the attachment itself rather than a row number, since the rows are
        // rebuilt after each change of the list.
        if (m_attachment) {
            emit deleteRequested(m_attachment);
        }
    });
}

// Reads the failure flag, so the caller sets that flag on the attachment before passing it in.
// Null clears the stored attachment, which makes the delete button do nothing, but leaves the
// texts as they are.
void AIMAttachmentCell::setAttachment(const AIMAttachmentPtr& attachment)
{
    m_attachment = attachment;
    if (!attachment) {
        return;
    }
    QString name = attachment->fileName();
    // An attachment without a name takes the last part of its URL path, so /files/plan.pdf shows
    // as plan.pdf. When that is empty too, a question mark keeps the row visible.
    if (name.isEmpty()) {
        name = QFileInfo(attachment->url().path()).fileName();
    }
    m_labFileName->setText(name.isEmpty() ? QStringLiteral("?") : name);
    QPalette palette = m_labFileName->palette();
    const bool failed = attachment->uploadFail();
    palette.setColor(QPalette::WindowText, failed ? hex("F23C3B") : hex("5087FC"));
    m_labFileName->setPalette(palette);
    m_labFileName->setToolTip(failed ? tr("上传失败") : QString());
    m_imgIcon->setPixmap(UICommon::imageNamed(failed ? QStringLiteral("aim_attachment_red.png") : QStringLiteral("aim_attachment.png")));
}

// The uploading text and the icon share one place, so exactly one of them is switched on.
void AIMAttachmentCell::setUploading(bool uploading)
{
    m_uploadingView->setVisible(uploading);
    m_imgIcon->setVisible(!uploading);
}

// The delete button shows while the pointer is over the row and is hidden again by leaveEvent.
void AIMAttachmentCell::enterEvent(QEnterEvent*)
{
    m_btnDelete->show();
}

void AIMAttachmentCell::leaveEvent(QEvent*)
{
    m_btnDelete->hide();
}

// ---- page -----------------------------------------------------------------------------------

AIMCreateOrEditVC* AIMCreateOrEditVC::createInstanceWithMeeting(const MeetingEntityPtr& meeting)
{
    return new AIMCreateOrEditVC(meeting ? meeting : MeetingEntity::newDefaultMeeting());
}

// Applies to all pages until it is replaced. An empty function brings the real dialog back.
void AIMCreateOrEditVC::setFileChooser(FileChooser chooser)
{
    fileChooser() = std::move(chooser);
}

void AIMCreateOrEditVC::setUploadTimeoutMs(int milliseconds)
{
    g_uploadTimeoutMs = milliseconds;
}

int AIMCreateOrEditVC::uploadTimeoutMs()
{
    return g_uploadTimeoutMs;
}

// A meeting id of 0 means a new booking, mode 0; any other id means a change, mode 1. The mode is
// set before buildUI, which picks the submit button's caption from it. takeOverSpan has to run
// before fillForm, which puts the span into the grid and checks it.
AIMCreateOrEditVC::AIMCreateOrEditVC(const MeetingEntityPtr& meeting)
    : m_meeting(meeting->copy())
    , m_origin(meeting)
    , m_mode(meeting->meetingId() != 0 ? 1 : 0)
{
    setObjectName(QStringLiteral("AIMCreateOrEditVC"));
    buildUI();
    // A span brought along by a new booking (a day picked in the room list) is put on the grid
    // and checked like a click; the meeting's own span of a change is the server's.
    if (m_mode == 0) {
        takeOverSpan();
        m_openAtFirstBookable = true;
    }
    fillForm();
}

// Closing an unsent new booking writes the entries back into the caller's meeting, so a page
// opened with that object later starts from them. A change, or a booking that was sent, leaves the
// object untouched.
AIMCreateOrEditVC::~AIMCreateOrEditVC()
{
    // A submit may still be running, and its reply will find the page gone, so the loading notice
    // is removed here.
    UICommon::hideLoadingInView(this);
    if (m_mode == 0 && !m_submitted && m_origin) {
        // The text fields can still be read: child widgets are deleted by the base class
        // destructor, after this body has run.
        m_origin->setMeetingName(m_txtTopic->text());
        m_origin->setRemark(m_txtRemark->text());
        m_origin->setHoldId(m_meeting->holdId());
        m_origin->setMembers(m_meeting->members());
        m_origin->setInviters(m_meeting->inviters());
        m_origin->setAttachments(m_meeting->attachments());
        // Without a complete span the caller's object keeps the times it had.
        if (m_meeting->beginTime().isValid() && m_meeting->endTime().isValid()) {
            m_origin->setBeginTime(m_meeting->beginTime());
            m_origin->setEndTime(m_meeting->endTime());
        }
    }
}

// Creates the widgets and connects them, but fills in no values; fillForm does that afterwards, so
// texts it sets already pass through the connections made here. The object names given to widgets
// are used for lookups and style rules, not just as labels.
void AIMCreateOrEditVC::buildUI()
{
    setBackground(this, "EFEEF4");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    AIMNavigationBar::barWithTitle(tr("预订会议"), true, this);

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("AIMCreateOrEditScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget(scroll);
    setBackground(content, "EFEEF4");
    auto* form = new QVBoxLayout(content);
    form->setContentsMargins(20, 12, 20, 12);
    form->setSpacing(10);

    // Subject and template.
    QFrame* sectionRoom = section(content, "viewSectionRoom");
    auto* roomBox = new QVBoxLayout(sectionRoom);
    roomBox->setContentsMargins(12, 6, 12, 6);
    auto* topicRow = new QHBoxLayout;
    topicRow->addWidget(keyLabel(tr("会议主题"), sectionRoom));
    m_txtTopic = new QLineEdit(sectionRoom);
    m_txtTopic->setObjectName(QStringLiteral("txtTopic"));
    m_txtTopic->setPlaceholderText(tr("请输入会议主题"));
    m_txtTopic->setFrame(false);
    topicRow->addWidget(m_txtTopic, 1);
    m_btnTemplate = linkButton(tr("模版"), sectionRoom, "btnTemplate");
    m_btnTemplate->setFont(UICommon::getThinFont(13));
    topicRow->addWidget(m_btnTemplate);
    roomBox->addLayout(topicRow);
    auto* roomRow = new QHBoxLayout;
    roomRow->addWidget(keyLabel(tr("会议室"), sectionRoom));
    m_labRooms = valueLabel(sectionRoom, "labRooms");
    roomRow->addWidget(m_labRooms, 1);
    auto* btnRooms = linkButton(tr("选择"), sectionRoom, "btnRooms");
    roomRow->addWidget(btnRooms);
    roomBox->addLayout(roomRow);
    form->addWidget(sectionRoom);

    // The span on the grid.
    QFrame* sectionTime = section(content, "viewSectionTime");
    auto* timeBox = new QVBoxLayout(sectionTime);
    timeBox->setContentsMargins(12, 6, 12, 14);
    auto* timeRow = new QHBoxLayout;
    m_labTime = valueLabel(sectionTime, "labTime");
    // updateTimeLabel writes markup into this one label, in contrast to the plain text that
    // valueLabel sets up. Whatever goes into it must be escaped.
    m_labTime->setTextFormat(Qt::RichText);
    timeRow->addWidget(m_labTime, 1);
    auto* btnPrevious = linkButton(QStringLiteral("‹"), sectionTime, "btnPreviousHour");
    auto* btnNext = linkButton(QStringLiteral("›"), sectionTime, "btnNextHour");
    timeRow->addWidget(btnPrevious);
    timeRow->addWidget(btnNext);
    timeBox->addLayout(timeRow);
    m_timeSelectView = new AIMTimeSelectView(sectionTime);
    m_timeSelectView->setFixedHeight(m_timeSelectView->sizeHint().height());
    timeBox->addWidget(m_timeSelectView);
    form->addWidget(sectionTime);

    // Host and attendees.
    QFrame* sectionContent = section(content, "viewSectionContent");
    auto* peopleBox = new QVBoxLayout(sectionContent);
    peopleBox->setContentsMargins(12, 6, 12, 6);
    auto* hostRow = new QHBoxLayout;
    hostRow->addWidget(keyLabel(tr("主持人"), sectionContent));
    m_labHost = valueLabel(sectionContent, "labHost");
    hostRow->addWidget(m_labHost, 1);
    hostRow->addWidget(linkButton(tr("选择"), sectionContent, "btnHost"));
    peopleBox->addLayout(hostRow);
    auto* outsideRow = new QHBoxLayout;
    outsideRow->addWidget(keyLabel(tr("外部参会人"), sectionContent));
    m_labOutsideCount = valueLabel(sectionContent, "labOutsideCount");
    outsideRow->addWidget(m_labOutsideCount, 1);
    outsideRow->addWidget(linkButton(tr("添加"), sectionContent, "btnAddOutside"));
    peopleBox->addLayout(outsideRow);
    m_txtOutsideList = valueLabel(sectionContent, "txtOutsideList");
    peopleBox->addWidget(m_txtOutsideList);
    auto* memberRow = new QHBoxLayout;
    memberRow->addWidget(keyLabel(tr("参会人"), sectionContent));
    m_labMemberCount = valueLabel(sectionContent, "labMemberCount");
    memberRow->addWidget(m_labMemberCount, 1);
    memberRow->addWidget(linkButton(tr("添加"), sectionContent, "btnAddMember"));
    peopleBox->addLayout(memberRow);
    m_txtMemberList = valueLabel(sectionContent, "txtMemberList");
    peopleBox->addWidget(m_txtMemberList);
    form->addWidget(sectionContent);

    // Reminders, remark and attachments.
    QFrame* sectionMark = section(content, "viewSectionMark");
    auto* markBox = new QVBoxLayout(sectionMark);
    markBox->setContentsMargins(12, 6, 12, 6);
    auto* reminderRow = new QHBoxLayout;
    reminderRow->addWidget(keyLabel(tr("提醒方式"), sectionMark));
    m_labReminderType = valueLabel(sectionMark, "labReminderType");
    reminderRow->addWidget(m_labReminderType, 1);
    markBox->addLayout(reminderRow);
    auto* remarkRow = new QHBoxLayout;
    remarkRow->addWidget(keyLabel(tr("备注"), sectionMark));
    m_txtRemark = new QLineEdit(sectionMark);
    m_txtRemark->setObjectName(QStringLiteral("txtRemark"));
    m_txtRemark->setPlaceholderText(tr("请输入备注"));
    m_txtRemark->setFrame(false);
    remarkRow->addWidget(m_txtRemark, 1);
    markBox->addLayout(remarkRow);
    m_btnAddAttachment = new QPushButton(tr("添加附件"), sectionMark);
    m_btnAddAttachment->setObjectName(QStringLiteral("btnAddAttachment"));
    m_btnAddAttachment->setCursor(Qt::PointingHandCursor);
    m_btnAddAttachment->setStyleSheet(QStringLiteral(
        "QPushButton { background: white; border: 1px solid #CCCCCC; border-radius: 4px; padding: 4px 12px; }"));
    markBox->addWidget(m_btnAddAttachment, 0, Qt::AlignLeft);
    form->addWidget(sectionMark);

    // Holds one cell for each attachment. reloadAttachments empties and refills it, so nothing
    // else should be added to this layout.
    m_attachmentBox = new QVBoxLayout;
    m_attachmentBox->setSpacing(0);
    form->addLayout(m_attachmentBox);
    form->addStretch(1);
    scroll->setWidget(content);
    layout->addWidget(scroll, 1);

    // The bottom bar with the submit button.
    auto* bottom = new QFrame(this);
    bottom->setObjectName(QStringLiteral("viewBottom"));
    bottom->setStyleSheet(QStringLiteral("QFrame#viewBottom { background: #EDEDED; border-top: 1px solid #D5D6DB; }"));
    bottom->setFixedHeight(60);
    auto* bottomBox = new QHBoxLayout(bottom);
    m_btnCreate = new QPushButton(m_mode == 1 ? tr("保存修改") : tr("立即预订"), bottom);
    m_btnCreate->setObjectName(QStringLiteral("btnCreate"));
    m_btnCreate->setCursor(Qt::PointingHandCursor);
    m_btnCreate->setFont(UICommon::getThinFont(15));
    m_btnCreate->setMinimumSize(160, 36);
    m_btnCreate->setStyleSheet(
        QStringLiteral("QPushButton { background: #3EA4E7; color: white; border: none; border-radius: 4px; }"));
    bottomBox->addStretch(1);
    bottomBox->addWidget(m_btnCreate);
    bottomBox->addStretch(1);
    layout->addWidget(bottom);

    for (QLineEdit* edit : { m_txtTopic, m_txtRemark }) {
        QFont font = edit->font();
        font.setPixelSize(15);
        edit->setFont(font);
    }
    // textChanged also fires when the code sets the text, not just when the user types, so
    // m_meeting follows the field in both cases. Setting one of these fields from code therefore
    // changes the meeting as well.
    connect(m_txtTopic, &QLineEdit::textChanged, this, [this](const QString& text) { m_meeting->setMeetingName(text); });
    connect(m_txtRemark, &QLineEdit::textChanged, this, [this](const QString& text) { m_meeting->setRemark(text); });
    connect(m_btnTemplate, &QPushButton::clicked, this, &AIMCreateOrEditVC::clickAtChangeTemplate);
    connect(btnRooms, &QPushButton::clicked, this, &AIMCreateOrEditVC::clickAtSelectRoomsButton);
    connect(btnPrevious, &QPushButton::clicked, this, &AIMCreateOrEditVC::clickAtPreviouseHour);
    connect(btnNext, &QPushButton::clicked, this, &AIMCreateOrEditVC::clickAtNextHour);
    // Found by object name, as no variable was kept for these three buttons. A name changed above
    // without changing it here would leave the button unconnected.
    connect(content->findChild<QPushButton*>(QStringLiteral("btnHost")), &QPushButton::clicked, this,
        &AIMCreateOrEditVC::clickAtSelectHost);
    connect(content->findChild<QPushButton*>(QStringLiteral("btnAddMember")), &QPushButton::clicked, this,
        &AIMCreateOrEditVC::clickAtAddMember);
    connect(content->findChild<QPushButton*>(QStringLiteral("btnAddOutside")), &QPushButton::clicked, this,
        &AIMCreateOrEditVC::clickAtAddOutside);
    connect(m_btnAddAttachment, &QPushButton::clicked, this, &AIMCreateOrEditVC::clickAtAddAttachments);
    connect(m_btnCreate, &QPushButton::clicked, this, &AIMCreateOrEditVC::clickAtSubmit);
    connect(m_timeSelectView, &AIMTimeSelectView::timeSelectViewChanged, this, &AIMCreateOrEditVC::timeSelectViewChanged);
    // Comes last because it looks for the key labels among the finished widgets.
    alignKeyLabels(this);
}

// Rounds both ends of the span up to the grid: 10:07 to 10:52 becomes 10:15 to 11:00. A span such
// as 10:07 to 10:12 shrinks to nothing, 10:15 to 10:15, and fillForm then clears it through
// spanIsClickable.
void AIMCreateOrEditVC::takeOverSpan()
{
    const QDateTime begin = m_meeting->beginTime();
    const QDateTime end = m_meeting->endTime();
    if (!begin.isValid() || !end.isValid()) {
        // Half a span counts as none. The begin is left as it is, since it also tells which day
        // the grid shows.
        m_meeting->setEndTime(QDateTime());
        return;
    }
    QDateTime alignedBegin = ceilQuarter(begin);
    if (alignedBegin.date() != begin.date()) {
        // Late in the evening the next quarter falls on the day after: stay on the day chosen.
        alignedBegin = booking::clockTime(begin.toLocalTime().date(), QTime(23, 45));
    }
    const QDateTime alignedEnd = ceilQuarter(end);
    m_meeting->setBeginTime(alignedBegin);
    m_meeting->setEndTime(alignedEnd);
    // The busy times are not in yet: the span is checked again when they arrive.
    m_spanToCheck = true;
}

// Tells whether the user could have clicked this span: it must be complete, not empty, within one
// day and free in each quarter. For 10:00 to 10:45 the cells 10:00, 10:15 and 10:30 are tested;
// the end itself is not part of the span.
bool AIMCreateOrEditVC::spanIsClickable(const QDateTime& begin, const QDateTime& end)
{
    // One second is taken off the end so that a span up to midnight, 23:45 to 00:00, still counts
    // as lying within its day.
    if (!begin.isValid() || !end.isValid() || end <= begin || begin.date() != end.addSecs(-1).date()) {
        return false;
    }
    // The questions about single cells below are put to the grid after its layout has been
    // prepared.
    m_timeSelectView->prepareLayout();
    for (QDateTime cell = begin; cell < end; cell = cell.addSecs(kQuarterSeconds)) {
        if (m_timeSelectView->isBusyTime(cell) || m_timeSelectView->isUnavailTime(cell)) {
            return false;
        }
    }
    return true;
}

// Copies m_meeting into the widgets. The order matters for the time: the grid gets its span first,
// and updateTimeLabel then reads it back from there.
void AIMCreateOrEditVC::fillForm()
{
    m_labReminderType->setText(AIMBiz::commonReminderText());
    m_timeSelectView->setBeginTime(m_meeting->beginTime());
    if (m_meeting->endTime().isValid()) {
        if (m_spanToCheck && !spanIsClickable(m_meeting->beginTime(), m_meeting->endTime())) {
            // Both sides have to be cleared: the end in m_meeting, which checkEntries looks at,
            // and the span in the grid, which the label shows.
            m_meeting->setEndTime(QDateTime());
            m_timeSelectView->setUserClickTimes({}, {});
        } else {
            m_timeSelectView->setUserClickTimes(m_meeting->beginTime(), m_meeting->endTime());
        }
    }
    _updateMembersAndOutsides();
    updateRoomsLabel();
    updateTimeLabel();
    _downloadAndUpdateBusyTime();
    const EmployEntityPtr host = m_meeting->host();
    m_labHost->setText(host ? host->name() : QString());
    m_txtTopic->setText(m_meeting->meetingName());
    m_txtRemark->setText(m_meeting->remark());
    reloadAttachments();
}

// Called after each change of the attendees or guests. Empty name lists are hidden, and a count of
// zero turns into the request to choose.
void AIMCreateOrEditVC::_updateMembersAndOutsides()
{
    const QString members = joinedNames(m_meeting->members());
    const QString outsides = joinedNames(m_meeting->inviters());
    m_txtMemberList->setText(members);
    m_txtMemberList->setVisible(!members.isEmpty());
    m_txtOutsideList->setText(outsides);
    m_txtOutsideList->setVisible(!outsides.isEmpty());
    const qsizetype memberCount = m_meeting->members().size();
    const qsizetype outsideCount = m_meeting->inviters().size();
    m_labMemberCount->setText(memberCount > 0 ? tr("%n人", nullptr, static_cast<int>(memberCount)) : tr("请选择"));
    m_labOutsideCount->setText(outsideCount > 0 ? tr("%n人", nullptr, static_cast<int>(outsideCount)) : tr("请选择"));
}

void AIMCreateOrEditVC::updateRoomsLabel()
{
    QStringList names;
    for (const MeetingRoomEntityPtr& room : m_meeting->rooms()) {
        if (room) {
            names.append(room->name());
        }
    }
    m_labRooms->setText(names.join(tr("、")));
}

QString AIMCreateOrEditVC::spanText(const QDateTime& begin, const QDateTime& end)
{
    if (!begin.isValid()) {
        return tr("请选择");
    }
    return AIMTimeUtil::spanText(begin, end);
}

// Shows what the grid holds as clicked, not what m_meeting holds, so the grid must be updated
// before this is called.
void AIMCreateOrEditVC::updateTimeLabel()
{
    const QDateTime begin = m_timeSelectView->userClickBeginTime();
    // The label renders rich text, so the span is escaped before it goes into the markup.
    const QString span = spanText(begin, m_timeSelectView->userClickEndTime()).toHtmlEscaped();
    m_labTime->setText(QStringLiteral("<b>%1</b>&nbsp;&nbsp;<span style=\"color:%2\">%3</span>")
                           .arg(tr("时间"), begin.isValid() ? QStringLiteral("black") : QStringLiteral("grey"), span));
}

// Runs when the selection in the grid changes and carries it into m_meeting.
void AIMCreateOrEditVC::timeSelectViewChanged()
{
    updateTimeLabel();
    // When the selection is taken back the old begin stays, because its date is the day for which
    // busy times are fetched. The missing end alone marks the span as not chosen.
    m_meeting->setBeginTime(m_timeSelectView->userClickBeginTime().isValid() ? m_timeSelectView->userClickBeginTime()
                                                                             : m_meeting->beginTime());
    m_meeting->setEndTime(m_timeSelectView->userClickEndTime());
    // The user has now chosen the span, so a later reply with busy times no longer clears it.
    m_spanToCheck = false;
}

// Fetches the bookings and opening times of the chosen rooms for the day of the begin and hands
// them to the grid. It runs when the form is filled, after a change of rooms or template, and
// after a refused booking.
void AIMCreateOrEditVC::_downloadAndUpdateBusyTime()
{
    QList<int> roomIds;
    for (const MeetingRoomEntityPtr& room : m_meeting->rooms()) {
        if (room) {
            roomIds.append(room->roomId());
        }
    }
    // Without a room or a day there is nothing to ask for, and the grid keeps what it shows.
    if (roomIds.isEmpty() || !m_meeting->beginTime().isValid()) {
        return;
    }
    // The server leaves this meeting's own booking out when it knows its id; every other
    // booking, the user's own included, stays busy.
    QPointer<AIMCreateOrEditVC> guard(this);
    const QDate day = m_meeting->beginTime().date();
    AIMBiz::findMeetingRoomScheduleWithRoomIds(roomIds, m_meeting->meetingId(), m_meeting->beginTime(),
        [guard, day](bool ok, const QString&, const QList<AIMRoomDurationPtr>& durations, qint64 roomStart,
            qint64 roomEnd, qint64, qint64, const QList<AIMBiz::UnitWindow>& userWindows) {
            // A failed reply leaves the grid as it is. So does one for a day that is no longer
            // chosen: its busy times would be drawn on the wrong date.
            if (!guard || !ok || guard->m_meeting->beginTime().date() != day) {
                return;
            }
            // The two lists run in parallel, entry i of each forming one busy period, so a null
            // duration is left out of both.
            QList<QDateTime> begins;
            QList<QDateTime> ends;
            for (const AIMRoomDurationPtr& duration : durations) {
                if (duration) {
                    begins.append(duration->beginTime());
                    ends.append(duration->endTime());
                }
            }
            AIMTimeSelectView* view = guard->m_timeSelectView;
            // The grid must know the new busy and available times before the checks below, since
            // spanIsClickable and firstBookableCell ask the grid.
            view->setBusyTimes(begins, ends);
            view->setRoomAvailableUnits(roomStart, roomEnd);
            view->setUserAvailableWindows(userWindows);
            if (guard->m_spanToCheck && guard->m_meeting->endTime().isValid()
                && !guard->spanIsClickable(guard->m_meeting->beginTime(), guard->m_meeting->endTime())) {
                // The span brought along turned out not to be free. It is cleared in the meeting
                // and in the grid, after which checkEntries asks for a time.
                guard->m_meeting->setEndTime(QDateTime());
                view->setUserClickTimes({}, {});
                guard->updateTimeLabel();
            }
            // A new booking with no span to show opens where the day can be booked, not at the
            // time of day of the page it came from (which may lie outside the user's window).
            if (std::exchange(guard->m_openAtFirstBookable, false) && !view->userClickBeginTime().isValid()) {
                // The exchange above has already cleared the flag, even when a span is shown.
                // Later replies, such as the one after a change of rooms, therefore leave the grid
                // where the user moved it.
                view->prepareLayout();
                if (const QDateTime first = view->firstBookableCell(); first.isValid()) {
                    view->setBeginTime(first);
                }
            }
            view->update();
        });
}

void AIMCreateOrEditVC::clickAtPreviouseHour()
{
    m_timeSelectView->moveBeginHour(-1);
}

void AIMCreateOrEditVC::clickAtNextHour()
{
    m_timeSelectView->moveBeginHour(1);
}

// ---- pickers --------------------------------------------------------------------------------

void AIMCreateOrEditVC::clickAtSelectHost()
{
    QList<EmployEntityPtr> current;
    if (const EmployEntityPtr host = m_meeting->host()) {
        current.append(host);
    }
    // The picker can outlive the page, so its callback goes through a guard. A cancelled or empty
    // choice keeps the present host.
    QPointer<AIMCreateOrEditVC> guard(this);
    MCSelectWC::showSelect(current, { QStringLiteral("sys_3") }, 1, tr("主持人"), false, {}, {},
        [guard](bool ok, const QList<MCSelectItem>& items) {
            if (guard && ok && !items.isEmpty() && items.constFirst().employ) {
                guard->hostChosen(items.constFirst().employ);
            }
        });
}

// Stores the host by id. A host without a mobile number leaves the contact as it was. An attendee
// who becomes host is not removed from the attendees here; checkEntries refuses that combination
// when the form is submitted.
void AIMCreateOrEditVC::hostChosen(const EmployEntityPtr& host)
{
    if (!host) {
        return;
    }
    m_meeting->setHoldId(host->employId());
    if (!host->mobileNumber().isEmpty()) {
        m_meeting->setContact(host->mobileNumber());
    }
    m_labHost->setText(host->name());
}

// The host's id is passed to the picker as one that cannot be chosen, together with the text that
// explains why. Items that carry no employee are skipped.
void AIMCreateOrEditVC::clickAtAddMember()
{
    QPointer<AIMCreateOrEditVC> guard(this);
    MCSelectWC::showSelect(m_meeting->members(), { QStringLiteral("sys_3") }, 0, tr("参会人"), false,
        { m_meeting->holdId() }, tr("不能选择主持人"), [guard](bool ok, const QList<MCSelectItem>& items) {
            if (!guard || !ok) {
                return;
            }
            QList<EmployEntityPtr> members;
            for (const MCSelectItem& item : items) {
                if (item.employ) {
                    members.append(item.employ);
                }
            }
            guard->membersChosen(members);
        });
}

// Replaces the whole list of attendees rather than adding to it. The host is filtered out here as
// well, so the rule does not depend on the picker.
void AIMCreateOrEditVC::membersChosen(const QList<EmployEntityPtr>& members)
{
    QList<EmployEntityPtr> kept;
    for (const EmployEntityPtr& member : members) {
        if (member && member->employId() != m_meeting->holdId()) {
            kept.append(member);
        }
    }
    m_meeting->setMembers(kept);
    _updateMembersAndOutsides();
}

void AIMCreateOrEditVC::clickAtAddOutside()
{
    QPointer<AIMCreateOrEditVC> guard(this);
    MCMeetingSelectOutsideMemberVC::showInParent(window(), m_meeting->inviters(),
        [guard](const QList<MCMeetingOutsideMemberPtr>& chosen) {
            if (guard) {
                guard->outsidesChosen(chosen);
            }
        });
}

// The choice replaces the earlier guests, so an empty list removes them all.
void AIMCreateOrEditVC::outsidesChosen(const QList<MCMeetingOutsideMemberPtr>& inviters)
{
    m_meeting->setInviters(inviters);
    _updateMembersAndOutsides();
}

void AIMCreateOrEditVC::clickAtSelectRoomsButton()
{
    AIMSelectZoneWC::selectRooms(m_meeting->rooms(), this, [this](const QList<MeetingRoomEntityPtr>& rooms) { roomsChosen(rooms); });
}

// An empty choice is ignored and the earlier rooms stay. Other rooms have other bookings, so the
// busy times are fetched again.
void AIMCreateOrEditVC::roomsChosen(const QList<MeetingRoomEntityPtr>& rooms)
{
    if (rooms.isEmpty()) {
        return;
    }
    m_meeting->setRooms(rooms);
    updateRoomsLabel();
    _downloadAndUpdateBusyTime();
}

void AIMCreateOrEditVC::clickAtChangeTemplate()
{
    // Templates are chosen on a page pushed onto the same controller, so the button does nothing
    // while this page is not inside one.
    AIMNavigationController* nvc = AIMNavigationController::of(this);
    if (!nvc) {
        return;
    }
    QPointer<AIMCreateOrEditVC> guard(this);
    AIMTemplateSelectListTVC::showWithNVC(nvc, [guard](const MeetingEntityPtr& chosen) {
        if (guard) {
            guard->applyTemplate(chosen);
        }
    });
}

// Takes rooms, subject, host and attendees from the template. The chosen time, guests, attachments
// and the remark stay as the user left them. The attendees are not filtered against the host here;
// that is left to checkEntries.
void AIMCreateOrEditVC::applyTemplate(const MeetingEntityPtr& meetingTemplate)
{
    if (!meetingTemplate) {
        return;
    }
    m_meeting->setRooms(meetingTemplate->rooms());
    m_meeting->setMeetingName(meetingTemplate->meetingName());
    m_meeting->setHoldId(meetingTemplate->holdId());
    m_meeting->setMembers(meetingTemplate->members());
    updateRoomsLabel();
    updateTimeLabel();
    _downloadAndUpdateBusyTime();
    _updateMembersAndOutsides();
    const EmployEntityPtr host = m_meeting->host();
    m_labHost->setText(host ? host->name() : QString());
    const QString remark = m_meeting->remark();
    m_txtTopic->setText(meetingTemplate->meetingName());
    m_txtRemark->setText(remark);
}

// ---- attachments ----------------------------------------------------------------------------

QString AIMCreateOrEditVC::checkChosenFile(const QString& path)
{
    const QFileInfo info(path);
    if (info.isDir()) {
        return tr("不能上传文件夹");
    }
    if (!info.exists() || info.size() == 0) {
        return tr("不能发送空文件");
    }
    if (info.size() > kMaxAttachmentBytes) {
        return tr("每个附件的大小不能超过20M");
    }
    return {};
}

// One unsuitable file rejects the whole choice: nothing is added until each path has passed
// checkChosenFile. Despite the name of uploadWithURLS, no file is sent at this point.
void AIMCreateOrEditVC::clickAtAddAttachments()
{
    QStringList paths;
    if (fileChooser()) {
        paths = fileChooser()(this);
    } else {
        paths = QFileDialog::getOpenFileNames(this, tr("上传附件"), OpenDialog::startFolder(OpenDialog::Kind::Documents));
        // A cancelled dialog returns no paths, so there is no folder to remember.
        if (!paths.isEmpty()) {
            OpenDialog::rememberChosen(OpenDialog::Kind::Documents, paths.first());
        }
    }
    if (paths.isEmpty()) {
        return;
    }
    QList<QUrl> urls;
    for (const QString& path : std::as_const(paths)) {
        const QString failure = checkChosenFile(path);
        if (!failure.isNull()) {
            UICommon::showError(failure, this);
            return;
        }
        urls.append(QUrl::fromLocalFile(path));
    }
    uploadWithURLS(urls);
}

// Adds local files to the list; they are read and sent when the form is submitted. Files beyond
// the limit are dropped from the end, so with 8 attached, 4 chosen and a limit of 10, the first 2
// of the new ones stay.
void AIMCreateOrEditVC::uploadWithURLS(const QList<QUrl>& urls)
{
    QList<AIMAttachmentPtr> list = m_meeting->attachments();
    for (const QUrl& url : urls) {
        list.append(AIMAttachment::attachmentWithFileURL(url));
    }
    if (list.size() > kMaxAttachments) {
        UICommon::showError(tr("上传的附件不能超过10个"), this);
        list = list.mid(0, kMaxAttachments);
    }
    m_meeting->setAttachments(list);
    reloadAttachments();
}

// Compares by value, so each entry equal to the given one goes, not just the same object.
void AIMCreateOrEditVC::removeAttachment(const AIMAttachmentPtr& attachment)
{
    if (!attachment) {
        return;
    }
    QList<AIMAttachmentPtr> list = m_meeting->attachments();
    list.removeIf([&](const AIMAttachmentPtr& item) { return item && *item == *attachment; });
    m_meeting->setAttachments(list);
    reloadAttachments();
}

QList<AIMAttachmentCell*> AIMCreateOrEditVC::attachmentCells() const
{
    QList<AIMAttachmentCell*> cells;
    for (int i = 0; i < m_attachmentBox->count(); ++i) {
        if (auto* cell = qobject_cast<AIMAttachmentCell*>(m_attachmentBox->itemAt(i)->widget())) {
            cells.append(cell);
        }
    }
    return cells;
}

// Rebuilds the cells from m_meeting, so it has to be called after each change to the attachments,
// the failed name or the uploading state.
void AIMCreateOrEditVC::reloadAttachments()
{
    while (QLayoutItem* item = m_attachmentBox->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            // Deleted later rather than at once, because the call may come from the delete button
            // of this very cell, whose signal is still being handled. It is hidden first so that
            // it does not show until then.
            widget->deleteLater();
        }
        // takeAt hands over the layout item, which must be deleted separately; doing so does not
        // delete the widget.
        delete item;
    }
    for (const AIMAttachmentPtr& attachment : m_meeting->attachments()) {
        if (!attachment) {
            continue;
        }
        // The failed file is recognised by its name, so attachments with the same name are marked
        // together. The flag is set before setAttachment, which picks the colour and icon from it.
        attachment->setUploadFail(!m_uploadErrorFileName.isEmpty() && attachment->fileName() == m_uploadErrorFileName);
        auto* cell = new AIMAttachmentCell;
        cell->setAttachment(attachment);
        // The state belongs to the upload stage as a whole, so each row shows it, including files
        // that were stored earlier.
        cell->setUploading(m_uploadingAttachment);
        connect(cell, &AIMAttachmentCell::deleteRequested, this, &AIMCreateOrEditVC::removeAttachment);
        m_attachmentBox->addWidget(cell);
    }
}

// Sends the attachments that still need it and calls done with the complete list, or with false if
// one of them failed. done may be called before this returns, and it is not called at all once the
// page is gone. Files are all read before the first is sent, so one that cannot be read stops the
// submit without starting an upload.
void AIMCreateOrEditVC::runUploadStage(const UploadDone& done)
{
    m_uploadErrorFileName.clear();
    // The stage works on this copy of the list; finish builds the final list from it.
    const QList<AIMAttachmentPtr> list = m_meeting->attachments();
    QList<AIMAttachmentPtr> pending;
    QList<QByteArray> contents;
    for (const AIMAttachmentPtr& attachment : list) {
        if (!attachment || !attachment->needUpload()) {
            continue;
        }
        QFile file(attachment->url().toLocalFile());
        const QByteArray data = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        if (data.isEmpty()) {
            // A file that vanished or was emptied since it was chosen: the booking would go out
            // without it, so the submit stops here.
            m_uploadErrorFileName = attachment->fileName();
            reloadAttachments();
            done(false, {});
            return;
        }
        pending.append(attachment);
        contents.append(data);
    }
    // With nothing to send, the list goes back as it is and the caller continues right away.
    if (pending.isEmpty()) {
        done(true, list);
        return;
    }

    // The count and results shared by the uploads of one submit. It is held by shared pointers in
    // the callbacks, as the uploads end after this function has returned.
    struct Stage {
        qsizetype waiting = 0;
        int failures = 0;
        QString failedName;
        QList<AIMAttachmentPtr> results;
    };
    auto stage = std::make_shared<Stage>();
    // Set to the full number before the first upload starts. If it were counted up in the loop, an
    // upload that answers at once would bring it to zero and end the stage too early.
    stage->waiting = pending.size();
    m_uploadingAttachment = true;
    reloadAttachments();

    QPointer<AIMCreateOrEditVC> guard(this);
    // Called after each upload, but goes on just for the last one. With three files, the first two
    // calls find 2 and 1 still waiting and return.
    auto finish = [guard, stage, list, done] {
        if (stage->waiting > 0 || !guard) {
            return;
        }
        guard->m_uploadingAttachment = false;
        // Empty when all went well, which also removes the mark of an earlier failure. With
        // several failures it holds the name of the one that failed last.
        guard->m_uploadErrorFileName = stage->failedName;
        guard->reloadAttachments();
        // One failure fails the whole submit. m_meeting still holds the local files, so the next
        // attempt sends them again.
        if (stage->failures > 0) {
            done(false, {});
            return;
        }
        // Attachments that were stored before come first, followed by the new ones in the order in
        // which their uploads ended.
        QList<AIMAttachmentPtr> final;
        for (const AIMAttachmentPtr& attachment : list) {
            if (attachment && !attachment->needUpload()) {
                final.append(attachment);
            }
        }
        final.append(stage->results);
        done(true, final);
    };
    for (qsizetype i = 0; i < pending.size(); ++i) {
        const QString name = pending.at(i)->fileName();
        const auto size = static_cast<quint64>(contents.at(i).size());
        // Each upload has its own flag, because both the reply and the timer can report its end.
        // Just the first of them counts; a second would lower the waiting count twice and end the
        // stage while another file is still on its way.
        auto settled = std::make_shared<bool>(false);
        auto complete = [stage, settled, name, size, finish](bool ok, const QString& fileId, const QUrl& url) {
            if (*settled) {
                return;
            }
            *settled = true;
            // A reply that reports success without a usable address counts as a failure, since the
            // attachment could not be stored in the booking.
            if (ok && url.isValid()) {
                auto uploaded = std::make_shared<AIMAttachment>();
                uploaded->setFileId(fileId);
                uploaded->setUrl(url);
                uploaded->setFileName(name);
                uploaded->setSize(size);
                stage->results.append(uploaded);
            } else {
                ++stage->failures;
                stage->failedName = name;
            }
            --stage->waiting;
            finish();
        };
        // An upload that never answers counts as failed once its time is up.
        auto* timer = new QTimer(this);
        timer->setSingleShot(true);
        connect(timer, &QTimer::timeout, this, [complete, timer] {
            timer->deleteLater();
            complete(false, {}, {});
        });
        timer->start(g_uploadTimeoutMs);
        // The timer may have fired and been deleted, or gone with the page, before the reply
        // comes, so the reply must not hold a bare pointer to it.
        QPointer<QTimer> timerGuard(timer);
        MCChatBiz::uploadFile(
            contents.at(i), name, QStringLiteral("SMT"),
            [complete, timerGuard](bool ok, const QString& fileId, const QUrl& url) {
                if (timerGuard) {
                    timerGuard->stop();
                    timerGuard->deleteLater();
                }
                complete(ok, fileId, url);
            },
            {});
    }
}

// ---- submit ---------------------------------------------------------------------------------

bool AIMCreateOrEditVC::startHasPassed() const
{
    return m_meeting->endTime().isValid() && m_meeting->beginTime() < booking::startOfMinute(corvanel::Clock::now());
}

// Returns the first problem found as the text to show, or a null string when the form can be sent.
// The time comes first, so a form with several mistakes reports them one submit after another.
QString AIMCreateOrEditVC::checkEntries()
{
    const QString subject = m_txtTopic->text();
    const QString remark = m_txtRemark->text();
    if (!m_meeting->endTime().isValid()) {
        return tr("请选择时间");
    }
    if (m_meeting->endTime() <= m_meeting->beginTime()) {
        return tr("请选择时间");
    }
    // A form left open while the clock moved on may hold a span that has begun.
    if (startHasPassed()) {
        return tr("开始时间已过，请重新选择时间");
    }
    if (subject.isEmpty()) {
        return tr("请输入会议主题");
    }
    if (EmojiUtil::stringContainsEmoji(subject)) {
        return tr("会议主题不能包含表情字符");
    }
    // Picking the host afterwards or applying a template can bring the host into the attendees,
    // which membersChosen does not see.
    for (const EmployEntityPtr& member : m_meeting->members()) {
        if (member && member->employId() == m_meeting->holdId()) {
            const EmployEntityPtr host = m_meeting->host();
            return tr("主持人%1不能同时是参会人").arg(host ? host->name() : member->name());
        }
    }
    if (EmojiUtil::stringContainsEmoji(remark)) {
        return tr("会议备注不能包含表情字符");
    }
    if (m_meeting->attachments().size() > kMaxAttachments) {
        return tr("上传的附件不能超过10个");
    }
    // Checked again because a file can grow after it was chosen. One that has vanished has size 0
    // and passes here; runUploadStage stops it when it finds nothing to read.
    for (const AIMAttachmentPtr& attachment : m_meeting->attachments()) {
        if (attachment && attachment->needUpload()
            && QFileInfo(attachment->url().toLocalFile()).size() > kMaxAttachmentBytes) {
            return tr("每个附件的大小不能超过20M");
        }
    }
    return {};
}

// Checks the form, uploads the attachments and then sends the booking. The loading notice stays up
// across both steps; each way out of them takes it down.
void AIMCreateOrEditVC::clickAtSubmit()
{
    // Takes the focus from a text field, which ends the editing there before the texts are read.
    m_btnCreate->setFocus();
    const QString subject = m_txtTopic->text();
    const QString remark = m_txtRemark->text();
    const QString failure = checkEntries();
    if (!failure.isNull()) {
        // The span is cleared when its start has passed, so the user has to choose a new one.
        // updateTimeLabel comes last because it reads the grid.
        if (startHasPassed()) {
            // The span asked again for is no longer shown as chosen.
            m_meeting->setEndTime(QDateTime());
            m_timeSelectView->setUserClickTimes({}, {});
            m_timeSelectView->update();
            updateTimeLabel();
        }
        UICommon::showError(failure, this);
        return;
    }
    UICommon::showLoading(tr("正在预订会议"), this);
    QPointer<AIMCreateOrEditVC> guard(this);
    // The subject and remark go along by value, so the booking carries the texts that were
    // checked, whatever the fields hold when the uploads end.
    runUploadStage([guard, subject, remark](bool ok, const QList<AIMAttachmentPtr>& attachments) {
        if (!guard) {
            return;
        }
        if (!ok) {
            UICommon::hideLoadingInView(guard);
            UICommon::showError(tr("附件上传失败"), guard);
            return;
        }
        // The uploaded versions replace the local files in the meeting. If the booking is then
        // refused, the next submit does not send these files again.
        guard->m_meeting->setAttachments(attachments);
        guard->sendBooking(subject, remark);
    });
}

// Needs a meeting that has passed checkEntries and whose attachments are stored, as nothing is
// checked again here. The same record serves a new booking and a change.
void AIMCreateOrEditVC::sendBooking(const QString& subject, const QString& remark)
{
    AIMBiz::Booking booking;
    booking.topic = subject;
    for (const MeetingRoomEntityPtr& room : m_meeting->rooms()) {
        if (room) {
            booking.roomIds.append(room->roomId());
        }
    }
    booking.startTime = m_meeting->beginTime();
    booking.endTime = m_meeting->endTime();
    booking.hostId = m_meeting->holdId();
    booking.attends = m_meeting->members();
    // A user u1 in the domain d1 becomes u1@d1. Both values go into one arg() call, so a percent
    // sign in the first is not taken for a placeholder.
    booking.applyId = QStringLiteral("%1@%2").arg(CLNCommonConfig::currentUserId(), CLNCommonConfig::currentUserDomain());
    booking.isNeedConfirm = m_meeting->isNeedConfirm();
    booking.inviters = m_meeting->inviters();
    booking.remindFlag = m_meeting->remindFlag();
    booking.remark = remark;
    // The cycle fields repeat the single span chosen on the form.
    booking.cycleStartDate = m_meeting->beginTime();
    booking.cycleEndDate = m_meeting->endTime();
    booking.cycleWeek = QStringLiteral("");
    booking.cycleDayForMonth = QStringLiteral("");
    booking.cycleMeetingId = m_meeting->cycleMeetingId();
    booking.contact = m_meeting->contact();
    booking.tip1 = static_cast<int>(MeetingEntity::minute4time(m_meeting->reminderTime1(), m_meeting->reminderTimeUnit1()));
    booking.tip2 = static_cast<int>(MeetingEntity::minute4time(m_meeting->reminderTime2(), m_meeting->reminderTimeUnit2()));
    booking.attachments = m_meeting->attachments();

    QPointer<AIMCreateOrEditVC> guard(this);
    const int mode = m_mode;
    auto completion = [guard, mode](const CLNRequestTaskPtr&, const QVariant& reply) {
        if (guard) {
            UICommon::hideLoadingInView(guard);
        }
        if (!guard) {
            return;
        }
        // True means that the reply was an error. The page stays open with its entries, so the
        // user can choose another time.
        if (AIMBiz::checkErrorAndProc(reply)) {
            // Someone may have taken the span meanwhile: show the room as it now stands, and a
            // new booking's span no longer shows as chosen once it is taken.
            guard->m_spanToCheck = mode == 0;
            guard->_downloadAndUpdateBusyTime();
            return;
        }
        // Set before submitted() is emitted: a receiver may close the page, and the destructor
        // must then not write the entries back as an unsent draft.
        guard->m_submitted = true;
        if (mode == 0) {
            // Fetched before the signal, and the posts below do not touch the page, which may be
            // gone once submitted() returns.
            auto& center = corvanel::NotificationCenter::defaultCenter();
            emit guard->submitted();
            center.post(kNotifyAIMSidebarTVCNeedSelect, { { kNotifyKeyRow, 1 } });
            center.post(kNotifyAIMShouldClearCreateMeetingNVC);
            return;
        }
        emit guard->submitted();
        // A change goes back to the first page of its own controller, while a new booking leaves
        // it to the notifications above to move on.
        if (AIMNavigationController* nvc = AIMNavigationController::of(guard)) {
            nvc->popToRoot(true);
        }
    };
    if (m_mode == 0) {
        m_meeting->setMeetingName(subject);
        AIMBiz::meetingCreate(booking, completion);
    } else {
        AIMBiz::meetingEdit(m_meeting->meetingId(), booking, completion);
    }
}
