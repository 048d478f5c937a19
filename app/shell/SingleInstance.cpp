/*
 * Keeps the program to one instance per user. The first start holds a lock file and serves a local
 * socket; a later start sends its arguments over that socket and leaves. Acquire decides which
 * role applies. Only when it wins the lock does it remove a leftover socket file and start
 * listening. OnNewConnection collects each client's bytes until DecodeForwardMessage reports a
 * whole message, which then goes to the handler set with SetRequestHandler. Forward is the second
 * start's side: it encodes the arguments, retries the connection until its deadline, and waits for
 * the write to finish. Release, also run by the destructor, stops serving before giving up the
 * lock.
 */
#include "app/shell/SingleInstance.h"

#include "app/shell/ForwardMessage.h"
#include "platform/Folders.h"
#include "platform/SocketPath.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <utility>

namespace {

// A connection that has not delivered its message by then is dropped: a
// second start sends everything at once.
constexpr int kConnectionMs = 10000;
// Connections served at the same time; more are closed at once.
constexpr int kMaxOpenConnections = 16;
// How long a second start waits for its bytes to be taken.
constexpr int kWriteMs = 10000;
// Pause between two connection attempts while the first instance starts.
constexpr int kRetryPauseMs = 50;

QString UserSuffix()
{
    return QStringLiteral("-") + QString::number(platform::CurrentUserId());
}

} // namespace

// Falls back to a maker-named folder under the cache home, created here, when there is no runtime
// home.
QString InstanceFolder()
{
    std::string folder = platform::RuntimeHome();
    if (folder.empty())
    {
        folder = platform::CacheHome() + platform::kMakerName + "/";
        platform::EnsureFolder(folder);
    }
    return QString::fromStdString(folder);
}

// The user ID in both names keeps different users' instances apart.
QString InstanceLockPath(const QString& applicationName)
{
    return InstanceFolder() + applicationName + QStringLiteral(" MUTEX") + UserSuffix() +
           QStringLiteral(".lock");
}

QString InstanceServerPath(const QString& applicationName)
{
    return InstanceFolder() + applicationName + UserSuffix() + QStringLiteral(".socket");
}

// Options and empty arguments pass through unchanged. Other arguments are resolved against the
// second start's working folder, because the first instance runs from a different folder:
// "img.tif" started in /home/u/pics becomes /home/u/pics/img.tif.
std::vector<std::string> MakeForwardArguments(const QStringList& arguments,
                                              const QString& workingFolder)
{
    const QDir folder(workingFolder);
    std::vector<std::string> result;
    result.reserve(static_cast<std::size_t>(arguments.size()));
    for (const QString& argument : arguments)
    {
        if (argument.startsWith(QLatin1Char('-')) || argument.isEmpty())
            result.push_back(argument.toStdString());
        else
            result.push_back(folder.absoluteFilePath(argument).toStdString());
    }
    return result;
}

CSingleInstance::CSingleInstance(QString applicationName, QObject* parent)
    : QObject(parent), m_applicationName(std::move(applicationName))
{
}

CSingleInstance::~CSingleInstance()
{
    Release();
}

CSingleInstance::Start CSingleInstance::Acquire()
{
    // A second call, made while the lock is held, changes nothing.
    if (m_lock)
        return Start::First;
    auto lock = std::make_unique<QLockFile>(InstanceLockPath(m_applicationName));
    lock->setStaleLockTime(0);
    // tryLock(0) returns at once instead of waiting for the lock.
    if (!lock->tryLock(0))
    {
        // Another process holds the lock, so this start is the second.
        if (lock->error() == QLockFile::LockFailedError)
            return Start::Second;
        qWarning("CHROMIVEL: the instance lock %s cannot be made; running without it",
                 qPrintable(InstanceLockPath(m_applicationName)));
        // For any other lock error this start runs as the first, with no lock and no server;
        // HoldsLock stays false and a later Acquire tries again.
        return Start::First;
    }
    m_lock = std::move(lock);

    // Only the holder of the lock serves, so a socket file that is there
    // now was left by a crashed instance.
    const QString path = InstanceServerPath(m_applicationName);
    QLocalServer::removeServer(path);
    m_serverAddress = std::make_unique<platform::SocketPath>(path.toStdString());
    m_server = new QLocalServer(this);
    // Only the same user may connect.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, [this] { OnNewConnection(); });
    // An empty address, or a failed listen, still leaves this start as the first; it simply cannot
    // receive forwarded starts.
    if (m_serverAddress->Address().empty() ||
        !m_server->listen(QString::fromStdString(m_serverAddress->Address())))
    {
        qWarning("CHROMIVEL: cannot serve %s: %s", qPrintable(path),
                 qPrintable(m_server->errorString()));
        delete m_server;
        m_server = nullptr;
        m_serverAddress.reset();
    }
    return Start::First;
}

bool CSingleInstance::HoldsLock() const
{
    return m_lock != nullptr;
}

bool CSingleInstance::IsServing() const
{
    return m_server != nullptr && m_server->isListening();
}

void CSingleInstance::SetRequestHandler(RequestHandler handler)
{
    m_handler = std::move(handler);
}

void CSingleInstance::OnNewConnection()
{
    while (m_server != nullptr && m_server->hasPendingConnections())
    {
        QLocalSocket* socket = m_server->nextPendingConnection();
        // Past the limit a connection is dropped at once and is not counted.
        if (m_openConnections >= kMaxOpenConnections)
        {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        ++m_openConnections;

        struct Connection
        {
            std::string received;
            bool finished = false;
        };
        // The state is shared by the lambdas below. Its finished flag lets finish run only once,
        // even though the decoder, the disconnect and the timer can each call it, so
        // m_openConnections is decremented exactly once per connection.
        auto state = std::make_shared<Connection>();
        const auto finish = [this, socket, state] {
            if (state->finished)
                return;
            state->finished = true;
            --m_openConnections;
            socket->abort();
            socket->deleteLater();
        };
        const auto take = [this, socket, state, finish] {
            if (state->finished)
                return;
            // A message can arrive in several pieces, so bytes accumulate until the decoder
            // reports Incomplete no longer.
            const QByteArray bytes = socket->readAll();
            state->received.append(bytes.constData(), static_cast<std::size_t>(bytes.size()));
            std::vector<std::string> arguments;
            switch (DecodeForwardMessage(state->received, arguments))
            {
            case ForwardDecode::Incomplete:
                return;
            case ForwardDecode::Malformed:
                finish();
                return;
            // The connection is closed before the handler runs, so a handler that takes a long
            // time does not hold it open.
            case ForwardDecode::Complete:
                finish();
                if (m_handler)
                    m_handler(arguments);
                return;
            }
        };
        connect(socket, &QLocalSocket::readyRead, this, take);
        // What is still buffered counts; a message cut short does not.
        connect(socket, &QLocalSocket::disconnected, this, [take, finish] {
            take();
            finish();
        });
        // The socket is the timer's context, so the timer is dropped if the socket is deleted
        // first.
        QTimer::singleShot(kConnectionMs, socket, finish);
        // Bytes that arrived before these connections were made would otherwise wait for another
        // readyRead.
        if (socket->bytesAvailable() > 0)
            take();
    }
}

bool CSingleInstance::Forward(const std::vector<std::string>& arguments, int connectMs) const
{
    // Arguments are fitted first; if they still cannot be encoded, nothing is sent.
    const std::optional<std::string> message = EncodeForwardMessage(FitForwardArguments(arguments));
    if (!message)
        return false;

    const platform::SocketPath address(InstanceServerPath(m_applicationName).toStdString());
    if (address.Address().empty())
        return false;
    const QString path = QString::fromStdString(address.Address());
    QLocalSocket socket;
    // A negative connectMs is treated as 0, which allows a single attempt.
    const QDeadlineTimer connectDeadline(std::max(connectMs, 0));
    for (;;)
    {
        socket.connectToServer(path);
        if (socket.waitForConnected(static_cast<int>(connectDeadline.remainingTime())))
            break;
        socket.abort();
        if (connectDeadline.hasExpired())
            return false;
        // The pause never runs past the deadline.
        QThread::msleep(static_cast<unsigned long>(
            std::min<qint64>(kRetryPauseMs, connectDeadline.remainingTime())));
    }

    if (socket.write(message->data(), static_cast<qint64>(message->size())) !=
        static_cast<qint64>(message->size()))
        return false;
    // Waits until every byte has left the socket, so the message is not cut short when the
    // connection closes.
    const QDeadlineTimer writeDeadline(kWriteMs);
    while (socket.bytesToWrite() > 0)
    {
        if (writeDeadline.hasExpired() ||
            !socket.waitForBytesWritten(static_cast<int>(writeDeadline.remainingTime())))
            return false;
    }
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(1000);
    // True means the message was delivered to the socket, not that the first instance has acted on
    // it.
    return true;
}

void CSingleInstance::Release()
{
    if (m_server != nullptr)
    {
        // Connections still open go with their server, unheard.
        for (QLocalSocket* socket : m_server->findChildren<QLocalSocket*>())
            socket->disconnect(this);
        // The server is closed and deleted before the lock is released.
        m_server->close();
        delete m_server;
        m_server = nullptr;
        m_serverAddress.reset();
    }
    if (m_lock)
    {
        // A second call finds neither a server nor a lock and does nothing.
        m_lock->unlock();
        m_lock.reset();
    }
}
