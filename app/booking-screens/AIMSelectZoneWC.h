#pragma once

#include "booking/MeetingAreaEntity.h"
#include "booking/MeetingRoomEntity.h"
#include "corvanel_app_export.h"
#include "shell/MCPopupWindowHelper.h"

#include <QAbstractItemModel>
#include <QList>
#include <QPointer>
#include <QRect>
#include <QStyledItemDelegate>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class QLabel;
class QPushButton;
class QTreeView;

// One item of the zone chooser: a zone or a room. Items are equal when their ids are, so
// earlier choices match a freshly loaded tree.
struct CORVANEL_APP_EXPORT AIMZoneItem {
    MeetingAreaEntityPtr zone;
    MeetingRoomEntityPtr room;

    bool operator==(const AIMZoneItem& other) const;
    QString name() const;
};

// The zone tree of the booking server: zones with their child zones, and in room mode their
// rooms after the child zones. Built once from the loaded tree.
class CORVANEL_APP_EXPORT AIMZoneTreeModel : public QAbstractItemModel {
    Q_OBJECT
public:
    // Tick: -1 none drawn, 0 not ticked, 1 ticked.
    enum Role { TickRole = Qt::UserRole + 1, IsBranchRole };

    AIMZoneTreeModel(bool displayRooms, QObject* parent = nullptr);
    ~AIMZoneTreeModel() override;

    void setRoots(const QList<MeetingAreaEntityPtr>& roots);
    void setSelection(const QList<AIMZoneItem>* selection) { m_selection = selection; }
    // The selection changed for this item: its row is drawn again.
    void itemChanged(const AIMZoneItem& item);

    AIMZoneItem itemAt(const QModelIndex& index) const;
    // A branch opens and closes; a leaf (a zone without child zones in zone mode, a room in
    // room mode) is ticked.
    bool isBranch(const QModelIndex& index) const;
    QModelIndex indexOf(const AIMZoneItem& item) const;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    struct Node;
    void build(Node* node);
    const Node* nodeOf(const QModelIndex& index) const;
    QModelIndex indexOfNode(const Node* node) const;
    const Node* find(const Node* from, const AIMZoneItem& item) const;

    bool m_displayRooms = false;
    std::unique_ptr<Node> m_root;
    const QList<AIMZoneItem>* m_selection = nullptr;
};

// Draws a tree row: the name and, for a leaf, the tick picture.
class CORVANEL_APP_EXPORT AIMZoneItemDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    static constexpr int kRowHeight = 40;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// The chooser's page: the tree, the title and the confirm button. It closes its window at
// every logout (its base), and then reports nothing.
class CORVANEL_APP_EXPORT AIMSelectZoneVC : public MCLogoutAutoCloseViewController {
    Q_OBJECT
public:
    AIMSelectZoneVC(const QList<AIMZoneItem>& initValues, bool displayRooms, QWidget* parent = nullptr);

    QList<AIMZoneItem> selection() const { return m_selection; }
    QList<MeetingAreaEntityPtr> roots() const { return m_roots; }
    AIMZoneTreeModel* treeModel() const { return m_model; }
    QTreeView* roomTV() const { return m_roomTV; }
    QLabel* labTitle() const { return m_labTitle; }
    QPushButton* btnNext() const { return m_btnNext; }
    QPushButton* btnClose() const { return m_btnClose; }
    QWidget* viewLoading() const { return m_viewLoading; }

    void clickAtItem(const QModelIndex& index);
    void clickAtSelectOk();
    void clickAtClose();

signals:
    void finished(const QList<AIMZoneItem>& items);
    void cancelled();

private:
    void _downloadMeetingRooms();
    void treeLoaded(const QList<MeetingAreaEntityPtr>& roots);
    void expandInitial();

    bool m_displayRooms = false;
    QList<AIMZoneItem> m_initValues;
    QList<AIMZoneItem> m_selection;
    QList<MeetingAreaEntityPtr> m_roots;
    AIMZoneTreeModel* m_model = nullptr;
    QTreeView* m_roomTV = nullptr;
    QLabel* m_labTitle = nullptr;
    QPushButton* m_btnNext = nullptr;
    QPushButton* m_btnClose = nullptr;
    QWidget* m_viewLoading = nullptr;
};

// The zone chooser: a window of its own, above ordinary windows, 500 x 700, in which the user
// ticks zones (zone mode) or rooms (room mode). It is not modal: showSelect() returns at once.
//
// Every chooser window keeps its own completion, so two open choosers never answer each
// other's callers. The completion runs at most once, on the GUI thread, after the window is
// hidden: (true, items) on confirm with the ticked items (earlier choices first), (false, {})
// on its close button. A window closed any other way (logout) drops it uncalled.
class CORVANEL_APP_EXPORT AIMSelectZoneWC : public QWidget {
    Q_OBJECT
public:
    using Completion = std::function<void(bool ok, const QList<AIMZoneItem>& items)>;

    static AIMSelectZoneWC* showSelect(const QList<AIMZoneItem>& initValues, bool displayRooms, Completion block);
    // The same for callers that deal in rooms or in zones only: `chosen` gets the ticked ones on
    // confirm, and is not called on close or once `context` is gone.
    static void selectRooms(const QList<MeetingRoomEntityPtr>& current, QObject* context,
        std::function<void(const QList<MeetingRoomEntityPtr>&)> chosen);
    static void selectZones(const QList<MeetingAreaEntityPtr>& current, QObject* context,
        std::function<void(const QList<MeetingAreaEntityPtr>&)> chosen);

    ~AIMSelectZoneWC() override;

    QList<AIMZoneItem> initValues() const { return m_initValues; }
    bool displayRooms() const { return m_displayRooms; }
    AIMSelectZoneVC* page() const { return m_page; }
    QRect parentWindowFrame() const { return m_parentWindowFrame; }

    // Completion (false, {}), then hide.
    void exitSelect();
    // Completion (true, items), then hide.
    void finishSelectedWithItems(const QList<AIMZoneItem>& items);

    static constexpr int kWidth = 500;
    static constexpr int kHeight = 700;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    AIMSelectZoneWC(const QList<AIMZoneItem>& initValues, bool displayRooms, Completion block);
    void _hideWindow();

    QList<AIMZoneItem> m_initValues;
    bool m_displayRooms = false;
    Completion m_completion;
    AIMSelectZoneVC* m_page = nullptr;
    QRect m_parentWindowFrame;
};
