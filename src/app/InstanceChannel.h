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

// Every window of the program listens under a name of its own: the base name for the first,
// then "NAME.2", "NAME.3"... for the windows opened beside it, so that a later start finds
// whichever of them still runs, and each window knows its place in the cascade.
inline constexpr int kInstanceSlots = 16;
QString InstanceSlotName(const QString& baseName, int slot);
// Hands the paths to the first window that answers, trying the names in slot order.
bool HandPathsToAnyRunningInstance(const QString& baseName, const std::vector<std::string>& paths,
                                   int timeoutMilliseconds);
// True when a live instance listens under the name.
bool InstanceAnswers(const QString& serverName);

class TInstanceServer : public QObject {
    Q_OBJECT

public:
    explicit TInstanceServer(QObject* parent = nullptr);
    // Listens under the name, taking it over from an instance that no longer answers (the
    // caller has just failed to reach one). False when the name cannot be had; the program
    // then works alone.
    bool Listen(const QString& serverName);
    // Listens under the first slot name that no live window holds; that slot (0 for the first
    // window), or -1 when none could be had.
    int ListenOnFreeSlot(const QString& baseName);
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
