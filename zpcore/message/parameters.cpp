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
        const std::string serialized = record->SerializePartialAsString();
        m_bytes += ZPCore::CommonFunc::intToBytes(int(serialized.size()));
        m_bytes.append(serialized.data(), int(serialized.size()));
    }
    ++m_nextIndex;
}

QByteArray Parameters::bytes() const
{
    return m_bytes;
}

} // namespace ZPModel
