#ifndef ZPCORE_TESTS_REPLYFRAME_H
#define ZPCORE_TESTS_REPLYFRAME_H

// Builds received frames the way the message server sends them: records
// serialized from the wire classes, laid behind the type and their lengths,
// then substituted through a connection's code table.

#include <zpcore/message/codetable.h>
#include <zpcore/message/message.h>
#include <zpcore/model/pbmessage.h>

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QtEndian>

#include <memory>

namespace ReplyFrame {

// The offset a connection might have drawn; any offset but 0 rotates the table.
const int messageOffset = 37;

inline QByteArray littleEndian(int value)
{
    QByteArray bytes(4, Qt::Uninitialized);
    qToLittleEndian<qint32>(value, bytes.data());
    return bytes;
}

// A varint as protobuf writes it, as for a length or a tag.
inline QByteArray varint(quint64 value)
{
    QByteArray bytes;
    for (; value >= 0x80; value >>= 7)
        bytes += char(0x80 | (value & 0x7f));
    return bytes + char(value);
}

inline QByteArray record(const google::protobuf::Message &message)
{
    const std::string bytes = message.SerializePartialAsString();
    return QByteArray(bytes.data(), int(bytes.size()));
}

inline QByteArray text(const QString &value)
{
    ___string message;
    message.set_value(value.toStdString());
    return record(message);
}

inline QByteArray boolean(bool value)
{
    ___bool message;
    message.set_value(value);
    return record(message);
}

inline QByteArray integer(int value)
{
    ___int32 message;
    message.set_value(value);
    return record(message);
}

// Fills a generic record's numbers, texts and 64-bit numbers; nested lists
// are added by the caller.
inline void fill(___generic *generic, const QList<int> &i32, const QStringList &s,
                 const QList<qint64> &i64 = {})
{
    for (int value : i32)
        generic->add_i32(value);
    for (const QString &value : s)
        generic->add_s(value.toStdString());
    for (qint64 value : i64)
        generic->add_i64(value);
}

// Each byte replaced by its entry in the code table, as the server sends it.
inline QByteArray substituted(QByteArray bytes, const QByteArray &table)
{
    for (char &byte : bytes)
        byte = table.at(static_cast<unsigned char>(byte));
    return bytes;
}

// The body of a frame (all that follows the length field), substituted.
inline QByteArray encryptedBody(int type, const QList<QByteArray> &records, const QByteArray &table)
{
    QByteArray body = littleEndian(type);
    for (const QByteArray &entry : records)
        body += littleEndian(entry.size()) + entry;
    return substituted(body, table);
}

inline QByteArray connectionTable()
{
    return ZPModel::rotateCodeTable(ZPModel::baseCodeTable(), messageOffset);
}

// A message as the client decodes it from the stream.
inline std::unique_ptr<ZPModel::Message> receive(int type, const QList<QByteArray> &records)
{
    auto message = std::make_unique<ZPModel::Message>();
    message->fromEncryptedBytes(connectionTable(), encryptedBody(type, records, connectionTable()));
    return message;
}

} // namespace ReplyFrame

#endif // ZPCORE_TESTS_REPLYFRAME_H
