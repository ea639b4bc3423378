// libFuzzer target: the HTTP listener. The input is what a client sends on
// one connection; the listener parses it through libmicrohttpd, the adapter
// builds the request (headers, query and form parameters, body, size limits)
// and a handler answers with what it was given. Whatever arrives, the
// connection must end with nothing or with an HTTP answer.

#include <zpcore/httpserver/httplistener.h>
#include <zpcore/httpserver/httprequest.h>
#include <zpcore/httpserver/httprequesthandler.h>
#include <zpcore/httpserver/httpresponse.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QSettings>
#include <QtCore/QTemporaryDir>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Keeps one application and one listener alive for the whole run, and gives each input a fresh
// loopback connection. The bytes are sent, the sending half is shut so that the listener sees the
// end of its input, and the answer is read until the connection ends or goes quiet. The handler
// puts the parsed parts of the request into its reply, so their values are used and not only
// stored. A failed check aborts the process, which libFuzzer records as a crash together with the
// input.
void check(bool condition, const char *what)
{
    if (condition)
        return;
    std::fprintf(stderr, "fuzz_httprequest: %s (errno %d: %s)\n", what, errno, std::strerror(errno));
    std::abort();
}

// libFuzzer's time-out alarm interrupts whichever thread it lands on, this one
// included: a call it interrupts is made again (a connect goes on by itself).
bool connectTo(int fd, const sockaddr_in &address)
{
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) == 0)
        return true;
    if (errno != EINTR)
        return false;
    // After EINTR the attempt goes on in the kernel, and a second connect would fail with
    // EALREADY. The socket turns writable when the attempt is over, whether it worked or not.
    pollfd polled{fd, POLLOUT, 0};
    while (::poll(&polled, 1, -1) < 0) {
        if (errno != EINTR)
            return false;
    }
    // Writable does not mean connected: SO_ERROR holds the outcome, 0 for success or an errno
    // value such as ECONNREFUSED.
    int error = 0;
    socklen_t length = sizeof(error);
    return ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
}

class EchoHandler : public HttpRequestHandler
{
public:
    void service(HttpRequest &request, HttpResponse &response) override
    {
        QByteArray text = request.getMethod() + ' ' + request.getPath() + ' ' + request.getVersion();
        const auto parameters = request.getParameterMap();
        for (auto it = parameters.cbegin(); it != parameters.cend(); ++it)
            text += '\n' + it.key() + '=' + it.value();
        text += '\n' + QByteArray::number(request.getBody().size());
        response.setHeader("X-Echo", request.getHeader("x-echo"));
        // The second argument is true only for a request without a body, so inputs reach write
        // with both values.
        response.write(text, request.getBody().isEmpty());
    }
};

// Members are destroyed in reverse order, so the listener goes before the settings and the handler
// it was given pointers to, and the folder with the settings file goes last.
struct Server
{
    QTemporaryDir folder;
    EchoHandler handler;
    std::unique_ptr<QSettings> settings;
    std::unique_ptr<HttpListener> listener;

    Server()
    {
        settings = std::make_unique<QSettings>(folder.filePath(QStringLiteral("server.ini")), QSettings::IniFormat);
        settings->setValue(QStringLiteral("host"), QStringLiteral("127.0.0.1"));
        // Low limits let short inputs go past them. All values are set before the listener is
        // built from these settings.
        settings->setValue(QStringLiteral("maxRequestSize"), 4096);
        settings->setValue(QStringLiteral("maxMultiPartSize"), 8192);
        settings->setValue(QStringLiteral("readTimeout"), 1000);
        listener = std::make_unique<HttpListener>(settings.get(), &handler);
        check(listener->isListening(), "the listener does not listen");
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // QCoreApplication keeps references to argc and argv, so they must live as long as it does. It
    // is also built before the server, which depends on it.
    static int argc = 1;
    static char name[] = "fuzz_httprequest";
    static char *argv[] = {name, nullptr};
    static QCoreApplication application(argc, argv);
    static Server server;

    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    check(fd >= 0, "no socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(server.listener->serverPort());
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    check(connectTo(fd, address), "no connection");
    // The listener may close before it has read everything. MSG_NOSIGNAL turns the SIGPIPE this
    // would raise into an error, which ends the loop without failing the run.
    for (size_t written = 0; written < size;) {
        const ssize_t count = ::send(fd, data + written, size - written, MSG_NOSIGNAL);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            break;
        written += size_t(count);
    }
    ::shutdown(fd, SHUT_WR);

    QByteArray answer;
    pollfd polled{fd, POLLIN, 0};
    char buffer[4096];
    for (;;) {
        // The five seconds start anew with each wait. Running out ends the loop as a close does,
        // and what has arrived so far is still checked.
        const int ready = ::poll(&polled, 1, 5000);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break;
        const ssize_t count = ::recv(fd, buffer, sizeof(buffer), 0);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            break;
        answer.append(buffer, int(count));
    }
    ::close(fd);
    // Printed before the check below aborts; percent-encoding keeps control and binary bytes
    // readable in the log.
    if (!answer.isEmpty() && !answer.startsWith("HTTP/1."))
        std::fprintf(stderr, "fuzz_httprequest: answer began with \"%s\"\n", answer.left(64).toPercentEncoding(" /").constData());
    check(answer.isEmpty() || answer.startsWith("HTTP/1."), "the answer is not HTTP");
    return 0;
}
