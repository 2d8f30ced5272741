/*
 * Runs the telephone conference window: one top-level window holding a panel with a timer, the add
 * and hang-up buttons, and the member list. showWithTel() gives each conference a fresh panel, and
 * setTel() then builds its list. Status notifications are matched by session id; the list uses
 * them to update the session and its rows, the panel to start the clock at the first "IN". Hanging
 * up, the end of the session and logging out all lead to releaseAndClose(), which acts once and
 * takes the window down. Requests to the call service capture the session, so their results are
 * recorded even if the panel has closed.
 */
#include "calls/MCTelWC.h"

#include "calls/CallTimer.h"
#include "calls/CallWindowSupport.h"
#include "directory/MCSelectWC.h"
#include "shell/AppNotifications.h"
#include "shell/PopupPlacement.h"
#include "shell/UICommon.h"

#include <CLNAgora/CAASCallStatus.h>
#include <CLNAgora/CAASTel.h>
#include <CLNAgora/CLNAbstractServiceBiz.h>
#include <CLNAgora/CLNAgoraBiz.h>
#include <CLNAgora/CLNTelBiz.h>
#include <CLNCommon/CLNNotifications.h>
#include <CLNContact/EmployEntity.h>
#include <platform/Logger.h>
#include <platform/NotificationCenter.h>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QMessageBox>
#include <QDateTime>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Holds the single window. The QPointer turns null if the window is deleted by another route, so
// callers never see a dangling pointer.
QPointer<MCTelWC>& instanceRef()
{
    static QPointer<MCTelWC> window;
    return window;
}

void post(const QString& name, const QVariantMap& info = {})
{
    corvanel::NotificationCenter::defaultCenter().post(name, info);
}

// An id match is enough, because the session and the picker may hold different objects for one
// employee. Null never matches.
bool sameEmploy(const EmployEntityPtr& a, const EmployEntityPtr& b)
{
    return a && b && a->employId() == b->employId();
}

// A failure text of the call service, through the translation table.
QString localizedFailure(const QString& text)
{
    // The text is its own key in the "CallWindows" context; without an entry, translate() hands it
    // back unchanged.
    return QCoreApplication::translate("CallWindows", text.toUtf8().constData());
}

} // namespace

// ---- the member list ------------------------------------------------------------------------------

MCTelMemberStatusVC::MCTelMemberStatusVC(const CAASTelPtr& tel, QWidget* parent)
    : MCMemberListView(tel, parent)
{
    auto& center = corvanel::NotificationCenter::defaultCenter();
    center.observe(kNotifyCAASStatusChanged, this, [this](const corvanel::Notification& n) {
        const CAASCallStatusPtr status = callwindows::statusOf(n.userInfo);
        // A notification for another conference must not alter this session. The session takes the
        // new state before the reload, because the rows are copied from it.
        if (m_tel && status && n.userInfo.value(kNotifyKeyCallSessionId).toString() == m_tel->sessionId()) {
            m_tel->updateCallStatus(status);
            reloadData();
        }
        updateCountLabel();
    });
    // Posted by the panel after it has added someone to the session, so the list picks up the
    // newcomer without the panel calling it directly.
    center.observe(kNotifyCAASStatusNeedRefresh, this, [this](const corvanel::Notification&) { reloadData(); });
    updateCountLabel();
    reloadData();
}

MCTelMemberStatusVC::~MCTelMemberStatusVC()
{
    // The handlers capture a bare `this`, so they are withdrawn before the object goes away.
    corvanel::NotificationCenter::defaultCenter().removeObservers(this);
}

// Takes the session from the caller and does not ask for the current one. The container owns the
// list, and a layout it already has is reused.
MCTelMemberStatusVC* MCTelMemberStatusVC::addToParentVC(QWidget* container, const CAASTelPtr& tel)
{
    auto* list = new MCTelMemberStatusVC(tel, container);
    auto* layout = container->layout() ? container->layout() : new QVBoxLayout(container);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(list);
    return list;
}

// An active participant can be muted, hung up or called again. An inactive number can just be
// called again, while an inactive employee gets an entry for each number on record. With a mobile
// and an extension but no office number, two entries appear; with no number at all the result is
// empty and no menu opens.
QList<MCMemberListView::MenuEntry> MCTelMemberStatusVC::entriesFor(const CAASCallStatusPtr& status) const
{
    // Hides the member function tr() on purpose of context: the titles are looked up under this
    // class's name.
    const auto tr = [](const char* text) { return QCoreApplication::translate("MCTelMemberStatusVC", text); };
    if (status->isActive()) {
        return { status->meetingMute() ? MenuEntry { tr("取消静音"), Unmute } : MenuEntry { tr("静音"), Mute },
            { tr("挂断"), Remove }, { tr("重新发起呼叫"), Redial } };
    }
    if (status->type() != kCAASMemberEmploy) {
        return { { tr("重新发起呼叫"), Redial } };
    }
    QList<MenuEntry> entries;
    if (const EmployEntityPtr employ = status->employ()) {
        if (!employ->mobileNumber().isEmpty()) {
            entries.append({ tr("呼叫 手机号码"), RedialMobile });
        }
        if (!employ->fixNumber().isEmpty()) {
            entries.append({ tr("呼叫 办公号码"), RedialFix });
        }
        if (!employ->officeNumber().isEmpty()) {
            entries.append({ tr("呼叫 分机号码"), RedialOffice });
        }
    }
    return entries;
}

void MCTelMemberStatusVC::runAction(int action, const CAASCallStatusPtr& status)
{
    if (!status) {
        return;
    }
    // May be null. addEmploy() turns null away, and the number entries below test it before
    // writing to it.
    const EmployEntityPtr employ = status->employ();
    switch (action) {
    case Mute:
    case Unmute:
        muteWithCallStatus(status, action == Mute);
        break;
    case Remove:
        removeWithCallStatus(status);
        break;
    case Redial:
        if (status->type() == kCAASMemberEmploy) {
            addEmploy(employ);
        } else {
            redialPhone(status);
        }
        break;
    case RedialMobile:
    case RedialFix:
    case RedialOffice:
        if (employ) {
            // The chosen number is noted on the employee itself, which addEmploy() then passes to
            // the call service, so the code has to be set before the call. Choosing the office
            // line stores "2", the mobile "1" and the extension "0". The value stays on the
            // employee afterwards; plain Redial leaves it as it finds it.
            employ->setExtSelectPhoneCode(action == RedialMobile ? QStringLiteral("1")
                    : action == RedialFix                        ? QStringLiteral("2")
                                                                 : QStringLiteral("0"));
            addEmploy(employ);
        }
        break;
    default:
        break;
    }
}

// The mute flag changes after the service has agreed, so a refused request leaves the row as it
// was. Unlike the list for voice and video meetings, there is no separate path for the user's own
// microphone.
void MCTelMemberStatusVC::muteWithCallStatus(const CAASCallStatusPtr& status, bool mute)
{
    if (!m_tel) {
        return;
    }
    UICommon::showLoading(QCoreApplication::translate("MCTelMemberStatusVC", "正在设置静音"));
    CLNAbstractServiceBiz::set(status, mute, m_tel->sessionId(),
        [self = QPointer<MCTelMemberStatusVC>(this), status, mute](bool ok, const QString& text) {
            UICommon::hideLoading();
            if (!ok) {
                UICommon::showError(text);
                return;
            }
            // The callback keeps the participant alive, so the flag is set whether or not the list
            // still exists; only the reload depends on it.
            status->setMeetingMute(mute);
            if (self) {
                self->reloadData();
            }
        });
}

void MCTelMemberStatusVC::removeWithCallStatus(const CAASCallStatusPtr& status)
{
    if (!m_tel) {
        return;
    }
    // On completion the rows are rebuilt from the session as it then stands, provided the list is
    // still there.
    callwindows::removeParticipant(status, m_tel->sessionId(), QCoreApplication::translate("MCTelMemberStatusVC", "正在移出……"), [self = QPointer<MCTelMemberStatusVC>(this)] {
        if (self) {
            self->reloadData();
        }
    });
}

void MCTelMemberStatusVC::redialPhone(const CAASCallStatusPtr& status)
{
    // A bare number is rung again by its own number and the name it was shown with.
    const QString number = status->phoneNumber();
    if (!m_tel || number.isEmpty()) {
        return;
    }
    UICommon::showLoading(QCoreApplication::translate("MCTelMemberStatusVC", "正在呼叫联系人"));
    // A participant without a display name is announced by the number itself, so the service gets
    // a non-empty name.
    const QString name = status->displayName().isEmpty() ? number : status->displayName();
    CLNTelBiz::telAddPhone(number, name, m_tel->sessionId(), [status](bool ok, const QString& text) {
        UICommon::hideLoading();
        if (!ok) {
            UICommon::showError(localizedFailure(text));
            return;
        }
        // Whoever has joined before the answer arrives keeps "IN". There is no reload here, so the
        // new state reaches the row the next time the list is rebuilt.
        if (status->status() != QLatin1String("IN")) {
            status->setStatus(QStringLiteral("PREPAREIN"));
        }
    });
}

void MCTelMemberStatusVC::addEmploy(const EmployEntityPtr& employ)
{
    if (!m_tel || !employ) {
        return;
    }
    UICommon::showLoading(QCoreApplication::translate("MCTelMemberStatusVC", "正在呼叫联系人"));
    CLNTelBiz::telAddEmploy(employ, m_tel->sessionId(),
        [self = QPointer<MCTelMemberStatusVC>(this), tel = m_tel, employ](bool ok, const QString& text) {
            UICommon::hideLoading();
            if (!ok) {
                UICommon::showError(localizedFailure(text));
                return;
            }
            // Calling someone who is already listed changes the existing entry instead of adding
            // another. The return leaves the whole callback, so the lines after the loop run only
            // for an employee not found.
            for (const CAASCallStatusPtr& status : tel->callerStatus()) {
                if (status && status->type() == kCAASMemberEmploy && sameEmploy(status->employ(), employ)) {
                    if (status->status() != QLatin1String("IN")) {
                        status->setStatus(QStringLiteral("PREPAREIN"));
                    }
                    return;
                }
            }
            // A newcomer is added first and then marked "WAITING" through the employee id. The
            // session is the captured one, so this works after the list has been closed as well.
            tel->addMembers({ employ });
            tel->updateCallStatus(employ->employId(), 0, QStringLiteral("WAITING"), QString());
            if (self) {
                self->reloadData();
            }
        });
}

// ---- the panel ----------------------------------------------------------------------------------

MCTelControlPanelVC::MCTelControlPanelVC(QWidget* parent)
    : QWidget(parent)
{
    post(kNotifyExitFullScreenIfNeed);
    setObjectName(QStringLiteral("MCTelControlPanelVC"));
    setAttribute(Qt::WA_StyledBackground);
    // The rules select by object name, so the names given to the child widgets below have to match
    // these exactly or the widgets fall back to the default look.
    setStyleSheet(QStringLiteral("#MCTelControlPanelVC { background: white; } #viewBlue { background: #44B6EB; }"
                                 " #viewButtons { background: #EAECF6; }"
                                 " QPushButton#btnHungup { background: #FB4F4B; color: white; border: none;"
                                 " border-radius: 4px; font-size: 13px; padding: 4px 14px; }"
                                 " QPushButton#btnAddMember { background: white; color: #1A85FF; border: 1px solid #1A85FF;"
                                 " border-radius: 4px; font-size: 13px; padding: 4px 10px; }"));
    auto* viewBlue = new QWidget(this);
    viewBlue->setObjectName(QStringLiteral("viewBlue"));
    viewBlue->setAttribute(Qt::WA_StyledBackground);
    viewBlue->setFixedHeight(100);
    auto* title = new QLabel(QCoreApplication::translate("MCTelControlPanelVC", "电话会议"), viewBlue);
    title->setStyleSheet(QStringLiteral("color: white; font-size: 16px; background: transparent;"));
    m_labTimer = new QLabel(viewBlue);
    m_labTimer->setStyleSheet(QStringLiteral("color: white; font-size: 15px; background: transparent;"));
    auto* blue = new QVBoxLayout(viewBlue);
    blue->setContentsMargins(10, 30, 10, 10);
    blue->addWidget(title, 0, Qt::AlignHCenter);
    blue->addWidget(m_labTimer, 0, Qt::AlignHCenter);

    auto* viewButtons = new QWidget(this);
    viewButtons->setObjectName(QStringLiteral("viewButtons"));
    viewButtons->setAttribute(Qt::WA_StyledBackground);
    m_btnAddMember = new QPushButton(QCoreApplication::translate("MCTelControlPanelVC", "添加"), viewButtons);
    m_btnAddMember->setObjectName(QStringLiteral("btnAddMember"));
    m_btnHungup = new QPushButton(QCoreApplication::translate("MCTelControlPanelVC", "挂断"), viewButtons);
    m_btnHungup->setObjectName(QStringLiteral("btnHungup"));
    auto* buttons = new QHBoxLayout(viewButtons);
    buttons->setContentsMargins(10, 8, 10, 8);
    buttons->addWidget(m_btnAddMember);
    buttons->addStretch();
    buttons->addWidget(m_btnHungup);
    connect(m_btnHungup, &QPushButton::clicked, this, &MCTelControlPanelVC::clickAtHungup);
    connect(m_btnAddMember, &QPushButton::clicked, this, &MCTelControlPanelVC::clickAtAddMemberButton);

    // Built once and reused for each click on the add button; clickAtAddMemberButton() decides
    // whether it opens.
    m_addMenu = new QMenu(QStringLiteral("Setting Menu"), this);
    m_addMenu->addAction(QCoreApplication::translate("MCTelControlPanelVC", "添加人员"), this, &MCTelControlPanelVC::addEmployMember);
    m_addMenu->addAction(QCoreApplication::translate("MCTelControlPanelVC", "添加号码"), this, &MCTelControlPanelVC::addPhoneMember);

    // Stays empty until setTel() puts the member list into it. Its stretch factor gives it the
    // height that the two bars above leave over.
    m_membersView = new QWidget(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(viewBlue);
    layout->addWidget(viewButtons);
    layout->addWidget(m_membersView, 1);

    auto& center = corvanel::NotificationCenter::defaultCenter();
    center.observe(kNotifyCAASStatusChanged, this, [this](const corvanel::Notification& n) {
        const CAASCallStatusPtr status = callwindows::statusOf(n.userInfo);
        // Without a session or a readable status there is nothing to compare, and a state from
        // another conference must not start this clock.
        if (!m_tel || !status || n.userInfo.value(kNotifyKeyCallSessionId).toString() != m_tel->sessionId()) {
            return;
        }
        // The clock starts with the first participant to come in, whoever that is. Later arrivals
        // find the timer present, and a closed panel starts none.
        if (status->status() != QLatin1String("IN") || m_telDurationTimer || m_closed) {
            return;
        }
        // The clock gives milliseconds and the session is handed seconds; dividing by 1000.0 keeps
        // the fraction, so 1500 ms becomes 1.5.
        m_tel->setConnectionTime(QDateTime::currentMSecsSinceEpoch() / 1000.0);
        // Shows the starting duration at once; the first tick comes a second later.
        m_labTimer->setText(callwindows::durationText(m_seconds));
        // The count of ticks is the duration, both on the label and in the call record. The
        // callback captures `this`, which is why releaseAndClose() invalidates the timer.
        m_telDurationTimer = CallTimer::create(1000, [this] {
            ++m_seconds;
            m_labTimer->setText(callwindows::durationText(m_seconds));
        });
    });
    center.observe(kNotifyCAASEnded, this, [this](const corvanel::Notification& n) {
        if (m_tel && n.userInfo.value(kNotifyKeyCallSessionId).toString() == m_tel->sessionId()) {
            releaseAndClose();
        }
    });
    // Logging out ends the panel whatever its session, so no id is compared.
    center.observe(kNotifyOnLogout, this, [this](const corvanel::Notification&) { releaseAndClose(); });
}

MCTelControlPanelVC::~MCTelControlPanelVC()
{
    corvanel::NotificationCenter::defaultCenter().removeObservers(this);
    corvanel::Logger::instance().diagnostic(QStringLiteral("MCTelControlPanelVC [dealloc]"));
}

// The list is created once, for the first session given. A further conference gets its own panel
// from showWithTel() and does not reuse this one.
void MCTelControlPanelVC::setTel(const CAASTelPtr& tel)
{
    m_tel = tel;
    if (!m_memberList) {
        m_memberList = MCTelMemberStatusVC::addToParentVC(m_membersView, tel);
    }
}

bool MCTelControlPanelVC::clickAtAddMemberButton()
{
    // Counts all the session's entries, including people who have left or not yet answered. At
    // exactly kMaxMembers the menu no longer opens. The return value tells whether it did.
    if (m_tel && m_tel->callerStatus().size() >= kMaxMembers) {
        UICommon::showError(QCoreApplication::translate("MCTelControlPanelVC", "参会者不能超过%1人").arg(kMaxMembers));
        return false;
    }
    // popup() returns at once, so the function does not wait for a choice. The menu opens at the
    // button's lower left corner.
    m_addMenu->popup(m_btnAddMember->mapToGlobal(QPoint(0, m_btnAddMember->height())));
    return true;
}

void MCTelControlPanelVC::addEmployMember()
{
    // The choice arrives in a callback, by which time the panel may have been closed; the QPointer
    // then makes the callback do nothing. Cancelling leaves the session unchanged.
    MCSelectWC::showSelect({}, { QStringLiteral("sys_3") }, 0,
        QCoreApplication::translate("MCTelControlPanelVC", "添加联系人"), true, {}, {},
        [self = QPointer<MCTelControlPanelVC>(this)](bool ok, const QList<MCSelectItem>& items) {
            if (!ok || !self) {
                return;
            }
            QList<EmployEntityPtr> employs;
            for (const MCSelectItem& item : items) {
                // A picked item need not be an employee; those without one are left out.
                if (item.employ) {
                    employs.append(item.employ);
                }
            }
            self->addPickedEmploys(employs);
        });
    callwindows::tiePickerTo(this);
}

// Works through the choice in order and stops at the first person already in the conference. Given
// a newcomer, a member and another newcomer, the first is called, then the error appears, and the
// third is not called.
void MCTelControlPanelVC::addPickedEmploys(const QList<EmployEntityPtr>& employs)
{
    if (!m_tel) {
        return;
    }
    for (const EmployEntityPtr& employ : employs) {
        if (m_tel->isATelMember(employ)) {
            UICommon::showError(QCoreApplication::translate("MCTelControlPanelVC", "该用户已经在被叫名单中了"));
            return;
        }
        addEmploy(employ);
    }
}

void MCTelControlPanelVC::addEmploy(const EmployEntityPtr& employ)
{
    if (!m_tel || !employ) {
        return;
    }
    UICommon::showLoading(QCoreApplication::translate("MCTelControlPanelVC", "正在呼叫联系人"));
    // Captures the session and not the panel, so someone called just before the panel closes is
    // still recorded in it.
    CLNTelBiz::telAddEmploy(employ, m_tel->sessionId(), [tel = m_tel, employ](bool ok, const QString& text) {
        UICommon::hideLoading();
        if (!ok) {
            UICommon::showError(localizedFailure(text));
            return;
        }
        tel->addMembers({ employ });
        // The phone code chosen for this employee goes into the session along with the state.
        tel->updateCallStatus(employ->employId(), 0, QStringLiteral("WAITING"), employ->extSelectPhoneCode());
        // Comes last, because the list reloads from the session when it hears this and has to find
        // the new member there.
        post(kNotifyCAASStatusNeedRefresh);
    });
}

void MCTelControlPanelVC::addPhoneMember()
{
    auto* dialog = new QDialog(this, Qt::Dialog);
    dialog->setObjectName(QStringLiteral("telNumberDialog"));
    // The dialog is shown without waiting, so nobody is left to delete it; it removes itself when
    // closed.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Blocks this conference window only; the application's other windows stay usable.
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setWindowTitle(QCoreApplication::translate("MCTelControlPanelVC", "添加号码"));
    auto* label = new QLabel(QCoreApplication::translate("MCTelControlPanelVC", "请输入联系号码"), dialog);
    auto* field = new QLineEdit(dialog);
    field->setObjectName(QStringLiteral("txtTel"));
    field->setFixedSize(200, 24);
    auto* box = new QDialogButtonBox(dialog);
    QPushButton* call = box->addButton(QCoreApplication::translate("MCTelControlPanelVC", "呼叫"), QDialogButtonBox::AcceptRole);
    call->setObjectName(QStringLiteral("btnCall"));
    // Lets Enter in the number field start the call.
    call->setDefault(true);
    box->addButton(QCoreApplication::translate("MCTelControlPanelVC", "取消"), QDialogButtonBox::RejectRole);
    auto* layout = new QVBoxLayout(dialog);
    layout->addWidget(label);
    layout->addWidget(field);
    layout->addWidget(box);
    // A number that is not one keeps the dialog open with the error in it, so it can be mended;
    // behind a closed dialog the error would land on whatever window was active before.
    connect(box, &QDialogButtonBox::accepted, dialog, [dialog, field] {
        if (!UICommon::isValidPhone(field->text())) {
            UICommon::showError(QCoreApplication::translate("MCTelControlPanelVC", "电话号码不正确"), dialog);
            field->setFocus();
            field->selectAll();
            return;
        }
        dialog->accept();
    });
    connect(box, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    // Runs after the number has passed the check above. The field can still be read, because
    // closing deletes the dialog later, from the event loop.
    connect(dialog, &QDialog::accepted, this, [this, field] { addPhoneNumber(field->text()); });
    dialog->adjustSize();
    PopupPlacement::place(dialog, this);
    dialog->open();
}

// Checks the number itself and does not rely on the dialog having done so. True means that the
// request was sent; a failure of the call is reported later, in the callback. Having no name to go
// with it, the number is passed as the name too.
bool MCTelControlPanelVC::addPhoneNumber(const QString& number)
{
    if (!m_tel) {
        return false;
    }
    if (!UICommon::isValidPhone(number)) {
        UICommon::showError(QCoreApplication::translate("MCTelControlPanelVC", "电话号码不正确"), window());
        return false;
    }
    UICommon::showLoading(QCoreApplication::translate("MCTelControlPanelVC", "正在呼叫……"));
    CLNTelBiz::telAddPhone(number, number, m_tel->sessionId(), [tel = m_tel, number](bool ok, const QString& text) {
        UICommon::hideLoading();
        if (!ok) {
            UICommon::showError(localizedFailure(text));
            return;
        }
        // The number joins the session after the service has accepted it, so a refused call leaves
        // no row behind.
        tel->addPhoneNumbers({ number });
        post(kNotifyCAASStatusNeedRefresh);
    });
    return true;
}

// The order matters: the session is ended, the record is written while the duration and timer are
// still at hand, and the window is closed last. Whether the timer exists tells the record if
// anyone came in. Hanging up before the first "IN" passes 0 seconds and false.
void MCTelControlPanelVC::clickAtHungup()
{
    if (m_closed) {
        return;
    }
    if (m_tel) {
        CLNAbstractServiceBiz::endTelWithSessionId(m_tel->sessionId(), m_tel->callType());
    }
    callwindows::saveCallRecord(m_makeCallConversation, callwindows::RecordKind::Telephone, m_seconds, bool(m_telDurationTimer));
    releaseAndClose();
}

void MCTelControlPanelVC::releaseAndClose()
{
    if (m_closed) {
        return;
    }
    // Set before anything else, because the notification that the session has ended, or a logout,
    // can call in here again after a hang-up.
    m_closed = true;
    if (m_telDurationTimer) {
        m_telDurationTimer->invalidate();
    }
    // Takes the window down only if it is the registered one. A panel placed in some other window
    // stops its clock and leaves that window standing.
    if (window() == MCTelWC::existingInstance()) {
        MCTelWC::destory();
    }
}

// ---- the window ---------------------------------------------------------------------------------

MCTelWC::MCTelWC()
    : QWidget(nullptr, Qt::Window)
{
    // The window appears without taking the keyboard from whatever the user is typing in.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setWindowTitle(QCoreApplication::translate("MCTelWC", "电话会议"));
    // Equal limits fix the width, while the height can still be changed.
    setMinimumWidth(kWidth);
    setMaximumWidth(kWidth);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The panel reacts to a logout too, but a window without a panel would otherwise stay.
    // Whichever handler comes second finds the instance cleared and does nothing.
    corvanel::NotificationCenter::defaultCenter().observe(kNotifyOnLogout, this, [](const corvanel::Notification&) {
        MCTelWC::destory();
    });
}

MCTelWC::~MCTelWC()
{
    corvanel::NotificationCenter::defaultCenter().removeObservers(this);
}

// Creates the window on first use, and again after destory() has cleared the reference.
MCTelWC* MCTelWC::getInstance()
{
    if (!instanceRef()) {
        instanceRef() = new MCTelWC;
    }
    return instanceRef();
}

// Never creates one, so it suits comparisons and questions about whether a conference window is
// open; the result may be null.
MCTelWC* MCTelWC::existingInstance()
{
    return instanceRef();
}

QRect MCTelWC::calcRectFromWindow(const QWidget* window)
{
    return callwindows::sideFrame(window ? window->frameGeometry() : QRect(), kWidth, UICommon::screenWidth());
}

MCTelWC* MCTelWC::showWithTel(const CAASTelPtr& tel, const MCConversationPtr& makeCallConversation)
{
    MCTelWC* window = getInstance();
    const QWidget* main = callwindows::referenceWindow(window);
    // The earlier conference's panel goes at once, so it no longer reacts to anything.
    callwindows::retire(window->m_panel);
    // A new panel starts with its clock at rest and not closed, so nothing of the previous
    // conference carries over.
    window->m_panel = new MCTelControlPanelVC(window);
    window->layout()->addWidget(window->m_panel);
    window->m_panel->setMakeCallConversation(makeCallConversation);
    // This builds the member list, so it comes after the panel has been placed in the window.
    window->m_panel->setTel(tel);
    QRect frame = calcRectFromWindow(main);
    // A low reference window would leave too little room for the list: a height of 250 becomes
    // 600, while 300 is kept.
    if (frame.height() < 300) {
        frame.setHeight(600);
    }
    callwindows::placeFrame(window, frame, main);
    window->show();
    window->raise();
    return window;
}

void MCTelWC::destory()
{
    MCTelWC* window = instanceRef();
    if (!window) {
        return;
    }
    // The reference is cleared before the deletion, so a conference started in between gets a new
    // window and not the one on its way out. A second call returns above.
    instanceRef().clear();
    window->m_destroying = true;
    window->hide();
    // Deferred, because this can be reached from a click or a notification inside the window's own
    // panel; deleting at once would pull the objects from under the running handler.
    window->deleteLater();
}

void MCTelWC::closeEvent(QCloseEvent* event)
{
    // A hidden window would leave the conference running with no way back to it: the title
    // bar asks whether to hang up, and the window stays while the conference goes on.
    if (m_destroying || !m_panel) {
        event->accept();
        hide();
        return;
    }
    // Refusing the event keeps the window open while the question is asked. Closing follows later
    // through destory(), if the user hangs up.
    event->ignore();
    // A second attempt to close brings the open question forward and does not stack another on
    // top.
    if (m_closeQuestion) {
        m_closeQuestion->raise();
        return;
    }
    auto* question = new QMessageBox(QMessageBox::Question, windowTitle(),
        QCoreApplication::translate("MCTelWC", "电话会议仍在进行。要挂断吗？"), QMessageBox::NoButton, this);
    question->setObjectName(QStringLiteral("closeQuestion"));
    question->setAttribute(Qt::WA_DeleteOnClose);
    QPushButton* hangUp = question->addButton(QCoreApplication::translate("MCTelWC", "挂断"), QMessageBox::DestructiveRole);
    question->addButton(QCoreApplication::translate("MCTelWC", "继续会议"), QMessageBox::RejectRole);
    // Only this button is connected; the other merely dismisses the question and the conference
    // goes on. The panel is tested again because time passes between asking and answering.
    connect(hangUp, &QPushButton::clicked, this, [this] {
        if (m_panel) {
            m_panel->clickAtHungup();
        }
    });
    m_closeQuestion = question;
    // open() returns immediately, so the close event finishes before the answer is given.
    question->open();
}
