// The receive path of a large reply: substitution, record cutting, protobuf
// parsing and model-object creation, against parsing the record alone. The
// benchmarks take turns over several rounds, on the process's default heap.
//
// The wire path keeps a protobuf message and a body buffer per thread for the
// next reply of a similar size. Both sides are measured like for like, twice:
//   cold: nothing kept when an iteration starts. Each side makes its result
//         and frees it, the wire path its generic records, the raw side its
//         message. After each iteration, untimed, both decode a reply too
//         large for the thread to keep (over 2 MiB), which frees what it kept,
//         so that the heap is in the same state for both;
//   warm: the wire path reusing its kept objects, the raw parse reusing one
//         message.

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
QByteArray softwareListRecord(int entries)
{
    ___genericlist list;
    for (int i = 0; i < entries; ++i) {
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
        record = softwareListRecord(entryCount);
        table = ZPModel::rotateCodeTable(ZPModel::baseCodeTable(), 173);

        plainBody = body(record);
        encryptedBody = substituted(plainBody);
        // Over the 2 MiB that a thread keeps at most, in entries of the size
        // of a long description, which the heap serves as it serves a reply.
        ___genericlist large;
        for (int i = 0; i < 2500; ++i)
            large.add_entry()->add_s(std::string(1024, 'x'));
        const std::string largeRecord = large.SerializeAsString();
        releaseBody = substituted(body(QByteArray(largeRecord.data(), int(largeRecord.size()))));
        // A negative first record length stops cutting at once, which leaves
        // the substitution alone in fromEncryptedBytes.
        substitutionOnlyBody = substituted(littleEndian(ZPCore::Enums::S2CSoftwareList) + littleEndian(-1) + record);
    }

    static QByteArray body(const QByteArray &record)
    {
        return littleEndian(ZPCore::Enums::S2CSoftwareList) + littleEndian(record.size()) + record;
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
    QByteArray releaseBody;
};

const Fixture &fixture()
{
    static const Fixture f;
    return f;
}

// Decodes the reply and converts its first record, as the client does.
void decodeReply(const QByteArray &table, const QByteArray &body)
{
    ZPModel::Message message;
    message.fromEncryptedBytes(table, body);
    ZPModel::Base *list = message.parameter<ZPModel::GenericList>(0);
    benchmark::DoNotOptimize(list);
    delete list;
}

void decodeReply(const Fixture &f, std::unique_ptr<___genericlist> &)
{
    decodeReply(f.table, f.encryptedBody);
}

// The record parsed into the message given, made first when there is none.
void parseRecord(const Fixture &f, std::unique_ptr<___genericlist> &list)
{
    if (!list)
        list = std::make_unique<___genericlist>();
    const bool parsed = list->ParseFromArray(f.record.constData(), f.record.size());
    benchmark::DoNotOptimize(parsed);
}

using Work = void (*)(const Fixture &, std::unique_ptr<___genericlist> &);

void withNothingKept(benchmark::State &state, Work work)
{
    const Fixture &f = fixture();
    for (auto _ : state) {
        std::unique_ptr<___genericlist> message;
        work(f, message);
        message.reset();
        state.PauseTiming();
        decodeReply(f.table, f.releaseBody);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * f.record.size());
}

void WholePathCold(benchmark::State &state)
{
    withNothingKept(state, decodeReply);
}

void RawProtobufParseCold(benchmark::State &state)
{
    withNothingKept(state, parseRecord);
}

void WholePathWarm(benchmark::State &state)
{
    const Fixture &f = fixture();
    std::unique_ptr<___genericlist> unused;
    for (auto _ : state)
        decodeReply(f, unused);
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

void RawProtobufParseWarm(benchmark::State &state)
{
    const Fixture &f = fixture();
    std::unique_ptr<___genericlist> list;
    for (auto _ : state)
        parseRecord(f, list);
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
    std::printf("software list record: %d bytes, %d entries; the reply decoded to free what is kept: %d bytes\n",
                int(fixture().record.size()), entryCount, int(fixture().releaseBody.size()));
    // Freeing the first reply too large to keep raises the heap's thresholds
    // for giving memory back to the system; from then on a cold iteration
    // finds the memory that the last one freed, on either side.
    decodeReply(fixture().table, fixture().releaseBody);
    RatioReporter reporter;
    reporter.addGoal("wire-path-cold", "WholePathCold", "RawProtobufParseCold", RatioReporter::AtLeast, 0.5);
    for (int round = 0; round < rounds; ++round) {
        reporter.add("WholePathCold", WholePathCold)->Unit(benchmark::kMillisecond);
        reporter.add("RawProtobufParseCold", RawProtobufParseCold)->Unit(benchmark::kMillisecond);
        reporter.add("WholePathWarm", WholePathWarm)->Unit(benchmark::kMillisecond);
        reporter.add("RawProtobufParseWarm", RawProtobufParseWarm)->Unit(benchmark::kMillisecond);
        reporter.add("WholePathKeepingLastReply", WholePathKeepingLastReply)->Unit(benchmark::kMillisecond);
        reporter.add("ArenaParse", ArenaParse)->Unit(benchmark::kMillisecond);
        reporter.add("SubstitutionOnly", SubstitutionOnly)->Unit(benchmark::kMicrosecond);
        reporter.add("RecordCutting", RecordCutting)->Unit(benchmark::kMicrosecond);
        reporter.add("ObjectCreation", ObjectCreation)->Unit(benchmark::kMillisecond);
    }
    // The warm figure has no goal; its parts show where the time goes.
    const auto printWarm = [&reporter] {
        const double whole = reporter.time("WholePathWarm");
        const double raw = reporter.time("RawProtobufParseWarm");
        if (whole <= 0 || raw <= 0)
            return;
        std::printf("\nwarm, medians of %d interleaved rounds: raw parse / wire path = %.2f\n", rounds, raw / whole);
        std::printf("  wire path %.3f ms: substitution %.3f ms, record cutting %.3f ms, parse (as raw) %.3f ms,"
                    " generic records made and freed %.3f ms\n",
                    whole, reporter.time("SubstitutionOnly") / 1000, reporter.time("RecordCutting") / 1000, raw,
                    reporter.time("ObjectCreation"));
    };
    reporter.run(printWarm);
    benchmark::Shutdown();
    return 0;
}
