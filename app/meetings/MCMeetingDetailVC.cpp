/*
 * Draws a side panel for one meeting and lets the user answer the invitation, decide on an
 * approval or ring the attendees. rowKind decides what form a row takes; rowHeight, rowText and
 * makeRow follow it, and reloadData rebuilds the rows from m_meeting. An answer or decision goes
 * out through MeetingBiz, and on success refetchMeeting replaces m_meeting and rebuilds. Closing
 * is done by posting a notification that the panel itself observes, so it can disappear while a
 * request is running; the request callbacks therefore hold a QPointer and test it first.
 */
#include "meetings/MCMeetingDetailVC.h"

#include "booking/ClockTime.h"
#include "meetings/MCMeetingMemberGrid.h"
#include "meetings/MeetingBiz.h"
#include "meetings/MeetingWindow.h"
#include "shell/AppNotifications.h"
#include "shell/HelperClient.h"
#include "shell/UICommon.h"

#include <CLNAgora/CLNTelBiz.h>
#include <CLNCommon/CLNCommonConfig.h>
#include <CLNContact/C2Biz.h>
#include <CLNContact/EmployEntity.h>
#include <platform/Json.h>
#include <platform/Logger.h>
#include <platform/NotificationCenter.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// A hidden row keeps its slot, so a row number indexes m_rowViews directly. makeRow floors this
// value to a height of 0.
constexpr double kHiddenHeight = 0.0001;
constexpr int kKeyValueHeight = 40;
constexpr int kPanelHeight = 120;
// Used both to build a grid and to compute its height; the two must agree or chips are cut off.
constexpr int kChipWidth = 80;
// Wrapping width for measuring the list of all replies, the one row whose height comes from its
// text in rowHeight.
constexpr int kTextWidth = 230;

// One handler shared by all panels, created on first use and empty until setShowTelWindow fills
// it.
std::function<void(const CAASTelPtr&)>& telWindow()
{
    static std::function<void(const CAASTelPtr&)> show;
    return show;
}

// Sizes are given in screen points, one pixel each here, so texts keep the panel's proportions.
QFont systemFont(double size)
{
    QFont font;
    font.setPixelSize(qRound(size));
    return font;
}

// A time in an hour the clocks repeat names its pass, as the booking tab does.
QString dateText(const QDateTime& date)
{
    // An invalid time gives an empty text, so the row then shows its key alone.
    return date.isValid() ? meetings::interfaceLocale().toString(date.toLocalTime(), QStringLiteral("yyyy-MM-dd ddd HH:mm"))
            + booking::repeatedHourMark(date)
                          : QString();
}

int replyStatus(const QVariantMap& row)
{
    // The fallback is -1, the value both reply texts show as not yet answered, so an unreadable
    // status never passes for 0, which means attending.
    return corvanel::json::toInt(corvanel::objectForKeyNullSafe(row, QStringLiteral("status")), -1);
}

QString replyUser(const QVariantMap& row)
{
    // A null id becomes an empty string, which ownReplyText can never match to the current user.
    const QVariant value = corvanel::objectForKeyNullSafe(row, QStringLiteral("userId"));
    return corvanel::json::isNull(value) ? QString() : corvanel::json::toString(value);
}

// The background is a hex colour without its "#", because the style template adds it; for the
// pressed shade mid(1) strips the "#" that name() puts in front. The size goes through systemFont
// and so counts in pixels.
void styleButton(QPushButton* button, const QString& background, int radius, double pointSize)
{
    button->setCursor(Qt::PointingHandCursor);
    button->setFont(systemFont(pointSize));
    button->setStyleSheet(QStringLiteral("QPushButton { background: #%1; color: white; border: none; border-radius: %2px; }"
                                         "QPushButton:pressed { background: #%3; }")
                              .arg(background)
                              .arg(radius)
                              .arg(UICommon::colorWithHex(background).darker(115).name().mid(1)));
}

} // namespace

// ---- status badge -------------------------------------------------------------------------------

MCMeetingStateView::MCMeetingStateView(QWidget* parent)
    : QWidget(parent)
{
}

// Colour and text are read from the meeting at paint time; this call just stores the pointer and
// schedules the repaint.
void MCMeetingStateView::setMeeting(const MeetingEntityPtr& meeting)
{
    m_meeting = meeting;
    update();
}

void MCMeetingStateView::paintEvent(QPaintEvent*)
{
    if (!m_meeting) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 2, 2);
    painter.fillPath(path, m_meeting->colorForStatus());
    const QFont font = systemFont(11);
    const QString text = m_meeting->textForStatus();
    // The text is measured first so that it can be centred by hand: in a badge 60 wide, a text 33
    // wide starts at (60 - 33) / 2 = 13.5.
    const QSizeF measured = UICommon::text(text, QSizeF(size()), font);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QRectF((width() - measured.width()) / 2, (height() - measured.height()) / 2, measured.width(),
                         measured.height()),
        Qt::AlignCenter, text);
}

// ---- panel --------------------------------------------------------------------------------------

MCMeetingDetailVC* MCMeetingDetailVC::showWithMeeting(const MeetingEntityPtr& meeting, bool audit, QWidget* parent)
{
    // The constructor dereferences the meeting in its initialiser list, so a null one has to be
    // turned away before it runs. Callers must be ready for a null result.
    if (!meeting) {
        return nullptr;
    }
    return new MCMeetingDetailVC(meeting, audit, parent);
}

// Replaces the handler for every panel, open ones included, since startTel looks it up when the
// call has started. An empty function brings back the plain log line.
void MCMeetingDetailVC::setShowTelWindow(std::function<void(const CAASTelPtr&)> show)
{
    telWindow() = std::move(show);
}

// m_detailMode is settled here once: 1 for the host or creator, who sees everybody's replies and
// the call bar, 0 for others, who may see their own reply. refetchMeeting does not work it out
// again. The meeting must not be null.
MCMeetingDetailVC::MCMeetingDetailVC(const MeetingEntityPtr& meeting, bool audit, QWidget* parent)
    : QWidget(parent)
    , m_meeting(meeting)
    , m_audit(audit)
    , m_detailMode(meeting->isCurrentUserIsHostOrCreator() ? 1 : 0)
{
    setObjectName(QStringLiteral("MCMeetingDetailVC"));
    setFixedWidth(kWidth);
    auto* layout = new QVBoxLayout(this);
    // The left margin of 1 keeps the children off the border line that paintEvent draws at x = 0.
    layout->setContentsMargins(1, 0, 0, 0);
    layout->setSpacing(0);

    auto* header = new QWidget(this);
    header->setFixedHeight(44);
    auto* headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(15, 0, 8, 0);
    auto* title = new QLabel(tr("会议详情"), header);
    title->setFont(systemFont(15));
    m_btnClose = new QPushButton(QStringLiteral("×"), header);
    m_btnClose->setObjectName(QStringLiteral("btnClose"));
    m_btnClose->setToolTip(tr("关闭"));
    m_btnClose->setFlat(true);
    m_btnClose->setFixedSize(28, 28);
    m_btnClose->setCursor(Qt::PointingHandCursor);
    m_btnClose->setStyleSheet(QStringLiteral("QPushButton { border: none; color: #999999; font-size: 20px; }"
                                             "QPushButton:hover { color: #272727; }"));
    headerLayout->addWidget(title);
    headerLayout->addStretch();
    headerLayout->addWidget(m_btnClose);
    connect(m_btnClose, &QPushButton::clicked, this, &MCMeetingDetailVC::clickAtClose);
    layout->addWidget(header);

    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The scroll area and its table must not paint a background, or they would cover the
    // translucent white from paintEvent.
    m_scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    m_table = new QWidget(m_scroll);
    m_rows = new QVBoxLayout(m_table);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(0);
    // The stretch stays behind the rows, which reloadData inserts at 0 to RowCount - 1, and pushes
    // them to the top when they don't fill the panel.
    m_rows->addStretch();
    m_scroll->setWidget(m_table);
    m_scroll->viewport()->installEventFilter(this);
    layout->addWidget(m_scroll, 1);

    m_viewCreateTel = new QWidget(this);
    m_viewCreateTel->setObjectName(QStringLiteral("viewCreateTel"));
    m_viewCreateTel->setAutoFillBackground(true);
    QPalette barPalette = m_viewCreateTel->palette();
    barPalette.setColor(QPalette::Window, UICommon::colorWithHex(QStringLiteral("EDECEC")));
    m_viewCreateTel->setPalette(barPalette);
    m_viewCreateTel->setFixedHeight(60);
    auto* barLayout = new QHBoxLayout(m_viewCreateTel);
    barLayout->setContentsMargins(20, 12, 20, 12);
    m_btnCreateTel = new QPushButton(tr("一键呼叫全部参会人"), m_viewCreateTel);
    m_btnCreateTel->setObjectName(QStringLiteral("btnCreateTel"));
    styleButton(m_btnCreateTel, QStringLiteral("449306"), 6, 14);
    barLayout->addWidget(m_btnCreateTel);
    connect(m_btnCreateTel, &QPushButton::clicked, this, &MCMeetingDetailVC::_clickAtCreateTelMeeting);
    layout->addWidget(m_viewCreateTel);
    m_viewCreateTel->setVisible(m_detailMode == 1);

    // Whoever closes the panel (its own button, a tab or chat change, the mask, a started
    // conference) says so with this notification.
    corvanel::NotificationCenter::defaultCenter().observe(
        QString(kNotifyHomeNeedHideMeetingDetail), this, [this](const corvanel::Notification&) {
            // The notification can come from the panel's own close button while its click is still
            // being handled, so the panel is hidden at once but deleted only when control is back
            // in the event loop.
            hide();
            deleteLater();
        });
    reloadData();
}

void MCMeetingDetailVC::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // An opacity of 0.93 lets a little of what lies behind show through. The border line is drawn
    // second so that it stays on top.
    painter.fillRect(rect(), UICommon::colorWithHex(QStringLiteral("FFFFFF"), 0.93));
    painter.fillRect(QRect(0, 0, 1, height()), UICommon::colorWithHex(QStringLiteral("9DA6B7")));
}

void MCMeetingDetailVC::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Rebuilding on each show picks up changes made to the meeting object while the panel was
    // hidden.
    reloadData();
}

void MCMeetingDetailVC::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    updateGridHeights();
}

bool MCMeetingDetailVC::eventFilter(QObject* watched, QEvent* event)
{
    // The grids' lines follow the table's width, known once the scroll area is laid out.
    if (m_scroll && watched == m_scroll->viewport() && event->type() == QEvent::Resize) {
        updateGridHeights();
    }
    return QWidget::eventFilter(watched, event);
}

void MCMeetingDetailVC::updateGridHeights()
{
    // Only the grids depend on the width here: a narrower table holds fewer chips per line and
    // needs more lines. value(row) gives null while no rows exist, so a resize before the first
    // reloadData does nothing.
    for (int row : { int(RowInnerMembers), int(RowOutterMembers) }) {
        if (QWidget* view = m_rowViews.value(row)) {
            view->setFixedHeight(int(std::floor(rowHeight(row))));
        }
    }
}

double MCMeetingDetailVC::tableWidth() const
{
    // Before the first layout the viewport may have no width; the panel's fixed width then stands
    // in, so that grid heights can be computed at all.
    const int width = m_scroll ? m_scroll->viewport()->width() : 0;
    return width > 0 ? width : kWidth;
}

// ---- rows ---------------------------------------------------------------------------------------

MCMeetingDetailVC::RowKind MCMeetingDetailVC::rowKind(int row) const
{
    // The one place that decides a row's form. A new kind needs a branch in rowHeight and makeRow
    // as well, and rowText answers only for KeyValue.
    switch (row) {
    case RowOwnReply:
        // The host or creator never gets this row, nor does anyone when the meeting asks for no
        // confirmation. Otherwise the buttons show while answering is allowed, and afterwards the
        // answer as text.
        if (m_detailMode == 1 || !m_meeting->isNeedConfirm()) {
            return RowKind::Hidden;
        }
        return m_meeting->allowConfirm() ? RowKind::ReplyPanel : RowKind::KeyValue;
    case RowAudit:
        // Tested before m_audit, so status 4 shows the refusal text even in a panel opened for
        // auditing.
        if (m_meeting->status() == 4) {
            return RowKind::KeyValue;
        }
        return m_audit ? RowKind::AuditPanel : RowKind::Hidden;
    case RowInnerMembers:
    case RowOutterMembers:
        return RowKind::Grid;
    case RowAllReplies:
        return m_detailMode == 1 ? RowKind::KeyValue : RowKind::Hidden;
    case RowBottomSpace:
        return RowKind::Space;
    default:
        // The remaining rows are plain key and value lines; a number outside the enum counts as
        // hidden instead of being an error.
        return row >= 0 && row < RowCount ? RowKind::KeyValue : RowKind::Hidden;
    }
}

double MCMeetingDetailVC::rowHeight(int row) const
{
    switch (rowKind(row)) {
    case RowKind::Hidden:
        return kHiddenHeight;
    case RowKind::ReplyPanel:
    case RowKind::AuditPanel:
        return kPanelHeight;
    case RowKind::Space:
        return 60;
    case RowKind::Grid:
        // The height follows from the number of attendees and the present table width, so it has
        // to be asked for again whenever either changes.
        return MCMeetingMemberGrid::gridHeight(row == RowInnerMembers ? m_meeting->members().size()
                                                                      : m_meeting->inviters().size(),
            kChipWidth, tableWidth());
    case RowKind::KeyValue:
        break;
    }
    if (row == RowAllReplies) {
        // The height limit of 1e6 is practically none, so the wrapped text is measured in full. A
        // text 90 high gives max(40, 90 + 30) = 120; one of 10 or less stays at 40.
        const QSizeF size = UICommon::text(rowText(row), QSizeF(kTextWidth, 1e6), systemFont(15));
        return std::max<double>(kKeyValueHeight, size.height() + 30);
    }
    return kKeyValueHeight;
}

QString MCMeetingDetailVC::rowText(int row) const
{
    // Panels, grids, spacers and hidden rows have no text, so callers can ask for any row number.
    if (rowKind(row) != RowKind::KeyValue) {
        return {};
    }
    // The title rows say "无" when there is nobody to list; otherwise the value stays empty and the
    // grid row below shows the names. Each key ends in ": ", which makeRow relies on to split the
    // text.
    const auto none = [](bool empty) { return empty ? tr("无") : QString(); };
    switch (row) {
    case RowOwnReply:
        return tr("会议回执: ") + ownReplyText();
    case RowAudit:
        return tr("会议审批结果: ") + tr("不同意");
    case RowRooms:
        return tr("会议地点: ") + m_meeting->meetingRoomNames();
    case RowBegin:
        return tr("开始时间: ") + dateText(m_meeting->beginTime());
    case RowEnd:
        return tr("结束时间: ") + dateText(m_meeting->endTime());
    case RowSubject:
        return tr("会议主题: ") + m_meeting->meetingName();
    case RowHost: {
        // A meeting may come without a host; the row then shows its key alone.
        const EmployEntityPtr host = m_meeting->host();
        return tr("会议主持: ") + (host ? host->name() : QString());
    }
    case RowInnerTitle:
        return tr("企业内参会人: ") + none(m_meeting->members().isEmpty());
    case RowOutterTitle:
        return tr("企业外参会人: ") + none(m_meeting->inviters().isEmpty());
    case RowAllReplies:
        return tr("会议回执: ") + _allReceiptString();
    default:
        return {};
    }
}

QString MCMeetingDetailVC::ownReplyText() const
{
    const QString me = CLNCommonConfig::currentUserId();
    for (const QVariant& item : m_meeting->confirms()) {
        const QVariantMap row = item.toMap();
        // The test for an empty id matters: without it, a reply carrying no user would be taken
        // for the current user's own when no id is known. The first matching reply decides, and
        // any status but 0 and -1 reads as a refusal.
        if (!me.isEmpty() && replyUser(row) == me) {
            switch (replyStatus(row)) {
            case 0:
                return tr("同意参加");
            case -1:
                return tr("尚未回执");
            default:
                return tr("拒绝参加");
            }
        }
    }
    // Not among the replies: nothing was answered.
    return tr("尚未回执");
}

QString MCMeetingDetailVC::_allReceiptString() const
{
    const QVariantList confirms = m_meeting->confirms();
    if (confirms.isEmpty()) {
        return tr("无");
    }
    // Every reply adds two line breaks, then "name: answer", so the first name already starts
    // below the key. A status other than 0, 1 and -1 leaves the answer blank but still lists the
    // name.
    QString text;
    for (const QVariant& item : confirms) {
        const QVariantMap row = item.toMap();
        QString reply;
        switch (replyStatus(row)) {
        case 0:
            reply = tr("同意参加");
            break;
        case 1:
            reply = tr("拒绝参加");
            break;
        case -1:
            reply = tr("尚未回执");
            break;
        default:
            break;
        }
        text += QStringLiteral("\n\n%1: %2").arg(C2Biz::findEmployByIdNullSafe(replyUser(row))->name(), reply);
    }
    return text;
}

// Both panels use the same two button names, so the search is confined to the given row's widget.
// The result is null for a row without buttons or a number out of range.
QPushButton* MCMeetingDetailVC::rowButton(int row, bool positive) const
{
    QWidget* view = m_rowViews.value(row);
    if (!view) {
        return nullptr;
    }
    return view->findChild<QPushButton*>(positive ? QStringLiteral("btnPositive") : QStringLiteral("btnNegative"));
}

void MCMeetingDetailVC::reloadData()
{
    // The remarks typed so far survive the rebuilt rows.
    const QString remark = m_txtRemark ? m_txtRemark->text() : QString();
    const QString auditRemark = m_txtAuditRemark ? m_txtAuditRemark->text() : QString();
    // Deletion waits for the event loop, so the old rows are still children of the table while the
    // new ones are built. Hiding them at once keeps them from taking up space in the meantime.
    for (QWidget* view : std::as_const(m_rowViews)) {
        view->hide();
        view->deleteLater();
    }
    m_rowViews.clear();
    for (int row = 0; row < RowCount; ++row) {
        QWidget* view = makeRow(row);
        // Inserting at the row number puts the new widget ahead of the stretch and of old rows
        // still awaiting deletion; appending would reverse that.
        m_rows->insertWidget(row, view);
        m_rowViews.append(view);
    }
    if (m_txtRemark) {
        m_txtRemark->setText(remark);
    }
    if (m_txtAuditRemark) {
        m_txtAuditRemark->setText(auditRemark);
    }
}

// Returns a widget for every kind, hidden ones too, because the position in m_rowViews must equal
// the row number. It also points the grid and remark members at the new widgets.
QWidget* MCMeetingDetailVC::makeRow(int row)
{
    const RowKind kind = rowKind(row);
    QWidget* view = nullptr;
    switch (kind) {
    case RowKind::ReplyPanel:
    case RowKind::AuditPanel:
        view = makePanelRow(kind == RowKind::ReplyPanel);
        break;
    case RowKind::Grid: {
        auto* grid = new MCMeetingMemberGrid(kChipWidth, m_table);
        QList<MeetingMemberRow> rows;
        if (row == RowInnerMembers) {
            for (const EmployEntityPtr& employ : m_meeting->members()) {
                rows.append(MCMeetingMemberModel::rowFor(employ));
            }
            m_innerGrid = grid;
        } else {
            for (const MCMeetingOutsideMemberPtr& member : m_meeting->inviters()) {
                rows.append(MCMeetingMemberModel::rowFor(member));
            }
            m_outterGrid = grid;
        }
        grid->memberModel()->setRows(rows);
        view = grid;
        break;
    }
    case RowKind::KeyValue: {
        auto* label = new QLabel(m_table);
        label->setFont(systemFont(15));
        label->setWordWrap(true);
        label->setTextFormat(Qt::RichText);
        label->setContentsMargins(15, 0, 15, 0);
        label->setAlignment(row == RowAllReplies ? Qt::AlignLeft | Qt::AlignTop : Qt::AlignLeft | Qt::AlignVCenter);
        const QString text = rowText(row);
        // Only the first ": " divides key from value, so later ones stay in the value: "会议主题: A:
        // B" becomes the key "会议主题: " and the value "A: B". The names in the list of replies
        // depend on this.
        const qsizetype colon = text.indexOf(QStringLiteral(": "));
        const QString key = colon < 0 ? text : text.left(colon + 2);
        const QString value = colon < 0 ? QString() : text.mid(colon + 2);
        QString html = QStringLiteral("<span style=\"color:#272727\">%1</span>").arg(key.toHtmlEscaped());
        if (!value.isEmpty()) {
            // Escaping comes first, so markup in a topic or name shows as text; the breaks are put
            // in afterwards, or they would be escaped too.
            html += QStringLiteral("<span style=\"color:#999999\">%1</span>")
                        .arg(value.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>")));
        }
        label->setText(html);
        label->setObjectName(QStringLiteral("row%1").arg(row));
        view = label;
        break;
    }
    case RowKind::Hidden:
    case RowKind::Space:
        view = new QWidget(m_table);
        break;
    }
    int height = int(std::floor(rowHeight(row)));
    // The label's own wrapped height plus 12 wins over rowHeight when larger: a text 60 high gets
    // 72 instead of 40. This is settled when the row is built; a later resize adjusts only the
    // grids.
    if (auto* label = qobject_cast<QLabel*>(view)) {
        // A long value wraps instead of being cut off.
        height = std::max(height, label->heightForWidth(int(tableWidth())) + 12);
    }
    view->setFixedHeight(height);
    view->setVisible(kind != RowKind::Hidden);
    return view;
}

// Builds either panel: true for the user's reply, false for the audit. The remark field is stored
// in the matching member because the click handlers read it only when the request is sent.
QWidget* MCMeetingDetailVC::makePanelRow(bool reply)
{
    auto* panel = new QWidget(m_table);
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(15, 12, 15, 12);
    layout->setSpacing(12);
    auto* remark = new QLineEdit(panel);
    remark->setObjectName(reply ? QStringLiteral("txtRemark") : QStringLiteral("txtAuditRemark"));
    remark->setPlaceholderText(tr("备注（选填）"));
    remark->setMinimumHeight(32);
    layout->addWidget(remark);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    auto* negative = new QPushButton(reply ? tr("不参加") : tr("不同意"), panel);
    negative->setObjectName(QStringLiteral("btnNegative"));
    styleButton(negative, QStringLiteral("9A9A9A"), 4, 13);
    negative->setMinimumHeight(32);
    auto* positive = new QPushButton(reply ? tr("参加") : tr("同意"), panel);
    positive->setObjectName(QStringLiteral("btnPositive"));
    styleButton(positive, QStringLiteral("449306"), 4, 13);
    positive->setMinimumHeight(32);
    buttons->addWidget(negative);
    buttons->addWidget(positive);
    layout->addLayout(buttons);
    if (reply) {
        m_txtRemark = remark;
        connect(positive, &QPushButton::clicked, this, &MCMeetingDetailVC::_clickAtReceiptAgree);
        connect(negative, &QPushButton::clicked, this, &MCMeetingDetailVC::_clickAtReceiptDeny);
    } else {
        m_txtAuditRemark = remark;
        connect(positive, &QPushButton::clicked, this, &MCMeetingDetailVC::_clickAtAuditAgree);
        connect(negative, &QPushButton::clicked, this, &MCMeetingDetailVC::_clickAtAuditDeny);
    }
    return panel;
}

// ---- actions ------------------------------------------------------------------------------------

void MCMeetingDetailVC::clickAtClose()
{
    // The panel is not closed directly: the observer set up in the constructor hides and deletes
    // it, the same way as for any other sender of this notification.
    corvanel::NotificationCenter::defaultCenter().post(QString(kNotifyHomeNeedHideMeetingDetail));
}

// Sends the answer with the typed remark. On success the loading sign stays up, and refetchMeeting
// takes it down once the new state has arrived.
void MCMeetingDetailVC::_meetingReceipt(bool attend)
{
    UICommon::showLoading(tr("回执中"), this);
    QPointer<MCMeetingDetailVC> self(this);
    MeetingBiz::meetingJoinConfirm(attend, m_meeting->meetingId(), m_txtRemark ? m_txtRemark->text() : QString(),
        [self](const CLNRequestTaskPtr&, const QVariant& reply) {
            if (!self) {
                return;
            }
            // Despite its name, a true result is handled as a failure here and in the other
            // callbacks. The panel and the typed remark stay, so the user can try again.
            if (HelperClient::checkErrorAbsent(reply)) {
                UICommon::hideLoadingInView(self);
                UICommon::showError(tr("回执失败"), self);
                return;
            }
            self->refetchMeeting();
        });
}

// Works like _meetingReceipt, but on success also ends audit mode before the meeting is fetched
// again.
void MCMeetingDetailVC::_meetingAudit(bool approve)
{
    UICommon::showLoading(tr("提交数据"), this);
    QPointer<MCMeetingDetailVC> self(this);
    MeetingBiz::meetingAudit(approve, m_meeting->meetingId(),
        m_txtAuditRemark ? m_txtAuditRemark->text() : QString(),
        [self](const CLNRequestTaskPtr&, const QVariant& reply) {
            if (!self) {
                return;
            }
            if (HelperClient::checkErrorAbsent(reply)) {
                UICommon::hideLoadingInView(self);
                UICommon::showError(tr("审核失败"), self);
                return;
            }
            // Decided: the panel's buttons go, a second decision would only fail.
            self->m_audit = false;
            // Rebuilding before the fetch removes the buttons even if that fetch fails. The order
            // matters, as rowKind reads m_audit, which has just been cleared.
            self->reloadData();
            self->refetchMeeting();
        });
}

// Fetches the meeting again after a reply or decision. A failed fetch stays silent and keeps the
// meeting shown so far; the loading sign goes in both cases.
void MCMeetingDetailVC::refetchMeeting()
{
    QPointer<MCMeetingDetailVC> self(this);
    MeetingBiz::meetingFindById(m_meeting->meetingId(), [self](const CLNRequestTaskPtr&, const QVariant& reply) {
        if (!self) {
            return;
        }
        UICommon::hideLoadingInView(self);
        if (HelperClient::checkErrorAbsent(reply)) {
            return;
        }
        // The reply is turned into a new object, so whoever holds the previous one does not see
        // the change through it.
        self->m_meeting = MeetingEntity::meetingWithDictionary(
            corvanel::objectForKeyNullSafeDictionary(reply.toMap(), QStringLiteral("resObj")));
        // Audit mode outlasts the fetch only at status 5. It is only ever cleared here, never
        // switched on.
        if (self->m_meeting->status() != 5) {
            self->m_audit = false;
        }
        self->reloadData();
    });
}

// Collects whom to ring: host, members, then outside attendees. The list is mixed, with employees
// as EmployEntityPtr and outside attendees as the maps kept in the cache. That cache should be
// loaded first, as _clickAtCreateTelMeeting does, because attendees not found there or without a
// phone are left out.
QVariantList MCMeetingDetailVC::telCallees() const
{
    QVariantList callees;
    callees.append(QVariant::fromValue(m_meeting->host()));
    for (const EmployEntityPtr& member : m_meeting->members()) {
        callees.append(QVariant::fromValue(member));
    }
    for (const MCMeetingOutsideMemberPtr& inviter : m_meeting->inviters()) {
        if (!inviter) {
            continue;
        }
        const std::optional<QVariantMap> stored = MeetingBiz::findOutsideMemberFromCacheWithId(inviter->userId());
        if (stored && !stored->value(QStringLiteral("phone")).toString().isEmpty()) {
            callees.append(*stored);
        }
    }
    const QString me = CLNCommonConfig::currentUserId();
    // Drops null employees, including a missing host appended above, and the current user, who is
    // placing the call. Outside attendees are maps and pass untouched; with no current user id,
    // only the nulls go.
    callees.removeIf([&me](const QVariant& item) {
        if (item.metaType() != QMetaType::fromType<EmployEntityPtr>()) {
            return false;
        }
        const EmployEntityPtr employ = item.value<EmployEntityPtr>();
        return !employ || (!me.isEmpty() && employ->employId() == me);
    });
    return callees;
}

void MCMeetingDetailVC::_clickAtCreateTelMeeting()
{
    UICommon::showLoading(tr("准备发起呼叫……"), this);
    // The meeting names its outside attendees without their numbers: load the kept list first,
    // so they are rung too.
    QPointer<MCMeetingDetailVC> self(this);
    // The list handed back is ignored, since telCallees looks each attendee up in the cache. The
    // loading sign stays on until the call attempt in startTel reports back.
    MeetingBiz::getAllOutsideMembers([self](const QList<MCMeetingOutsideMemberPtr>&) {
        if (self) {
            self->startTel();
        }
    });
}

void MCMeetingDetailVC::startTel()
{
    QPointer<MCMeetingDetailVC> self(this);
    // Unlike the other callbacks, this one carries on when the panel is gone: a conference that
    // has started still needs its window. Only the loading sign and the error message depend on
    // the panel.
    CLNTelBiz::startCallMixed(
        telCallees(), kCAASCallTypeTel, [self](bool ok, const QString& text, const CAASTelPtr& tel) {
            if (self) {
                UICommon::hideLoadingInView(self);
            }
            if (!ok) {
                if (self) {
                    UICommon::showError(text, self);
                }
                return;
            }
            // The panel is told to close before the conference window opens; nothing after this
            // point uses it.
            corvanel::NotificationCenter::defaultCenter().post(QString(kNotifyHomeNeedHideMeetingDetail));
            if (telWindow()) {
                telWindow()(tel);
            } else {
                corvanel::Logger::instance().diagnostic(
                    QStringLiteral("MCMeetingDetailVC: conference started, no conference window plugged in"));
            }
        });
}
