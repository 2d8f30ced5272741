/*
 * Shows one employee's profile in a frameless popup beside whatever opened it. The static show
 * methods work out an anchor in screen coordinates, let create() replace the open profile, then
 * call placeAt(), which sizes the popup and gets its place from frameBeside(), and show it last.
 * setupWithEmploy() fills the widgets made by buildUI() and runs again when the directory changes;
 * pictures come from MCAvatarCache, at once or later through loaded(). The popup deletes itself
 * after closing, so a pointer to it must not be kept beyond that without a guard such as QPointer.
 */
#include "directory/MCContactEmployDetailVC.h"

#include "directory/MCAvatarCache.h"
#include "shell/AppNotifications.h"
#include "shell/ImageUtil.h"
#include "shell/PopupPlacement.h"
#include "shell/UICommon.h"
#include "shell/IsolatedText.h"

#include <CLNCommon/CLNCommonConfig.h>
#include <CLNContact/C2Biz.h>
#include <CLNContact/EmployEntity.h>
#include <CLNMessage/MCChatBiz.h>
#include <platform/Logger.h>
#include <platform/NotificationCenter.h>

#include <QGraphicsDropShadowEffect>
#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Width of the strip at a cell's side that anchorInCell() uses as the anchor.
constexpr int kAnchorWidth = 70;
constexpr int kAvatarSide = 72;
constexpr int kZoomSide = 240;
const QSize kProfileSize(300, 400);

// Returned by reference so that create() can set it. The QPointer turns null when its profile is
// deleted; the late deletion of an earlier profile does not touch it once it points to a newer
// one.
QPointer<MCContactEmployDetailVC>& currentProfile()
{
    static QPointer<MCContactEmployDetailVC> profile;
    return profile;
}

// The picture as a circle with the light border of the profile.
QPixmap roundAvatar(const QImage& image, int side)
{
    QPixmap round(side, side);
    // A new pixmap's contents are undefined, and the corners outside the circle have to be
    // transparent.
    round.fill(Qt::transparent);
    QPainter painter(&round);
    painter.setRenderHint(QPainter::Antialiasing);
    // Inset by 1 so the border, half a point outside the circle, is not cut at the pixmap's edge:
    // a side of 72 gives a circle 70 wide.
    const QRectF circle(1, 1, side - 2, side - 2);
    QPainterPath path;
    path.addEllipse(circle);
    painter.save();
    painter.setClipPath(path);
    // The whole picture is fitted to this square without cropping, so it keeps its proportions
    // when it is square, as the cache's pictures are.
    painter.drawImage(circle, image);
    painter.restore();
    // Drawn after the clip is gone, which would otherwise cut off the outer half of the line.
    painter.setPen(QPen(UICommon::colorWithHex(QStringLiteral("DDDDFF"), 0.3), 1));
    painter.drawEllipse(circle);
    return round;
}

// Created without a parent; the grid in buildUI() gives it one, and with it an owner. The text can
// be selected so that a number or address can be copied.
QLabel* detailValue()
{
    auto* label = new QLabel;
    label->setFont(UICommon::getThinFont(13));
    label->setStyleSheet(QStringLiteral("color: #272727;"));
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setMinimumWidth(0);
    label->setWordWrap(true);
    return label;
}

} // namespace

MCContactEmployDetailVC::MCContactEmployDetailVC(const EmployEntityPtr& employ, QWidget* parentVC)
    : QWidget(parentVC ? parentVC->window() : nullptr, Qt::Popup | Qt::FramelessWindowHint)
    , m_employ(employ)
    , m_parentVC(parentVC)
{
    // close() thus also deletes the popup, though not until control is back in the event loop, so
    // a method that closes it can still finish.
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("MCContactEmployDetailVC"));
    resize(kProfileSize);
    // Has to come before setupWithEmploy(), which writes to the widgets made here.
    buildUI();
    setupWithEmploy();
    // Only the profile of the avatar clicked last stays.
    corvanel::NotificationCenter::defaultCenter().observe(
        kNotifyChatClickAtAvatar, this, [this](const corvanel::Notification&) { closeMe(); });
    // A profile opened before the directory knew the person (a first login), or while the
    // enterprise changes them, shows them as the directory now does.
    corvanel::NotificationCenter::defaultCenter().observe(kNotifyContactUpdated, this, [this](const corvanel::Notification&) {
        // A profile opened without an employee has no id to look up and stays blank.
        if (!m_employ) {
            return;
        }
        // A person the directory no longer finds stays on show as last known.
        if (const EmployEntityPtr now = C2Biz::findEmployById(m_employ->employId())) {
            m_employ = now;
            setupWithEmploy();
        }
    });
}

MCContactEmployDetailVC::~MCContactEmployDetailVC()
{
    corvanel::logInfo(QStringLiteral("MCContactEmployDetailVC [dealloc]"));
}

MCContactEmployDetailVC* MCContactEmployDetailVC::current()
{
    return currentProfile().data();
}

// Runs once, from the constructor. It makes the widgets and connections but fills in nothing about
// the employee.
void MCContactEmployDetailVC::buildUI()
{
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::white);
    setPalette(palette);

    m_btnClose = new QPushButton(QStringLiteral("✕"));
    m_btnClose->setObjectName(QStringLiteral("btnClose"));
    m_btnClose->setFlat(true);
    m_btnClose->setFixedSize(24, 24);
    m_btnClose->setCursor(Qt::PointingHandCursor);
    m_btnClose->setStyleSheet(QStringLiteral("QPushButton { color: #999999; border: none; font-size: 14px; }"));

    m_imgAvatar = new QPushButton;
    m_imgAvatar->setObjectName(QStringLiteral("imgAvatar"));
    m_imgAvatar->setFlat(true);
    m_imgAvatar->setFixedSize(kAvatarSide, kAvatarSide);
    m_imgAvatar->setIconSize(QSize(kAvatarSide, kAvatarSide));
    m_imgAvatar->setCursor(Qt::PointingHandCursor);
    m_imgAvatar->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; }"));
    auto* shadow = new QGraphicsDropShadowEffect(m_imgAvatar);
    shadow->setColor(UICommon::colorWithHex(QStringLiteral("DDDDFF"), 0.6));
    shadow->setBlurRadius(4);
    shadow->setOffset(0, 0);
    m_imgAvatar->setGraphicsEffect(shadow);

    m_labName = new QLabel;
    m_labName->setObjectName(QStringLiteral("labName"));
    QFont nameFont = UICommon::getThinFont(18);
    m_labName->setFont(nameFont);
    m_labName->setAlignment(Qt::AlignHCenter);
    m_labName->setStyleSheet(QStringLiteral("color: #272727;"));

    auto* viewLine = new QFrame;
    viewLine->setFixedHeight(1);
    viewLine->setStyleSheet(QStringLiteral("background: #9DA6B7;"));

    m_labDetailName = detailValue();
    m_labDetailJob = detailValue();
    m_labDetailDept = detailValue();
    m_labDetailPhoneNumber = detailValue();
    m_labDetailFixNumber = detailValue();
    m_labDetailEmail = detailValue();
    auto* viewDetail = new QWidget;
    auto* grid = new QGridLayout(viewDetail);
    grid->setContentsMargins(20, 8, 20, 8);
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(8);
    // The values take the spare width, while the titles' column stays as wide as its longest
    // title.
    grid->setColumnStretch(1, 1);
    const QList<QPair<QString, QLabel*>> lines { { tr("姓名"), m_labDetailName }, { tr("职位"), m_labDetailJob },
        { tr("部门"), m_labDetailDept }, { tr("手机"), m_labDetailPhoneNumber }, { tr("电话"), m_labDetailFixNumber },
        { tr("邮箱"), m_labDetailEmail } };
    for (int row = 0; row < lines.size(); ++row) {
        auto* title = new QLabel(lines.at(row).first);
        title->setFont(UICommon::getThinFont(13));
        title->setStyleSheet(QStringLiteral("color: #999999;"));
        // Aligned to the top so that the title stands beside the first line of a value that wraps.
        grid->addWidget(title, row, 0, Qt::AlignTop);
        grid->addWidget(lines.at(row).second, row, 1, Qt::AlignTop);
    }

    m_btnSendMsg = new QPushButton(tr("发消息"));
    m_btnSendMsg->setObjectName(QStringLiteral("btnSendMsg"));
    m_btnSendMsg->setCursor(Qt::PointingHandCursor);
    m_btnSendMsg->setMinimumSize(140, 32);
    m_btnSendMsg->setStyleSheet(QStringLiteral(
        "QPushButton { color: white; background: #1A85FF; border: none; border-radius: 4px; padding: 0 16px; }"));

    auto* top = new QHBoxLayout;
    top->addStretch();
    top->addWidget(m_btnClose);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 16);
    layout->setSpacing(8);
    layout->addLayout(top);
    layout->addWidget(m_imgAvatar, 0, Qt::AlignHCenter);
    layout->addWidget(m_labName);
    layout->addWidget(viewLine);
    layout->addWidget(viewDetail);
    layout->addStretch();
    layout->addWidget(m_btnSendMsg, 0, Qt::AlignHCenter);

    // The enlarged picture over the whole profile, faded in and out.
    m_viewZoomAvatar = new QWidget(this);
    m_viewZoomAvatar->setObjectName(QStringLiteral("viewZoomAvatar"));
    // Makes Qt paint the style sheet's background on this plain widget. The rule names the object,
    // so the dark colour does not spread to the button inside.
    m_viewZoomAvatar->setAttribute(Qt::WA_StyledBackground);
    m_viewZoomAvatar->setStyleSheet(QStringLiteral("#viewZoomAvatar { background: rgba(0, 0, 0, 204); }"));
    m_imgZoomAvatar = new QPushButton(m_viewZoomAvatar);
    m_imgZoomAvatar->setObjectName(QStringLiteral("imgZoomAvatar"));
    m_imgZoomAvatar->setFlat(true);
    m_imgZoomAvatar->setIconSize(QSize(kZoomSide, kZoomSide));
    m_imgZoomAvatar->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; }"));
    auto* zoomLayout = new QVBoxLayout(m_viewZoomAvatar);
    zoomLayout->addWidget(m_imgZoomAvatar, 0, Qt::AlignCenter);
    // Starts at 0 and hidden; the fades change this effect's opacity, and the click handlers read
    // it back to know where to start.
    auto* opacity = new QGraphicsOpacityEffect(m_viewZoomAvatar);
    opacity->setOpacity(0);
    m_viewZoomAvatar->setGraphicsEffect(opacity);
    m_viewZoomAvatar->hide();
    m_zoomAnimation = new QPropertyAnimation(opacity, "opacity", this);
    m_zoomAnimation->setDuration(200);
    connect(m_zoomAnimation, &QPropertyAnimation::finished, this, [this] {
        // finished() also comes after fading in, so the end value tells which fade it was. The
        // layer is hidden after fading out because, even when transparent, it would still take the
        // clicks meant for the profile.
        if (m_zoomAnimation->endValue().toDouble() == 0) {
            m_viewZoomAvatar->hide();
        }
    });

    connect(m_btnClose, &QPushButton::clicked, this, &MCContactEmployDetailVC::clickAtClose);
    connect(m_btnSendMsg, &QPushButton::clicked, this, &MCContactEmployDetailVC::clickAtSendMsg);
    connect(m_imgAvatar, &QPushButton::clicked, this, &MCContactEmployDetailVC::clickAtEmployAvatar);
    connect(m_imgZoomAvatar, &QPushButton::clicked, this, &MCContactEmployDetailVC::clickAtZoomedAvatar);
}

// Safe to run repeatedly and with no employee: the texts become empty then, the placeholder is
// shown and the message button is hidden.
void MCContactEmployDetailVC::setupWithEmploy()
{
    const EmployEntity* employ = m_employ.get();
    const QUrl url = employ ? employ->url4Avatar() : QUrl();
    // The cache starts loads on a later turn of the event loop, so connecting to loaded() further
    // down does not miss the answer to this ask.
    const QImage image = MCAvatarCache::instance().image(url, kAvatarSide);
    setAvatar(image.isNull() ? ImageUtil::loadWithName(QStringLiteral("common_icon_unkown_person.png")) : image);
    // Without this, each directory change would add another handler, and a picture for a former
    // URL could still replace the current one.
    disconnect(m_avatarArrival);
    if (!url.isEmpty()) {
        // The picture at the profile's side, and at the zoom's once that is asked for.
        m_avatarArrival = connect(&MCAvatarCache::instance(), &MCAvatarCache::loaded, this, [this, url](const QUrl& loaded) {
            if (loaded != url) {
                return;
            }
            // May be null if nothing is kept for the URL, in which case setAvatar() leaves the
            // present picture alone.
            setAvatar(MCAvatarCache::instance().image(url, kAvatarSide));
            if (m_viewZoomAvatar->isVisible()) {
                showZoomedAvatar();
            }
        });
    }
    const QString name = employ ? IsolatedText::isolated(employ->name()) : QString();
    m_labName->setText(name);
    m_labDetailName->setText(name);
    m_labDetailJob->setText(employ ? employ->job() : QString());
    m_labDetailDept->setText(employ ? employ->deptName() : QString());
    // The number as the directory has it, also when the employee hides it from lists.
    m_labDetailPhoneNumber->setText(employ ? employ->mobileNumber() : QString());
    m_labDetailFixNumber->setText(employ ? employ->officeNumber() : QString());
    m_labDetailEmail->setText(employ ? employ->email() : QString());
    // Also hidden on the user's own profile; openConversationWith() refuses that id as well.
    m_btnSendMsg->setHidden(!employ || employ->employId() == CLNCommonConfig::currentUserId());
}

void MCContactEmployDetailVC::setAvatar(const QImage& image)
{
    if (image.isNull()) {
        return;
    }
    // The picture is kept uncut, as showZoomedAvatar() falls back on it. It may be the
    // placeholder.
    m_avatarImage = image;
    m_imgAvatar->setIcon(QIcon(roundAvatar(image, kAvatarSide)));
}

// Returns a profile that is neither placed nor shown; the caller does both. The former one is
// closed first, so that one profile at most is open.
MCContactEmployDetailVC* MCContactEmployDetailVC::create(QWidget* parent, const EmployEntityPtr& employ)
{
    if (MCContactEmployDetailVC* open = current()) {
        open->closeMe();
    }
    auto* profile = new MCContactEmployDetailVC(employ, parent);
    currentProfile() = profile;
    return profile;
}

// Takes the strip on the preferred side of the cell at the avatar's height, and sets `openEdge` to
// the side facing the cell's inside. A cell 600 wide with an avatar at y = 10, 40 high, and
// EdgeRight gives an anchor at (530, 10) of 70 by 40, opening to the left. The avatar's x is not
// used.
QRect MCContactEmployDetailVC::anchorInCell(const QRect& cellBounds, const QRect& avatarFrame, int preferredEdge, int* openEdge)
{
    QRect anchor(cellBounds.x(), cellBounds.y() + avatarFrame.y(), kAnchorWidth, avatarFrame.height());
    if (preferredEdge == EdgeRight) {
        anchor.moveLeft(cellBounds.x() + cellBounds.width() - kAnchorWidth);
        *openEdge = EdgeLeft;
    } else {
        *openEdge = EdgeRight;
    }
    return anchor;
}

// Puts the popup against the given side, centred along the anchor, without regard to the screen.
// An anchor at (100, 200) of 70 by 40 and a popup of 300 by 400 give (170, 20) on the right. The
// added 1 is there because QRect's right() and bottom() are the last pixels inside.
QPoint MCContactEmployDetailVC::placeBeside(const QRect& anchor, int edge, const QSize& size)
{
    const int level = anchor.top() + (anchor.height() - size.height()) / 2;
    const int middle = anchor.left() + (anchor.width() - size.width()) / 2;
    switch (edge) {
    case EdgeLeft:
        return { anchor.left() - size.width(), level };
    case EdgeBottom:
        return { middle, anchor.bottom() + 1 };
    case EdgeTop:
        return { middle, anchor.top() - size.height() };
    default:
        return { anchor.right() + 1, level };
    }
}

namespace {

// `start` moved as little as it must for `length` to lie within [low, high]; a span longer
// than the room starts at `low`.
int keptWithin(int start, int length, int low, int high)
{
    // `high` is inclusive, hence the 1. Within 0 to 1079, a start of 900 and a length of 400 give
    // 680; a length of 1200 gives -120, which max() raises to 0.
    return std::max(low, std::min(start, high + 1 - length));
}

bool opensSideways(int edge)
{
    return edge == MCContactEmployDetailVC::EdgeLeft || edge == MCContactEmployDetailVC::EdgeRight;
}

int oppositeEdge(int edge)
{
    switch (edge) {
    case MCContactEmployDetailVC::EdgeLeft:
        return MCContactEmployDetailVC::EdgeRight;
    case MCContactEmployDetailVC::EdgeRight:
        return MCContactEmployDetailVC::EdgeLeft;
    case MCContactEmployDetailVC::EdgeTop:
        return MCContactEmployDetailVC::EdgeBottom;
    default:
        return MCContactEmployDetailVC::EdgeTop;
    }
}

} // namespace

// Pure geometry in three steps: shrink to the screen, switch to the opposite side if that helps,
// then slide into view. It touches no widget, so the result depends on the arguments alone.
QRect MCContactEmployDetailVC::frameBeside(
    const QRect& anchor, int edge, const QSize& size, const QRect& window, const QRect& available)
{
    // With no screen area to keep within, the plain place beside the anchor has to do.
    if (available.isEmpty()) {
        return QRect(placeBeside(anchor, edge, size), size);
    }
    const QSize fitted = size.boundedTo(available.size());
    QRect frame(placeBeside(anchor, edge, fitted), fitted);
    // A side without room gives way to the other one, as long as that one has it.
    if (!available.contains(frame)) {
        const QRect other(placeBeside(anchor, oppositeEdge(edge), fitted), fitted);
        // Judged along the opening direction alone, as the sliding below takes care of the other
        // one.
        const bool sideFits = opensSideways(edge) ? (frame.left() >= available.left() && frame.right() <= available.right())
                                                  : (frame.top() >= available.top() && frame.bottom() <= available.bottom());
        const bool otherFits = opensSideways(edge) ? (other.left() >= available.left() && other.right() <= available.right())
                                                   : (other.top() >= available.top() && other.bottom() <= available.bottom());
        // On a screen 1920 wide, an anchor at x = 1800, 70 wide, would put a popup of 300 at 1870
        // to 2169; the left side, 1500 to 1799, fits and is taken. If neither side fits, the one
        // asked for stays.
        if (!sideFits && otherFits) {
            frame = other;
        }
    }
    // Along the anchor: within the window it came from, so it does not climb past the window's
    // top to the top of the screen; then within the screen in any case.
    if (opensSideways(edge)) {
        int y = frame.top();
        // A popup taller than the window cannot lie within it, so the screen alone decides then.
        // With a window from 300 to 1099, a height of 400 and y = 20, this gives 300.
        if (!window.isEmpty() && fitted.height() <= window.height()) {
            y = keptWithin(y, fitted.height(), window.top(), window.bottom());
        }
        frame.moveTop(keptWithin(y, fitted.height(), available.top(), available.bottom()));
        // Has an effect when neither side had room; the popup may then cover part of its anchor.
        frame.moveLeft(keptWithin(frame.left(), fitted.width(), available.left(), available.right()));
    } else {
        // The same with the axes swapped: kept within the window across, then within the screen
        // both ways.
        int x = frame.left();
        if (!window.isEmpty() && fitted.width() <= window.width()) {
            x = keptWithin(x, fitted.width(), window.left(), window.right());
        }
        frame.moveLeft(keptWithin(x, fitted.width(), available.left(), available.right()));
        frame.moveTop(keptWithin(frame.top(), fitted.height(), available.top(), available.bottom()));
    }
    return frame;
}

void MCContactEmployDetailVC::placeAt(const QRect& anchor, int edge)
{
    // The size it will have when shown: a long e-mail address widens it past its default.
    if (layout()) {
        layout()->activate();
    }
    // Grows the popup where its contents need it but does not shrink it. The layout had to be
    // activated first for the hint to be up to date before the first show.
    resize(size().expandedTo(minimumSizeHint()));
    // A hidden or missing opener leaves `window` empty, and frameBeside() then skips keeping
    // within it.
    const QWidget* opener = m_parentVC ? m_parentVC->window() : nullptr;
    const QRect window = opener && opener->isVisible() ? opener->geometry() : QRect();
    const QRect available = PopupPlacement::availableGeometryFor(anchor, opener);
    const QRect frame = frameBeside(anchor, edge, size(), window, available);
    if (frame.size() != size()) {
        resize(frame.size());
    }
    move(frame.topLeft());
}

MCContactEmployDetailVC* MCContactEmployDetailVC::showInParent(
    QWidget* parent, const EmployEntityPtr& employ, QWidget* cell, const QRect& avatarFrame, int preferredEdge)
{
    MCContactEmployDetailVC* profile = create(parent, employ);
    int edge = EdgeRight;
    const QRect bounds = cell ? cell->rect() : QRect();
    const QRect anchor = anchorInCell(bounds, avatarFrame, preferredEdge, &edge);
    profile->m_openEdge = edge;
    // Without a cell there is nothing to map from, so the anchor's coordinates are taken as screen
    // coordinates.
    const QRect global(cell ? cell->mapToGlobal(anchor.topLeft()) : anchor.topLeft(), anchor.size());
    // Placed before it is shown, so the popup does not appear elsewhere and jump.
    profile->placeAt(global, edge);
    profile->show();
    return profile;
}

MCContactEmployDetailVC* MCContactEmployDetailVC::showInParent(
    QWidget* parent, const EmployEntityPtr& employ, QWidget* fromView, const QPoint& point, int preferredEdge)
{
    // Checked ahead of create(), so a call that returns null also leaves an already open profile
    // as it is.
    if (!fromView || !fromView->window() || !fromView->window()->isVisible()) {
        return nullptr;
    }
    MCContactEmployDetailVC* profile = create(parent, employ);
    profile->m_openEdge = preferredEdge;
    // The view's rectangle as the anchor, no larger than the view itself.
    const QRect local = QRect(point, QSize(380, 425)).intersected(fromView->rect().translated(point));
    // The local rectangle is cut to the view's size starting at `point`: a view of 200 by 100 and
    // the point (10, 20) give an anchor at (10, 20) of 200 by 100.
    const QRect global(fromView->mapToGlobal(local.topLeft()), local.size());
    profile->placeAt(global, preferredEdge);
    profile->show();
    return profile;
}

// For callers that know the exact rectangle: it becomes the anchor as it is, and its size counts
// in centring the popup. Returns null, with nothing created, when the view's window is not
// visible.
MCContactEmployDetailVC* MCContactEmployDetailVC::showBesideRect(
    QWidget* parent, const EmployEntityPtr& employ, QWidget* view, const QRect& rectInView, int preferredEdge)
{
    if (!view || !view->window() || !view->window()->isVisible()) {
        return nullptr;
    }
    MCContactEmployDetailVC* profile = create(parent, employ);
    profile->m_openEdge = preferredEdge;
    profile->placeAt(QRect(view->mapToGlobal(rectInView.topLeft()), rectInView.size()), preferredEdge);
    profile->show();
    return profile;
}

void MCContactEmployDetailVC::closeMe()
{
    m_parentVC = nullptr;
    close();
}

void MCContactEmployDetailVC::clickAtClose()
{
    closeMe();
}

// Ignores an empty id and the user's own. The sidebar is told first and the conversation is
// selected second; if no conversation id comes back, the sidebar notice has still gone out but
// nothing is selected.
void MCContactEmployDetailVC::openConversationWith(const QString& employId)
{
    if (employId.isEmpty() || employId == CLNCommonConfig::currentUserId()) {
        return;
    }
    const QString conversationId = MCChatBiz::createOrUpdateConversationWithEmployId(employId);
    auto& center = corvanel::NotificationCenter::defaultCenter();
    center.post(kNotifySidebarShouldHighlightDialog);
    if (!conversationId.isEmpty()) {
        center.post(kNotifyDialogSelectConversationById, { { kNotifyKeyConversationId, conversationId } });
    }
}

void MCContactEmployDetailVC::clickAtSendMsg()
{
    // Taken before closing, so the conversation opens once the popup is out of the way.
    const QString employId = m_employ ? m_employ->employId() : QString();
    closeMe();
    openConversationWith(employId);
}

void MCContactEmployDetailVC::clickAtEmployAvatar()
{
    showZoomedAvatar();
    // The layer belongs to no layout, so it is fitted to the popup at each click, as placeAt() may
    // have resized the popup since buildUI().
    m_viewZoomAvatar->setGeometry(rect());
    m_viewZoomAvatar->show();
    m_viewZoomAvatar->raise();
    // A click during a fade carries on from the opacity reached, say 0.5 to 1, instead of jumping.
    // A fade stopped midway does not emit finished(), so the layer is not hidden by it.
    m_zoomAnimation->stop();
    m_zoomAnimation->setStartValue(static_cast<QGraphicsOpacityEffect*>(m_viewZoomAvatar->graphicsEffect())->opacity());
    m_zoomAnimation->setEndValue(1.0);
    m_zoomAnimation->start();
}

void MCContactEmployDetailVC::showZoomedAvatar()
{
    // The picture at the zoom's side comes from the cache's worker; the profile's smaller one
    // stands in until it has arrived.
    const QUrl url = m_employ ? m_employ->url4Avatar() : QUrl();
    // Asks for the larger side; the cache may hand over a smaller picture at first, and the
    // loaded() handler calls this again once the larger one is in.
    QImage image = MCAvatarCache::instance().image(url, kZoomSide);
    if (image.isNull()) {
        image = m_avatarImage;
    }
    // Scaled up to the zoomed side: an icon never grows past its picture's own size.
    m_imgZoomAvatar->setIcon(QIcon(QPixmap::fromImage(
        image.isNull() ? image : image.scaled(kZoomSide, kZoomSide, Qt::KeepAspectRatio, Qt::SmoothTransformation))));
}

void MCContactEmployDetailVC::clickAtZoomedAvatar()
{
    m_zoomAnimation->stop();
    m_zoomAnimation->setStartValue(static_cast<QGraphicsOpacityEffect*>(m_viewZoomAvatar->graphicsEffect())->opacity());
    // The handler connected in buildUI() hides the layer when this end value is reached.
    m_zoomAnimation->setEndValue(0.0);
    m_zoomAnimation->start();
}
