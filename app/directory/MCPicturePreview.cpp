/*
 * Shows a list of pictures one at a time in a separate window, with at most one such window
 * registered as current. Buttons and keys go through showIndex, which moves m_index and calls
 * load; load reads a local file or a web address in the background and ends in display. display
 * keeps the decoded picture in m_image, and fit draws it at the label's size, again after every
 * resize. Each load raises m_generation, and a result is used only if the window still exists and
 * the number still matches.
 */
#include "directory/MCPicturePreview.h"

#include "shell/CachedImageLoader.h"
#include "shell/PictureDecoder.h"
#include "shell/UICommon.h"

#include <platform/Dispatch.h>

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// A guarded pointer, because the window deletes itself on close and this must then read as null.
QPointer<MCPicturePreview>& openPreview()
{
    static QPointer<MCPicturePreview> preview;
    return preview;
}

QPushButton* roundButton(const QString& text)
{
    auto* button = new QPushButton(text);
    button->setCursor(Qt::PointingHandCursor);
    button->setFixedSize(36, 36);
    // Without focus on the buttons, key presses reach the window. A focused button would take
    // Space as a click.
    button->setFocusPolicy(Qt::NoFocus);
    button->setStyleSheet(QStringLiteral("QPushButton { color: white; background: rgba(255,255,255,40); border: none;"
                                         " border-radius: 18px; font-size: 18px; }"
                                         "QPushButton:hover { background: rgba(255,255,255,80); }"
                                         "QPushButton:disabled { color: rgba(255,255,255,60); }"));
    return button;
}

} // namespace

// Returns null for an empty list and otherwise the new window, which the caller must not delete or
// keep without a guard, since closing destroys it. An earlier preview is closed first.
MCPicturePreview* MCPicturePreview::showPictures(const QList<QUrl>& urls, int index, QWidget* parent)
{
    if (urls.isEmpty()) {
        return nullptr;
    }
    if (MCPicturePreview* open = current()) {
        open->close();
    }
    auto* preview = new MCPicturePreview(urls, parent ? parent->window() : nullptr);
    openPreview() = preview;
    // Most of the screen of the window it opens over.
    QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1280, 800);
    // Four fifths of the free screen area, at most 960 by 720. An area of 1920 by 1040 gives 960
    // by 720, and one of 1000 by 700 gives 800 by 560.
    const QSize size(std::min(960, area.width() * 4 / 5), std::min(720, area.height() * 4 / 5));
    preview->resize(size);
    preview->move(area.center() - QPoint(size.width() / 2, size.height() / 2));
    // The window is sized before this, and index should lie inside the list, because showIndex
    // ignores any other and nothing would load.
    preview->showIndex(index);
    preview->show();
    preview->raise();
    preview->activateWindow();
    return preview;
}

MCPicturePreview* MCPicturePreview::current()
{
    return openPreview().data();
}

MCPicturePreview::MCPicturePreview(const QList<QUrl>& urls, QWidget* parent)
    : QWidget(parent, Qt::Window)
    , m_urls(urls)
    , m_picture(new QLabel)
    , m_count(new QLabel)
    , m_previous(roundButton(QStringLiteral("‹")))
    , m_next(roundButton(QStringLiteral("›")))
    , m_close(roundButton(QStringLiteral("×")))
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(tr("图片预览"));
    setAutoFillBackground(true);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, QColor(0x1E, 0x1E, 0x1E));
    colours.setColor(QPalette::WindowText, QColor(0xDD, 0xDD, 0xDD));
    setPalette(colours);
    m_picture->setAlignment(Qt::AlignCenter);
    m_picture->setMinimumSize(120, 120);
    // The label must not ask for its pixmap's size. Otherwise each picture would push the layout,
    // and the window could not be made smaller than what it shows.
    m_picture->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    m_count->setAlignment(Qt::AlignCenter);
    m_count->setFont(UICommon::getThinFont(12));

    auto* top = new QHBoxLayout;
    top->addStretch();
    top->addWidget(m_close);
    auto* middle = new QHBoxLayout;
    middle->addWidget(m_previous);
    middle->addWidget(m_picture, 1);
    middle->addWidget(m_next);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->addLayout(top);
    layout->addLayout(middle, 1);
    layout->addWidget(m_count);

    connect(m_previous, &QPushButton::clicked, this, [this] { showIndex(m_index - 1); });
    connect(m_next, &QPushButton::clicked, this, [this] { showIndex(m_index + 1); });
    connect(m_close, &QPushButton::clicked, this, &QWidget::close);
}

MCPicturePreview::~MCPicturePreview() = default;

void MCPicturePreview::showIndex(int index)
{
    // The keys stay active at both ends of the list even though the buttons are disabled, so
    // stepping past an end arrives here and is ignored.
    if (index < 0 || index >= m_urls.size()) {
        return;
    }
    m_index = index;
    m_previous->setEnabled(index > 0);
    m_next->setEnabled(index + 1 < m_urls.size());
    const bool several = m_urls.size() > 1;
    m_previous->setVisible(several);
    m_next->setVisible(several);
    m_count->setText(several ? QStringLiteral("%1 / %2").arg(index + 1).arg(m_urls.size()) : QString());
    load();
}

void MCPicturePreview::load()
{
    // If the user moves on while picture 1 (generation 1) is still loading, the next load makes it
    // 2, and the late result for 1 is dropped instead of replacing the newer picture.
    const int generation = ++m_generation;
    const QUrl url = m_urls.value(m_index);
    // Emptied so that a resize during loading does not bring back the old picture over the loading
    // text; fit does nothing while the image is null.
    m_image = QImage();
    m_picture->setPixmap(QPixmap());
    m_picture->setText(tr("正在加载"));
    // Decoded on a worker, never larger than the screen can show.
    const QScreen* shownOn = screen() ? screen() : QGuiApplication::primaryScreen();
    // Counted in device pixels: a 1920 by 1080 screen at ratio 2 allows 3840 by 2160.
    const QSize bound = shownOn ? shownOn->size() * std::max<qreal>(1.0, shownOn->devicePixelRatio()) : QSize(4096, 4096);
    QPointer<MCPicturePreview> guard(this);
    if (url.isLocalFile()) {
        const QString path = url.toLocalFile();
        corvanel::Dispatch::pictures([guard, generation, path, bound] {
            const PictureDecoder::Result decoded = PictureDecoder::readFile(path, { bound, Qt::KeepAspectRatio });
            const bool tooLarge = decoded.outcome == PictureDecoder::Outcome::TooLarge;
            // The result goes back to the main thread before the guard is tested, because the
            // window may be touched only there. Too large is checked before an empty image, so it
            // gets its own message.
            corvanel::Dispatch::main([guard, generation, image = decoded.image, tooLarge] {
                if (guard && guard->m_generation == generation) {
                    guard->display(image, tooLarge ? tr("图片过大，无法显示") : image.isNull() ? tr("不是图片，无法预览") : QString());
                }
            });
        });
        return;
    }
    if (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")) {
        display({}, tr("不是图片，无法预览"));
        return;
    }
    CachedImageLoader::Shape shape;
    shape.bound = bound;
    CachedImageLoader::loadInBackground(
        url, shape,
        [guard, generation](const QUrl&, const CachedImageLoader::Picture& picture) {
            if (guard && guard->m_generation == generation) {
                guard->display(picture.image, QString());
            }
        },
        [guard, generation](const QUrl&) {
            // An error page or a broken file is refused like a lost connection.
            if (guard && guard->m_generation == generation) {
                guard->display({}, tr("图片加载失败"));
            }
        },
        [guard, generation](const QUrl&) {
            if (guard && guard->m_generation == generation) {
                guard->display({}, tr("图片过大，无法显示"));
            }
        });
}

// Ends every load that is still current. A null image shows the failure text in place of a
// picture, and m_image stays null so later resizes leave that text alone.
void MCPicturePreview::display(const QImage& image, const QString& failure)
{
    m_image = image;
    if (image.isNull()) {
        m_picture->setPixmap(QPixmap());
        m_picture->setText(failure);
        return;
    }
    m_picture->setText(QString());
    fit();
}

void MCPicturePreview::fit()
{
    if (m_image.isNull()) {
        return;
    }
    // Scaling starts from m_image and not from the shown pixmap, so making the window small and
    // large again loses no detail.
    const QSize room = m_picture->size();
    // Never larger than the picture itself: a small picture stays sharp. A thin one keeps a
    // pixel of its thin side.
    const QSize size = m_image.size().boundedTo(room).isValid() && (m_image.width() > room.width() || m_image.height() > room.height())
        ? m_image.size().scaled(room, Qt::KeepAspectRatio).expandedTo(QSize(1, 1))
        : m_image.size();
    // The ratio is already worked into size, so it is ignored here to keep the one-pixel minimum.
    m_picture->setPixmap(QPixmap::fromImage(m_image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)));
}

void MCPicturePreview::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Left:
        showIndex(m_index - 1);
        return;
    case Qt::Key_Right:
    case Qt::Key_Space:
        showIndex(m_index + 1);
        return;
    case Qt::Key_Escape:
        close();
        return;
    // Other keys go to the base class, which leaves them unaccepted so that they can reach a
    // parent.
    default:
        QWidget::keyPressEvent(event);
    }
}

void MCPicturePreview::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    fit();
}
