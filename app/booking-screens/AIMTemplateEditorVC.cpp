/*
 * Edits the subject, rooms and attendees of one template and sends them to the server. The
 * choosers report to roomsChosen() and membersChosen(), which write into the page's own record at
 * once, while the typed subject stays in the line edit until a save. Saving validates first, locks
 * the button, then sends either a create or an edit request with one shared reply handler. On
 * success that handler builds a new record from the reply and swaps the page for the details page;
 * on failure the page stays with its choices.
 */
#include "booking-screens/AIMTemplateEditorVC.h"

#include "booking-screens/AIMCardList.h"
#include "booking-screens/AIMNavigation.h"
#include "booking-screens/AIMSelectZoneWC.h"
#include "booking-screens/AIMTemplateDetailVC.h"
#include "booking/AIMBiz.h"
#include "directory/MCSelectWC.h"
#include "shell/UICommon.h"

#include <CLNCommon/DictionaryUtil.h>
#include <CLNContact/C2Biz.h>
#include <CLNContact/EmployEntity.h>

#include <QBoxLayout>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>

namespace {

QLabel* plainLabel(QWidget* parent, const char* name, const char* color, bool wrap)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setTextFormat(Qt::PlainText); // subjects, rooms and names come from the server
    label->setWordWrap(wrap);
    QFont font = UICommon::getThinFont(15);
    font.setPixelSize(15);
    label->setFont(font);
    label->setStyleSheet(QStringLiteral("color: #%1;").arg(QString::fromLatin1(color)));
    return label;
}

// `name` serves as both the object name and the selector of the style rule. This confines the
// white rounded background to the frame itself, since the labels inside are QFrames too and would
// match a plain "QFrame" rule.
QFrame* whiteFrame(QWidget* parent, const char* name)
{
    auto* frame = new QFrame(parent);
    frame->setObjectName(QString::fromLatin1(name));
    frame->setStyleSheet(
        QStringLiteral("QFrame#%1 { background: white; border-radius: 6px; }").arg(QString::fromLatin1(name)));
    return frame;
}

QFrame* line(QWidget* parent)
{
    auto* view = new QFrame(parent);
    view->setFixedHeight(1);
    aimcards::setBackground(view, "EDEDED");
    return view;
}

// A row's chooser: the current value at the right, with an arrow.
QPushButton* chooserButton(QWidget* parent, const char* name)
{
    auto* button = new QPushButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setFlat(true);
    // Without focus, a click on a chooser leaves the keyboard in the subject field.
    button->setFocusPolicy(Qt::NoFocus);
    button->setCursor(Qt::PointingHandCursor);
    // The button shows just the arrow. The current value stands in a separate label before it in
    // the row.
    button->setText(QStringLiteral("›"));
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; color: #898989; font-size: 20px; }"));
    button->setFixedWidth(28);
    return button;
}

// A click anywhere on a row's labels works as a click on its chooser.
class RowClickFilter : public QObject {
public:
    RowClickFilter(QPushButton* button, QObject* parent)
        : QObject(parent)
        , m_button(button)
    {
    }
    bool eventFilter(QObject*, QEvent* event) override
    {
        // Acts on the release of the left button and lets other events through to the label.
        // click() does nothing on a disabled button, so the row follows the button's state.
        if (event->type() == QEvent::MouseButtonRelease
            && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton && m_button) {
            m_button->click();
            return true;
        }
        return false;
    }

private:
    // Button and filter have different parents and may be destroyed in either order, so the
    // pointer has to clear itself.
    QPointer<QPushButton> m_button;
};

void clickableRow(QPushButton* button, std::initializer_list<QLabel*> labels)
{
    for (QLabel* label : labels) {
        label->setCursor(Qt::PointingHandCursor);
        // Each label owns its filter, which is therefore freed with the label and needs no
        // clean-up.
        label->installEventFilter(new RowClickFilter(button, label));
    }
}

// An empty host id matches nobody. Without that test, a template with no host and a member with an
// empty id would count as a match.
bool isHost(const EmployEntityPtr& member, const QString& holdId)
{
    return member && !holdId.isEmpty() && member->employId() == holdId;
}

} // namespace

AIMTEmplateEditorVC* AIMTEmplateEditorVC::showWithMeeting(const MeetingEntityPtr& meeting, AIMNavigationController* nvc)
{
    // Tested before construction, because the constructor copies the record in its initializer and
    // has no check of its own.
    if (!meeting || !nvc) {
        return nullptr;
    }
    auto* page = new AIMTEmplateEditorVC(meeting);
    // Pushed on top, unlike the details page, which replaces the stack: going back from here
    // returns to the page that opened the editor.
    nvc->push(page, true);
    return page;
}

// Stops at the first failure, so one message shows at a time: subject missing, emoji in it, host
// among the attendees, no room. An empty attendee list passes.
QString AIMTEmplateEditorVC::validate(const QString& subject, const MeetingEntity& meeting)
{
    if (subject.isEmpty()) {
        return tr("请输入会议主题");
    }
    if (EmojiUtil::stringContainsEmoji(subject)) {
        return tr("会议主题不能包含表情字符");
    }
    // membersChosen() already drops the host, so this catches one who was among the attendees when
    // the record was opened. The message takes the host record's name, or the member's own if that
    // is missing or empty.
    for (const EmployEntityPtr& member : meeting.members()) {
        if (isHost(member, meeting.holdId())) {
            const EmployEntityPtr host = meeting.host();
            const QString name = host && !host->name().isEmpty() ? host->name() : member->name();
            return tr("%1 是主持人，不能同时作为参会人").arg(name);
        }
    }
    if (meeting.rooms().isEmpty()) {
        return tr("请选择会议室");
    }
    // A null string, which the caller tells apart from a message with isNull().
    return {};
}

AIMTEmplateEditorVC::AIMTEmplateEditorVC(const MeetingEntityPtr& meeting)
    // A copy: choices made here stay here until they are saved.
    : m_meeting(meeting->copy())
{
    setObjectName(QStringLiteral("AIMTEmplateEditorVC"));
    aimcards::setBackground(this, "EFEEF4");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    AIMNavigationBar::barWithTitle(tr("模版编辑"), true, this);

    auto* body = new QVBoxLayout;
    body->setContentsMargins(16, 10, 16, 10);
    body->setSpacing(10);

    QFrame* topic = whiteFrame(this, "AIMTemplateEditorTopic");
    auto* topicLayout = new QHBoxLayout(topic);
    topicLayout->setContentsMargins(16, 8, 16, 8);
    QLabel* topicTitle = plainLabel(topic, "labTopicTitle", "272727", false);
    topicTitle->setText(tr("会议主题"));
    topicLayout->addWidget(topicTitle);
    m_txtName = new QLineEdit(topic);
    m_txtName->setObjectName(QStringLiteral("txtName"));
    m_txtName->setPlaceholderText(tr("请输入会议主题"));
    m_txtName->setFrame(false);
    m_txtName->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QFont nameFont = UICommon::getThinFont(15);
    nameFont.setPixelSize(15);
    m_txtName->setFont(nameFont);
    topicLayout->addWidget(m_txtName, 1);
    body->addWidget(topic);

    QFrame* content = whiteFrame(this, "AIMTemplateEditorContent");
    auto* contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(16, 8, 16, 12);
    contentLayout->setSpacing(8);
    auto* roomsRow = new QHBoxLayout;
    QLabel* roomsTitle = plainLabel(content, "labRoomsTitle", "272727", false);
    roomsTitle->setText(tr("会议室"));
    roomsRow->addWidget(roomsTitle);
    m_labRooms = plainLabel(content, "labRooms", "898989", true);
    m_labRooms->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    roomsRow->addWidget(m_labRooms, 1);
    m_btnRooms = chooserButton(content, "btnRooms");
    roomsRow->addWidget(m_btnRooms);
    contentLayout->addLayout(roomsRow);
    contentLayout->addWidget(line(content));
    auto* membersRow = new QHBoxLayout;
    QLabel* membersTitle = plainLabel(content, "labMembersTitle", "272727", false);
    membersTitle->setText(tr("参会人"));
    membersRow->addWidget(membersTitle);
    m_labMemberCount = plainLabel(content, "labMemberCount", "898989", false);
    m_labMemberCount->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    membersRow->addWidget(m_labMemberCount, 1);
    m_btnMembers = chooserButton(content, "btnMembers");
    membersRow->addWidget(m_btnMembers);
    contentLayout->addLayout(membersRow);
    m_txtMembers = plainLabel(content, "txtMembers", "898989", true);
    contentLayout->addWidget(m_txtMembers);
    contentLayout->addWidget(line(content));
    body->addWidget(content);
    body->addStretch(1);
    layout->addLayout(body, 1);

    auto* bottom = new QFrame(this);
    bottom->setObjectName(QStringLiteral("AIMTemplateEditorBottom"));
    bottom->setStyleSheet(
        QStringLiteral("QFrame#AIMTemplateEditorBottom { background: #F7F7F7; border-top: 1px solid #EDEDED; }"));
    auto* bottomLayout = new QHBoxLayout(bottom);
    bottomLayout->setContentsMargins(16, 10, 16, 10);
    m_btnSave = new QPushButton(tr("保存"), bottom);
    m_btnSave->setObjectName(QStringLiteral("btnSave"));
    aimcards::styleButton(m_btnSave, true, 13);
    m_btnSave->setMinimumWidth(100);
    bottomLayout->addStretch(1);
    bottomLayout->addWidget(m_btnSave);
    layout->addWidget(bottom);

    // The title and the value of each row open its chooser. The list of names under the attendees
    // row is not included, so a click there does nothing.
    clickableRow(m_btnRooms, { roomsTitle, m_labRooms });
    clickableRow(m_btnMembers, { membersTitle, m_labMemberCount });
    connect(m_btnRooms, &QPushButton::clicked, this, &AIMTEmplateEditorVC::clickAtSelectRooms);
    connect(m_btnMembers, &QPushButton::clicked, this, &AIMTEmplateEditorVC::clickAtSelectMembers);
    connect(m_btnSave, &QPushButton::clicked, this, &AIMTEmplateEditorVC::clickAtBtnSave);

    // The subject is filled once: a typed one survives a trip to the choosers.
    m_txtName->setText(m_meeting->meetingName());
    fill();
}

void AIMTEmplateEditorVC::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    fill();
}

void AIMTEmplateEditorVC::fill()
{
    // The subject is left out here: the record takes it only on a save, so filling it on each show
    // would put the old name over typed text.
    m_labRooms->setText(m_meeting->meetingRoomNames());
    _updateMembersAndOutsides();
}

void AIMTEmplateEditorVC::_updateMembersAndOutsides()
{
    const int count = static_cast<int>(m_meeting->members().size());
    // Zero attendees show the prompt to choose in place of a count, and the names label below is
    // hidden.
    m_labMemberCount->setText(count > 0 ? aimcards::personCount(count) : tr("请选择"));
    // Uses the details page's own formatting, so both pages list the names alike.
    m_txtMembers->setText(AIMTemplateDetailVC::memberStr(*m_meeting));
    m_txtMembers->setVisible(count > 0);
}

void AIMTEmplateEditorVC::clickAtSelectRooms()
{
    AIMSelectZoneWC::selectRooms(m_meeting->rooms(), this, [this](const QList<MeetingRoomEntityPtr>& rooms) { roomsChosen(rooms); });
}

void AIMTEmplateEditorVC::roomsChosen(const QList<MeetingRoomEntityPtr>& rooms)
{
    // Rooms can be replaced here but not cleared, so the room check in validate() concerns a
    // template that had none to begin with.
    if (rooms.isEmpty()) {
        return;
    }
    m_meeting->setRooms(rooms);
    QStringList names;
    for (const MeetingRoomEntityPtr& room : rooms) {
        // The name is read without a null test, here and in clickAtBtnSave(), so the list must
        // hold no null rooms.
        names.append(room->name());
    }
    m_labRooms->setText(names.join(aimcards::nameSeparator()));
}

void AIMTEmplateEditorVC::clickAtSelectMembers()
{
    // The chooser answers later, when this page may be gone, hence the weak pointer in the
    // callback.
    QPointer<AIMTEmplateEditorVC> guard(this);
    MCSelectWC::showSelect(
        m_meeting->members(), { QStringLiteral("sys_3") }, [guard](bool ok, const QList<MCSelectItem>& items) {
            // A cancelled choice leaves the attendees alone. A confirmed but empty one goes on and
            // clears them, which differs from the rooms.
            if (!guard || !ok) {
                return;
            }
            QList<EmployEntityPtr> members;
            for (const MCSelectItem& item : items) {
                // Selected items that carry no employee are left out: three items, one of them
                // without, give two attendees.
                if (item.employ) {
                    members.append(item.employ);
                }
            }
            guard->membersChosen(members);
        });
}

void AIMTEmplateEditorVC::membersChosen(const QList<EmployEntityPtr>& members)
{
    // Keeps the order of the choice. With host id "7", a choice of 5, 7 and 9 keeps 5 and 9; with
    // no host id, every non-null member stays.
    QList<EmployEntityPtr> kept;
    for (const EmployEntityPtr& member : members) {
        // The host is never among a template's attendees.
        if (member && !isHost(member, m_meeting->holdId())) {
            kept.append(member);
        }
    }
    m_meeting->setMembers(kept);
    _updateMembersAndOutsides();
}

void AIMTEmplateEditorVC::clickAtBtnSave()
{
    // This slot is public and can be called without the button, so the lock has to be tested here
    // as well as shown on the button.
    if (!m_btnSave->isEnabled()) {
        return;
    }
    const QString subject = m_txtName->text();
    const QString failure = validate(subject, *m_meeting);
    // A failed check ends here, before the record is changed or the button locked, so the user can
    // correct the entry and save again.
    if (!failure.isNull()) {
        UICommon::showError(failure, this);
        return;
    }
    // Parallel lists: the id and the name at one position belong to the same room, so both are
    // filled in the same pass.
    QList<int> roomIds;
    QStringList roomNames;
    for (const MeetingRoomEntityPtr& room : m_meeting->rooms()) {
        roomIds.append(room->roomId());
        roomNames.append(room->name());
    }
    m_meeting->setMeetingName(subject);
    // One save at a time: a second click while one runs would make a second template.
    m_btnSave->setEnabled(false);
    QPointer<AIMTEmplateEditorVC> guard(this);
    // Handles the reply to either request. It may run after the page is gone, so whatever touches
    // the page comes after the guard test.
    auto done = [guard](const CLNRequestTaskPtr&, const QVariant& reply) {
        UICommon::hideLoading();
        if (!guard) {
            return;
        }
        // Unlocked before the reply is checked. Placed after the error return, it would leave the
        // button disabled following a failed save, with no way to retry.
        guard->m_btnSave->setEnabled(true);
        if (AIMBiz::checkErrorAndProc(reply)) {
            return;
        }
        // The details page gets a record read from the reply, so it shows what the server returned
        // and not the local copy.
        const MeetingEntityPtr saved = MeetingEntity::meetingWithTemplateRaw(
            corvanel::objectForKeyNullSafeDictionary(reply.toMap(), QStringLiteral("data")));
        UICommon::showSuccess(tr("保存成功"));
        // Comes last because it replaces the stack this editor is on, after which the page should
        // not be used. Without a record or a navigation controller it returns null and the editor
        // stays.
        AIMTemplateDetailVC::showWithMeeting(saved, AIMNavigationController::of(guard));
    };
    // An id of 42 goes to templateEdit() along with the other values, while 0 sends those same
    // values to templateCreate(), which takes no id.
    if (m_meeting->meetingId() != 0) {
        AIMBiz::templateEdit(m_meeting->meetingId(), subject, roomIds, roomNames, m_meeting->holdId(),
            m_meeting->members(), done);
    } else {
        AIMBiz::templateCreate(subject, roomIds, roomNames, m_meeting->holdId(), m_meeting->members(), done);
    }
}
