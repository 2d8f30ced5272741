#include <CLNMessage/MCPictureBytes.h>

#include <QtEndian>

namespace {

// The rows of a JPEG's first scan follow its headers; its end marker closes the last scan.
// Inside a scan a 0xFF byte is always followed by 0x00 or a restart marker, so an end marker
// found after the first scan is the picture's own (a thumbnail's sits in a header before it,
// what a phone appends, such as a second picture or a video, sits after it).
bool jpegIsWhole(QByteArrayView bytes)
{
    const auto at = [&](qsizetype i) { return quint8(bytes[i]); };
    qsizetype pos = 2;
    while (true) {
        while (pos + 1 < bytes.size() && at(pos) == 0xFF && at(pos + 1) == 0xFF) {
            ++pos; // fill bytes before a marker
        }
        if (pos + 1 >= bytes.size() || at(pos) != 0xFF) {
            return false;
        }
        const quint8 marker = at(pos + 1);
        if (marker == 0xD9) {
            return false; // ended before any scan
        }
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            pos += 2;
            continue;
        }
        if (pos + 3 >= bytes.size()) {
            return false;
        }
        const qsizetype length = (qsizetype(at(pos + 2)) << 8) | at(pos + 3);
        if (length < 2) {
            return false;
        }
        pos += 2 + length;
        if (marker == 0xDA) {
            break;
        }
    }
    return pos <= bytes.size() && bytes.indexOf(QByteArrayView("\xFF\xD9", 2), pos) >= 0;
}

// An uncompressed BMP announces its rows; a compressed one, its file's size.
bool bmpIsWhole(QByteArrayView bytes)
{
    if (bytes.size() < 26) {
        return false;
    }
    const auto* data = reinterpret_cast<const uchar*>(bytes.data());
    const qint64 fileSize = qFromLittleEndian<quint32>(data + 2);
    const qint64 offset = qFromLittleEndian<quint32>(data + 10);
    const quint32 header = qFromLittleEndian<quint32>(data + 14);
    qint64 width = 0;
    qint64 height = 0;
    qint64 bits = 0;
    quint32 compression = 0;
    if (header == 12) {
        width = qFromLittleEndian<quint16>(data + 18);
        height = qFromLittleEndian<quint16>(data + 20);
        bits = qFromLittleEndian<quint16>(data + 24);
    } else if (header >= 40) {
        if (bytes.size() < 34) {
            return false; // cut inside its own header
        }
        width = qAbs(qint64(qFromLittleEndian<qint32>(data + 18)));
        height = qAbs(qint64(qFromLittleEndian<qint32>(data + 22)));
        bits = qFromLittleEndian<quint16>(data + 28);
        compression = qFromLittleEndian<quint32>(data + 30);
    } else {
        return fileSize <= bytes.size();
    }
    if (compression != 0 && compression != 3 && compression != 6) {
        return fileSize <= bytes.size();
    }
    // A row is at most 2^31 pixels of 2^16 bits, so a row's bytes fit; rows times height may
    // not (a crafted header), so the rows are counted against the room the bytes leave.
    const qint64 stride = (width * bits + 31) / 32 * 4;
    const qint64 room = bytes.size() - offset;
    if (room < 0) {
        return false;
    }
    return height == 0 || stride <= room / height;
}

} // namespace

bool MCPictureBytes::isWhole(QByteArrayView bytes)
{
    if (bytes.startsWith(QByteArrayView("\xFF\xD8", 2))) {
        return jpegIsWhole(bytes);
    }
    if (bytes.startsWith(QByteArrayView("BM", 2))) {
        return bmpIsWhole(bytes);
    }
    return true;
}
