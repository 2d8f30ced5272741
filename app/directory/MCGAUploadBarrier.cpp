#include "directory/MCGAUploadBarrier.h"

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
    m_pending = 0;
    m_started = 0;
    QList<QByteArray> data;
    QHash<QUrl, int> first;
    for (const QUrl& image : images) {
        Slot slot;
        slot.source = image;
        QByteArray jpeg;
        if (const auto repeat = first.constFind(image); repeat != first.constEnd()) {
            slot.sameAs = *repeat;
        } else if (image.isLocalFile() && picked.contains(image)) {
            first.insert(image, int(m_slots.size()));
            jpeg = ImageUtil::img2dataJPG(QImage(image.toLocalFile()), QSize(kMaxSide, kMaxSide));
            slot.upload = !jpeg.isEmpty();
        }
        m_slots.append(slot);
        data.append(jpeg);
    }
    for (const Slot& slot : m_slots) {
        m_pending += slot.upload ? 1 : 0;
    }
    if (m_pending == 0) {
        // Nothing to upload: the finish still comes after the caller returns.
        QPointer<QObject> guard(this);
        corvanel::Dispatch::main(guard, [guard, round] {
            auto* self = static_cast<MCGAUploadBarrier*>(guard.data());
            if (self->m_round == round) {
                self->finishRound();
            }
        });
        return;
    }
    QPointer<MCGAUploadBarrier> guard(this);
    for (int i = 0; i < m_slots.size(); ++i) {
        if (!m_slots[i].upload) {
            continue;
        }
        ++m_started;
        QTimer::singleShot(corvanel::Clock::scaled(m_timeoutMs), this, [this, round, i] { answer(round, i, false, {}); });
        m_uploader(data[i], QStringLiteral("%1.jpg").arg(m_started), [guard, round, i](bool success, const QUrl& address) {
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
    entry.success = success && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
    entry.address = address;
    if (--m_pending == 0) {
        finishRound();
    }
}

void MCGAUploadBarrier::finishRound()
{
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
    Finish finish = std::move(m_finish);
    m_finish = nullptr;
    ++m_round; // the round is over: nothing else of it counts
    if (finish) {
        finish(all, all ? images : QList<QUrl>());
    }
}
