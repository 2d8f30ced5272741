/*
 * Builds the meeting tab and swaps its content area between the entries of the side menu. A pick
 * arrives as a notification, drops the stack on show and puts another one into one shared
 * container widget. m_nvc holds the stack built last until it is dropped, while m_createMeetingNVC
 * keeps the booking stack across picks; on its first showing both point to it, later only the
 * second does. Both are QPointers, so a stack deleted elsewhere reads as null. Templates are
 * pushed onto whichever stack visibleNavigation finds.
 */
#include "booking-screens/AIMHomeVC.h"

#include "booking-screens/AIMCreateSimpleVC.h"
#include "booking-screens/AIMNavigation.h"
#include "booking-screens/AIMSidebarTVC.h"
#include "booking-screens/AIMTimeUtil.h"
#include "booking/AIMBiz.h"
#include "shell/AppNotifications.h"
#include "shell/UICommon.h"
#include "shell/UserConfig.h"

#include <platform/Clock.h>
#include <platform/NotificationCenter.h>

#include <QSplitter>
#include <QVBoxLayout>

// ---- content area ---------------------------------------------------------------------------

AIMContentNVC::AIMContentNVC(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("AIMContentNVC"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_viewNVC = new QWidget(this);
    m_viewNVC->setObjectName(QStringLiteral("AIMContentContainer"));
    auto* containerLayout = new QVBoxLayout(m_viewNVC);
    containerLayout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_viewNVC);

    auto& center = corvanel::NotificationCenter::defaultCenter();
    // A missing or non-numeric index reads as 0 and so opens the booking entry.
    center.observe(kNotifyAIMeetingClickAtListMenu, this,
        [this](const corvanel::Notification& n) { showEntry(n.userInfo.value(kNotifyKeyIndex).toInt()); });
    center.observe(kNotifyAIMShouldClearCreateMeetingNVC, this, [this](const corvanel::Notification&) {
        // With the member cleared, the next pick of entry 0 builds a new booking page. A stack
        // still on show stays in place and is deleted at the next pick, since it no longer counts
        // as the kept one.
        AIMNavigationController* kept = m_createMeetingNVC;
        m_createMeetingNVC = nullptr;
        // Not on show: nothing holds it any more.
        if (kept && kept != m_nvc && kept->isHidden()) {
            kept->deleteLater();
        }
    });
    // A payload of another type comes out as a null pointer, which createFromTemplate ignores.
    center.observe(kNotifyAIMTemplateCreate, this, [this](const corvanel::Notification& n) {
        createFromTemplate(n.userInfo.value(kNotifyKeyMeeting).value<MeetingEntityPtr>());
    });

    // The current meetings show first.
    m_nvc = new AIMNavigationController(
        AIMPages::createEntryPage(1, AIMSidebarModel::entriesFor(false).at(1).title), m_viewNVC);
    _addNewViewAndRemoveOld(m_nvc);
}

AIMContentNVC::~AIMContentNVC()
{
    // The observers capture this, so a notification posted after destruction would call into a
    // dead widget.
    corvanel::NotificationCenter::defaultCenter().removeObservers(this);
}

AIMNavigationController* AIMContentNVC::visibleNavigation() const
{
    if (m_nvc) {
        return m_nvc;
    }
    // isHidden reports an explicit hide(), so the kept stack still counts as on show while the
    // whole tab is out of sight; isVisible would say false there.
    return m_createMeetingNVC && !m_createMeetingNVC->isHidden() ? m_createMeetingNVC.data() : nullptr;
}

void AIMContentNVC::dropShownNavigation()
{
    // Null when the area is empty or the kept booking stack shows again after a detour;
    // _addNewViewAndRemoveOld does the hiding then.
    if (!m_nvc) {
        return;
    }
    AIMNavigationController* shown = m_nvc;
    m_nvc = nullptr;
    m_viewNVC->layout()->removeWidget(shown);
    if (shown == m_createMeetingNVC) {
        shown->hide(); // kept for the next pick of the booking entry
    } else {
        shown->hide();
        shown->deleteLater();
    }
}

void AIMContentNVC::showEntry(int index)
{
    // Picking the entry already on show runs through here too: entry 3 picked twice is built
    // twice, while entry 0 comes back with its booking untouched.
    dropShownNavigation();
    if (index == 0) {
        if (m_createMeetingNVC) {
            _addNewViewAndRemoveOld(m_createMeetingNVC);
            return;
        }
        auto* page = AIMCreateSimpleVC::createInstanceWithMeeting(MeetingEntity::newDefaultMeeting());
        m_nvc = new AIMNavigationController(page, m_viewNVC);
        m_createMeetingNVC = m_nvc;
        _addNewViewAndRemoveOld(m_nvc);
        return;
    }
    if (index >= 1 && index <= 5) {
        const QString title = AIMSidebarModel::entriesFor(true).value(index).title;
        m_nvc = new AIMNavigationController(AIMPages::createEntryPage(index, title), m_viewNVC);
        _addNewViewAndRemoveOld(m_nvc);
        return;
    }
    // For an index such as 6 or -1 the container is cleared, but a kept booking stack is only
    // hidden. visibleNavigation then returns null.
    _addNewViewAndRemoveOld(nullptr);
}

// Leaves `view` as the one child on show, or none when it is null. Only direct children are
// handled, because deeper widgets belong to their pages and go with them.
void AIMContentNVC::_addNewViewAndRemoveOld(QWidget* view)
{
    // Hidden, not deleted: the kept booking stack is among them while other entries show.
    const QList<QWidget*> children = m_viewNVC->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    for (auto it = children.crbegin(); it != children.crend(); ++it) {
        if (*it != view) {
            m_viewNVC->layout()->removeWidget(*it);
            (*it)->hide();
            if (*it != m_createMeetingNVC) {
                (*it)->deleteLater();
            }
        }
    }
    if (view) {
        view->setParent(m_viewNVC);
        m_viewNVC->layout()->addWidget(view);
        // The kept stack was hidden explicitly, and adding it to a layout does not undo that.
        view->show();
    }
}

void AIMContentNVC::createFromTemplate(const MeetingEntityPtr& meeting)
{
    AIMNavigationController* target = visibleNavigation();
    if (!meeting || !target) {
        return;
    }
    // The changes below go to the copy, so the template keeps its own id, start and host.
    MeetingEntityPtr booking = meeting->copy();
    booking->setMeetingId(0);
    booking->setBeginTime(AIMTimeUtil::getNext15Time(corvanel::Clock::now()));
    booking->setHoldId(UserConfig::getUserId());
    target->push(AIMPages::createBookingForm(booking), true);
}

// ---- tab ------------------------------------------------------------------------------------

AIMHomeVC::AIMHomeVC(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("AIMHomeVC"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* titleStrip = new QWidget(this);
    titleStrip->setObjectName(QStringLiteral("AIMTitleStrip"));
    titleStrip->setFixedHeight(kTitleHeight);
    // A plain QWidget paints its palette's Window colour only with this on.
    titleStrip->setAutoFillBackground(true);
    QPalette palette = titleStrip->palette();
    palette.setColor(QPalette::Window, UICommon::colorWithHex(QStringLiteral("F7F7F7")));
    titleStrip->setPalette(palette);
    layout->addWidget(titleStrip);

    m_splitContent = new QSplitter(Qt::Horizontal, this);
    m_splitContent->setObjectName(QStringLiteral("AIMContentHomeVC"));
    m_splitContent->setChildrenCollapsible(false);
    m_splitContent->setHandleWidth(1);
    m_sidebar = new AIMSidebarTVC(m_splitContent);
    m_sidebar->setMinimumWidth(kSidebarMin);
    m_sidebar->setMaximumWidth(kSidebarMax);
    m_content = new AIMContentNVC(m_splitContent);
    m_content->setAutoFillBackground(true);
    QPalette contentPalette = m_content->palette();
    contentPalette.setColor(QPalette::Window, UICommon::colorWithHex(QStringLiteral("EFEEF4")));
    m_content->setPalette(contentPalette);
    // QSplitter already took both widgets in as its children; adding them again fixes the order as
    // menu 0, content 1, on which the stretch factor and the sizes below rely.
    m_splitContent->addWidget(m_sidebar);
    m_splitContent->addWidget(m_content);
    // Only the content gets a stretch factor, so extra window width goes there and the menu keeps
    // its size.
    m_splitContent->setStretchFactor(1, 1);
    m_splitContent->setSizes({ 240, 800 });
    layout->addWidget(m_splitContent, 1);

    AIMBiz::registToken2MeetingWithBlock({});
}
