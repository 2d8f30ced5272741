/*
 * Keeps a stack of pages, draws the bar on top of them, and builds pages from registered
 * factories. The controller holds guarded pointers in its own list beside a QStackedLayout and
 * emits pagesChanged after a change. A back button made with the default callback walks up from
 * its page to the controller and pops it. Factories sit in one static registry; where none is
 * registered, or it returns null, a plain page with only a bar takes its place, so registration
 * must come before the page is asked for.
 */
#include "booking-screens/AIMNavigation.h"

#include "shell/ImageUtil.h"
#include "shell/UICommon.h"

#include <QBoxLayout>
#include <QCoreApplication>
#include <QEvent>
#include <QHash>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStackedLayout>

// ---- navigation stack -----------------------------------------------------------------------

AIMNavigationController::AIMNavigationController(QWidget* root, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("AIMNavigationController"));
    m_stack = new QStackedLayout(this);
    m_stack->setContentsMargins(0, 0, 0, 0);
    if (root) {
        push(root, false);
    }
}

AIMNavigationController* AIMNavigationController::of(const QWidget* page)
{
    // The walk starts at the parent, so a controller passed in yields the stack around it, not
    // itself.
    for (QWidget* w = page ? page->parentWidget() : nullptr; w; w = w->parentWidget()) {
        if (auto* controller = qobject_cast<AIMNavigationController*>(w)) {
            return controller;
        }
    }
    return nullptr;
}

void AIMNavigationController::push(QWidget* page, bool)
{
    if (!page) {
        return;
    }
    m_pages.append(page);
    // The layout makes the page a child of the controller; this is both the ownership and the
    // parent link that of() follows.
    m_stack->addWidget(page);
    m_stack->setCurrentWidget(page);
    emit pagesChanged();
}

void AIMNavigationController::pop(bool)
{
    // Pages deleted elsewhere leave null entries. They go first, so that the size test counts live
    // pages: [root, null] shrinks to [root] and nothing is popped.
    m_pages.removeAll(nullptr);
    if (m_pages.size() <= 1) {
        return;
    }
    QPointer<QWidget> gone = m_pages.takeLast();
    m_stack->removeWidget(gone);
    m_stack->setCurrentWidget(m_pages.constLast());
    if (gone) {
        // Taking a widget out of a layout neither hides nor deletes it. Deletion waits for the
        // event loop because pop() may run inside the click of a button on this very page.
        gone->hide();
        gone->deleteLater();
    }
    emit pagesChanged();
}

void AIMNavigationController::popToRoot(bool animated)
{
    // Ends even with null entries in the list, since each pop() either drops them or takes a page
    // off. pagesChanged is emitted once per popped page.
    while (depth() > 1) {
        pop(animated);
    }
}

void AIMNavigationController::setPages(const QList<QWidget*>& pages)
{
    for (const QPointer<QWidget>& page : std::as_const(m_pages)) {
        // A page that is in both the old and the new list stays alive; the rest are deleted. This
        // must run before the list is cleared.
        if (page && !pages.contains(page.data())) {
            m_stack->removeWidget(page);
            page->hide();
            page->deleteLater();
        }
    }
    m_pages.clear();
    for (QWidget* page : pages) {
        if (page) {
            m_pages.append(page);
            m_stack->addWidget(page);
        }
    }
    // An empty list leaves the stack without pages at depth 0; the signal is still sent.
    if (!m_pages.isEmpty()) {
        m_stack->setCurrentWidget(m_pages.constLast());
    }
    emit pagesChanged();
}

QWidget* AIMNavigationController::rootPage() const
{
    // If the first page was deleted elsewhere, the next live one counts as the root.
    for (const QPointer<QWidget>& page : m_pages) {
        if (page) {
            return page;
        }
    }
    return nullptr;
}

QWidget* AIMNavigationController::topPage() const
{
    for (auto it = m_pages.crbegin(); it != m_pages.crend(); ++it) {
        if (*it) {
            return *it;
        }
    }
    return nullptr;
}

QList<QWidget*> AIMNavigationController::pages() const
{
    // Live pages from bottom to top; the result can be shorter than depth(), which also counts
    // null entries.
    QList<QWidget*> list;
    for (const QPointer<QWidget>& page : m_pages) {
        if (page) {
            list.append(page);
        }
    }
    return list;
}

// ---- page bar -------------------------------------------------------------------------------

AIMNavigationBar::AIMNavigationBar(const QString& title, bool backButton, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("AIMNavigationBar"));
    setFixedHeight(kHeight);
    setAttribute(Qt::WA_StyledBackground, false);

    m_title = new QLabel(title, this);
    m_title->setObjectName(QStringLiteral("AIMNavigationTitle"));
    QFont font = m_title->font();
    font.setPixelSize(16);
    font.setBold(true);
    m_title->setFont(font);
    m_title->setAlignment(Qt::AlignCenter);
    QPalette palette = m_title->palette();
    palette.setColor(QPalette::WindowText, Qt::black);
    m_title->setPalette(palette);

    if (backButton) {
        m_back = new QPushButton(this);
        m_back->setObjectName(QStringLiteral("AIMNavigationBack"));
        m_back->setFlat(true);
        m_back->setFocusPolicy(Qt::NoFocus);
        m_back->setCursor(Qt::PointingHandCursor);
        m_back->setIcon(QPixmap::fromImage(ImageUtil::loadWithName(QStringLiteral("aim_icon_back.png"))));
        UICommon::createButtonTitle(tr("返回"), UICommon::colorWithHex(QStringLiteral("3EA4E7")),
            UICommon::getThinFont(16), 0)
            .applyTo(m_back);
        m_back->setStyleSheet(QStringLiteral("QPushButton { border: none; text-align: left; padding-left: 8px; color: #3EA4E7; }"));
        m_back->setGeometry(0, 0, 80, kHeight);
        // The callback is read at click time, because barWithTitle() sets it only after this
        // constructor has run.
        connect(m_back, &QPushButton::clicked, this, [this] {
            if (m_backBlock) {
                m_backBlock();
            }
        });
    }
}

AIMNavigationBar* AIMNavigationBar::barWithTitle(
    const QString& title, bool backButton, QWidget* inView, std::function<void()> backAction)
{
    auto* bar = new AIMNavigationBar(title, backButton, inView);
    bar->m_backBlock = std::move(backAction);
    // Without a box layout the bar lies over the page's top 54 pixels, so the page must keep that
    // strip free itself. The event filter then does the layout's work of following the width.
    if (auto* box = inView ? qobject_cast<QBoxLayout*>(inView->layout()) : nullptr) {
        box->insertWidget(0, bar);
    } else if (inView) {
        bar->setGeometry(0, 0, inView->width(), kHeight);
        inView->installEventFilter(bar);
    }
    bar->show();
    return bar;
}

AIMNavigationBar* AIMNavigationBar::barWithTitle(const QString& title, bool backButton, QWidget* inView)
{
    // The stack is looked up at the click, not now: a page usually builds its bar in its
    // constructor, before it is pushed and has a controller above it. Outside a stack the button
    // does nothing.
    QPointer<QWidget> page(inView);
    return barWithTitle(title, backButton, inView, [page] {
        if (AIMNavigationController* nvc = page ? AIMNavigationController::of(page) : nullptr) {
            nvc->pop(true);
        }
    });
}

QString AIMNavigationBar::title() const
{
    return m_title->text();
}

bool AIMNavigationBar::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        setGeometry(0, 0, parentWidget()->width(), kHeight);
    }
    // The resize is only observed; returning true would keep it from the page.
    return false;
}

void AIMNavigationBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), UICommon::colorWithHex(QStringLiteral("F7F7F7")));
    // The last pixel row, y = 53 at the fixed height of 54, is the separator.
    painter.fillRect(QRect(0, height() - 1, width(), 1), UICommon::colorWithHex(QStringLiteral("E5E6E9")));
}

void AIMNavigationBar::resizeEvent(QResizeEvent*)
{
    // The title spans the bar; the back button stays on top of it.
    m_title->setGeometry(rect());
    if (m_back) {
        m_back->raise();
    }
}

// ---- empty-list row -------------------------------------------------------------------------

QString AIMNoDataCell::loadingText()
{
    return QCoreApplication::translate("AIMNoDataCell", "正在加载数据");
}

void AIMNoDataCell::paint(QPainter& painter, const QRect& rect, const QString& text)
{
    // Pen and font are restored, so the caller's further drawing is unaffected.
    painter.save();
    painter.setPen(UICommon::colorWithHex(QStringLiteral("898989")));
    QFont font = painter.font();
    font.setPixelSize(14);
    painter.setFont(font);
    painter.drawText(rect, Qt::AlignCenter | Qt::TextWordWrap, text);
    painter.restore();
}

// ---- page registry --------------------------------------------------------------------------

namespace {

struct PageRegistry {
    QHash<int, AIMPages::PageFactory> entries;
    AIMPages::MeetingPageFactory bookingForm;
};

PageRegistry& registry()
{
    // Built on first use, so a registration made during static initialisation finds it ready.
    static PageRegistry r;
    return r;
}

// A page with the bar only: where another part of the tab has not registered its page.
QWidget* titledPage(const QString& title, bool back)
{
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("AIMTitledPage"));
    page->setAutoFillBackground(true);
    QPalette palette = page->palette();
    palette.setColor(QPalette::Window, UICommon::colorWithHex(QStringLiteral("EFEEF4")));
    page->setPalette(palette);
    // The layout must exist before the bar is added, or barWithTitle() would lay the bar over the
    // page instead of inserting it above the stretch.
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addStretch(1);
    AIMNavigationBar::barWithTitle(title, back, page);
    return page;
}

} // namespace

void AIMPages::registerEntryPage(int index, PageFactory factory)
{
    // A second registration for the same index replaces the first.
    registry().entries.insert(index, std::move(factory));
}

void AIMPages::registerBookingForm(MeetingPageFactory factory)
{
    registry().bookingForm = std::move(factory);
}

void AIMPages::clear()
{
    registry() = PageRegistry();
}

QWidget* AIMPages::createEntryPage(int index, const QString& title)
{
    // value() returns a copy, empty for an unknown index, so the hash may change while the factory
    // runs.
    const PageFactory factory = registry().entries.value(index);
    QWidget* page = factory ? factory() : nullptr;
    return page ? page : titledPage(title, false);
}

QWidget* AIMPages::createBookingForm(const MeetingEntityPtr& meeting)
{
    const MeetingPageFactory& factory = registry().bookingForm;
    QWidget* page = factory ? factory(meeting) : nullptr;
    return page ? page : titledPage(QCoreApplication::translate("AIMPages", "预订会议"), true);
}

