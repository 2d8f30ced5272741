/*
 * Lets the user tick meeting rooms in a tree of areas and hands the result to a callback.
 * showSelect() stores the callback and the starting rooms in one shared set of slots, then builds
 * the window, whose constructor reads them and requests the room tree. The window owns the list of
 * ticked rooms; the tree model only points to it and works out each tick from it, so a click edits
 * the list first and then asks for a redraw. The OK and close buttons both run the callback before
 * the window is taken down and the slots are cleared.
 */
#include "meetings/MCMeetingSelectWC.h"

#include "meetings/MeetingBiz.h"
#include "meetings/MeetingWindow.h"
#include "shell/HelperClient.h"
#include "shell/UICommon.h"

#include <platform/Json.h>

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>

// ---- tree model ---------------------------------------------------------------------------------

struct MCMeetingRoomTreeModel::Node {
    // Does not own the parent; ownership runs downwards through children.
    Node* parent = nullptr;
    // Position within the parent's children, stored so that parent() can build an index without
    // searching. It stays right because nodes are only appended while the tree is being built.
    int row = 0;
    MeetingAreaEntityPtr area; // set for areas (and the invisible root: none)
    MeetingRoomEntityPtr room; // set for rooms
    // Held by pointer so that a node keeps its address when the vector grows; model indexes carry
    // that address.
    std::vector<std::unique_ptr<Node>> children;
};

MCMeetingRoomTreeModel::MCMeetingRoomTreeModel(QObject* parent)
    : QAbstractItemModel(parent)
    , m_root(std::make_unique<Node>())
{
}

MCMeetingRoomTreeModel::~MCMeetingRoomTreeModel() = default;

void MCMeetingRoomTreeModel::setRoots(const QList<MeetingAreaEntityPtr>& roots)
{
    // The tree arrives once per chooser: a new tree replaces the (empty) one shown.
    beginResetModel();
    // This frees the old nodes, whose addresses are inside existing indexes, so it must stay
    // between the begin and end of the reset.
    m_root = std::make_unique<Node>();
    // Calls itself for each child area, which is why it is a named std::function that captures
    // itself by reference.
    std::function<void(Node*)> fill = [&fill](Node* node) {
        const QList<MeetingAreaEntityPtr> zones = node->area ? node->area->zones() : QList<MeetingAreaEntityPtr>();
        const QList<MeetingRoomEntityPtr> rooms = node->area ? node->area->rooms() : QList<MeetingRoomEntityPtr>();
        for (const MeetingAreaEntityPtr& zone : zones) {
            auto child = std::make_unique<Node>();
            child->parent = node;
            child->row = int(node->children.size());
            child->area = zone;
            fill(child.get());
            node->children.push_back(std::move(child));
        }
        for (const MeetingRoomEntityPtr& room : rooms) {
            auto child = std::make_unique<Node>();
            child->parent = node;
            // Rooms are numbered on from the child areas: after 2 areas, the first room is row 2.
            child->row = int(node->children.size());
            child->room = room;
            node->children.push_back(std::move(child));
        }
    };
    for (const MeetingAreaEntityPtr& area : roots) {
        auto child = std::make_unique<Node>();
        child->parent = m_root.get();
        child->row = int(m_root->children.size());
        child->area = area;
        fill(child.get());
        m_root->children.push_back(std::move(child));
    }
    endResetModel();
}

MCMeetingRoomTreeModel::Node* MCMeetingRoomTreeModel::nodeOf(const QModelIndex& index) const
{
    // The invalid index stands for the invisible root, so top-level rows need no special case in
    // index() and rowCount().
    return index.isValid() ? static_cast<Node*>(index.internalPointer()) : m_root.get();
}

MeetingRoomEntityPtr MCMeetingRoomTreeModel::roomAt(const QModelIndex& index) const
{
    return index.isValid() ? nodeOf(index)->room : nullptr;
}

bool MCMeetingRoomTreeModel::isArea(const QModelIndex& index) const
{
    return index.isValid() && nodeOf(index)->area != nullptr;
}

void MCMeetingRoomTreeModel::roomTickChanged(const QModelIndex& index)
{
    // Changes no tick itself: data() works ticks out from the shared list, so the caller must have
    // edited that list before.
    emit dataChanged(index, index, { kTickedRole, Qt::DecorationRole });
}

QModelIndex MCMeetingRoomTreeModel::index(int row, int column, const QModelIndex& parent) const
{
    if (column != 0 || row < 0) {
        return {};
    }
    Node* node = nodeOf(parent);
    if (!node || row >= int(node->children.size())) {
        return {};
    }
    return createIndex(row, 0, node->children.at(size_t(row)).get());
}

QModelIndex MCMeetingRoomTreeModel::parent(const QModelIndex& child) const
{
    if (!child.isValid()) {
        return {};
    }
    Node* parentNode = nodeOf(child)->parent;
    // Top-level areas report no parent, because the root is never given an index of its own.
    if (!parentNode || parentNode == m_root.get()) {
        return {};
    }
    return createIndex(parentNode->row, 0, parentNode);
}

int MCMeetingRoomTreeModel::rowCount(const QModelIndex& parent) const
{
    // Only column 0 has children, as the item model rules expect of a tree.
    if (parent.column() > 0) {
        return 0;
    }
    return int(nodeOf(parent)->children.size());
}

int MCMeetingRoomTreeModel::columnCount(const QModelIndex&) const
{
    return 1;
}

bool MCMeetingRoomTreeModel::hasChildren(const QModelIndex& parent) const
{
    // Areas can always be opened, even without anything under them.
    return !parent.isValid() || nodeOf(parent)->area != nullptr;
}

QVariant MCMeetingRoomTreeModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid)) {
        return {};
    }
    const Node* node = nodeOf(index);
    // Compared by room id, not by pointer: the starting rooms come from the caller, while the
    // tree's rooms are built from the server's reply.
    const bool ticked = node->room && m_ticked
        && std::any_of(m_ticked->cbegin(), m_ticked->cend(),
            [&node](const MeetingRoomEntityPtr& room) { return room && room->roomId() == node->room->roomId(); });
    switch (role) {
    case Qt::DisplayRole:
        return node->area ? node->area->name() : node->room->name();
    case Qt::DecorationRole:
        if (node->room) {
            return UICommon::imageNamed(ticked ? QStringLiteral("choose_pressed.png") : QStringLiteral("choose_normal.png"));
        }
        return {};
    case Qt::SizeHintRole:
        return QSize(0, 40);
    case kTickedRole:
        return ticked;
    default:
        return {};
    }
}

// ---- chooser window -----------------------------------------------------------------------------

namespace {

// The state of the one open chooser. The window pointer clears itself when the window is
// destroyed; the other two stay until the slots are reset.
struct ChooserSlots {
    QPointer<MCMeetingSelectWC> window;
    MCMeetingSelectWC::ResultBlock block;
    QList<MeetingRoomEntityPtr> initValues;
};

ChooserSlots& chooserSlots()
{
    static ChooserSlots s;
    return s;
}

void styleFilled(QPushButton* button, const QString& background, const QString& title)
{
    button->setText(title);
    button->setFont(UICommon::getThinFont(14));
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QPushButton { background: #%1; color: white; border: none; border-radius: 6px; }")
                              .arg(background));
}

} // namespace

void MCMeetingSelectWC::showSelect(const QList<MeetingRoomEntityPtr>& initValues, ResultBlock block)
{
    const QRect frame = meetings::currentWindowFrame();
    if (chooserSlots().window) {
        // A new chooser replaces the open one, whose block is then never called.
        MCMeetingSelectWC* old = chooserSlots().window;
        // The old window is deleted only later, by the event loop; with the slots cleared now, it
        // no longer counts as the current chooser.
        chooserSlots() = {};
        old->deleteLater();
    }
    // Must be set before the window is built, since the constructor takes its starting selection
    // from here.
    chooserSlots().initValues = initValues;
    chooserSlots().block = std::move(block);
    auto* window = new MCMeetingSelectWC(frame);
    chooserSlots().window = window;
    meetings::presentMeetingWindow(window, frame);
}

QList<MeetingRoomEntityPtr> MCMeetingSelectWC::initValues()
{
    return chooserSlots().initValues;
}

MCMeetingSelectWC* MCMeetingSelectWC::current()
{
    return chooserSlots().window;
}

void MCMeetingSelectWC::hideCurrent()
{
    if (MCMeetingSelectWC* window = chooserSlots().window) {
        window->hide();
        // Deletion is deferred because this is often reached from a click on the window's own
        // button, with its member functions still running. Hiding instead of closing also means
        // closeEvent() is not involved.
        window->deleteLater();
    }
    chooserSlots() = {};
}

void MCMeetingSelectWC::exitSelect()
{
    // A copy, so that the function being run survives if the callback causes the slots to be
    // cleared.
    ResultBlock block = chooserSlots().block;
    if (block) {
        block(false, {});
    }
    hideCurrent();
}

void MCMeetingSelectWC::finishSelectedWithItems(const QList<MeetingRoomEntityPtr>& rooms)
{
    // Copied for the same reason as in exitSelect(). The rooms passed in may be the window's own
    // selection, which stays alive through hideCurrent() because deletion is deferred.
    ResultBlock block = chooserSlots().block;
    if (block) {
        block(true, rooms);
    }
    hideCurrent();
}

MCMeetingSelectWC::MCMeetingSelectWC(QRect parentFrame)
    : QWidget(nullptr)
    , m_parentWindowFrame(parentFrame)
{
    // The window has no parent to delete it, so closing it must do so.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(tr("选择会议室"));
    setObjectName(QStringLiteral("MCMeetingSelectWC"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    const meetings::TitleBar top = meetings::makeTitleBar(this, tr("选择会议室"), tr("关闭"), 15);
    m_labTitle = top.title;
    m_btnClose = top.close;
    layout->addWidget(top.bar);
    layout->addWidget(meetings::makeSeparator(this));

    m_model = new MCMeetingRoomTreeModel(this);
    // The model keeps the address, not a copy, so the selection filled in further down and later
    // clicks are seen without another call.
    m_model->setTicked(&m_selection);
    m_roomTV = new QTreeView(this);
    m_roomTV->setModel(m_model);
    m_roomTV->setHeaderHidden(true);
    m_roomTV->setRootIsDecorated(true);
    m_roomTV->setSelectionMode(QAbstractItemView::NoSelection);
    m_roomTV->setFocusPolicy(Qt::NoFocus);
    m_roomTV->setIconSize({ 20, 20 });
    m_roomTV->setFrameShape(QFrame::NoFrame);
    // A single click already opens or closes an area in clickAtIndex(); the built-in double click
    // would toggle it once more.
    m_roomTV->setExpandsOnDoubleClick(false);
    layout->addWidget(m_roomTV, 1);
    connect(m_roomTV, &QTreeView::clicked, this, &MCMeetingSelectWC::clickAtIndex);

    m_viewLoading = new QProgressBar(this);
    // An empty range makes the bar show endless activity instead of a percentage.
    static_cast<QProgressBar*>(m_viewLoading)->setRange(0, 0);
    m_viewLoading->setFixedHeight(4);
    m_viewLoading->setObjectName(QStringLiteral("viewLoading"));
    layout->addWidget(m_viewLoading);

    auto* bottom = new QWidget(this);
    auto* bottomLayout = new QHBoxLayout(bottom);
    bottomLayout->setContentsMargins(20, 12, 20, 16);
    m_btnNext = new QPushButton(bottom);
    m_btnNext->setMinimumHeight(36);
    styleFilled(m_btnNext, QStringLiteral("1A85FF"), tr("下一步"));
    bottomLayout->addWidget(m_btnNext);
    layout->addWidget(bottom);

    // Starting rooms mean that an existing choice is being changed, so the title and the button
    // text differ.
    m_selection = chooserSlots().initValues;
    if (!m_selection.isEmpty()) {
        m_labTitle->setText(tr("修改会议室"));
        styleFilled(m_btnNext, QStringLiteral("1A85FF"), tr("确定"));
    }
    connect(m_btnNext, &QPushButton::clicked, this, &MCMeetingSelectWC::clickAtSelectOk);
    connect(m_btnClose, &QPushButton::clicked, this, &MCMeetingSelectWC::clickAtClose);
    // Comes last because the reply handler uses the loading bar, the model and the tree view.
    loadRooms();
}

MCMeetingSelectWC::~MCMeetingSelectWC() = default;

bool MCMeetingSelectWC::isLoading() const
{
    // Asks whether the bar itself was hidden, so the answer is also right while the window is not
    // on screen.
    return m_viewLoading->isVisibleTo(this);
}

void MCMeetingSelectWC::closeEvent(QCloseEvent* event)
{
    // Closed by the system rather than the chooser's buttons: nobody is told.
    if (chooserSlots().window == this) {
        // Only the current chooser may clear the slots; a replaced one that closes late would
        // otherwise drop its successor's callback.
        chooserSlots() = {};
    }
    QWidget::closeEvent(event);
}

void MCMeetingSelectWC::loadRooms()
{
    QPointer<MCMeetingSelectWC> self(this);
    MeetingBiz::findAllRooms([self](const CLNRequestTaskPtr&, const QVariant& reply) {
        if (!self) {
            return;
        }
        // Hidden before the error check, so that loading also ends when the request fails; the
        // tree then stays empty.
        self->m_viewLoading->hide();
        if (HelperClient::checkErrorAndProc(reply)) {
            return;
        }
        const QVariantMap raw = corvanel::objectForKeyNullSafeDictionary(reply.toMap(), QStringLiteral("resObj"));
        const MeetingAreaEntityPtr root = MeetingAreaEntity::areaWithDictionary(raw, nullptr);
        self->m_model->setRoots(root->zones());
        // The root area's own rooms have no row: the tree begins with its child areas.
        if (self->m_model->rowCount() > 0) {
            self->m_roomTV->expand(self->m_model->index(0, 0));
        }
    });
}

void MCMeetingSelectWC::clickAtIndex(const QModelIndex& index)
{
    if (m_model->isArea(index)) {
        m_roomTV->setExpanded(index, !m_roomTV->isExpanded(index));
        return;
    }
    const MeetingRoomEntityPtr room = m_model->roomAt(index);
    if (!room) {
        return;
    }
    // A second click on a room unticks it. New ticks go to the end: tick A and B, untick A, tick
    // it again, and the order is B, A.
    const auto ticked = std::find_if(m_selection.begin(), m_selection.end(),
        [&room](const MeetingRoomEntityPtr& other) { return other && other->roomId() == room->roomId(); });
    if (ticked != m_selection.end()) {
        m_selection.erase(ticked);
    } else {
        m_selection.append(room);
    }
    m_model->roomTickChanged(index);
}

void MCMeetingSelectWC::clickAtSelectOk()
{
    if (m_selection.isEmpty()) {
        UICommon::showError(tr("请选择会议室"), this);
        return;
    }
    // Counts the whole selection, including starting rooms that may have no row in the tree. Any
    // number of other rooms can go with one online room; with two online rooms the chooser stays
    // open.
    const auto online = std::count_if(m_selection.cbegin(), m_selection.cend(),
        [](const MeetingRoomEntityPtr& room) { return room && room->isWebExMeetingRoom(); });
    if (online > 1) {
        UICommon::showError(tr("只能选择一个在线会议室"), this);
        return;
    }
    finishSelectedWithItems(m_selection);
}
