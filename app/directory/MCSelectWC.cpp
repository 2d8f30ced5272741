/*
 * Runs the contact picker, one current window at a time. showSelect() stores the request in one
 * static state and then creates the window, whose constructor reads it back through the static
 * accessors, so the state has to be filled first. Clicks on pickable rows in the tree, the contact
 * groups and the search list all end in pick(), which changes one shared MCSelectSelection; its
 * changed() signal refreshes the count label. Confirming or cancelling takes the result block out
 * of the state, closes the window and only then calls the block.
 */
#include "directory/MCSelectWC.h"

#include "directory/MCContactCellDelegate.h"
#include "directory/MCSelectModels.h"
#include "directory/MCSelectSelection.h"

#include "shell/UICommon.h"

#include <CLNCommon/CLNNotifications.h>
#include <CLNContact/C2Biz.h>
#include <CLNContact/EmployEntity.h>
#include <platform/NotificationCenter.h>

#include <QCloseEvent>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>
#include <QPushButton>
#include <QStackedWidget>
#include <QTreeView>
#include <QVBoxLayout>

#include <utility>

using corvanel::NotificationCenter;

namespace {

// When this module is among those asked for, expandModules() opens its row and leaves the others
// closed.
const QString kModuleRecent = QStringLiteral("sys_5");
constexpr QSize kContentSize(700, 500);

// What one showSelect() call asked for, kept until the next one.
struct PickerState {
    QList<EmployEntityPtr> initValues;
    QStringList modules;
    qint64 maxCount = 0;
    QString title;
    bool showTab = true;
    QStringList excludeEmployIds;
    QString excludeErrMsg;
    MCSelectWC::ResultBlock block;
    // A QPointer, because the window deletes itself on close; it then reads as null instead of
    // dangling.
    QPointer<MCSelectWC> window;
};

// The single instance is built on first use and lives until the program ends. It holds one
// request, so a second showSelect() has to replace the first.
PickerState& state()
{
    static PickerState s;
    return s;
}

QString lessThanText(qint64 maxCount)
{
    return MCSelectWC::tr("最多只能选择%1项").arg(maxCount);
}

// Clicks on the selected list, with their position (the remove mark sits at the row's end).
class SelectedListView : public QListView {
public:
    using QListView::QListView;
    std::function<void(const QModelIndex&, const QPoint&)> onClick;

protected:
    // The position is in viewport coordinates, the same as indexAt() and visualRect() use, so
    // clickAtSelected() can compare it directly with a rectangle derived from visualRect().
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        QListView::mouseReleaseEvent(event);
        const QModelIndex index = indexAt(event->position().toPoint());
        if (index.isValid() && onClick) {
            onClick(index, event->position().toPoint());
        }
    }
};

template <typename View>
void setupListView(View* view, MCContactCellDelegate* delegate)
{
    view->setItemDelegate(delegate);
    // The picks live in MCSelectSelection and reach the rows through the model's roles, so the
    // view's own selection stays off.
    view->setSelectionMode(QAbstractItemView::NoSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setMouseTracking(true);
    view->setFrameShape(QFrame::NoFrame);
    // The view takes one row's size for all rows, so the delegate has to give every row of a list
    // the same size.
    view->setUniformItemSizes(true);
}

void setupTreeView(QTreeView* view, MCContactCellDelegate* delegate)
{
    view->setItemDelegate(delegate);
    view->setHeaderHidden(true);
    view->setSelectionMode(QAbstractItemView::NoSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setMouseTracking(true);
    view->setFrameShape(QFrame::NoFrame);
    // Rows open and close on a click of their own; the arrow alone would toggle twice.
    view->setItemsExpandable(false);
    view->setExpandsOnDoubleClick(false);
    view->setIndentation(16);
}

} // namespace

// ---- class-level interface --------------------------------------------------------------------

void MCSelectWC::showSelect(const QList<EmployEntityPtr>& initValues, const QStringList& modules, qint64 maxCount,
    const QString& title, bool showTab, const QStringList& excludeEmployIds, const QString& excludeErrMsg,
    ResultBlock block)
{
    PickerState& s = state();
    // The earlier picker is replaced: its block is dropped uncalled and its window goes.
    QPointer<MCSelectWC> previous = s.window;
    // Both fields are cleared before the old window closes, so its close event finds nothing of
    // its own left in the state.
    s.block = nullptr;
    s.window = nullptr;
    if (previous) {
        previous->hideWindow();
    }

    // These fields must be set before the window is constructed: the constructor reads the limit,
    // exclusions, modules, initial values, title and tab flag from them.
    s.initValues = initValues;
    s.modules = modules;
    s.maxCount = maxCount;
    s.title = title;
    s.showTab = showTab;
    s.excludeEmployIds = excludeEmployIds;
    s.excludeErrMsg = excludeErrMsg;

    // Looked up before the new window exists, so the picker cannot be centred on itself.
    const QWidget* parentWindow = UICommon::currentWindow();
    const QRect parentFrame = parentWindow ? parentWindow->frameGeometry() : QRect();

    auto* window = new MCSelectWC;
    s.block = std::move(block);
    s.window = window;
    window->resize(kContentSize);
    if (!parentFrame.isEmpty()) {
        // Centres the picker on the parent's frame. For a parent at (100, 50) sized 1000x800, the
        // 700x500 picker lands at x = 100 + 300 / 2 = 250 and y = 50 + 300 / 2 = 200. An empty
        // frame leaves the placement to the system.
        window->move(parentFrame.x() + (parentFrame.width() - window->width()) / 2,
            parentFrame.y() + (parentFrame.height() - window->height()) / 2);
    }
    window->show();
    window->raise();
    window->activateWindow();
}

void MCSelectWC::showSelect(const QList<EmployEntityPtr>& initValues, const QStringList& modules, ResultBlock block)
{
    // A maximum of 0 means no limit, see MCSelectSelection::toggle().
    showSelect(initValues, modules, 0, block);
}

void MCSelectWC::showSelect(
    const QList<EmployEntityPtr>& initValues, const QStringList& modules, qint64 maxCount, ResultBlock block)
{
    // Uses the default title, shows the tabs and excludes nobody.
    showSelect(initValues, modules, maxCount, tr("添加联系人"), true, {}, {}, std::move(block));
}

void MCSelectWC::exitSelect()
{
    PickerState& s = state();
    // Taking the block out of the state means it runs at most once: a second exitSelect() or a
    // later finishSelectedWithItems() finds null and does nothing.
    ResultBlock block = std::exchange(s.block, nullptr);
    if (QPointer<MCSelectWC> window = std::exchange(s.window, nullptr)) {
        window->hideWindow();
    }
    // Called last, when the state is already empty, so the block may open a new picker through
    // showSelect() without anything here overwriting that picker's state.
    if (block) {
        block(false, {});
    }
}

void MCSelectWC::finishSelectedWithItems(const QList<MCSelectItem>& items)
{
    PickerState& s = state();
    ResultBlock block = std::exchange(s.block, nullptr);
    if (QPointer<MCSelectWC> window = std::exchange(s.window, nullptr)) {
        window->hideWindow();
    }
    // True stands for confirmed, not for a non-empty result: items may be empty here, while a
    // cancelled picker reports false.
    if (block) {
        block(true, items);
    }
}

// Null before the first picker, after a result was delivered, and once the window has closed.
MCSelectWC* MCSelectWC::current()
{
    return state().window;
}

// The accessors return copies of the last request. Closing the window does not reset these values;
// they hold until the next showSelect().
QList<EmployEntityPtr> MCSelectWC::initValues() { return state().initValues; }
QStringList MCSelectWC::getModules() { return state().modules; }
qint64 MCSelectWC::maxCount() { return state().maxCount; }
QString MCSelectWC::title() { return state().title; }
bool MCSelectWC::showTab() { return state().showTab; }
QStringList MCSelectWC::excludeEmployIds() { return state().excludeEmployIds; }
QString MCSelectWC::excludeErrMsg() { return state().excludeErrMsg; }

// ---- the window ---------------------------------------------------------------------------------

MCSelectWC::MCSelectWC()
    : QWidget(nullptr, Qt::Window)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("MCSelectWC"));
    // The selection comes first because all the models take it. The tree, group and search models
    // must in turn exist before buildUI(), which hands them to the views.
    m_selection = new MCSelectSelection(this);
    m_selection->setMaxCount(maxCount());
    m_selection->setExcludedIds(excludeEmployIds());
    m_treeModel = new MCSelectTreeModel(m_selection, getModules(), this);
    m_groupModel = new MCSelectContactGroupModel(m_selection, this);
    m_searchModel = new MCSelectSearchModel(m_selection, this);
    buildUI();
    setupInitValues();
    m_selectedModel = new MCSelectedListModel(m_selection, this);
    m_selectTV->setModel(m_selectedModel);
    // Connected only after the initial values are in, so setupInitValues() has to refresh the
    // label itself.
    connect(m_selection, &MCSelectSelection::changed, this, &MCSelectWC::updateSelectLabel);
    // Needs both the tree view from buildUI() and the tree model.
    expandModules();

    // The picker goes with the session.
    auto& center = NotificationCenter::defaultCenter();
    // Plain close() leaves m_hiding false, so closeEvent() drops the block uncalled; exitSelect()
    // would report a cancel instead.
    center.observe(QString(kNotifyOnLogout), this, [this](const corvanel::Notification&) { close(); });
    center.observe(QString(kNotifyForceLogout), this, [this](const corvanel::Notification&) { close(); });
}

MCSelectWC::~MCSelectWC() = default;

void MCSelectWC::buildUI()
{
    setWindowTitle(tr("添加联系人"));
    auto* delegate = new MCContactCellDelegate(this);
    auto* selectedDelegate = new MCContactCellDelegate(this, true);

    // Left: title, tabs, search field and the three lists that take turns.
    auto* left = new QVBoxLayout;
    m_labTitle = new QLabel;
    m_labTitle->setFont(UICommon::getThinFont(16));
    left->addWidget(m_labTitle);

    auto* tabs = new QHBoxLayout;
    m_btnTabContact = new QPushButton(tr("企业通讯录"));
    m_btnTabGroup = new QPushButton(tr("联系人"));
    for (QPushButton* tab : { m_btnTabContact, m_btnTabGroup }) {
        tab->setFlat(true);
        tab->setFont(UICommon::getThinFont(14));
        tabs->addWidget(tab);
    }
    left->addLayout(tabs);
    // The underline runs under the chosen tab only and follows it.
    m_tabStrip = new QWidget;
    m_tabStrip->setFixedHeight(2);
    m_lineTab = new QWidget(m_tabStrip);
    m_lineTab->setObjectName(QStringLiteral("lineTab"));
    m_lineTab->setStyleSheet(QStringLiteral("background-color:#1A85FF"));
    left->addWidget(m_tabStrip);
    // The layout gives the tabs and the strip their final geometry only later, so the line has to
    // be placed again whenever one of them moves or changes size.
    for (QWidget* watched : { static_cast<QWidget*>(m_btnTabContact), static_cast<QWidget*>(m_btnTabGroup), m_tabStrip }) {
        watched->installEventFilter(this);
    }
    connect(m_btnTabContact, &QPushButton::clicked, this, &MCSelectWC::clickAtTabEnterpriseContact);
    connect(m_btnTabGroup, &QPushButton::clicked, this, &MCSelectWC::clickAtTabContactGroup);

    m_searchField = new QLineEdit;
    m_searchField->setPlaceholderText(tr("搜索"));
    m_searchField->setClearButtonEnabled(true);
    left->addWidget(m_searchField);
    connect(m_searchField, &QLineEdit::textChanged, this, &MCSelectWC::searchKeyChanged);

    m_stack = new QStackedWidget;
    m_contactTV = new QTreeView;
    setupTreeView(m_contactTV, delegate);
    m_contactTV->setModel(m_treeModel);
    connect(m_contactTV, &QTreeView::clicked, this, &MCSelectWC::clickAtTree);
    m_groupTV = new QTreeView;
    setupTreeView(m_groupTV, delegate);
    m_groupTV->setModel(m_groupModel);
    connect(m_groupTV, &QTreeView::clicked, this, &MCSelectWC::clickAtContactGroup);
    m_searchTV = new QListView;
    setupListView(m_searchTV, delegate);
    m_searchTV->setModel(m_searchModel);
    connect(m_searchTV, &QListView::clicked, this, &MCSelectWC::clickAtSearchResult);
    m_stack->addWidget(m_contactTV);
    m_stack->addWidget(m_groupTV);
    m_stack->addWidget(m_searchTV);
    left->addWidget(m_stack, 1);

    // Right: the count, the picked entries and the buttons.
    auto* right = new QVBoxLayout;
    auto* top = new QHBoxLayout;
    m_labSelectCount = new QLabel;
    m_labSelectCount->setFont(UICommon::getThinFont(13));
    top->addWidget(m_labSelectCount, 1);
    m_btnClose = new QPushButton(QStringLiteral("×"));
    m_btnClose->setFlat(true);
    m_btnClose->setFixedSize(24, 24);
    m_btnClose->setToolTip(tr("关闭"));
    top->addWidget(m_btnClose);
    right->addLayout(top);
    auto* selected = new SelectedListView;
    setupListView(selected, selectedDelegate);
    selected->onClick = [this](const QModelIndex& index, const QPoint& pos) { clickAtSelected(index, pos); };
    m_selectTV = selected;
    right->addWidget(m_selectTV, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_btnCancel = new QPushButton(tr("取消"));
    m_btnOk = new QPushButton(tr("确定"));
    for (QPushButton* button : { m_btnCancel, m_btnOk }) {
        button->setFont(UICommon::getThinFont(14));
        button->setStyleSheet(QStringLiteral("QPushButton{background:white;color:#9DA6B7;border:1px solid #9DA6B7;"
                                             "border-radius:6px;padding:4px 18px;}"));
        buttons->addWidget(button);
    }
    right->addLayout(buttons);
    connect(m_btnOk, &QPushButton::clicked, this, &MCSelectWC::clickAtSelectOk);
    connect(m_btnCancel, &QPushButton::clicked, this, &MCSelectWC::clickAtSelectCancel);
    connect(m_btnClose, &QPushButton::clicked, this, &MCSelectWC::clickAtClose);

    auto* lineA = new QWidget;
    lineA->setFixedWidth(1);
    lineA->setStyleSheet(QStringLiteral("background-color:#9DA6B7"));
    auto* root = new QHBoxLayout(this);
    root->addLayout(left, 1);
    root->addWidget(lineA);
    root->addLayout(right, 1);
    setStyleSheet(QStringLiteral("MCSelectWC{background:white;}"));

    const bool tabsShown = showTab();
    m_btnTabContact->setVisible(tabsShown);
    m_btnTabGroup->setVisible(tabsShown);
    m_tabStrip->setVisible(tabsShown);
    // Comes after the layouts are attached to the window: placeTabLine() maps positions up to it,
    // which needs the window to be an ancestor of the tabs and the strip.
    prettyTabs();
}

void MCSelectWC::prettyTabs()
{
    const QString active = QStringLiteral("QPushButton{color:#1A85FF;border:none;}");
    const QString idle = QStringLiteral("QPushButton{color:black;border:none;}");
    m_btnTabContact->setStyleSheet(m_searchTab == 0 ? active : idle);
    m_btnTabGroup->setStyleSheet(m_searchTab == 1 ? active : idle);
    placeTabLine();
}

void MCSelectWC::placeTabLine()
{
    const QPushButton* tab = m_searchTab == 1 ? m_btnTabGroup : m_btnTabContact;
    // The line is a child of the strip, so the tab's position is converted to the strip's
    // coordinates by way of the window. A tab at x = 180 and a strip at x = 10 put the line at x =
    // 170.
    const QPoint at = tab->mapTo(this, QPoint(0, 0)) - m_tabStrip->mapTo(this, QPoint(0, 0));
    m_lineTab->setGeometry(at.x(), 0, tab->width(), m_tabStrip->height());
}

bool MCSelectWC::eventFilter(QObject* watched, QEvent* event)
{
    if ((event->type() == QEvent::Resize || event->type() == QEvent::Move)
        && (watched == m_btnTabContact || watched == m_btnTabGroup || watched == m_tabStrip)) {
        placeTabLine();
    }
    // The event is passed on, so the watched widgets still handle their own moves and resizes.
    return QWidget::eventFilter(watched, event);
}

// Null employees are skipped. The list is set without applying the exclusions or the maximum, so
// it may start out longer than the limit; the tree then refuses new picks, while a pick from
// another list cuts it.
void MCSelectWC::setupInitValues()
{
    const QString caption = title();
    m_labTitle->setText(caption.isEmpty() ? tr("添加联系人") : caption);
    setWindowTitle(m_labTitle->text()); // the task bar names what the picker is for
    QList<MCSelectEntry> entries;
    for (const EmployEntityPtr& employ : initValues()) {
        if (employ) {
            entries.append(MCSelectEntry::person(*employ));
        }
    }
    m_selection->setEntries(entries);
    updateSelectLabel();
}

void MCSelectWC::expandModules()
{
    const QStringList modules = getModules();
    const bool recentOnly = modules.contains(kModuleRecent);
    for (int row = 0; row < m_treeModel->rowCount(); ++row) {
        const QModelIndex index = m_treeModel->index(row, 0);
        // Relies on the model having one top-level row per module, in the order of getModules().
        // With "sys_3" and "sys_5" only row 1 opens; with "sys_3" and "sys_2" both do. Opening a
        // row also starts reading its children.
        if (!recentOnly || modules.at(row) == kModuleRecent) {
            toggleExpanded(m_contactTV, index);
        }
    }
}

void MCSelectWC::toggleExpanded(QTreeView* view, const QModelIndex& index)
{
    if (view->isExpanded(index)) {
        view->collapse(index);
        return;
    }
    // The children are requested before the row opens and may arrive later, so an open row can be
    // empty for a while. The contact group model does not override canFetchMore(), whose base
    // version returns false, so its rows simply open.
    if (view->model()->canFetchMore(index)) {
        view->model()->fetchMore(index);
    }
    view->expand(index);
}

// Clicking a picked entry again removes it, as toggle() works both ways. When the list is full, a
// tree pick leaves it untouched, while the other lists cut it to the maximum; the user sees the
// same message in both cases.
void MCSelectWC::pick(const MCSelectEntry& entry, bool fromTree)
{
    const auto overflow = fromTree ? MCSelectSelection::Overflow::Refuse : MCSelectSelection::Overflow::Cut;
    switch (m_selection->toggle(entry, overflow)) {
    case MCSelectSelection::Pick::Excluded:
        // Without a message from the caller, an excluded person is refused silently.
        if (!excludeErrMsg().isEmpty()) {
            UICommon::showError(excludeErrMsg(), this);
        }
        break;
    case MCSelectSelection::Pick::Full:
        UICommon::showError(lessThanText(m_selection->maxCount()), this);
        break;
    case MCSelectSelection::Pick::Added:
    case MCSelectSelection::Pick::Removed:
        break;
    }
}

void MCSelectWC::clickAtTree(const QModelIndex& index)
{
    const auto kind = MCContactRowKind(index.data(MCContactRole::Kind).toInt());
    switch (kind) {
    case MCContactRowKind::Module:
    case MCContactRowKind::Dept:
        toggleExpanded(m_contactTV, index);
        break;
    case MCContactRowKind::Person:
    case MCContactRowKind::Group:
        pick(index.data(MCContactRole::Entry).value<MCSelectEntry>(), true);
        break;
    default:
        // Placeholder and "no data" rows do not react to clicks.
        break;
    }
}

void MCSelectWC::clickAtContactGroup(const QModelIndex& index)
{
    const auto kind = MCContactRowKind(index.data(MCContactRole::Kind).toInt());
    if (kind == MCContactRowKind::ContactGroup) {
        toggleExpanded(m_groupTV, index);
    } else if (kind == MCContactRowKind::Person) {
        pick(index.data(MCContactRole::Entry).value<MCSelectEntry>(), false);
    }
    // An outside contact is not in the directory and cannot be picked.
}

void MCSelectWC::clickAtSearchResult(const QModelIndex& index)
{
    // The "no data" row is not a Person and is ignored.
    if (MCContactRowKind(index.data(MCContactRole::Kind).toInt()) == MCContactRowKind::Person) {
        pick(index.data(MCContactRole::Entry).value<MCSelectEntry>(), false);
    }
}

void MCSelectWC::clickAtSelected(const QModelIndex& index, const QPoint& pos)
{
    const auto kind = MCContactRowKind(index.data(MCContactRole::Kind).toInt());
    if (kind == MCContactRowKind::NoData) {
        return;
    }
    // Only a click on the remove mark takes the entry out; the rest of the row does nothing. The
    // entry is matched by kind and id, not by row number.
    if (MCContactCellDelegate::deleteRect(m_selectTV->visualRect(index)).contains(pos)) {
        m_selection->remove(index.data(MCContactRole::Entry).value<MCSelectEntry>());
    }
}

void MCSelectWC::clickAtTabContactGroup()
{
    // Set before the field is cleared: clear() can emit textChanged, and searchKeyChanged() then
    // reads m_searchTab to choose the list and the search scope.
    m_searchTab = 1;
    prettyTabs();
    m_searchField->clear();
    // Needed as well as clear(), which emits no signal when the field is already empty; without it
    // the stack would stay on the other tab's list.
    setSearchResultHidden(true);
    // The groups are read once per window, on the first visit to this tab.
    if (!m_groupsRequested) {
        m_groupsRequested = true;
        m_groupModel->load();
    }
}

void MCSelectWC::clickAtTabEnterpriseContact()
{
    m_searchTab = 0;
    prettyTabs();
    m_searchField->clear();
    setSearchResultHidden(true);
}

void MCSelectWC::searchKeyChanged(const QString& text)
{
    setSearchResultHidden(text.isEmpty());
    // An empty key is passed on too, so the model also learns that the search has ended.
    m_searchModel->search(text, m_searchTab);
}

void MCSelectWC::setSearchResultHidden(bool hidden)
{
    if (!hidden) {
        m_stack->setCurrentWidget(m_searchTV);
    } else {
        // With the results hidden, the chosen tab decides which tree returns.
        m_stack->setCurrentWidget(m_searchTab == 1 ? static_cast<QWidget*>(m_groupTV) : m_contactTV);
    }
}

void MCSelectWC::updateSelectLabel()
{
    // With at most one module the unit is "人", otherwise "项". Two modules, 3 picks and a maximum
    // of 5 give "已选: 3项 (最多选择5项)" when untranslated; without a limit the bracket is left out.
    const QString unit = getModules().size() <= 1 ? tr("人") : tr("项");
    QString text = QStringLiteral("%1: %2%3").arg(tr("已选")).arg(m_selection->count()).arg(unit);
    if (m_selection->maxCount() >= 1) {
        text += QStringLiteral(" (%1%2%3)").arg(tr("最多选择")).arg(m_selection->maxCount()).arg(unit);
    }
    m_labSelectCount->setText(text);
}

// Turns the entries into result items in the order they were picked. A group hands back the
// pointer stored in its entry, while a person is looked up again by id. A person who is not found
// is left out, so the result can be shorter than the count on the label.
void MCSelectWC::clickAtSelectOk()
{
    QList<MCSelectItem> items;
    for (const MCSelectEntry& entry : m_selection->entries()) {
        if (entry.kind == MCSelectEntry::Kind::Group) {
            items.append({ nullptr, entry.group });
        } else if (const EmployEntityPtr employ = C2Biz::findEmployById(entry.id)) {
            items.append({ employ, nullptr });
        }
    }
    finishSelectedWithItems(items);
}

void MCSelectWC::clickAtSelectCancel()
{
    exitSelect();
}

void MCSelectWC::clickAtClose()
{
    exitSelect();
}

// Used when the picker is closed from code that has already cleared the state; the flag tells
// closeEvent() to leave that state alone.
void MCSelectWC::hideWindow()
{
    m_hiding = true;
    close();
}

// Receives the keys that the focused child did not consume. Enter confirms and Escape cancels, by
// the same paths as the buttons, so the block is called either way.
void MCSelectWC::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        clickAtSelectOk();
        return;
    case Qt::Key_Escape:
        clickAtSelectCancel();
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

void MCSelectWC::closeEvent(QCloseEvent* event)
{
    // Closed through the title bar or at logout: the caller hears nothing. Only this picker's
    // own state is touched.
    if (!m_hiding && state().window == this) {
        state().block = nullptr;
        state().window = nullptr;
    }
    event->accept();
}
