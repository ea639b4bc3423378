// Reading a 1 MB software list from its UTF-8 bytes: the library's JSON
// reader (after decoding the bytes to text, as the web API client does)
// against QJsonDocument::fromJson(...).toVariant(). Both sides take turns
// over several rounds, on the process's default heap; the reader alone, from
// text decoded beforehand, is measured for where the time goes.

#include <zpcore/core/json.h>

#include "ratioreporter.h"

#include <benchmark/benchmark.h>

#include <QtCore/QJsonDocument>
#include <QtCore/QVariant>

#include <cstdio>

namespace {

// A software list as the web API answers it, generated here at run time.
QByteArray softwareList(int minimumSize)
{
    QByteArray text = "{\"code\":0,\"message\":\"ok\",\"data\":[";
    for (int i = 0; text.size() < minimumSize; ++i) {
        if (i > 0)
            text += ',';
        const QByteArray n = QByteArray::number(i);
        text += "{\"id\":" + n
                + ",\"name\":\"Software package " + n + "\""
                + ",\"version\":\"" + QByteArray::number(3 + i % 5) + ".0." + QByteArray::number(i % 100) + "." + n + "\""
                + ",\"categoryid\":" + QByteArray::number(i % 12)
                + ",\"size\":" + QByteArray::number(1 + (i * 7919) % 250000000)
                + ",\"rating\":" + QByteArray::number(1 + (i % 40) / 10.0, 'f', 1)
                + ",\"icon\":\"http:\\/\\/content.example.com\\/icons\\/" + n + ".png\""
                + ",\"url\":\"http:\\/\\/content.example.com\\/packages\\/setup-" + n + ".exe\""
                + ",\"description\":\"\xe5\xba\x94\xe7\x94\xa8\xe8\xbd\xaf\xe4\xbb\xb6 \\\"" + n
                + "\\\": a short description\\nof the package\""
                + ",\"free\":" + (i % 3 ? "true" : "false")
                + ",\"publisher\":null}";
    }
    return text + "]}";
}

const QByteArray &listBytes()
{
    static const QByteArray bytes = softwareList(1024 * 1024);
    return bytes;
}

// The reader alone, from text decoded once beforehand.
void BM_ZPCoreJson_FromText(benchmark::State &state)
{
    const QString text = QString::fromUtf8(listBytes());
    for (auto _ : state)
        benchmark::DoNotOptimize(ZPCore::Json::parse(text));
    state.SetBytesProcessed(state.iterations() * listBytes().size());
}

// As the web API client reads a body: bytes to text, then the reader.
void BM_ZPCoreJson_FromBytes(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(ZPCore::Json::parse(QString::fromUtf8(listBytes())));
    state.SetBytesProcessed(state.iterations() * listBytes().size());
}

void BM_QJsonDocument_ToVariant(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(QJsonDocument::fromJson(listBytes()).toVariant());
    state.SetBytesProcessed(state.iterations() * listBytes().size());
}

const int rounds = 5;

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    std::printf("software list: %d bytes\n", int(listBytes().size()));
    RatioReporter reporter;
    reporter.addGoal("json-read", "BM_ZPCoreJson_FromBytes", "BM_QJsonDocument_ToVariant", RatioReporter::AtLeast, 2.0);
    for (int round = 0; round < rounds; ++round) {
        reporter.add("BM_ZPCoreJson_FromBytes", BM_ZPCoreJson_FromBytes)->Unit(benchmark::kMillisecond);
        reporter.add("BM_QJsonDocument_ToVariant", BM_QJsonDocument_ToVariant)->Unit(benchmark::kMillisecond);
        reporter.add("BM_ZPCoreJson_FromText", BM_ZPCoreJson_FromText)->Unit(benchmark::kMillisecond);
    }
    reporter.run();
    benchmark::Shutdown();
    return 0;
}
