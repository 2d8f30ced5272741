/*
 * Builds a frameless, window-modal form for a name, a mobile number and an e-mail address and
 * sends it to the server as a new outside member of one contact group. The save button runs
 * clickAtSave, which lets validationError judge the typed texts and, when they pass, hands them to
 * C2ContactGroupBiz. The answer comes back later in a callback that may outlive the dialog, so it
 * announces the new member through the notification centre first and touches the form only if it
 * still exists.
 */
#include "directory/MCContactGroupAddOutterVC.h"

#include "shell/AppNotifications.h"
#include "shell/FNHUD.h"
#include "shell/UICommon.h"

#include <CLNContact/C2ContactGroup.h>
#include <CLNContact/C2ContactGroupBiz.h>
#include <platform/NotificationCenter.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// A text field in its grey rounded frame.
QWidget* framed(QLineEdit* field)
{
    auto* frame = new QFrame;
    frame->setObjectName(QStringLiteral("viewText"));
    // The rule is bound to the object name because a bare rule would cascade to the line edit
    // inside and draw a second border there.
    frame->setStyleSheet(
        QStringLiteral("#viewText { background: #E4E4E4; border: 1px solid #D0D0D0; border-radius: 4px; }"));
    field->setFrame(false);
    field->setStyleSheet(QStringLiteral("background: transparent; color: #272727;"));
    field->setMinimumHeight(30);
    auto* layout = new QHBoxLayout(frame);
    layout->setContentsMargins(8, 0, 8, 0);
    layout->addWidget(field);
    return frame;
}

} // namespace

MCContactGroupAddOutterVC::MCContactGroupAddOutterVC(const C2ContactGroupPtr& group, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
    , m_contactGroup(group)
    , m_txtName(new QLineEdit)
    , m_txtPhone(new QLineEdit)
    , m_txtMail(new QLineEdit)
    , m_btnOk(new QPushButton(tr("确定")))
    , m_btnClose(new QPushButton(QStringLiteral("✕")))
    , m_labError(new QLabel)
{
    // close() also frees the dialog, so it must live on the heap, and a later callback may not
    // hold a plain pointer to it.
    setAttribute(Qt::WA_DeleteOnClose);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::white);
    setPalette(palette);
    setFixedWidth(360);

    auto* viewTitle = new QFrame;
    viewTitle->setObjectName(QStringLiteral("viewTitle"));
    viewTitle->setStyleSheet(QStringLiteral("#viewTitle { background: #1083FA; }"));
    viewTitle->setFixedHeight(40);
    auto* title = new QLabel(tr("添加外部联系人"));
    title->setStyleSheet(QStringLiteral("color: white;"));
    title->setFont(UICommon::getThinFont(15));
    m_btnClose->setFlat(true);
    m_btnClose->setFixedSize(24, 24);
    m_btnClose->setCursor(Qt::PointingHandCursor);
    m_btnClose->setStyleSheet(QStringLiteral("QPushButton { color: white; border: none; font-size: 14px; }"));
    auto* titleLayout = new QHBoxLayout(viewTitle);
    titleLayout->setContentsMargins(14, 0, 8, 0);
    titleLayout->addWidget(title, 1);
    titleLayout->addWidget(m_btnClose);

    auto* viewLine = new QFrame;
    viewLine->setFixedHeight(1);
    viewLine->setStyleSheet(QStringLiteral("background: #9DA6B7;"));

    m_txtName->setPlaceholderText(tr("姓名"));
    m_txtPhone->setPlaceholderText(tr("手机号码"));
    m_txtMail->setPlaceholderText(tr("邮箱（选填）"));
    m_labError->setStyleSheet(QStringLiteral("color: #FB4F4B;"));
    m_labError->setWordWrap(true);
    m_btnOk->setFont(UICommon::getThinFont(16));
    m_btnOk->setMinimumHeight(36);
    m_btnOk->setCursor(Qt::PointingHandCursor);
    // Return in one of the fields presses this button.
    m_btnOk->setDefault(true);
    m_btnOk->setStyleSheet(QStringLiteral("QPushButton { color: white; background: #0099FB; border: none; "
                                          "border-radius: 4px; } QPushButton:disabled { background: #9CCFF5; }"));

    auto* body = new QVBoxLayout;
    body->setContentsMargins(24, 16, 24, 20);
    body->setSpacing(12);
    body->addWidget(framed(m_txtName));
    body->addWidget(framed(m_txtPhone));
    body->addWidget(framed(m_txtMail));
    body->addWidget(m_labError);
    body->addWidget(m_btnOk);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(viewTitle);
    layout->addWidget(viewLine);
    layout->addLayout(body);

    connect(m_btnOk, &QPushButton::clicked, this, &MCContactGroupAddOutterVC::clickAtSave);
    connect(m_btnClose, &QPushButton::clicked, this, &MCContactGroupAddOutterVC::clickAtClose);
}

MCContactGroupAddOutterVC* MCContactGroupAddOutterVC::showInParent(QWidget* parent, const C2ContactGroupPtr& group)
{
    // The whole window is the owner, so window modality blocks all of it and not just the calling
    // pane. show() returns at once; the pointer handed back is good only until the dialog is
    // closed.
    auto* dialog = new MCContactGroupAddOutterVC(group, parent ? parent->window() : nullptr);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->show();
    return dialog;
}

// The checks stop at the first failure, in the order of the fields: an empty phone together with a
// malformed mail reports the phone alone. The empty test comes before the format test so that a
// blank field gets its own prompt, and the mail is checked only when something was typed.
QString MCContactGroupAddOutterVC::validationError(const QString& name, const QString& phone, const QString& mail)
{
    if (name.isEmpty()) {
        return tr("请输入姓名");
    }
    if (phone.isEmpty()) {
        return tr("请输入联系号码");
    }
    if (!UICommon::isValidMobilePhone(phone, false)) {
        return tr("电话格式不正确");
    }
    if (!mail.isEmpty() && !UICommon::isValidEmail(mail)) {
        return tr("邮箱格式不正确");
    }
    return {};
}

void MCContactGroupAddOutterVC::clickAtClose()
{
    close();
}

void MCContactGroupAddOutterVC::clickAtSave()
{
    const QString name = m_txtName->text();
    const QString phone = m_txtPhone->text();
    const QString mail = m_txtMail->text();
    const QString error = validationError(name, phone, mail);
    if (!error.isEmpty()) {
        m_labError->setText(error);
        return;
    }
    if (!m_contactGroup) {
        return;
    }
    // Off until the answer comes, so a second click or Return cannot send the same contact twice.
    m_btnOk->setEnabled(false);
    FNHUD::showLoading(tr("正在添加……"), this);
    QPointer<MCContactGroupAddOutterVC> guard(this);
    const C2ContactGroupPtr group = m_contactGroup;
    C2ContactGroupBiz::addName(name, phone, mail, group->groupId(),
        [guard, group, name](bool success, const QString& text, const C2ContactGroupMemberPtr& member) {
            // The loading sign is taken down and the member announced before the guard is looked
            // at: the contact has been added even if the dialog was closed meanwhile, and an open
            // member list learns of it from this notification.
            FNHUD::hide();
            if (success && member) {
                corvanel::NotificationCenter::defaultCenter().post(kNotifyContactGroupAddedOutterMember,
                    { { kNotifyKeyContactGroup, group->groupId() }, { kNotifyKeyNewMember, QVariant::fromValue(member) } });
            }
            if (!guard) {
                return;
            }
            emit guard->saveFinished(success);
            // Success without a member object still closes the form; it just announces nothing.
            if (success) {
                guard->close();
                return;
            }
            // The four-argument arg() fills the places in one pass, so a name such as 50%1 is
            // shown as typed and not taken for a place marker.
            FNHUD::showError(QStringLiteral("%1[%2]%3\n%4").arg(tr("添加"), name, tr("失败"), text), guard);
            // The user may correct the input and send again.
            guard->m_btnOk->setEnabled(true);
        });
}
