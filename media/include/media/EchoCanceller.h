#pragma once

#include <QString>

#include <memory>

namespace media {

// Echo cancellation for calls: everything the loudspeaker plays goes through one process-wide
// playback path whose echo probe records it, and the microphone's processing (echo cancelling,
// noise suppression, gain control) takes that far-end sound out of what is sent. Without it the
// others hear themselves back from this desktop's speakers.
class EchoCanceller {
public:
    // The probe's name, unique to this process's playback path.
    static QString probeName();
    // The processing that follows the microphone (48 kHz mono 16-bit in and out). Needs the
    // probe to exist while it runs: hold a Playback for as long.
    static QString captureProcessing();

    // The canceller matches what the microphone hears with what was played by their running
    // times: every pipeline on either side (a GstPipeline*) runs on one clock and base time.
    static void shareClock(void* pipeline);

    // The playback path: remote sound mixed, through the probe, to the given output (the
    // desktop's speaker by default). Shared while anyone holds it; stops with the last holder.
    class Playback {
    public:
        ~Playback();
        // The running path, started when nobody held it; nullptr (with the reason) when it
        // cannot start.
        static std::shared_ptr<Playback> acquire(QString* error = nullptr, const QString& output = {});
        // A new input of the mix: the name of the inter-pipeline channel an "interaudiosink"
        // feeds. removeInput() when that sink goes.
        QString addInput();
        void removeInput(const QString& channel);

    private:
        Playback() = default;
        struct Private;
        std::unique_ptr<Private> d;
    };
};

} // namespace media
