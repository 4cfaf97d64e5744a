// Reading a service answer whose 60 MB Base64 string never ends: the whole
// reading, next to the JSON parser alone on the same bytes.

#include "ai/ai_answer.h"
#include "bench_support.h"

#include <nlohmann/json.hpp>

using namespace benchsupport;

namespace {

QByteArray unterminatedAnswer() {
    QByteArray body = R"({"data":[{"b64_json":")";
    body.append(QByteArray(qsizetype(60) << 20, 'A'));
    return body;
}

void readAnswer(benchmark::State& bench) {
    const QByteArray body = unterminatedAnswer();
    for (auto _ : bench) {
        AiAnswer answer = readAiAnswer(200, body, "application/json");
        benchmark::DoNotOptimize(answer);
    }
}

void parserAlone(benchmark::State& bench) {
    const QByteArray body = unterminatedAnswer();
    for (auto _ : bench) {
        benchmark::DoNotOptimize(nlohmann::json::accept(body.cbegin(), body.cend()));
    }
}

void registerAll() {
    benchmark::RegisterBenchmark("ReadUnterminatedAnswer/60MB", readAnswer)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("JsonParserAccept/60MB", parserAlone)
        ->Unit(benchmark::kMillisecond);
}

} // namespace

int main(int argc, char** argv) {
    return runBenchmarks(argc, argv, registerAll);
}
