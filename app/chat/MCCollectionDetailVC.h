#pragma once

#include "chat/MCChatPictureLoader.h"

#include <CLNMessage/MCMessage.h>

#include <QImage>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QWidget>

class MCChatMediaCache;
class MCImageMessageBody;
class QLabel;
class QLayout;
class QProgressBar;
class QPushButton;
class QTextBrowser;

// Texts of the collection views.
class MCCollectionFormat {
public:
    MCCollectionFormat() = delete;
    // A voice's length or position as minutes and seconds: 75 s reads "01:15".
    static QString voiceTime(double seconds);
    // A short video's length: 65.4 s reads "1:05".
    static QString videoLength(double seconds);
    // Whole percent of a download; 0 while no total is known.
    static int downloadPercent(qint64 completed, qint64 total);
    // The size line while a file downloads: "下载中 (37%)", the file size again at 100 %.
    static QString downloadText(int percent, const QString& fileSize);
};

// Text collection: the text, read-only.
class MCCollectionTextDetailVC : public QWidget {
    Q_OBJECT
public:
    MCCollectionTextDetailVC(const MCMessagePtr& message, QWidget* parent = nullptr);
    QTextBrowser* textView() const { return m_text; }

private:
    QTextBrowser* m_text;
};

// The page of a collected link or article. It may go only to http and https addresses, runs in
// an off-the-record profile of its own and never reads local files; a page asking for a new
// window opens the target here. The browser is made when the view first shows: a selection
// passed over quickly starts none.
class MCCollectionURLDetailVC : public QWidget {
    Q_OBJECT
public:
    MCCollectionURLDetailVC(const MCMessagePtr& message, QWidget* parent = nullptr);
    // The address the view opens: the link's url or the article's web link; empty for others.
    static QUrl addressOf(const MCMessagePtr& message);
    QUrl address() const { return m_address; }
    // The browser's view; null until the view has shown, and where the browser cannot start.
    QWidget* webView() const { return m_view; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QUrl m_address;
    QWidget* m_view = nullptr;
    QLabel* m_refused = nullptr; // where the web engine may not start
};

// Voice collection: length, position while playing, a progress bar and the play button.
class MCCollectionVoiceDetailVC : public QWidget {
    Q_OBJECT
public:
    MCCollectionVoiceDetailVC(const MCMessagePtr& message, QWidget* parent = nullptr);
    void play();
    QLabel* currentLabel() const { return m_current; }
    QLabel* durationLabel() const { return m_duration; }
    QProgressBar* progress() const { return m_progress; }
    QPushButton* playButton() const { return m_play; }
    // One second of playback passed (the timer's tick).
    void tick();

private:
    MCMessagePtr m_message;
    QLabel* m_current;
    QLabel* m_duration;
    QProgressBar* m_progress;
    QPushButton* m_play;
    QTimer m_timer;
    int m_seconds = 0;
    quint64 m_playback = 0;
};

// File collection: icon, name, size and the download button.
class MCCollectionFileDetailVC : public QWidget {
    Q_OBJECT
public:
    MCCollectionFileDetailVC(const MCMessagePtr& message, QWidget* parent = nullptr);
    void download();
    QLabel* nameLabel() const { return m_name; }
    QLabel* sizeLabel() const { return m_size; }
    QPushButton* saveButton() const { return m_save; }

signals:
    // A progress report of the download reached the view (whole percent).
    void downloadProgress(int percent);

private:
    MCMessagePtr m_message;
    QLabel* m_icon;
    QLabel* m_name;
    QLabel* m_size;
    QPushButton* m_save;
};

// Picture and short-video collections: the picture (a short video's preview with its length
// and a play button). A picture is its full file, never the chat's thumbnail; it shows at its
// own size, scaled down, proportions kept, only where the view is smaller.
class MCCollectionMediaDetailVC : public QWidget {
    Q_OBJECT
public:
    MCCollectionMediaDetailVC(const MCMessagePtr& message, QWidget* parent = nullptr);
    QLabel* pictureLabel() const { return m_picture; }
    QLabel* durationLabel() const { return m_duration; }
    QPushButton* playButton() const { return m_play; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // The picture made for the room there is now, on a worker; asked again when the room
    // changes (one at a time: the last size asked wins).
    void askPicture();
    void loadFullPicture(const MCPictureFit& fit);
    void fullPictureLoaded(const MCPictureFit& fit, const QImage& image, bool tooLarge);
    MCPictureFit roomFit() const;
    void showPicture(const QImage& image);

    MCMessagePtr m_message;
    MCChatMediaCache* m_media;
    QLabel* m_picture;
    QLabel* m_duration = nullptr;
    QPushButton* m_play = nullptr;
    QLayout* m_bar = nullptr;
    std::shared_ptr<MCImageMessageBody> m_image; // a picture's message body (null for a video)
    MCPictureFit m_asked; // of the picture shown or on its way
    bool m_loading = false;
    bool m_failed = false;
};

// The right-hand side for one collection: a title bar with the delete and forward actions over
// the detail view of its kind (none for kinds without one).
class MCCollectionDetailOutterVC : public QWidget {
    Q_OBJECT
public:
    MCCollectionDetailOutterVC(const MCMessagePtr& message, QWidget* parent = nullptr);

    // The detail view of the message's kind, or null.
    static QWidget* detailFor(const MCMessagePtr& message, QWidget* parent);

    // Asks first; deletes on the server after "确定".
    void clickDelete();
    // Opens the picker and sends a copy to each pick.
    void clickForward();

    MCMessagePtr message() const { return m_message; }
    QLabel* titleLabel() const { return m_title; }
    QWidget* detail() const { return m_detail; }
    QPushButton* deleteButton() const { return m_delete; }
    QPushButton* forwardButton() const { return m_forward; }
    // The delete confirmation while it is open.
    QMessageBox* confirmation() const { return m_confirm; }

private:
    void deleteConfirmed();

    MCMessagePtr m_message;
    QLabel* m_title;
    QWidget* m_detail = nullptr;
    QPushButton* m_delete;
    QPushButton* m_forward;
    QPointer<QMessageBox> m_confirm;
};
