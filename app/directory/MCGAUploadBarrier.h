#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>

#include <functional>

// Uploads the pictures of an announcement being saved and reports once when every upload has
// answered. Each picture is first made into the JPEG that goes up (read, decoded within
// kMaxSide and encoded) on the picture workers, once for the editor's life: a save tried again
// reuses it. The uploads then start together on the GUI thread, each answer or its time-out
// (counted as a failure; a late answer is then ignored) lowers a pending counter, and the last
// one calls the finish.
//
// Only pictures the user picked in the editor (`picked`, local files) are read and uploaded;
// a picture that cannot be read is left out, and a picture chosen twice is uploaded once (two
// uploads of the same bytes at once would share one file token on the resource server) with
// its address in both places. Any other http(s) address stays as it is, and
// any other address (a "file:" address that came with the announcement) is dropped: a
// server's address never makes this client read a file.
class MCGAUploadBarrier : public QObject {
    Q_OBJECT
public:
    // (success, uploaded address).
    using UploadDone = std::function<void(bool success, const QUrl& fileUrl)>;
    using Uploader = std::function<void(const QByteArray& jpeg, const QString& fileName, UploadDone done)>;
    // (every upload succeeded, the pictures to save in the editor's order).
    using Finish = std::function<void(bool allSucceeded, const QList<QUrl>& images)>;

    explicit MCGAUploadBarrier(QObject* parent = nullptr);

    // The resource server's chunked upload ("groupNotice") unless replaced (tests).
    void setUploader(Uploader uploader) { m_uploader = std::move(uploader); }
    // Rule time an upload may take; 60 s unless changed.
    void setTimeoutMs(int ms) { m_timeoutMs = ms; }

    // Starts a round; a round still running is abandoned (its finish is never called).
    void start(const QList<QUrl>& images, const QSet<QUrl>& picked, Finish finish);

    // While the pictures are made ready, and while uploads run.
    bool running() const { return m_preparing > 0 || m_pending > 0; }
    int pending() const { return m_pending; }
    int started() const { return m_started; }

    static constexpr int kDefaultTimeoutMs = 60000;
    static constexpr int kMaxSide = 1920;

private:
    struct Slot {
        QUrl source;
        bool upload = false; // a picked picture that was read
        int sameAs = -1;     // a repeat: the slot that uploads the same picture
        bool answered = false;
        bool success = false;
        QUrl address;
    };
    void prepared(int round, const QUrl& source, const QByteArray& jpeg);
    void startUploads();
    void answer(int round, int slot, bool success, const QUrl& address);
    void finishRound();

    Uploader m_uploader;
    int m_timeoutMs = kDefaultTimeoutMs;
    int m_round = 0;
    int m_preparing = 0;
    int m_pending = 0;
    int m_started = 0;
    QList<Slot> m_slots;
    QHash<QUrl, QByteArray> m_jpegs; // made ready, by picture (empty: not a picture)
    Finish m_finish;
};
