#pragma once

#include "corvanel_app_export.h"

#include <CLNAgora/CAASTypes.h>

#include <QAbstractListModel>
#include <QStyledItemDelegate>
#include <QUrl>
#include <QWidget>

class QLabel;
class QListView;

// One row of a meeting's member list, taken from a participant when the list reloads.
struct MCMemberRow {
    CAASCallStatusPtr status;
    QString name;
    bool host = false;
    bool phone = false;
    bool guest = false;
    QString stateText;
    QString stateImage;
    bool videoMark = false;
    QUrl avatar;
};

// The rows of a member list; replaced whole at each reload.
class CORVANEL_APP_EXPORT MCMemberRowsModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        HostRole = Qt::UserRole + 1,
        PhoneRole,
        StateTextRole,
        StateImageRole,
        VideoMarkRole,
        AvatarRole,
        GuestRole,
    };
    // Rows whose picture arrives in the avatar cache are announced changed, to be drawn again.
    explicit MCMemberRowsModel(QObject* parent = nullptr);

    void setRows(QList<MCMemberRow> rows);
    const QList<MCMemberRow>& rows() const { return m_rows; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    QList<MCMemberRow> m_rows;
};

// A member row: round avatar, name with the host mark and the video mark, state text or picture.
class CORVANEL_APP_EXPORT MCMemberRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 40;
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// The member list of a call: the count label over one row per participant of the session,
// in the session's order, and a context menu per row that the concrete list fills.
// Main thread only.
class CORVANEL_APP_EXPORT MCMemberListView : public QWidget {
    Q_OBJECT
public:
    struct MenuEntry {
        QString title;
        int action = 0;
    };

    explicit MCMemberListView(const CAASTelPtr& tel, QWidget* parent = nullptr);
    ~MCMemberListView() override;

    CAASTelPtr tel() const { return m_tel; }
    QLabel* labCount() const { return m_labCount; }
    QListView* tableView() const { return m_tableView; }
    MCMemberRowsModel* model() const { return m_model; }

    // The entries the row's menu offers (none for a row outside the list).
    QList<MenuEntry> menuEntries(int row) const;
    QStringList menuTitles(int row) const;
    // Runs the entry of that title as a click in the row's menu would; false when not offered.
    bool triggerMenu(int row, const QString& title);

    void reloadData();
    void updateCountLabel();

    // A participant of the company whom this user's directory does not hold (a guest's client
    // holds none): named by the call server, not a telephone number.
    static bool isUnknownPerson(const CAASCallStatus& status);

protected:
    virtual QList<MenuEntry> entriesFor(const CAASCallStatusPtr& status) const = 0;
    virtual void runAction(int action, const CAASCallStatusPtr& status) = 0;
    virtual MCMemberRow rowFor(const CAASCallStatusPtr& status) const;
    CAASCallStatusPtr statusAt(int row) const;

    CAASTelPtr m_tel;

private:
    void showMenu(const QPoint& pos);

    QLabel* m_labCount = nullptr;
    QListView* m_tableView = nullptr;
    MCMemberRowsModel* m_model = nullptr;
};
