/*
 * Shows the classic meetings and turns clicks on them into server calls, notifications and
 * windows. The switch posts a load request, the list observes it, asks MeetingBiz for the meetings
 * and hands the reply to the model as ready-to-draw rows. The delegate paints these rows and finds
 * the clicked button from the same geometry, then signals the row number to the list. Row numbers
 * and pointers hold until the model is refilled, so the cancel alert keeps the meeting id. The
 * list must exist before the switch is first shown, as that posts the first load.
 */
#include "meetings/MCMeetingListVC.h"

#include "booking/ClockTime.h"
#include "meetings/MCCreateMeetingWC.h"
#include "meetings/MCMeetingSelectWC.h"
#include "meetings/MeetingBiz.h"
#include "shell/AppNotifications.h"
#include "shell/HelperClient.h"
#include "shell/MCHomeWC.h"
#include "shell/UICommon.h"

#include <CLNCommon/DateUtil.h>
#include <CLNContact/EmployEntity.h>
#include <platform/Json.h>
#include <platform/NotificationCenter.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int kMargin = 15;
constexpr int kButtonWidth = 60;
constexpr int kButtonHeight = 24;
constexpr int kButtonGap = 6;
const QSize kBadgeSize(52, 18);

QColor hex(const char* text)
{
    return UICommon::colorWithHex(QString::fromLatin1(text));
}

void post(const QLatin1String& name, const QVariantMap& info = {})
{
    corvanel::NotificationCenter::defaultCenter().post(QString(name), info);
}

// The titles are translated in the context of MCMeetingListVC, like the other texts of the rows.
// None leaves the switch and gets an empty title.
QString buttonTitle(MCMeetingTableCellDelegate::Button button)
{
    switch (button) {
    case MCMeetingTableCellDelegate::Button::Detail:
        return MCMeetingListVC::tr("详情");
    case MCMeetingTableCellDelegate::Button::Edit:
        return MCMeetingListVC::tr("修改");
    case MCMeetingTableCellDelegate::Button::Cancel:
        return MCMeetingListVC::tr("取消会议");
    case MCMeetingTableCellDelegate::Button::None:
        break;
    }
    return {};
}

} // namespace

// ---- model --------------------------------------------------------------------------------------

MCMeetingListModel::MCMeetingListModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

// Takes a snapshot of the meeting's texts, colour and edit right, so painting does not ask the
// entity again. The meeting must not be null; setMeetings filters nulls out before it calls this.
// The row starts with cancelling false.
MeetingListRow MCMeetingListModel::rowFor(const MeetingEntityPtr& meeting)
{
    MeetingListRow row;
    row.meeting = meeting;
    row.meetingId = meeting->meetingId();
    row.title = meeting->meetingName().isNull() ? QStringLiteral("") : meeting->meetingName();
    const EmployEntityPtr host = meeting->host();
    // The two-argument arg() fills both places in one pass, so a "%1" inside a name stays as text.
    // A meeting without a host keeps the label with nothing behind it.
    row.host = QStringLiteral("%1: %2").arg(MCMeetingListVC::tr("主持人"), host ? host->name() : QString());
    row.room = QStringLiteral("%1: %2").arg(MCMeetingListVC::tr("地点"), meeting->meetingRoomNames());
    row.time = DateUtil::date2str_TimestampWithWeek(meeting->beginTime()) + booking::repeatedHourMark(meeting->beginTime());
    row.statusText = meeting->textForStatus();
    row.statusColor = meeting->colorForStatus();
    row.allowEdit = meeting->allowEdit();
    return row;
}

// Replaces the rows with the smallest set of model signals: a full swap when the list turns from
// empty to filled or back, otherwise an update in place plus an insert or removal at the end. Rows
// are matched by position, not by meeting.
void MCMeetingListModel::setMeetings(const QList<MeetingEntityPtr>& meetings)
{
    QList<MeetingListRow> rows;
    for (const MeetingEntityPtr& meeting : meetings) {
        if (meeting) {
            rows.append(rowFor(meeting));
        }
    }
    // Row 0 stands for "no data" while the list is empty: it goes before the first meeting
    // comes and comes back after the last one went.
    if (m_rows.isEmpty() != rows.isEmpty()) {
        // Must be read before the rows are cleared, as it counts what the view shows now. From
        // empty to three meetings it is 1 and row 0 is removed; from three meetings to none it is
        // 3 and rows 0 to 2 are removed.
        const int oldCount = rowCount();
        beginRemoveRows({}, 0, oldCount - 1);
        m_rows.clear();
        // Without this flag rowCount() would say 1 for the cleared list, while the view has just
        // been told that no rows remain. With it the count is 0 until the insert is done.
        m_placeholderHidden = true;
        endRemoveRows();
        // At least one row comes back: three meetings insert rows 0 to 2, an empty list inserts
        // row 0 for the "no data" text.
        const int newCount = int(qMax<qsizetype>(1, rows.size()));
        beginInsertRows({}, 0, newCount - 1);
        m_rows = rows;
        m_placeholderHidden = false;
        endInsertRows();
        return;
    }
    // Both lists are empty here, since a difference was handled above; the "no data" row is
    // already in place.
    if (rows.isEmpty()) {
        return;
    }
    // The overlap is overwritten and the rest adjusted at the end. From 5 rows to 3, rows 0 to 2
    // are rewritten and rows 3 and 4 removed; from 3 to 5, rows 0 to 2 are rewritten and rows 3
    // and 4 inserted. Overwriting also drops a cancelling mark.
    const qsizetype common = qMin(m_rows.size(), rows.size());
    for (qsizetype i = 0; i < common; ++i) {
        m_rows[i] = rows.at(i);
    }
    if (common > 0) {
        emit dataChanged(index(0), index(int(common - 1)));
    }
    if (rows.size() > m_rows.size()) {
        beginInsertRows({}, int(m_rows.size()), int(rows.size() - 1));
        m_rows.append(rows.mid(m_rows.size()));
        endInsertRows();
    } else if (rows.size() < m_rows.size()) {
        beginRemoveRows({}, int(rows.size()), int(m_rows.size() - 1));
        m_rows.resize(rows.size());
        endRemoveRows();
    }
}

// Null for a number out of range and so for the "no data" row too, which has no entry in m_rows;
// callers use that to tell it from a meeting. The pointer leads into m_rows, so don't keep it
// across a change of the rows.
const MeetingListRow* MCMeetingListModel::rowAt(int row) const
{
    return row >= 0 && row < m_rows.size() ? &m_rows.at(row) : nullptr;
}

// Hides the row's buttons by way of the delegate's buttons(). Nothing here takes the mark back; it
// goes when setMeetings writes fresh rows.
void MCMeetingListModel::setCancelling(int row)
{
    if (row >= 0 && row < m_rows.size()) {
        m_rows[row].cancelling = true;
        emit dataChanged(index(row), index(row));
    }
}

// The list is flat, so a valid parent has no children. At the top level an empty list counts as
// one row, except in the middle of a swap in setMeetings.
int MCMeetingListModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid()) {
        return 0;
    }
    return m_rows.isEmpty() ? (m_placeholderHidden ? 0 : 1) : int(m_rows.size());
}

// Gives the title, the height and the "no data" mark; the other fields of a row reach the delegate
// through rowAt(), not through roles.
QVariant MCMeetingListModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
        return {};
    }
    const MeetingListRow* row = rowAt(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return row ? row->title : MCMeetingListVC::tr("暂无会议");
    case Qt::SizeHintRole:
        // The width is left at 0 because the delegate's sizeHint takes the height from here and
        // sets the width itself.
        return QSize(0, row ? kMeetingHeight : kNoDataHeight);
    case kNoDataRole:
        return row == nullptr;
    default:
        return {};
    }
}

Qt::ItemFlags MCMeetingListModel::flags(const QModelIndex& index) const
{
    // Rows cannot be selected; their buttons act.
    return index.isValid() ? Qt::ItemIsEnabled : Qt::NoItemFlags;
}

// ---- delegate -----------------------------------------------------------------------------------

MCMeetingTableCellDelegate::MCMeetingTableCellDelegate(QObject* parent)
    : QStyledItemDelegate(parent)
{
}

// Used for drawing the title and for measuring it in badgeRect. Both need the same font, or the
// badge would no longer sit at the end of the text.
QFont MCMeetingTableCellDelegate::titleFont()
{
    QFont font;
    font.setPixelSize(15);
    return font;
}

// Keeps room for the badge behind the longest title. In a cell 300 wide at x 0 the title starts at
// 15 and is 300 - 30 - 52 - 10 = 208 wide; a badge behind a full title then starts at 233 and ends
// at the right margin, 285.
QRect MCMeetingTableCellDelegate::titleRect(const QRect& cell)
{
    return { cell.left() + kMargin, cell.top() + 12, cell.width() - 2 * kMargin - kBadgeSize.width() - 10, 22 };
}

QRect MCMeetingTableCellDelegate::badgeRect(const QRect& cell, const QString& title)
{
    const QRect label = titleRect(cell);
    // The huge height leaves the text unbounded downwards, as just its width counts. A text 80
    // wide in a cell at x 0 puts the badge at 80 + 15 + 10 = 105.
    const QSizeF text = UICommon::text(title, QSizeF(label.width(), 1e6), titleFont());
    return { int(text.width() + label.x() + 10), label.top() + 2, kBadgeSize.width(), kBadgeSize.height() };
}

// Serves both paint() and editorEvent(), so the places that react to a click are those that were
// drawn. An editable row shows all three buttons, or none while it is being cancelled; another row
// shows just the detail button.
QList<QPair<MCMeetingTableCellDelegate::Button, QRect>> MCMeetingTableCellDelegate::buttons(
    const QRect& cell, const MeetingListRow& row)
{
    QList<Button> shown;
    if (row.allowEdit) {
        if (!row.cancelling) {
            shown = { Button::Detail, Button::Edit, Button::Cancel };
        }
    } else {
        shown = { Button::Detail };
    }
    QList<QPair<Button, QRect>> placed;
    int right = cell.right() - kMargin;
    // In a cell 130 high at y 0 the bottom is 129, so the buttons start at 95, right below the
    // third detail line, which ends at 93.
    const int top = cell.bottom() - 10 - kButtonHeight;
    // Places the buttons from the right edge leftwards, and prepend restores the reading order. In
    // a cell 300 wide at x 0, right starts at 284: Cancel, 72 wide, covers 213 to 284, Edit 147 to
    // 206 and Detail 81 to 140. The + 1 is there because QRect::right() is the last pixel inside.
    for (auto it = shown.crbegin(); it != shown.crend(); ++it) {
        const int width = *it == Button::Cancel ? kButtonWidth + 12 : kButtonWidth;
        placed.prepend({ *it, QRect(right - width + 1, top, width, kButtonHeight) });
        right -= width + kButtonGap;
    }
    return placed;
}

void MCMeetingTableCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QRect cell = option.rect;
    // The view uses one painter for its rows, so the pen, brush, font and render hint changed
    // below must be restored on both ways out.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->fillRect(cell, Qt::white);
    const auto* model = qobject_cast<const MCMeetingListModel*>(index.model());
    const MeetingListRow* row = model ? model->rowAt(index.row()) : nullptr;
    // No row means the "no data" entry, or a model of another class such as a proxy; both are
    // drawn as the centred display text.
    if (!row) {
        painter->setPen(hex("999999"));
        painter->drawText(cell, Qt::AlignCenter, index.data().toString());
        painter->restore();
        return;
    }
    painter->setFont(titleFont());
    painter->setPen(hex("272727"));
    const QRect title = titleRect(cell);
    painter->drawText(title, Qt::AlignLeft | Qt::AlignVCenter,
        QFontMetrics(titleFont()).elidedText(row->title, Qt::ElideRight, title.width()));

    const QRect badge = badgeRect(cell, row->title);
    QPainterPath path;
    path.addRoundedRect(QRectF(badge), 2, 2);
    painter->fillPath(path, row->statusColor);
    QFont small;
    small.setPixelSize(11);
    painter->setFont(small);
    painter->setPen(Qt::white);
    painter->drawText(badge, Qt::AlignCenter, row->statusText);

    QFont detail;
    detail.setPixelSize(12);
    painter->setFont(detail);
    painter->setPen(hex("666666"));
    const QFontMetrics metrics(detail);
    int y = cell.top() + 40;
    // The three lines start 40, 58 and 76 below the top of the cell, and each is cut with an
    // ellipsis on its own.
    for (const QString& text : { row->host, row->room, row->time }) {
        const QRect line(cell.left() + kMargin, y, cell.width() - 2 * kMargin, 18);
        painter->drawText(line, Qt::AlignLeft | Qt::AlignVCenter, metrics.elidedText(text, Qt::ElideRight, line.width()));
        y += 18;
    }

    for (const auto& [button, rect] : buttons(cell, *row)) {
        QPainterPath frame;
        // Half a pixel inwards, so that the outline drawn around the path's edge stays inside the
        // button's rectangle. The pen below gets thinner with the screen scale: 0.5 wide at a
        // scale of 2.
        frame.addRoundedRect(QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
        painter->setPen(QPen(hex("9DA6B7"), 1.0 / UICommon::screenScale()));
        painter->setBrush(Qt::white);
        painter->drawPath(frame);
        painter->setPen(hex("272727"));
        painter->drawText(rect, Qt::AlignCenter, buttonTitle(button));
    }
    painter->fillRect(QRect(cell.left(), cell.bottom(), cell.width(), 1), hex("9DA6B7"));
    painter->restore();
}

// The height comes from the model, 130 for a meeting and 40 for "no data". The 240 stands in while
// the view has not given a width yet.
QSize MCMeetingTableCellDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QSize hint = index.data(Qt::SizeHintRole).toSize();
    return { option.rect.width() > 0 ? option.rect.width() : 240, hint.height() };
}

// The buttons are painted, not widgets, so the release of the left mouse button is compared with
// their rectangles here. A release beside them, or on the "no data" row, is reported as not
// handled.
bool MCMeetingTableCellDelegate::editorEvent(
    QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option, const QModelIndex& index)
{
    if (event->type() != QEvent::MouseButtonRelease) {
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    }
    const auto* listModel = qobject_cast<const MCMeetingListModel*>(model);
    const MeetingListRow* row = listModel ? listModel->rowAt(index.row()) : nullptr;
    const auto* mouse = static_cast<QMouseEvent*>(event);
    if (!row || mouse->button() != Qt::LeftButton) {
        return false;
    }
    for (const auto& [button, rect] : buttons(option.rect, *row)) {
        if (rect.contains(mouse->position().toPoint())) {
            // The row pointer is not used after the signal, so a slot may change the model.
            emit buttonClicked(index.row(), button);
            return true;
        }
    }
    return false;
}

// ---- list ---------------------------------------------------------------------------------------

MCMeetingListVC::MCMeetingListVC(QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* top = new QWidget(this);
    top->setAutoFillBackground(true);
    QPalette white = top->palette();
    white.setColor(QPalette::Window, Qt::white);
    top->setPalette(white);
    top->setFixedHeight(44);
    auto* topLayout = new QHBoxLayout(top);
    topLayout->setContentsMargins(kMargin, 0, 10, 0);
    m_labTitle = new QLabel(tr("当前会议"), top);
    m_labTitle->setFont(UICommon::getThinFont(15));
    m_btnCreate = new QPushButton(tr("预订会议"), top);
    m_btnCreate->setCursor(Qt::PointingHandCursor);
    topLayout->addWidget(m_labTitle);
    topLayout->addStretch();
    topLayout->addWidget(m_btnCreate);
    layout->addWidget(top);
    auto* viewLine = new QWidget(this);
    viewLine->setFixedHeight(1);
    viewLine->setAutoFillBackground(true);
    QPalette linePalette = viewLine->palette();
    linePalette.setColor(QPalette::Window, hex("9DA6B7"));
    viewLine->setPalette(linePalette);
    layout->addWidget(viewLine);

    m_model = new MCMeetingListModel(this);
    auto* delegate = new MCMeetingTableCellDelegate(this);
    m_tableView = new QListView(this);
    m_tableView->setModel(m_model);
    m_tableView->setItemDelegate(delegate);
    m_tableView->setSelectionMode(QAbstractItemView::NoSelection);
    m_tableView->setFrameShape(QFrame::NoFrame);
    m_tableView->setMouseTracking(true);
    m_tableView->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    layout->addWidget(m_tableView, 1);

    connect(m_btnCreate, &QPushButton::clicked, this, &MCMeetingListVC::clickAtCreateMeeting);
    // The delegate knows just row numbers; each handler looks its row up in the model again and
    // does nothing if it is gone.
    connect(delegate, &MCMeetingTableCellDelegate::buttonClicked, this,
        [this](int row, MCMeetingTableCellDelegate::Button button) {
            switch (button) {
            case MCMeetingTableCellDelegate::Button::Detail:
                clickAtDetail(row);
                break;
            case MCMeetingTableCellDelegate::Button::Edit:
                clickAtEdit(row);
                break;
            case MCMeetingTableCellDelegate::Button::Cancel:
                clickAtCancelMeeting(row);
                break;
            case MCMeetingTableCellDelegate::Button::None:
                break;
            }
        });

    // All loading goes through these three notifications. Mode 0 is the current meetings and mode
    // 1 the past ones; a changed meeting reloads whichever was asked for last.
    auto& center = corvanel::NotificationCenter::defaultCenter();
    center.observe(QString(kNotifyNeedLoadCurrentMeetings), this, [this](const corvanel::Notification&) { load(0); });
    center.observe(QString(kNotifyNeedLoadHistoryMeetings), this, [this](const corvanel::Notification&) { load(1); });
    center.observe(QString(kNotifyMeetingChangedAndNeedRefresh), this,
        [this](const corvanel::Notification&) { load(m_currentMode); });
}

// Mode and title change at once, while the old rows stay until a good reply comes. A failed load
// therefore leaves the previous rows standing.
void MCMeetingListVC::load(int mode)
{
    m_currentMode = mode;
    m_labTitle->setText(mode == 0 ? tr("当前会议") : tr("历史会议"));
    UICommon::showLoading(tr("加载会议信息……"), window());
    // A switch while a load is under way: only the last load's reply is shown.
    const quint64 serial = ++m_loadSerial;
    // The reply may come after the list was destroyed; the guarded pointer is then null and the
    // reply is dropped.
    QPointer<MCMeetingListVC> self(this);
    auto done = [self, serial](const CLNRequestTaskPtr&, const QVariant& reply) {
        if (!self) {
            return;
        }
        // Comes before the checks below, so that a failed reply takes the loading sign away too.
        UICommon::hideLoadingInView(self->window());
        // If the current meetings were asked for as load 4 and the past ones as load 5, the reply
        // to 4 ends here, whenever it comes. The serial is compared first, so an outdated reply
        // does not have its error handled either.
        if (serial != self->m_loadSerial || HelperClient::checkErrorAndProc(reply)) {
            return;
        }
        // The meetings lie two levels down in the reply, in "list" within "resObj".
        const QVariantMap payload = corvanel::objectForKeyNullSafeDictionary(reply.toMap(), QStringLiteral("resObj"));
        const QVariantList list = corvanel::objectForKeyNullSafeArray(payload, QStringLiteral("list"));
        self->m_model->setMeetings(MeetingBiz::meetingArrayToEntity(list));
    };
    if (mode == 0) {
        MeetingBiz::findMyNewMeetings(0, 200, done);
    } else {
        MeetingBiz::findMyHistoryMeetings(0, 200, done);
    }
}

void MCMeetingListVC::clickAtCreateMeeting()
{
    MCMeetingSelectWC::showSelect({}, [](bool ok, const QList<MeetingRoomEntityPtr>& rooms) {
        // Leaving the room selection, or confirming it without a room, opens no booking form.
        if (ok && !rooms.isEmpty()) {
            // The list refreshes through "notifyMeetingChangedAndNeedRefresh".
            MCCreateMeetingWC::createWithRooms(rooms, {});
        }
    });
}

// Asks the server for the meeting again instead of showing the row's own entity. The panel is
// opened by whoever observes the notification, so the reply needs nothing from this list and
// captures nothing.
void MCMeetingListVC::clickAtDetail(int row)
{
    const MeetingListRow* item = m_model->rowAt(row);
    if (!item) {
        return;
    }
    MeetingBiz::meetingFindById(item->meetingId, [](const CLNRequestTaskPtr&, const QVariant& reply) {
        if (HelperClient::checkErrorAbsent(reply)) {
            return;
        }
        const QVariantMap raw = corvanel::objectForKeyNullSafeDictionary(reply.toMap(), QStringLiteral("resObj"));
        post(kNotifyHomeNeedShowMeetingDetail,
            { { QString(kNotifyKeyMeeting), QVariant::fromValue(MeetingEntity::meetingWithDictionary(raw)) },
                { QString(kNotifyKeyAudit), 0 } });
    });
}

// Unlike the detail button, this hands over the entity kept from the last load, without asking the
// server first.
void MCMeetingListVC::clickAtEdit(int row)
{
    if (const MeetingListRow* item = m_model->rowAt(row)) {
        MCCreateMeetingWC::editWithMeeting(item->meeting, {});
    }
}

void MCMeetingListVC::clickAtCancelMeeting(int row)
{
    const MeetingListRow* item = m_model->rowAt(row);
    if (!item) {
        return;
    }
    // Copied now, because a reload while the alert is open would leave the item pointer dangling.
    const qint64 meetingId = item->meetingId;
    // The alert blocks the home window if there is one, otherwise the window this list is in.
    QWidget* host = MCHomeWC::homeWindow() ? static_cast<QWidget*>(MCHomeWC::homeWindow()) : window();
    auto* alert = new QMessageBox(QMessageBox::Warning, tr("操作确认"), tr("操作确认"), QMessageBox::NoButton, host);
    alert->setObjectName(QStringLiteral("cancelMeetingAlert"));
    alert->setInformativeText(tr("是否取消该会议？"));
    QPushButton* confirm = alert->addButton(tr("确定"), QMessageBox::AcceptRole);
    alert->addButton(tr("返回"), QMessageBox::RejectRole);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setWindowModality(Qt::WindowModal);
    QPointer<MCMeetingListVC> self(this);
    // Acts on the confirm button alone; going back leaves the row as it was. The alert opens
    // without blocking, so the list may be gone by then, hence the check of self.
    connect(alert, &QMessageBox::buttonClicked, this, [self, confirm, meetingId](QAbstractButton* clicked) {
        if (clicked != confirm || !self) {
            return;
        }
        // The row may have moved while the alert was open: find it by its meeting.
        const QList<MeetingListRow> rows = self->m_model->rows();
        // Runs over a copy of the rows, which setCancelling does not change. The request below is
        // sent even if a reload has taken the meeting out of the list.
        for (int i = 0; i < rows.size(); ++i) {
            if (rows.at(i).meetingId == meetingId) {
                self->m_model->setCancelling(i);
            }
        }
        MeetingBiz::meetingCancel(meetingId, [](const CLNRequestTaskPtr&, const QVariant& reply) {
            // A refusal is said, then the list shows what the server kept.
            HelperClient::checkErrorAndProc(reply);
            // The reload writes fresh rows with cancelling false, so a meeting the server refused
            // to cancel gets its buttons back. Going through the notification, the reply works
            // without a pointer to the list.
            post(kNotifyNeedLoadCurrentMeetings);
        });
    });
    alert->open();
}

// ---- switch -------------------------------------------------------------------------------------

MCMeetingTypeSelectVC::MCMeetingTypeSelectVC(QWidget* parent)
    : QWidget(parent)
{
    setAutoFillBackground(true);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(kMargin, 8, kMargin, 8);
    const QString style = QStringLiteral("QPushButton { text-align: left; border: none; color: black; padding: 6px 0; }"
                                         "QPushButton:checked { color: #1A85FF; }");
    m_btnCurrent = new QPushButton(tr("当前会议"), this);
    m_btnHistory = new QPushButton(tr("历史会议"), this);
    // The two buttons are checkable but not in an exclusive group, so the click handlers set both
    // states themselves.
    for (QPushButton* button : { m_btnCurrent, m_btnHistory }) {
        button->setCheckable(true);
        button->setFont(UICommon::getThinFont(15));
        button->setStyleSheet(style);
        button->setCursor(Qt::PointingHandCursor);
        layout->addWidget(button);
    }
    m_btnCurrent->setChecked(true);
    connect(m_btnCurrent, &QPushButton::clicked, this, &MCMeetingTypeSelectVC::clickAtCurrent);
    connect(m_btnHistory, &QPushButton::clicked, this, &MCMeetingTypeSelectVC::clickAtHistory);
}

void MCMeetingTypeSelectVC::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Showing the switch again later does not reload; the first show alone starts the load, since
    // the list's constructor does not.
    if (!m_viewDidAppearRunOnce) {
        m_viewDidAppearRunOnce = true;
        post(kNotifyNeedLoadCurrentMeetings);
    }
}

void MCMeetingTypeSelectVC::clickAtCurrent()
{
    // A click toggles a checkable button before this runs, so clicking the one already chosen
    // would switch it off; this puts the check back.
    m_btnCurrent->setChecked(true);
    m_btnHistory->setChecked(false);
    post(kNotifyNeedLoadCurrentMeetings);
    post(kNotifyHomeNeedHideMeetingDetail);
}

void MCMeetingTypeSelectVC::clickAtHistory()
{
    m_btnCurrent->setChecked(false);
    m_btnHistory->setChecked(true);
    post(kNotifyNeedLoadHistoryMeetings);
    // The open detail panel belongs to a meeting from the list being left, so it is closed with
    // the switch.
    post(kNotifyHomeNeedHideMeetingDetail);
}

// ---- home ---------------------------------------------------------------------------------------

MCMeetingHomeVC::MCMeetingHomeVC(QWidget* parent)
    : QSplitter(Qt::Horizontal, parent)
{
    auto* listPane = new QWidget(this);
    auto* layout = new QVBoxLayout(listPane);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The list registers its observers in its constructor, so it is ready for the load that the
    // switch posts when it is first shown. The layout below still puts the switch on top.
    m_list = new MCMeetingListVC(listPane);
    m_typeSelect = new MCMeetingTypeSelectVC(listPane);
    layout->addWidget(m_typeSelect);
    layout->addWidget(m_list, 1);
    listPane->setMinimumWidth(200);
    listPane->setMaximumWidth(300);
    addWidget(listPane);
    addWidget(new QWidget(this));
    // These calls address the panes by index, so both must have been added before. The list pane
    // cannot be dragged shut, and extra width goes to the empty pane, as the list stops at 300.
    setCollapsible(0, false);
    setStretchFactor(1, 1);
    setSizes({ 300, 600 });
}
