/*
 * Plays voice messages through a replaceable player. Callers get one from create(), which asks the
 * installed factory first and falls back to a Qt Multimedia player. The silent player makes no
 * sound and just records its calls, and its factory() can be handed to setFactory() to observe
 * playback.
 */
#include <CLNMessage/MCVoicePlayer.h>

#include <QAudioOutput>
#include <QMediaPlayer>

#include <mutex>

namespace {

// Qt Multimedia: one media player with its own audio output. Created and used on the main
// thread, as the media objects require.
class QtVoicePlayer : public MCVoicePlayer {
public:
    QtVoicePlayer() { m_player.setAudioOutput(&m_output); }

    void play(const QUrl& fileUrl, double volume) override
    {
        m_output.setVolume(static_cast<float>(volume));
        m_player.setSource(fileUrl);
        m_player.play();
    }

    void pause() override { m_player.pause(); }

    bool isPlaying() const override { return m_player.playbackState() == QMediaPlayer::PlayingState; }

private:
    // Declared before the player, so it is destroyed after it and the player does not outlive its
    // output.
    QAudioOutput m_output;
    QMediaPlayer m_player;
};

std::mutex g_factoryMutex;
MCVoicePlayer::Factory g_factory;

} // namespace

MCVoicePlayer::~MCVoicePlayer() = default;

std::shared_ptr<MCVoicePlayer> MCVoicePlayer::create()
{
    Factory factory;
    {
        // Only the copy is made under the lock; the factory runs outside it, so it may itself call
        // create() or setFactory() without deadlock.
        std::lock_guard lock(g_factoryMutex);
        factory = g_factory;
    }
    if (factory) {
        return factory();
    }
    return std::make_shared<QtVoicePlayer>();
}

void MCVoicePlayer::setFactory(Factory factory)
{
    std::lock_guard lock(g_factoryMutex);
    g_factory = std::move(factory);
}

void MCSilentVoicePlayer::play(const QUrl& fileUrl, double volume)
{
    m_lastUrl = fileUrl;
    m_lastVolume = volume;
    m_playing = true;
}

void MCSilentVoicePlayer::pause()
{
    m_playing = false;
}

// The list must outlive every copy of the returned factory, which keeps the bare pointer; null
// skips the recording.
MCVoicePlayer::Factory MCSilentVoicePlayer::factory(QList<std::shared_ptr<MCSilentVoicePlayer>>* created)
{
    return [created]() -> std::shared_ptr<MCVoicePlayer> {
        auto player = std::make_shared<MCSilentVoicePlayer>();
        if (created) {
            created->append(player);
        }
        return player;
    };
}
