/*
 * Shows one meeting as a list of rows with up to two action buttons below it, saves its
 * attachments, and offers a second page for moving its end later. Each reload derives the rows and
 * buttons anew from the shared meeting entity and the current user's id, and a click is matched to
 * its handler by the button's translated title. Server calls and downloads answer later, so their
 * callbacks keep a QPointer and touch the page only while it exists. The detail page's
 * m_loadingShown says whether a wait is its own, and has to be cleared before the page leaves.
 */
#include "booking-screens/AIMMeetingDetailVC.h"

#include "booking-screens/AIMCardList.h"
#include "booking-screens/AIMNavigation.h"
#include "booking-screens/AIMTemplateEditorVC.h"
#include "booking-screens/AIMTimeSelectView.h"
#include "booking-screens/AIMTimeUtil.h"
#include "booking/AIMBiz.h"
#include "shell/FNHUD.h"
#include "shell/MCHomeWC.h"
#include "shell/MCWebBrowserPolicy.h"
#include "shell/SaveDialog.h"
#include "shell/UICommon.h"

#include <CLNCommon/CLNCommonConfig.h>
#include <CLNCommon/CLNCommonNetwork.h>
#include <CLNCommon/CLNRequest.h>
#include <CLNCommon/DateUtil.h>
#include <CLNCommon/I18NUtil.h>
#include <CLNContact/EmployEntity.h>
#include <platform/Clock.h>

#include <QCoreApplication>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPushButton>
#include <QSaveFile>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// Returns a reference to one chooser shared by the whole process, so setSavePathChooser can assign
// through it. It stays empty until set, and saveAttachment then falls back to SaveDialog.
AIMMeetingDetailVC::SavePathChooser& savePathChooser()
{
    static AIMMeetingDetailVC::SavePathChooser chooser;
    return chooser;
}

using aimcards::hex;
using aimcards::setBackground;

bool isWebAddress(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty()
        && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

// A free function has no tr(), so the translation context is named by hand. An empty list gives an
// empty string, which makes reloadPage leave the row out.
QString joinedNames(const QStringList& names)
{
    return names.join(QCoreApplication::translate("AIMMeetingDetailVC", "、"));
}

// Rounds up to the next quarter hour and leaves a time already on one unchanged, counting in whole
// seconds since the epoch.
QDateTime ceilQuarter(const QDateTime& time)
{
    const qint64 seconds = time.toSecsSinceEpoch();
    // The second modulo keeps the rest within 0 to 899 for times before 1970 too: -100 % 900 is
    // -100 in C++, and adding 900 makes it 800.
    const qint64 rest = ((seconds % 900) + 900) % 900;
    // With 10:07:00 the rest is 420, so 420 seconds come off and 900 go on, giving 10:15:00.
    // Without the test for zero, 10:15:00 itself would move on to 10:30.
    return QDateTime::fromSecsSinceEpoch(rest == 0 ? seconds : seconds - rest + 900);
}

// Builds the label's rich text; whether the start is valid decides between the span in black and
// the prompt in grey.
QString spanLabel(const QDateTime& begin, const QDateTime& end)
{
    // A time in an hour the clocks repeat names its pass, as everywhere else in the tab.
    const QString span
        = begin.isValid() ? AIMTimeUtil::spanText(begin, end) : QCoreApplication::translate("AIMDelayVC", "请选择");
    // The label renders HTML, so the span is escaped before it goes in. All three values go into
    // one arg() call, so a percent sign inside one of them is not taken for another placeholder.
    return QStringLiteral("<b>%1</b>&nbsp;&nbsp;<span style=\"color:%2\">%3</span>")
        .arg(QCoreApplication::translate("AIMDelayVC", "时间"),
            begin.isValid() ? QStringLiteral("black") : QStringLiteral("grey"), span.toHtmlEscaped());
}

} // namespace

// ---- rows -----------------------------------------------------------------------------------

QList<AIMDetailRow> AIMMeetingDetailVC::rowsFor(const MeetingEntity& meeting)
{
    QList<AIMDetailRow> rows;
    // The line flag asks for a separator below the row, so each call has to know whether its row
    // closes a group.
    auto keyValue = [&rows](const QString& key, const QString& value, bool line) {
        rows.append(AIMDetailRow { AIMDetailRow::KeyValue, key, value, line, nullptr });
    };
    auto value = [&rows](const QString& text, bool line) {
        rows.append(AIMDetailRow { AIMDetailRow::Value, QString(), text, line, nullptr });
    };
    const QDateTime begin = meeting.beginTime();
    const QDateTime end = meeting.endTime();
    const QString time = QStringLiteral("%1~%2(%3)")
                             .arg(QLocale(I18NUtil::localeStr()).toString(begin, tr("M月d日 HH:mm"))
                                     + AIMTimeUtil::repeatedHourMark(begin),
                                 AIMTimeUtil::endClockText(begin, end, QStringLiteral("HH:mm")),
                                 AIMTimeUtil::humanReadDuration(begin.secsTo(end)));
    const EmployEntityPtr host = meeting.host();
    QStringList members;
    // A null member still adds an empty name, which keeps the count shown above the names equal to
    // the size of the member list.
    for (const EmployEntityPtr& member : meeting.members()) {
        members.append(member ? member->name() : QString());
    }
    QStringList inviters;
    for (const MCMeetingOutsideMemberPtr& inviter : meeting.inviters()) {
        inviters.append(inviter ? inviter->name() : QString());
    }
    const bool hasRemark = !meeting.remark().isEmpty();
    const QList<AIMAttachmentPtr> attachments = meeting.attachments();

    keyValue(tr("会议主题"), meeting.meetingName(), true);
    keyValue(tr("会议时间"), time, true);
    keyValue(tr("会议地点"), meeting.meetingRoomNames(), true);
    keyValue(tr("会议主持"), host ? host->name() : QString(), true);
    // The count and the names form one group with a single separator. With names present the names
    // row carries it; without them that row is empty and gets skipped by reloadPage, so the count
    // row has to draw the line itself.
    keyValue(tr("参会人"), members.isEmpty() ? tr("无") : tr("%n人", nullptr, static_cast<int>(members.size())), members.isEmpty());
    value(joinedNames(members), true);
    keyValue(tr("外部参会人"), inviters.isEmpty() ? tr("无") : tr("%n人", nullptr, static_cast<int>(inviters.size())), inviters.isEmpty());
    value(joinedNames(inviters), true);
    // This row draws a line only when a remark or attachments follow, and the remark does the same
    // for attachments, so the table does not end in a separator.
    keyValue(tr("提醒方式"), AIMBiz::commonReminderText(), hasRemark || !attachments.isEmpty());
    if (hasRemark) {
        value(QStringLiteral("%1: %2").arg(tr("备注"), meeting.remark()), !attachments.isEmpty());
    }
    if (!attachments.isEmpty()) {
        keyValue(tr("附件"), QString(), false);
        // A null attachment keeps its row with an empty name; its download button then does
        // nothing, because saveAttachment returns on null.
        for (const AIMAttachmentPtr& attachment : attachments) {
            rows.append(AIMDetailRow { AIMDetailRow::Attachment, QString(),
                attachment ? attachment->fileName() : QString(), false, attachment });
        }
    }
    return rows;
}

// The titles are also the commands: clickAtBottomButton compares them with the same translated
// strings, so a title changed here has to be changed there. Their order matters as well, since the
// last one is drawn filled.
QStringList AIMMeetingDetailVC::actionTitles(const MeetingEntity& meeting, const QString& userId)
{
    // The test for an empty user id keeps a meeting whose own host or creator id is empty from
    // matching when nobody is known as the current user.
    const bool host = !userId.isEmpty() && meeting.holdId() == userId;
    const bool creator = !userId.isEmpty() && meeting.creatorId() == userId;
    QStringList titles;
    // Status 1 looks at the host and at the meeting's own display flags, while the other statuses
    // look at the creator alone. A status not listed here falls to the default and offers
    // cancelling and editing.
    switch (meeting.status()) {
    case 1:
        if (host && meeting.canDisplayDelayButton()) {
            titles.append(tr("延长"));
        }
        if (host && meeting.canDisplayEndButton()) {
            titles.append(tr("结束"));
        }
        break;
    case 2:
    case 3:
    case 6:
        if (creator) {
            titles = QStringList { tr("保存为会议模版"), tr("发起会议") };
        }
        break;
    default:
        if (creator) {
            titles = QStringList { tr("取消会议"), tr("编辑会议") };
        }
        break;
    }
    return titles;
}

// Splits the width into equal buttons with 15 pixels before, between and after them. A count below
// one returns no rectangles and avoids the division by zero.
QList<QRectF> AIMMeetingDetailVC::buttonRects(int count, double innerWidth)
{
    QList<QRectF> rects;
    if (count < 1) {
        return rects;
    }
    // For two buttons in 345 pixels, three gaps take 45 and each button gets 150. They start at 15
    // and 180, and the second ends at 330, leaving the last gap of 15.
    const double width = (innerWidth - (count + 1) * 15.0) / count;
    for (int i = 0; i < count; ++i) {
        rects.append(QRectF(i * width + (i + 1) * 15.0, 9, width, 36));
    }
    return rects;
}

// Prepares a new booking from an old meeting. The id, start and end are set on a copy, so the
// meeting shown on the page keeps its own.
MeetingEntityPtr AIMMeetingDetailVC::bookAgainCopy(const MeetingEntity& meeting)
{
    MeetingEntityPtr copy = meeting.copy();
    copy->setMeetingId(0);
    const QDateTime begin = AIMTimeUtil::getNext15Time(corvanel::Clock::now());
    // Zero stands for no usable length. A meeting from 14:00 to 15:30 gives 5400 seconds, so a new
    // start of 09:15 ends at 10:45; a missing time, or an end not after the start, leaves the new
    // end invalid.
    const qint64 length = meeting.beginTime().isValid() && meeting.endTime().isValid()
        ? meeting.beginTime().secsTo(meeting.endTime())
        : 0;
    copy->setBeginTime(begin);
    // The same length from the new start; without a usable length the span is chosen anew.
    copy->setEndTime(length > 0 ? begin.addSecs(length) : QDateTime());
    return copy;
}

// ---- page -----------------------------------------------------------------------------------

void AIMMeetingDetailVC::setSavePathChooser(SavePathChooser chooser)
{
    // Passing an empty chooser brings the normal save dialog back.
    savePathChooser() = std::move(chooser);
}

// Null is turned away here because the constructor already reads the meeting. Without a navigation
// controller the page comes back with no parent and is the caller's to show and delete.
AIMMeetingDetailVC* AIMMeetingDetailVC::showWithMeeting(const MeetingEntityPtr& meeting, AIMNavigationController* nvc)
{
    if (!meeting) {
        return nullptr;
    }
    auto* page = new AIMMeetingDetailVC(meeting);
    if (nvc) {
        nvc->push(page, true);
    }
    return page;
}

AIMMeetingDetailVC::AIMMeetingDetailVC(const MeetingEntityPtr& meeting)
    : m_meeting(meeting)
{
    setObjectName(QStringLiteral("AIMMeetingDetailVC"));
    setBackground(this, "EFEEF4");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    AIMNavigationBar::barWithTitle(tr("会议详情"), true, this);
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("tableviewSV"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* holder = new QWidget(scroll);
    setBackground(holder, "EFEEF4");
    auto* holderBox = new QVBoxLayout(holder);
    holderBox->setContentsMargins(20, 12, 20, 12);
    auto* table = new QFrame(holder);
    table->setObjectName(QStringLiteral("detailTable"));
    table->setStyleSheet(QStringLiteral("QFrame#detailTable { background: white; border-radius: 6px; }"));
    m_rowsBox = new QVBoxLayout(table);
    m_rowsBox->setContentsMargins(10, 0, 10, 0);
    m_rowsBox->setSpacing(0);
    holderBox->addWidget(table);
    holderBox->addStretch(1);
    scroll->setWidget(holder);
    layout->addWidget(scroll, 1);

    m_viewBottomPanel = new QWidget(this);
    m_viewBottomPanel->setObjectName(QStringLiteral("viewBottomPanel"));
    setBackground(m_viewBottomPanel, "F7F7F7");
    m_viewBottomPanel->setFixedHeight(54);
    auto* bottomBox = new QHBoxLayout(m_viewBottomPanel);
    bottomBox->setContentsMargins(0, 0, 0, 0);
    m_viewBottomInner = new QWidget(m_viewBottomPanel);
    m_viewBottomInner->setObjectName(QStringLiteral("viewBottomInner"));
    bottomBox->addWidget(m_viewBottomInner);
    // The action buttons sit in no layout, so their places have to be worked out again whenever
    // this widget is resized; eventFilter does that.
    m_viewBottomInner->installEventFilter(this);
    layout->addWidget(m_viewBottomPanel);
    // Has to come last, since it fills the row box and the bottom panel created above.
    reloadPage();
}

AIMMeetingDetailVC::~AIMMeetingDetailVC()
{
    // Only a wait of this page's own: the confirmation of what it just did stays up.
    if (m_loadingShown) {
        UICommon::hideLoadingInView(this);
    }
}

// The entity is shared, for instance with the booking form opened for editing, so the page is
// rebuilt each time it is shown to pick up whatever changed meanwhile.
void AIMMeetingDetailVC::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    reloadPage();
}

// Discards the rows and buttons and builds them again from the meeting, so it can be called any
// number of times. It needs a non-null meeting.
void AIMMeetingDetailVC::reloadPage()
{
    // takeAt hands the layout item over to the caller, so it is deleted here, while the cell it
    // held is a separate object. The cell is hidden at once and deleted from the event loop, which
    // keeps old rows from showing beside the new ones until then.
    while (QLayoutItem* item = m_rowsBox->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    const QList<AIMDetailRow> rows = rowsFor(*m_meeting);
    // The key column is as wide as its longest key, so translated keys are not cut off.
    const QFontMetrics keyMetrics(UICommon::getThinFont(15));
    // 100 pixels is the minimum. A longest key of 130 pixels makes the column 142 wide, the extra
    // 12 keeping the key clear of its value.
    int keyWidth = 100;
    for (const AIMDetailRow& row : rows) {
        if (row.kind == AIMDetailRow::KeyValue) {
            keyWidth = std::max(keyWidth, keyMetrics.horizontalAdvance(row.key) + 12);
        }
    }
    for (const AIMDetailRow& row : rows) {
        if (row.kind == AIMDetailRow::Value && row.value.isEmpty()) {
            continue; // an empty name list takes no room
        }
        // Created without a parent; adding it to m_rowsBox below makes it a child of the table.
        auto* cell = new QFrame;
        cell->setObjectName(row.kind == AIMDetailRow::Attachment ? QStringLiteral("cellAttachment")
                : row.kind == AIMDetailRow::Value                ? QStringLiteral("cellValue")
                                                                 : QStringLiteral("cellKeyValue"));
        if (row.needLine) {
            // The selector names the cell's own object name, which keeps the border off the labels
            // inside it, as QLabel is a QFrame too.
            cell->setStyleSheet(QStringLiteral("QFrame#%1 { border-bottom: 1px solid #F1F1F1; }").arg(cell->objectName()));
        }
        cell->setMinimumHeight(40);
        auto* box = new QHBoxLayout(cell);
        box->setContentsMargins(0, 6, 0, 6);
        if (row.kind == AIMDetailRow::KeyValue) {
            auto* key = new QLabel(row.key, cell);
            key->setTextFormat(Qt::PlainText);
            key->setObjectName(QStringLiteral("labKey"));
            key->setFont(UICommon::getThinFont(15));
            key->setFixedWidth(keyWidth);
            box->addWidget(key);
        }
        auto* value = new QLabel(row.value, cell);
        value->setTextFormat(Qt::PlainText); // subjects, remarks and names come from the server
        value->setObjectName(QStringLiteral("labValue"));
        value->setFont(UICommon::getThinFont(15));
        value->setWordWrap(true);
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        box->addWidget(value, 1);
        if (row.kind == AIMDetailRow::Attachment) {
            auto* download = new QPushButton(tr("下载"), cell);
            download->setObjectName(QStringLiteral("btnDownload"));
            download->setCursor(Qt::PointingHandCursor);
            download->setFlat(true);
            download->setStyleSheet(QStringLiteral("QPushButton { border: none; color: #3EA4E7; }"));
            // Copied because row refers to the local list, which is gone by the time the button is
            // clicked.
            const AIMAttachmentPtr attachment = row.attachment;
            connect(download, &QPushButton::clicked, this, [this, attachment] { saveAttachment(attachment); });
            box->addWidget(download);
        }
        m_rowsBox->addWidget(cell);
    }
    _buildBottomPanel();
}

void AIMMeetingDetailVC::_buildBottomPanel()
{
    // These buttons are deleted at once, unlike the rows, so a reload must not be started from
    // inside one of their own click handlers. The list is cleared with them because layoutButtons
    // goes through its pointers.
    qDeleteAll(m_buttons);
    m_buttons.clear();
    const QStringList titles = actionTitles(*m_meeting, CLNCommonConfig::currentUserId());
    if (titles.isEmpty()) {
        setBackground(m_viewBottomPanel, "EFEEF4");
        // With no actions the panel shrinks to nothing instead of being hidden, so a later reload
        // that does find actions has to restore both colour and height.
        m_viewBottomPanel->setFixedHeight(0);
        return;
    }
    setBackground(m_viewBottomPanel, "F7F7F7");
    m_viewBottomPanel->setFixedHeight(54);
    for (qsizetype i = 0; i < titles.size(); ++i) {
        auto* button = new QPushButton(titles.at(i), m_viewBottomInner);
        button->setObjectName(QStringLiteral("actionButton"));
        button->setFocusPolicy(Qt::NoFocus);
        button->setCursor(Qt::PointingHandCursor);
        button->setFont(UICommon::getThinFont(15));
        const bool last = i == titles.size() - 1;
        button->setStyleSheet(QStringLiteral("QPushButton { border: 1px solid #3EA4E7; border-radius: 4px; background: %1; color: %2; }")
                                  .arg(last ? QStringLiteral("#3EA4E7") : QStringLiteral("white"),
                                      last ? QStringLiteral("white") : QStringLiteral("#3EA4E7")));
        const QString title = titles.at(i);
        connect(button, &QPushButton::clicked, this, [this, title] { clickAtBottomButton(title); });
        // A child added to a parent that is already visible stays hidden until it is shown
        // explicitly.
        button->show();
        m_buttons.append(button);
    }
    // Replacing the buttons does not resize the inner widget, so no resize event would place the
    // new ones.
    layoutButtons();
}

// Places the buttons by hand from the inner widget's current width, rounding each rectangle to
// whole pixels. It runs after a rebuild and after each resize.
void AIMMeetingDetailVC::layoutButtons()
{
    const QList<QRectF> rects = buttonRects(static_cast<int>(m_buttons.size()), m_viewBottomInner->width());
    for (qsizetype i = 0; i < m_buttons.size() && i < rects.size(); ++i) {
        m_buttons.at(i)->setGeometry(rects.at(i).toRect());
    }
}

bool AIMMeetingDetailVC::eventFilter(QObject* watched, QEvent* event)
{
    // The widget already has its new size when its resize event arrives, so layoutButtons reads
    // the right width. The event is passed on and not consumed.
    if (watched == m_viewBottomInner && event->type() == QEvent::Resize) {
        layoutButtons();
    }
    return QWidget::eventFilter(watched, event);
}

// Finds the action by title, so each string here must equal the one in actionTitles. A title that
// matches none is ignored.
void AIMMeetingDetailVC::clickAtBottomButton(const QString& title)
{
    AIMNavigationController* nvc = AIMNavigationController::of(this);
    if (title == tr("延长")) {
        AIMDelayVC::showWithMeeting(m_meeting, nvc);
    } else if (title == tr("结束")) {
        _endMeeting();
    } else if (title == tr("发起会议")) {
        if (nvc) {
            nvc->push(AIMPages::createBookingForm(bookAgainCopy(*m_meeting)), true);
        }
    } else if (title == tr("保存为会议模版")) {
        MeetingEntityPtr copy = m_meeting->copy();
        copy->setMeetingId(0); // a new template, not an edit of one
        AIMTEmplateEditorVC::showWithMeeting(copy, nvc);
    } else if (title == tr("取消会议")) {
        _cancelMeeting();
    } else if (title == tr("编辑会议")) {
        if (nvc) {
            // The page's own entity goes to the form with its id, unlike the two copies above
            // whose id is set to 0.
            nvc->push(AIMPages::createBookingForm(m_meeting), true);
        }
    }
}

// Returns as soon as the question is open; the action runs later, and only when the confirm button
// was clicked while the page still exists.
void AIMMeetingDetailVC::confirmThen(
    const QString& name, const QString& title, const QString& question, std::function<void()> action)
{
    // The alert hangs on the home window when there is one, not on the page, so it can outlive the
    // page. That is why the click handler is tied to the page and checks the guard.
    QWidget* host = MCHomeWC::homeWindow() ? static_cast<QWidget*>(MCHomeWC::homeWindow()) : window();
    auto* alert = new QMessageBox(QMessageBox::Warning, title, title, QMessageBox::NoButton, host);
    alert->setObjectName(name);
    alert->setInformativeText(question);
    QPushButton* confirm = alert->addButton(tr("确定"), QMessageBox::AcceptRole);
    alert->addButton(tr("取消"), QMessageBox::RejectRole);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setWindowModality(Qt::WindowModal);
    QPointer<AIMMeetingDetailVC> guard(this);
    connect(alert, &QMessageBox::buttonClicked, this, [guard, confirm, action](QAbstractButton* clicked) {
        if (guard && clicked == confirm) {
            action();
        }
    });
    alert->open();
}

void AIMMeetingDetailVC::_endMeeting()
{
    _confirmAndClose(QStringLiteral("endMeetingAlert"), tr("结束会议"), tr("确定结束本会议?"), tr("正在结束会议"),
        tr("会议已经结束"), &AIMBiz::endMeetingWithId);
}

void AIMMeetingDetailVC::_cancelMeeting()
{
    _confirmAndClose(QStringLiteral("cancelMeetingAlert"), tr("取消会议"), tr("确定取消本会议?"), tr("正在取消会议"),
        tr("会议已经取消"), &AIMBiz::cancelMeetingWithId);
}

// Shared course of ending and cancelling: ask, show the wait, call the server, then report and
// leave. The action is a plain function pointer, so it has to be a static function taking a
// meeting id and a callback.
void AIMMeetingDetailVC::_confirmAndClose(const QString& alertName, const QString& title, const QString& question,
    const QString& busy, const QString& done, void (*action)(qint64, AIMBiz::ActionBlock))
{
    QPointer<AIMMeetingDetailVC> guard(this);
    // Read before the question opens, so the request concerns the meeting the user was asked
    // about.
    const qint64 meetingId = m_meeting->meetingId();
    confirmThen(alertName, title, question, [guard, meetingId, busy, done, action] {
        // The guard needs no test at this point, because confirmThen runs the action only while
        // the page exists. The server's answer below comes later and does need one.
        UICommon::showLoading(busy, guard);
        guard->m_loadingShown = true;
        action(meetingId, [guard, done](bool ok, const QString& msg) {
            if (!guard) {
                return;
            }
            UICommon::hideLoadingInView(guard);
            // Cleared before the success message and the pop: if the page is destroyed with the
            // flag still set, its destructor hides the loading view again and could take the
            // confirmation down.
            guard->m_loadingShown = false;
            if (!ok) {
                UICommon::showError(msg, guard);
                // After a failure the page stays open with its buttons, so the user can try again.
                return;
            }
            // Over this page's window: right after the question closes no window may be active.
            FNHUD::showSuccess(done, guard->window());
            if (AIMNavigationController* nvc = AIMNavigationController::of(guard)) {
                nvc->pop(true);
            }
        });
    });
}

// Checks the address, asks for a target, opens it and only then starts the request, so a target
// that cannot be written costs no download. saveFinished reports success or failure, with an empty
// path for a refused address; a null attachment or a cancelled dialog ends without a signal.
void AIMMeetingDetailVC::saveAttachment(const AIMAttachmentPtr& attachment)
{
    if (!attachment) {
        return;
    }
    // Only a web address is read: a file or other address in a meeting record must not be
    // copied from this computer.
    if (!isWebAddress(attachment->url())) {
        UICommon::showError(tr("保存失败"), this);
        emit saveFinished(false, QString());
        return;
    }
    // The name comes from the meeting record, so it is cleaned before it is proposed as a file
    // name.
    const QString proposed = MCWebBrowserPolicy::sanitizedFileName(attachment->fileName());
    const QString target = savePathChooser() ? savePathChooser()(this, proposed)
                                             : SaveDialog::choosePath(this, tr("保存文件"), proposed);
    if (target.isEmpty()) {
        return;
    }
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // download leaves an existing file as it was. As a child of the page it goes with the page,
    // and uncommitted data is then dropped.
    auto* out = new QSaveFile(target, this);
    if (!out->open(QIODevice::WriteOnly)) {
        delete out;
        UICommon::showError(tr("保存失败"), this);
        emit saveFinished(false, target);
        return;
    }
    UICommon::showLoading(tr("正在下载附件"), this);
    m_loadingShown = true;
    QNetworkRequest request(attachment->url());
    CLNCommonNetwork::applyTrust(request);
    request.setTransferTimeout(CLNCommonNetwork::defaultTransferTimeoutMs());
    QNetworkReply* reply = CLNCommonNetwork::picturesManager()->get(request);
    // Written as it comes and never past the download cap; kept only when it holds what the
    // answer announced.
    reply->setReadBufferSize(1024 * 1024);
    // Stores one chunk, or gives up on the download and returns false. The size is tested before
    // writing: a chunk that lands exactly on the cap is kept, and one byte more cancels. After
    // cancelWriting the commit fails, and aborting a running reply brings on the finished handler
    // with an error.
    const auto take = [out, reply](const QByteArray& chunk) {
        if (out->pos() + chunk.size() > kMaxDownloadBytes || out->write(chunk) != chunk.size()) {
            out->cancelWriting();
            reply->abort();
            return false;
        }
        return true;
    };
    // With the file as context object, the connection ends when the file is destroyed, so no chunk
    // is written to a deleted object.
    connect(reply, &QNetworkReply::readyRead, out, [reply, take] { take(reply->readAll()); });
    QPointer<AIMMeetingDetailVC> guard(this);
    connect(reply, &QNetworkReply::finished, out, [guard, reply, out, target, take] {
        reply->deleteLater();
        // A reply without an HTTP status gives 0 here, which counts as a failure below.
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QVariant announced = reply->header(QNetworkRequest::ContentLengthHeader);
        if (reply->error() == QNetworkReply::NoError && status >= 200 && status < 300) {
            // The rest of the data has to be written before the position is compared. With 5000
            // bytes announced and 4200 written the file is dropped; with no length announced, this
            // comparison is left out.
            if (!take(reply->readAll()) || (announced.isValid() && out->pos() != announced.toLongLong())) {
                out->cancelWriting();
            }
        } else {
            out->cancelWriting();
        }
        // Commit returns false after any cancelWriting above, so this one value covers network
        // errors, a bad status, the size cap, a wrong length and a failed write.
        const bool ok = out->commit();
        out->deleteLater();
        if (!guard) {
            return;
        }
        UICommon::hideLoadingInView(guard);
        guard->m_loadingShown = false;
        if (ok) {
            FNHUD::showSuccess(tr("保存完成！"), guard->window());
        } else {
            UICommon::showError(tr("保存失败"), guard);
        }
        emit guard->saveFinished(ok, target);
    });
}

// ---- extension ------------------------------------------------------------------------------

AIMDelayVC* AIMDelayVC::showWithMeeting(const MeetingEntityPtr& meeting, AIMNavigationController* nvc)
{
    // Follows the same rules as the detail page: null gives null, because the constructor reads
    // the meeting, and without a controller the caller owns the page.
    if (!meeting) {
        return nullptr;
    }
    auto* page = new AIMDelayVC(meeting);
    if (nvc) {
        nvc->push(page, true);
    }
    return page;
}

// Gives whole minutes and drops the remainder towards zero: from 10:00:30 to 10:45:00 is 2670
// seconds, or 44.5 minutes, and 44 is returned.
int AIMDelayVC::delayMinutes(const QDateTime& currentEnd, const QDateTime& newEnd)
{
    return static_cast<int>(std::trunc(currentEnd.secsTo(newEnd) / 60.0));
}

// Builds the page, sets the grid up for extending from the meeting's end, and asks for the room
// schedule, whose answer fills in the busy times later. The meeting must not be null.
AIMDelayVC::AIMDelayVC(const MeetingEntityPtr& meeting)
    : m_meeting(meeting)
{
    setObjectName(QStringLiteral("AIMDelayVC"));
    setBackground(this, "EFEEF4");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    AIMNavigationBar::barWithTitle(tr("会议延长"), true, this);
    QPointer<AIMDelayVC> guard(this);
    auto* panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("viewTimePanel"));
    panel->setStyleSheet(
        QStringLiteral("QFrame#viewTimePanel { background: white; border: 1px solid #E7E7E7; border-radius: 6px; }"));
    auto* panelBox = new QVBoxLayout(panel);
    panelBox->setContentsMargins(12, 6, 12, 14);
    auto* timeRow = new QHBoxLayout;
    m_labTime = new QLabel(panel);
    m_labTime->setObjectName(QStringLiteral("labTime"));
    m_labTime->setTextFormat(Qt::RichText);
    QFont timeFont = m_labTime->font();
    timeFont.setPixelSize(15);
    m_labTime->setFont(timeFont);
    timeRow->addWidget(m_labTime, 1);
    auto* previous = new QPushButton(QStringLiteral("‹"), panel);
    previous->setObjectName(QStringLiteral("btnPreviousHour"));
    auto* next = new QPushButton(QStringLiteral("›"), panel);
    next->setObjectName(QStringLiteral("btnNextHour"));
    for (QPushButton* button : { previous, next }) {
        button->setFlat(true);
        button->setCursor(Qt::PointingHandCursor);
        button->setStyleSheet(QStringLiteral("QPushButton { border: none; color: #1A85FF; padding: 0 6px; }"));
        timeRow->addWidget(button);
    }
    panelBox->addLayout(timeRow);
    m_timeSelectView = new AIMTimeSelectView(panel);
    m_timeSelectView->setFixedHeight(m_timeSelectView->sizeHint().height());
    panelBox->addWidget(m_timeSelectView);
    auto* body = new QVBoxLayout;
    body->setContentsMargins(20, 12, 20, 12);
    body->addWidget(panel);
    body->addStretch(1);
    layout->addLayout(body, 1);

    auto* bottom = new QWidget(this);
    bottom->setObjectName(QStringLiteral("viewBottomPanel"));
    bottom->setFixedHeight(60);
    auto* bottomBox = new QHBoxLayout(bottom);
    auto* ok = new QPushButton(tr("确定"), bottom);
    ok->setObjectName(QStringLiteral("btnOK"));
    ok->setFont(UICommon::getThinFont(15));
    ok->setMinimumSize(160, 36);
    ok->setCursor(Qt::PointingHandCursor);
    ok->setStyleSheet(QStringLiteral("QPushButton { background: #3EA4E7; color: white; border: none; border-radius: 4px; }"));
    bottomBox->addStretch(1);
    bottomBox->addWidget(ok);
    bottomBox->addStretch(1);
    layout->addWidget(bottom);

    // The grid extends from the current end; an end off the quarter hour starts the choice at
    // the next quarter, where the grid's cells begin. A meeting that runs past midnight is
    // extended on the day it ends, which a grid of its first day would not show.
    const QDateTime extendFrom = ceilQuarter(meeting->endTime());
    // Rounding alone can move the day: a meeting from 22:00 to 23:50 is extended from 00:00, so
    // the grid shows the next day. When the day is the same, the grid gets the meeting's own
    // start.
    const QDateTime gridDay = meeting->beginTime().isValid() && extendFrom.isValid()
            && extendFrom.date() != meeting->beginTime().date()
        ? extendFrom
        : meeting->beginTime();
    m_timeSelectView->setBeginTime(gridDay);
    m_timeSelectView->setDelayMode(true);
    m_timeSelectView->setDelayModeMeetingEndTime(extendFrom);
    connect(m_timeSelectView, &AIMTimeSelectView::timeSelectViewChanged, this, &AIMDelayVC::_updateMeetingTimeDisplay);
    connect(previous, &QPushButton::clicked, this, &AIMDelayVC::clickAtPreviouseHour);
    connect(next, &QPushButton::clicked, this, &AIMDelayVC::clickAtNextHour);
    connect(ok, &QPushButton::clicked, this, &AIMDelayVC::clickAtDelay);

    QList<int> roomIds;
    for (const MeetingRoomEntityPtr& room : meeting->rooms()) {
        if (room) {
            roomIds.append(room->roomId());
        }
    }
    // Without a room or a valid day there is nothing to ask for, and the grid stays without busy
    // times.
    if (!roomIds.isEmpty() && gridDay.isValid()) {
        // Asked with the meeting's id, the server leaves only this meeting out; the user's other
        // bookings of these rooms stay busy.
        AIMBiz::findMeetingRoomScheduleWithRoomIds(roomIds, meeting->meetingId(), gridDay,
            [guard](bool success, const QString&, const QList<AIMRoomDurationPtr>& durations, qint64 roomStart,
                qint64 roomEnd, qint64, qint64, const QList<AIMBiz::UnitWindow>& userWindows) {
                // The page may have been closed before the answer came. If the request failed, the
                // grid is left as it was set up.
                if (!guard || !success) {
                    return;
                }
                QList<QDateTime> begins;
                QList<QDateTime> ends;
                // The two lists are matched by position, so a null entry is skipped for both and
                // each start keeps its own end.
                for (const AIMRoomDurationPtr& duration : durations) {
                    if (duration) {
                        begins.append(duration->beginTime());
                        ends.append(duration->endTime());
                    }
                }
                guard->m_timeSelectView->setBusyTimes(begins, ends);
                guard->m_timeSelectView->setRoomAvailableUnits(roomStart, roomEnd);
                guard->m_timeSelectView->setUserAvailableWindows(userWindows);
                guard->m_timeSelectView->update();
            });
    }
    // The change signal was connected only after the grid was set up, so the label gets its first
    // text here.
    _updateMeetingTimeDisplay();
}

void AIMDelayVC::_updateMeetingTimeDisplay()
{
    // The grid starts at a quarter hour; the extension itself runs from the meeting's end.
    const QDateTime begin = m_timeSelectView->userClickBeginTime();
    // For a meeting ending at 10:07 with 10:15 to 11:00 chosen, the label runs from 10:07 to
    // 11:00, the same 53 minutes clickAtDelay sends. With nothing chosen the invalid start is
    // passed on, which brings up the prompt.
    m_labTime->setText(spanLabel(begin.isValid() ? m_meeting->endTime() : begin, m_timeSelectView->userClickEndTime()));
}

void AIMDelayVC::clickAtPreviouseHour()
{
    m_timeSelectView->moveBeginHour(-1);
}

void AIMDelayVC::clickAtNextHour()
{
    m_timeSelectView->moveBeginHour(1);
}

// Only the end of the choice counts, because the extension starts at the meeting's present end.
// Both checks come before the wait is shown, so a refused choice leaves no loading view behind.
void AIMDelayVC::clickAtDelay()
{
    const QDateTime chosen = m_timeSelectView->userClickEndTime();
    if (!chosen.isValid()) {
        UICommon::showError(tr("请选择延长时间"), this);
        return;
    }
    // An equal time is refused too, so the span passed to delayMinutes is always positive.
    if (m_meeting->endTime() >= chosen) {
        UICommon::showError(tr("延期时间必须迟于原结束时间"), this);
        return;
    }
    UICommon::showLoading(tr("正在申请延期"), this);
    QPointer<AIMDelayVC> guard(this);
    // The server is sent the length of the extension in minutes, not the new end time.
    AIMBiz::delayMeetingWithId(m_meeting->meetingId(), delayMinutes(m_meeting->endTime(), chosen),
        [guard](bool ok, const QString& msg) {
            if (!guard) {
                return;
            }
            UICommon::hideLoadingInView(guard);
            if (!ok) {
                UICommon::showError(msg, guard);
                return;
            }
            FNHUD::showSuccess(tr("会议延期成功"), guard->window());
            // The message and the signal come before the pop, while the page and its window are
            // still there to be used.
            emit guard->delayed();
            if (AIMNavigationController* nvc = AIMNavigationController::of(guard)) {
                // Goes back to the root, past the detail page this one was opened from, whereas
                // ending or cancelling a meeting pops a single page.
                nvc->popToRoot(true);
            }
        });
}
