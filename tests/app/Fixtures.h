// Small files built from bytes for the window tests, and where the third-party test images are.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QtGlobal>

namespace varnel::test {

// The folder of third-party test images: VARNEL_TESTDATA, else the one the build was set up with.
QString TestDataFolder();

// A 1 × 1 BMP file of 58 bytes, 24 bits per pixel, its one pixel in the given colour.
inline QByteArray TinyBmp(quint8 red, quint8 green, quint8 blue) {
    const char header[] = {
        'B', 'M', 58, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0,  // file header: size 58, pixels at 54
        40, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0,              // info header: 40 bytes, 1 × 1
        1, 0, 24, 0, 0, 0, 0, 0, 4, 0, 0, 0,              // 1 plane, 24 bits, no compression, 4 bytes
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};  // resolution and colour counts
    QByteArray bytes(header, sizeof header);
    bytes.append(static_cast<char>(blue)).append(static_cast<char>(green)).append(static_cast<char>(red));
    bytes.append('\0');  // the row is padded to 4 bytes
    return bytes;
}

// The same file with a header that claims width × height pixels it does not carry.
inline QByteArray BmpClaiming(qint32 width, qint32 height) {
    QByteArray bytes = TinyBmp(0, 0, 0);
    for (int i = 0; i < 4; ++i) {
        bytes[18 + i] = static_cast<char>((width >> (8 * i)) & 0xFF);
        bytes[22 + i] = static_cast<char>((height >> (8 * i)) & 0xFF);
    }
    return bytes;
}

inline bool WriteBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

}  // namespace varnel::test
