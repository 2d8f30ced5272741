/*
 * Turns the participants of one call session into a painted list with a context menu. A reload
 * walks the session's participants, takes a snapshot of each non-null one through the virtual
 * rowFor and hands the whole set to the model, from whose roles the delegate paints. Menus go the
 * other way: a row number leads back to the participant kept in the snapshot, and the concrete
 * list supplies the entries and carries out the chosen action. Because rows are copies, a change
 * to a participant shows once reloadData has run again.
 */
#include "calls/MCMemberListView.h"

#include "calls/CallWindowSupport.h"
#include "directory/MCAvatarCache.h"
#include "shell/IsolatedText.h"
#include "shell/UICommon.h"

#include <CLNAgora/CAASCallStatus.h>
#include <CLNAgora/CAASTel.h>
#include <CLNContact/C2SelectItem.h>
#include <CLNContact/EmployEntity.h>

#include <QCoreApplication>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

// ---- rows -------------------------------------------------------------------------------------

MCMemberRowsModel::MCMemberRowsModel(QObject* parent)
    : QAbstractListModel(parent)
{
    // The cache reports an address, not a row, so the rows are searched for it. The loop runs to
    // the end because several rows may share one picture. Telephone rows are passed over, since
    // they are drawn with a fixed icon.
    connect(&MCAvatarCache::instance(), &MCAvatarCache::loaded, this, [this](const QUrl& url) {
        for (int i = 0; i < m_rows.size(); ++i) {
            if (!m_rows[i].phone && m_rows[i].avatar == url) {
                emit dataChanged(index(i), index(i), { AvatarRole });
            }
        }
    });
}

void MCMemberRowsModel::setRows(QList<MCMemberRow> rows)
{
    // The swap has to happen between the two reset calls, so that the view drops its old indexes.
    // A row number taken before a reset may mean another participant afterwards, or none.
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

int MCMemberRowsModel::rowCount(const QModelIndex& parent) const
{
    // A flat list: a valid parent is itself a row, and rows have no children.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant MCMemberRowsModel::data(const QModelIndex& index, int role) const
{
    // An index can be older than the last reset, so its row is checked against the present size.
    // Negative rows are already ruled out by isValid().
    if (!index.isValid() || index.row() >= m_rows.size()) {
        return {};
    }
    const MCMemberRow& row = m_rows.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return row.name;
    case HostRole:
        return row.host;
    case PhoneRole:
        return row.phone;
    case GuestRole:
        return row.guest;
    case StateTextRole:
        return row.stateText;
    case StateImageRole:
        return row.stateImage;
    case VideoMarkRole:
        return row.videoMark;
    case AvatarRole:
        return row.avatar;
    default:
        return {};
    }
}

// ---- drawing ----------------------------------------------------------------------------------

QSize MCMemberRowDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const
{
    // A row takes the list's width, whatever it is now: the name elides to fit, so no row asks
    // for more (a width remembered from a wider list would make it scroll sideways).
    return QSize(0, kRowHeight);
}

// Lays the row out from both ends: the avatar fixes the left edge of the name, the state on the
// right moves `right` inwards, and the name gets what remains. The state therefore has to be drawn
// before the name. In a row 240 wide at x 0, the avatar ends at 39 and the name starts at 49;
// `right` starts at 229, and a state text 40 wide brings it to 181. Without marks the name then
// has 181 - 49 - 24 = 108 pixels.
void MCMemberRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // The view uses the same painter for its other rows; without save and restore, this row's
    // font, pen and clip would carry over to them.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRect r = option.rect;
    if (option.state & QStyle::State_MouseOver) {
        painter->fillRect(r, UICommon::colorWithHex(QStringLiteral("F3F5F8")));
    }
    // Avatar: a circle; the directory's picture when it has arrived.
    const QRect avatarRect(r.x() + 10, r.y() + 5, 30, 30);
    // A picture the cache does not have yet leaves the image null and the placeholder stands in.
    // The model's handler for the cache's `loaded` signal later has the row painted again.
    QImage avatar;
    if (index.data(MCMemberRowsModel::PhoneRole).toBool()) {
        avatar = UICommon::imageNamed(QStringLiteral("caas_tel_avatar")).toImage();
    } else {
        const QUrl url = index.data(MCMemberRowsModel::AvatarRole).toUrl();
        if (url.isValid()) {
            avatar = MCAvatarCache::instance().image(url);
        }
        if (avatar.isNull()) {
            avatar = UICommon::imageNamed(QStringLiteral("common_icon_unkown_person.png")).toImage();
        }
    }
    QPainterPath circle;
    circle.addEllipse(avatarRect);
    // The clip makes a square picture round. It has to be lifted before the texts are drawn, or
    // whatever lies outside the circle would be cut away.
    painter->setClipPath(circle);
    // Reached when the icon resource gave no image either: a plain grey disc keeps the place
    // filled.
    if (avatar.isNull()) {
        painter->fillPath(circle, UICommon::colorWithHex(QStringLiteral("C8CDD4")));
    } else {
        painter->drawImage(avatarRect, avatar);
    }
    painter->setClipping(false);

    // State on the right: a text, else a picture.
    const QString stateText = index.data(MCMemberRowsModel::StateTextRole).toString();
    const QString stateImage = index.data(MCMemberRowsModel::StateImageRole).toString();
    QFont small = option.font;
    small.setPixelSize(13);
    int right = r.right() - 10;
    if (!stateText.isEmpty()) {
        painter->setFont(small);
        painter->setPen(UICommon::colorWithHex(QStringLiteral("999999")));
        const int w = QFontMetrics(small).horizontalAdvance(stateText);
        painter->drawText(QRect(right - w, r.y(), w, r.height()), Qt::AlignVCenter | Qt::AlignRight, stateText);
        right -= w + 8;
    } else if (!stateImage.isEmpty()) {
        const QPixmap image = UICommon::imageNamed(stateImage);
        painter->drawPixmap(QRect(right - 18, r.y() + (r.height() - 18) / 2, 18, 18), image);
        // The picture's 18 pixels and the same gap of 8 that follows a state text.
        right -= 26;
    }

    // Name, host mark, video mark.
    QFont nameFont = option.font;
    nameFont.setPixelSize(15);
    painter->setFont(nameFont);
    const QFontMetrics fm(nameFont);
    int x = avatarRect.right() + 10;
    const QString name = index.data(Qt::DisplayRole).toString();
    // A guest stays marked as one in every row, the host's included.
    QString hostMark;
    if (index.data(MCMemberRowsModel::HostRole).toBool()) {
        hostMark += QCoreApplication::translate("MCMemberListView", " (主持人)");
    }
    if (index.data(MCMemberRowsModel::GuestRole).toBool()) {
        hostMark += QCoreApplication::translate("MCMemberListView", " (访客)");
    }
    // The marks keep their full width and the name alone gives way. The 24 pixels are the video
    // mark with its gap (8 + 16), set aside whether or not the mark is drawn, so names elide at
    // the same place in both cases. In a very narrow list the difference turns negative, hence the
    // lower bound of 0.
    const int room = std::max(0, right - x - (hostMark.isEmpty() ? 0 : fm.horizontalAdvance(hostMark)) - 24);
    const QString shownName = fm.elidedText(IsolatedText::isolated(name), Qt::ElideRight, room);
    painter->setPen(UICommon::colorWithHex(QStringLiteral("272727")));
    painter->drawText(QRect(x, r.y(), fm.horizontalAdvance(shownName) + 1, r.height()), Qt::AlignVCenter, shownName);
    // Advances by the width of the elided text, so the marks follow directly on what is visible.
    x += fm.horizontalAdvance(shownName);
    if (!hostMark.isEmpty()) {
        painter->setPen(UICommon::colorWithHex(QStringLiteral("1A85FF")));
        painter->drawText(QRect(x, r.y(), fm.horizontalAdvance(hostMark) + 1, r.height()), Qt::AlignVCenter, hostMark);
        x += fm.horizontalAdvance(hostMark);
    }
    if (index.data(MCMemberRowsModel::VideoMarkRole).toBool()) {
        painter->drawPixmap(QRect(x + 8, r.y() + (r.height() - 16) / 2, 16, 16),
            UICommon::imageNamed(QStringLiteral("agora_icon_video.png")));
    }
    painter->restore();
}

// ---- the list ---------------------------------------------------------------------------------

MCMemberListView::MCMemberListView(const CAASTelPtr& tel, QWidget* parent)
    : QWidget(parent)
    , m_tel(tel)
{
    // A QWidget subclass paints a style sheet background only with this attribute. The object name
    // in the selector keeps the rule from reaching the child widgets.
    setAttribute(Qt::WA_StyledBackground);
    setObjectName(QStringLiteral("MCMemberListView"));
    setStyleSheet(QStringLiteral("#MCMemberListView { background: white; }"));
    m_labCount = new QLabel(this);
    m_labCount->setStyleSheet(QStringLiteral("color: #999999; padding: 6px 10px;"));
    m_tableView = new QListView(this);
    m_tableView->setFrameShape(QFrame::NoFrame);
    // Without tracking, the view hears of mouse moves only while a button is held, and the hover
    // colour in paint() would not follow the pointer.
    m_tableView->setMouseTracking(true);
    m_tableView->setSelectionMode(QAbstractItemView::NoSelection);
    m_tableView->setContextMenuPolicy(Qt::CustomContextMenu);
    m_tableView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_tableView->setResizeMode(QListView::Adjust);
    m_model = new MCMemberRowsModel(this);
    m_tableView->setModel(m_model);
    // setItemDelegate() does not take ownership, so the view is given as the parent to delete the
    // delegate.
    m_tableView->setItemDelegate(new MCMemberRowDelegate(m_tableView));
    connect(m_tableView, &QWidget::customContextMenuRequested, this, &MCMemberListView::showMenu);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_labCount);
    layout->addWidget(m_tableView, 1);
}

MCMemberListView::~MCMemberListView() = default;

// All three conditions must hold. The client type is compared without regard to case, so "pstn"
// rules a participant out just as "PSTN" does, even with a server name present.
bool MCMemberListView::isUnknownPerson(const CAASCallStatus& status)
{
    // Telephone numbers carry no name of the call server's, or are called as numbers.
    return status.type() != kCAASMemberEmploy && !status.serverName().isEmpty()
        && status.clientType().compare(QLatin1String("PSTN"), Qt::CaseInsensitive) != 0;
}

// Sorts a participant into guest, person or telephone number. The guest test comes first because a
// guest with a server name could also pass isUnknownPerson(), and would then lose the guest mark.
// `videoMark` stays false here; a concrete list may override this method and add to the result.
MCMemberRow MCMemberListView::rowFor(const CAASCallStatusPtr& status) const
{
    MCMemberRow row;
    row.status = status;
    const callwindows::RowState state = callwindows::rowState(status->status(), status->meetingMute());
    row.stateText = state.text;
    row.stateImage = state.image;
    // A session without a caller, or one whose caller is not an employee, gives null here, and
    // then no row gets the host mark.
    const auto caller = m_tel ? std::dynamic_pointer_cast<EmployEntity>(m_tel->caller()) : nullptr;
    if (status->isGuest()) {
        // In no directory: the name the call server gave, marked so nobody takes it for a colleague.
        row.guest = true;
        row.name = status->serverName().isEmpty() ? QCoreApplication::translate("MCMemberListView", "访客") : status->serverName();
        row.host = status->employ() && caller && caller->employId() == status->employ()->employId();
    } else if (status->type() == kCAASMemberEmploy || isUnknownPerson(*status)) {
        // A person of the company; one this user's directory does not hold (a guest has none)
        // goes by the name the call server gave, as the tiles do.
        const EmployEntityPtr employ = status->employ();
        row.name = employ && !employ->name().isEmpty() ? employ->name() : status->displayName();
        if (row.name.isEmpty() && employ) {
            row.name = employ->employId();
        }
        // An empty address makes paint() use the placeholder, so a person outside the directory
        // still gets a face icon.
        row.avatar = employ && status->type() == kCAASMemberEmploy ? employ->url4Avatar() : QUrl();
        row.host = employ && caller && caller->employId() == employ->employId();
    } else {
        row.phone = true;
        row.name = status->phoneNumber().isEmpty() ? status->displayName() : status->phoneNumber();
    }
    return row;
}

// Rebuilds the rows from scratch; without a session the list becomes empty. It calls the virtual
// rowFor(), so the first load belongs in the concrete list's constructor: during this class's own
// constructor the override would not be reached. The count label is refreshed separately by
// updateCountLabel().
void MCMemberListView::reloadData()
{
    QList<MCMemberRow> rows;
    if (m_tel) {
        for (const CAASCallStatusPtr& status : m_tel->callerStatus()) {
            if (status) {
                rows.append(rowFor(status));
            }
        }
    }
    m_model->setRows(std::move(rows));
}

// Counts the session's entries and not the model's rows, so it may be called before or after a
// reload.
void MCMemberListView::updateCountLabel()
{
    m_labCount->setText(QStringLiteral("%1: (%2)")
                            .arg(QCoreApplication::translate("MCMemberListView", "此会议中的人数"))
                            .arg(m_tel ? m_tel->callerStatus().size() : 0));
}

CAASCallStatusPtr MCMemberListView::statusAt(int row) const
{
    // The participant as shown: a row outside the list (or one removed since) is nobody.
    const QList<MCMemberRow>& rows = m_model->rows();
    return row >= 0 && row < rows.size() ? rows.at(row).status : nullptr;
}

// The entries are worked out from the participant's state at the time of the call, which may be
// newer than the state text the row was painted with.
QList<MCMemberListView::MenuEntry> MCMemberListView::menuEntries(int row) const
{
    const CAASCallStatusPtr status = statusAt(row);
    return status ? entriesFor(status) : QList<MenuEntry> {};
}

QStringList MCMemberListView::menuTitles(int row) const
{
    QStringList titles;
    for (const MenuEntry& entry : menuEntries(row)) {
        titles.append(entry.title);
    }
    return titles;
}

// Compares translated titles and runs the first match. True means that the entry was found and
// started, not that the action succeeded. The participant is held by a shared pointer, so it
// survives a reload that the action sets off.
bool MCMemberListView::triggerMenu(int row, const QString& title)
{
    const CAASCallStatusPtr status = statusAt(row);
    for (const MenuEntry& entry : menuEntries(row)) {
        if (entry.title == title) {
            runAction(entry.action, status);
            return true;
        }
    }
    return false;
}

void MCMemberListView::showMenu(const QPoint& pos)
{
    // Below the last row indexAt() gives an invalid index with row -1, for which there are no
    // entries, and no menu opens.
    const int row = m_tableView->indexAt(pos).row();
    const QList<MenuEntry> entries = menuEntries(row);
    if (entries.isEmpty()) {
        return;
    }
    // The participant is fixed before the menu opens. exec() runs an event loop in which a
    // notification can reload the list, so a row number looked up after the click could name
    // someone else.
    const CAASCallStatusPtr status = statusAt(row);
    QMenu menu(this);
    for (const MenuEntry& entry : entries) {
        const int action = entry.action;
        menu.addAction(entry.title, this, [this, action, status] { runAction(action, status); });
    }
    menu.exec(m_tableView->viewport()->mapToGlobal(pos));
}
