#include "booking-screens/AIMMessageListVC.h"

#include "booking-screens/AIMNavigation.h"
#include "booking/AIMBiz.h"
#include "shell/AppNotifications.h"
#include "shell/UICommon.h"

#include <platform/NotificationCenter.h>

#include <QListView>
#include <QPointer>
#include <QSet>
#include <QVBoxLayout>

#include <memory>

namespace {

void postNeedUpdate()
{
    corvanel::NotificationCenter::defaultCenter().post(kNotifyAIMMessageNeedUpdate);
}

} // namespace

AIMMessageListVC* AIMMessageListVC::createInstance()
{
    return new AIMMessageListVC;
}

AIMCardMetrics AIMMessageListVC::metrics()
{
    AIMCardMetrics m;
    m.textMargin = 82;
    m.extraWithButtons = 120;
    m.extraWithoutButtons = 70;
    m.minHeight = 120;
    return m;
}

AIMCardRow AIMMessageListVC::rowFor(const AIMMeetingMsg& msg, bool meetingCancelled)
{
    AIMCardRow row;
    row.text = msg.content();
    row.timeText = aimcards::dayText(msg.timestamp());
    // An invitation keeps saying its meeting was cancelled once it is answered or acknowledged.
    if (msg.type() == kInvitationType && meetingCancelled) {
        row.badge = tr("会议已取消");
    }
    if (msg.isNeedConfirm() && meetingCancelled) {
        row.kind = AcknowledgeRow;
        row.buttons = { AIMCardButton { ReadButton, tr("知道了"), true, true } };
    } else if (msg.isNeedConfirm()) {
        row.kind = ReplyRow;
        row.buttons = {
            AIMCardButton { DenyButton, tr("拒绝"), false, true },
            AIMCardButton { AcceptButton, tr("参加"), true, true },
        };
    } else if (msg.state() == 4) {
        // The option row; no option text is known for these messages.
        row.kind = OptionRow;
    } else if (msg.state() == 1) {
        row.kind = AcknowledgeRow;
        row.buttons = { AIMCardButton { ReadButton, tr("知道了"), true, true } };
    }
    return row;
}

AIMMessageListVC::AIMMessageListVC()
{
    setObjectName(QStringLiteral("AIMMessageListVC"));
    aimcards::setBackground(this, "EFEEF4");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    AIMNavigationBar::barWithTitle(tr("新消息"), false, this, {});

    m_model = new AIMCardListModel(tr("尚无会议消息"), this);
    m_tableView = aimCreateCardList(this, m_model, &m_delegate, metrics());
    m_tableView->setObjectName(QStringLiteral("AIMMessageTable"));
    layout->addWidget(m_tableView, 1);

    connect(m_delegate, &AIMCardDelegate::buttonClicked, this, [this](int row, int id) {
        const AIMMeetingMsgPtr msg = m_displayMessages.value(row);
        if (!msg) {
            return;
        }
        if (id == ReadButton) {
            clickAtMakeMessageRead(msg);
        } else {
            _meetingReceipt(msg, id == AcceptButton);
        }
    });
    corvanel::NotificationCenter::defaultCenter().observe(
        kNotifyAIMMessageNeedUpdate, this, [this](const corvanel::Notification&) { _downloadData(); });
}

AIMMessageListVC::~AIMMessageListVC()
{
    corvanel::NotificationCenter::defaultCenter().removeObservers(this);
}

void AIMMessageListVC::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    _downloadData();
}

int AIMMessageListVC::rowOf(const AIMMeetingMsgPtr& msg) const
{
    return static_cast<int>(m_displayMessages.indexOf(msg));
}

void AIMMessageListVC::_downloadData()
{
    QPointer<AIMMessageListVC> guard(this);
    const quint64 generation = ++m_loadGeneration;
    AIMBiz::findAllMessages([guard, generation](
                                bool ok, const QString&, const QList<AIMMeetingMsgPtr>& messages, qint64) {
        if (!guard || generation != guard->m_loadGeneration) {
            return;
        }
        // A failed load keeps what is on screen, quietly.
        if (!ok) {
            guard->m_model->setLoading(false);
            return;
        }
        QSet<qint64> asked;
        for (const AIMMeetingMsgPtr& msg : messages) {
            if (msg && msg->type() == kInvitationType && msg->meetingId() > 0) {
                asked.insert(msg->meetingId());
            }
        }
        if (asked.isEmpty()) {
            guard->showMessages(messages, {});
            return;
        }
        // Invitations are shown once it is known which of their meetings were cancelled, so no
        // answer is offered to a meeting that is gone, and one read already still says so.
        // Unknown (the list failed): offered.
        AIMBiz::findHistoryMeetings(
            [guard, generation, messages, asked](bool listed, const QString&, const QList<MeetingEntityPtr>& meetings) {
                if (!guard || generation != guard->m_loadGeneration) {
                    return;
                }
                QSet<qint64> cancelled;
                for (const MeetingEntityPtr& meeting : listed ? meetings : QList<MeetingEntityPtr>()) {
                    if (meeting && meeting->status() == kCancelledStatus && asked.contains(meeting->meetingId())) {
                        cancelled.insert(meeting->meetingId());
                    }
                }
                guard->showMessages(messages, cancelled);
            });
    });
}

void AIMMessageListVC::showMessages(const QList<AIMMeetingMsgPtr>& messages, const QSet<qint64>& cancelledMeetings)
{
    m_model->setLoading(false);
    m_displayMessages = messages;
    m_cancelledMeetings = cancelledMeetings;
    QList<AIMCardRow> rows;
    for (const AIMMeetingMsgPtr& msg : messages) {
        rows.append(msg ? rowFor(*msg, cancelledMeetings.contains(msg->meetingId())) : AIMCardRow());
    }
    m_model->setRows(rows);
}

void AIMMessageListVC::_meetingReceipt(const AIMMeetingMsgPtr& msg, bool accept)
{
    if (!msg) {
        return;
    }
    UICommon::showLoading(tr("回执中"), this);
    const QUrl link = accept ? msg->acceptURL() : msg->refuseURL();
    QPointer<AIMMessageListVC> guard(this);
    auto refused = std::make_shared<bool>(false);
    AIMBiz::performMessageActionWith(
        msg, link,
        [guard, msg, refused](bool ok, const QString& text) {
            UICommon::hideLoading();
            // The server's own words when it refuses the answer.
            if (ok) {
                UICommon::showSuccess(text);
            } else if (guard) {
                UICommon::showError(text, guard);
            } else {
                UICommon::showError(text);
            }
            if (*refused) {
                // An invitation the server no longer takes an answer to (its meeting was
                // cancelled) would ask forever and keep the badge: it is marked done instead.
                AIMBiz::makeMessageRead(msg, [](bool, const QString&) { postNeedUpdate(); });
                return;
            }
            // Done or not, the list is read again from the server.
            postNeedUpdate();
        },
        [refused] { *refused = true; });
}

void AIMMessageListVC::clickAtMakeMessageRead(const AIMMeetingMsgPtr& msg)
{
    const int row = rowOf(msg);
    if (row < 0) {
        return;
    }
    // One request at a time: a second click while it runs sends nothing.
    m_model->setButtonEnabled(row, ReadButton, false);
    QPointer<AIMMessageListVC> guard(this);
    AIMBiz::makeMessageRead(msg, [guard, msg](bool ok, const QString& text) {
        if (ok) {
            msg->setState(2);
        }
        if (!guard) {
            if (ok) {
                postNeedUpdate();
            }
            return;
        }
        const int at = guard->rowOf(msg);
        if (ok) {
            if (at >= 0) {
                guard->m_model->replaceRow(at, rowFor(*msg, guard->m_cancelledMeetings.contains(msg->meetingId())));
            }
            postNeedUpdate();
            return;
        }
        UICommon::showError(text, guard);
        if (at >= 0) {
            guard->m_model->setButtonEnabled(at, ReadButton, true);
        }
    });
}
