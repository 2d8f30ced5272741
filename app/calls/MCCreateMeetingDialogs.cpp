/*
 * Builds the dialogs that start voice, video and telephone meetings. The base class lays out the
 * form and keeps the attendees in m_members, whose entries are either an employee pointer or a
 * phone number as a string; the grid model holds its own copy, so a change must end in
 * reloadMembers(). People picked in the selection window are merged in after acceptEmploy()
 * agrees. On send, a subclass runs checkCommon(), starts the call and opens the meeting window
 * from the reply. Replies hold the dialog by QPointer, as it may be closed by then.
 */
#include "calls/MCCreateMeetingDialogs.h"

#include "calls/CallWindowSupport.h"
#include "calls/MCTelWC.h"
#include "calls/XMUtil.h"
#include "directory/MCAvatarCache.h"
#include "directory/MCSelectWC.h"
#include "shell/UICommon.h"

#include <CLNAgora/CAASTel.h>
#include <CLNAgora/CLNAgoraBiz.h>
#include <CLNAgora/CLNTelBiz.h>
#include <CLNCommon/CLNCommonConfig.h>
#include <CLNContact/EmployEntity.h>

#include <QButtonGroup>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QKeyEvent>
#include <QRadioButton>
#include <QUuid>
#include <QVBoxLayout>

namespace {

const QSize kDialogSize(460, 420);

// Looks strings up under one translation context for the base dialog and both subclasses; moving a
// string to another context would lose its translation.
QString text(const char* source)
{
    return QCoreApplication::translate("MCCreateMeetingVC", source);
}

// Gives null when the entry is a phone number string. The rest of the code relies on this null to
// tell the two kinds of attendee apart.
EmployEntityPtr employOf(const QVariant& member)
{
    return member.value<EmployEntityPtr>();
}

} // namespace

// ---- the attendee grid ----------------------------------------------------------------------------

MCMeetingMembersModel::MCMeetingMembersModel(QObject* parent)
    : QAbstractListModel(parent)
{
    // Avatars arrive after the cell was first drawn, so the rows that show this URL are repainted
    // then. The loop does not stop at the first match, because several attendees may share one
    // picture.
    connect(&MCAvatarCache::instance(), &MCAvatarCache::loaded, this, [this](const QUrl& url) {
        for (int i = 0; i < m_members.size(); ++i) {
            const EmployEntityPtr employ = employOf(m_members.at(i));
            if (employ && employ->url4Avatar() == url) {
                emit dataChanged(index(i), index(i), { AvatarRole });
            }
        }
    });
}

// A full reset: the view drops its selection and indexes, so a QModelIndex taken before this call
// must not be used after it.
void MCMeetingMembersModel::setMembers(const QVariantList& members)
{
    beginResetModel();
    m_members = members;
    endResetModel();
}

// A list has no child rows, so a valid parent gives 0.
int MCMeetingMembersModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_members.size());
}

QVariant MCMeetingMembersModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_members.size()) {
        return {};
    }
    const QVariant& member = m_members.at(index.row());
    const EmployEntityPtr employ = employOf(member);
    switch (role) {
    // The tooltip gives the full name, which the cell may cut short.
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        return employ ? employ->name() : member.toString();
    case AvatarRole:
        return employ ? employ->url4Avatar() : QUrl();
    case PhoneRole:
        // True for an entry that is not an employee; the delegate then draws the telephone picture
        // and does not ask for an avatar.
        return !employ;
    default:
        return {};
    }
}

// The same size for every cell, which the view's setUniformItemSizes(true) requires.
QSize MCMeetingMemberCellView::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const
{
    return kItemSize;
}

// Draws the round avatar, the hover mark and the name. Each picture has a fallback: the cached
// avatar, then the unknown-person icon, then a plain grey disc if no image could be loaded at all.
void MCMeetingMemberCellView::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRect r = option.rect;
    // Centres a 44 pixel square horizontally: in a cell 80 wide it starts (80 - 44) / 2 = 18 from
    // the left edge.
    const QRect avatarRect(r.x() + (r.width() - 44) / 2, r.y() + 4, 44, 44);
    QImage image;
    if (index.data(MCMeetingMembersModel::PhoneRole).toBool()) {
        image = UICommon::imageNamed(QStringLiteral("caas_tel_avatar")).toImage();
    } else {
        const QUrl url = index.data(MCMeetingMembersModel::AvatarRole).toUrl();
        if (url.isValid()) {
            image = MCAvatarCache::instance().image(url);
        }
        // Covers both an employee without an avatar URL and one whose picture is not in the cache
        // yet; for the latter the model's `loaded` handler triggers a repaint later.
        if (image.isNull()) {
            image = UICommon::imageNamed(QStringLiteral("common_icon_unkown_person.png")).toImage();
        }
    }
    QPainterPath circle;
    circle.addEllipse(avatarRect);
    if (image.isNull()) {
        painter->fillPath(circle, UICommon::colorWithHex(QStringLiteral("C8CDD4")));
    } else {
        painter->setClipPath(circle);
        painter->drawImage(avatarRect, image);
        // The clip has to go before the name is drawn: the text lies below the circle and would be
        // cut away entirely.
        painter->setClipping(false);
    }
    if (option.state & QStyle::State_MouseOver) {
        // A click removes the attendee: say so on hover.
        painter->fillPath(circle, QColor(0, 0, 0, 90));
        painter->setPen(QPen(Qt::white, 2));
        const QPoint c = avatarRect.center();
        painter->drawLine(c + QPoint(-7, -7), c + QPoint(7, 7));
        painter->drawLine(c + QPoint(-7, 7), c + QPoint(7, -7));
    }
    QFont font = option.font;
    font.setPixelSize(12);
    painter->setFont(font);
    painter->setPen(UICommon::colorWithHex(QStringLiteral("272727")));
    // The width is measured with the 12 pixel font set above, not with the option's font, and the
    // 4 taken off match the 2 pixel margin on either side of the text rectangle below.
    const QString name = QFontMetrics(font).elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, r.width() - 4);
    painter->drawText(QRect(r.x() + 2, avatarRect.bottom() + 4, r.width() - 4, 20), Qt::AlignHCenter | Qt::AlignTop, name);
    painter->restore();
}

// ---- the shared dialog ----------------------------------------------------------------------------

MCCreateMeetingBaseVC::MCCreateMeetingBaseVC(QWidget* parent)
    : MCLogoutAutoCloseViewController(parent)
{
    // The style sheet below selects by object name, so this name and those of the child widgets
    // must stay in step with its selectors. Both subclasses inherit the name and thus the look.
    setObjectName(QStringLiteral("MCCreateMeetingVC"));
    // A QWidget subclass does not paint a style sheet background without this attribute.
    setAttribute(Qt::WA_StyledBackground);
    setFixedSize(kDialogSize);
    setStyleSheet(QStringLiteral(
        "#MCCreateMeetingVC { background: #F0F0F0; }"
        " #viewContent { background: #FFFFFF; border: 1px solid #BBBBBB; }"
        " #titleLine { background: #CBCBCB; }"
        " QPushButton#btnOK { background: #1A85FF; color: white; border: none; border-radius: 6px; padding: 6px 28px; }"
        " QPushButton#btnOK:disabled { background: #9CC8FF; }"
        " QRadioButton { color: #999999; }"
        " QRadioButton:checked { color: #272727; }"
        " QPushButton#btnAddMember, QPushButton#btnAddTel { color: #1A85FF; border: 1px solid #1A85FF;"
        " border-radius: 4px; padding: 3px 10px; background: white; }"));

    auto* viewTitle = new QWidget(this);
    viewTitle->setFixedHeight(40);
    MCPopupWindowHelper::makeGradientTitle(viewTitle);
    m_labTitle = new QLabel(viewTitle);
    m_labTitle->setStyleSheet(QStringLiteral("color: #272727; font-size: 15px; background: transparent;"));
    auto* titleLayout = new QHBoxLayout(viewTitle);
    // The 40 on the left roughly balances the 28 wide close button and the 8 margin on the right,
    // which keeps the title near the middle.
    titleLayout->setContentsMargins(40, 0, 8, 0);
    titleLayout->addWidget(m_labTitle, 1, Qt::AlignCenter);
    // Without a window manager the window has no title bar of its own: this closes it, as does Esc.
    m_btnClose = new QPushButton(QStringLiteral("×"), viewTitle);
    m_btnClose->setObjectName(QStringLiteral("btnClose"));
    m_btnClose->setToolTip(text("关闭"));
    m_btnClose->setFlat(true);
    m_btnClose->setFixedSize(28, 28);
    m_btnClose->setStyleSheet(QStringLiteral("QPushButton { color: #666666; font-size: 20px; border: none; background: transparent; }"));
    titleLayout->addWidget(m_btnClose, 0, Qt::AlignRight | Qt::AlignVCenter);
    connect(m_btnClose, &QPushButton::clicked, this, [this] { closeWindow(); });
    auto* titleLine = new QWidget(this);
    titleLine->setObjectName(QStringLiteral("titleLine"));
    titleLine->setAttribute(Qt::WA_StyledBackground);
    titleLine->setFixedHeight(1);

    auto* viewContent = new QWidget(this);
    viewContent->setObjectName(QStringLiteral("viewContent"));
    viewContent->setAttribute(Qt::WA_StyledBackground);
    m_txtSubject = new QLineEdit(viewContent);
    m_txtSubject->setObjectName(QStringLiteral("txtSubject"));
    m_txtSubject->setPlaceholderText(text("会议主题"));
    // Left empty here: the subclasses put their radio buttons into the type row, and the extra row
    // holds the phone number field or is hidden.
    m_typeRow = new QWidget(viewContent);
    m_extraRow = new QWidget(viewContent);
    m_btnAddMember = new QPushButton(text("添加参会人"), viewContent);
    m_btnAddMember->setObjectName(QStringLiteral("btnAddMember"));
    m_colMembers = new QListView(viewContent);
    m_colMembers->setViewMode(QListView::IconMode);
    m_colMembers->setFlow(QListView::LeftToRight);
    m_colMembers->setWrapping(true);
    // Adjust lays the cells out again when the view is resized; Static keeps the user from
    // dragging them about.
    m_colMembers->setResizeMode(QListView::Adjust);
    m_colMembers->setMovement(QListView::Static);
    m_colMembers->setUniformItemSizes(true);
    // Mouse moves are reported with no button held, in line with the hover mark the delegate
    // draws.
    m_colMembers->setMouseTracking(true);
    m_colMembers->setSpacing(4);
    m_colMembers->setFrameShape(QFrame::NoFrame);
    m_model = new MCMeetingMembersModel(this);
    m_colMembers->setModel(m_model);
    m_colMembers->setItemDelegate(new MCMeetingMemberCellView(m_colMembers));
    // One click removes the attendee without asking. The view's row is also the index in
    // m_members, since the model keeps the same order.
    connect(m_colMembers, &QListView::clicked, this, [this](const QModelIndex& index) { removeMemberAt(index.row()); });

    auto* membersHeader = new QHBoxLayout;
    auto* membersLabel = new QLabel(text("参会人"), viewContent);
    membersLabel->setStyleSheet(QStringLiteral("color: #999999;"));
    membersHeader->addWidget(membersLabel);
    membersHeader->addStretch();
    membersHeader->addWidget(m_btnAddMember);
    auto* content = new QVBoxLayout(viewContent);
    content->setContentsMargins(16, 14, 16, 14);
    content->addWidget(m_txtSubject);
    content->addWidget(m_typeRow);
    content->addWidget(m_extraRow);
    content->addLayout(membersHeader);
    content->addWidget(m_colMembers, 1);

    m_btnOK = new QPushButton(text("发起"), this);
    m_btnOK->setObjectName(QStringLiteral("btnOK"));
    m_btnOK->setFont(UICommon::getThinFont(16));
    // The base class only wires the button; what sending does is up to the subclass.
    connect(m_btnOK, &QPushButton::clicked, this, [this] { clickAtSend(); });
    connect(m_btnAddMember, &QPushButton::clicked, this, &MCCreateMeetingBaseVC::clickAtAddMember);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 12);
    layout->setSpacing(0);
    layout->addWidget(viewTitle);
    layout->addWidget(titleLine);
    auto* middle = new QVBoxLayout;
    middle->setContentsMargins(12, 12, 12, 12);
    middle->addWidget(viewContent, 1);
    layout->addLayout(middle, 1);
    layout->addWidget(m_btnOK, 0, Qt::AlignHCenter);
}

void MCCreateMeetingBaseVC::keyPressEvent(QKeyEvent* event)
{
    // The text fields leave Esc to their dialog.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        closeWindow();
        return;
    }
    MCLogoutAutoCloseViewController::keyPressEvent(event);
}

// Opens the selection window with the employees chosen so far. Phone numbers cannot be shown there
// and are left out of `initial`, yet they stay in the list, because the reply adds to m_members
// and does not replace it.
void MCCreateMeetingBaseVC::clickAtAddMember()
{
    QList<EmployEntityPtr> initial;
    for (const QVariant& member : std::as_const(m_members)) {
        if (const EmployEntityPtr employ = employOf(member)) {
            initial.append(employ);
        }
    }
    // The current user is passed as the one id that cannot be chosen, together with the message
    // for that case. The reply does nothing if the selection was cancelled or this dialog is gone.
    MCSelectWC::showSelect(initial, { QStringLiteral("sys_3") }, 0, QString(), true, { CLNCommonConfig::currentUserId() },
        QCoreApplication::translate("MCCreateMeetingVC", "不能选择自己"),
        [self = QPointer<MCCreateMeetingBaseVC>(this)](bool ok, const QList<MCSelectItem>& items) {
            if (!ok || !self) {
                return;
            }
            QList<EmployEntityPtr> employs;
            for (const MCSelectItem& item : items) {
                if (item.employ) {
                    employs.append(item.employ);
                }
            }
            self->addPickedEmploys(employs);
        });
    callwindows::tiePickerTo(this);
}

// Accepts anyone by default. The telephone dialog overrides it to require a phone number.
bool MCCreateMeetingBaseVC::acceptEmploy(const EmployEntityPtr&)
{
    return true;
}

// Adds each person once, compared by employee id, not by pointer. Because the search runs over the
// growing list, repeats within one batch are caught too: with 7 present, picks 7, 9, 9 leave 7, 9.
// The pointers must not be null; the picker's reply filters those out beforehand.
void MCCreateMeetingBaseVC::addPickedEmploys(const QList<EmployEntityPtr>& employs)
{
    for (const EmployEntityPtr& employ : employs) {
        const bool present = std::any_of(m_members.cbegin(), m_members.cend(), [&employ](const QVariant& m) {
            const EmployEntityPtr e = employOf(m);
            return e && e->employId() == employ->employId();
        });
        // The order matters: acceptEmploy() may show an error, so it is not asked about someone
        // already in the list.
        if (!present && acceptEmploy(employ)) {
            m_members.append(QVariant::fromValue(employ));
        }
    }
    reloadMembers();
}

// The model does not see edits to m_members by itself; without this call the grid would show the
// old attendees, and a click could remove the wrong row.
void MCCreateMeetingBaseVC::reloadMembers()
{
    m_model->setMembers(m_members);
}

void MCCreateMeetingBaseVC::removeMemberAt(int row)
{
    if (row < 0 || row >= m_members.size()) {
        return;
    }
    m_members.removeAt(row);
    reloadMembers();
}

// Stops at the first problem and reports only that one, in the order subject missing, subject too
// long, no attendees. A subject of exactly kMaxSubjectLength passes.
bool MCCreateMeetingBaseVC::checkCommon()
{
    const QString subject = m_txtSubject->text();
    if (!UICommon::notEmpty(subject)) {
        UICommon::showError(text("请填写会议主题"), this);
        return false;
    }
    // size() counts UTF-16 units, so a character outside the basic plane, such as most emoji,
    // counts as two.
    if (subject.size() > kMaxSubjectLength) {
        UICommon::showError(text("会议主题不能超过100个字符"), this);
        return false;
    }
    if (m_members.isEmpty()) {
        UICommon::showError(text("请添加参会人"), this);
        return false;
    }
    return true;
}

// ---- voice and video meetings ---------------------------------------------------------------------

MCCreateVideoMeetingVC* MCCreateVideoMeetingVC::showInParent(QWidget* parent)
{
    // The dialog is created without a Qt parent. `parent` only supplies the frame used for placing
    // the window, and null turns into an empty rectangle.
    auto* dialog = new MCCreateVideoMeetingVC;
    auto* helper = new MCPopupWindowHelper(dialog);
    helper->createOtherWindow(dialog->size(), dialog, parent ? parent->frameGeometry() : QRect(), false);
    return dialog;
}

MCCreateVideoMeetingVC::MCCreateVideoMeetingVC(QWidget* parent)
    : MCCreateMeetingBaseVC(parent)
{
    setWindowTitle(text("创建视频会议"));
    m_btnTypeVideo = new QRadioButton(text("视频会议"), typeRow());
    m_btnTypeAudio = new QRadioButton(text("语音会议"), typeRow());
    for (QRadioButton* button : { m_btnTypeVideo, m_btnTypeAudio }) {
        QFont font = UICommon::getThinFont(15);
        font.setPixelSize(15);
        button->setFont(font);
        // A switch toggles both buttons, one off and one on; reacting only to the one turned on
        // updates the title once.
        connect(button, &QRadioButton::toggled, this, [this](bool on) {
            if (on) {
                clickAtRadioType();
            }
        });
    }
    auto* group = new QButtonGroup(this);
    group->addButton(m_btnTypeVideo);
    group->addButton(m_btnTypeAudio);
    auto* row = new QHBoxLayout(typeRow());
    row->setContentsMargins(0, 4, 0, 4);
    row->addWidget(m_btnTypeVideo);
    row->addWidget(m_btnTypeAudio);
    row->addStretch();
    // Voice and video meetings take no phone numbers, so the row goes and the grid gets its space.
    extraRow()->hide();
    m_btnTypeVideo->setChecked(true);
    clickAtRadioType();
}

void MCCreateVideoMeetingVC::clickAtRadioType()
{
    m_labTitle->setText(m_btnTypeVideo->isChecked() ? text("创建视频会议") : text("创建语音会议"));
}

// Checks the form and that no other call is running, then asks for the call under a new channel
// id. The same id goes into the request and into the meeting window, so both refer to one channel.
void MCCreateVideoMeetingVC::clickAtSend()
{
    if (!checkCommon()) {
        return;
    }
    if (XMUtil::isInChat()) {
        UICommon::showError(text("请先中断当前的通话"), this);
        return;
    }
    // A random UUID as 36 characters, upper case, with hyphens but no braces.
    const QString channelId = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    QList<EmployEntityPtr> attendees;
    for (const QVariant& member : std::as_const(m_members)) {
        if (const EmployEntityPtr employ = employOf(member)) {
            attendees.append(employ);
        }
    }
    // Read now and captured by value: the reply may come when the dialog, and the radio button
    // with it, no longer exists.
    const bool video = m_btnTypeVideo->isChecked();
    UICommon::showLoading(text("准备发起呼叫……"), this);
    // The reply hands over to the meeting window even when the dialog was closed meanwhile.
    auto done = [self = QPointer<MCCreateVideoMeetingVC>(this), video, channelId](
                    bool ok, const QString& text, const CAASTelPtr& tel) {
        // Inside this reply `text` is the message parameter and hides the translation helper of
        // the same name.
        UICommon::hideLoadingInView(self);
        if (!ok) {
            UICommon::showError(text);
            return;
        }
        if (self) {
            self->closeWindow();
        }
        if (video) {
            // The video path records the call as the current one before its window is created; the
            // voice path only passes it on.
            XMUtil::setCurrentTel(tel);
            XMUtil::createVideoWithChannelId(channelId, tel);
        } else {
            XMUtil::createAudioWithChannelId(channelId, tel);
        }
    };
    if (video) {
        CLNAgoraBiz::startVideoCall(attendees, channelId, std::move(done));
    } else {
        CLNAgoraBiz::startAudioCall(attendees, channelId, std::move(done));
    }
}

// ---- telephone conferences -------------------------------------------------------------------------

MCCreateAudioMeetingVC* MCCreateAudioMeetingVC::showInParent(QWidget* parent)
{
    auto* dialog = new MCCreateAudioMeetingVC;
    auto* helper = new MCPopupWindowHelper(dialog);
    helper->createOtherWindow(dialog->size(), dialog, parent ? parent->frameGeometry() : QRect(), false);
    return dialog;
}

MCCreateAudioMeetingVC::MCCreateAudioMeetingVC(QWidget* parent)
    : MCCreateMeetingBaseVC(parent)
{
    setWindowTitle(text("创建电话会议"));
    m_labTitle->setText(text("创建电话会议"));
    m_btnTypeCAAS = new QRadioButton(text("国内电话"), typeRow());
    m_btnTypeTwillio = new QRadioButton(text("国际电话"), typeRow());
    auto* group = new QButtonGroup(this);
    for (QRadioButton* button : { m_btnTypeCAAS, m_btnTypeTwillio }) {
        QFont font = UICommon::getThinFont(15);
        font.setPixelSize(15);
        // In an exclusive group, checking one button unchecks the other, so clickAtSend() needs to
        // look at only one of them.
        button->setFont(font);
        group->addButton(button);
    }
    auto* row = new QHBoxLayout(typeRow());
    row->setContentsMargins(0, 4, 0, 4);
    row->addWidget(m_btnTypeCAAS);
    row->addWidget(m_btnTypeTwillio);
    row->addStretch();
    m_btnTypeCAAS->setChecked(true);

    m_txtTel = new QLineEdit(extraRow());
    m_txtTel->setObjectName(QStringLiteral("txtTel"));
    m_txtTel->setPlaceholderText(text("输入电话号码"));
    m_btnAddTel = new QPushButton(text("添加号码"), extraRow());
    m_btnAddTel->setObjectName(QStringLiteral("btnAddTel"));
    auto* tel = new QHBoxLayout(extraRow());
    tel->setContentsMargins(0, 0, 0, 4);
    tel->addWidget(m_txtTel, 1);
    tel->addWidget(m_btnAddTel);
    connect(m_btnAddTel, &QPushButton::clicked, this, &MCCreateAudioMeetingVC::clickAtAddTelNumber);
    // Enter walks through the form: from the subject to the number field, and there it adds the
    // number. It does not start the call.
    connect(m_txtSubject, &QLineEdit::returnPressed, this, &MCCreateAudioMeetingVC::pressEnterAtSubject);
    connect(m_txtTel, &QLineEdit::returnPressed, this, &MCCreateAudioMeetingVC::pressEnterAtTel);
}

// Refusing also shows the error, so a batch with three people lacking a number reports three times
// while the others are still added.
bool MCCreateAudioMeetingVC::acceptEmploy(const EmployEntityPtr& employ)
{
    if (employ->hasPhoneNumber()) {
        return true;
    }
    UICommon::showError(text("用户没有登记电话号码"), this);
    return false;
}

void MCCreateAudioMeetingVC::pressEnterAtSubject()
{
    m_txtTel->setFocus();
}

void MCCreateAudioMeetingVC::pressEnterAtTel()
{
    // Enter on an empty field is ignored, whereas the add button passes the empty text on to the
    // validity check.
    if (!m_txtTel->text().isEmpty()) {
        clickAtAddTelNumber();
    }
}

// Adds the typed number as a string entry and returns true only if it was added. On a refusal the
// text stays in the field for correction; on success the field is cleared and keeps the focus for
// the next number.
bool MCCreateAudioMeetingVC::clickAtAddTelNumber()
{
    const QString number = m_txtTel->text();
    if (!UICommon::isValidPhone(number)) {
        UICommon::showError(text("不是有效的电话号码"), this);
        return false;
    }
    // The comparison is on the exact text, so the same number written differently would count as
    // another entry.
    if (m_members.contains(QVariant(number))) {
        UICommon::showError(text("电话号码已经存在"), this);
        return false;
    }
    m_members.append(number);
    m_txtTel->clear();
    m_txtTel->setFocus();
    reloadMembers();
    return true;
}

void MCCreateAudioMeetingVC::clickAtSend()
{
    if (!checkCommon()) {
        return;
    }
    // Keeps the order of the grid and passes each attendee in its own form, an employee pointer or
    // the number as text.
    QList<CAASMixedMember> callees;
    for (const QVariant& member : std::as_const(m_members)) {
        if (const EmployEntityPtr employ = employOf(member)) {
            callees.append(employ);
        } else {
            callees.append(member.toString());
        }
    }
    // The two radio buttons exclude each other, so anything but the domestic choice means the
    // international type.
    const qint64 callType = m_btnTypeCAAS->isChecked() ? kCAASCallTypeTel : kCAASCallTypeTwilioTel;
    UICommon::showLoading(text("准备发起呼叫……"), this);
    CLNTelBiz::startCallMixed(callees, callType,
        [self = QPointer<MCCreateAudioMeetingVC>(this)](bool ok, const QString& text, const CAASTelPtr& tel) {
            UICommon::hideLoadingInView(self);
            if (!ok) {
                // With the dialog still open the error appears over it and the form stays filled
                // in for another try; otherwise it is shown without a parent.
                if (self) {
                    UICommon::showError(text, self);
                } else {
                    UICommon::showError(text);
                }
                return;
            }
            if (self) {
                self->closeWindow();
            }
            // Runs even if the dialog was closed during the wait, since the call has been started
            // by then.
            MCTelWC::showWithTel(tel, nullptr);
        });
}
