#pragma once

#include "booking-screens/AIMCardList.h"
#include "booking/AIMMeetingMsg.h"
#include "corvanel_app_export.h"

#include <QList>
#include <QSet>
#include <QWidget>

class QListView;

// The meeting messages page of the meeting tab ("新消息"): the user's invitations and notices,
// loaded each time the page shows and on "notifyAIMMessageNeedUpdate". An invitation waiting
// for an answer offers "参加" and "拒绝", which send its links back; an unread notice offers
// "知道了". Showing a message marks nothing read. GUI thread only.
class CORVANEL_APP_EXPORT AIMMessageListVC : public QWidget {
    Q_OBJECT
public:
    enum RowKind { NoRow = 0, ReplyRow, OptionRow, AcknowledgeRow };
    enum ButtonId { DenyButton = 1, AcceptButton, ReadButton };

    static AIMMessageListVC* createInstance();
    ~AIMMessageListVC() override;

    // An invitation to a meeting that has been cancelled asks for no answer: it reads as a
    // notice that says so, and keeps the mark once it is read.
    static AIMCardRow rowFor(const AIMMeetingMsg& msg, bool meetingCancelled = false);
    static AIMCardMetrics metrics();

    QList<AIMMeetingMsgPtr> displayMessages() const { return m_displayMessages; }
    bool loading() const { return m_model->loading(); }
    AIMCardListModel* model() const { return m_model; }
    AIMCardDelegate* delegate() const { return m_delegate; }
    QListView* tableView() const { return m_tableView; }

    void _downloadData();
    // Answers an invitation with its accept or refuse link.
    void _meetingReceipt(const AIMMeetingMsgPtr& msg, bool accept);
    // Marks a notice read; its "知道了" stays disabled until the reply.
    void clickAtMakeMessageRead(const AIMMeetingMsgPtr& msg);

protected:
    void showEvent(QShowEvent* event) override;

private:
    AIMMessageListVC();
    int rowOf(const AIMMeetingMsgPtr& msg) const;
    void showMessages(const QList<AIMMeetingMsgPtr>& messages, const QSet<qint64>& cancelledMeetings);

    // A meeting's status once it has been cancelled.
    static constexpr qint64 kCancelledStatus = 3;
    // The message type of an invitation.
    static constexpr qint64 kInvitationType = 1;

    QList<AIMMeetingMsgPtr> m_displayMessages;
    // The meetings of the shown invitations known to be cancelled.
    QSet<qint64> m_cancelledMeetings;
    // Loads overlap (a showing and a notification): only the latest one fills the list.
    quint64 m_loadGeneration = 0;
    AIMCardListModel* m_model = nullptr;
    AIMCardDelegate* m_delegate = nullptr;
    QListView* m_tableView = nullptr;
};
