/*
 * Shows the app centre's items as a grid of tiles that scrolls sideways by pages, with dots below
 * to show and pick the page. The item list travels by way of the cache: after a successful
 * download m_items is read from there, the tiles are rebuilt and the dots adjusted. Dots and
 * scroll bar drive each other: a picked dot moves the bar, while a moving bar updates the dots and
 * starts a timer that pulls the view onto a whole page.
 */
#include "shell/MCAppManagerHomeVC.h"

#include "shell/CachedImageLoader.h"
#include "shell/HomeRegistry.h"
#include "shell/UICommon.h"

#include <platform/Logger.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

#include <algorithm>

namespace {

constexpr int kIconSide = 90;
constexpr int kRows = 2;
// How long the view must rest before it settles on the nearest page.
constexpr int kSnapDelayMs = 180;

} // namespace

// ---- page control ---------------------------------------------------------------------------

MCPageControl::MCPageControl(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("pager"));
    setCursor(Qt::PointingHandCursor);
}

void MCPageControl::setNumberOfPages(int pages)
{
    m_pages = qMax(0, pages);
    // Applies the limit again, since the current page may now lie past the end: index 3 of four
    // pages becomes index 1 when only two are left.
    setCurrentPage(m_current);
    updateGeometry();
    update();
}

void MCPageControl::setCurrentPage(int page)
{
    m_current = qBound(0, page, qMax(0, m_pages - 1));
    update();
}

QPoint MCPageControl::dotCenter(int page) const
{
    // The row of dots is centred in the width. Three pages take 3 * 13 + 2 * 12 = 63; at a width
    // of 87 the row starts at 12 and the centres are at 18, 43 and 68.
    const int total = m_pages * kDotDiameter + qMax(0, m_pages - 1) * kDotSpacing;
    const int left = (width() - total) / 2;
    return { left + page * (kDotDiameter + kDotSpacing) + kDotDiameter / 2, height() / 2 };
}

QSize MCPageControl::sizeHint() const
{
    return { qMax(1, m_pages) * (kDotDiameter + kDotSpacing) + kDotSpacing, kDotDiameter + 12 };
}

void MCPageControl::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    for (int page = 0; page < m_pages; ++page) {
        painter.setBrush(UICommon::colorWithHex(page == m_current ? QStringLiteral("1A85FF") : QStringLiteral("D0D0D0")));
        const QPoint c = dotCenter(page);
        painter.drawEllipse(QRectF(c.x() - kDotDiameter / 2.0, c.y() - kDotDiameter / 2.0, kDotDiameter, kDotDiameter));
    }
}

void MCPageControl::mouseReleaseEvent(QMouseEvent* event)
{
    for (int page = 0; page < m_pages; ++page) {
        // Centres are 25 apart and a slot reaches 12.5 to either side, so neighbouring slots meet
        // without a gap.
        const QPoint c = dotCenter(page);
        // The whole slot of a dot answers, not just its disc.
        if (std::abs(event->position().x() - c.x()) <= (kDotDiameter + kDotSpacing) / 2.0) {
            setCurrentPage(page);
            Q_EMIT pageSelected(page);
            return;
        }
    }
}

// ---- tile -----------------------------------------------------------------------------------

MCAppItemView::MCAppItemView(const AMAbstractItemPtr& item, QWidget* parent)
    : QWidget(parent)
    , m_item(item)
{
    setObjectName(QStringLiteral("MCAppItemView"));
    setCursor(Qt::PointingHandCursor);
    m_icon = new QLabel(this);
    m_icon->setObjectName(QStringLiteral("icon"));
    // (35, 50) from the bottom of the tile in the layout it was drawn for.
    m_icon->setGeometry(35, kSide - 50 - kIconSide, kIconSide, kIconSide);
    m_icon->setAlignment(Qt::AlignCenter);
    // The image may arrive after a rebuild has deleted the tile, so the label is held by a guarded
    // pointer. A null image changes nothing, which keeps the placeholder set below in view when a
    // load brings no picture.
    const auto show = [icon = QPointer<QLabel>(m_icon)](const QImage& image) {
        if (icon && !image.isNull()) {
            icon->setPixmap(QPixmap::fromImage(
                image.scaled(kIconSide, kIconSide, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
        }
    };
    show(UICommon::imageNamed(QStringLiteral("common_icon_unkown_person.png")).toImage());
    if (item && item->icon.isValid()) {
        // Decoded to the icon's size on a worker.
        CachedImageLoader::Shape shape;
        shape.bound = QSize(kIconSide, kIconSide) * std::max<qreal>(1.0, devicePixelRatioF());
        CachedImageLoader::loadInBackground(
            item->icon, shape, [show](const QUrl&, const CachedImageLoader::Picture& picture) { show(picture.image); });
    }
    m_name = new QLabel(this);
    m_name->setObjectName(QStringLiteral("name"));
    m_name->setGeometry(4, kSide - 19 - 19, 152, 19);
    m_name->setAlignment(Qt::AlignCenter);
    m_name->setFont(UICommon::getThinFont(15));
    m_name->setStyleSheet(QStringLiteral("color: #272727;"));
    // The name comes from the server: shown as written, in the tile and in its tool tip.
    m_name->setTextFormat(Qt::PlainText);
    m_name->setText(item ? item->name : QString());
    // A tool tip decides by itself whether its text is markup, so the name is escaped inside a
    // paragraph that keeps its spaces. An empty name gets no tool tip.
    m_name->setToolTip(m_name->text().isEmpty() ? QString()
                                                : QStringLiteral("<p style='white-space:pre'>%1</p>").arg(m_name->text().toHtmlEscaped()));
}

MCAppItemView* MCAppItemView::viewWithItem(const AMAbstractItemPtr& item, const QPoint& origin, QWidget* parent)
{
    auto* view = new MCAppItemView(item, parent);
    view->setGeometry(origin.x(), origin.y(), kSide, kSide);
    return view;
}

void MCAppItemView::mousePressEvent(QMouseEvent* event)
{
    // Accepting the press makes this tile receive the release too; an ignored press would go on to
    // the parent widget.
    event->accept();
}

void MCAppItemView::mouseReleaseEvent(QMouseEvent* event)
{
    // The release comes here even when the pointer has left the tile, so its position decides:
    // dragging off the tile before letting go cancels the click.
    const QPointF at = event->position();
    // The edges count as the tile.
    if (at.x() >= 0 && at.x() <= width() && at.y() >= 0 && at.y() <= height() && m_item) {
        m_item->clickAction();
    }
}

// ---- screen ---------------------------------------------------------------------------------

void MCAppManagerHomeVC::install()
{
    HomeRegistry::instance().registerTab(QStringLiteral("app"), [](QWidget* parent) {
        return new MCAppManagerHomeVC(parent);
    });
}

QPoint MCAppManagerHomeVC::tileOrigin(int index, int pageWidth)
{
    // Tiles fill a page row by row, and each page lies one page width further right. With a width
    // of 480, index 10 is page 1, slot 4: x = 160 + 480 = 640, y = 160.
    const int page = index / kPerPage;
    const int slot = index % kPerPage;
    return { (slot % kColumns) * MCAppItemView::kSide + pageWidth * page, (slot / kColumns) * MCAppItemView::kSide };
}

MCAppManagerHomeVC::MCAppManagerHomeVC(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("MCAppManagerHomeVC"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#MCAppManagerHomeVC { background-color: white; }"));

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 40, 0, 30);
    column->addStretch(1);
    m_scrollview = new QScrollArea(this);
    m_scrollview->setObjectName(QStringLiteral("scrollview"));
    m_scrollview->setFrameShape(QFrame::NoFrame);
    m_scrollview->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scrollview->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scrollview->setWidgetResizable(false);
    // The size has to be fixed before pageWidth() is read below, since that is simply this view's
    // width: 3 * 160 = 480.
    m_scrollview->setFixedSize(kColumns * MCAppItemView::kSide, kRows * MCAppItemView::kSide);
    m_scrollview->setStyleSheet(QStringLiteral("background: white;"));
    m_fullView = new QWidget;
    m_fullView->setObjectName(QStringLiteral("fullView"));
    m_fullView->resize(pageWidth(), kRows * MCAppItemView::kSide);
    m_scrollview->setWidget(m_fullView);
    column->addWidget(m_scrollview, 0, Qt::AlignHCenter);
    column->addSpacing(16);
    m_pager = new MCPageControl(this);
    column->addWidget(m_pager, 0, Qt::AlignHCenter);
    column->addStretch(2);
    connect(m_pager, &MCPageControl::pageSelected, this, &MCAppManagerHomeVC::pageControlDidSelectPageAtIndex);

    m_snapTimer = new QTimer(this);
    m_snapTimer->setSingleShot(true);
    m_snapTimer->setInterval(kSnapDelayMs);
    connect(m_snapTimer, &QTimer::timeout, this, &MCAppManagerHomeVC::_snapToPage);
    connect(m_scrollview->horizontalScrollBar(), &QScrollBar::valueChanged, this, &MCAppManagerHomeVC::_onScrolled);

    m_items = AMModuleBiz::loadAllItemFromCache();
    _updatePager();
    _download(true);
}

MCAppManagerHomeVC::~MCAppManagerHomeVC()
{
    corvanel::Logger::instance().diagnostic(QStringLiteral("MCAppManagerHomeVC [dealloc]"));
}

int MCAppManagerHomeVC::pageWidth() const
{
    return m_scrollview->width();
}

QList<MCAppItemView*> MCAppManagerHomeVC::tiles() const
{
    return m_fullView->findChildren<MCAppItemView*>(QString(), Qt::FindDirectChildrenOnly);
}

void MCAppManagerHomeVC::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A spontaneous show comes from the window system, for instance on restoring a minimised
    // window, and starts no download.
    if (!event->spontaneous()) {
        _download(false);
    }
}

void MCAppManagerHomeVC::_download(bool fromLoad)
{
    QPointer<MCAppManagerHomeVC> self(this);
    AMModuleBiz::downloadAllItemAndSave2Cache([self, fromLoad](bool success, const QVariantList& records) {
        if (!self) {
            return;
        }
        // The download started by the constructor rebuilds the tiles even for an empty list; later
        // ones skip the rebuild when there was nothing before and nothing came. On failure the
        // items and tiles stay as they are.
        if (success && (fromLoad || !(self->m_items.isEmpty() && records.isEmpty()))) {
            self->m_items = AMModuleBiz::loadAllItemFromCache();
            self->_resetFullView();
        }
        self->_updatePager();
        Q_EMIT self->downloadFinished(success);
    });
}

void MCAppManagerHomeVC::_resetFullView()
{
    const int w = pageWidth();
    // At least one page, so the view keeps its width without items. Seven items give 2 pages and,
    // at 480 each, a width of 960.
    const int pages = qMax(1, pagesFor(int(m_items.size())));
    m_fullView->setGeometry(0, 0, w * pages, m_fullView->height());
    const QList<MCAppItemView*> old = tiles();
    for (auto it = old.crbegin(); it != old.crend(); ++it) {
        // Deleted at once rather than later, because tiles() lists the direct children and must
        // not return old tiles beside the new ones.
        delete *it;
    }
    for (int i = 0; i < m_items.size(); ++i) {
        MCAppItemView* tile = MCAppItemView::viewWithItem(m_items.at(i), tileOrigin(i, w), m_fullView);
        tile->show();
    }
}

void MCAppManagerHomeVC::_updatePager()
{
    const int pages = pagesFor(int(m_items.size()));
    // Dots appear from the seventh item on. The current page is kept where it still exists and
    // otherwise becomes the last one.
    if (m_items.size() > kPerPage) {
        m_pager->setNumberOfPages(pages);
        m_pager->setCurrentPage(qMin(m_pager->currentPage(), pages - 1));
        m_pager->show();
    } else {
        m_pager->setNumberOfPages(qMax(1, pages));
        m_pager->setCurrentPage(0);
        m_pager->hide();
    }
}

void MCAppManagerHomeVC::pageControlDidSelectPageAtIndex(int index)
{
    m_scrollview->horizontalScrollBar()->setValue(pageWidth() * index);
}

void MCAppManagerHomeVC::_onScrolled(int x)
{
    const int w = pageWidth();
    if (w > 0) {
        // Whole division gives the page at the left edge: at width 480, position 479 is still page
        // 0 and 480 is page 1.
        m_pager->setCurrentPage(x / w);
    }
    if (!m_scrollview->horizontalScrollBar()->isSliderDown()) {
        // Starting a running timer restarts its wait, so a run of scroll steps leads to one snap
        // after the last of them.
        m_snapTimer->start();
    }
}

void MCAppManagerHomeVC::_snapToPage()
{
    const double w = pageWidth();
    if (w <= 0) {
        return;
    }
    QScrollBar* bar = m_scrollview->horizontalScrollBar();
    // Rounds to the nearest page: at width 480, position 239 gives 0 and 240 gives 480.
    const int snapped = int(std::floor((bar->value() + w / 2) / w) * w);
    // Setting the value comes back through _onScrolled and starts the timer again; that second run
    // finds the view in place and stops here.
    if (snapped != bar->value()) {
        bar->setValue(snapped);
    }
}
