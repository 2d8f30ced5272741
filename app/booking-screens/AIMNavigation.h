#pragma once

#include "booking/MeetingEntity.h"
#include "corvanel_app_export.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>

class QLabel;
class QPainter;
class QPushButton;
class QStackedLayout;

// A stack of pages for one entry of the meeting tab: the top page is shown; push and pop
// change it. A popped page is deleted. Pages find their stack with of(). GUI thread only.
class CORVANEL_APP_EXPORT AIMNavigationController : public QWidget {
    Q_OBJECT
public:
    explicit AIMNavigationController(QWidget* root, QWidget* parent = nullptr);

    // The stack that holds `page` (or one of its ancestors), or null.
    static AIMNavigationController* of(const QWidget* page);

    // The stack takes the page. Pages slide in without animation here: the change is at once.
    void push(QWidget* page, bool animated = true);
    // Pops the top page unless it is the root.
    void pop(bool animated = true);
    void popToRoot(bool animated = true);
    // Replaces every page; the first becomes the root.
    void setPages(const QList<QWidget*>& pages);

    QWidget* rootPage() const;
    QWidget* topPage() const;
    QList<QWidget*> pages() const;
    int depth() const { return static_cast<int>(m_pages.size()); }

signals:
    void pagesChanged();

private:
    QStackedLayout* m_stack = nullptr;
    QList<QPointer<QWidget>> m_pages;
};

// The page bar of every page of the meeting tab: 54 high on the page's top edge, the title
// centred, and on request a back button ("返回") at the left that calls the back callback.
class CORVANEL_APP_EXPORT AIMNavigationBar : public QWidget {
    Q_OBJECT
public:
    // Creates the bar and puts it at the top of `inView` (first in its box layout when it has
    // one, otherwise placed over its top edge and kept as wide as it).
    static AIMNavigationBar* barWithTitle(
        const QString& title, bool backButton, QWidget* inView, std::function<void()> backAction);
    // The same, with the back button (when shown) taking `inView` off its navigation stack.
    static AIMNavigationBar* barWithTitle(const QString& title, bool backButton, QWidget* inView);

    QLabel* titleLabel() const { return m_title; }
    QPushButton* backButton() const { return m_back; }
    QString title() const;

    static constexpr int kHeight = 54;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    AIMNavigationBar(const QString& title, bool backButton, QWidget* parent);

    QLabel* m_title = nullptr;
    QPushButton* m_back = nullptr;
    std::function<void()> m_backBlock;
};

// The row that an empty list of the tab shows: its text ("正在加载数据" until the first reply,
// then the page's empty text) centred in a row of kHeight.
class CORVANEL_APP_EXPORT AIMNoDataCell {
public:
    AIMNoDataCell() = delete;
    static constexpr int kHeight = 255;
    static QString loadingText();
    static void paint(QPainter& painter, const QRect& rect, const QString& text);
};

// The pages of the tab that other parts of the booking screens provide. Each registers its
// factory at start-up; an entry nobody registered shows a page with the entry's title only.
// GUI thread only.
class CORVANEL_APP_EXPORT AIMPages {
public:
    // A page for a side-menu entry (1 to 5), made fresh on every pick.
    using PageFactory = std::function<QWidget*()>;
    // The booking form for a meeting (the object itself, shared with its opener).
    using MeetingPageFactory = std::function<QWidget*(const MeetingEntityPtr& meeting)>;

    AIMPages() = delete;

    static void registerEntryPage(int index, PageFactory factory);
    static void registerBookingForm(MeetingPageFactory factory);
    static void clear();

    // The entry's page, or a page with only the entry's title.
    static QWidget* createEntryPage(int index, const QString& title);
    // The booking form for the meeting, or a page titled "预订会议" with a back button.
    static QWidget* createBookingForm(const MeetingEntityPtr& meeting);
};
