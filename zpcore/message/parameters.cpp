#include "parameters.h"

#include <zpcore/core/commonfunc.h>
#include <zpcore/model/base.h>
#include <zpcore/model/pbmessage.h>

#include <memory>

namespace ZPModel {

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

    const std::unique_ptr<google::protobuf::Message> record(value->toMessage());
    if (record) {
        // Serialized straight behind its length, without an intermediate copy.
        const int size = int(record->ByteSizeLong());
        const int start = m_bytes.size();
        m_bytes += ZPCore::CommonFunc::intToBytes(size);
        m_bytes.resize(start + 4 + size);
        record->SerializePartialToArray(m_bytes.data() + start + 4, size);
    }
    ++m_nextIndex;
}

QByteArray Parameters::bytes() const
{
    return m_bytes;
}

} // namespace ZPModel
