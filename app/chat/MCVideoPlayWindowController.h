#pragma once

#include <QPointer>
#include <QSizeF>
#include <QUrl>
#include <QWidget>

class QLabel;
class QMediaPlayer;
class QPushButton;
class QVideoWidget;

// The video player window: at most one at a time, reused while it is open. The window owns
// itself (deleted when closed); the process keeps only a guarded pointer to it, so nothing
// dangles once it is gone. A video that fails shows why in the window, and the next request
// opens a fresh window while the failed one stays until the user closes it. GUI thread.
class MCVideoPlayWindowController : public QWidget {
    Q_OBJECT
public:
    static MCVideoPlayWindowController* showWithURL(const QUrl& fileURL, const QSizeF& size);
    // The window that the next request reuses, or nullptr.
    static MCVideoPlayWindowController* current();

    // Puts a new video into the window: it waits paused when the window already played one.
    void changeContentURL(const QUrl& fileURL);
    QUrl contentURL() const { return m_url; }
    QString errorText() const;
    QMediaPlayer* player() const { return m_player; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    explicit MCVideoPlayWindowController(QWidget* parent = nullptr);
    void onStatus();
    void onError();

    QMediaPlayer* m_player = nullptr;
    QVideoWidget* m_video = nullptr;
    QLabel* m_error = nullptr;
    QPushButton* m_btnPlay = nullptr;
    QUrl m_url;
    bool m_startWhenLoaded = true;
};
