#include "booking-screens/AIMMeetingListTVC.h"

#include "booking-screens/AIMCardList.h"
#include "booking-screens/AIMMeetingDetailVC.h"
#include "booking-screens/AIMNavigation.h"
#include "booking-screens/AIMTimeUtil.h"
#include "booking/AIMBiz.h"
#include "shell/UICommon.h"

#include <CLNCommon/CLNNotifications.h>
#include <CLNCommon/DateUtil.h>
#include <CLNCommon/I18NUtil.h>
#include <CLNContact/EmployEntity.h>
#include <platform/Clock.h>
#include <platform/NotificationCenter.h>

#include <QListView>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdlib>

namespace {

using aimcards::hex;

} // namespace

// ---- rows -----------------------------------------------------------------------------------

AIMMeetingListModel::AIMMeetingListModel(bool history, QObject* parent)
    : QAbstractListModel(parent)
    , m_history(history)
{
}

QString AIMMeetingListModel::humanReadTimeDesc(const MeetingEntity& meeting, const QDateTime& now)
{
    if (meeting.status() == 1) {
        const qint64 r = std::llabs(now.secsTo(meeting.endTime()));
        if (r < 60) {
            return tr("即将结束");
        }
        return tr("%1分钟之后结束").arg((r + 59) / 60);
    }
    const QDateTime begin = meeting.beginTime();
    if (!DateUtil::isSameDay(begin, now)) {
        // Calendar days: a day whose clocks change is a day, whatever its length.
        return tr("%1天后开始").arg(now.toLocalTime().date().daysTo(begin.toLocalTime().date()));
    }
    const qint64 d = now.secsTo(begin);
    if (d < 60) {
        return tr("即将开始");
    }
    if (d < 3600) {
        return tr("%1分钟后开始").arg((d + 59) / 60);
    }
    const qint64 minutes = d / 60;
    if (minutes % 60 != 0) {
        return tr("%1小时%2分钟后开始").arg(minutes / 60).arg(minutes % 60);
    }
    return tr("%1小时后开始").arg(minutes / 60);
}

AIMMeetingRow AIMMeetingListModel::rowFor(const MeetingEntity& meeting, bool history, const QDateTime& now)
{
    AIMMeetingRow row;
    row.status = meeting.status();
    row.name = meeting.meetingName();
    row.rooms = meeting.meetingRoomNames();
    const EmployEntityPtr host = meeting.host();
    row.host = host ? host->name() : QString();
    row.date = DateUtil::date2str_YearMonthDayI18N(meeting.beginTime());
    const double seconds = meeting.beginTime().secsTo(meeting.endTime());
    row.duration = AIMTimeUtil::humanReadDuration(seconds);
    if (history) {
        const QLocale locale(I18NUtil::localeStr()); // day names in the interface's language
        row.timeText = QStringLiteral("%1 %2-%3")
                           .arg(locale.toString(meeting.beginTime(), tr("M月d日 ddd")),
                               meeting.beginTime().toLocalTime().toString(QStringLiteral("H:mm"))
                                   + AIMTimeUtil::repeatedHourMark(meeting.beginTime()),
                               AIMTimeUtil::endClockText(meeting.beginTime(), meeting.endTime(), QStringLiteral("H:mm")));
        row.pillText = meeting.status() == 6 ? tr("归档") : meeting.status() == 3 ? tr("已取消") : tr("已结束");
        return row;
    }
    switch (meeting.status()) {
    case 1:
        row.statusText = tr("进行中");
        row.statusColor = hex("19BC83");
        break;
    case 0:
        row.statusText = tr("未进行");
        row.statusColor = hex("3296FA");
        break;
    case 5:
        row.statusText = tr("待审核");
        row.statusColor = hex("FD933E");
        break;
    default:
        break;
    }
    row.timeDesc = humanReadTimeDesc(meeting, now);
    row.alertIcon = meeting.status() == 1;
    row.beginHHmm = DateUtil::date2str_HHmm(meeting.beginTime()) + AIMTimeUtil::repeatedHourMark(meeting.beginTime());
    if (meeting.endTime().isValid() && meeting.beginTime().date() != meeting.endTime().addMSecs(-1).date()) {
        row.beginHHmm += QLatin1Char('~')
            + AIMTimeUtil::endClockText(meeting.beginTime(), meeting.endTime(), QStringLiteral("HH:mm"));
    }
    return row;
}

void AIMMeetingListModel::setMeetings(const QList<MeetingEntityPtr>& meetings, bool loading)
{
    beginResetModel();
    m_loading = loading;
    m_meetings.clear();
    m_rows.clear();
    const QDateTime now = corvanel::Clock::now();
    for (const MeetingEntityPtr& meeting : meetings) {
        if (meeting) {
            m_meetings.append(meeting);
            m_rows.append(rowFor(*meeting, m_history, now));
        }
    }
    endResetModel();
}

QString AIMMeetingListModel::placeholderText() const
{
    if (m_loading) {
        return AIMNoDataCell::loadingText();
    }
    return m_history ? tr("尚无历史会议") : tr("尚无会议");
}

int AIMMeetingListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(std::max<qsizetype>(1, m_rows.size()));
}

QVariant AIMMeetingListModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
        return {};
    }
    const bool placeholder = m_rows.isEmpty();
    switch (role) {
    case PlaceholderRole:
        return placeholder;
    case Qt::DisplayRole:
        return placeholder ? placeholderText() : m_rows.at(index.row()).name;
    case Qt::ToolTipRole:
        return placeholder ? QVariant() : QVariant(m_rows.at(index.row()).name);
    case HeightRole:
        if (placeholder) {
            return AIMNoDataCell::kHeight;
        }
        return !m_history && m_rows.at(index.row()).status == 1 ? 150 : 170;
    default:
        return {};
    }
}

QSize AIMMeetingCellDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    return { option.rect.width(), index.data(AIMMeetingListModel::HeightRole).toInt() };
}

void AIMMeetingCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const auto* model = qobject_cast<const AIMMeetingListModel*>(index.model());
    if (!model) {
        return;
    }
    if (model->isEmptyList()) {
        AIMNoDataCell::paint(*painter, option.rect, model->placeholderText());
        return;
    }
    const AIMMeetingRow row = model->rowAt(index.row());
    const bool history = model->history();
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRect panel = option.rect.adjusted(10, 6, -10, -6);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(panel), 6, 6);
    painter->fillPath(shape, Qt::white);
    if (history) {
        painter->setPen(hex("EAEAEA"));
        painter->drawPath(shape);
    }
    QFont titleFont = option.font;
    titleFont.setPixelSize(16);
    titleFont.setBold(true);
    QFont textFont = option.font;
    textFont.setPixelSize(14);
    const int left = panel.left() + 16;
    const int width = panel.width() - 32;
    painter->setFont(textFont);
    painter->setPen(hex("898989"));
    painter->drawText(QRect(left, panel.top() + 10, width, 20), Qt::AlignLeft | Qt::AlignVCenter, row.date);

    // The status: a badge for current meetings, a pill for past ones, wide enough for its text.
    const QString statusText = history ? row.pillText : row.statusText;
    const int badgeWidth = std::max(80, QFontMetrics(textFont).horizontalAdvance(statusText) + 24);
    const QRect badge(panel.right() - 16 - badgeWidth, panel.top() + 10, badgeWidth, 22);
    QPainterPath pill;
    pill.addRoundedRect(QRectF(badge), 11, 11);
    if (history) {
        painter->fillPath(pill, Qt::white);
        painter->setPen(hex("EAEAEA"));
        painter->drawPath(pill);
        painter->setPen(hex("898989"));
        painter->drawText(badge, Qt::AlignCenter, row.pillText);
    } else if (!row.statusText.isEmpty()) {
        QColor tint = row.statusColor;
        tint.setAlphaF(0.12f);
        painter->fillPath(pill, tint);
        painter->setPen(row.statusColor);
        painter->drawText(badge, Qt::AlignCenter, row.statusText);
    }

    const int descWidth = history ? 0 : QFontMetrics(textFont).horizontalAdvance(row.timeDesc) + 20;
    painter->setFont(titleFont);
    painter->setPen(Qt::black);
    const QString name = QFontMetrics(titleFont).elidedText(row.name, Qt::ElideRight, width - descWidth - 10);
    painter->drawText(QRect(left, panel.top() + 36, width - descWidth - 10, 26), Qt::AlignLeft | Qt::AlignVCenter, name);
    if (!history) {
        // The countdown at the right of the name, with a dot in its colour.
        const QColor tint = row.alertIcon ? hex("F23C3B") : hex("3EA4E7");
        const QRect desc(panel.right() - 16 - descWidth, panel.top() + 36, descWidth, 26);
        painter->setFont(textFont);
        painter->setPen(Qt::NoPen);
        painter->setBrush(tint);
        painter->drawEllipse(QRect(desc.left() + 4, desc.center().y() - 4, 8, 8));
        painter->setPen(tint);
        painter->drawText(desc.adjusted(20, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, row.timeDesc);
    }
    painter->setFont(textFont);
    painter->setPen(hex("272727"));
    // A running meeting's row is 20 points lower: its lines sit closer so the last keeps a
    // margin to the card's edge.
    const bool compact = !history && row.status == 1;
    int y = panel.top() + (compact ? 60 : 66);
    const int step = compact ? 22 : 24;
    const QFontMetrics metrics(textFont);
    auto line = [&](const QString& key, const QString& value) {
        painter->setPen(hex("898989"));
        painter->drawText(QRect(left, y, 60, 22), Qt::AlignLeft | Qt::AlignVCenter, key);
        painter->setPen(hex("272727"));
        painter->drawText(QRect(left + 60, y, width - 60, 22), Qt::AlignLeft | Qt::AlignVCenter,
            metrics.elidedText(value, Qt::ElideRight, width - 60));
        y += step;
    };
    if (history) {
        line(tr("时间"), QStringLiteral("%1 (%2%3)").arg(row.timeText, tr("时长"), row.duration));
        line(tr("地点"), row.rooms);
        line(tr("主持"), row.host);
    } else {
        line(tr("时间"), QStringLiteral("%1  %2").arg(row.beginHHmm, row.duration));
        line(tr("地点"), row.rooms);
        line(tr("主持"), row.host);
    }
    painter->restore();
}

// ---- pages ----------------------------------------------------------------------------------

AIMMeetingListTVC* AIMMeetingListTVC::createCurrent()
{
    return new AIMMeetingListTVC(false);
}

AIMMeetingListTVC* AIMMeetingListTVC::createHistory()
{
    return new AIMMeetingListTVC(true);
}

AIMMeetingListTVC::AIMMeetingListTVC(bool history)
    : m_history(history)
{
    setObjectName(history ? QStringLiteral("AIMHistoryMeetingListTVC") : QStringLiteral("AIMCurrentMeetingListTVC"));
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, hex("EFEEF4"));
    setPalette(palette);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    AIMNavigationBar::barWithTitle(history ? tr("历史会议") : tr("首页"), false, this, {});
    m_model = new AIMMeetingListModel(history, this);
    m_model->setMeetings({}, true);
    m_tableView = new QListView(this);
    m_tableView->setObjectName(QStringLiteral("AIMMeetingTable"));
    m_tableView->setModel(m_model);
    m_tableView->setItemDelegate(new AIMMeetingCellDelegate(m_tableView));
    m_tableView->setSelectionMode(QAbstractItemView::NoSelection);
    m_tableView->setFrameShape(QFrame::NoFrame);
    m_tableView->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Rows are as wide as the list: no sideways scrolling once the vertical bar shows.
    m_tableView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_tableView->setResizeMode(QListView::Adjust);
    m_tableView->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    aimcards::onRowClick(m_tableView, [this](const QModelIndex& index, const QPoint&) { clickAtRow(index.row()); });
    layout->addWidget(m_tableView, 1);

    if (history) {
        _downloadData();
        return;
    }
    m_refreshTimer = new QTimer(this);
    m_refreshTimer->setInterval(kRefreshMs);
    connect(m_refreshTimer, &QTimer::timeout, this, &AIMMeetingListTVC::_downloadData);
    corvanel::NotificationCenter::defaultCenter().observe(
        kNotifyOnLogout, this, [this](const corvanel::Notification&) { m_refreshTimer->stop(); });
}

AIMMeetingListTVC::~AIMMeetingListTVC()
{
    corvanel::NotificationCenter::defaultCenter().removeObservers(this);
}

bool AIMMeetingListTVC::refreshing() const
{
    return m_refreshTimer && m_refreshTimer->isActive();
}

void AIMMeetingListTVC::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_refreshTimer && !m_refreshTimer->isActive()) {
        m_refreshTimer->start();
        _downloadData();
    }
}

void AIMMeetingListTVC::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (m_refreshTimer) {
        m_refreshTimer->stop();
    }
}

void AIMMeetingListTVC::_downloadData()
{
    QPointer<AIMMeetingListTVC> guard(this);
    auto done = [guard](bool ok, const QString&, const QList<MeetingEntityPtr>& meetings) {
        if (!guard) {
            return;
        }
        guard->m_loading = false;
        if (ok) {
            guard->m_displayMeetings = meetings;
        }
        guard->m_model->setMeetings(guard->m_displayMeetings, false);
    };
    if (m_history) {
        AIMBiz::findHistoryMeetings(done);
    } else {
        AIMBiz::findCurrentMeetings(done);
    }
}

void AIMMeetingListTVC::clickAtRow(int row)
{
    const MeetingEntityPtr meeting = m_displayMeetings.value(row);
    if (!meeting || row >= m_model->rowCount() || m_model->isEmptyList()) {
        return;
    }
    AIMMeetingDetailVC::showWithMeeting(meeting, AIMNavigationController::of(this));
}
