// Small files built from bytes for the window tests, writing them, and where the third-party
// test images are.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QtGlobal>
#include <cstdint>
#include <vector>

#include "app/OutputOptionsSettings.h"
#include "support/TinyBmp.h"

namespace varnel::test {

// The folder of third-party test images: VARNEL_TESTDATA, else the one the build was set up with.
QString TestDataFolder();

// TinyBmp with a header that claims width × height pixels it does not carry.
inline std::vector<uint8_t> BmpClaiming(qint32 width, qint32 height) {
    std::vector<uint8_t> bytes = TinyBmp(0, 0, 0);
    for (int i = 0; i < 4; ++i) {
        bytes[18 + i] = static_cast<uint8_t>((width >> (8 * i)) & 0xFF);
        bytes[22 + i] = static_cast<uint8_t>((height >> (8 * i)) & 0xFF);
    }
    return bytes;
}

inline bool WriteBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

inline bool WriteBytes(const QString& path, const std::vector<uint8_t>& bytes) {
    return WriteBytes(path, QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size())));
}

// A file's bytes, the file removed so that the same output can be made again; empty when
// there is no such file.
inline QByteArray TakeFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QByteArray bytes = file.readAll();
    file.close();
    file.remove();
    return bytes;
}

// Starts from empty program settings and leaves none behind.
struct CleanSettings {
    CleanSettings() { OpenProgramSettings()->clear(); }
    ~CleanSettings() { OpenProgramSettings()->clear(); }
};

}  // namespace varnel::test
