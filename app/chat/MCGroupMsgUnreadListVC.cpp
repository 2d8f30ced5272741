/*
 * Shows who has and who has not read one group message, in a popup with two columns. show()
 * computes a frame in view or window coordinates, maps it to the screen and shows the popup, and
 * showEvent() then calls load(). The server's answer arrives later through a callback, which
 * strips the sender, stores the unread count in the message and fills one model per column. Until
 * then the loading label is visible and both headings are hidden. A failed answer closes the
 * popup, and closing deletes it.
 */
#include "chat/MCGroupMsgUnreadListVC.h"

#include "directory/MCAvatarCache.h"
#include "shell/ImageUtil.h"
#include "shell/UICommon.h"

#include <CLNContact/EmployEntity.h>
#include <CLNMessage/MCGroupBiz.h>

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QVBoxLayout>

// ---- model ----------------------------------------------------------------------------------

int MCGroupMsgUnreadModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant MCGroupMsgUnreadModel::data(const QModelIndex& index, int role) const
{
    // checkIndex() also compares the row with rowCount(), so an index kept from before a reset
    // gets an empty value here and does not reach m_rows.at() out of range.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
        return {};
    }
    const MCReadStateRow& row = m_rows.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        return row.name;
    case EmployIdRole:
        return row.employId;
    case Qt::DecorationRole: {
        // The picture held in memory, else the placeholder; never a read of the disk here.
        QImage image = MCAvatarCache::instance().image(row.avatarURL);
        if (image.isNull()) {
            // Loaded at the first miss and then shared by the rows of both models.
            static const QImage placeholder = ImageUtil::loadWithName(QStringLiteral("common_icon_unkown_person.png"));
            image = placeholder;
        }
        // 36 is the icon size the constructor sets on both views.
        return MCAvatarCache::instance().round(image, 36, 1.0);
    }
    default:
        return {};
    }
}

void MCGroupMsgUnreadModel::setRows(const QList<MCReadStateRow>& rows)
{
    // The whole list is replaced, so the views must drop their old indexes: a reset tells them to.
    beginResetModel();
    m_rows = rows;
    endResetModel();
}

// ---- placement ------------------------------------------------------------------------------

MCGroupMsgUnreadListVC::Placement MCGroupMsgUnreadListVC::placement(const QPoint& point, int preferredEdge)
{
    // isNull() is true for (0, 0), so the window's very corner counts as no point too.
    if (point.isNull()) {
        return {QRect(QPoint(0, 0), kPositioningSize), preferredEdge};
    }
    // Room above the point (window coordinates count from the top).
    if (point.y() > kPositioningSize.height() / 2) {
        // The rectangle is centred vertically on the point and starts 20 left of it. With the
        // point (300, 400) it is at (280, 245), and a popup on edge 0 spans x from -120 to 279,
        // just left of it; show() then moves it onto the screen.
        return {QRect(QPoint(point.x() - 20, point.y() - kPositioningSize.height() / 2), kPositioningSize),
            preferredEdge};
    }
    // Near the top the preferred edge is overruled. With the point (300, 100) the rectangle runs
    // from y -190 to 119, so the popup below it starts at 120, 20 under the point.
    return {QRect(QPoint(point.x() - 200, point.y() + 20 - kPositioningSize.height()), kPositioningSize), 1};
}

QRect MCGroupMsgUnreadListVC::frameFor(const Placement& placement, const QSize& size)
{
    const QRect& r = placement.rect;
    switch (placement.edge) {
    case 0: // left of the rectangle
        return {QPoint(r.left() - size.width(), r.center().y() - size.height() / 2), size};
    case 2: // right
        // QRect::right() is left + width - 1, so the + 1 sets the popup beside the rectangle
        // without covering its last column. bottom() below needs the same.
        return {QPoint(r.right() + 1, r.center().y() - size.height() / 2), size};
    case 3: // above
        return {QPoint(r.center().x() - size.width() / 2, r.top() - size.height()), size};
    default: // 1: below
        return {QPoint(r.center().x() - size.width() / 2, r.bottom() + 1), size};
    }
}

// ---- popup ----------------------------------------------------------------------------------

MCGroupMsgUnreadListVC* MCGroupMsgUnreadListVC::show(
    const MCMessagePtr& message, qint32 groupId, QWidget* fromView, const QPoint& point, int preferredEdge)
{
    if (!message || !fromView) {
        return nullptr;
    }
    // The view owns the popup as its parent, but WA_DeleteOnClose deletes it earlier, once it
    // closes: the returned pointer is good until then.
    auto* popup = new MCGroupMsgUnreadListVC(message, groupId, fromView);
    const Placement where = placement(point, preferredEdge);
    // A null point counts in the view; any other in its window.
    QWidget* base = point.isNull() ? fromView : fromView->window();
    QRect frame = frameFor(where, kContentSize);
    frame.moveTopLeft(base->mapToGlobal(frame.topLeft()));
    if (QScreen* screen = fromView->screen()) {
        const QRect room = screen->availableGeometry();
        // std::clamp needs its lower bound not above the upper one, hence the std::max for a
        // screen smaller than the popup. With room from 0 to 1919 and a width of 400, a left of
        // 1700 becomes 1519.
        frame.moveLeft(std::clamp(frame.left(), room.left(), std::max(room.left(), room.right() - frame.width())));
        frame.moveTop(std::clamp(frame.top(), room.top(), std::max(room.top(), room.bottom() - frame.height())));
    }
    popup->setGeometry(frame);
    // The static show() of this class hides the inherited one, so the base class has to be named.
    popup->QWidget::show();
    return popup;
}

MCGroupMsgUnreadListVC::MCGroupMsgUnreadListVC(const MCMessagePtr& message, qint32 groupId, QWidget* parent)
    : QWidget(parent, Qt::Popup)
    , m_message(message)
    , m_groupId(groupId)
    , m_readModel(new MCGroupMsgUnreadModel(this))
    , m_unreadModel(new MCGroupMsgUnreadModel(this))
    , m_labRead(new QLabel(this))
    , m_labUnread(new QLabel(this))
    , m_readCollection(new QListView(this))
    , m_unreadCollection(new QListView(this))
    , m_viewLoading(new QLabel(tr("加载中..."), this))
{
    setAttribute(Qt::WA_DeleteOnClose);
    // A frame of its own: a popup has none, and it lies over the white table.
    setObjectName(QStringLiteral("MCGroupMsgUnreadListVC"));
    // Without this attribute a QWidget subclass does not paint the background and border of its
    // style sheet. The selector by object name keeps both off the child widgets.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#MCGroupMsgUnreadListVC { background: white; border: 1px solid #C8CDD4; }"));
    resize(kContentSize);

    auto* columns = new QHBoxLayout;
    columns->setSpacing(12);
    const auto column = [this, columns](QLabel* label, QListView* view, MCGroupMsgUnreadModel* model) {
        label->setTextFormat(Qt::PlainText);
        label->setFont(UICommon::getThinFont(13));
        label->hide();
        view->setModel(model);
        view->setViewMode(QListView::IconMode);
        view->setResizeMode(QListView::Adjust);
        // Icon mode lets the user drag items about by default; Static pins them.
        view->setMovement(QListView::Static);
        view->setIconSize(QSize(36, 36));
        // Each name measured on its own (one short name must not cut the others), a long one
        // wrapping to a second line.
        view->setGridSize(QSize(80, 78));
        view->setWordWrap(true);
        view->setTextElideMode(Qt::ElideRight);
        view->setSelectionMode(QAbstractItemView::NoSelection);
        view->setFrameShape(QFrame::NoFrame);
        auto* box = new QVBoxLayout;
        box->addWidget(label);
        box->addWidget(view, 1);
        columns->addLayout(box, 1);
    };
    column(m_labUnread, m_unreadCollection, m_unreadModel);
    column(m_labRead, m_readCollection, m_readModel);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 10, 12, 10);
    layout->addWidget(m_viewLoading);
    layout->addLayout(columns, 1);
    static_cast<QLabel*>(m_viewLoading)->setAlignment(Qt::AlignCenter);

    // data() answers with the placeholder while a picture is not in memory, and a repaint asks it
    // again. The grid size is fixed, so no new layout is needed.
    connect(&MCAvatarCache::instance(), &MCAvatarCache::loaded, this, [this] {
        m_readCollection->viewport()->update();
        m_unreadCollection->viewport()->update();
    });
}

MCGroupMsgUnreadListVC::~MCGroupMsgUnreadListVC() = default;

void MCGroupMsgUnreadListVC::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    load();
}

void MCGroupMsgUnreadListVC::load()
{
    // The sender is no reader of their own message, whichever list a server puts them in.
    const QString sender = m_message->from();
    // Null entries are dropped here as well, so the counts below match the rows shown. With an
    // empty sender id nobody is taken out.
    const auto withoutSender = [sender](const QList<EmployEntityPtr>& employs) {
        QList<EmployEntityPtr> kept;
        for (const EmployEntityPtr& employ : employs) {
            if (employ && (sender.isEmpty() || employ->employId() != sender)) {
                kept.append(employ);
            }
        }
        return kept;
    };
    const auto rowsOf = [](const QList<EmployEntityPtr>& employs) {
        QList<MCReadStateRow> rows;
        for (const EmployEntityPtr& employ : employs) {
            if (employ) {
                rows.append({employ->employId(), employ->name(), employ->url4Avatar()});
            }
        }
        return rows;
    };
    // The answer may come after the popup is gone: the guard tells, and the message is held by a
    // copy of its pointer, not through the popup.
    QPointer<MCGroupMsgUnreadListVC> guard(this);
    const MCMessagePtr message = m_message;
    MCGroupBiz::unreadWithMsgId(m_message->msgId(), m_groupId,
        [guard, message, rowsOf, withoutSender](bool success, const QString& msg,
            const QList<EmployEntityPtr>& allUnread, const QList<EmployEntityPtr>& allRead) {
            const QList<EmployEntityPtr> unread = withoutSender(allUnread);
            const QList<EmployEntityPtr> read = withoutSender(allRead);
            if (success) {
                // The message learns its count even when the popup was closed meanwhile.
                message->setRemoteUnread(unread.size());
            }
            if (!guard) {
                return;
            }
            if (!success) {
                UICommon::showError(msg);
                // Emitted before close(), which ends the popup's life.
                emit guard->loaded(false);
                guard->close();
                return;
            }
            guard->m_readModel->setRows(rowsOf(read));
            guard->m_unreadModel->setRows(rowsOf(unread));
            guard->m_viewLoading->hide();
            guard->m_labRead->setText(QStringLiteral("%1 (%2)").arg(tr("已读")).arg(read.size()));
            guard->m_labUnread->setText(QStringLiteral("%1 (%2)").arg(tr("未读")).arg(unread.size()));
            guard->m_labRead->show();
            guard->m_labUnread->show();
            emit guard->loaded(true);
        });
}
