/*
 * Shows one meeting template for reading and leads on from it to deleting, editing or starting a
 * meeting. The constructor builds the widgets once, and fill() is the one place that copies the
 * record's values into them. Deleting runs through a confirmation box and an asynchronous request,
 * and success takes the stack back to its root. Editing hands the record to the editor page, and
 * starting a meeting posts a notification that carries the record. The request can outlive the
 * page, so its callback reaches the page through a QPointer.
 */
#include "booking-screens/AIMTemplateDetailVC.h"

#include "booking-screens/AIMCardList.h"
#include "booking-screens/AIMNavigation.h"
#include "booking-screens/AIMTemplateEditorVC.h"
#include "booking/AIMBiz.h"
#include "shell/AppNotifications.h"
#include "shell/UICommon.h"

#include <CLNContact/EmployEntity.h>
#include <platform/NotificationCenter.h>

#include <QBoxLayout>
#include <QFrame>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

namespace {

// `color` is the hex digits without "#": "898989" gives the rule "color: #898989;". The pixel size
// is set again on the font, so the size is in pixels whatever unit the shared font came with.
QLabel* plainLabel(QWidget* parent, const char* name, int pixelSize, const char* color, bool wrap)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setTextFormat(Qt::PlainText); // subjects, rooms and names come from the server
    label->setWordWrap(wrap);
    QFont font = UICommon::getThinFont(pixelSize);
    font.setPixelSize(pixelSize);
    label->setFont(font);
    label->setStyleSheet(QStringLiteral("color: #%1;").arg(QString::fromLatin1(color)));
    return label;
}

QFrame* line(QWidget* parent)
{
    auto* view = new QFrame(parent);
    view->setFixedHeight(1);
    aimcards::setBackground(view, "EDEDED");
    return view;
}

} // namespace

AIMTemplateDetailVC* AIMTemplateDetailVC::showWithMeeting(const MeetingEntityPtr& meeting, AIMNavigationController* nvc)
{
    // Checked before the page is built, because the constructor's fill() dereferences the record.
    if (!meeting || !nvc) {
        return nullptr;
    }
    auto* page = new AIMTemplateDetailVC(meeting);
    // Replaces the stack instead of pushing. After a save, a stack of root, details and editor
    // becomes root and new details, so going back does not pass through the finished editor or the
    // outdated details.
    nvc->setPages({ nvc->rootPage(), page });
    return page;
}

QString AIMTemplateDetailVC::memberStr(const MeetingEntity& meeting)
{
    // A null member still adds an empty name, so the entries match the member count: A, null, B
    // gives "A、、B".
    QStringList names;
    for (const EmployEntityPtr& member : meeting.members()) {
        names.append(member ? member->name() : QString());
    }
    return names.join(aimcards::nameSeparator());
}

AIMTemplateDetailVC::AIMTemplateDetailVC(const MeetingEntityPtr& meeting)
    : m_meeting(meeting)
{
    setObjectName(QStringLiteral("AIMTemplateDetailVC"));
    aimcards::setBackground(this, "EFEEF4");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    AIMNavigationBar::barWithTitle(tr("模版管理"), true, this);

    auto* body = new QVBoxLayout;
    body->setContentsMargins(16, 10, 16, 10);
    auto* content = new QFrame(this);
    content->setObjectName(QStringLiteral("AIMTemplateDetailContent"));
    // The rule names this one frame by its object name. QLabel derives from QFrame, so a plain
    // "QFrame" rule would also give each label inside a white rounded box.
    content->setStyleSheet(QStringLiteral("QFrame#AIMTemplateDetailContent { background: white; border-radius: 6px; }"));
    auto* contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(16, 14, 16, 14);
    contentLayout->setSpacing(10);
    m_labName = plainLabel(content, "labName", 17, "272727", true);
    contentLayout->addWidget(m_labName);
    contentLayout->addWidget(line(content));
    auto* roomsRow = new QHBoxLayout;
    QLabel* roomsTitle = plainLabel(content, "labRoomsTitle", 15, "272727", false);
    roomsTitle->setText(tr("会议室"));
    roomsRow->addWidget(roomsTitle);
    m_labRooms = plainLabel(content, "labRooms", 15, "898989", true);
    m_labRooms->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The stretch of 1 gives the value the rest of the row, so its text lines up at the right edge
    // while the title keeps its own width.
    roomsRow->addWidget(m_labRooms, 1);
    contentLayout->addLayout(roomsRow);
    contentLayout->addWidget(line(content));
    auto* membersRow = new QHBoxLayout;
    QLabel* membersTitle = plainLabel(content, "labMembersTitle", 15, "272727", false);
    membersTitle->setText(tr("参会人"));
    membersRow->addWidget(membersTitle);
    m_labMemberCount = plainLabel(content, "labMemberCount", 15, "898989", false);
    m_labMemberCount->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    membersRow->addWidget(m_labMemberCount, 1);
    contentLayout->addLayout(membersRow);
    m_txtMembers = plainLabel(content, "txtMembers", 15, "898989", true);
    m_txtMembers->setTextInteractionFlags(Qt::TextSelectableByMouse);
    contentLayout->addWidget(m_txtMembers);
    contentLayout->addWidget(line(content));
    body->addWidget(content);
    // Takes up the spare height, so the card stays at the top at its natural size.
    body->addStretch(1);
    layout->addLayout(body, 1);

    auto* bottom = new QFrame(this);
    bottom->setObjectName(QStringLiteral("AIMTemplateDetailBottom"));
    bottom->setStyleSheet(
        QStringLiteral("QFrame#AIMTemplateDetailBottom { background: #F7F7F7; border-top: 1px solid #EDEDED; }"));
    auto* bottomLayout = new QHBoxLayout(bottom);
    bottomLayout->setContentsMargins(16, 10, 16, 10);
    bottomLayout->setSpacing(12);
    m_btnDelete = new QPushButton(tr("删除"), bottom);
    m_btnDelete->setObjectName(QStringLiteral("btnDelete"));
    m_btnEdit = new QPushButton(tr("编辑"), bottom);
    m_btnEdit->setObjectName(QStringLiteral("btnEdit"));
    m_btnCreate = new QPushButton(tr("发起会议"), bottom);
    m_btnCreate->setObjectName(QStringLiteral("btnCreate"));
    aimcards::styleButton(m_btnDelete, false, 13);
    aimcards::styleButton(m_btnEdit, false, 13);
    aimcards::styleButton(m_btnCreate, true, 13);
    bottomLayout->addStretch(1);
    bottomLayout->addWidget(m_btnDelete);
    bottomLayout->addWidget(m_btnEdit);
    bottomLayout->addWidget(m_btnCreate);
    layout->addWidget(bottom);

    connect(m_btnDelete, &QPushButton::clicked, this, &AIMTemplateDetailVC::clickAtBtnDelete);
    connect(m_btnEdit, &QPushButton::clicked, this, &AIMTemplateDetailVC::clickAtBtnEdit);
    connect(m_btnCreate, &QPushButton::clicked, this, &AIMTemplateDetailVC::clickAtBtnCreate);
    // Has to come after all four labels exist, since fill() writes to them unchecked.
    fill();
}

void AIMTemplateDetailVC::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The page shares the record by pointer, so a change made to it while the page was hidden
    // appears now.
    fill();
}

void AIMTemplateDetailVC::fill()
{
    m_labName->setText(m_meeting->meetingName());
    m_labRooms->setText(m_meeting->meetingRoomNames());
    m_labMemberCount->setText(aimcards::personCount(static_cast<int>(m_meeting->members().size())));
    m_txtMembers->setText(memberStr(*m_meeting));
    // With no attendees the label is hidden, because a visible empty one would still take up a row
    // and its spacing.
    m_txtMembers->setVisible(!m_meeting->members().isEmpty());
}

QMessageBox* AIMTemplateDetailVC::deleteAlert() const
{
    // Null before the first delete click and again once the box is destroyed, since QPointer
    // clears itself.
    return m_alert.data();
}

void AIMTemplateDetailVC::clickAtBtnDelete()
{
    // One confirmation at a time: a further click while the box exists does nothing. Closing the
    // box deletes it and so clears m_alert, which lets the next click open a new one.
    if (m_alert) {
        return;
    }
    auto* box = new QMessageBox(this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setIcon(QMessageBox::Warning);
    box->setText(tr("删除模版"));
    box->setInformativeText(tr("确定删除这个模版?"));
    QPushButton* ok = box->addButton(tr("确定"), QMessageBox::AcceptRole);
    box->addButton(tr("取消"), QMessageBox::RejectRole);
    box->setWindowModality(Qt::WindowModal);
    // Only the confirming button deletes; cancelling or dismissing the box changes nothing. With
    // `this` as context, the connection ends together with the page.
    connect(box, &QMessageBox::buttonClicked, this, [this, ok](QAbstractButton* button) {
        if (button == ok) {
            deleteTemplate();
        }
    });
    m_alert = box;
    // open() returns at once, unlike exec(), so no nested event loop runs here and the answer
    // arrives through the connection above.
    box->open();
}

void AIMTemplateDetailVC::deleteTemplate()
{
    UICommon::showLoading(tr("正在删除"));
    QPointer<AIMTemplateDetailVC> guard(this);
    AIMBiz::deleteTemplateById(m_meeting->meetingId(), [guard](bool ok, const QString& msg) {
        // The loading indicator and the error message do not depend on the page, so both are
        // handled before the guard is looked at and still work if the page has gone.
        UICommon::hideLoading();
        if (!ok) {
            UICommon::showError(msg);
            return;
        }
        // A destroyed page makes the guard null, and then there is nothing to pop. The template
        // list loads again when it shows, so it is not told about the deletion from here.
        if (AIMNavigationController* nvc = guard ? AIMNavigationController::of(guard) : nullptr) {
            nvc->popToRoot(true);
        }
    });
}

void AIMTemplateDetailVC::clickAtBtnEdit()
{
    // The editor takes its own copy of the record, so this page keeps the stored values while
    // choices are being made there.
    if (AIMNavigationController* nvc = AIMNavigationController::of(this)) {
        AIMTEmplateEditorVC::showWithMeeting(m_meeting, nvc);
    }
}

void AIMTemplateDetailVC::clickAtBtnCreate()
{
    // The template list posts the same notification from its cards, so a receiver handles both
    // starts alike. The variant holds the pointer, not a copy: a receiver that changes the record
    // changes what this page shows.
    corvanel::NotificationCenter::defaultCenter().post(
        kNotifyAIMTemplateCreate, { { kNotifyKeyMeeting, QVariant::fromValue(m_meeting) } });
}
