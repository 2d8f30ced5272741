#pragma once

#include "corvanel_app_export.h"

#include <QAbstractListModel>
#include <QList>
#include <QStyledItemDelegate>
#include <QWidget>

class QListView;
class QTimer;

// One entry of the meeting tab's side menu.
struct AIMSidebarEntry {
    QString title;
    QString subtitle;
    QString icon;
    qint64 badge = 0;
};

// The side menu's rows: the five entries, and "待审核" for booking administrators.
class CORVANEL_APP_EXPORT AIMSidebarModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { TitleRole = Qt::DisplayRole, SubtitleRole = Qt::UserRole + 1, IconRole, BadgeRole, SelectedRole };

    // Index of the meeting-messages entry, which carries the unread badge.
    static constexpr int kMessagesRow = 3;
    static constexpr int kAuditRow = 5;

    explicit AIMSidebarModel(QObject* parent = nullptr);

    // The entries in index order; the approvals entry only for an administrator.
    static QList<AIMSidebarEntry> entriesFor(bool admin);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    // Adds or removes the approvals entry; the other rows stay.
    void setAdmin(bool admin);
    void setBadge(qint64 count);
    void setSelectedRow(int row);
    int selectedRow() const { return m_selected; }
    AIMSidebarEntry entry(int row) const { return m_entries.value(row); }

private:
    QList<AIMSidebarEntry> m_entries;
    int m_selected = -1;
};

// Draws one side-menu row: icon, title and subtitle, the unread badge, selected in "3EA4E7".
class CORVANEL_APP_EXPORT AIMSidebarItemDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    static constexpr int kRowHeight = 64;
    // Where the badge sits in a row.
    static QRect badgeRect(const QRect& row, qint64 count);
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// The side menu of the meeting tab. It polls the number of unread meeting messages every
// 5 seconds (at once when built) until logout, follows the administrator flag, and posts
// "notifyAIMeetingClickAtListMenu" {"index"} for a picked entry. GUI thread only.
class CORVANEL_APP_EXPORT AIMSidebarTVC : public QWidget {
    Q_OBJECT
public:
    static constexpr int kUnreadIntervalMs = 5000;

    explicit AIMSidebarTVC(QWidget* parent = nullptr);
    ~AIMSidebarTVC() override;

    // Selects the entry, posts the pick and redraws. A row outside the entries does nothing.
    void selectRow(int row);
    int selectedIndex() const { return m_model->selectedRow(); }

    AIMSidebarModel* model() const { return m_model; }
    QListView* tableView() const { return m_tableView; }
    QTimer* unreadMsgTimer() const { return m_unreadMsgTimer; }

private:
    void refreshUnreadCount();
    void adminChanged();

    AIMSidebarModel* m_model = nullptr;
    QListView* m_tableView = nullptr;
    QTimer* m_unreadMsgTimer = nullptr;
};
