#include "multipartform_p.h"

#include <microhttpd.h>

#include <cstring>

namespace {

bool startsWithCaseless(const QByteArray &text, const char *prefix)
{
    return text.left(int(std::strlen(prefix))).toLower() == prefix;
}

// Fed the whole form at once, libmicrohttpd starts each field at offset 0 and
// goes on with it at higher offsets. (Fed in pieces, it may start one field
// twice.)
enum MHD_Result collectField(void *cls, enum MHD_ValueKind, const char *key, const char *, const char *, const char *,
                             const char *data, uint64_t offset, size_t size)
{
    auto *fields = static_cast<FormFields *>(cls);
    const QByteArray name(key ? key : "");
    if (offset == 0 || fields->isEmpty() || fields->last().first != name)
        fields->append({name, QByteArray()});
    fields->last().second.append(data, int(size));
    return MHD_YES;
}

// The boundary that a multipart Content-Type value names (parameter names in
// any case, the value a token or a quoted string); empty when it names none.
QByteArray multipartBoundary(const QByteArray &contentType)
{
    const int size = contentType.size();
    for (int at = contentType.indexOf(';'); at >= 0 && at < size;) {
        ++at;
        while (at < size && (contentType[at] == ' ' || contentType[at] == '\t'))
            ++at;
        int nameEnd = at;
        while (nameEnd < size && contentType[nameEnd] != '=' && contentType[nameEnd] != ';')
            ++nameEnd;
        const QByteArray name = contentType.mid(at, nameEnd - at).toLower();
        if (nameEnd >= size || contentType[nameEnd] == ';') {
            at = nameEnd;
            continue;
        }
        at = nameEnd + 1;
        QByteArray value;
        if (at < size && contentType[at] == '"') {
            for (++at; at < size && contentType[at] != '"'; ++at) {
                if (contentType[at] == '\\' && at + 1 < size)
                    ++at;
                value += contentType[at];
            }
            if (at >= size)
                return QByteArray();
            at = contentType.indexOf(';', at);
        } else {
            const int end = contentType.indexOf(';', at);
            value = contentType.mid(at, end < 0 ? -1 : end - at).trimmed();
            at = end;
        }
        if (name == "boundary")
            return value;
    }
    return QByteArray();
}

} // namespace

// The steps are libmicrohttpd's own, with their quirks: a part may start
// after any text (not only after a line end), a header line ends at a CR or
// an LF alone, and a CR followed by "--" ends the form. A part whose type
// (the first "Content-type: " in a header line other than its
// Content-disposition) is multipart/mixed is refused: the reader would read
// its nested parts, and keep a copy of the type for good.
int multipartFormEnd(const QByteArray &body, const QByteArray &boundary)
{
    enum class Step { Preamble, Headers, CheckType, Value };
    // What the reader skips before its next step.
    enum class Skip { Nothing, Dash, SecondDash, LineEnd, OptionalLf };

    const char *data = body.constData();
    const int size = body.size();
    int at = 0;
    Step step = Step::Preamble;
    Skip skip = Skip::Nothing;
    QByteArray partType;
    bool hasPartType = false;
    // The first boundary may follow any text; the next ones end a value with a line end.
    const QByteArray opening = "--" + boundary;
    const QByteArray delimiter = "\r\n" + opening;

    const auto take = [&](int count, Skip next) {
        at += count;
        skip = next;
    };
    while (at < size) {
        const char c = data[at];
        switch (skip) {
        case Skip::OptionalLf:
            if (c == '\n') {
                take(1, Skip::Nothing);
                continue;
            }
            Q_FALLTHROUGH();
        case Skip::Dash:
            if (c == '-') {
                take(1, Skip::SecondDash);
                continue;
            }
            Q_FALLTHROUGH();
        case Skip::LineEnd:
            if (c == '\r' && at + 1 < size && data[at + 1] == '\n')
                take(2, Skip::Nothing);
            else if (c == '\r')
                take(1, Skip::OptionalLf);
            else if (c == '\n')
                take(1, Skip::Nothing);
            else
                return -1;
            continue;
        case Skip::SecondDash:
            return c == '-' ? at + 1 : -1;
        case Skip::Nothing:
            break;
        }

        switch (step) {
        case Step::Preamble:
        case Step::Value: {
            const QByteArray &next = step == Step::Value ? delimiter : opening;
            const int found = body.indexOf(next, at);
            if (found < 0)
                return -1;
            take(found - at + next.size(), Skip::Dash);
            step = Step::Headers;
            hasPartType = false;
            break;
        }
        case Step::Headers: {
            int end = at;
            while (end < size && data[end] != '\r' && data[end] != '\n')
                ++end;
            if (end == size)
                return -1;
            if (end == at) {
                skip = Skip::LineEnd;
                step = Step::CheckType;
                break;
            }
            const QByteArray line = body.mid(at, end - at);
            if (line.contains('\0'))
                return -1;
            const int type = line.toLower().indexOf("content-type: ");
            if (!hasPartType && type >= 0 && !startsWithCaseless(line, "content-disposition: ")) {
                partType = line.mid(type + 14);
                hasPartType = true;
            }
            if (data[end] == '\r')
                skip = Skip::OptionalLf;
            at = end + 1;
            break;
        }
        case Step::CheckType:
            if (hasPartType && startsWithCaseless(partType, "multipart/mixed"))
                return -1;
            step = Step::Value;
            break;
        }
    }
    return -1;
}

bool readMultipartForm(MHD_Connection *connection, const QByteArray &body, FormFields &fields)
{
    const char *type = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_TYPE);
    if (!type)
        return false;
    const QByteArray boundary = multipartBoundary(type);
    // libmicrohttpd refuses a boundary of one character or one too long for
    // its buffer, and drops the quotes around one that starts and ends with one.
    const bool readable = boundary.size() >= 2 && 2 * boundary.size() + 2 <= multipartReaderBuffer
        && !(boundary.startsWith('"') && boundary.endsWith('"'));
    const int end = readable ? multipartFormEnd(body, boundary) : -1;
    if (end < 0)
        return false;
    // libmicrohttpd looks for "boundary=" case-sensitively and takes the rest
    // of the value for the boundary: it is given the value with that parameter
    // alone, written over the value it reads (the route has a copy). The value
    // holds the media type, a ';' and the parameter: the shape fits in it.
    const QByteArray shape = "multipart/form-data;boundary=" + boundary;
    if (size_t(shape.size()) > std::strlen(type))
        return false;
    std::memcpy(const_cast<char *>(type), shape.constData(), size_t(shape.size()) + 1);
    MHD_PostProcessor *processor = MHD_create_post_processor(connection, multipartReaderBuffer, collectField, &fields);
    if (!processor)
        return false;
    // The reader fails on an epilogue after the closing boundary, which RFC
    // 2046 allows: it is given the form up to that boundary.
    const bool read = MHD_post_process(processor, body.constData(), size_t(end)) == MHD_YES;
    return MHD_destroy_post_processor(processor) == MHD_YES && read;
}
