#include "app/InstanceChannel.h"

#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <filesystem>
#include <unistd.h>

namespace varnel {

namespace {

// A handover is the paths' bytes, each ended by a NUL, then one more NUL; the receipt is one
// line feed. A sender that goes beyond the limit is cut off, so that no client can make the
// window hold an unbounded message.
constexpr char kRecordEnd = '\0';
constexpr char kReceipt = '\n';
constexpr qsizetype kMessageLimit = 64 * 1024 * 1024;

// The paths of a complete message, or false while its end has not arrived.
bool ParseMessage(const QByteArray& bytes, std::vector<std::string>& paths) {
    paths.clear();
    qsizetype start = 0;
    for (;;) {
        const qsizetype end = bytes.indexOf(kRecordEnd, start);
        if (end < 0) return false;
        if (end == start) return true;
        paths.push_back(bytes.mid(start, end - start).toStdString());
        start = end + 1;
    }
}

}  // namespace

QString InstanceServerName() {
    const QString runtimeFolder = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtimeFolder.isEmpty() && QFileInfo(runtimeFolder).isDir())
        return runtimeFolder + QStringLiteral("/varnel-instance");
    return QDir::tempPath() + QStringLiteral("/varnel-instance-%1").arg(getuid());
}

std::vector<std::string> StartPaths(int argc, char** argv) {
    std::vector<std::string> paths;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument.empty()) continue;
        std::error_code problem;
        const std::filesystem::path absolute = std::filesystem::absolute(argument, problem);
        paths.push_back(problem ? argument : absolute.lexically_normal().string());
    }
    return paths;
}

bool HandPathsToRunningInstance(const QString& serverName, const std::vector<std::string>& paths,
                                int timeoutMilliseconds) {
    // A socket in the shared temporary folder could have been put there by someone else: it
    // is only used when it belongs to this user.
    const QFileInfo socketFile(serverName);
    if (socketFile.exists() && socketFile.ownerId() != getuid()) return false;
    QLocalSocket socket;
    socket.connectToServer(serverName);
    if (!socket.waitForConnected(timeoutMilliseconds)) return false;
    QByteArray message;
    for (const std::string& path : paths) {
        message.append(path.data(), static_cast<qsizetype>(path.size()));
        message.append(kRecordEnd);
    }
    message.append(kRecordEnd);
    socket.write(message);
    while (socket.bytesToWrite() > 0)
        if (!socket.waitForBytesWritten(timeoutMilliseconds)) return false;
    while (socket.bytesAvailable() == 0)
        if (!socket.waitForReadyRead(timeoutMilliseconds)) return false;
    return socket.read(1) == QByteArray(1, kReceipt);
}

QString InstanceSlotName(const QString& baseName, int slot) {
    return slot == 0 ? baseName : baseName + QStringLiteral(".%1").arg(slot + 1);
}

bool HandPathsToAnyRunningInstance(const QString& baseName, const std::vector<std::string>& paths,
                                   int timeoutMilliseconds) {
    for (int slot = 0; slot < kInstanceSlots; ++slot) {
        const QString name = InstanceSlotName(baseName, slot);
        // A name without its socket file has no window: passed over without waiting.
        if (!QFileInfo::exists(name) && name.startsWith(QLatin1Char('/'))) continue;
        if (HandPathsToRunningInstance(name, paths, timeoutMilliseconds)) return true;
    }
    return false;
}

bool InstanceAnswers(const QString& serverName) {
    const QFileInfo socketFile(serverName);
    if (socketFile.exists() && socketFile.ownerId() != getuid()) return true;
    QLocalSocket socket;
    socket.connectToServer(serverName);
    // A live window accepts at once; a socket left behind refuses at once.
    return socket.waitForConnected(500);
}

TInstanceServer::TInstanceServer(QObject* parent) : QObject(parent) {
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&server_, &QLocalServer::newConnection, this, &TInstanceServer::Accept);
}

bool TInstanceServer::Listen(const QString& serverName) {
    if (server_.listen(serverName)) return true;
    if (server_.serverError() != QAbstractSocket::AddressInUseError) return false;
    // Left behind by an instance that ended without closing it, or held by one that no longer
    // answers.
    QLocalServer::removeServer(serverName);
    return server_.listen(serverName);
}

int TInstanceServer::ListenOnFreeSlot(const QString& baseName) {
    for (int slot = 0; slot < kInstanceSlots; ++slot) {
        const QString name = InstanceSlotName(baseName, slot);
        // A live window keeps its name, so that a window opened beside it does not cut it off.
        if (InstanceAnswers(name)) continue;
        if (Listen(name)) return slot;
    }
    return -1;
}

void TInstanceServer::Accept() {
    while (QLocalSocket* socket = server_.nextPendingConnection()) {
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { Read(socket); });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        Read(socket);
    }
}

void TInstanceServer::Read(QLocalSocket* socket) {
    // What a sender has sent so far waits on the socket itself until its message is whole.
    QByteArray received = socket->property("received").toByteArray() + socket->readAll();
    if (received.size() > kMessageLimit) {
        socket->abort();
        return;
    }
    std::vector<std::string> paths;
    if (!ParseMessage(received, paths)) {
        socket->setProperty("received", received);
        return;
    }
    socket->setProperty("received", QVariant());
    socket->write(QByteArray(1, kReceipt));
    socket->flush();
    socket->disconnectFromServer();
    emit PathsArrived(paths);
}

}  // namespace varnel
