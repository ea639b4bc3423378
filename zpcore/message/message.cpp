#include "message.h"
#include "codetable_p.h"
#include "framebuffer_p.h"
#include "substitution_p.h"
#include "threadkept_p.h"
#include "parameters.h"
#include "recordcost_p.h"

#include <zpcore/core/commonfunc.h>
#include <zpcore/model/boolean.h>
#include <zpcore/model/generic.h>
#include <zpcore/model/genericlist.h>
#include <zpcore/model/integer.h>
#include <zpcore/model/integer64.h>
#include <zpcore/model/pbmessage.h>
#include <zpcore/model/string.h>
#include <zpcore/model/wiretext_p.h>

#include <google/protobuf/io/coded_stream.h>

#include <cstring>
#include <memory>
#include <utility>

namespace ZPModel {

namespace {

// A buffer for a decoded body of that size, the kept one when there is one.
QByteArray bodyBuffer(int size)
{
    if (size == 0)
        return QByteArray(0, Qt::Uninitialized);
    QByteArray buffer = frameBuffer(size);
    buffer.resize(size);
    return buffer;
}

void keepBody(QByteArray body)
{
    QByteArray *kept = threadKept<QByteArray>();
    // Only a buffer that no copy still shares, and only one of a size worth keeping.
    if (kept && body.isDetached() && body.capacity() <= keptBytesLimit && body.capacity() > kept->capacity())
        *kept = std::move(body);
}

// A wire message kept for the next record of its type, with no less than
// what it holds.
template <typename Record>
struct KeptRecord
{
    std::unique_ptr<Record> message;
    qint64 held = 0;
};

// Parses the record into a wire message of type Record and converts it.
// A record that does not parse leaves the fields it did not reach at their
// defaults: parsing clears the kept message first. A place past the records
// is (0, 0): an empty record. A record that would cost far more than its size
// here is not parsed at all: it reads as an empty record and overLimit is set.
// The parsed message is kept for the next record only while what it holds
// is small. Once cleared it keeps every element and every text's memory it
// ever had, so what it holds is what it held and what this parse made at
// most, and protobuf's own figure once that sum passes the limit. Unknown
// fields are kept apart by protobuf in memory its figure leaves out once
// cleared: a message that met any is not kept.
template <typename Record, typename Convert>
Base *decodeRecord(const QByteArray &bytes, QPair<int, int> place, RecordKind kind, bool *overLimit,
                   Convert convert)
{
    const qint64 limit = recordCostLimit(place.second);
    const RecordCost cost = recordCost(kind, bytes.constData() + place.first, place.second, limit);
    if (cost.made > limit) {
        *overLimit = true;
        place = {0, 0};
    }
    KeptRecord<Record> *kept = threadKept<KeptRecord<Record>>();
    KeptRecord<Record> record;
    if (kept && kept->message)
        record = std::move(*kept);
    else
        record.message = std::make_unique<Record>();
    record.message->ParseFromArray(bytes.constData() + place.first, place.second);
    Base *value = convert(record.message.get(), nullptr);
    if (kept && cost.unknownFields == 0) {
        record.held += cost.parsed;
        if (record.held > keptBytesLimit)
            record.held = qint64(record.message->SpaceUsedLong());
        if (record.held <= keptBytesLimit)
            *kept = std::move(record);
    }
    return value;
}

// The text of a record that holds its one field and nothing else, as
// protobuf writes it: the field's tag, the length, the bytes. Any other form
// (more fields, a repeated field) is left to protobuf.
bool plainTextRecord(const char *record, int size, int *textStart)
{
    google::protobuf::io::CodedInputStream input(reinterpret_cast<const quint8 *>(record), size);
    quint32 length = 0;
    if (input.ReadTag() != 0x0a || !input.ReadVarint32(&length)) // field 1, length-delimited
        return false;
    *textStart = input.CurrentPosition();
    return length == quint32(size - *textStart);
}

} // namespace

Message::Message()
    : m_parameters(new Parameters(this))
{
}

Message::~Message()
{
    m_recordBytes.clear();
    keepBody(std::move(m_bytes));
}

int Message::timeout() const { return m_timeout; }
void Message::setTimeout(int timeout) { m_timeout = timeout; }
QByteArray Message::bytes() const { return m_bytes; }
void Message::setBytes(QByteArray bytes) { m_bytes = std::move(bytes); }
int Message::reply() const { return m_reply; }
void Message::setReply(int reply) { m_reply = reply; }
ZPCore::Enums::C2SMessageType Message::c2sType() const { return m_c2sType; }
void Message::setC2sType(ZPCore::Enums::C2SMessageType type) { m_c2sType = type; }
ZPCore::Enums::S2CMessageType Message::s2cType() const
{
    switch (m_s2cType) {
    case ZPCore::Enums::S2CUserProfile:
    case ZPCore::Enums::S2CUserValidate:
    case ZPCore::Enums::S2CUserLogin:
    case ZPCore::Enums::S2CConnectionInit:
    case ZPCore::Enums::S2CWsusServer:
    case ZPCore::Enums::S2CAppCategoryList:
    case ZPCore::Enums::S2CSoftwareCategoryList:
    case ZPCore::Enums::S2CSoftwareList:
    case ZPCore::Enums::S2CExchangeBegin:
        return ZPCore::Enums::S2CMessageType(m_s2cType);
    }
    return ZPCore::Enums::S2CMessageType(0);
}

void Message::setS2cType(ZPCore::Enums::S2CMessageType type) { m_s2cType = int(type); }

Parameters *Message::parameters()
{
    return m_parameters;
}

void Message::setParameters(Parameters *parameters)
{
    if (!parameters || parameters == m_parameters)
        return;
    m_parameters->deleteLater();
    parameters->setParent(this);
    m_parameters = parameters;
}

void Message::replaceUnseenParameters(Parameters *parameters)
{
    if (!parameters || parameters == m_parameters)
        return;
    delete m_parameters;
    parameters->setParent(this);
    m_parameters = parameters;
}

QByteArray Message::toBytes()
{
    const QByteArray records = m_parameters->bytes();
    QByteArray frame;
    frame.reserve(2 * lengthSize + records.size());
    frame += ZPCore::CommonFunc::intToBytes(lengthSize + records.size());
    frame += ZPCore::CommonFunc::intToBytes(int(m_c2sType));
    frame += records;
    return frame;
}

QByteArray Message::toEncryptedBytes(const QByteArray &codeTable)
{
    QByteArray frame;
    return encodeFrame(codeTable, frame) ? frame : QByteArray();
}

bool Message::encodeFrame(const QByteArray &codeTable, QByteArray &frame)
{
    if (codeTable.size() != codeTableSize)
        return false;
    if (!frame.isDetached())
        frame = QByteArray();
    const auto *table = reinterpret_cast<const unsigned char *>(codeTable.constData());
    // Reserved, the memory stays when the frame is emptied; the records go
    // straight behind the header, substituted as they are written.
    frame.reserve(2 * lengthSize + m_parameters->recordsSizeHint());
    frame.resize(2 * lengthSize);
    m_parameters->writeRecords(frame, table);
    const int length = frame.size() - lengthSize;
    char *data = frame.data();
    std::memcpy(data, ZPCore::CommonFunc::intToBytes(length).constData(), lengthSize);
    substitute(table, ZPCore::CommonFunc::intToBytes(int(m_c2sType)).constData(), data + lengthSize, lengthSize);
    return true;
}

void Message::fromBytes(QByteArray body)
{
    m_records.clear();
    m_recordsOverLimit = false;
    m_recordBytes = body;
    if (body.size() >= lengthSize)
        m_s2cType = ZPCore::CommonFunc::bytesToInt(body);

    int offset = lengthSize;
    while (body.size() - offset >= lengthSize) {
        const int length = ZPCore::CommonFunc::bytesToInt(body.mid(offset, lengthSize));
        offset += lengthSize;
        // A negative length cannot be honoured: decoding ends there.
        if (length < 0)
            break;
        const int available = body.size() - offset;
        if (length >= available) {
            m_records.append({offset, available});
            break;
        }
        m_records.append({offset, length});
        offset += length;
    }
    m_bytes = std::move(body);
}

void Message::fromEncryptedBytes(const QByteArray &codeTable, QByteArray body)
{
    unsigned char inverse[codeTableSize];
    if (!inverseCodeTable(codeTable, inverse)) {
        fromBytes(QByteArray());
        return;
    }

    // A body that this call alone holds is decoded where it lies; one that
    // is shared or only borrowed goes into the thread's kept buffer instead
    // of a copy of its own.
    if (body.isDetached() && body.capacity() >= body.size()) {
        char *data = body.data();
        substitute(inverse, data, data, body.size());
        fromBytes(std::move(body));
        return;
    }
    QByteArray plain = bodyBuffer(body.size());
    substitute(inverse, body.constData(), plain.data(), body.size());
    fromBytes(std::move(plain));
}

QByteArray frameBuffer(int size)
{
    QByteArray *kept = threadKept<QByteArray>();
    QByteArray buffer = kept ? std::exchange(*kept, QByteArray()) : QByteArray();
    if (buffer.capacity() < size)
        buffer = QByteArray();
    // Reserved, the buffer keeps its memory when it is emptied.
    buffer.reserve(size);
    buffer.resize(0);
    return buffer;
}

template <>
Base *Message::parameter<int>(int index)
{
    return decodeRecord<___int32>(m_recordBytes, m_records.value(index), RecordKind::Number, &m_recordsOverLimit,
                                  Integer::toParameter);
}

template <>
Base *Message::parameter<bool>(int index)
{
    return decodeRecord<___bool>(m_recordBytes, m_records.value(index), RecordKind::Number, &m_recordsOverLimit,
                                 Boolean::toParameter);
}

template <>
Base *Message::parameter<QString>(int index)
{
    const QPair<int, int> place = m_records.value(index);
    const char *record = m_recordBytes.constData() + place.first;
    int textStart = 0;
    if (plainTextRecord(record, place.second, &textStart))
        return new String(textFromWire(record + textStart, place.second - textStart));
    return decodeRecord<___string>(m_recordBytes, place, RecordKind::Text, &m_recordsOverLimit, String::toParameter);
}

template <>
Base *Message::parameter<qint64>(int index)
{
    return decodeRecord<___int64>(m_recordBytes, m_records.value(index), RecordKind::Number, &m_recordsOverLimit,
                                  Integer64::toParameter);
}

template <>
Base *Message::parameter<Generic>(int index)
{
    return decodeRecord<___generic>(m_recordBytes, m_records.value(index), RecordKind::Generic, &m_recordsOverLimit,
                                    Generic::toParameter);
}

template <>
Base *Message::parameter<GenericList>(int index)
{
    return decodeRecord<___genericlist>(m_recordBytes, m_records.value(index), RecordKind::GenericList,
                                        &m_recordsOverLimit, GenericList::toParameter);
}

} // namespace ZPModel
