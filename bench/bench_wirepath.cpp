// The receive path of a large reply: substitution, record cutting, protobuf
// parsing and model-object creation, against parsing the record alone. The
// benchmarks take turns over several rounds, on the process's default heap.

#include <zpcore/message/codetable.h>
#include <zpcore/message/message.h>
#include <zpcore/model/genericlist.h>
#include <zpcore/model/pbmessage.h>

#include "ratioreporter.h"

#include <QtCore/QtEndian>

#include <cstdio>
#include <memory>

namespace {

const int entryCount = 2000;

QByteArray littleEndian(qint32 value)
{
    QByteArray bytes(4, Qt::Uninitialized);
    qToLittleEndian<qint32>(value, bytes.data());
    return bytes;
}

// A software list as the server sends it: six texts, three int32 and one int64 an entry.
QByteArray softwareListRecord()
{
    ___genericlist list;
    for (int i = 0; i < entryCount; ++i) {
        ___generic *entry = list.add_entry();
        entry->add_s("Software package " + std::to_string(i));
        entry->add_s(std::to_string(3 + i % 5) + ".0." + std::to_string(i % 100) + "." + std::to_string(i));
        entry->add_s("http://content.zepharo.com/icons/" + std::to_string(i) + ".png");
        entry->add_s("http://content.zepharo.com/packages/setup-" + std::to_string(i) + ".exe");
        entry->add_s("\xe5\xba\x94\xe7\x94\xa8\xe8\xbd\xaf\xe4\xbb\xb6\xe7\x9a\x84\xe7\xae\x80\xe4\xbb\x8b: a short description of the package");
        entry->add_s("Publisher " + std::to_string(i % 37));
        entry->add_i32(i);
        entry->add_i32(i % 12);
        entry->add_i32(1 + (i * 7919) % 250000);
        entry->add_i64(639330930152500000LL + i * 10000000LL);
    }
    const std::string bytes = list.SerializeAsString();
    return QByteArray(bytes.data(), int(bytes.size()));
}

struct Fixture
{
    Fixture()
    {
        record = softwareListRecord();
        table = ZPModel::rotateCodeTable(ZPModel::baseCodeTable(), 173);

        plainBody = littleEndian(ZPCore::Enums::S2CSoftwareList) + littleEndian(record.size()) + record;

        encryptedBody = substituted(plainBody);
        // A negative first record length stops cutting at once, which leaves
        // the substitution alone in fromEncryptedBytes.
        substitutionOnlyBody = substituted(littleEndian(ZPCore::Enums::S2CSoftwareList) + littleEndian(-1) + record);
    }

    QByteArray substituted(const QByteArray &plain) const
    {
        QByteArray bytes(plain.size(), Qt::Uninitialized);
        for (int i = 0; i < plain.size(); ++i)
            bytes[i] = table.at(static_cast<unsigned char>(plain.at(i)));
        return bytes;
    }

    QByteArray record;
    QByteArray table;
    QByteArray plainBody;
    QByteArray encryptedBody;
    QByteArray substitutionOnlyBody;
};

const Fixture &fixture()
{
    static const Fixture f;
    return f;
}

void WholePath(benchmark::State &state)
{
    const Fixture &f = fixture();
    for (auto _ : state) {
        ZPModel::Message message;
        message.fromEncryptedBytes(f.table, f.encryptedBody);
        ZPModel::Base *list = message.parameter<ZPModel::GenericList>(0);
        benchmark::DoNotOptimize(list);
        delete list;
    }
    state.SetBytesProcessed(state.iterations() * f.record.size());
}

// As a host that keeps the last list until the next one has arrived: the
// previous reply is freed after the new one is decoded.
void WholePathKeepingLastReply(benchmark::State &state)
{
    const Fixture &f = fixture();
    std::unique_ptr<ZPModel::Base> previous;
    for (auto _ : state) {
        ZPModel::Message message;
        message.fromEncryptedBytes(f.table, f.encryptedBody);
        std::unique_ptr<ZPModel::Base> list(message.parameter<ZPModel::GenericList>(0));
        benchmark::DoNotOptimize(list.get());
        previous = std::move(list);
    }
    state.SetBytesProcessed(state.iterations() * f.record.size());
}

void RawProtobufParse(benchmark::State &state)
{
    const Fixture &f = fixture();
    for (auto _ : state) {
        ___genericlist list;
        const bool parsed = list.ParseFromArray(f.record.constData(), f.record.size());
        benchmark::DoNotOptimize(parsed);
    }
    state.SetBytesProcessed(state.iterations() * f.record.size());
}

void ArenaParse(benchmark::State &state)
{
    const Fixture &f = fixture();
    for (auto _ : state) {
        google::protobuf::Arena arena;
        auto *list = google::protobuf::Arena::CreateMessage<___genericlist>(&arena);
        const bool parsed = list->ParseFromArray(f.record.constData(), f.record.size());
        benchmark::DoNotOptimize(parsed);
    }
    state.SetBytesProcessed(state.iterations() * f.record.size());
}

void SubstitutionOnly(benchmark::State &state)
{
    const Fixture &f = fixture();
    for (auto _ : state) {
        ZPModel::Message message;
        message.fromEncryptedBytes(f.table, f.substitutionOnlyBody);
        benchmark::DoNotOptimize(message.bytes().constData());
    }
    state.SetBytesProcessed(state.iterations() * f.substitutionOnlyBody.size());
}

void RecordCutting(benchmark::State &state)
{
    const Fixture &f = fixture();
    for (auto _ : state) {
        ZPModel::Message message;
        message.fromBytes(f.plainBody);
        benchmark::DoNotOptimize(message.bytes().constData());
    }
    state.SetBytesProcessed(state.iterations() * f.plainBody.size());
}

void ObjectCreation(benchmark::State &state)
{
    const Fixture &f = fixture();
    ___genericlist parsed;
    parsed.ParseFromArray(f.record.constData(), f.record.size());
    for (auto _ : state) {
        ZPModel::Base *list = ZPModel::GenericList::toParameter(&parsed, nullptr);
        benchmark::DoNotOptimize(list);
        delete list;
    }
    state.SetBytesProcessed(state.iterations() * f.record.size());
}

const int rounds = 5;

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    std::printf("software list record: %d bytes, %d entries\n", int(fixture().record.size()), entryCount);
    for (int round = 0; round < rounds; ++round) {
        benchmark::RegisterBenchmark("WholePath", WholePath)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("WholePathKeepingLastReply", WholePathKeepingLastReply)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("RawProtobufParse", RawProtobufParse)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("ArenaParse", ArenaParse)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("SubstitutionOnly", SubstitutionOnly)->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark("RecordCutting", RecordCutting)->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark("ObjectCreation", ObjectCreation)->Unit(benchmark::kMillisecond);
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nmedians of %d interleaved rounds; speed ratio = raw protobuf parse time / wire path time\n",
                rounds);
    for (const char *name : {"WholePath", "WholePathKeepingLastReply"}) {
        std::printf("%s: %.3f ms, raw protobuf parse: %.3f ms, speed ratio %.2f (goal >= 0.5)\n", name,
                    reporter.time(name), reporter.time("RawProtobufParse"),
                    reporter.speedup(name, "RawProtobufParse"));
    }
    benchmark::Shutdown();
    return 0;
}
