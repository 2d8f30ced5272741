/*
 * Plays one local video file in a top-level window with its own play and close buttons.
 * showWithURL finds or makes the window and passes the file to changeContentURL, which creates the
 * player on the first call and only swaps the source on later ones. From there the player's
 * signals drive the rest: a loaded file starts if m_startWhenLoaded is set, the button text
 * follows the playback state, and a failure replaces the video with a message. A window gives up
 * its place in currentWindow() when it fails or closes, and the next request then builds another.
 */
#include "chat/MCVideoPlayWindowController.h"

#include <platform/Logger.h>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMediaPlayer>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <QVideoWidget>

namespace {

QPointer<MCVideoPlayWindowController>& currentWindow()
{
    static QPointer<MCVideoPlayWindowController> window;
    return window;
}

} // namespace

MCVideoPlayWindowController::MCVideoPlayWindowController(QWidget* parent)
    : QWidget(parent, Qt::Window)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QString());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_video = new QVideoWidget(this);
    m_error = new QLabel(this);
    m_error->setAlignment(Qt::AlignCenter);
    m_error->setWordWrap(true);
    m_error->hide();
    layout->addWidget(m_video, 1);
    // The hidden label takes no space; onError hides the video and shows the label in the same
    // place.
    layout->addWidget(m_error, 1);
    // Play, pause and close from the window itself: also where no window manager draws a
    // title bar. Escape closes too.
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(8, 4, 8, 6);
    m_btnPlay = new QPushButton(QCoreApplication::translate("MCVideoPlayWindowController", "暂停"), this);
    auto* close = new QPushButton(QCoreApplication::translate("MCVideoPlayWindowController", "关闭"), this);
    connect(m_btnPlay, &QPushButton::clicked, this, [this] {
        if (!m_player) {
            return;
        }
        if (m_player->playbackState() == QMediaPlayer::PlayingState) {
            m_player->pause();
        } else {
            m_player->play();
        }
    });
    connect(close, &QPushButton::clicked, this, &QWidget::close);
    bar->addWidget(m_btnPlay);
    bar->addStretch();
    bar->addWidget(close);
    layout->addLayout(bar);
}

void MCVideoPlayWindowController::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

MCVideoPlayWindowController* MCVideoPlayWindowController::current()
{
    return currentWindow().data();
}

MCVideoPlayWindowController* MCVideoPlayWindowController::showWithURL(const QUrl& fileURL, const QSizeF& size)
{
    MCVideoPlayWindowController* window = currentWindow().data();
    if (!window) {
        window = new MCVideoPlayWindowController();
        currentWindow() = window;
        // The size counts only for a new window: an empty one gives 480 by 360, and 100 by 500
        // becomes 240 by 500.
        const QSize content = size.isEmpty() ? QSize(480, 360) : size.toSize().expandedTo(QSize(240, 180));
        window->resize(content);
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            window->move(screen->availableGeometry().center() - window->rect().center());
        }
        window->show();
    }
    window->changeContentURL(fileURL);
    window->raise();
    window->activateWindow();
    return window;
}

void MCVideoPlayWindowController::changeContentURL(const QUrl& fileURL)
{
    m_url = fileURL;
    setWindowTitle(QString());
    if (m_player) {
        // A second video waits paused.
        m_player->pause();
        // Cleared before the new source is set, so that onStatus does not start it on LoadedMedia;
        // the user starts it with the button.
        m_startWhenLoaded = false;
        m_player->setSource(fileURL);
        return;
    }
    m_player = new QMediaPlayer(this);
    m_player->setVideoOutput(m_video);
    connect(m_player, &QMediaPlayer::mediaStatusChanged, this, &MCVideoPlayWindowController::onStatus);
    connect(m_player, &QMediaPlayer::errorOccurred, this, &MCVideoPlayWindowController::onError);
    connect(m_player, &QMediaPlayer::playbackStateChanged, this, [this](QMediaPlayer::PlaybackState state) {
        m_btnPlay->setText(state == QMediaPlayer::PlayingState
                ? QCoreApplication::translate("MCVideoPlayWindowController", "暂停")
                : QCoreApplication::translate("MCVideoPlayWindowController", "播放"));
    });
    m_startWhenLoaded = true;
    // Set last, with the output and the connections in place, so that no status or error of the
    // load is missed.
    m_player->setSource(fileURL);
}

QString MCVideoPlayWindowController::errorText() const
{
    return m_error->isVisible() || !m_error->text().isEmpty() ? m_error->text() : QString();
}

void MCVideoPlayWindowController::onStatus()
{
    corvanel::logInfo(QStringLiteral("视频播放状态变更 : %1").arg(int(m_player->mediaStatus())));
    if (m_player->mediaStatus() == QMediaPlayer::LoadedMedia && m_startWhenLoaded) {
        m_player->play();
    } else if (m_player->mediaStatus() == QMediaPlayer::InvalidMedia) {
        onError();
    }
}

void MCVideoPlayWindowController::onError()
{
    // One bad file can report both InvalidMedia and errorOccurred; the first call sets the text
    // and later ones change nothing.
    if (!m_error->text().isEmpty()) {
        return;
    }
    m_error->setText(QCoreApplication::translate("MCVideoPlayWindowController", "视频无法播放") + QLatin1Char('\n')
        + m_player->errorString());
    m_error->show();
    m_video->hide();
    m_btnPlay->setEnabled(false);
    // The next request opens a fresh window; this one stays with its error until closed.
    if (currentWindow().data() == this) {
        currentWindow() = nullptr;
    }
}

void MCVideoPlayWindowController::closeEvent(QCloseEvent* event)
{
    if (m_player) {
        // Cut off first, so that stop() does not call back into a closing window.
        m_player->disconnect(this);
        m_player->stop();
    }
    // Deletion on close comes later through the event loop, so the pointer would still name this
    // window until then. The comparison spares a newer window opened after this one failed.
    if (currentWindow().data() == this) {
        currentWindow() = nullptr;
    }
    event->accept();
}
