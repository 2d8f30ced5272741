#pragma once

#include "booking/MeetingEntity.h"
#include "corvanel_app_export.h"

#include <QStringListModel>
#include <QStyledItemDelegate>
#include <QWidget>

class AIMNavigationController;
class QListView;
class QPushButton;

// Draws a room of the control page: its name and the organisation line on a white card.
class CORVANEL_APP_EXPORT AIMMeetingControlDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    static constexpr int kRowHeight = 120;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// The meeting control page: the meeting's rooms with three switches (automatic reconnection,
// mute all, captions) that only change their own look; nothing is sent.
class CORVANEL_APP_EXPORT AIMMeetingControlVC : public QWidget {
    Q_OBJECT
public:
    static AIMMeetingControlVC* showWithMeeting(const MeetingEntityPtr& meeting, AIMNavigationController* nvc);

    bool stateAutoConnect() const { return m_stateAutoConnect; }
    bool stateAllMute() const { return m_stateAllMute; }
    bool stateCaption() const { return m_stateCaption; }
    QPushButton* btnAutoConnect() const { return m_btnAutoConnect; }
    QPushButton* btnMuteAll() const { return m_btnMuteAll; }
    QPushButton* btnCaption() const { return m_btnCaption; }
    QStringListModel* model() const { return m_model; }

    // Selected: filled accent; otherwise white with an accent title.
    static void _changeButton(QPushButton* button, const QString& title, bool selected);

private:
    explicit AIMMeetingControlVC(const MeetingEntityPtr& meeting);

    MeetingEntityPtr m_meeting;
    bool m_stateAutoConnect = false;
    bool m_stateAllMute = true;
    bool m_stateCaption = false;
    QStringListModel* m_model = nullptr;
    QListView* m_tableView = nullptr;
    QPushButton* m_btnAutoConnect = nullptr;
    QPushButton* m_btnMuteAll = nullptr;
    QPushButton* m_btnCaption = nullptr;
};
