/*
 * Lets the user pick one template and hands it to the caller's callback, then leaves the page.
 * Each show loads the templates; the model keeps them with a ready summary text for each, and the
 * delegate measures and paints that text as a card. Measuring and painting each build their own
 * text document, so font and markup have to stay the same in both or the text will not fit its
 * card.
 */
#include "booking-screens/AIMTemplateSelectListTVC.h"

#include "booking-screens/AIMCardList.h"
#include "booking-screens/AIMNavigation.h"
#include "booking/AIMBiz.h"
#include "shell/UICommon.h"

#include <CLNContact/EmployEntity.h>

#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTextDocument>
#include <QVBoxLayout>

namespace {

// Escaping comes first, since the other way round would escape the inserted breaks too. A subject
// with "a<b", a line break and "c" becomes "a&lt;b<br>c", so names with angle brackets show as
// typed.
QString summaryHtml(const QString& text)
{
    return QStringLiteral("<div style=\"line-height:150%;color:#272727\">%1</div>")
        .arg(text.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>")));
}

} // namespace

void AIMTemplateListModel::setTemplates(const QList<MeetingEntityPtr>& templates, bool loading)
{
    // Records, summaries and the loading flag change inside one reset, so the view does not read a
    // mix of old and new.
    beginResetModel();
    m_templates = templates;
    m_loading = loading;
    m_summaries.clear();
    for (const MeetingEntityPtr& meeting : templates) {
        m_summaries.append(AIMTemplateSelectListTVC::meetingDesc(meeting));
    }
    endResetModel();
}

int AIMTemplateListModel::rowCount(const QModelIndex& parent) const
{
    // An empty list still has one row, for the loading or "nothing here" text: 0 templates give 1
    // row, 5 give 5. Rows have no children, hence 0 below a valid parent.
    return parent.isValid() ? 0 : static_cast<int>(std::max<qsizetype>(1, m_templates.size()));
}

QVariant AIMTemplateListModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
        return {};
    }
    const bool placeholder = m_templates.isEmpty();
    if (role == PlaceholderRole) {
        return placeholder;
    }
    if (role != Qt::DisplayRole) {
        return {};
    }
    if (placeholder) {
        return m_loading ? AIMNoDataCell::loadingText() : tr("尚无会议模版");
    }
    // One summary exists per template, an empty one for a null record, so a valid row is in range
    // here.
    return m_summaries.at(index.row());
}

QFont AIMSelectTemplateDelegate::summaryFont()
{
    return UICommon::getThinFont(15);
}

int AIMSelectTemplateDelegate::heightFor(const QString& summary, int width)
{
    QTextDocument document;
    document.setDefaultFont(summaryFont());
    document.setHtml(summaryHtml(summary));
    // Must be set before the size is read, because the wrapping decides the height. The lower
    // bound of 1 matters since a negative width would turn wrapping off.
    document.setTextWidth(std::max(1, width));
    // The extra 60 covers the space above and below the text. A text 90 high gives a row of 150,
    // while one of 15 would give 75 and is raised to 80.
    return std::max(80, static_cast<int>(document.size().height()) + 60);
}

QSize AIMSelectTemplateDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    if (index.data(AIMTemplateListModel::PlaceholderRole).toBool()) {
        return { option.rect.width(), AIMNoDataCell::kHeight };
    }
    // 20 is taken off for the card's side margins and 40 for the padding of its text: a list 400
    // wide measures the text at 340.
    const int width = option.widget ? option.widget->width() - 20 : option.rect.width();
    return { option.rect.width(), heightFor(index.data().toString(), width - 40) };
}

void AIMSelectTemplateDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    if (index.data(AIMTemplateListModel::PlaceholderRole).toBool()) {
        AIMNoDataCell::paint(*painter, option.rect, index.data().toString());
        return;
    }
    // Pen, render hint and translation would otherwise carry over to the rows painted next with
    // the same painter.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // The half pixels put the one-pixel border on pixel centres, which keeps its straight edges
    // sharp.
    const QRectF frame = QRectF(option.rect).adjusted(10.5, 5.5, -10.5, -5.5);
    QPainterPath path;
    path.addRoundedRect(frame, 6, 6);
    painter->fillPath(path, Qt::white);
    painter->setPen(UICommon::colorWithHex(QStringLiteral("EEEEEE")));
    painter->drawPath(path);
    QTextDocument document;
    document.setDefaultFont(summaryFont());
    document.setHtml(summaryHtml(index.data().toString()));
    document.setTextWidth(frame.width() - 40);
    // The document draws from its own origin, so the painter is moved to the text's corner. That
    // is about 30 below the row's top, half of the 60 added in heightFor().
    painter->translate(frame.left() + 20, frame.top() + 25);
    document.drawContents(painter);
    painter->restore();
}

// ---- page -----------------------------------------------------------------------------------

QString AIMTemplateSelectListTVC::meetingDesc(const MeetingEntityPtr& meeting)
{
    // An empty summary, not a skipped one, so the model's summaries keep the positions of the
    // templates.
    if (!meeting) {
        return QString();
    }
    QStringList names;
    for (const EmployEntityPtr& member : meeting->members()) {
        names.append(member ? member->name() : QString());
    }
    for (const MCMeetingOutsideMemberPtr& inviter : meeting->inviters()) {
        names.append(inviter ? inviter->name() : QString());
    }
    const qsizetype total = meeting->members().size() + meeting->inviters().size();
    QString attendees;
    // Three names already take the short form: A, B and C give "A、B、C等3人", five people give
    // "A、B、C等5人", and two give just "A、B".
    if (names.size() >= 3) {
        // The first three names, "等" and the total count.
        attendees = tr("%1%2人").arg(names.mid(0, 3).join(tr("、")) + tr("等")).arg(total);
    } else {
        attendees = names.join(tr("、"));
    }
    return QStringList {
        QStringLiteral("%1: %2").arg(tr("主题"), meeting->meetingName()),
        QStringLiteral("%1: %2").arg(tr("地点"), meeting->meetingRoomNames()),
        QStringLiteral("%1: %2").arg(tr("参会人"), attendees),
    }
        .join(QLatin1Char('\n'));
}

AIMTemplateSelectListTVC* AIMTemplateSelectListTVC::showWithNVC(AIMNavigationController* nvc, Block block)
{
    auto* page = new AIMTemplateSelectListTVC(std::move(block));
    // Without a controller the page is still created and returned, but not shown, and its lifetime
    // is then up to the caller.
    if (nvc) {
        nvc->push(page, true);
    }
    return page;
}

AIMTemplateSelectListTVC::AIMTemplateSelectListTVC(Block block)
    : m_block(std::move(block))
{
    setObjectName(QStringLiteral("AIMTemplateSelectListTVC"));
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, UICommon::colorWithHex(QStringLiteral("EFEEF4")));
    setPalette(palette);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    AIMNavigationBar::barWithTitle(tr("选择模版"), true, this);
    m_model = new AIMTemplateListModel(this);
    // Until the first reply arrives, the single row shows the loading text and not the message
    // that there are no templates.
    m_model->setTemplates({}, true);
    m_tableView = new QListView(this);
    m_tableView->setObjectName(QStringLiteral("AIMTemplateSelectTable"));
    m_tableView->setModel(m_model);
    // A view does not take ownership of its delegate, so the parent is what frees it.
    m_tableView->setItemDelegate(new AIMSelectTemplateDelegate(m_tableView));
    m_tableView->setSelectionMode(QAbstractItemView::NoSelection);
    m_tableView->setFrameShape(QFrame::NoFrame);
    m_tableView->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Rows are as wide as the list: no sideways scrolling once the vertical bar shows.
    m_tableView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Card heights depend on the width through wrapping, so the rows have to be laid out again
    // when the list is resized.
    m_tableView->setResizeMode(QListView::Adjust);
    m_tableView->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    aimcards::onRowClick(m_tableView, [this](const QModelIndex& index, const QPoint&) { clickAtRow(index.row()); });
    layout->addWidget(m_tableView, 1);
}

void AIMTemplateSelectListTVC::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    _downloadData();
}

void AIMTemplateSelectListTVC::_downloadData()
{
    QPointer<AIMTemplateSelectListTVC> guard(this);
    AIMBiz::findTemplates([guard](bool ok, const QString&, const QList<MeetingEntityPtr>& templates) {
        if (!guard) {
            return;
        }
        guard->m_loading = false;
        if (ok) {
            guard->m_displayMeetings = templates;
        }
        // Runs on failure too: earlier templates stay on screen, and if there were none, the
        // loading text gives way to the empty message.
        guard->m_model->setTemplates(guard->m_displayMeetings, false);
    });
}

void AIMTemplateSelectListTVC::clickAtRow(int row)
{
    // On the placeholder row the list is empty, so the lookup gives null and the click does
    // nothing.
    const MeetingEntityPtr chosen = m_displayMeetings.value(row);
    if (!chosen) {
        return;
    }
    if (m_block) {
        // Taken out of the member before the call, so a second click, even one that comes while
        // the callback runs, cannot report another template. The member is set to null explicitly
        // because a moved-from callable need not be empty.
        const Block block = std::move(m_block);
        m_block = nullptr;
        block(chosen);
    }
    // Comes after the callback and still uses the page, so the callback must not destroy it. A
    // page without a callback closes on a click as well.
    if (AIMNavigationController* nvc = AIMNavigationController::of(this)) {
        nvc->pop(true);
    }
}
