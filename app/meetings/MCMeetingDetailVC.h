#pragma once

#include "booking/MeetingEntity.h"
#include "corvanel_app_export.h"
#include "meetings/MCMeetingMemberGrid.h"

#include <CLNAgora/CAASTypes.h>

#include <QLineEdit>
#include <QPointer>
#include <QVariantList>
#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

// The status badge of a classic meeting: the status colour with the status text in white.
class CORVANEL_APP_EXPORT MCMeetingStateView : public QWidget {
    Q_OBJECT
public:
    explicit MCMeetingStateView(QWidget* parent = nullptr);
    void setMeeting(const MeetingEntityPtr& meeting);
    MeetingEntityPtr meeting() const { return m_meeting; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    MeetingEntityPtr m_meeting;
};

// The classic meeting detail panel, 260 points wide at the right edge of the home window: the
// meeting's subject, times, rooms, host and attendees; the invitee's reply, the approver's
// decision, every reply for the host or creator and, for them too, one call to all attendees
// in a telephone conference.
//
// The home view makes it from "notifyHomeNeedShowMeetingDetail" through the home registry and
// removes it on "notifyHomeNeedHideMeetingDetail"; the panel also closes itself on that
// notification, so whoever holds it keeps a QPointer. Main thread only.
class CORVANEL_APP_EXPORT MCMeetingDetailVC : public QWidget {
    Q_OBJECT
public:
    // The rows of the panel, top to bottom.
    enum Row {
        RowOwnReply,
        RowAudit,
        RowRooms,
        RowBegin,
        RowEnd,
        RowSubject,
        RowHost,
        RowInnerTitle,
        RowInnerMembers,
        RowOutterTitle,
        RowOutterMembers,
        RowAllReplies,
        RowBottomSpace,
        RowCount
    };
    // What a row shows.
    enum class RowKind { Hidden, KeyValue, ReplyPanel, AuditPanel, Grid, Space };

    static constexpr int kWidth = 260;

    static MCMeetingDetailVC* showWithMeeting(const MeetingEntityPtr& meeting, bool audit, QWidget* parent = nullptr);

    MeetingEntityPtr meeting() const { return m_meeting; }
    bool audit() const { return m_audit; }
    // 1 when the current user hosts or created the meeting.
    int detailMode() const { return m_detailMode; }

    RowKind rowKind(int row) const;
    // The row's height by the panel's rules (0.0001 for a hidden row).
    double rowHeight(int row) const;
    // The key-value text of a row ("key" + "value"), empty for other kinds.
    QString rowText(int row) const;

    // The current user's own reply: "同意参加", "拒绝参加" or "尚未回执".
    QString ownReplyText() const;
    // Every reply, each piece "\n\n<name>: <reply>"; "无" without replies.
    QString _allReceiptString() const;
    // Whom "call all attendees" rings: the host, the directory attendees, then the outside
    // attendees with a kept phone number ({"name", "phone"}), without the current user.
    QVariantList telCallees() const;

    // How a started conference is shown (the telephone-conference window); set once by the
    // meetings area.
    static void setShowTelWindow(std::function<void(const CAASTelPtr& tel)> show);

    // The controls, for the screens' tests.
    QPushButton* closeButton() const { return m_btnClose; }
    QPushButton* createTelButton() const { return m_btnCreateTel; }
    QWidget* createTelBar() const { return m_viewCreateTel; }
    QLineEdit* remarkField() const { return m_txtRemark; }
    QLineEdit* auditRemarkField() const { return m_txtAuditRemark; }
    QPushButton* rowButton(int row, bool positive) const;
    MCMeetingMemberGrid* innerGrid() const { return m_innerGrid; }
    MCMeetingMemberGrid* outterGrid() const { return m_outterGrid; }

public slots:
    void clickAtClose();
    void _clickAtReceiptAgree() { _meetingReceipt(true); }
    void _clickAtReceiptDeny() { _meetingReceipt(false); }
    void _clickAtAuditAgree() { _meetingAudit(true); }
    void _clickAtAuditDeny() { _meetingAudit(false); }
    void _clickAtCreateTelMeeting();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    MCMeetingDetailVC(const MeetingEntityPtr& meeting, bool audit, QWidget* parent);

    void reloadData();
    QWidget* makeRow(int row);
    QWidget* makePanelRow(bool reply);
    double tableWidth() const;
    void updateGridHeights();
    void _meetingReceipt(bool attend);
    void _meetingAudit(bool approve);
    // After a successful reply or approval: the meeting again, quietly.
    void refetchMeeting();
    void startTel();

    MeetingEntityPtr m_meeting;
    bool m_audit = false;
    int m_detailMode = 0;

    QScrollArea* m_scroll = nullptr;
    QWidget* m_table = nullptr;
    QVBoxLayout* m_rows = nullptr;
    QList<QWidget*> m_rowViews;
    QPointer<QLineEdit> m_txtRemark;
    QPointer<QLineEdit> m_txtAuditRemark;
    QPointer<MCMeetingMemberGrid> m_innerGrid;
    QPointer<MCMeetingMemberGrid> m_outterGrid;
    QPushButton* m_btnClose = nullptr;
    QWidget* m_viewCreateTel = nullptr;
    QPushButton* m_btnCreateTel = nullptr;
};
