/*
 * Builds the page on which a booking is refused and sends the typed reason. showWithMeeting is the
 * way in, since the constructor is private; it checks the meeting first, so the rest of the page
 * can use m_meeting without a null check. The submit button leads to clickAtDeny, which passes the
 * text to AIMBiz::auditMeeting, and the reply decides whether the page is popped or stays open
 * with its text.
 */
#include "booking-screens/AIMAuditDenyVC.h"

#include "booking-screens/AIMCardList.h"
#include "booking-screens/AIMNavigation.h"
#include "booking/AIMBiz.h"
#include "shell/UICommon.h"

#include <QBoxLayout>
#include <QFrame>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>

// Returns null and creates nothing when the meeting or the controller is missing. Otherwise the
// page returned has already been pushed, so the caller must not push it again.
AIMAuditDenyVC* AIMAuditDenyVC::showWithMeeting(const MeetingEntityPtr& meeting, AIMNavigationController* nvc)
{
    if (!meeting || !nvc) {
        return nullptr;
    }
    auto* page = new AIMAuditDenyVC(meeting);
    nvc->push(page, true);
    return page;
}

AIMAuditDenyVC::AIMAuditDenyVC(const MeetingEntityPtr& meeting)
    : m_meeting(meeting)
{
    setObjectName(QStringLiteral("AIMAuditDenyVC"));
    aimcards::setBackground(this, "EFEEF4");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    AIMNavigationBar::barWithTitle(tr("待审核"), true, this);

    auto* body = new QVBoxLayout;
    body->setContentsMargins(16, 12, 16, 12);
    auto* sv = new QFrame(this);
    sv->setObjectName(QStringLiteral("AIMAuditDenyFrame"));
    sv->setStyleSheet(
        QStringLiteral("QFrame#AIMAuditDenyFrame { background: white; border: 1px solid #DCDCDC; border-radius: 6px; }"));
    auto* svLayout = new QVBoxLayout(sv);
    svLayout->setContentsMargins(8, 8, 8, 8);
    m_txtView = new QPlainTextEdit(sv);
    m_txtView->setObjectName(QStringLiteral("txtView"));
    m_txtView->setPlaceholderText(tr("请输入拒绝理由"));
    m_txtView->setFrameShape(QFrame::NoFrame);
    QFont font = m_txtView->font();
    font.setPixelSize(15);
    m_txtView->setFont(font);
    m_txtView->setMinimumHeight(160);
    svLayout->addWidget(m_txtView);
    body->addWidget(sv);
    body->addStretch(1);
    layout->addLayout(body, 1);

    auto* bottom = new QFrame(this);
    bottom->setObjectName(QStringLiteral("AIMAuditDenyBottom"));
    bottom->setStyleSheet(
        QStringLiteral("QFrame#AIMAuditDenyBottom { background: #F7F7F7; border-top: 1px solid #DCDCDC; }"));
    auto* bottomLayout = new QHBoxLayout(bottom);
    bottomLayout->setContentsMargins(16, 10, 16, 10);
    m_btnDeny = new QPushButton(tr("提交"), bottom);
    m_btnDeny->setObjectName(QStringLiteral("btnDeny"));
    aimcards::styleButton(m_btnDeny, true, 15);
    m_btnDeny->setMinimumWidth(120);
    bottomLayout->addStretch(1);
    bottomLayout->addWidget(m_btnDeny);
    bottomLayout->addStretch(1);
    layout->addWidget(bottom);

    connect(m_btnDeny, &QPushButton::clicked, this, &AIMAuditDenyVC::clickAtDeny);
}

void AIMAuditDenyVC::clickAtDeny()
{
    UICommon::showLoading(tr("正在提交"));
    // Sent as typed: no trimming, an empty reason too.
    const QString reason = m_txtView->toPlainText();
    // The reply can arrive after the page has been closed, so the callback holds a QPointer
    // instead of this.
    QPointer<AIMAuditDenyVC> guard(this);
    AIMBiz::auditMeeting(m_meeting->meetingId(), 1, reason, [guard](bool ok, const QString& msg) {
        // The loading notice was not tied to this page, so it is taken down before the guard is
        // looked at, even when the page is gone.
        UICommon::hideLoading();
        if (!ok) {
            UICommon::showError(msg);
            return;
        }
        UICommon::showSuccess(tr("审核完成"));
        // A page that is already gone leaves nothing to pop, so the controller is looked up
        // through a live guard.
        if (AIMNavigationController* nvc = guard ? AIMNavigationController::of(guard) : nullptr) {
            nvc->pop(true);
        }
    });
}
