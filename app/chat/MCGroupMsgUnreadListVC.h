#pragma once

#include <CLNMessage/MCMessage.h>

#include <CLNContact/ContactTypes.h>

#include <QAbstractListModel>
#include <QPointer>
#include <QRect>
#include <QUrl>
#include <QWidget>

class QLabel;
class QListView;

// One member in a read-receipt list.
struct MCReadStateRow {
    QString employId;
    QString name;
    QUrl avatarURL;
};

// The members of one side (read or not read) of a group message: name and round picture.
// GUI thread only.
class MCGroupMsgUnreadModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { EmployIdRole = Qt::UserRole + 1 };
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    void setRows(const QList<MCReadStateRow>& rows);
    const QList<MCReadStateRow>& rows() const { return m_rows; }

private:
    QList<MCReadStateRow> m_rows;
};

// The read receipts of a group message: a popup beside the message's read-state label that
// asks the server who has and who has not read the message, each time it opens, and shows
// both lists. It closes when the user clicks elsewhere; a failure shows the server's text and
// closes it. GUI thread only.
class MCGroupMsgUnreadListVC : public QWidget {
    Q_OBJECT
public:
    static constexpr QSize kPositioningSize {480, 310};
    static constexpr QSize kContentSize {400, 310};

    // Where the popup points from: a rectangle and the edge of it the popup sits on (0 left,
    // 1 bottom, 2 right, 3 top). A null point anchors at the view's origin with the given
    // edge; a point (in the window's coordinates) too near the top of the window opens
    // below it.
    struct Placement {
        QRect rect;
        int edge = 0;
    };
    static Placement placement(const QPoint& point, int preferredEdge);
    // The popup's frame beside a positioning rectangle (in the same coordinates).
    static QRect frameFor(const Placement& placement, const QSize& size);

    // Opens the popup for a message of a group, beside `fromView` (point: see placement()).
    static MCGroupMsgUnreadListVC* show(
        const MCMessagePtr& message, qint32 groupId, QWidget* fromView, const QPoint& point, int preferredEdge);

    MCGroupMsgUnreadListVC(const MCMessagePtr& message, qint32 groupId, QWidget* parent = nullptr);
    ~MCGroupMsgUnreadListVC() override;

    MCGroupMsgUnreadModel* readModel() const { return m_readModel; }
    MCGroupMsgUnreadModel* unreadModel() const { return m_unreadModel; }
    QLabel* labRead() const { return m_labRead; }
    QLabel* labUnread() const { return m_labUnread; }
    QWidget* viewLoading() const { return m_viewLoading; }

    // Asks the server for both lists (also done each time the popup shows).
    void load();

signals:
    // The server answered (success) or failed; the popup closes after a failure.
    void loaded(bool success);

protected:
    void showEvent(QShowEvent* event) override;

private:
    MCMessagePtr m_message;
    qint32 m_groupId;
    MCGroupMsgUnreadModel* m_readModel;
    MCGroupMsgUnreadModel* m_unreadModel;
    QLabel* m_labRead;
    QLabel* m_labUnread;
    QListView* m_readCollection;
    QListView* m_unreadCollection;
    QWidget* m_viewLoading;
};
