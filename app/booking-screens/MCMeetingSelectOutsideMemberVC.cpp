/*
 * Lets the user tick external contacts in a popup and hands the ticked ones to a callback, with a
 * panel above the list to add or change a contact. The picker holds the loaded contacts and the
 * ticked ones in two separate lists, and the model is rebuilt from both after a change. Clicks on
 * rows come through an event filter on the list's viewport, which calls back into the picker.
 * Adding, changing and deleting go through asynchronous AIMBiz requests, and a success loads the
 * whole list again. The callback runs at most once, on confirmation.
 */
#include "booking-screens/MCMeetingSelectOutsideMemberVC.h"

#include "booking-screens/AIMCardList.h"
#include "booking-screens/AIMNavigation.h"
#include "booking/AIMBiz.h"
#include "shell/UICommon.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

using aimcards::hex;

QPushButton* plainButton(const QString& text, QWidget* parent, const char* name)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setCursor(Qt::PointingHandCursor);
    button->setFont(UICommon::getThinFont(13));
    button->setMinimumSize(72, 28);
    button->setStyleSheet(
        QStringLiteral("QPushButton { color: #272727; background: white; border: 1px solid #E5E5E5; border-radius: 4px; }"));
    return button;
}

// A click on a row ticks its person; a click on a row's edit or delete link acts on it.
class OutsideClickFilter : public QObject {
public:
    // The view is the filter's parent, so the filter is deleted with it; both pointers are
    // borrowed.
    OutsideClickFilter(QListView* view, MCMeetingSelectOutsideMemberVC* picker)
        : QObject(view)
        , m_view(view)
        , m_picker(picker)
    {
    }
    bool eventFilter(QObject*, QEvent* event) override
    {
        // The edit and delete links are painted only on the row under the mouse, so a move or a
        // leave repaints the viewport. Returning false lets the view handle the event as well.
        if (event->type() == QEvent::MouseMove || event->type() == QEvent::Leave) {
            m_view->viewport()->update();
            return false;
        }
        if (event->type() != QEvent::MouseButtonRelease) {
            return false;
        }
        auto* mouse = static_cast<QMouseEvent*>(event);
        const QPoint pos = mouse->position().toPoint();
        const QModelIndex index = m_view->indexAt(pos);
        // The placeholder row has a valid index but no person behind it, so an empty list must be
        // caught before memberAt is asked. The release is still consumed.
        if (mouse->button() != Qt::LeftButton || !index.isValid() || m_picker->model()->isEmptyList()) {
            return true;
        }
        const QRect rect = m_view->visualRect(index);
        const MCMeetingOutsideMemberPtr member = m_picker->model()->memberAt(index.row());
        // The links are tested with the same rectangles the delegate paints them in, so drawing
        // and clicking stay in step. They respond even at a moment when they are not drawn, and
        // whatever lies outside both, including the gap between them, ticks the row.
        if (AIMOutsideMemberDelegate::editRect(rect).contains(pos)) {
            m_picker->editMember(member);
        } else if (AIMOutsideMemberDelegate::deleteRect(rect).contains(pos)) {
            m_picker->deleteMember(member);
        } else {
            m_picker->toggleRow(index.row());
        }
        return true;
    }

private:
    QListView* m_view;
    MCMeetingSelectOutsideMemberVC* m_picker;
};

// Compares by value, not by pointer, so another object that equals the person counts as the same
// one. Null entries never match.
bool holds(const QList<MCMeetingOutsideMemberPtr>& list, const MCMeetingOutsideMemberPtr& member)
{
    return member && std::any_of(list.cbegin(), list.cend(), [&](const MCMeetingOutsideMemberPtr& item) {
        return item && *item == *member;
    });
}

} // namespace

// ---- rows -----------------------------------------------------------------------------------

void AIMOutsideMemberModel::setRows(
    const QList<MCMeetingOutsideMemberPtr>& members, const QList<MCMeetingOutsideMemberPtr>& selection)
{
    // The two lists are parallel: entry i of m_selected is the tick of entry i of m_members. Null
    // members are skipped in both, and the reset tells the view to drop its old indexes.
    beginResetModel();
    m_members.clear();
    m_selected.clear();
    for (const MCMeetingOutsideMemberPtr& member : members) {
        if (member) {
            m_members.append(member);
            m_selected.append(holds(selection, member));
        }
    }
    endResetModel();
}

int AIMOutsideMemberModel::rowCount(const QModelIndex& parent) const
{
    // An empty list still reports one row, which carries the "no contacts" text. A valid parent
    // gives 0 because the list is flat.
    return parent.isValid() ? 0 : static_cast<int>(std::max<qsizetype>(1, m_members.size()));
}

QVariant AIMOutsideMemberModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
        return {};
    }
    // With no members, row 0 is the placeholder and must be answered before the code below indexes
    // the lists. SelectedRole gets an empty QVariant here, which reads as false.
    if (m_members.isEmpty()) {
        if (role == PlaceholderRole) {
            return true;
        }
        return role == Qt::DisplayRole ? QVariant(tr("尚无外部联系人")) : QVariant();
    }
    switch (role) {
    case Qt::DisplayRole:
        return m_members.at(index.row())->name();
    case SelectedRole:
        return m_selected.at(index.row());
    case PlaceholderRole:
        return false;
    default:
        return {};
    }
}

QRect AIMOutsideMemberDelegate::editRect(const QRect& row)
{
    // Measured from the right edge. In a row with right() = 499 the edit link covers x 327 to 386,
    // the delete link 393 to 452 and the tick 465 to 480, so none of them overlap. A change to one
    // offset has to be checked against the other two.
    return { row.right() - 172, row.top() + 12, 60, 26 };
}

QRect AIMOutsideMemberDelegate::deleteRect(const QRect& row)
{
    // Wide enough for the English "Delete" and clear of the tick mark.
    return { row.right() - 106, row.top() + 12, 60, 26 };
}

QSize AIMOutsideMemberDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // The placeholder is taller than a normal row to give its message room.
    return { option.rect.width(), index.data(AIMOutsideMemberModel::PlaceholderRole).toBool() ? 120 : kRowHeight };
}

void AIMOutsideMemberDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->fillRect(option.rect, Qt::white);
    // This early exit needs its own restore() to balance the save() above.
    if (index.data(AIMOutsideMemberModel::PlaceholderRole).toBool()) {
        AIMNoDataCell::paint(*painter, option.rect, index.data().toString());
        painter->restore();
        return;
    }
    const QRect avatar(option.rect.left() + 12, option.rect.top() + 9, 32, 32);
    painter->setPen(Qt::NoPen);
    painter->setBrush(hex("D8D8D8"));
    painter->drawEllipse(avatar);
    painter->setFont(UICommon::getThinFont(15));
    painter->setPen(Qt::black);
    // The text starts 12 pixels past the avatar, and the 260 taken off the width keeps it clear of
    // the links: in a row 500 wide starting at 0 it spans x 55 to 294, while the edit link begins
    // at 327.
    painter->drawText(QRect(avatar.right() + 12, option.rect.top(), option.rect.width() - 260, option.rect.height()),
        Qt::AlignLeft | Qt::AlignVCenter, index.data().toString());
    if (option.state & QStyle::State_MouseOver) {
        painter->setPen(hex("3EA4E7"));
        painter->drawText(editRect(option.rect), Qt::AlignCenter, tr("编辑"));
        painter->drawText(deleteRect(option.rect), Qt::AlignCenter, tr("删除"));
    }
    if (index.data(AIMOutsideMemberModel::SelectedRole).toBool()) {
        painter->setPen(QPen(hex("0099FB"), 2));
        // Two strokes make the tick. With right() = 499 and top() = 0 they run from (465, 24) down
        // to (471, 32), then up to (480, 17).
        const QRect tick(option.rect.right() - 34, option.rect.top() + 17, 16, 16);
        painter->drawLine(tick.left(), tick.center().y(), tick.left() + 6, tick.bottom());
        painter->drawLine(tick.left() + 6, tick.bottom(), tick.right(), tick.top());
    }
    painter->setPen(hex("E5E5E5"));
    painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
    painter->restore();
}

// ---- picker ---------------------------------------------------------------------------------

void MCMeetingSelectOutsideMemberVC::showInParent(
    QWidget* parent, const QList<MCMeetingOutsideMemberPtr>& selected, SelectBlock block)
{
    auto* content = new MCMeetingSelectOutsideMemberVC(selected, std::move(block));
    auto* helper = new MCPopupWindowHelper(content);
    content->setWindowHelper(helper);
    // The popup is given the frame of the parent's top-level window, or a null rectangle when
    // there is no parent.
    const QRect frame = parent && parent->window() ? parent->window()->frameGeometry() : QRect();
    QWidget* window = helper->createPopupWindow(content->size(), content, frame);
    delete window;
}

void MCMeetingSelectOutsideMemberVC::showInParent(QWidget* parent, SelectBlock block)
{
    showInParent(parent, {}, std::move(block));
}

MCMeetingSelectOutsideMemberVC::MCMeetingSelectOutsideMemberVC(
    const QList<MCMeetingOutsideMemberPtr>& selected, SelectBlock block, QWidget* parent)
    : MCLogoutAutoCloseViewController(parent)
    , m_selection(selected)
    , m_block(std::move(block))
{
    setObjectName(QStringLiteral("MCMeetingSelectOutsideMemberVC"));
    resize(kWidth, kHeight);
    // A plain child widget does not paint its palette's window colour unless it fills its own
    // background.
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, hex("F9F9FB"));
    setPalette(palette);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 12, 16, 12);
    layout->setSpacing(10);
    auto* top = new QHBoxLayout;
    auto* title = new QLabel(tr("外部参会人"), this);
    QFont titleFont = title->font();
    titleFont.setPixelSize(15);
    titleFont.setBold(true);
    title->setFont(titleFont);
    top->addWidget(title, 1);
    auto* btnClose = plainButton(tr("关闭"), this, "btnClose");
    top->addWidget(btnClose);
    layout->addLayout(top);

    auto* addPanel = new QFrame(this);
    addPanel->setObjectName(QStringLiteral("viewAddPanel"));
    addPanel->setStyleSheet(QStringLiteral("QFrame#viewAddPanel { background: white; border: 1px solid #E5E5E5; }"));
    auto* grid = new QGridLayout(addPanel);
    auto* labName = new QLabel(QStringLiteral("%1 <span style=\"color:red\">*</span>").arg(tr("姓名")), addPanel);
    labName->setTextFormat(Qt::RichText);
    grid->addWidget(labName, 0, 0);
    m_txtName = new QLineEdit(addPanel);
    m_txtName->setObjectName(QStringLiteral("txtName"));
    grid->addWidget(m_txtName, 0, 1);
    grid->addWidget(new QLabel(tr("电话"), addPanel), 1, 0);
    m_txtPhone = new QLineEdit(addPanel);
    m_txtPhone->setObjectName(QStringLiteral("txtPhone"));
    grid->addWidget(m_txtPhone, 1, 1);
    grid->addWidget(new QLabel(tr("邮箱"), addPanel), 2, 0);
    m_txtEmail = new QLineEdit(addPanel);
    m_txtEmail->setObjectName(QStringLiteral("txtEmail"));
    grid->addWidget(m_txtEmail, 2, 1);
    auto* addButtons = new QHBoxLayout;
    addButtons->addStretch(1);
    m_btnAddCancel = plainButton(tr("重置"), addPanel, "btnAddCancel");
    m_btnAddOk = plainButton(tr("添加"), addPanel, "btnAddOk");
    addButtons->addWidget(m_btnAddCancel);
    addButtons->addWidget(m_btnAddOk);
    grid->addLayout(addButtons, 3, 0, 1, 2);
    layout->addWidget(addPanel);

    m_model = new AIMOutsideMemberModel(this);
    m_tableView = new QListView(this);
    m_tableView->setObjectName(QStringLiteral("AIMOutsideTable"));
    m_tableView->setModel(m_model);
    m_tableView->setItemDelegate(new AIMOutsideMemberDelegate(m_tableView));
    // Ticks are kept in m_selection and drawn by the delegate, so the view's own selection is
    // turned off.
    m_tableView->setSelectionMode(QAbstractItemView::NoSelection);
    // Without tracking, mouse moves would arrive only while a button is held, and the filter could
    // not refresh the hover links.
    m_tableView->setMouseTracking(true);
    m_tableView->setStyleSheet(QStringLiteral("QListView { background: white; border: 1px solid #E5E5E5; }"));
    // Mouse events of a list view are delivered to its viewport, so a filter on the view itself
    // would miss the clicks.
    m_tableView->viewport()->installEventFilter(new OutsideClickFilter(m_tableView, this));
    layout->addWidget(m_tableView, 1);

    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    m_btnSelectOk = new QPushButton(tr("确定"), this);
    m_btnSelectOk->setObjectName(QStringLiteral("btnSelectOk"));
    m_btnSelectOk->setFont(UICommon::getThinFont(13));
    m_btnSelectOk->setMinimumSize(90, 30);
    m_btnSelectOk->setStyleSheet(
        QStringLiteral("QPushButton { color: white; background: #0099FB; border: none; border-radius: 4px; }"));
    bottom->addWidget(m_btnSelectOk);
    layout->addLayout(bottom);

    connect(btnClose, &QPushButton::clicked, this, &MCMeetingSelectOutsideMemberVC::clickAtClose);
    connect(m_btnAddCancel, &QPushButton::clicked, this, &MCMeetingSelectOutsideMemberVC::clickAtAddCancel);
    connect(m_btnAddOk, &QPushButton::clicked, this, &MCMeetingSelectOutsideMemberVC::clickAtAddOk);
    connect(m_btnSelectOk, &QPushButton::clicked, this, &MCMeetingSelectOutsideMemberVC::clickAtSelectOk);

    // Shows the placeholder at first, since m_allMembers is still empty; loadList fills the rows
    // when its reply arrives. Both need the model created above.
    reloadTable();
    loadList();
}

MCMeetingSelectOutsideMemberVC::~MCMeetingSelectOutsideMemberVC()
{
    // A request may still be running when the picker goes. Its callback then finds the guard null
    // and returns before hiding the loading display, so that is done here.
    UICommon::hideLoadingInView(this);
}

// Returns the first failure found, or a null string when the entry passes. Name is required, and
// at least one of phone and email; their formats are checked only when they are filled in. Lengths
// count UTF-16 units: a name of 20 passes, one of 21 fails.
QString MCMeetingSelectOutsideMemberVC::checkEntry(const QString& name, const QString& phone, const QString& email)
{
    if (name.trimmed().isEmpty()) {
        return tr("请输入姓名");
    }
    if (name.size() > 20) {
        return tr("姓名不能超过20位");
    }
    if (phone.isEmpty() && email.isEmpty()) {
        return tr("电话和邮箱至少填写一项");
    }
    if (phone.size() > 20) {
        return tr("电话不能超过20位");
    }
    if (!phone.isEmpty() && !UICommon::isValidMobilePhone(phone, true)) {
        return tr("电话格式不正确");
    }
    if (email.size() > 40) {
        return tr("邮箱不能超过40位");
    }
    if (!email.isEmpty() && !UICommon::isValidEmail(email)) {
        return tr("邮箱格式不正确");
    }
    return {};
}

void MCMeetingSelectOutsideMemberVC::reloadTable()
{
    // Ticks are worked out afresh from m_selection on each call, so they survive a reload of the
    // list.
    m_model->setRows(m_allMembers, m_selection);
}

void MCMeetingSelectOutsideMemberVC::loadList()
{
    UICommon::showLoading(tr("获取外部联系人列表"), this);
    // The reply may come after the picker is destroyed, so the callback holds a QPointer, which
    // turns null then, instead of a bare this. The other requests below do the same.
    QPointer<MCMeetingSelectOutsideMemberVC> guard(this);
    AIMBiz::getAllOutsideMembers([guard](const QList<MCMeetingOutsideMemberPtr>& members) {
        if (!guard) {
            return;
        }
        UICommon::hideLoadingInView(guard);
        // Only the loaded list is replaced. A ticked person who is missing from the reply stays in
        // m_selection and is still handed over on confirmation.
        guard->m_allMembers = members;
        guard->reloadTable();
    });
}

void MCMeetingSelectOutsideMemberVC::toggleRow(int row)
{
    // value() gives a null pointer for a row out of range, so such a row is ignored.
    const MCMeetingOutsideMemberPtr member = m_allMembers.value(row);
    if (!member) {
        return;
    }
    // An unchanged size means the person was not ticked, so they are appended. With A and B
    // ticked, toggling A leaves B; toggling A again gives B, A, as a renewed tick goes to the end.
    const qsizetype before = m_selection.size();
    m_selection.removeIf([&](const MCMeetingOutsideMemberPtr& item) { return item && *item == *member; });
    if (m_selection.size() == before) {
        m_selection.append(member);
    }
    reloadTable();
}

void MCMeetingSelectOutsideMemberVC::resetFields()
{
    m_txtName->clear();
    m_txtPhone->clear();
    m_txtEmail->clear();
    // An id of 0 means the panel adds a new person; any other value is the id of the person being
    // changed. The button text has to follow this state.
    m_editedUserId = 0;
    m_btnAddOk->setText(tr("添加"));
}

void MCMeetingSelectOutsideMemberVC::editMember(const MCMeetingOutsideMemberPtr& member)
{
    if (!member) {
        return;
    }
    // Replaces whatever was typed in the panel. Nothing is sent until the save button is clicked.
    m_txtName->setText(member->name());
    m_txtPhone->setText(member->phone());
    m_txtEmail->setText(member->email());
    m_editedUserId = member->userId();
    m_btnAddOk->setText(tr("保存"));
}

void MCMeetingSelectOutsideMemberVC::clickAtAddCancel()
{
    resetFields();
}

void MCMeetingSelectOutsideMemberVC::clickAtAddOk()
{
    // Spaces around an entry are no part of it; a name of spaces is no name.
    const QString name = m_txtName->text().trimmed();
    const QString phone = m_txtPhone->text().trimmed();
    const QString email = m_txtEmail->text().trimmed();
    const QString failure = checkEntry(name, phone, email);
    // The test is for a null string, which is how checkEntry reports success.
    if (!failure.isNull()) {
        UICommon::showError(failure, this);
        return;
    }
    QPointer<MCMeetingSelectOutsideMemberVC> guard(this);
    if (m_editedUserId != 0) {
        UICommon::showLoading(tr("正在保存"), this);
        // The edit goes into a new object, so the member shown in the list keeps its old details
        // if the request fails.
        auto changed = std::make_shared<MCMeetingOutsideMember>();
        changed->setUserId(m_editedUserId);
        changed->setName(name);
        changed->setPhone(phone);
        changed->setEmail(email);
        AIMBiz::editOutsideMember(changed, [guard, changed](bool ok, const QString& msg) {
            if (!guard) {
                return;
            }
            UICommon::hideLoadingInView(guard);
            // A failure keeps the fields and m_editedUserId, so the user can correct the entry and
            // save again.
            if (!ok) {
                UICommon::showError(msg, guard);
                return;
            }
            // A changed person moves to the end of the selection, with the new details.
            const qsizetype before = guard->m_selection.size();
            guard->m_selection.removeIf(
                [&](const MCMeetingOutsideMemberPtr& item) { return item && *item == *changed; });
            // A smaller size means the person was ticked. Someone who was not ticked is not added
            // to the selection by an edit.
            if (guard->m_selection.size() != before) {
                guard->m_selection.append(changed);
            }
            guard->resetFields();
            guard->loadList();
        });
        return;
    }
    UICommon::showLoading(tr("添加外部联系人"), this);
    AIMBiz::addOutsideMemberWithName(name, phone, email, [guard](const CLNRequestTaskPtr&, const QVariant& reply) {
        if (!guard) {
            return;
        }
        UICommon::hideLoadingInView(guard);
        // A true result ends the handling here, with the typed fields kept. Otherwise the panel is
        // cleared and the list loaded again; the new person is not put into m_selection by this
        // step.
        if (AIMBiz::checkErrorAndProc(reply)) {
            return;
        }
        guard->resetFields();
        guard->loadList();
    });
}

void MCMeetingSelectOutsideMemberVC::deleteMember(const MCMeetingOutsideMemberPtr& member)
{
    if (!member) {
        return;
    }
    UICommon::showLoading(tr("正在删除"), this);
    QPointer<MCMeetingSelectOutsideMemberVC> guard(this);
    AIMBiz::deleteOutsideMember(member, [guard, member](bool ok, const QString& msg) {
        if (!guard) {
            return;
        }
        UICommon::hideLoadingInView(guard);
        if (!ok) {
            UICommon::showError(msg, guard);
            return;
        }
        // The deleted person also leaves the selection, or confirmation would still hand them
        // over.
        guard->m_selection.removeIf([&](const MCMeetingOutsideMemberPtr& item) { return item && *item == *member; });
        // If the deleted person was being edited, the panel goes back to adding, since the id is
        // gone. The typed text stays, so the next click on the button would add it as a new
        // person.
        if (guard->m_editedUserId == member->userId()) {
            guard->m_editedUserId = 0;
            guard->m_btnAddOk->setText(tr("添加"));
        }
        guard->loadList();
    });
}

void MCMeetingSelectOutsideMemberVC::clickAtSelectOk()
{
    if (m_block) {
        // The member is cleared before the call, so a second click or a re-entrant call cannot run
        // the callback again. The local copy keeps the callable alive while it runs.
        const SelectBlock block = m_block;
        m_block = nullptr;
        block(m_selection);
    }
    closeWindow();
}

void MCMeetingSelectOutsideMemberVC::clickAtClose()
{
    // Dropping the callback first means closing this way discards the ticks without telling the
    // caller. Contacts already added, changed or deleted stay so.
    m_block = nullptr;
    closeWindow();
}
