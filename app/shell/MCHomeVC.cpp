/*
 * Shows one tab at a time in a stacked area beside the side bar and lays side panels over its
 * right edge. Notifications drive both: a tab change reaches notifyTabbarChanged(), which posts
 * the hide notification of each panel kind, empties the area and then shows the chosen container.
 * Containers are built on first use from the registry's factories and cached by key, while panels
 * are built anew for each showing and deleted when hidden.
 */
#include "shell/MCHomeVC.h"

#include "shell/AppNotifications.h"
#include "shell/MCHomeSideBarVC.h"

#include <platform/Logger.h>
#include <platform/NotificationCenter.h>

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QResizeEvent>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

struct PanelNotes {
    HomePanel panel;
    QLatin1String show;
    QLatin1String hide;
};

// Hidden in this order at every tab switch.
constexpr PanelNotes kPanels[] = {
    { HomePanel::GroupSetting, kNotifyHomeNeedShowGroupSetting, kNotifyHomeNeedHideGroupSetting },
    { HomePanel::GroupSharedFile, kNotifyHomeNeedShowGroupSharedFile, kNotifyHomeNeedHideGroupSharedFile },
    { HomePanel::HistoryMessage, kNotifyHomeNeedShowHistoryMessage, kNotifyHomeNeedHideHistoryMessage },
    { HomePanel::MeetingDetail, kNotifyHomeNeedShowMeetingDetail, kNotifyHomeNeedHideMeetingDetail },
};

// Each row holds a tab key and its untranslated title. QT_TRANSLATE_NOOP only marks the text for
// the translation tools; tabTitle() looks the translation up. A key without a row here gets the
// empty page from notifyTabbarChanged().
const char* const kTabTitles[][2] = {
    { "group", QT_TRANSLATE_NOOP("MCHomeVC", "群组") },
    { "entContact", QT_TRANSLATE_NOOP("MCHomeVC", "通讯录") },
    { "dialog", QT_TRANSLATE_NOOP("MCHomeVC", "消息") },
    { "app", QT_TRANSLATE_NOOP("MCHomeVC", "应用") },
    { "myCollection", QT_TRANSLATE_NOOP("MCHomeVC", "我的收藏") },
    { "meeting", QT_TRANSLATE_NOOP("MCHomeVC", "会议") },
};

} // namespace

MCHomeVC::MCHomeVC(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("MCHomeVC"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    m_sideBar = new MCHomeSideBarVC(this);
    row->addWidget(m_sideBar);
    m_tabArea = new QStackedWidget(this);
    m_tabArea->setObjectName(QStringLiteral("tabContentView"));
    m_emptyTab = new QWidget(m_tabArea);
    m_emptyTab->setObjectName(QStringLiteral("emptyTab"));
    m_tabArea->addWidget(m_emptyTab);
    row->addWidget(m_tabArea, 1);

    auto& center = corvanel::NotificationCenter::defaultCenter();
    center.observe(kNotifyTabbarChanged, this, [this](const corvanel::Notification& n) {
        notifyTabbarChanged(n.userInfo.value(kNotifyKeyKey).toString());
    });
    for (const PanelNotes& notes : kPanels) {
        const HomePanel which = notes.panel;
        center.observe(notes.show, this, [this, which](const corvanel::Notification& n) { showPanel(which, n.userInfo); });
        center.observe(notes.hide, this, [this, which](const corvanel::Notification&) { hidePanel(which); });
    }
    // The messages tab is always first.
    m_oldKey = QStringLiteral("dialog");
    // Called directly, because notifyTabbarChanged() would return at once now that m_oldKey is
    // already "dialog".
    _showTab(m_oldKey);
}

MCHomeVC::~MCHomeVC()
{
    corvanel::NotificationCenter::defaultCenter().removeObservers(this);
    corvanel::Logger::instance().diagnostic(QStringLiteral("MCHomeVC [dealloc]"));
}

const QStringList& MCHomeVC::tabKeys()
{
    static const QStringList keys = [] {
        QStringList list;
        for (const auto& entry : kTabTitles) {
            list.append(QString::fromLatin1(entry[0]));
        }
        return list;
    }();
    return keys;
}

QString MCHomeVC::tabTitle(const QString& key)
{
    for (const auto& entry : kTabTitles) {
        if (key == QLatin1String(entry[0])) {
            return QCoreApplication::translate("MCHomeVC", entry[1]);
        }
    }
    return key;
}

QWidget* MCHomeVC::currentTab() const
{
    QWidget* shown = m_tabArea->currentWidget();
    return shown == m_emptyTab ? nullptr : shown;
}

QWidget* MCHomeVC::tabContentView() const
{
    return m_tabArea;
}

void MCHomeVC::notifyTabbarChanged(const QString& key)
{
    if (key == m_oldKey) {
        return; // the tab that shows keeps its panels
    }
    _clearAllTabs();
    if (tabKeys().contains(key)) {
        _showTab(key);
    } else {
        corvanel::logInfo(QStringLiteral("home view: no tab \"%1\"").arg(key));
    }
    // An unknown key is remembered too. After "dialog" and then "foo" the area is empty and
    // m_oldKey is "foo", so choosing "dialog" again counts as a change and brings its cached
    // container back.
    m_oldKey = key;
}

void MCHomeVC::_clearAllTabs()
{
    auto& center = corvanel::NotificationCenter::defaultCenter();
    for (const PanelNotes& notes : kPanels) {
        center.post(notes.hide);
    }
    m_tabArea->setCurrentWidget(m_emptyTab);
}

void MCHomeVC::_showTab(const QString& key)
{
    QWidget* container = m_containers.value(key);
    if (!container) {
        container = _makeTab(key);
        m_containers.insert(key, container);
        m_tabArea->addWidget(container);
    } else if (key == QLatin1String("myCollection")) {
        // Posted only on a return to the cached tab; on first use the container has just been
        // built and no such notification goes out.
        corvanel::NotificationCenter::defaultCenter().post(kNotifyMyCollectionWillAppear);
    } else if (key == QLatin1String("meeting")) {
        corvanel::NotificationCenter::defaultCenter().post(kNotifyMeetingWillAppear);
    }
    m_tabArea->setCurrentWidget(container);
}

QWidget* MCHomeVC::_makeTab(const QString& key)
{
    auto* container = new QWidget(m_tabArea);
    container->setObjectName(QStringLiteral("tab_%1").arg(key));
    auto* layout = new QVBoxLayout(container);
    layout->setContentsMargins(0, 0, 0, 0);
    QWidget* screen = nullptr;
    if (const HomeRegistry::TabFactory factory = HomeRegistry::instance().tab(key)) {
        screen = factory(container);
    }
    // Reached when no factory is registered or the factory returned null. The placeholder is
    // cached like a real screen, so a factory registered afterwards is not asked by this home
    // view.
    if (!screen) {
        // The tab's own screen is not built into this program: say which tab this is, nothing more.
        auto* name = new QLabel(tabTitle(key), container);
        name->setObjectName(QStringLiteral("emptyTabTitle"));
        name->setAlignment(Qt::AlignCenter);
        name->setStyleSheet(QStringLiteral("color: #999999; font-size: 18px;"));
        screen = name;
    }
    layout->addWidget(screen);
    return container;
}

void MCHomeVC::showPanel(HomePanel which, const QVariantMap& userInfo)
{
    // The QPointer reads null once a panel was deleted elsewhere, so a stale entry does not block
    // a new panel.
    if (m_panels.value(which)) {
        return; // a panel that shows is not replaced
    }
    const HomeRegistry::PanelFactory factory = HomeRegistry::instance().panel(which);
    if (!factory) {
        corvanel::logInfo(QStringLiteral("home view: no panel of kind %1 in this build").arg(int(which)));
        return;
    }
    QWidget* view = factory(userInfo, this);
    if (!view) {
        corvanel::logWarning(QStringLiteral("home view: panel of kind %1 refused its payload").arg(int(which)));
        return;
    }
    // setParent() hides the widget, so show() has to come after it; the geometry is set in between
    // so that the panel first appears in place.
    view->setParent(this);
    m_panels.insert(which, view);
    placePanels();
    view->show();
    view->raise(); // the one shown last lies on top
}

void MCHomeVC::hidePanel(HomePanel which)
{
    // take() drops the entry before the deferred deletion, so a show that follows at once builds a
    // fresh panel instead of finding the one going away.
    QPointer<QWidget> view = m_panels.take(which);
    if (view) {
        // The hide may come from a click inside the panel itself: it goes once that returns.
        view->hide();
        view->deleteLater();
    }
}

void MCHomeVC::placePanels()
{
    // A home view of 1000 by 700 gives x 740, y 51, width 260 and height 649; at a height of 40
    // the result of -11 is clamped to 0.
    const QRect frame(width() - kPanelWidth, kPanelTop, kPanelWidth, std::max(0, height() - kPanelTop));
    for (const QPointer<QWidget>& view : std::as_const(m_panels)) {
        if (view) {
            view->setGeometry(frame);
        }
    }
}

void MCHomeVC::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The panels belong to no layout, so they have to be placed by hand to stay at the right edge.
    placePanels();
}
