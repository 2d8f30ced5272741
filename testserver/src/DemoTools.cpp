/*
 * Adds addresses to the test server for trying a client by hand: avatars in a switchable mode,
 * chat pictures of several kinds, and extra staff. The pictures are generated here, among them two
 * whose headers misstate their size, to see how a client copes. Avatar and photo handlers share
 * one PhotoState with the mode and the finished photos. Whatever alters avatars or staff is
 * applied first and announced to the employees after, while deliverPictures sends messages whose
 * addresses lead back to the picture handlers.
 */
#include "DemoTools.h"

#include "CompanyService.h"

#include <testserver/ChatService.h>
#include <testserver/DemoData.h>
#include <testserver/TestServer.h>

#include <QBuffer>
#include <QImageWriter>
#include <QColor>
#include <QDateTime>
#include <QImage>

#include <algorithm>
#include <future>
#include <memory>
#include <vector>

namespace corvanel::testserver {

namespace {

enum class PhotoMode { Small, Phone, Broken, Tall };

constexpr int kPhotoCount = 8;

// A colour field with fine grain, so that it weighs (some megabytes at 4032x3024) and decodes
// as a real photo does.
QByteArray phonePhotoJpeg(const QColor& base, const QSize& size = QSize(4032, 3024), quint32 seed = 0)
{
    QImage image(size, QImage::Format_RGB32);
    // The generator below is a xorshift, which would stay at 0 for good if it started there, so
    // the start value plus seed must not come to 0. The same seed gives the same grain, so a photo
    // can be made again with equal bytes.
    quint32 noise = 2463534242u + seed;
    for (int y = 0; y < size.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            noise ^= noise << 13;
            noise ^= noise >> 17;
            noise ^= noise << 5;
            // Ranges from -16 to 15 and is added to all three channels, so it changes brightness
            // more than hue. On top of it red gains up to 39 from left to right and blue loses up
            // to 39 from top to bottom; the clamps keep bright or dark base colours within a byte.
            const int grain = int(noise & 31) - 16;
            line[x] = qRgb(std::clamp(base.red() + grain + x * 40 / size.width(), 0, 255),
                std::clamp(base.green() + grain, 0, 255),
                std::clamp(base.blue() + grain - y * 40 / size.height(), 0, 255));
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 90);
    return bytes;
}


// What a hostile sender's picture is: a small progressive JPEG whose header announces
// 16000x16000, which a decoder that believes it holds 740 MiB of coefficients for.
QByteArray hostileProgressiveJpeg()
{
    QImage image(64, 64, QImage::Format_RGB32);
    image.fill(QColor(200, 120, 60));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "JPEG");
    writer.setProgressiveScanWrite(true);
    writer.write(image);
    // FF C2 marks the frame header of a progressive JPEG. After the marker come two bytes of
    // length and one of precision, then the height at offset 5 and the width at offset 7, two
    // bytes each. If the marker is absent or the header cut short, the result is empty.
    const qsizetype frame = bytes.indexOf(QByteArrayLiteral("\xFF\xC2"));
    if (frame < 0 || frame + 9 > bytes.size()) {
        return {};
    }
    for (const qsizetype at : { frame + 5, frame + 7 }) {
        // JPEG stores the high byte first: 16000 is 0x3E80, written as 3E 80. Only these four
        // bytes change; the image data remain those of 64x64.
        bytes[at] = char(16000 >> 8);
        bytes[at + 1] = char(16000 & 0xFF);
    }
    return bytes;
}

QByteArray phonePhoto(int index)
{
    return phonePhotoJpeg(QColor::fromHsv((index * 360 / kPhotoCount) % 360, 160, 200), QSize(4032, 3024), quint32(index));
}

// A picture whose header tells less than it holds: a GIF of 78 bytes whose one frame has no
// height, on a logical screen of 1024x49000. Qt's reader announces 1024x0 and then draws the
// frame on the whole screen (191 MiB).
QByteArray tallGif()
{
    QByteArray gif("GIF89a");
    // GIF stores the low byte first, the reverse of JPEG: 1024 is written as 00 04.
    const auto little = [&gif](int value) {
        gif.append(char(value & 0xff));
        gif.append(char((value >> 8) & 0xff));
    };
    little(1024);
    little(49000);
    // The explicit length is needed because the bytes include zeros, at which a plain string would
    // end. The same holds for the last append.
    gif.append(QByteArray("\x80\x00\x00\x20\x60\xc0\xff\xff\xff\x2c", 10));
    // Left, top, width and height of the frame, in the order GIF lays down; the last one is the
    // missing height.
    little(0);
    little(0);
    little(1024);
    little(0);
    // No local table; LZW of code size 2: a clear code and the end, in one block.
    gif.append(QByteArray("\x00\x02\x01\x2c\x00\x3b", 6));
    return gif;
}

struct PhotoState {
    PhotoMode mode = PhotoMode::Small;
    QList<QByteArray> photos; // made on first use, side by side (seconds each in a debug build)

    const QByteArray& photo(uint which)
    {
        // The first call starts one thread for each photo and waits for all of them, whichever
        // photo was asked for. Later calls find the list filled and only index it.
        if (photos.isEmpty()) {
            std::vector<std::future<QByteArray>> making;
            for (int i = 0; i < kPhotoCount; ++i) {
                making.push_back(std::async(std::launch::async, phonePhoto, i));
            }
            for (auto& made : making) {
                // Collected in starting order, not in order of completion, so photos[i] is the one
                // made from index i and keeps its hue.
                photos.append(made.get());
            }
        }
        return photos.at(int(which % kPhotoCount));
    }
};

void announceDirectoryChange(TestServer& server)
{
    qint64& stamp = server.company().contacts.directoryTimeStamp;
    // Always greater than the previous stamp, even for two changes within a millisecond, so a
    // client comparing stamps sees both.
    stamp = std::max(stamp + 1, QDateTime::currentMSecsSinceEpoch());
    for (const Employee& colleague : server.company().employees) {
        ChatService::pushDirectoryChanged(server, colleague.id, QStringLiteral("DEPTUPDATE"));
    }
}


} // namespace

void installDemoTools(TestServer& server)
{
    // Shared by the handlers that capture it, and alive as long as one of them is. The server is
    // captured as a plain pointer, so the handlers must not run after it is gone.
    auto state = std::make_shared<PhotoState>();
    TestServer* s = &server;

    server.registerPrefixHandler(QStringLiteral("avatar/"), [s, state](const HttpRequestRecord& request) {
        const QString id = CompanyService::avatarOwner(*s, request.path);
        if (id.isEmpty()) {
            return HttpReply::httpStatus(404);
        }
        switch (state->mode) {
        case PhotoMode::Phone:
            // The hash ties a person to one of the eight photos, so repeated requests bring the
            // same picture.
            return HttpReply::raw(state->photo(qHash(id)), "image/jpeg");
        case PhotoMode::Broken:
            return HttpReply::raw("<html><body><h1>502 Bad Gateway</h1></body></html>", "text/html");
        case PhotoMode::Tall:
            return HttpReply::raw(tallGif(), "image/gif");
        case PhotoMode::Small:
            break;
        }
        return HttpReply::raw(demoAvatarPng(), "image/png");
    });

    server.registerHandler(QStringLiteral("demo/photos"), [s, state](const HttpRequestRecord& request) {
        const QString mode = request.param(QStringLiteral("mode"));
        if (mode == QLatin1String("phone")) {
            state->photo(0); // made before the clients hear of them
            state->mode = PhotoMode::Phone;
        } else if (mode == QLatin1String("broken")) {
            state->mode = PhotoMode::Broken;
        } else if (mode == QLatin1String("small")) {
            state->mode = PhotoMode::Small;
        } else if (mode == QLatin1String("tall")) {
            state->mode = PhotoMode::Tall;
        } else {
            // An unknown mode changes nothing and is not announced.
            return HttpReply::failure(QStringLiteral("mode: phone, broken, small or tall"));
        }
        announceDirectoryChange(*s);
        return HttpReply::ok({ { QStringLiteral("resObj"), mode } });
    });

    server.registerPrefixHandler(QStringLiteral("demo/photo/"), [state](const HttpRequestRecord& request) {
        bool ok = false;
        // Takes the digits up to the first dot: "7.jpg" gives 7, and 8.jpg wraps around to photo
        // 0. Anything that is not a number is answered with 404.
        const uint which = request.path.mid(int(qstrlen("demo/photo/"))).section(QLatin1Char('.'), 0, 0).toUInt(&ok);
        if (!ok) {
            return HttpReply::httpStatus(404);
        }
        return HttpReply::raw(state->photo(which), "image/jpeg");
    });

    // Whatever follows the prefix is ignored; the number that deliverPictures puts there only
    // makes the addresses differ. The picture is made on the first request and kept.
    server.registerPrefixHandler(QStringLiteral("demo/hostile/"), [](const HttpRequestRecord&) {
        static const QByteArray hostile = hostileProgressiveJpeg();
        return HttpReply::raw(hostile, "image/jpeg");
    });

    server.registerPrefixHandler(QStringLiteral("demo/tall/"), [](const HttpRequestRecord&) {
        return HttpReply::raw(tallGif(), "image/gif");
    });

    server.registerHandler(QStringLiteral("demo/deliverPictures"), [s, state](const HttpRequestRecord& request) {
        const QString from = request.param(QStringLiteral("from"));
        QString to = request.param(QStringLiteral("to"));
        if (to.isEmpty()) {
            to = QString::fromLatin1(kDemoAccount.userId);
        }
        if (!s->company().employee(from) || !s->company().employee(to)) {
            return HttpReply::failure(QStringLiteral("没有这个人"));
        }
        // Without a usable count one picture is sent, and 100 are cut to 32. Since there are eight
        // photos, picture 9 shows the same one as picture 1, under another address.
        const int count = std::clamp(request.param(QStringLiteral("count")).toInt(), 1, 32);
        // An absent or unknown kind means ordinary phone photos.
        const QString kind = request.param(QStringLiteral("kind"));
        const bool hostile = kind == QLatin1String("hostile");
        const bool tall = kind == QLatin1String("tall");
        int delivered = 0;
        for (int i = 0; i < count; ++i) {
            // The byte count sent along as extAttr2, taken from the same function that feeds the
            // matching handler, so it agrees with what a download brings.
            const qint64 length = hostile ? hostileProgressiveJpeg().size()
                : tall                    ? tallGif().size()
                                          : state->photo(uint(i)).size();
            // No preview address: the client shows the photo's own file, as a server without
            // thumbnails makes it.
            const QString url = s->baseUrl().toString()
                + (hostile ? QStringLiteral("demo/hostile/%1.jpg")
                        : tall ? QStringLiteral("demo/tall/%1.gif")
                               : QStringLiteral("demo/photo/%1.jpg"))
                      .arg(i);
            // The dimensions in extAttr1 repeat what each picture's header claims, not what it
            // really holds, so message and file tell the same story. The comparison with 0 makes
            // each picture count at most once.
            delivered += ChatService::deliver(*s, to,
                             { { QStringLiteral("senderId"), from }, { QStringLiteral("target"), to },
                                 { QStringLiteral("msgType"), 10 }, { QStringLiteral("contentType"), QStringLiteral("PIC") },
                                 { QStringLiteral("source"), url },
                                 { QStringLiteral("extAttr1"),
                                     hostile ? QStringLiteral("16000,16000")
                                         : tall ? QStringLiteral("1024,0")
                                                : QStringLiteral("4032,3024") },
                                 { QStringLiteral("extAttr2"), length } })
                != 0;
        }
        return HttpReply::ok({ { QStringLiteral("resObj"), delivered } });
    });

    server.registerHandler(QStringLiteral("demo/addPeople"), [s](const HttpRequestRecord& request) {
        // The upper limit of 200000 makes 200 departments of 1000 in one call; a missing count
        // adds one person.
        const int count = std::clamp(request.param(QStringLiteral("count")).toInt(), 1, 200000);
        const int added = addDemoPeople(s->company(), count);
        // Comes after the adding, so the new people are among those who get the push.
        announceDirectoryChange(*s);
        return HttpReply::ok({ { QStringLiteral("resObj"), added } });
    });
}

} // namespace corvanel::testserver
