/*
 * Serves avatars and chat pictures in a mode that can be switched while the server runs. The
 * handlers share one PhotoState, which holds the current mode and eight generated photos. A mode
 * switch changes that state first and then tells the employees that the directory has changed, so
 * avatars requested afterwards come in the new mode. Delivered messages carry only addresses,
 * which lead back to the photo handler here.
 */
#include "DemoPhotos.h"

#include <testserver/ChatService.h>
#include <testserver/DemoData.h>
#include <testserver/PhonePhoto.h>
#include <testserver/TestServer.h>

#include <QColor>
#include <QDateTime>

#include <algorithm>
#include <memory>

namespace corvanel::testserver {

namespace {

enum class PhotoMode { Small, Phone, Broken };

constexpr int kPhotoCount = 8;

QByteArray phonePhoto(int index)
{
    // Eight hues 45 degrees apart, from 0 to 315; the index also seeds the grain.
    return phonePhotoJpeg(QColor::fromHsv((index * 360 / kPhotoCount) % 360, 160, 200), QSize(4032, 3024), quint32(index));
}

struct PhotoState {
    PhotoMode mode = PhotoMode::Small;
    QList<QByteArray> photos; // made on first use

    const QByteArray& photo(uint which)
    {
        // The first request for any photo makes all eight, one after the other. After that the
        // list no longer changes, so returned references stay valid.
        while (photos.size() < kPhotoCount) {
            photos.append(phonePhoto(int(photos.size())));
        }
        return photos.at(int(which % kPhotoCount));
    }
};

void announceDirectoryChange(TestServer& server)
{
    qint64& stamp = server.company().contacts.directoryTimeStamp;
    // Moves forward even when two changes fall within one millisecond or the clock was set back: a
    // stamp of 5000 at time 5000 becomes 5001. It is set before the pushes, so whoever reads it on
    // hearing of the change finds the new value.
    stamp = std::max(stamp + 1, QDateTime::currentMSecsSinceEpoch());
    for (const Employee& colleague : server.company().employees) {
        ChatService::pushDirectoryChanged(server, colleague.id, QStringLiteral("DEPTUPDATE"));
    }
}

} // namespace

void installDemoPhotos(TestServer& server)
{
    // Each handler that captures it holds a share, so the state lives on after this function
    // returns.
    auto state = std::make_shared<PhotoState>();
    TestServer* s = &server;

    server.registerPrefixHandler(QStringLiteral("avatar/"), [s, state](const HttpRequestRecord& request) {
        QString id = request.path.mid(int(qstrlen("avatar/")));
        if (!id.endsWith(QLatin1String(".png"))) {
            return HttpReply::httpStatus(404);
        }
        // "avatar/u1002.png" has become "u1002.png" by now and ends as "u1002".
        id.chop(4);
        if (!s->company().employee(id)) {
            return HttpReply::httpStatus(404);
        }
        switch (state->mode) {
        case PhotoMode::Phone:
            // Hashing the id gives a person the same photo on each request; with eight photos,
            // several people share one.
            return HttpReply::raw(state->photo(qHash(id)), "image/jpeg");
        case PhotoMode::Broken:
            // Only the text speaks of an error: the page goes out through raw(), like the
            // pictures, and not through httpStatus().
            return HttpReply::raw("<html><body><h1>502 Bad Gateway</h1></body></html>", "text/html");
        case PhotoMode::Small:
            break;
        }
        return HttpReply::raw(demoAvatarPng(), "image/png");
    });

    server.registerHandler(QStringLiteral("demo/photos"), [s, state](const HttpRequestRecord& request) {
        const QString mode = request.param(QStringLiteral("mode"));
        if (mode == QLatin1String("phone")) {
            state->mode = PhotoMode::Phone;
        } else if (mode == QLatin1String("broken")) {
            state->mode = PhotoMode::Broken;
        } else if (mode == QLatin1String("small")) {
            state->mode = PhotoMode::Small;
        } else {
            // Leaves before the announcement, with the old mode still in force.
            return HttpReply::failure(QStringLiteral("mode: phone, broken or small"));
        }
        announceDirectoryChange(*s);
        return HttpReply::ok({ { QStringLiteral("resObj"), mode } });
    });

    server.registerPrefixHandler(QStringLiteral("demo/photo/"), [state](const HttpRequestRecord& request) {
        bool ok = false;
        // "demo/photo/3.jpg" gives 3. Numbers from 8 up wrap around, so 11.jpg is the same photo
        // as 3.jpg.
        const uint which = request.path.mid(int(qstrlen("demo/photo/"))).section(QLatin1Char('.'), 0, 0).toUInt(&ok);
        if (!ok) {
            return HttpReply::httpStatus(404);
        }
        return HttpReply::raw(state->photo(which), "image/jpeg");
    });

    server.registerHandler(QStringLiteral("demo/deliverPictures"), [s, state](const HttpRequestRecord& request) {
        const QString from = request.param(QStringLiteral("from"));
        QString to = request.param(QStringLiteral("to"));
        if (to.isEmpty()) {
            to = QString::fromLatin1(kDemoAccount.userId);
        }
        if (!s->company().employee(from)) {
            return HttpReply::failure(QStringLiteral("没有这个人"));
        }
        // A missing or unreadable count parses as 0 and is raised to 1.
        const int count = std::clamp(request.param(QStringLiteral("count")).toInt(), 1, 32);
        int delivered = 0;
        for (int i = 0; i < count; ++i) {
            const QByteArray& photo = state->photo(uint(i));
            // No preview address: the client shows the photo's own file, as a server without
            // thumbnails makes it.
            const QString url = s->baseUrl().toString() + QStringLiteral("demo/photo/%1.jpg").arg(i);
            // Adds 1 when deliver() returns something other than 0, so the total is at most count.
            // The size given in extAttr1 has to match the one in phonePhoto().
            delivered += ChatService::deliver(*s, to,
                             { { QStringLiteral("senderId"), from }, { QStringLiteral("target"), to },
                                 { QStringLiteral("msgType"), 10 }, { QStringLiteral("contentType"), QStringLiteral("PIC") },
                                 { QStringLiteral("source"), url }, { QStringLiteral("extAttr1"), QStringLiteral("4032,3024") },
                                 { QStringLiteral("extAttr2"), qint64(photo.size()) } })
                != 0;
        }
        return HttpReply::ok({ { QStringLiteral("resObj"), delivered } });
    });
}

} // namespace corvanel::testserver
