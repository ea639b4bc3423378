// libFuzzer target: the record cost model against protobuf itself. The first
// byte picks the wire message, the rest is the record. Whatever protobuf's
// parse of the record holds by its own figure, the cost counted for the
// wire message is no less, what is made of it costs no less again, and a
// count stopped at the record's limit refuses exactly what the whole count
// puts over it. Unknown fields protobuf keeps are never missed by the count.

#include "recordcost_p.h"

#include <zpcore/model/pbmessage.h>

#include <google/protobuf/stubs/logging.h>
#include <google/protobuf/unknown_field_set.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

std::unique_ptr<google::protobuf::Message> wireMessage(uint8_t selector, ZPModel::RecordKind *kind)
{
    *kind = ZPModel::RecordKind::Number;
    switch (selector % 6) {
    case 0:
        *kind = ZPModel::RecordKind::GenericList;
        return std::make_unique<___genericlist>();
    case 1:
        *kind = ZPModel::RecordKind::Generic;
        return std::make_unique<___generic>();
    case 2:
        *kind = ZPModel::RecordKind::Text;
        return std::make_unique<___string>();
    case 3:
        return std::make_unique<___int32>();
    case 4:
        return std::make_unique<___int64>();
    }
    return std::make_unique<___bool>();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    // Records without their required field would be reported on standard error.
    static google::protobuf::LogHandler *const previous = google::protobuf::SetLogHandler(nullptr);
    (void)previous;

    ZPModel::RecordKind kind;
    const std::unique_ptr<google::protobuf::Message> message = wireMessage(data[0], &kind);
    const char *record = reinterpret_cast<const char *>(data + 1);
    const int length = int(size - 1);

    const ZPModel::RecordCost cost = ZPModel::recordCost(kind, record, length, std::numeric_limits<qint64>::max());
    message->ParseFromArray(record, length);
    check(cost.parsed >= qint64(message->SpaceUsedLong()));
    check(cost.made >= cost.parsed);
    // A message that met unknown fields is never kept for reuse.
    check(cost.unknownFields > 0 || message->GetReflection()->GetUnknownFields(*message).empty());

    const qint64 limit = ZPModel::recordCostLimit(length);
    const ZPModel::RecordCost bounded = ZPModel::recordCost(kind, record, length, limit);
    check((bounded.made > limit) == (cost.made > limit));
    return 0;
}
