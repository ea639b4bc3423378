#include "parameters.h"
#include "codetable_p.h"
#include "substitution_p.h"
#include "threadkept_p.h"

#include <zpcore/core/commonfunc.h>
#include <zpcore/model/base.h>
#include <zpcore/model/pbmessage.h>
#include <zpcore/model/string.h>

#include <google/protobuf/io/coded_stream.h>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <cstring>
#include <limits>
#include <memory>

namespace ZPModel {

namespace {

// The wire form of a text record around its bytes: the field's tag and a
// length of up to five bytes.
const int textRecordOverhead = 6;

// Serialized straight behind its length, without an intermediate copy.
void appendRecord(QByteArray &bytes, const google::protobuf::Message &record)
{
    const int size = int(record.ByteSizeLong());
    const int start = bytes.size();
    bytes += ZPCore::CommonFunc::intToBytes(size);
    bytes.resize(start + lengthSize + size);
    record.SerializePartialToArray(bytes.data() + start + lengthSize, size);
}

// Copies the ASCII characters at the start of in to out, each as one byte;
// returns how many there were.
int narrowAscii(const ushort *in, char *out, int size)
{
    int i = 0;
#ifdef __SSE2__
    const __m128i notAscii = _mm_set1_epi16(short(0xff80));
    for (; i + 16 <= size; i += 16) {
        const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + i));
        const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + i + 8));
        const __m128i bits = _mm_and_si128(_mm_or_si128(first, second), notAscii);
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(bits, _mm_setzero_si128())) != 0xffff)
            break;
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), _mm_packus_epi16(first, second));
    }
#endif
    for (; i < size && in[i] < 0x80; ++i)
        out[i] = char(in[i]);
    return i;
}

// The text as UTF-8 in the record's value, in the memory the value already
// has. ASCII, by far the common case, is copied as it is; anything else goes
// through Qt's conversion.
void setText(___string &record, const QString &text)
{
    std::string &bytes = *record.mutable_value();
    const int size = text.size();
    bytes.resize(size_t(size));
    if (narrowAscii(reinterpret_cast<const ushort *>(text.constData()), &bytes[0], size) < size) {
        const QByteArray utf8 = text.toUtf8();
        bytes.assign(utf8.constData(), size_t(utf8.size()));
    }
}

// A text's record, made in a wire message that the thread keeps instead of
// one allocated and freed for each text.
void appendText(QByteArray &bytes, const QString &text)
{
    ___string *kept = threadKept<___string>();
    ___string local;
    ___string &record = kept ? *kept : local;
    setText(record, text);
    appendRecord(bytes, record);
    if (record.value().size() > size_t(keptBytesLimit))
        std::string().swap(*record.mutable_value());
}

// A text's record appended to a frame with every byte substituted. An ASCII
// text, by far the common case, is narrowed and substituted in one pass
// behind the record's header, which is what protobuf writes for the record:
// the field's tag and the length. Any other text takes the general way.
void appendSubstitutedText(QByteArray &frame, const QString &text, const unsigned char *table)
{
    const int start = frame.size();
    const int size = text.size();
    quint8 header[lengthSize + textRecordOverhead];
    header[lengthSize] = 0x0a; // field 1, length-delimited
    const int headerSize = int(
        google::protobuf::io::CodedOutputStream::WriteVarint32ToArray(quint32(size), header + lengthSize + 1) - header);
    std::memcpy(header, ZPCore::CommonFunc::intToBytes(headerSize - lengthSize + size).constData(), lengthSize);
    frame.resize(start + headerSize + size);
    char *out = frame.data() + start;
    substitute(table, reinterpret_cast<const char *>(header), out, headerSize);
    if (narrowAsciiSubstituted(table, reinterpret_cast<const ushort *>(text.constData()), out + headerSize, size)
        == size)
        return;
    frame.resize(start);
    appendText(frame, text);
    substitute(table, frame.constData() + start, frame.data() + start, frame.size() - start);
}

} // namespace

Parameters::Parameters(QObject *parent)
    : QObject(parent)
{
}

Parameters::~Parameters() = default;

void Parameters::append(Base *value)
{
    if (!value)
        return;

    value->setParent(this);
    m_values.insert(m_nextIndex, value);

    if (value->metaObject() == &String::staticMetaObject) {
        m_texts.append(static_cast<String *>(value)->value());
    } else if (const std::unique_ptr<google::protobuf::Message> record{value->toMessage()}) {
        serializeTexts();
        appendRecord(m_bytes, *record);
    }
    ++m_nextIndex;
}

QByteArray Parameters::bytes() const
{
    serializeTexts();
    return m_bytes;
}

void Parameters::serializeTexts() const
{
    for (const QString &text : qAsConst(m_texts))
        appendText(m_bytes, text);
    m_texts.clear();
}

void Parameters::writeRecords(QByteArray &frame, const unsigned char *table) const
{
    const int start = frame.size();
    frame.resize(start + m_bytes.size());
    substitute(table, m_bytes.constData(), frame.data() + start, m_bytes.size());
    for (const QString &text : m_texts)
        appendSubstitutedText(frame, text, table);
}

int Parameters::recordsSizeHint() const
{
    qint64 size = m_bytes.size();
    for (const QString &text : m_texts)
        size += lengthSize + textRecordOverhead + text.size();
    return int(qMin<qint64>(size, std::numeric_limits<int>::max() / 2));
}

} // namespace ZPModel
