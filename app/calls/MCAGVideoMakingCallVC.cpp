/*
 * Runs the in-call video screen: it keeps the participants' tiles, arranges them, and handles the
 * camera, full-screen and desktop-share buttons. Notifications drive it: changed media ids lead to
 * a detail request and then to new tiles, while a member going offline takes the tile away. Such
 * changes end in requestLayout, which queues formatViews; that pass picks the arrangement and
 * finishes by laying out the bar above the tiles. formatViews, doUIDChangeStuff and the detail
 * reply all test m_closed, so work that arrives after releaseAndClose builds no tiles.
 */
#include "calls/MCAGVideoMakingCallVC.h"

#include "calls/CallWindowSupport.h"
#include "calls/MCAGVideoView.h"
#include "calls/MCAGVideoWC.h"
#include "calls/XMDesktopSharePanelWC.h"
#include "calls/XMUtil.h"
#include "shell/AppNotifications.h"
#include "shell/UICommon.h"
#include "shell/UserConfig.h"

#include <CLNAgora/CAASCallStatus.h>
#include <CLNAgora/CAASTel.h>
#include <CLNAgora/CLNAbstractServiceBiz.h>
#include <CLNCommon/CLNCommonConfig.h>
#include <CLNContact/C2Biz.h>
#include <CLNContact/EmployEntity.h>
#include <platform/Dispatch.h>
#include <platform/Logger.h>
#include <platform/NotificationCenter.h>

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>

#include <algorithm>
#include <utility>

namespace {

// Two missing employees do not count as the same one. A tile whose member is still unknown is
// therefore neither hidden by the hide list nor found by employVideoAvailable.
bool sameEmploy(const EmployEntityPtr& a, const EmployEntityPtr& b)
{
    return a && b && a->employId() == b->employId();
}

// The size set here is a default: the constructor later narrows the three view buttons to the icon
// size shared by the bar. The tool tip doubles as the accessible name, because the button shows an
// icon and no text.
QPushButton* barButton(QWidget* parent, const QString& objectName, const QString& toolTip)
{
    auto* button = new QPushButton(parent);
    button->setObjectName(objectName);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setIconSize(QSize(28, 28));
    button->setFixedSize(40, 40);
    button->setToolTip(toolTip);
    button->setAccessibleName(toolTip);
    return button;
}

void post(const QString& name, const QVariantMap& info = {})
{
    corvanel::NotificationCenter::defaultCenter().post(name, info);
}

} // namespace

// Builds the bar first, then subscribes to the notifications. The handlers use the buttons, rows
// and labels without null checks, so the widgets have to exist before anything can be delivered.
MCAGVideoMakingCallVC::MCAGVideoMakingCallVC(QWidget* parent)
    : MCMeetingPanel(kCAASCallTypeVideo, parent)
{
    setObjectName(QStringLiteral("MCAGVideoMakingCallVC"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#MCAGVideoMakingCallVC { background: black; }"
                                 " #viewButtons { background: rgba(0, 0, 0, 204); }"));
    setupControls(true);
    m_viewButtons = new QWidget(this);
    m_viewButtons->setObjectName(QStringLiteral("viewButtons"));
    m_viewButtons->setAttribute(Qt::WA_StyledBackground);
    m_btnShutCamera = barButton(m_viewButtons, QStringLiteral("btnShutCamera"),
        QCoreApplication::translate("MCAGVideoMakingCallVC", "摄像头"));
    setImage(m_btnShutCamera, QStringLiteral("icon_video02_selected"));
    m_btnFullScreen = barButton(m_viewButtons, QStringLiteral("btnFullScreen"),
        QCoreApplication::translate("MCAGVideoMakingCallVC", "全屏"));
    setImage(m_btnFullScreen, QStringLiteral("icon_Full-screen.png"));
    m_btnScreenCapture = barButton(m_viewButtons, QStringLiteral("btnScreenCapture"),
        QCoreApplication::translate("MCAGVideoMakingCallVC", "共享桌面"));
    setImage(m_btnScreenCapture, QStringLiteral("icon_desktop_share"));
    // Two rows of the bar: the buttons, and the timer with the signal. Side by side where the
    // window is wide enough, else the timer's row stands above the buttons (layoutBar), so
    // that nothing is ever cut or laid over another.
    m_buttonRow = new QWidget(m_viewButtons);
    m_statusRow = new QWidget(m_viewButtons);
    // The casts give the list one element type, which the loop needs to deduce it. The hang-up
    // button is left out of the fixed icon size because it carries words.
    for (QWidget* control : { static_cast<QWidget*>(m_btnMute), static_cast<QWidget*>(m_btnSpeaker),
             static_cast<QWidget*>(m_btnAddMember), static_cast<QWidget*>(m_btnShare), static_cast<QWidget*>(m_btnHungup),
             static_cast<QWidget*>(m_btnShutCamera), static_cast<QWidget*>(m_btnFullScreen),
             static_cast<QWidget*>(m_btnScreenCapture) }) {
        control->setParent(m_buttonRow);
        if (control != m_btnHungup) {
            control->setFixedSize(kIconButtonWidth, kIconButtonHeight);
        }
    }
    m_labTimer->setParent(m_statusRow);
    m_imgSignal->setParent(m_statusRow);
    // The hang-up button is as wide as its words need, in any language.
    m_btnHungup->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto* buttons = new QHBoxLayout(m_buttonRow);
    buttons->setContentsMargins(kBarMargin, 0, kBarMargin, 0);
    buttons->setSpacing(2);
    buttons->addWidget(m_btnHungup);
    buttons->addSpacing(6);
    buttons->addWidget(m_btnMute);
    buttons->addWidget(m_btnSpeaker);
    buttons->addWidget(m_btnShutCamera);
    buttons->addWidget(m_btnFullScreen);
    buttons->addWidget(m_btnScreenCapture);
    buttons->addWidget(m_btnAddMember);
    buttons->addWidget(m_btnShare);
    // The stretch takes up spare width, so the buttons stay together at the left when the row is
    // wider than they need.
    buttons->addStretch();
    auto* status = new QHBoxLayout(m_statusRow);
    status->setContentsMargins(kBarMargin, 0, kBarMargin, 0);
    status->setSpacing(6);
    // The timer takes the room kept for its longest text, so a longer reading never waits for
    // a layout pass to show whole.
    m_labTimer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_labTimer->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    status->addWidget(m_labTimer);
    status->addWidget(m_imgSignal);
    connect(m_btnShutCamera, &QPushButton::clicked, this, &MCAGVideoMakingCallVC::clickAtShutCamera);
    connect(m_btnFullScreen, &QPushButton::clicked, this, &MCAGVideoMakingCallVC::clickAtFullScreen);
    connect(m_btnScreenCapture, &QPushButton::clicked, this, &MCAGVideoMakingCallVC::clickAtScreenCapture);

    observeCommon();
    // The ringing screen stands above the bar: the bar is raised over the tiles, and would
    // otherwise lie across the screen's cancel button.
    if (m_makingCall) {
        // barHeight reads the size hints of both rows, so this has to come after their layouts are
        // filled. The width used here is the one at construction; layoutBar sets the margin again
        // on each resize.
        m_makingCall->setBottomMargin(barHeight());
    }
    auto& center = corvanel::NotificationCenter::defaultCenter();
    center.observe(kNotifyAgoraVideoUIDChanged, this, [this](const corvanel::Notification& n) {
        tryStartTimer();
        setUids(n.userInfo.value(kNotifyKeyUids));
        const CAASTelPtr tel = XMUtil::currentTel();
        // The reply may come after this view is deleted, so the callback holds a guarded pointer
        // and tests it before touching any member.
        const QPointer<MCAGVideoMakingCallVC> self(this);
        CLNAbstractServiceBiz::currentDetail(tel ? tel->sessionId() : QString(),
            [self](bool ok, const QString&, const CAASTelPtr& fresh, const QVariantMap&) {
                // A reply after the call ended must not bring a controller back to life.
                if (!self || self->m_closed) {
                    return;
                }
                // The existing controller is looked up before currentTel is asked for, so that a
                // late reply finds none instead of making one.
                const XMUtil* controller = XMUtil::existingInstance();
                const CAASTelPtr held = controller ? XMUtil::currentTel() : nullptr;
                // The fresh details replace the held call only if both have the same session. A
                // reply about an earlier call must not overwrite the one running now.
                if (ok && fresh && held && held->sessionId() == fresh->sessionId()) {
                    XMUtil::setCurrentTel(fresh);
                }
                // Runs even when the request failed: the tiles are then built from the call
                // details already held, and a tile without a name can get it from a later status
                // change.
                self->doUIDChangeStuff();
            });
    });
    center.observe(kNotifyAgoraDidOfflineOfUid, this, [this](const corvanel::Notification& n) {
        const quint64 uid = n.userInfo.value(kNotifyKeyUid).toULongLong();
        const QVariant uids = n.userInfo.value(kNotifyKeyUids);
        corvanel::Dispatch::main(QPointer<QObject>(this), [this, uid, uids] { didOffline(uid, uids); });
    });
    center.observe(kNotifyAgoraVideoZoomView, this, [this](const corvanel::Notification& n) {
        // The tile can be deleted between the click and the queued work, so it is held by a
        // guarded pointer. A deleted tile reads as null, which ends any zoom.
        QPointer<QObject> view = n.userInfo.value(kNotifyKeyView).value<QObject*>();
        corvanel::Dispatch::main(QPointer<QObject>(this), [this, view] {
            auto* tile = qobject_cast<MCAGVideoView*>(view.data());
            // A click on the zoomed tile ends the zoom, and a click on another tile moves it
            // there. With A zoomed, clicking B gives B, and clicking B again gives none.
            m_currentZoomVideoView = (tile == m_currentZoomVideoView) ? nullptr : tile;
            requestLayout();
        });
    });
    center.observe(kNotifyAgoraVideoHideEmploysChanged, this, [this](const corvanel::Notification& n) {
        const auto hidden = n.userInfo.value(kNotifyKeyHideEmploys).value<QList<EmployEntityPtr>>();
        corvanel::Dispatch::main(QPointer<QObject>(this), [this, hidden] {
            // The zoom is dropped along with the new hide list, because currentDisplayVideoViews
            // returns a zoomed tile without checking whether its member is hidden.
            m_currentZoomVideoView = nullptr;
            m_needHideEmploys = hidden;
            requestLayout();
        });
    });
    center.observe(kNotifyCAASStatusChanged, this, [this](const corvanel::Notification& n) {
        const CAASTelPtr tel = XMUtil::currentTel();
        const CAASCallStatusPtr status = n.userInfo.value(kNotifyKeyCallStatus).value<CAASCallStatusPtr>();
        // Status changes of another session are ignored, as are those that come when no call is
        // held.
        if (!tel || !status || n.userInfo.value(kNotifyKeyCallSessionId).toString() != tel->sessionId()) {
            return;
        }
        // A member row that came after the member's picture names its tile now.
        for (MCAGVideoView* tile : allVideoViews()) {
            if (!tile->localVideo() && QString::number(tile->uid()) == status->clientNumber()) {
                tile->setMember(status->employ(), status->isGuest());
            }
        }
        const EmployEntityPtr employ = status->employ();
        // Somebody other than the own user being in the call starts the timer. A row without an
        // employee counts as somebody else, so a participant who is not resolved yet starts it
        // too.
        if (status->status() == QLatin1String("IN") && !(employ && employ->employId() == UserConfig::getUserId())) {
            tryStartTimer();
        }
    });
    center.observe(kNotifyAgoraDesktopShareFinished, this, [this](const corvanel::Notification&) { shareFinished(); });
    // The media server ended the share: it ends here as by the panel's button, and the window
    // that comes back says why.
    center.observe(kNotifyAgoraDesktopShareLost, this, [this](const corvanel::Notification&) {
        if (!m_screenSharing || m_closed) {
            return;
        }
        // Set before the share is ended, because shareFinished reads and clears this flag to
        // decide whether to show the error.
        m_shareLost = true;
        if (XMDesktopSharePanelWC::current()) {
            XMDesktopSharePanelWC::close();
        } else {
            shareFinished();
        }
    });
}

MCAGVideoMakingCallVC::~MCAGVideoMakingCallVC()
{
    corvanel::Logger::instance().diagnostic(QStringLiteral("MCAGVideoMakingCallVC [dealloc]"));
}

// Each entry is columns by rows, indexed by the number of tiles. Five tiles get 3 by 2, which
// leaves one cell for a filler; seven get 3 by 3 and leave two. The clamp keeps the index inside
// the table, and zero maps to 1 by 1, so callers can divide by either side.
QSize MCAGVideoMakingCallVC::gridFor(int k)
{
    static const QSize table[] = { { 1, 1 }, { 1, 1 }, { 2, 1 }, { 2, 2 }, { 2, 2 }, { 3, 2 }, { 3, 2 }, { 3, 3 }, { 3, 3 } };
    return table[std::clamp(k, 0, kMaxPlaced)];
}

// Returns a plain copy without tiles that were deleted elsewhere. Callers can change
// m_allVideoViews while they walk the result.
QList<MCAGVideoView*> MCAGVideoMakingCallVC::allVideoViews() const
{
    QList<MCAGVideoView*> tiles;
    for (const auto& tile : m_allVideoViews) {
        if (tile) {
            tiles.append(tile);
        }
    }
    return tiles;
}

QList<QWidget*> MCAGVideoMakingCallVC::dummyViews() const
{
    QList<QWidget*> views;
    for (const auto& view : m_dummyViews) {
        if (view) {
            views.append(view);
        }
    }
    return views;
}

// Compares by employee id through sameEmploy, so a null employee is reported as not available.
bool MCAGVideoMakingCallVC::employVideoAvailable(const EmployEntityPtr& employ) const
{
    const QList<MCAGVideoView*> tiles = allVideoViews();
    return std::any_of(tiles.cbegin(), tiles.cend(), [&employ](const MCAGVideoView* t) { return sameEmploy(t->employ(), employ); });
}

// Takes tiles in the order they were added, skips members on the hide list and stops at
// kMaxDisplayed. Hidden tiles do not use up a place: with two of ten hidden, the other eight are
// returned.
QList<MCAGVideoView*> MCAGVideoMakingCallVC::currentDisplayViews() const
{
    QList<MCAGVideoView*> shown;
    for (MCAGVideoView* tile : allVideoViews()) {
        const bool hidden = std::any_of(m_needHideEmploys.cbegin(), m_needHideEmploys.cend(),
            [tile](const EmployEntityPtr& e) { return sameEmploy(e, tile->employ()); });
        if (!hidden) {
            shown.append(tile);
            if (shown.size() == kMaxDisplayed) {
                break;
            }
        }
    }
    return shown;
}

// A zoomed tile replaces the whole list, which makes formatViewsMulti lay out a single cell. When
// that tile is deleted the guarded pointer reads null and the normal list is back.
QList<MCAGVideoView*> MCAGVideoMakingCallVC::currentDisplayVideoViews() const
{
    if (m_currentZoomVideoView) {
        return { m_currentZoomVideoView.data() };
    }
    return currentDisplayViews();
}

// The own tile is made on the first show and not in the constructor, since creating it also starts
// the local camera. m_appeared keeps a later show, such as the return from a desktop share, from
// adding a second one.
void MCAGVideoMakingCallVC::showEvent(QShowEvent* event)
{
    MCMeetingPanel::showEvent(event);
    if (m_appeared || m_closed) {
        return;
    }
    m_appeared = true;
    MCAGVideoView* local = MCAGVideoView::createLocalView();
    local->setParent(this);
    // Lowered so that it starts beneath the bar. The explicit show is needed because Qt keeps a
    // child hidden when it is added to a parent that is already visible.
    local->lower();
    local->show();
    m_allVideoViews.append(local);
    requestLayout();
}

// The bar follows the new size at once, while the tiles follow in the queued pass, which lays out
// the bar once more.
void MCAGVideoMakingCallVC::resizeEvent(QResizeEvent* event)
{
    MCMeetingPanel::resizeEvent(event);
    layoutBar();
    requestLayout();
}

// The larger of the two texts counts, because the words shown before the call connects can be
// wider than 99 hours, 59 minutes and 59 seconds. The result includes the row's margins, its
// spacing and the signal picture.
int MCAGVideoMakingCallVC::statusWidth() const
{
    // Room for the longest the timer reads (hours) or its words before the call connects.
    const QFontMetrics metrics = m_labTimer->fontMetrics();
    const int text = std::max(metrics.horizontalAdvance(callwindows::durationText(99 * 3600 + 59 * 60 + 59)),
        metrics.horizontalAdvance(m_labTimer->text()));
    const QMargins margins = m_statusRow->layout()->contentsMargins();
    return margins.left() + text + m_statusRow->layout()->spacing() + m_imgSignal->width() + margins.right();
}

// When the rows are stacked each has the full width to itself, so the wider of the two sets the
// limit, not their sum.
int MCAGVideoMakingCallVC::minimumBarWidth() const
{
    return std::max(m_buttonRow->sizeHint().width(), statusWidth());
}

// If the buttons want 420 pixels and the status row 130, a view 550 wide gives the single row of
// 48. At 549 they no longer fit side by side and the height is 48 + 24 = 72.
int MCAGVideoMakingCallVC::barHeight() const
{
    return m_buttonRow->sizeHint().width() + statusWidth() <= width() ? kBarHeight : kBarHeight + kStatusRowHeight;
}

// Places the rows by the same test that barHeight made, reading its result back from the height.
// Both rows are positioned by hand, so this has to run whenever the width changes.
void MCAGVideoMakingCallVC::layoutBar()
{
    const int bar = barHeight();
    m_viewButtons->setGeometry(0, height() - bar, width(), bar);
    if (bar == kBarHeight) {
        const int status = statusWidth();
        m_buttonRow->setGeometry(0, 0, width() - status, kBarHeight);
        m_statusRow->setGeometry(width() - status, 0, status, kBarHeight);
    } else {
        m_statusRow->setGeometry(0, 0, width(), kStatusRowHeight);
        m_buttonRow->setGeometry(0, kStatusRowHeight, width(), kBarHeight);
    }
    // Raised last, because the arrangements raise the inset picture and the fillers, which would
    // otherwise cover the buttons. The ringing screen then gets the bar's height as its margin, so
    // the two do not overlap.
    m_viewButtons->raise();
    if (m_makingCall) {
        m_makingCall->setBottomMargin(bar);
    }
}

// Queues the pass so that it runs after the current handler has returned and the tile list is
// settled. Requests are not merged: three calls run formatViews three times, and m_pendingLayouts
// goes from 3 back to 0. Qt drops the queued call if this view is deleted first.
void MCAGVideoMakingCallVC::requestLayout()
{
    ++m_pendingLayouts;
    QMetaObject::invokeMethod(this, [this] {
        --m_pendingLayouts;
        formatViews();
    }, Qt::QueuedConnection);
}

// One tile or none takes the simple case, two with the own one among them take the inset, and the
// rest take the grid. Two remote tiles with the own one hidden therefore stand side by side. A
// zoom has an effect only in the grid case.
void MCAGVideoMakingCallVC::formatViews()
{
    if (m_closed) {
        return;
    }
    // Fillers are thrown away and made anew on each pass, since their number and cells depend on
    // the grid. Leaving old ones would cover tiles that have moved into their place.
    for (const auto& filler : std::as_const(m_dummyViews)) {
        delete filler.data();
    }
    m_dummyViews.clear();
    const QList<MCAGVideoView*> shown = currentDisplayViews();
    for (MCAGVideoView* tile : allVideoViews()) {
        if (!shown.contains(tile)) {
            tile->hide();
        }
    }
    const auto own = std::find_if(shown.cbegin(), shown.cend(), [](const MCAGVideoView* t) {
        return t->employ() && t->employ()->employId() == CLNCommonConfig::currentUserId();
    });
    if (shown.size() <= 1) {
        formatViewsJustOne(shown);
    } else if (shown.size() == 2 && own != shown.cend()) {
        formatViews1vs1(shown);
    } else {
        formatViewsMulti();
    }
    // Has to follow the arrangement: it puts the bar back on top of whatever was raised there.
    layoutBar();
}

void MCAGVideoMakingCallVC::formatViewsJustOne(const QList<MCAGVideoView*>& shown)
{
    if (shown.isEmpty()) {
        return;
    }
    shown.first()->setGeometry(rect());
    shown.first()->show();
}

// Expects exactly two tiles with the own one first. In a view of 800 by 600 the inset is at (680,
// 440) and measures 120 by 120. The other picture is lowered and the inset raised, so the large
// one cannot cover the small one.
void MCAGVideoMakingCallVC::formatViews1vs1(const QList<MCAGVideoView*>& shown)
{
    // The own picture is a small inset above the lower edge at the right; the other fills the view.
    MCAGVideoView* local = shown.first();
    MCAGVideoView* other = shown.at(1);
    other->setGeometry(rect());
    other->show();
    other->lower();
    local->setGeometry(width() - kInsetSide, height() - kInsetBottom - kInsetSide, kInsetSide, kInsetSide);
    local->show();
    local->raise();
}

// Hides all tiles and then shows the ones that get a cell, so those outside the zoom or beyond
// kMaxPlaced stay hidden without a separate check.
void MCAGVideoMakingCallVC::formatViewsMulti()
{
    const QList<MCAGVideoView*> list = currentDisplayVideoViews();
    for (MCAGVideoView* tile : allVideoViews()) {
        tile->hide();
    }
    const int k = std::min<int>(int(list.size()), kMaxPlaced);
    const QSize grid = gridFor(k);
    const int columns = grid.width();
    const int rows = grid.height();
    // Several tiles stand above the button bar, so no row lies under it; a zoomed one fills
    // the view as a single picture does.
    const int gridHeight = k > 1 ? std::max(0, height() - barHeight()) : height();
    // Integer division drops the remainder: a width of 1000 in three columns gives 333 each, and
    // one pixel at the right edge shows the black background.
    const int tileWidth = width() / columns;
    const int tileHeight = gridHeight / rows;
    // Cells fill row by row. With five tiles in a view of 900 by 648 and a bar of 48, the grid is
    // 3 by 2 with cells of 300 by 300; tile 4 lands at (300, 300) and the one filler, index 5, at
    // (600, 300).
    const auto cell = [&](int i) { return QRect((i % columns) * tileWidth, (i / columns) * tileHeight, tileWidth, tileHeight); };
    for (int i = 0; i < k; ++i) {
        MCAGVideoView* tile = list.at(i);
        tile->setGeometry(cell(i));
        tile->show();
        const QRect r = cell(i);
        corvanel::Logger::instance().diagnostic(QStringLiteral("视频窗口 %1 位置 = {{%2, %3}, {%4, %5}}")
                                                    .arg(i + 1).arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()));
    }
    // Continues the index where the tiles stopped, so fillers take the remaining cells. A zoomed
    // tile has a grid of one cell and gets none.
    for (int i = k; i < columns * rows; ++i) {
        auto* filler = new QWidget(this);
        filler->setObjectName(QStringLiteral("dummyView"));
        filler->setAttribute(Qt::WA_StyledBackground);
        filler->setStyleSheet(QStringLiteral("#dummyView { background: #888888; }"));
        filler->setGeometry(cell(i));
        auto* image = new QLabel(filler);
        image->setPixmap(UICommon::imageNamed(QStringLiteral("icon_video_dummy.png")));
        image->setScaledContents(true);
        image->setGeometry((filler->width() - 54) / 2, (filler->height() - 54) / 2, 54, 54);
        filler->show();
        filler->raise();
        m_dummyViews.append(filler);
    }
}

// Adds the missing tiles for the current ids and removes none; removal is left to didOffline. The
// own id is skipped because the local tile already shows that picture. Running it twice with the
// same ids adds nothing, since an id that has a tile is passed over.
void MCAGVideoMakingCallVC::doUIDChangeStuff()
{
    if (m_closed) {
        return;
    }
    const quint64 ownUid = XMUtil::ownMediaId();
    const CAASTelPtr tel = XMUtil::currentTel();
    for (quint64 uid : std::as_const(m_uids)) {
        if (uid == ownUid) {
            continue;
        }
        const QList<MCAGVideoView*> tiles = allVideoViews();
        if (std::any_of(tiles.cbegin(), tiles.cend(), [uid](const MCAGVideoView* t) { return quint64(t->uid()) == uid; })) {
            continue;
        }
        corvanel::Logger::instance().diagnostic(QStringLiteral("新的视频ID = %1").arg(uid));
        // The member row the call server gave this id: its name, and whether it is a guest.
        const CAASCallStatusPtr member = tel ? tel->findStatusByAgoraUID(qint64(uid)) : nullptr;
        const EmployEntityPtr employ = tel ? tel->findEmployByAgoraUID(qint64(uid)) : nullptr;
        MCAGVideoView* tile = MCAGVideoView::createRemoteViewWithEmploy(employ, qint64(uid), XMUtil::currentAgoraEngineKit());
        // The factory takes no guest flag, so it is set here. Without a call or a member row the
        // tile starts nameless, and the status handler names it later.
        tile->setMember(employ, member && member->isGuest());
        tile->setParent(this);
        // The tile is not shown here: formatViews decides whether it gets a place, and shows it
        // then.
        tile->lower();
        m_allVideoViews.append(tile);
    }
    post(kNotifyMemberStatusTableViewNeedReloadData);
    requestLayout();
}

// Takes the new id list first, so that a later doUIDChangeStuff does not bring the tile back. The
// local tile is excluded from the search, and an id without a tile ends the work there.
void MCAGVideoMakingCallVC::didOffline(quint64 uid, const QVariant& uids)
{
    setUids(uids);
    MCAGVideoView* gone = nullptr;
    for (MCAGVideoView* tile : allVideoViews()) {
        if (quint64(tile->uid()) == uid && !tile->localVideo()) {
            gone = tile;
            break;
        }
    }
    if (!gone) {
        return;
    }
    // The engine has to let go of the tile's surface before the tile is deleted.
    gone->destory();
    m_allVideoViews.removeAll(QPointer<MCAGVideoView>(gone));
    // Compared before the delete, because the guarded zoom pointer turns null as soon as its tile
    // is gone.
    const bool wasZoomed = gone == m_currentZoomVideoView;
    delete gone;
    post(kNotifyMemberStatusTableViewNeedReloadData);
    // This branch also serves the case where the deleted tile was the zoomed one, as the pointer
    // is null by now. While another tile remains zoomed, no layout is requested.
    if (!m_currentZoomVideoView) {
        requestLayout();
    } else if (wasZoomed) {
        m_currentZoomVideoView = nullptr;
        requestLayout();
    }
}

// The local tile is covered directly here; remote tiles learn of a camera change from the engine's
// signal instead.
void MCAGVideoMakingCallVC::clickAtShutCamera()
{
    m_stateShutCamera = !m_stateShutCamera;
    XMUtil::shutCamera(m_stateShutCamera);
    for (MCAGVideoView* tile : allVideoViews()) {
        if (tile->localVideo()) {
            tile->setCameraOff(m_stateShutCamera);
        }
    }
    setImage(m_btnShutCamera, m_stateShutCamera ? QStringLiteral("icon_video_selected") : QStringLiteral("icon_video02_selected"));
}

// The state is switched before the icon, the window and the notification, which all read the new
// value.
void MCAGVideoMakingCallVC::clickAtFullScreen()
{
    m_stateFullscreen = !m_stateFullscreen;
    // The button offers what a click does next: leaving while in full screen, entering otherwise.
    setImage(m_btnFullScreen,
        m_stateFullscreen ? QStringLiteral("icon_Full-screen02_normal.png") : QStringLiteral("icon_Full-screen.png"));
    if (m_stateFullscreen) {
        window()->showFullScreen();
    } else {
        window()->showNormal();
    }
    post(kNotifyAgoraVideoFullScreenSwitched, { { kNotifyKeyFull, m_stateFullscreen } });
}

// One button both starts and stops, depending on m_screenSharing. When stopping, the panel is
// closed whether or not the engine agreed.
void MCAGVideoMakingCallVC::clickAtScreenCapture()
{
    if (m_screenSharing) {
        if (XMUtil::stopScreenShare()) {
            m_screenSharing = false;
            UICommon::toast(QCoreApplication::translate("MCAGVideoMakingCallVC", "桌面共享结束"));
        } else {
            UICommon::showError(QCoreApplication::translate("MCAGVideoMakingCallVC", "结束桌面共享失败"));
        }
        XMDesktopSharePanelWC::close();
        return;
    }
    if (!XMUtil::startScreenShare()) {
        // Nothing is shared: no panel, and the call stays where it is.
        UICommon::showError(QCoreApplication::translate("MCAGVideoMakingCallVC", "桌面共享失败"));
        return;
    }
    // Set only after the start succeeded, so a failed start leaves the next click as another
    // attempt to start. The window is hidden last, and shareFinished brings it back.
    m_screenSharing = true;
    UICommon::toast(QCoreApplication::translate("MCAGVideoMakingCallVC", "您正在共享桌面"));
    XMDesktopSharePanelWC::showDesktopShare();
    // Only the call steps aside: it stands above the main window as its transient, and a window
    // manager minimises a transient together with its main window.
    window()->hide();
}

// Both flags are reset before the closed test. The exchange reads m_shareLost and clears it in one
// step, so the error is shown once for each lost share.
void MCAGVideoMakingCallVC::shareFinished()
{
    m_screenSharing = false;
    const bool lost = std::exchange(m_shareLost, false);
    if (m_closed) {
        return;
    }
    // Back from stepping aside for the share.
    if (window()->isMinimized()) {
        window()->showNormal();
    } else if (!window()->isVisible()) {
        window()->show();
    }
    // The window is back by this point, so the message has a visible parent to stand on.
    if (lost) {
        window()->raise();
        UICommon::showError(QCoreApplication::translate("MCAGVideoMakingCallVC", "桌面共享已中断"), window());
    }
}

// m_closed is set before anything else, so a second call, also one caused by the steps below,
// returns at once and queued layouts do nothing.
void MCAGVideoMakingCallVC::releaseAndClose()
{
    if (m_closed) {
        return;
    }
    m_closed = true;
    XMUtil::stopTestLocalCamera();
    for (MCAGVideoView* tile : allVideoViews()) {
        // Each tile is detached from the engine first. Deletion is deferred so that a tile whose
        // own signal led here outlives its handler.
        tile->destory();
        tile->hide();
        tile->deleteLater();
    }
    m_allVideoViews.clear();
    m_currentZoomVideoView = nullptr;
    stopTimer();
    XMUtil::terimateCall();
    // Comes last, because deleting a window also deletes the views inside it. A view that stands
    // in some other window leaves the shared one alone.
    if (window() == MCAGVideoWC::existingInstance()) {
        MCAGVideoWC::destory();
    }
}
