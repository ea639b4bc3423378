// libFuzzer target: where the listener expects libmicrohttpd's multipart
// reader to end a form, against the reader itself. The input is a boundary
// line, then the body. The reader runs on a request sent over loopback to a
// daemon of this target's own (it reads the boundary from the request's
// Content-Type). Where the listener's model ends the form, the reader comes
// to its end there and not a byte before; where the model finds no end, the
// reader finds none either, unless the model refused the form for a NUL in a
// header line. Bodies that name multipart/mixed are left out: the model
// refuses nested parts, and the reader leaks a copy of their type.

#include "multipartform_p.h"

#include <microhttpd.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

void check(bool condition, const char *what)
{
    if (condition)
        return;
    std::fprintf(stderr, "fuzz_multipartform: %s\n", what);
    std::abort();
}

enum MHD_Result ignoreField(void *, enum MHD_ValueKind, const char *, const char *, const char *, const char *,
                            const char *, uint64_t, size_t)
{
    return MHD_YES;
}

// Whether the reader, given the first length bytes, stands at the end of the
// form: it takes them and finishes cleanly (as it does before the first
// boundary too), and fails on one more byte of text (which it skips before
// the first boundary).
bool endsAt(MHD_Connection *connection, const QByteArray &body, size_t length)
{
    MHD_PostProcessor *whole = MHD_create_post_processor(connection, multipartReaderBuffer, ignoreField, nullptr);
    check(whole, "the reader refuses the boundary");
    const bool taken = length == 0 || MHD_post_process(whole, body.constData(), length) == MHD_YES;
    if (MHD_destroy_post_processor(whole) != MHD_YES || !taken)
        return false;
    MHD_PostProcessor *more = MHD_create_post_processor(connection, multipartReaderBuffer, ignoreField, nullptr);
    if (length > 0)
        MHD_post_process(more, body.constData(), length);
    const bool failsOnText = MHD_post_process(more, "x", 1) == MHD_NO;
    MHD_destroy_post_processor(more);
    return failsOnText;
}

struct Exchange
{
    QByteArray boundary;
    QByteArray body;
    QByteArray received;
    int modelEnd = -2;
    int readerEnd = -2;
};

enum MHD_Result answer(void *cls, MHD_Connection *connection, const char *, const char *, const char *,
                       const char *uploadData, size_t *uploadDataSize, void **requestContext)
{
    auto *exchange = static_cast<Exchange *>(cls);
    if (!*requestContext) {
        *requestContext = exchange;
        return MHD_YES;
    }
    if (*uploadDataSize > 0) {
        exchange->received.append(uploadData, int(*uploadDataSize));
        *uploadDataSize = 0;
        return MHD_YES;
    }
    exchange->modelEnd = multipartFormEnd(exchange->received, exchange->boundary);
    exchange->readerEnd = -1;
    for (int length = 0; length <= exchange->received.size(); ++length) {
        if (endsAt(connection, exchange->received, size_t(length))) {
            exchange->readerEnd = length;
            break;
        }
    }
    MHD_Response *response = MHD_create_response_from_buffer(0, nullptr, MHD_RESPMEM_PERSISTENT);
    const MHD_Result result = MHD_queue_response(connection, MHD_HTTP_OK, response);
    MHD_destroy_response(response);
    return result;
}

// The boundaries the listener hands to the reader: two characters at least,
// none of them a space, a quote or a control character.
bool usableBoundary(const QByteArray &boundary)
{
    if (boundary.size() < 2 || boundary.size() > 70)
        return false;
    for (const char c : boundary) {
        if (uint8_t(c) <= ' ' || c == '"' || c == 0x7f)
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static Exchange exchange;
    static MHD_Daemon *daemon = [] {
        MHD_Daemon *started = MHD_start_daemon(MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_ERROR_LOG, 0, nullptr,
                                               nullptr, answer, &exchange, MHD_OPTION_END);
        check(started, "the daemon does not start");
        return started;
    }();

    const QByteArray input(reinterpret_cast<const char *>(data), int(size));
    const int lineEnd = input.indexOf('\n');
    if (lineEnd < 0)
        return 0;
    exchange.boundary = input.left(lineEnd);
    exchange.body = input.mid(lineEnd + 1);
    exchange.received.clear();
    exchange.modelEnd = exchange.readerEnd = -2;
    if (!usableBoundary(exchange.boundary) || exchange.body.toLower().contains("multipart/mixed"))
        return 0;

    const MHD_DaemonInfo *info = MHD_get_daemon_info(daemon, MHD_DAEMON_INFO_BIND_PORT);
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    check(fd >= 0, "no socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(info->port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    while (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) != 0)
        check(errno == EINTR, "no connection");
    const QByteArray request = "POST / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n"
                               "Content-Type: multipart/form-data;boundary=" + exchange.boundary
        + "\r\nContent-Length: " + QByteArray::number(exchange.body.size()) + "\r\n\r\n" + exchange.body;
    for (int written = 0; written < request.size();) {
        const ssize_t count = ::send(fd, request.constData() + written, size_t(request.size() - written), MSG_NOSIGNAL);
        if (count < 0 && errno == EINTR)
            continue;
        check(count > 0, "the request cannot be sent");
        written += int(count);
    }
    char buffer[512];
    for (;;) {
        const ssize_t count = ::recv(fd, buffer, sizeof(buffer), 0);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            break;
    }
    ::close(fd);

    check(exchange.received == exchange.body, "the daemon did not read the body");
    if (exchange.modelEnd >= 0) {
        check(exchange.readerEnd == exchange.modelEnd, "the reader ends the form elsewhere");
        return 0;
    }
    check(exchange.body.contains('\0') || exchange.readerEnd < 0, "the reader ends a form the model finds no end of");
    return 0;
}
