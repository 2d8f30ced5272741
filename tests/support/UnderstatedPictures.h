#pragma once

// Pictures whose headers tell less than their readers make of them: a few bytes that, if their
// announced size is believed, are decoded outside any count.

#include "Pictures.h"

#include <QByteArray>
#include <QSize>
#include <QtEndian>

namespace corvanel::test {

// A GIF whose logical screen is `screen` and whose one frame, at its top left, is `frame`,
// striped in two colours. Qt's reader announces the frame's size when the screen is far
// larger than it, and then draws the frame on the whole screen (`frame` of no height on a
// screen of 1024 x 49000: 78 bytes announcing 1024 x 0 that decode to 191 MiB).
inline QByteArray gifOnScreen(const QSize& screen, const QSize& frame)
{
    QByteArray gif("GIF89a");
    const auto little = [&gif](int value) {
        gif.append(char(value & 0xff));
        gif.append(char((value >> 8) & 0xff));
    };
    little(screen.width());
    little(screen.height());
    gif.append(char(0x80)); // a global table of two colours
    gif.append(2, '\0'); // background, aspect
    gif.append(QByteArray("\x20\x60\xc0\xff\xff\xff", 6));
    gif.append(char(0x2c));
    little(0);
    little(0);
    little(frame.width());
    little(frame.height());
    gif.append('\0');
    // LZW at the least code size: three-bit codes, the table cleared every two pixels so that
    // it never grows past them.
    constexpr int kMinCodeSize = 2;
    constexpr int kClear = 1 << kMinCodeSize;
    constexpr int kEnd = kClear + 1;
    gif.append(char(kMinCodeSize));
    QByteArray data;
    quint32 pending = 0;
    int bits = 0;
    const auto put = [&](int code) {
        pending |= quint32(code) << bits;
        bits += kMinCodeSize + 1;
        while (bits >= 8) {
            data.append(char(pending & 0xff));
            pending >>= 8;
            bits -= 8;
        }
    };
    const qint64 pixels = qint64(frame.width()) * frame.height();
    for (qint64 i = 0; i < pixels; ++i) {
        if (i % 2 == 0) {
            put(kClear);
        }
        put(int(i / frame.width() % 2));
    }
    put(kEnd);
    if (bits > 0) {
        data.append(char(pending & 0xff));
    }
    for (qsizetype at = 0; at < data.size(); at += 255) {
        const QByteArray block = data.mid(at, 255);
        gif.append(char(block.size()));
        gif.append(block);
    }
    gif.append('\0');
    gif.append(char(0x3b));
    return gif;
}

// A PNG whose header announces `announced` and whose data holds the rows of a picture of
// `held` (a few kilobytes of deflated zeros): its reader must make no more than the header says.
inline QByteArray pngHolding(const QSize& announced, const QSize& held)
{
    const QByteArray small = pngOf(Qt::red, announced);
    // The signature and IHDR, as written.
    QByteArray png = small.left(8 + 25);
    QByteArray rows;
    rows.fill('\0', qsizetype(held.height()) * (1 + qsizetype(held.width()) * 3));
    const QByteArray deflated = qCompress(rows, 9).mid(4); // a zlib stream, without Qt's length
    const auto chunk = [&png](const char* type, const QByteArray& body) {
        QByteArray length(4, '\0');
        qToBigEndian(quint32(body.size()), length.data());
        png.append(length);
        const QByteArray typed = QByteArray(type) + body;
        png.append(typed);
        QByteArray crc(4, '\0');
        qToBigEndian(quint32(crc32OfBytes(typed)), crc.data());
        png.append(crc);
    };
    chunk("IDAT", deflated);
    chunk("IEND", {});
    return png;
}

// A 24-bit BMP whose header announces `announced` and that carries `extra` further bytes of
// pixels after its own rows.
inline QByteArray bmpHolding(const QSize& announced, qsizetype extra)
{
    QByteArray bmp = pictureOf(Qt::blue, announced, "BMP");
    bmp.append(QByteArray(extra, '\x7f'));
    qToLittleEndian(quint32(bmp.size()), bmp.data() + 2); // the file's length in its header
    return bmp;
}

} // namespace corvanel::test
