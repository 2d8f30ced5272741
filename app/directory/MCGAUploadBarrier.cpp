/*
 * Turns a list of picture addresses into the list to save, in rounds that pass between the picture
 * workers and the main thread. start() sorts the addresses into slots, prepared() gathers the
 * encoded pictures, startUploads() hands them to the uploader, answer() records each result and
 * finishRound() assembles the outcome. Callbacks carry the number of their round, and one that no
 * longer equals m_round changes no slot or counter. Slots keep the order of the input, and the
 * result is built from them in that order.
 */
#include "directory/MCGAUploadBarrier.h"

#include "shell/CachedImageLoader.h"
#include "shell/ImageUtil.h"

#include <CLNMessage/MCChatBiz.h>
#include <platform/Clock.h>
#include <platform/Dispatch.h>

#include <QHash>
#include <QImage>
#include <QPointer>
#include <QTimer>

MCGAUploadBarrier::MCGAUploadBarrier(QObject* parent)
    : QObject(parent)
    , m_uploader([](const QByteArray& jpeg, const QString& fileName, UploadDone done) {
        MCChatBiz::uploadFile(jpeg, fileName, QStringLiteral("groupNotice"),
            [done](bool success, const QString&, const QUrl& fileUrl) { done(success, fileUrl); }, nullptr);
    })
{
}

void MCGAUploadBarrier::start(const QList<QUrl>& images, const QSet<QUrl>& picked, Finish finish)
{
    const int round = ++m_round;
    m_finish = std::move(finish);
    m_slots.clear();
    m_preparing = 0;
    m_pending = 0;
    m_started = 0;
    QHash<QUrl, int> first;
    QList<QUrl> toPrepare;
    for (const QUrl& image : images) {
        Slot slot;
        slot.source = image;
        // For [A, B, A] with A and B picked, `first` maps A to 0 and B to 1, and the third slot
        // gets sameAs 0 and no upload of its own. Web addresses never enter `first`, so a repeated
        // one keeps two plain slots.
        if (const auto repeat = first.constFind(image); repeat != first.constEnd()) {
            slot.sameAs = *repeat;
        } else if (image.isLocalFile() && picked.contains(image)) {
            first.insert(image, int(m_slots.size()));
            slot.upload = true; // until its JPEG turns out empty
            // An empty entry counts as present too, so a picture that could not be read is not
            // tried again in a later round.
            if (!m_jpegs.contains(image)) {
                toPrepare.append(image);
            }
        }
        m_slots.append(slot);
    }
    m_preparing = int(toPrepare.size());
    if (m_preparing == 0) {
        // The finish, like the uploads, always comes after the caller returns.
        QPointer<QObject> guard(this);
        corvanel::Dispatch::main(guard, [guard, round] {
            auto* self = static_cast<MCGAUploadBarrier*>(guard.data());
            // Another start() may have run while this call was queued; its own call or its last
            // prepared() then begins the uploads.
            if (self->m_round == round) {
                self->startUploads();
            }
        });
        return;
    }
    const QPointer<QObject> guard(this);
    for (const QUrl& image : toPrepare) {
        const QString path = image.toLocalFile();
        corvanel::Dispatch::pictures([guard, round, image, path] {
            CachedImageLoader::Shape shape;
            shape.bound = QSize(kMaxSide, kMaxSide);
            const QImage picture = CachedImageLoader::decodeFile(path, shape).image;
            // Encoded at the size decoded: a small picture is not enlarged to go up.
            const QByteArray jpeg = picture.isNull() ? QByteArray() : ImageUtil::img2dataJPG(picture, picture.size());
            corvanel::Dispatch::main(guard, [guard, round, image, jpeg] {
                static_cast<MCGAUploadBarrier*>(guard.data())->prepared(round, image, jpeg);
            });
        });
    }
}

void MCGAUploadBarrier::prepared(int round, const QUrl& source, const QByteArray& jpeg)
{
    m_jpegs.insert(source, jpeg); // kept for a later round whatever this one became
    if (round != m_round || m_preparing <= 0) {
        return;
    }
    if (--m_preparing == 0) {
        startUploads();
    }
}

void MCGAUploadBarrier::startUploads()
{
    const int round = m_round;
    for (Slot& slot : m_slots) {
        // A picture that could not be read is left out.
        slot.upload = slot.upload && !m_jpegs.value(slot.source).isEmpty();
        m_pending += slot.upload ? 1 : 0;
    }
    // The whole count is known before the first upload is handed over, so an uploader that answers
    // at once cannot end the round early.
    if (m_pending == 0) {
        finishRound();
        return;
    }
    QPointer<MCGAUploadBarrier> guard(this);
    for (int i = 0; i < m_slots.size(); ++i) {
        if (!m_slots[i].upload) {
            continue;
        }
        ++m_started;
        // The timer is not stopped when the answer comes first; its late call is turned away by
        // the answered flag or the round number.
        QTimer::singleShot(corvanel::Clock::scaled(m_timeoutMs), this, [this, round, i] { answer(round, i, false, {}); });
        m_uploader(m_jpegs.value(m_slots[i].source), QStringLiteral("%1.jpg").arg(m_started),
            [guard, round, i](bool success, const QUrl& address) {
                if (guard) {
                    guard->answer(round, i, success, address);
                }
            });
    }
}

void MCGAUploadBarrier::answer(int round, int slot, bool success, const QUrl& address)
{
    if (round != m_round || slot < 0 || slot >= m_slots.size() || m_slots[slot].answered) {
        return; // a late answer, a second answer, or an abandoned round
    }
    Slot& entry = m_slots[slot];
    entry.answered = true;
    const QString scheme = address.scheme().toLower();
    // A success without a web address counts as a failure, since there would be nothing to save
    // for that slot.
    entry.success = success && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
    entry.address = address;
    if (--m_pending == 0) {
        finishRound();
    }
}

void MCGAUploadBarrier::finishRound()
{
    // With no uploads this stays true, and the round succeeds with just the web addresses, or an
    // empty list.
    bool all = true;
    QList<QUrl> images;
    for (const Slot& entry : m_slots) {
        const Slot& slot = entry.sameAs >= 0 ? m_slots[entry.sameAs] : entry;
        if (slot.upload) {
            all = all && slot.success;
            images.append(slot.address); // a repeat takes the same address
            continue;
        }
        if (entry.sameAs >= 0) {
            continue; // a repeat of a picture that was dropped
        }
        const QString scheme = slot.source.scheme().toLower();
        if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) {
            images.append(slot.source);
        }
    }
    // The callback is moved out and the round closed before it is called, so it may call start()
    // again without its new finish being cleared here.
    Finish finish = std::move(m_finish);
    m_finish = nullptr;
    ++m_round; // the round is over: nothing else of it counts
    if (finish) {
        finish(all, all ? images : QList<QUrl>());
    }
}
