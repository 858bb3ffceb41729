#pragma once
// One Lumo per user when "Single Copy" is ticked: the first start listens on a local socket in
// the user's private runtime folder; a later start hands its arguments over and ends. Only the
// same user can connect (the folder and the socket are the user's alone, and the listener checks
// the peer's user id), so no one else can push files into a running window.
#include <QObject>
#include <QStringList>

class QLocalServer;
class QLocalSocket;

class TSingleInstance : public QObject {
    Q_OBJECT
public:
    explicit TSingleInstance(QObject* parent = nullptr);
    ~TSingleInstance() override;

    // The socket's full path: "lumo-instance" in the user's runtime folder ($XDG_RUNTIME_DIR).
    static QString ServerName();
    // A later start: offers the arguments (relative paths made absolute) to a running instance.
    // True when it took them, and this process should end; false when none runs or it has
    // "Single Copy" cleared.
    static bool HandOver(const QStringList& arguments, int timeoutMs = 10000);

    // Starts listening; false when another live instance already does.
    bool Listen();
    bool IsListening() const;
    // Whether arguments handed over are taken ("Single Copy").
    bool Active = true;

signals:
    // Arguments a later start handed over, while Active.
    void argumentsReceived(const QStringList& arguments);

private:
    void ReadFrom(QLocalSocket* socket);
    QLocalServer* FServer;
};
