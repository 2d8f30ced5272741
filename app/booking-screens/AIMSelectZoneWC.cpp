/*
 * Lets the user tick zones or rooms in a tree and hands the choice to a callback. selectRooms()
 * and selectZones() wrap typed lists into items and open the window, whose page fetches the zones,
 * fills the tree model and keeps the selection. The model reads that same selection through a
 * pointer, so the page has to call itemChanged() after changing it. Confirming and cancelling
 * travel as signals from page to window, which hides itself and then answers the callback, at most
 * once.
 */
#include "booking-screens/AIMSelectZoneWC.h"

#include "booking/AIMBiz.h"
#include "shell/ImageUtil.h"
#include "shell/UICommon.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>
#include <type_traits>
#include <utility>

// ---- items ----------------------------------------------------------------------------------

bool AIMZoneItem::operator==(const AIMZoneItem& other) const
{
    // The entities are compared, not the pointers, so an earlier choice can match a separately
    // created object in the fetched tree.
    if (zone && other.zone) {
        return *zone == *other.zone;
    }
    if (room && other.room) {
        return *room == *other.room;
    }
    // A zone against a room ends here and is unequal; two empty items are equal.
    return !zone && !room && !other.zone && !other.room;
}

QString AIMZoneItem::name() const
{
    return zone ? zone->name() : room ? room->name() : QString();
}

// ---- tree model -----------------------------------------------------------------------------

struct AIMZoneTreeModel::Node {
    // A node owns its children, while parent is a plain back pointer. Children are held by
    // unique_ptr so that their addresses stay put when the vector grows: model indexes store those
    // addresses. The hidden root has an empty item and no parent.
    AIMZoneItem item;
    const Node* parent = nullptr;
    int row = 0;
    std::vector<std::unique_ptr<Node>> children;
};

AIMZoneTreeModel::AIMZoneTreeModel(bool displayRooms, QObject* parent)
    : QAbstractItemModel(parent)
    , m_displayRooms(displayRooms)
    , m_root(std::make_unique<Node>())
{
}

// Defined here because unique_ptr needs the complete Node to delete it, and the header only
// declares that type.
AIMZoneTreeModel::~AIMZoneTreeModel() = default;

void AIMZoneTreeModel::build(Node* node)
{
    // Rooms are leaves.
    if (!node->item.zone) {
        return;
    }
    auto add = [node](const AIMZoneItem& item) {
        auto child = std::make_unique<Node>();
        child->item = item;
        child->parent = node;
        // Taken before the insertion, so it equals the child's position: the third child gets row
        // 2.
        child->row = static_cast<int>(node->children.size());
        node->children.push_back(std::move(child));
    };
    // Child zones come before rooms. Null entries are skipped before a row number is given, so the
    // numbers have no gaps.
    for (const MeetingAreaEntityPtr& zone : node->item.zone->zones()) {
        if (zone) {
            add({ zone, nullptr });
        }
    }
    if (m_displayRooms) {
        for (const MeetingRoomEntityPtr& room : node->item.zone->rooms()) {
            if (room) {
                add({ nullptr, room });
            }
        }
    }
    // The recursion ends at rooms and at zones without children; it relies on the zones forming a
    // tree, with none inside itself.
    for (auto& child : node->children) {
        build(child.get());
    }
}

void AIMZoneTreeModel::setRoots(const QList<MeetingAreaEntityPtr>& roots)
{
    // Existing indexes point at the old nodes, which are destroyed by the next assignment. The
    // reset makes views drop those indexes and read the tree anew.
    beginResetModel();
    m_root = std::make_unique<Node>();
    for (const MeetingAreaEntityPtr& zone : roots) {
        if (!zone) {
            continue;
        }
        auto node = std::make_unique<Node>();
        // Must be set before build(), which takes the children from the node's zone.
        node->item = { zone, nullptr };
        node->parent = m_root.get();
        node->row = static_cast<int>(m_root->children.size());
        build(node.get());
        m_root->children.push_back(std::move(node));
    }
    endResetModel();
}

const AIMZoneTreeModel::Node* AIMZoneTreeModel::nodeOf(const QModelIndex& index) const
{
    // An invalid index stands for the hidden root, so top-level rows need no special case in
    // index() and rowCount().
    return index.isValid() ? static_cast<const Node*>(index.internalPointer()) : m_root.get();
}

QModelIndex AIMZoneTreeModel::indexOfNode(const Node* node) const
{
    // The hidden root maps back to the invalid index, the counterpart of nodeOf(). The const_cast
    // is only for createIndex(); the node is not changed.
    return !node || node == m_root.get() ? QModelIndex() : createIndex(node->row, 0, const_cast<Node*>(node));
}

QModelIndex AIMZoneTreeModel::index(int row, int column, const QModelIndex& parent) const
{
    const Node* node = nodeOf(parent);
    if (column != 0 || row < 0 || row >= static_cast<int>(node->children.size())) {
        return {};
    }
    // The child's address travels in the index, and nodeOf() reads it back.
    return createIndex(row, 0, node->children.at(row).get());
}

QModelIndex AIMZoneTreeModel::parent(const QModelIndex& child) const
{
    // For a top-level row the parent node is the hidden root, which yields an invalid index as Qt
    // expects.
    return child.isValid() ? indexOfNode(nodeOf(child)->parent) : QModelIndex();
}

int AIMZoneTreeModel::rowCount(const QModelIndex& parent) const
{
    // By Qt's convention only column 0 has children.
    if (parent.isValid() && parent.column() != 0) {
        return 0;
    }
    return static_cast<int>(nodeOf(parent)->children.size());
}

int AIMZoneTreeModel::columnCount(const QModelIndex&) const
{
    return 1;
}

AIMZoneItem AIMZoneTreeModel::itemAt(const QModelIndex& index) const
{
    // Checked here because nodeOf() would answer an invalid index with the hidden root.
    return index.isValid() ? nodeOf(index)->item : AIMZoneItem {};
}

// Decides whether a click opens a row or ticks it. With rooms shown every zone is a branch, even
// an empty one, so only rooms can be ticked. Without rooms a zone is a branch only if it has child
// zones, so the lowest zones are the ones to tick.
bool AIMZoneTreeModel::isBranch(const QModelIndex& index) const
{
    const AIMZoneItem item = itemAt(index);
    if (!item.zone) {
        return false;
    }
    return m_displayRooms || !item.zone->zones().isEmpty();
}

QVariant AIMZoneTreeModel::data(const QModelIndex& index, int role) const
{
    // Rejects indexes that are invalid, belong to another model or lie outside the current rows,
    // before the stored pointer is followed.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid)) {
        return {};
    }
    const AIMZoneItem item = itemAt(index);
    switch (role) {
    case Qt::DisplayRole:
        return item.name();
    case IsBranchRole:
        return isBranch(index);
    case TickRole:
        // Three answers for the delegate: -1 for a row without a tick box, 1 for ticked and 0 for
        // not ticked. Until a selection is set, leaves count as not ticked.
        if (isBranch(index)) {
            return -1;
        }
        return m_selection && m_selection->contains(item) ? 1 : 0;
    default:
        return {};
    }
}

// Depth first: a child is compared before its own descendants, and the first match wins. Null
// means that the item is not in the tree.
const AIMZoneTreeModel::Node* AIMZoneTreeModel::find(const Node* from, const AIMZoneItem& item) const
{
    for (const auto& child : from->children) {
        if (child->item == item) {
            return child.get();
        }
        if (const Node* below = find(child.get(), item)) {
            return below;
        }
    }
    return nullptr;
}

QModelIndex AIMZoneTreeModel::indexOf(const AIMZoneItem& item) const
{
    return indexOfNode(find(m_root.get(), item));
}

void AIMZoneTreeModel::itemChanged(const AIMZoneItem& item)
{
    const QModelIndex at = indexOf(item);
    // An item that is not in the tree has no row to redraw, so nothing is emitted.
    if (at.isValid()) {
        emit dataChanged(at, at, { TickRole });
    }
}

// ---- row drawing ----------------------------------------------------------------------------

QSize AIMZoneItemDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    return { option.rect.width(), kRowHeight };
}

void AIMZoneItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    painter->save();
    QFont font = option.font;
    font.setPixelSize(14);
    painter->setFont(font);
    painter->setPen(UICommon::colorWithHex(QStringLiteral("000000")));
    const int tick = index.data(AIMZoneTreeModel::TickRole).toInt();
    // A tick box needs 44 pixels at the right, a branch only 8. If the row's right edge is 299,
    // the text ends at 255 and the image spans 267 to 286.
    const QRect textRect = option.rect.adjusted(4, 0, tick >= 0 ? -44 : -8, 0);
    painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter,
        painter->fontMetrics().elidedText(index.data().toString(), Qt::ElideRight, textRect.width()));
    if (tick >= 0) {
        const QImage image
            = ImageUtil::loadWithName(tick == 1 ? QStringLiteral("choose_pressed.png") : QStringLiteral("choose_normal.png"));
        const QRect imageRect(option.rect.right() - 32, option.rect.center().y() - 10, 20, 20);
        painter->setRenderHint(QPainter::SmoothPixmapTransform);
        painter->drawImage(imageRect, image);
    }
    painter->restore();
}

// ---- page -----------------------------------------------------------------------------------

namespace {

void styleConfirm(QPushButton* button, const QString& text)
{
    QFont font = button->font();
    font.setPixelSize(14);
    UICommon::createButtonTitle(text, Qt::white, font).applyTo(button);
    button->setStyleSheet(QStringLiteral(
        "QPushButton { background: #1A85FF; color: white; border: none; border-radius: 6px; padding: 0 24px; }"));
}

} // namespace

// The initial values are kept twice: m_selection changes with the clicks, while m_initValues stays
// as given, because expandInitial() needs the earlier choice once the tree has arrived.
AIMSelectZoneVC::AIMSelectZoneVC(const QList<AIMZoneItem>& initValues, bool displayRooms, QWidget* parent)
    : MCLogoutAutoCloseViewController(parent)
    , m_displayRooms(displayRooms)
    , m_initValues(initValues)
{
    setObjectName(QStringLiteral("AIMSelectZoneVC"));
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::white);
    setPalette(palette);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* topBar = new QWidget(this);
    topBar->setObjectName(QStringLiteral("viewTopBar"));
    topBar->setFixedHeight(50);
    auto* topLayout = new QHBoxLayout(topBar);
    topLayout->setContentsMargins(16, 0, 8, 0);
    m_labTitle = new QLabel(topBar);
    m_labTitle->setObjectName(QStringLiteral("labTitle"));
    QFont titleFont = m_labTitle->font();
    titleFont.setPixelSize(16);
    titleFont.setBold(true);
    m_labTitle->setFont(titleFont);
    m_btnClose = new QPushButton(tr("关闭"), topBar);
    m_btnClose->setObjectName(QStringLiteral("btnClose"));
    m_btnClose->setFlat(true);
    m_btnClose->setFocusPolicy(Qt::NoFocus);
    m_btnClose->setStyleSheet(QStringLiteral("QPushButton { border: none; color: #3EA4E7; padding: 0 8px; }"));
    topLayout->addWidget(m_labTitle, 1);
    topLayout->addWidget(m_btnClose);
    layout->addWidget(topBar);
    auto* line = new QWidget(this);
    line->setObjectName(QStringLiteral("lineA"));
    line->setFixedHeight(1);
    line->setAutoFillBackground(true);
    QPalette linePalette = line->palette();
    linePalette.setColor(QPalette::Window, UICommon::colorWithHex(QStringLiteral("9DA6B7")));
    line->setPalette(linePalette);
    layout->addWidget(line);

    auto* loading = new QProgressBar(this);
    loading->setObjectName(QStringLiteral("viewLoading"));
    // An empty range makes the bar run without a percentage, as the length of the fetch is
    // unknown.
    loading->setRange(0, 0);
    loading->setTextVisible(false);
    loading->setFixedHeight(4);
    m_viewLoading = loading;
    layout->addWidget(loading);

    m_model = new AIMZoneTreeModel(displayRooms, this);
    // The model gets the address of the page's own list, not a copy, so ticks follow the clicks.
    m_model->setSelection(&m_selection);
    m_roomTV = new QTreeView(this);
    m_roomTV->setObjectName(QStringLiteral("roomTV"));
    m_roomTV->setModel(m_model);
    m_roomTV->setItemDelegate(new AIMZoneItemDelegate(m_roomTV));
    m_roomTV->setHeaderHidden(true);
    m_roomTV->setUniformRowHeights(true);
    // The ticks are the selection here; the view's own highlighting is switched off.
    m_roomTV->setSelectionMode(QAbstractItemView::NoSelection);
    m_roomTV->setExpandsOnDoubleClick(false);
    // Branches open and close by a click on their row only (clickAtItem), never twice.
    m_roomTV->setItemsExpandable(false);
    m_roomTV->setFrameShape(QFrame::NoFrame);
    m_roomTV->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(m_roomTV, 1);

    auto* bottom = new QHBoxLayout;
    bottom->setContentsMargins(16, 12, 16, 16);
    bottom->addStretch(1);
    m_btnNext = new QPushButton(this);
    m_btnNext->setObjectName(QStringLiteral("btnNext"));
    m_btnNext->setFixedHeight(34);
    m_btnNext->setFocusPolicy(Qt::NoFocus);
    m_btnNext->setCursor(Qt::PointingHandCursor);
    bottom->addWidget(m_btnNext);
    layout->addLayout(bottom);

    // Initial values.
    m_selection = m_initValues;
    // The button reads "确定" when an earlier choice is being changed and "下一步" when there is none.
    styleConfirm(m_btnNext, m_initValues.isEmpty() ? tr("下一步") : tr("确定"));
    m_labTitle->setText(displayRooms ? tr("选择会议室") : tr("选择区域"));

    connect(m_roomTV, &QTreeView::clicked, this, &AIMSelectZoneVC::clickAtItem);
    connect(m_btnNext, &QPushButton::clicked, this, &AIMSelectZoneVC::clickAtSelectOk);
    connect(m_btnClose, &QPushButton::clicked, this, &AIMSelectZoneVC::clickAtClose);
    // Comes last because the reply uses the loading bar, the model and the view.
    _downloadMeetingRooms();
}

void AIMSelectZoneVC::_downloadMeetingRooms()
{
    // The page may be closed before the reply; the guard then drops it, message included.
    QPointer<AIMSelectZoneVC> guard(this);
    AIMBiz::findAllZonesAndRooms([guard](bool ok, const QString& msg, const QList<MeetingAreaEntityPtr>& roots) {
        if (!guard) {
            return;
        }
        if (!ok) {
            // The loading bar stays: the tree never came.
            UICommon::showError(msg);
            return;
        }
        guard->treeLoaded(roots);
    });
}

void AIMSelectZoneVC::treeLoaded(const QList<MeetingAreaEntityPtr>& roots)
{
    m_viewLoading->hide();
    m_roots = roots;
    // An empty reply is announced but still goes to the model, which then shows no rows.
    if (roots.isEmpty()) {
        UICommon::showError(tr("无有效区域"), this);
    }
    m_model->setRoots(roots);
    // Only after setRoots(): the reset discards expansion, and the rows do not exist before it.
    expandInitial();
}

void AIMSelectZoneVC::expandInitial()
{
    // Two levels: a root, and its child zones, holding an earlier choice.
    auto holds = [](const MeetingAreaEntityPtr& zone, const AIMZoneItem& item) {
        // Looks only at the direct children of the zone; the zone itself and deeper levels do not
        // count.
        if (item.zone) {
            for (const MeetingAreaEntityPtr& child : zone->zones()) {
                if (child && *child == *item.zone) {
                    return true;
                }
            }
        }
        if (item.room) {
            for (const MeetingRoomEntityPtr& room : zone->rooms()) {
                if (room && *room == *item.room) {
                    return true;
                }
            }
        }
        return false;
    };
    for (int r = 0; r < m_model->rowCount(); ++r) {
        const QModelIndex rootIndex = m_model->index(r, 0);
        const MeetingAreaEntityPtr root = m_model->itemAt(rootIndex).zone;
        if (!root) {
            continue;
        }
        // Each earlier choice is tested, so several branches may open. For root A with child zone
        // B holding the chosen room R, A does not hold R directly but B does, so both are
        // expanded. A room one level further down opens nothing.
        for (const AIMZoneItem& item : std::as_const(m_initValues)) {
            if (holds(root, item)) {
                m_roomTV->expand(rootIndex);
            }
            for (int c = 0; c < m_model->rowCount(rootIndex); ++c) {
                const QModelIndex childIndex = m_model->index(c, 0, rootIndex);
                const MeetingAreaEntityPtr child = m_model->itemAt(childIndex).zone;
                // Room rows have no zone and are passed over.
                if (child && holds(child, item)) {
                    // The root is opened as well, since an expanded child stays out of sight under
                    // a closed root.
                    m_roomTV->expand(rootIndex);
                    m_roomTV->expand(childIndex);
                }
            }
        }
    }
}

void AIMSelectZoneVC::clickAtItem(const QModelIndex& index)
{
    if (!index.isValid()) {
        return;
    }
    // A branch only opens or closes; its click leaves the selection alone.
    if (m_model->isBranch(index)) {
        m_roomTV->setExpanded(index, !m_roomTV->isExpanded(index));
        return;
    }
    const AIMZoneItem item = m_model->itemAt(index);
    if (m_selection.contains(item)) {
        // Removes every equal entry, so one click clears the tick even if the initial values held
        // duplicates.
        m_selection.removeAll(item);
    } else {
        m_selection.append(item);
    }
    // Sent after the list has changed, because the view answers by reading the tick from that
    // list.
    m_model->itemChanged(item);
}

void AIMSelectZoneVC::clickAtSelectOk()
{
    if (m_selection.isEmpty()) {
        UICommon::showError(tr("请至少选择一个区域"), this);
        return;
    }
    // Zones and other rooms are not counted: one online room together with several others passes,
    // two online rooms are refused and the window stays open.
    const auto online = std::count_if(m_selection.cbegin(), m_selection.cend(),
        [](const AIMZoneItem& item) { return item.room && item.room->isWebExMeetingRoom(); });
    if (online >= 2) {
        UICommon::showError(tr("只能选择一个在线会议室"), this);
        return;
    }
    emit finished(m_selection);
}

void AIMSelectZoneVC::clickAtClose()
{
    emit cancelled();
}

// ---- window ---------------------------------------------------------------------------------

AIMSelectZoneWC* AIMSelectZoneWC::showSelect(const QList<AIMZoneItem>& initValues, bool displayRooms, Completion block)
{
    // The window has no parent and deletes itself when it is done, so the returned pointer must
    // not be kept beyond that.
    auto* window = new AIMSelectZoneWC(initValues, displayRooms, std::move(block));
    // Uses the frame noted in the constructor, before this window was shown.
    window->move(MCPopupWindowHelper::positionOver(window->m_parentWindowFrame, window->size()));
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}

namespace {

// The chooser for callers that deal in one kind: rooms (`AIMZoneItem::room`) or zones.
template <typename Entity>
void selectKind(Entity AIMZoneItem::*kind, const QList<Entity>& current, QObject* context,
    std::function<void(const QList<Entity>&)> chosen)
{
    // The member pointer selects the field, so one body serves both kinds: for rooms item.*kind is
    // item.room, and the zone stays null.
    QList<AIMZoneItem> initial;
    for (const Entity& entity : current) {
        AIMZoneItem item;
        item.*kind = entity;
        initial.append(item);
    }
    // The callback is dropped if the context has been destroyed, and equally if it was null from
    // the start; callers must pass a living object.
    QPointer<QObject> guard(context);
    // Rooms are displayed exactly when the entity type is the room pointer.
    AIMSelectZoneWC::showSelect(initial, std::is_same_v<Entity, MeetingRoomEntityPtr>,
        [guard, kind, chosen = std::move(chosen)](bool ok, const QList<AIMZoneItem>& items) {
            // Cancelling does not call the callback, so the caller's current list stands.
            if (!guard || !ok) {
                return;
            }
            QList<Entity> picked;
            for (const AIMZoneItem& item : items) {
                if (item.*kind) {
                    picked.append(item.*kind);
                }
            }
            chosen(picked);
        });
}

} // namespace

void AIMSelectZoneWC::selectRooms(const QList<MeetingRoomEntityPtr>& current, QObject* context,
    std::function<void(const QList<MeetingRoomEntityPtr>&)> chosen)
{
    selectKind(&AIMZoneItem::room, current, context, std::move(chosen));
}

void AIMSelectZoneWC::selectZones(const QList<MeetingAreaEntityPtr>& current, QObject* context,
    std::function<void(const QList<MeetingAreaEntityPtr>&)> chosen)
{
    selectKind(&AIMZoneItem::zone, current, context, std::move(chosen));
}

AIMSelectZoneWC::AIMSelectZoneWC(const QList<AIMZoneItem>& initValues, bool displayRooms, Completion block)
    : QWidget(nullptr,
          Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint)
    , m_initValues(initValues)
    , m_displayRooms(displayRooms)
    , m_completion(std::move(block))
{
    setObjectName(QStringLiteral("AIMSelectZoneWC"));
    // Covers a plain close(); the two answered endings go through _hideWindow(), which schedules
    // the deletion itself.
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(kWidth, kHeight);
    // Without a current window the frame stays a default rectangle, and positionOver() gets that.
    if (QWidget* parentWindow = UICommon::currentWindow()) {
        m_parentWindowFrame = parentWindow->frameGeometry();
    }
    m_page = new AIMSelectZoneVC(initValues, displayRooms, this);
    // The page sets its title in its constructor, so it can be copied here.
    setWindowTitle(m_page->labTitle()->text());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_page);
    connect(m_page, &AIMSelectZoneVC::finished, this, &AIMSelectZoneWC::finishSelectedWithItems);
    connect(m_page, &AIMSelectZoneVC::cancelled, this, &AIMSelectZoneWC::exitSelect);
}

AIMSelectZoneWC::~AIMSelectZoneWC() = default;

void AIMSelectZoneWC::exitSelect()
{
    // Taken out before _hideWindow(), which clears the member. The callback runs after the window
    // is hidden, so it may open another one, and a second call finds nothing left to answer.
    Completion completion = std::exchange(m_completion, {});
    _hideWindow();
    if (completion) {
        completion(false, {});
    }
}

void AIMSelectZoneWC::finishSelectedWithItems(const QList<AIMZoneItem>& items)
{
    // Same order as in exitSelect(). The items belong to the page's selection, which is still
    // alive during the callback because deleteLater() waits for the event loop.
    Completion completion = std::exchange(m_completion, {});
    _hideWindow();
    if (completion) {
        completion(true, items);
    }
}

// Answers nobody itself: the callers must have taken the callback out first.
void AIMSelectZoneWC::_hideWindow()
{
    m_completion = {};
    hide();
    deleteLater();
}

void AIMSelectZoneWC::closeEvent(QCloseEvent* event)
{
    // Closed from outside (logout): nobody is answered.
    m_completion = {};
    // Accepting lets the close proceed, and WA_DeleteOnClose then deletes the window.
    event->accept();
}
