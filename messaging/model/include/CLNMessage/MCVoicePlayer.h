#pragma once

#include "clnmessagedevezorur_export.h"

#include <QList>
#include <QUrl>

#include <functional>
#include <memory>

// Plays one voice message file. The default player uses Qt Multimedia; tests (and machines
// without audio) install the silent player through setFactory(). Used on the main thread.
class CLNMESSAGEDEVEZORUR_EXPORT MCVoicePlayer {
public:
    using Factory = std::function<std::shared_ptr<MCVoicePlayer>()>;

    virtual ~MCVoicePlayer();

    // Starts playing the local file at the volume (0 to 1).
    virtual void play(const QUrl& fileUrl, double volume) = 0;
    virtual void pause() = 0;
    virtual bool isPlaying() const = 0;

    // A new player from the installed factory (Qt Multimedia when none is installed).
    static std::shared_ptr<MCVoicePlayer> create();
    // Replaces the factory; a null factory restores the Qt Multimedia player.
    static void setFactory(Factory factory);
};

// Plays nothing; remembers what it was asked to play.
class CLNMESSAGEDEVEZORUR_EXPORT MCSilentVoicePlayer : public MCVoicePlayer {
public:
    void play(const QUrl& fileUrl, double volume) override;
    void pause() override;
    bool isPlaying() const override { return m_playing; }

    QUrl lastUrl() const { return m_lastUrl; }
    double lastVolume() const { return m_lastVolume; }

    // A factory whose players are silent; each new player is also appended to `created`
    // when given (the list must outlive the factory's use).
    static Factory factory(QList<std::shared_ptr<MCSilentVoicePlayer>>* created = nullptr);

private:
    QUrl m_lastUrl;
    double m_lastVolume = 0;
    bool m_playing = false;
};
