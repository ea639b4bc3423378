#include "httplistener.h"
#include "httplogging_p.h"
#include "httprequest.h"
#include "httprequest_p.h"
#include "httprequesthandler.h"
#include "httpresponse.h"
#include "httpresponse_p.h"
#include "multipartform_p.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QSettings>
#include <QtNetwork/QHostInfo>

#include <microhttpd.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

Q_LOGGING_CATEGORY(lcHttp, "zpcore.http", QtWarningMsg)

namespace {

using Clock = std::chrono::steady_clock;

// Written by the listener itself: MHD has no answer for a connection it may not take.
const char tooManyConnections[] = "HTTP/1.1 503 too many connections\r\n"
                                  "Connection: close\r\n"
                                  "Content-Length: 0\r\n"
                                  "\r\n";

// Written by the listener itself: MHD drops a connection whose query has more
// parameters than its memory pool can keep.
const char uriTooLong[] = "HTTP/1.1 414 URI Too Long\r\n"
                          "Connection: close\r\n"
                          "Content-Length: 0\r\n"
                          "\r\n";

// MHD keeps a record of this size in the connection's memory pool for every
// query parameter and header line.
const size_t valueRecord = 64;

// The part of the memory pool kept for the header lines and the answer.
const size_t poolReserve = 16 * 1024;

// The request context of a request that the listener answered itself.
char refusedRequest;

// The request context of a request whose path holds a NUL, which MHD would
// cut there: "/a%00b" would pass for "/a".
char nulInPath;

// How long a refused connection may take to read its answer before it is closed.
const std::chrono::milliseconds refusedLinger(1000);

// How much of an oversized chunked body is read past its limit before the
// connection is closed instead of answered.
const qint64 maxDropped = 1024 * 1024;

// How long accepting rests when the process is out of file descriptors.
const std::chrono::milliseconds acceptPause(100);

// How long closing waits for answers already on their way out.
const std::chrono::milliseconds closingGrace(2000);

struct ListenerSettings
{
    QString host;
    int port = 0;
    int maxThreads = 100;
    int readTimeout = 10000;
    qint64 maxRequestSize = 16000;
    qint64 maxMultiPartSize = 1000000;
    QString sslKeyFile;
    QString sslCertFile;

    explicit ListenerSettings(const QSettings *settings)
    {
        if (!settings)
            return;
        host = settings->value(QStringLiteral("host")).toString();
        port = settings->value(QStringLiteral("port"), port).toInt();
        maxThreads = settings->value(QStringLiteral("maxThreads"), maxThreads).toInt();
        readTimeout = settings->value(QStringLiteral("readTimeout"), readTimeout).toInt();
        maxRequestSize = settings->value(QStringLiteral("maxRequestSize"), maxRequestSize).toLongLong();
        maxMultiPartSize = settings->value(QStringLiteral("maxMultiPartSize"), maxMultiPartSize).toLongLong();
        sslKeyFile = settings->value(QStringLiteral("sslKeyFile")).toString();
        sslCertFile = settings->value(QStringLiteral("sslCertFile")).toString();
    }
};

struct RefusedConnection
{
    int fd;
    Clock::time_point closeAt;
};

QHostAddress peerAddress(MHD_Connection *connection)
{
    const MHD_ConnectionInfo *info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    return info && info->client_addr ? QHostAddress(info->client_addr) : QHostAddress();
}

int connectionFd(MHD_Connection *connection)
{
    const MHD_ConnectionInfo *info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
    return info ? info->connect_fd : -1;
}

struct ChunkedBody
{
    QByteArray data;
};

ssize_t readChunkedBody(void *cls, uint64_t position, char *buffer, size_t max)
{
    const QByteArray &data = static_cast<ChunkedBody *>(cls)->data;
    if (position >= uint64_t(data.size()))
        return MHD_CONTENT_READER_END_OF_STREAM;
    const size_t count = std::min(max, size_t(uint64_t(data.size()) - position));
    std::memcpy(buffer, data.constData() + position, count);
    return ssize_t(count);
}

void freeChunkedBody(void *cls)
{
    delete static_cast<ChunkedBody *>(cls);
}

enum MHD_Result queueEmpty(MHD_Connection *connection, unsigned int status)
{
    MHD_Response *response = MHD_create_response_from_buffer(0, nullptr, MHD_RESPMEM_PERSISTENT);
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONNECTION, "close");
    const MHD_Result result = MHD_queue_response(connection, status, response);
    MHD_destroy_response(response);
    return result;
}

// Every field of the form in order; a name without "=" has an empty value.
// False when a name holds a NUL.
bool addUrlEncodedFields(const QByteArray &form, FormFields &fields)
{
    const auto decode = [](QByteArray part) { return QByteArray::fromPercentEncoding(part.replace('+', ' ')); };
    for (const QByteArray &field : form.split('&')) {
        if (field.isEmpty())
            continue;
        const int equals = field.indexOf('=');
        fields.append({decode(field.left(equals < 0 ? field.size() : equals)),
                       equals < 0 ? QByteArray() : decode(field.mid(equals + 1))});
        if (fields.last().first.contains('\0'))
            return false;
    }
    return true;
}

// A body framed by both a length and chunks, or by lengths that differ, may
// be read otherwise by a proxy on the way: such a request is refused.
bool unambiguousFraming(const QMultiMap<QByteArray, QByteArray> &headers)
{
    const QList<QByteArray> lengths = headers.values("content-length");
    if (lengths.isEmpty())
        return true;
    if (headers.contains("transfer-encoding"))
        return false;
    const QByteArray first = lengths.first().split(',').first().trimmed();
    for (const QByteArray &field : lengths) {
        for (const QByteArray &length : field.split(',')) {
            if (length.trimmed() != first)
                return false;
        }
    }
    return true;
}

} // namespace

// Read by the closing listener under its lock; written by the connection's
// thread without it.
struct ConnectionState
{
    std::atomic<bool> busy{false};
    // The length of the current request's target up to its first NUL byte,
    // taken before MHD decodes it.
    size_t targetLength = 0;
};

// One request on its way through the listener, from its headers to its answer.
struct HttpExchange
{
    HttpRequest request;
    HttpResponse response;
    qint64 bodyLimit = 0;
    qint64 dropped = 0;
    ConnectionState *connection = nullptr;
    bool urlEncoded = false;
    bool multipart = false;
    bool tooLarge = false;

    enum MHD_Result queueAnswer(MHD_Connection *connection)
    {
        HttpResponsePrivate *answer = response.d;
        MHD_Response *mhdResponse;
        if (!answer->written) {
            mhdResponse = MHD_create_response_from_buffer(0, nullptr, MHD_RESPMEM_PERSISTENT);
        } else if (!answer->chunked) {
            mhdResponse = MHD_create_response_from_buffer(size_t(answer->body.size()),
                                                          const_cast<char *>(answer->body.constData()),
                                                          MHD_RESPMEM_MUST_COPY);
        } else {
            auto *body = new ChunkedBody{std::move(answer->body)};
            // MHD zeroes a block of this size for every response, and chunks
            // from its own write buffer: no larger than the body.
            const size_t blockSize = size_t(qBound(1, body->data.size(), 64 * 1024));
            mhdResponse = MHD_create_response_from_callback(MHD_SIZE_UNKNOWN, blockSize, readChunkedBody, body,
                                                            freeChunkedBody);
        }
        if (!mhdResponse)
            return MHD_NO;
        // MHD refuses header values with line breaks and the framing headers it writes itself.
        for (auto it = answer->headers.cbegin(); it != answer->headers.cend(); ++it)
            MHD_add_response_header(mhdResponse, it.key().constData(), it.value().constData());
        const int status = answer->statusCode >= 100 && answer->statusCode <= 999 ? answer->statusCode : 500;
        const MHD_Result result = MHD_queue_response(connection, unsigned(status), mhdResponse);
        MHD_destroy_response(mhdResponse);
        return result;
    }
};

class HttpListenerPrivate
{
public:
    HttpListenerPrivate(const QSettings *settings, HttpRequestHandler *handler)
        : settings(settings)
        , handler(handler)
    {
    }

    bool listen(const QString &settingsFolder);
    void stop();

    void acceptLoop();
    void admit(int fd, const sockaddr_storage &address, socklen_t length);
    void refuse(int fd);
    void setBusy(ConnectionState *connection, bool busy);

    static void *requestLine(void *cls, const char *uri, MHD_Connection *connection);
    static enum MHD_Result access(void *cls, MHD_Connection *connection, const char *url, const char *method,
                                  const char *version, const char *uploadData, size_t *uploadDataSize,
                                  void **requestContext);
    static void completed(void *cls, MHD_Connection *connection, void **requestContext,
                          enum MHD_RequestTerminationCode);
    static void connectionEvent(void *cls, MHD_Connection *connection, void **socketContext,
                                enum MHD_ConnectionNotificationCode code);

    enum MHD_Result begin(MHD_Connection *connection, const char *url, const char *method, const char *version,
                          HttpExchange *exchange);
    enum MHD_Result finish(MHD_Connection *connection, const char *url, const char *method, const char *version,
                           HttpExchange *exchange);

    ListenerSettings settings;
    HttpRequestHandler *handler;
    QByteArray tlsKey;
    QByteArray tlsCertificate;
    int listenFd = -1;
    int wakeFds[2] = {-1, -1};
    quint16 port = 0;
    size_t poolSize = 0;
    MHD_Daemon *daemon = nullptr;
    std::thread acceptThread;

    std::mutex mutex;
    std::condition_variable connectionsChanged;
    std::atomic<bool> stopping{false};
    // Every connection MHD holds, by socket; a connection has its own thread.
    std::unordered_map<int, std::unique_ptr<ConnectionState>> connections;
    std::vector<RefusedConnection> refused;
};

bool HttpListenerPrivate::listen(const QString &settingsFolder)
{
    const bool tls = !settings.sslKeyFile.isEmpty() || !settings.sslCertFile.isEmpty();
    if (tls) {
        QFile key(QDir(settingsFolder).absoluteFilePath(settings.sslKeyFile));
        QFile certificate(QDir(settingsFolder).absoluteFilePath(settings.sslCertFile));
        if (settings.sslKeyFile.isEmpty() || settings.sslCertFile.isEmpty() || !key.open(QIODevice::ReadOnly)
            || !certificate.open(QIODevice::ReadOnly)) {
            qCCritical(lcHttp, "HttpListener: Cannot read the TLS key %s and certificate %s",
                       qPrintable(key.fileName()), qPrintable(certificate.fileName()));
            return false;
        }
        tlsKey = key.readAll();
        tlsCertificate = certificate.readAll();
        tlsKey.append('\0');
        tlsCertificate.append('\0');
    }

    QHostAddress address(QHostAddress::AnyIPv4);
    if (!settings.host.isEmpty()) {
        address = QHostAddress(settings.host);
        if (address.isNull()) {
            const QList<QHostAddress> found = QHostInfo::fromName(settings.host).addresses();
            if (found.isEmpty()) {
                qCCritical(lcHttp, "HttpListener: Cannot resolve host %s", qPrintable(settings.host));
                return false;
            }
            address = found.first();
        }
    }

    sockaddr_storage socketAddress{};
    socklen_t addressLength;
    if (address.protocol() == QAbstractSocket::IPv6Protocol) {
        auto *in6 = reinterpret_cast<sockaddr_in6 *>(&socketAddress);
        in6->sin6_family = AF_INET6;
        in6->sin6_port = htons(quint16(settings.port));
        const Q_IPV6ADDR bytes = address.toIPv6Address();
        std::memcpy(&in6->sin6_addr, &bytes, sizeof(bytes));
        in6->sin6_scope_id = address.scopeId().toUInt();
        addressLength = sizeof(sockaddr_in6);
    } else {
        auto *in4 = reinterpret_cast<sockaddr_in *>(&socketAddress);
        in4->sin_family = AF_INET;
        in4->sin_port = htons(quint16(settings.port));
        in4->sin_addr.s_addr = htonl(address.toIPv4Address());
        addressLength = sizeof(sockaddr_in);
    }

    listenFd = ::socket(socketAddress.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    const int on = 1;
    if (listenFd >= 0)
        ::setsockopt(listenFd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    if (listenFd < 0 || ::bind(listenFd, reinterpret_cast<sockaddr *>(&socketAddress), addressLength) != 0
        || ::listen(listenFd, SOMAXCONN) != 0) {
        // Taken first: the category's first use may set errno.
        const int bindError = errno;
        qCCritical(lcHttp, "HttpListener: Cannot bind on port %i: %s", settings.port, std::strerror(bindError));
        if (listenFd >= 0)
            ::close(listenFd);
        listenFd = -1;
        return false;
    }
    addressLength = sizeof(socketAddress);
    ::getsockname(listenFd, reinterpret_cast<sockaddr *>(&socketAddress), &addressLength);
    port = ntohs(socketAddress.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6 *>(&socketAddress)->sin6_port
                                                      : reinterpret_cast<sockaddr_in *>(&socketAddress)->sin_port);

    // Headers, query parameters and MHD's read buffer share the connection's
    // memory pool, which MHD clears for every request: no larger than needed for
    // requests of up to maxRequestSize, which the access handler checks (413),
    // with a parameter in every 8 bytes.
    const size_t requestLimit = size_t(std::max<qint64>(settings.maxRequestSize, 0));
    poolSize = std::max<size_t>(32 * 1024, requestLimit + requestLimit / 8 * valueRecord + poolReserve);
    const unsigned int timeoutSeconds = settings.readTimeout > 0 ? unsigned((settings.readTimeout + 999) / 1000) : 0;
    // The listener keeps the connection count itself; MHD's limit only guards against a fault there.
    const unsigned int connectionLimit = unsigned(std::max(settings.maxThreads, 1)) * 2 + 16;

    std::vector<MHD_OptionItem> options = {
        {MHD_OPTION_CONNECTION_LIMIT, intptr_t(connectionLimit), nullptr},
        {MHD_OPTION_CONNECTION_TIMEOUT, intptr_t(timeoutSeconds), nullptr},
        {MHD_OPTION_CONNECTION_MEMORY_LIMIT, intptr_t(poolSize), nullptr},
        {MHD_OPTION_URI_LOG_CALLBACK, intptr_t(&HttpListenerPrivate::requestLine), this},
        {MHD_OPTION_NOTIFY_COMPLETED, intptr_t(&HttpListenerPrivate::completed), this},
        {MHD_OPTION_NOTIFY_CONNECTION, intptr_t(&HttpListenerPrivate::connectionEvent), this},
    };
    unsigned int flags = MHD_USE_THREAD_PER_CONNECTION | MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_POLL
        | MHD_USE_NO_LISTEN_SOCKET | MHD_USE_ITC;
    if (tls) {
        flags |= MHD_USE_TLS;
        options.push_back({MHD_OPTION_HTTPS_MEM_KEY, 0, tlsKey.data()});
        options.push_back({MHD_OPTION_HTTPS_MEM_CERT, 0, tlsCertificate.data()});
        options.push_back({MHD_OPTION_HTTPS_PRIORITIES, 0,
                           const_cast<char *>("NORMAL:-VERS-ALL:+VERS-TLS1.3:+VERS-TLS1.2")});
    }
    options.push_back({MHD_OPTION_END, 0, nullptr});

    daemon = MHD_start_daemon(flags, 0, nullptr, nullptr, &HttpListenerPrivate::access, this, MHD_OPTION_ARRAY,
                              options.data(), MHD_OPTION_END);
    if (!daemon || ::pipe2(wakeFds, O_CLOEXEC | O_NONBLOCK) != 0) {
        qCCritical(lcHttp, "HttpListener: Cannot start the HTTP server on port %i", int(port));
        stop();
        return false;
    }
    acceptThread = std::thread([this] { acceptLoop(); });
    return true;
}

void HttpListenerPrivate::stop()
{
    if (acceptThread.joinable()) {
        const char wake = 1;
        while (::write(wakeFds[1], &wake, 1) < 0 && errno == EINTR) {
        }
        acceptThread.join();
    }
    if (listenFd >= 0)
        ::close(listenFd);
    listenFd = -1;
    {
        std::unique_lock<std::mutex> lock(mutex);
        stopping = true;
        connectionsChanged.wait_for(lock, closingGrace, [this] {
            return std::none_of(connections.cbegin(), connections.cend(),
                                [](const auto &connection) { return connection.second->busy.load(); });
        });
    }
    // Shuts the connections down and joins their threads.
    if (daemon)
        MHD_stop_daemon(daemon);
    daemon = nullptr;
    for (int &fd : wakeFds) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
    port = 0;
}

void HttpListenerPrivate::acceptLoop()
{
    auto acceptAgainAt = Clock::now();
    std::vector<pollfd> polled;
    for (;;) {
        const bool accepting = Clock::now() >= acceptAgainAt;
        polled.clear();
        polled.push_back({wakeFds[0], POLLIN, 0});
        polled.push_back({listenFd, short(accepting ? POLLIN : 0), 0});
        auto wakeAt = accepting ? Clock::time_point::max() : acceptAgainAt;
        for (const RefusedConnection &connection : refused) {
            polled.push_back({connection.fd, POLLIN, 0});
            wakeAt = std::min(wakeAt, connection.closeAt);
        }
        int timeoutMs = -1;
        if (wakeAt != Clock::time_point::max()) {
            const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(wakeAt - Clock::now());
            timeoutMs = int(std::max<qint64>(wait.count(), 0)) + 1;
        }
        const int ready = ::poll(polled.data(), polled.size(), timeoutMs);
        if (ready < 0 && errno != EINTR)
            break;
        if (polled[0].revents)
            break;

        if (polled[1].revents & POLLIN) {
            for (;;) {
                sockaddr_storage address{};
                socklen_t length = sizeof(address);
                const int fd = ::accept4(listenFd, reinterpret_cast<sockaddr *>(&address), &length, SOCK_CLOEXEC | SOCK_NONBLOCK);
                if (fd < 0) {
                    // The pending connection stays queued; polling for it now would spin.
                    if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
                        acceptAgainAt = Clock::now() + acceptPause;
                    break;
                }
                admit(fd, address, length);
            }
        }

        // Refused connections are drained until their peer closes, so that the
        // answer is not lost to a reset.
        const auto now = Clock::now();
        for (size_t i = 2; i < polled.size(); ++i) {
            RefusedConnection &connection = refused[i - 2];
            bool done = now >= connection.closeAt;
            if (polled[i].revents) {
                char sink[4096];
                const ssize_t count = ::read(connection.fd, sink, sizeof(sink));
                done = done || count == 0 || (count < 0 && errno != EAGAIN && errno != EINTR);
            }
            if (done) {
                ::close(connection.fd);
                connection.fd = -1;
            }
        }
        refused.erase(std::remove_if(refused.begin(), refused.end(),
                                     [](const RefusedConnection &connection) { return connection.fd < 0; }),
                      refused.end());
    }
    for (const RefusedConnection &connection : refused)
        ::close(connection.fd);
    refused.clear();
}

void HttpListenerPrivate::admit(int fd, const sockaddr_storage &address, socklen_t length)
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (connections.size() >= size_t(std::max(settings.maxThreads, 0))) {
            refuse(fd);
            return;
        }
        connections[fd] = std::make_unique<ConnectionState>();
    }
    if (MHD_add_connection(daemon, fd, reinterpret_cast<const sockaddr *>(&address), length) != MHD_YES) {
        // MHD has closed the socket.
        std::lock_guard<std::mutex> lock(mutex);
        connections.erase(fd);
    }
}

void HttpListenerPrivate::refuse(int fd)
{
    // Over TLS a plain-text answer would be garbage to the client: close at once.
    if (!tlsKey.isEmpty()) {
        ::close(fd);
        return;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    ::send(fd, tooManyConnections, sizeof(tooManyConnections) - 1, MSG_NOSIGNAL);
    ::shutdown(fd, SHUT_WR);
    refused.push_back({fd, Clock::now() + refusedLinger});
}

void HttpListenerPrivate::setBusy(ConnectionState *connection, bool busy)
{
    if (!connection)
        return;
    connection->busy = busy;
    if (!busy && stopping) {
        std::lock_guard<std::mutex> lock(mutex);
        connectionsChanged.notify_all();
    }
}

void HttpListenerPrivate::connectionEvent(void *cls, MHD_Connection *connection, void **socketContext,
                                          enum MHD_ConnectionNotificationCode code)
{
    auto *d = static_cast<HttpListenerPrivate *>(cls);
    std::lock_guard<std::mutex> lock(d->mutex);
    const auto it = d->connections.find(connectionFd(connection));
    if (code == MHD_CONNECTION_NOTIFY_STARTED) {
        // The connection's requests reach its state without the lock.
        *socketContext = it != d->connections.end() ? it->second.get() : nullptr;
        return;
    }
    if (it != d->connections.end())
        d->connections.erase(it);
    d->connectionsChanged.notify_all();
}

void HttpListenerPrivate::completed(void *cls, MHD_Connection *, void **requestContext,
                                    enum MHD_RequestTerminationCode)
{
    if (*requestContext == &refusedRequest || *requestContext == &nulInPath)
        *requestContext = nullptr;
    auto *exchange = static_cast<HttpExchange *>(*requestContext);
    if (!exchange)
        return;
    static_cast<HttpListenerPrivate *>(cls)->setBusy(exchange->connection, false);
    delete exchange;
    *requestContext = nullptr;
}

// Called with the request line's target before MHD parses its query into the
// connection's memory pool. A query whose records the pool cannot keep would
// run MHD out of pool memory, which it does not survive in one piece (it drops
// the connection without an answer, or worse): the listener answers such a
// request itself and cuts the query off in MHD's buffer, where MHD parses it
// next. The request then reaches the access handler with this marker, which
// closes the connection. A path that decodes to one with a NUL gets the
// marker that has the access handler answer 400.
void *HttpListenerPrivate::requestLine(void *cls, const char *uri, MHD_Connection *connection)
{
    auto *d = static_cast<HttpListenerPrivate *>(cls);
    const char *query = std::strchr(uri, '?');
    const size_t length = std::strlen(uri);
    const MHD_ConnectionInfo *info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
    if (auto *state = info ? static_cast<ConnectionState *>(info->socket_context) : nullptr)
        state->targetLength = length;
    const size_t parameters = query ? size_t(std::count(query, uri + length, '&')) + 1 : 0;
    if (!query || length + parameters * valueRecord + poolReserve <= d->poolSize) {
        // A hex digit is never a '%': every "%00" decodes to a NUL, and nothing else does.
        const std::string_view path(uri, query ? size_t(query - uri) : length);
        return path.find("%00") != std::string_view::npos ? &nulInPath : nullptr;
    }
    // Nothing else is on its way out: MHD reads a request line only once the
    // answer before it is sent. Over TLS the connection is only closed.
    if (d->tlsKey.isEmpty()) {
        const int fd = connectionFd(connection);
        ::send(fd, uriTooLong, sizeof(uriTooLong) - 1, MSG_NOSIGNAL);
        ::shutdown(fd, SHUT_WR);
    }
    const_cast<char *>(query)[1] = '\0';
    return &refusedRequest;
}

enum MHD_Result HttpListenerPrivate::access(void *cls, MHD_Connection *connection, const char *url,
                                            const char *method, const char *version, const char *uploadData,
                                            size_t *uploadDataSize, void **requestContext)
{
    auto *d = static_cast<HttpListenerPrivate *>(cls);
    if (*requestContext == &refusedRequest) {
        *requestContext = nullptr;
        return MHD_NO;
    }
    const bool pathHoldsNul = *requestContext == &nulInPath;
    if (pathHoldsNul)
        *requestContext = nullptr;
    auto *exchange = static_cast<HttpExchange *>(*requestContext);
    if (!exchange) {
        exchange = new HttpExchange;
        *requestContext = exchange;
        const MHD_ConnectionInfo *info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
        exchange->connection = info ? static_cast<ConnectionState *>(info->socket_context) : nullptr;
        d->setBusy(exchange->connection, true);
        // MHD parses the request line in place, the version right after the
        // byte that ends the target: a target that a NUL byte cut short ends
        // further off.
        const bool nulByteInTarget =
            exchange->connection && url + exchange->connection->targetLength + 1 != version;
        if (pathHoldsNul || nulByteInTarget)
            return queueEmpty(connection, MHD_HTTP_BAD_REQUEST);
        return d->begin(connection, url, method, version, exchange);
    }

    if (*uploadDataSize > 0) {
        const size_t size = *uploadDataSize;
        *uploadDataSize = 0;
        if (exchange->tooLarge) {
            // Up to a bound: a client that goes on sending is cut off.
            exchange->dropped += qint64(size);
            return exchange->dropped <= std::max<qint64>(exchange->bodyLimit, 0) + maxDropped ? MHD_YES : MHD_NO;
        }
        HttpRequestPrivate *request = HttpRequestPrivate::get(exchange->request);
        if (request->body.size() + qint64(size) > exchange->bodyLimit) {
            // A chunked body that outgrows the limit: MHD answers only once the
            // whole request is in, so the rest is read and dropped, then 413.
            exchange->tooLarge = true;
            exchange->dropped = request->body.size() + qint64(size);
            request->body.clear();
            return MHD_YES;
        }
        request->body.append(uploadData, int(size));
        return MHD_YES;
    }

    if (exchange->tooLarge)
        return queueEmpty(connection, MHD_HTTP_CONTENT_TOO_LARGE);
    return d->finish(connection, url, method, version, exchange);
}

enum MHD_Result HttpListenerPrivate::begin(MHD_Connection *connection, const char *url, const char *method,
                                           const char *version, HttpExchange *exchange)
{
    HttpRequestPrivate *request = HttpRequestPrivate::get(exchange->request);
    // The request line with its spaces and line end, and the empty line after the header.
    qint64 requestSize =
        qint64(std::strlen(method)) + qint64(std::strlen(url)) + qint64(std::strlen(version)) + 4 + 2;
    MHD_get_connection_values(
        connection, MHD_HEADER_KIND,
        [](void *cls, enum MHD_ValueKind, const char *key, const char *value) -> enum MHD_Result {
            static_cast<HttpRequestPrivate *>(cls)->headers.insert(QByteArray(key).toLower(),
                                                                   QByteArray(value ? value : ""));
            return MHD_YES;
        },
        request);
    // Taken with their lengths: a value keeps a NUL it holds, and a name that
    // holds one, which a route would take for a shorter name, is refused.
    struct Query
    {
        HttpRequestPrivate *request;
        bool nulInName;
    } query{request, false};
    MHD_get_connection_values_n(
        connection, MHD_GET_ARGUMENT_KIND,
        [](void *cls, enum MHD_ValueKind, const char *key, size_t keySize, const char *value,
           size_t valueSize) -> enum MHD_Result {
            auto *query = static_cast<Query *>(cls);
            const QByteArray name(key, int(keySize));
            query->nulInName = query->nulInName || name.contains('\0');
            query->request->parameters.insert(name, value ? QByteArray(value, int(valueSize)) : QByteArray(""));
            return MHD_YES;
        },
        &query);
    for (auto it = request->headers.cbegin(); it != request->headers.cend(); ++it)
        requestSize += it.key().size() + it.value().size() + 4;
    for (auto it = request->parameters.cbegin(); it != request->parameters.cend(); ++it)
        requestSize += it.key().size() + it.value().size() + 2;

    if (!unambiguousFraming(request->headers) || query.nulInName)
        return queueEmpty(connection, MHD_HTTP_BAD_REQUEST);

    // The first Content-Type, which MHD reads.
    const QByteArray contentType =
        QByteArray(MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_TYPE)).toLower();
    const bool multipart = contentType.startsWith("multipart/form-data");
    exchange->bodyLimit = multipart ? settings.maxMultiPartSize : settings.maxRequestSize - requestSize;
    bool lengthOk = true;
    const qint64 contentLength = request->headers.value("content-length", "0").toLongLong(&lengthOk);
    if (requestSize > settings.maxRequestSize || (lengthOk && contentLength > exchange->bodyLimit))
        return queueEmpty(connection, MHD_HTTP_CONTENT_TOO_LARGE);

    exchange->multipart = multipart;
    exchange->urlEncoded = contentType.startsWith("application/x-www-form-urlencoded");
    return MHD_YES;
}

enum MHD_Result HttpListenerPrivate::finish(MHD_Connection *connection, const char *url, const char *method,
                                            const char *version, HttpExchange *exchange)
{
    HttpRequestPrivate *request = HttpRequestPrivate::get(exchange->request);
    request->method = method;
    request->path = url;
    request->version = version;
    request->peerAddress = peerAddress(connection);
    FormFields fields;
    bool wellFormed = true;
    if (exchange->urlEncoded) {
        wellFormed = addUrlEncodedFields(request->body, fields);
    } else if (exchange->multipart) {
        // A form cut short, or one read otherwise than it was checked, never
        // reaches the route.
        wellFormed = readMultipartForm(connection, request->body, fields);
    }
    if (!wellFormed)
        return queueEmpty(connection, MHD_HTTP_BAD_REQUEST);
    for (const auto &field : qAsConst(fields))
        request->parameters.insert(field.first, field.second);

    handler->service(exchange->request, exchange->response);
    return exchange->queueAnswer(connection);
}

HttpListener::HttpListener(const QSettings *settings, HttpRequestHandler *requestHandler, QObject *parent)
    : QObject(parent)
    , d(new HttpListenerPrivate(settings, requestHandler))
{
    const QString folder = settings ? QFileInfo(settings->fileName()).absolutePath() : QDir::currentPath();
    d->listen(folder);
}

HttpListener::~HttpListener()
{
    close();
    delete d;
}

bool HttpListener::isListening() const
{
    return d->daemon != nullptr;
}

quint16 HttpListener::serverPort() const
{
    return d->port;
}

void HttpListener::close()
{
    d->stop();
}
