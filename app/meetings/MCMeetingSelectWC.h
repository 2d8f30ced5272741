#pragma once

#include "booking/MeetingAreaEntity.h"
#include "booking/MeetingRoomEntity.h"
#include "corvanel_app_export.h"

#include <QAbstractItemModel>
#include <QList>
#include <QPointer>
#include <QRect>
#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QPushButton;
class QTreeView;
class QProgressBar;

// The classic area tree as snapshot nodes: areas (their child areas, then their rooms) and
// rooms, with the rooms ticked so far. Main thread only.
class CORVANEL_APP_EXPORT MCMeetingRoomTreeModel : public QAbstractItemModel {
    Q_OBJECT
public:
    explicit MCMeetingRoomTreeModel(QObject* parent = nullptr);
    ~MCMeetingRoomTreeModel() override;

    void setRoots(const QList<MeetingAreaEntityPtr>& roots);
    // The room of an index, none for an area.
    MeetingRoomEntityPtr roomAt(const QModelIndex& index) const;
    bool isArea(const QModelIndex& index) const;
    // Ticked rooms change only through this; the room's row is redrawn.
    void setTicked(const QList<MeetingRoomEntityPtr>* ticked) { m_ticked = ticked; }
    void roomTickChanged(const QModelIndex& index);

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool hasChildren(const QModelIndex& parent = {}) const override;

    static constexpr int kTickedRole = Qt::UserRole + 1;

private:
    struct Node;
    Node* nodeOf(const QModelIndex& index) const;

    std::unique_ptr<Node> m_root;
    const QList<MeetingRoomEntityPtr>* m_ticked = nullptr;
};

// The classic room chooser: a window with the server's areas and rooms as a tree, in which the
// user ticks rooms for a meeting. One chooser exists at a time; its state is class-level.
// The result block runs once: (true, rooms in ticking order) for the OK button, (false, {})
// for the close button; closing the window another way drops it. Main thread only.
class CORVANEL_APP_EXPORT MCMeetingSelectWC : public QWidget {
    Q_OBJECT
public:
    using ResultBlock = std::function<void(bool ok, const QList<MeetingRoomEntityPtr>& rooms)>;

    static void showSelect(const QList<MeetingRoomEntityPtr>& initValues, ResultBlock block);
    static QList<MeetingRoomEntityPtr> initValues();
    static void exitSelect();
    static void finishSelectedWithItems(const QList<MeetingRoomEntityPtr>& rooms);
    static MCMeetingSelectWC* current();

    ~MCMeetingSelectWC() override;

    // The parts, for the screens' tests.
    QTreeView* roomTV() const { return m_roomTV; }
    MCMeetingRoomTreeModel* roomModel() const { return m_model; }
    QPushButton* nextButton() const { return m_btnNext; }
    QPushButton* closeButton() const { return m_btnClose; }
    QLabel* titleLabel() const { return m_labTitle; }
    QList<MeetingRoomEntityPtr> selection() const { return m_selection; }
    bool isLoading() const;

    void clickAtSelectOk();
    void clickAtClose() { exitSelect(); }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    explicit MCMeetingSelectWC(QRect parentFrame);
    void loadRooms();
    void clickAtIndex(const QModelIndex& index);
    static void hideCurrent();

    QRect m_parentWindowFrame;
    QTreeView* m_roomTV = nullptr;
    MCMeetingRoomTreeModel* m_model = nullptr;
    QPushButton* m_btnNext = nullptr;
    QPushButton* m_btnClose = nullptr;
    QLabel* m_labTitle = nullptr;
    QWidget* m_viewLoading = nullptr;
    QList<MeetingRoomEntityPtr> m_selection;
};
