#include "parameters.h"

#include <zpcore/core/commonfunc.h>
#include <zpcore/model/base.h>
#include <zpcore/model/pbmessage.h>
#include <zpcore/model/string.h>

#include <memory>

namespace ZPModel {

namespace {

const int keptTextLimit = 2 << 20;

// Serialized straight behind its length, without an intermediate copy.
void appendRecord(QByteArray &bytes, const google::protobuf::Message &record)
{
    const int size = int(record.ByteSizeLong());
    const int start = bytes.size();
    bytes += ZPCore::CommonFunc::intToBytes(size);
    bytes.resize(start + 4 + size);
    record.SerializePartialToArray(bytes.data() + start + 4, size);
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

    // A text can run to megabytes: its record is made in a wire message that
    // the thread keeps, instead of one allocated and freed for each value.
    if (value->metaObject() == &String::staticMetaObject) {
        thread_local ___string record;
        const QByteArray text = static_cast<String *>(value)->value().toUtf8();
        record.set_value(text.constData(), size_t(text.size()));
        appendRecord(m_bytes, record);
        if (text.size() > keptTextLimit)
            std::string().swap(*record.mutable_value());
    } else if (const std::unique_ptr<google::protobuf::Message> record{value->toMessage()}) {
        appendRecord(m_bytes, *record);
    }
    ++m_nextIndex;
}

QByteArray Parameters::bytes() const
{
    return m_bytes;
}

} // namespace ZPModel
