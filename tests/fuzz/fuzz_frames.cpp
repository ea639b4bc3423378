// libFuzzer target: a received frame body, decoded and read as every record type.

#include <zpcore/message/codetable.h>
#include <zpcore/message/message.h>
#include <zpcore/model/generic.h>
#include <zpcore/model/genericlist.h>

#include <google/protobuf/stubs/logging.h>

#include <QtCore/QByteArray>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static const QByteArray table = ZPModel::rotateCodeTable(ZPModel::baseCodeTable(), 99);
    static const bool silenced = (google::protobuf::SetLogHandler(nullptr), true);
    Q_UNUSED(silenced)

    ZPModel::Message message;
    message.fromEncryptedBytes(table, QByteArray(reinterpret_cast<const char *>(data), int(size)));
    for (int index = 0; index < 3; ++index) {
        delete message.parameter<int>(index);
        delete message.parameter<bool>(index);
        delete message.parameter<QString>(index);
        delete message.parameter<qint64>(index);
        delete message.parameter<ZPModel::Generic>(index);
        delete message.parameter<ZPModel::GenericList>(index);
    }
    return 0;
}
