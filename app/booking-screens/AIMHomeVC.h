#pragma once

#include "booking-screens/AIMNavigation.h"
#include "booking/MeetingEntity.h"
#include "corvanel_app_export.h"

#include <QPointer>
#include <QWidget>

class AIMSidebarTVC;
class QSplitter;

// The content area of the meeting tab: the page of the picked side-menu entry, each in a
// navigation stack of its own. The booking page's stack is kept while other entries show, so
// a booking in progress survives a detour, until "notifyAIMShouldClearCreateMeetingNVC".
// GUI thread only.
class CORVANEL_APP_EXPORT AIMContentNVC : public QWidget {
    Q_OBJECT
public:
    explicit AIMContentNVC(QWidget* parent = nullptr);
    ~AIMContentNVC() override;

    // Shows entry `index` (0 to 5); any other index leaves the area empty.
    void showEntry(int index);
    // The stack on show: the entry's, or the kept booking stack while entry 0 shows.
    AIMNavigationController* visibleNavigation() const;
    // The stack of an entry 1 to 5 on show (null while the kept booking stack shows).
    AIMNavigationController* nvc() const { return m_nvc; }
    AIMNavigationController* createMeetingNVC() const { return m_createMeetingNVC; }
    QWidget* viewNVC() const { return m_viewNVC; }

    // Starts a booking from a template: a copy with meeting id 0, the next quarter hour as
    // start and the current user as host, in the booking form pushed onto the stack on show.
    void createFromTemplate(const MeetingEntityPtr& meeting);

private:
    void _addNewViewAndRemoveOld(QWidget* view);
    void dropShownNavigation();

    QWidget* m_viewNVC = nullptr;
    QPointer<AIMNavigationController> m_nvc;
    QPointer<AIMNavigationController> m_createMeetingNVC;
};

// The meeting tab: a 40-point title strip over the side menu (210 to 310 wide) and the
// content area. Building it registers the session token with the booking server.
class CORVANEL_APP_EXPORT AIMHomeVC : public QWidget {
    Q_OBJECT
public:
    explicit AIMHomeVC(QWidget* parent = nullptr);

    AIMSidebarTVC* sidebar() const { return m_sidebar; }
    AIMContentNVC* content() const { return m_content; }
    QSplitter* splitContent() const { return m_splitContent; }

    static constexpr int kTitleHeight = 40;
    static constexpr int kSidebarMin = 210;
    static constexpr int kSidebarMax = 310;

private:
    AIMSidebarTVC* m_sidebar = nullptr;
    AIMContentNVC* m_content = nullptr;
    QSplitter* m_splitContent = nullptr;
};
