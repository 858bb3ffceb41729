#include "shell/SingleInstanceUn.h"

#include <QDataStream>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

#include <unistd.h>
#ifdef Q_OS_LINUX
#include <sys/socket.h>
#endif

namespace {
constexpr char kTaken = '1';
constexpr char kRefused = '0';

#ifdef Q_OS_LINUX
// The peer of an accepted connection runs as this user.
bool SameUser(QLocalSocket* socket)
{
    ucred cred{};
    socklen_t len = sizeof(cred);
    if (getsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0)
        return false;
    return cred.uid == getuid();
}
#else
bool SameUser(QLocalSocket*) { return true; }
#endif
} // namespace

TSingleInstance::TSingleInstance(QObject* parent) : QObject(parent), FServer(new QLocalServer(this))
{
    FServer->setSocketOptions(QLocalServer::UserAccessOption);
    connect(FServer, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* s = FServer->nextPendingConnection()) {
            connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
            if (!SameUser(s)) {
                s->abort();
                continue;
            }
            connect(s, &QLocalSocket::readyRead, this, [this, s] { ReadFrom(s); });
            if (s->bytesAvailable() > 0)
                ReadFrom(s);
        }
    });
}

TSingleInstance::~TSingleInstance() = default;

QString TSingleInstance::ServerName()
{
    // Qt makes sure the runtime folder exists, belongs to the user and is closed to others.
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty())
        dir = QDir::tempPath() + "/lumo-" + QString::number(getuid());
    return dir + "/lumo-instance";
}

bool TSingleInstance::Listen()
{
    const QString name = ServerName();
    // A live instance keeps its socket (binding a new one could replace it); one left by an
    // instance that crashed answers nobody, and this one takes its place.
    QLocalSocket probe;
    probe.connectToServer(name);
    if (probe.waitForConnected(1000)) {
        probe.abort();
        return false;
    }
    QLocalServer::removeServer(name);
    return FServer->listen(name);
}

bool TSingleInstance::IsListening() const { return FServer->isListening(); }

void TSingleInstance::ReadFrom(QLocalSocket* socket)
{
    // The message: a 32-bit length, then the argument list in QDataStream form.
    if (socket->property("done").toBool() || socket->bytesAvailable() < 4)
        return;
    QDataStream peek(socket->peek(4));
    quint32 size = 0;
    peek >> size;
    if (size > 1024 * 1024) {
        socket->abort();
        return;
    }
    if (socket->bytesAvailable() < qint64(4 + size))
        return;
    socket->read(4);
    QDataStream in(socket->read(size));
    QStringList arguments;
    in >> arguments;
    if (in.status() != QDataStream::Ok) {
        socket->abort();
        return;
    }
    socket->setProperty("done", true);
    socket->write(QByteArray(1, Active ? kTaken : kRefused));
    socket->flush();
    if (Active)
        emit argumentsReceived(arguments);
}

bool TSingleInstance::HandOver(const QStringList& arguments, int timeoutMs)
{
    QLocalSocket socket;
    socket.connectToServer(ServerName());
    if (!socket.waitForConnected(timeoutMs))
        return false;
    // The running instance has another working folder.
    QStringList absolute;
    for (const QString& a : arguments)
        absolute << (a.isEmpty() || a.startsWith('-') ? a : QFileInfo(a).absoluteFilePath());
    QByteArray body;
    QDataStream out(&body, QIODevice::WriteOnly);
    out << absolute;
    QByteArray message;
    QDataStream head(&message, QIODevice::WriteOnly);
    head << quint32(body.size());
    message += body;
    socket.write(message);
    if (!socket.waitForBytesWritten(timeoutMs))
        return false;
    while (socket.bytesAvailable() < 1)
        if (!socket.waitForReadyRead(timeoutMs))
            return false;
    char answer = 0;
    socket.getChar(&answer);
    socket.disconnectFromServer();
    return answer == kTaken;
}
