#pragma once

#include "corvanel_app_export.h"
#include "shell/AMModuleBiz.h"

#include <QList>
#include <QWidget>

class QLabel;
class QScrollArea;
class QTimer;

// The dots under a paged view, one per page; a click on a dot picks its page.
class CORVANEL_APP_EXPORT MCPageControl : public QWidget {
    Q_OBJECT
public:
    static constexpr int kDotDiameter = 13;
    static constexpr int kDotSpacing = 12;

    explicit MCPageControl(QWidget* parent = nullptr);

    int numberOfPages() const { return m_pages; }
    void setNumberOfPages(int pages);
    int currentPage() const { return m_current; }
    // Limited to 0 … numberOfPages − 1.
    void setCurrentPage(int page);
    // The centre of a page's dot, in the control's coordinates.
    QPoint dotCenter(int page) const;

    QSize sizeHint() const override;

Q_SIGNALS:
    void pageSelected(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    int m_pages = 0;
    int m_current = 0;
};

// One app-centre tile: the item's icon and name, 160 × 160; a click released on the tile
// performs the item's click action.
class CORVANEL_APP_EXPORT MCAppItemView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSide = 160;

    static MCAppItemView* viewWithItem(const AMAbstractItemPtr& item, const QPoint& origin, QWidget* parent = nullptr);

    AMAbstractItemPtr item() const { return m_item; }
    QLabel* iconView() const { return m_icon; }
    QLabel* nameField() const { return m_name; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    MCAppItemView(const AMAbstractItemPtr& item, QWidget* parent);

    AMAbstractItemPtr m_item;
    QLabel* m_icon = nullptr;
    QLabel* m_name = nullptr;
};

// The app tab: the app centre's items this client can open, as tiles on horizontal pages of
// six (three columns, two rows) with a page control. The home view creates it once and keeps
// it; the list is downloaded again at every appearance. Main thread only.
class CORVANEL_APP_EXPORT MCAppManagerHomeVC : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPerPage = 6;
    static constexpr int kColumns = 3;

    explicit MCAppManagerHomeVC(QWidget* parent = nullptr);
    ~MCAppManagerHomeVC() override;

    // Registers the screen as the home view's "app" tab.
    static void install();

    const QList<AMAbstractItemPtr>& items() const { return m_items; }
    QScrollArea* scrollview() const { return m_scrollview; }
    QWidget* fullView() const { return m_fullView; }
    MCPageControl* pager() const { return m_pager; }
    // The page width W.
    int pageWidth() const;
    // The tiles on show, in item order.
    QList<MCAppItemView*> tiles() const;

    // Scrolls to the page (the page control's choice).
    void pageControlDidSelectPageAtIndex(int index);

    // Pages for n items.
    static int pagesFor(int count) { return count < 1 ? 0 : (count - 1) / kPerPage + 1; }
    // Where item i's tile goes for page width W (top-left origin).
    static QPoint tileOrigin(int index, int pageWidth);

Q_SIGNALS:
    // A download of the list ended (after the screen was updated for it).
    void downloadFinished(bool success);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void _resetFullView();
    void _updatePager();
    void _onScrolled(int x);
    void _snapToPage();
    void _download(bool fromLoad);

    QList<AMAbstractItemPtr> m_items;
    QScrollArea* m_scrollview = nullptr;
    QWidget* m_fullView = nullptr;
    MCPageControl* m_pager = nullptr;
    QTimer* m_snapTimer = nullptr;
};
