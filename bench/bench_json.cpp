// Reading a 1 MB software list: the library's JSON reader against
// QJsonDocument::fromJson(...).toVariant().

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

BENCHMARK(BM_ZPCoreJson_FromText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZPCoreJson_FromBytes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QJsonDocument_ToVariant)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    std::printf("software list: %d bytes\n", int(listBytes().size()));
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const char *name : {"BM_ZPCoreJson_FromText", "BM_ZPCoreJson_FromBytes"}) {
        std::printf("%s speed / QJsonDocument speed = %.2f (goal >= 1)\n", name,
                    reporter.speedup(name, "BM_QJsonDocument_ToVariant"));
    }
    benchmark::Shutdown();
    return 0;
}
