// One desktop program per user: a second start with files hands them to the running window
// through a local socket only that user can reach, so that pictures opened one after another
// from a file manager collect in one list. TInstanceServer is the running window's end.
#pragma once

#include <QByteArray>
#include <QLocalServer>
#include <QObject>
#include <QString>
#include <string>
#include <vector>

class QLocalSocket;

namespace varnel {

// The per-user socket: in $XDG_RUNTIME_DIR, which only the user can enter, or else in the
// temporary folder under a name carrying the user's id.
QString InstanceServerName();

// The start-up arguments (Qt's own options already taken out) as absolute paths, which stay
// valid for a window whose working folder is another.
std::vector<std::string> StartPaths(int argc, char** argv);

// Sends the paths to the instance listening under the name and waits, at most the given time,
// for its receipt. False when none answers, and the caller starts as the first instance.
bool HandPathsToRunningInstance(const QString& serverName, const std::vector<std::string>& paths,
                                int timeoutMilliseconds);

class TInstanceServer : public QObject {
    Q_OBJECT

public:
    explicit TInstanceServer(QObject* parent = nullptr);
    // Listens under the name, taking it over from an instance that no longer answers (the
    // caller has just failed to reach one). False when the name cannot be had; the program
    // then works alone.
    bool Listen(const QString& serverName);
    QString FullServerName() const { return server_.fullServerName(); }

signals:
    // The paths one later start handed over, in the order given.
    void PathsArrived(const std::vector<std::string>& paths);

private:
    void Accept();
    void Read(QLocalSocket* socket);

    QLocalServer server_;
};

}  // namespace varnel
