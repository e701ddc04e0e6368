// Parse + canonical write of 1 MiB documents, beside nlohmann::json (parse + dump) on the same
// bytes. nlohmann is used here only, as the yardstick.
// Baseline: nlohmann. Target: ratio_to_nlohmann at most 1.5.
#include "install_helper/json/canonical_json_writer.h"
#include "install_helper/json/strict_json_reader.h"
#include "testing/benchmark_target.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <string>

using namespace palisor::runtime::internal;

namespace {

constexpr std::size_t kDocumentBytes = 1 << 20;

// A release manifest: many small objects with paths, digests and sizes.
std::string manifestDocument()
{
    JsonArray files;
    std::string text;
    for (int i = 0; text.size() < kDocumentBytes; ++i) {
        JsonObject file;
        file.emplace("path", JsonValue::MakeString("bin/plugins/module_" + std::to_string(i) + "/library.dll"));
        file.emplace("sha256", JsonValue::MakeString(std::string(64, "0123456789abcdef"[i % 16])));
        file.emplace("size", JsonValue::MakeInteger(1000003LL * i));
        file.emplace("executable", JsonValue::MakeBoolean(i % 3 == 0));
        files.push_back(JsonValue::MakeObject(std::move(file)));
        if (i % 256 == 0)
            text = SerializeCanonicalJson(JsonValue::MakeArray(files));
    }
    JsonObject root;
    root.emplace("files", JsonValue::MakeArray(std::move(files)));
    root.emplace("schemaVersion", JsonValue::MakeInteger(1));
    return SerializeCanonicalJson(JsonValue::MakeObject(std::move(root)));
}

// Long strings: Chinese text, escapes and control bytes.
std::string textDocument()
{
    JsonArray lines;
    std::size_t size = 0;
    for (int i = 0; size < kDocumentBytes; ++i) {
        std::string line = "第" + std::to_string(i) + "行：更新说明 \"quoted\" \\ tab\there\nnext line \x01 é 😀 ";
        for (int j = 0; j < 8; ++j)
            line += "校园卡与成绩单的下载文件夹";
        size += line.size() + 8;
        lines.push_back(JsonValue::MakeString(std::move(line)));
    }
    return SerializeCanonicalJson(JsonValue::MakeArray(std::move(lines)));
}

// Integers and nesting.
std::string numberDocument()
{
    JsonArray rows;
    std::size_t size = 0;
    for (std::int64_t i = 0; size < kDocumentBytes; ++i) {
        JsonArray row;
        for (std::int64_t j = 0; j < 16; ++j)
            row.push_back(JsonValue::MakeInteger((i * 7919 + j * 104729) * (j % 2 ? -1 : 1) * 1000003));
        JsonArray nested{JsonValue::MakeArray(std::move(row))};
        rows.push_back(JsonValue::MakeArray(std::move(nested)));
        size += 16 * 14;
    }
    return SerializeCanonicalJson(JsonValue::MakeArray(std::move(rows)));
}

const std::string& document(int which)
{
    static const std::string documents[] = {manifestDocument(), textDocument(), numberDocument()};
    return documents[which];
}

const char* kNames[] = {"manifest", "text", "numbers"};

void BM_QuenloParseAndWrite(benchmark::State& state)
{
    const std::string& text = document(static_cast<int>(state.range(0)));
    state.SetLabel(kNames[state.range(0)]);
    const zota::testing::LoopClock clock;
    for (auto _ : state) {
        std::string written = SerializeCanonicalJson(ParseStrictJson(text));
        benchmark::DoNotOptimize(written.data());
        if (written != text)
            state.SkipWithError("not canonical");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    zota::testing::reportRatioToBaseline(state, "ratio_to_nlohmann", clock.secondsPerIteration(state), "nlohmann_dump_" + std::to_string(state.range(0)), 1.5);
}

void BM_NlohmannParseAndDump(benchmark::State& state)
{
    const std::string& text = document(static_cast<int>(state.range(0)));
    state.SetLabel(kNames[state.range(0)]);
    const zota::testing::LoopClock clock;
    for (auto _ : state) {
        std::string written = nlohmann::json::parse(text).dump();
        benchmark::DoNotOptimize(written.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    zota::testing::baselineSeconds()["nlohmann_dump_" + std::to_string(state.range(0))] = clock.secondsPerIteration(state);
}

void BM_QuenloParse(benchmark::State& state)
{
    const std::string& text = document(static_cast<int>(state.range(0)));
    state.SetLabel(kNames[state.range(0)]);
    const zota::testing::LoopClock clock;
    for (auto _ : state)
        benchmark::DoNotOptimize(ParseStrictJson(text));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    zota::testing::reportRatioToBaseline(state, "ratio_to_nlohmann", clock.secondsPerIteration(state), "nlohmann_parse_" + std::to_string(state.range(0)), 1.5);
}

void BM_NlohmannParse(benchmark::State& state)
{
    const std::string& text = document(static_cast<int>(state.range(0)));
    state.SetLabel(kNames[state.range(0)]);
    const zota::testing::LoopClock clock;
    for (auto _ : state)
        benchmark::DoNotOptimize(nlohmann::json::parse(text));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    zota::testing::baselineSeconds()["nlohmann_parse_" + std::to_string(state.range(0))] = clock.secondsPerIteration(state);
}

}  // namespace

BENCHMARK(BM_NlohmannParseAndDump)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QuenloParseAndWrite)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NlohmannParse)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QuenloParse)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
