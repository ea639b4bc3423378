// libFuzzer target: frames. The input is read twice: as a received body,
// decoded and read as every record type; and as a list of values that go out
// in a frame and must come back the same.

#include <zpcore/core/commonfunc.h>
#include <zpcore/core/enums.h>
#include <zpcore/message/codetable.h>
#include <zpcore/message/message.h>
#include <zpcore/message/parameters.h>
#include <zpcore/model/boolean.h>
#include <zpcore/model/generic.h>
#include <zpcore/model/genericlist.h>
#include <zpcore/model/integer.h>
#include <zpcore/model/pbmessage.h>
#include <zpcore/model/string.h>

#include <google/protobuf/stubs/logging.h>

#include <QtCore/QByteArray>
#include <QtCore/QVariantList>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

using ZPCore::Enums;

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

bool knownType(int type)
{
    switch (type) {
    case Enums::S2CUserProfile:
    case Enums::S2CUserValidate:
    case Enums::S2CUserLogin:
    case Enums::S2CConnectionInit:
    case Enums::S2CWsusServer:
    case Enums::S2CAppCategoryList:
    case Enums::S2CSoftwareCategoryList:
    case Enums::S2CSoftwareList:
    case Enums::S2CExchangeBegin:
        return true;
    }
    return false;
}

// The record at that index as the message splits a body: each behind its
// length, the last one cut at the body's end, a negative length ending them.
QByteArray recordAt(const QByteArray &body, int index)
{
    int offset = 4;
    for (int i = 0; body.size() - offset >= 4; ++i) {
        const int length = ZPCore::CommonFunc::bytesToInt(body.mid(offset, 4));
        offset += 4;
        if (length < 0)
            break;
        const QByteArray record = body.mid(offset, length);
        if (i == index)
            return record;
        if (length >= body.size() - offset)
            break;
        offset += length;
    }
    return QByteArray();
}

// A text record reads as protobuf reads it, up to its first zero byte.
QString textAsProtobufReadsIt(const QByteArray &record)
{
    ___string wire;
    wire.ParsePartialFromArray(record.constData(), record.size());
    const std::string &bytes = wire.value();
    return QString::fromUtf8(bytes.c_str(), int(std::strlen(bytes.c_str())));
}

// The received body: substituted bytes back to the sender's, the type read
// only when it is one of the enumeration's, every record read as every class.
void decodeBody(const QByteArray &table, const QByteArray &input)
{
    ZPModel::Message message;
    message.fromEncryptedBytes(table, input);
    const QByteArray body = message.bytes();
    check(body.size() == input.size());
    for (int i = 0; i < body.size(); ++i)
        check(table.at(quint8(body.at(i))) == input.at(i));

    const int wire = body.size() >= 4 ? ZPCore::CommonFunc::bytesToInt(body) : 0;
    check(int(message.s2cType()) == (knownType(wire) ? wire : 0));

    for (int index = 0; index < 3; ++index) {
        delete message.parameter<int>(index);
        delete message.parameter<bool>(index);
        std::unique_ptr<ZPModel::Base> text(message.parameter<QString>(index));
        check(static_cast<ZPModel::String *>(text.get())->value() == textAsProtobufReadsIt(recordAt(body, index)));
        delete message.parameter<qint64>(index);
        delete message.parameter<ZPModel::Generic>(index);
        delete message.parameter<ZPModel::GenericList>(index);
    }
}

// The input as values: a byte picks the class, the bytes after it the value.
// A few dozen values show every way records follow one another; texts run
// to 255 bytes.
QVariantList valuesOf(const QByteArray &input)
{
    QVariantList values;
    int at = 0;
    while (at < input.size() && values.size() < 32) {
        const int kind = quint8(input.at(at++)) % 3;
        if (kind == 0) {
            const QByteArray bytes = input.mid(at, 4).leftJustified(4, '\0');
            values << ZPCore::CommonFunc::bytesToInt(bytes);
            at += 4;
        } else if (kind == 1) {
            values << (at < input.size() && input.at(at) & 1);
            ++at;
        } else {
            const int length = at < input.size() ? quint8(input.at(at)) : 0;
            // A received text ends at its first zero character.
            values << QString::fromUtf8(input.mid(at + 1, length)).section(QChar(0), 0, 0);
            at += 1 + length;
        }
    }
    return values;
}

// Values sent in a frame come back as they went.
void roundTrip(const QByteArray &table, const QByteArray &input)
{
    static const Enums::C2SMessageType types[] = {Enums::C2SUserLogin, Enums::C2SConnectionInit,
                                                  Enums::C2SExchangeBegin, Enums::C2SSoftwareList};
    const QVariantList values = valuesOf(input);
    ZPModel::Message outgoing;
    outgoing.setC2sType(types[input.isEmpty() ? 0 : quint8(input.at(0)) % 4]);
    for (const QVariant &value : values) {
        if (value.type() == QVariant::Int)
            outgoing.parameters()->append(new ZPModel::Integer(value.toInt()));
        else if (value.type() == QVariant::Bool)
            outgoing.parameters()->append(new ZPModel::Boolean(value.toBool()));
        else
            outgoing.parameters()->append(new ZPModel::String(value.toString()));
    }

    const QByteArray frame = outgoing.toEncryptedBytes(table);
    check(ZPCore::CommonFunc::bytesToInt(frame) == frame.size() - 4);
    ZPModel::Message incoming;
    incoming.fromEncryptedBytes(table, frame.mid(4));
    check(incoming.bytes() == outgoing.toBytes().mid(4));

    for (int i = 0; i < values.size(); ++i) {
        const QVariant &value = values.at(i);
        if (value.type() == QVariant::Int) {
            std::unique_ptr<ZPModel::Base> read(incoming.parameter<int>(i));
            check(static_cast<ZPModel::Integer *>(read.get())->value() == value.toInt());
        } else if (value.type() == QVariant::Bool) {
            std::unique_ptr<ZPModel::Base> read(incoming.parameter<bool>(i));
            check(static_cast<ZPModel::Boolean *>(read.get())->value() == value.toBool());
        } else {
            std::unique_ptr<ZPModel::Base> read(incoming.parameter<QString>(i));
            check(static_cast<ZPModel::String *>(read.get())->value() == value.toString());
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static const QByteArray table = ZPModel::rotateCodeTable(ZPModel::baseCodeTable(), 99);
    static const bool silenced = (google::protobuf::SetLogHandler(nullptr), true);
    Q_UNUSED(silenced)

    const QByteArray input(reinterpret_cast<const char *>(data), int(size));
    decodeBody(table, input);
    roundTrip(table, input);
    return 0;
}
