// Opening an HTML mail (MIME parse, detail, readable text, reader document with its sanitising parse,
// serialisation and fragment parse) per MiB of HTML, beside gumbo's bare parse of the same HTML (malloc and
// gumbo's own free, as gumbo comes): the ratio is what our conversion adds. Each open is paired with a bare
// parse made just before it, so both run under the same load. Peak resident memory is reported as a counter.
// Baseline: gumbo's bare parse. Target: ratio_to_gumbo at most 2 for 1 MiB and 2.5 for 4 MiB.
// Where the time goes (perf --call-graph dwarf on 2 cores, 1 MiB): the open makes three gumbo parses of three
// different texts (the document; its stripped body serialised, as a body fragment; the source with line
// breaks and block ends rewritten, for the readable text), and no tree of one can stand in for another. The
// readable text is read on a pool thread beside the reader document, so the open waits for two parses, not
// three: the waiting thread is the one that decides it. The parses take their memory from blocks freed at
// once (huge pages for large ones); the fragment's parse reuses the blocks the document's parse let go. The
// body is written from the document's parse in place as the strip leaves it, in UTF-8 straight into the
// fragment parse, and the fragment is written out as it is checked for depth, in one walk.
// Main's profile, waiting thread: 1.78 bare parses of CPU an open, of it the document parse 44 %, the fragment
// parse and its writing 46 %, decoding the part 6 % (base64 by the mail library, which grows its result a byte
// at a time); pool thread 1.12 bare parses (16 % of it regular expressions over the whole source and text, by
// the round before's profile). Now: waiting thread 1.61 bare parses, of it the document parse 47 %, the
// fragment parse and its writing 46 %, writing the stripped body 4 %, decoding 3 % (the depth walks are 2 % of
// all samples); pool thread 1.15, its parse and walk 97 %, the one-pass rewrite and normalising 3 %. What is
// left is gumbo's own lexing and tree building in the two parses the open waits for.
// Side by side with a build of main, 8 runs each in turn, cores 0 and 1, load average 2.6-2.9: 1 MiB
// 1.64-1.74x (middle 1.72; main 1.56-2.25, middle 1.80), 4 MiB 1.43-1.97x (middle 1.51; main 1.88-2.59, middle
// 2.15); peak memory 70-72 MiB (main 91-119) and 194-207 MiB (main 202-261).
#include "app/mail/reading/mail_message_conversion.h"
#include "testing/benchmark_target.h"

#include <benchmark/benchmark.h>
#include <gumbo.h>

#include <sys/resource.h>

#include <chrono>

namespace {

using namespace zota;

QByteArray newsletterHtml(qint64 bytes) {
  const QByteArray block =
      "<table width=\"600\" cellpadding=\"0\" style=\"border:1px solid #ddd\"><tr><td style=\"padding:8px\">"
      "<h2 style=\"font-family:Arial\">校园通知 Campus notice</h2><p>各位同学：本周五下午在图书馆举行讲座，"
      "<a href=\"https://www.zota.edu.cn/news?id=1&amp;ref=mail\" onclick=\"track()\">查看详情</a>。</p>"
      "<img src=\"cid:logo@zota\" width=\"120\" alt=\"logo\"><img src=\"https://tracker.example/p.gif\" width=1>"
      "<ul><li>时间：14:00</li><li>地点：图书馆 <b>三楼</b></li></ul><script>x()</script></td></tr></table>\n";
  QByteArray html = "<!DOCTYPE html><html><head><style>td{color:#333}</style></head><body>";
  while (html.size() < bytes) html += block;
  return html + "</body></html>";
}

double peakResidentMebibytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_maxrss) / 1024.0;
}

double bareParseSeconds(const QByteArray& html) {
  const auto started = std::chrono::steady_clock::now();
  GumboOutput* output = gumbo_parse_with_options(&kGumboDefaultOptions, html.constData(), size_t(html.size()));
  benchmark::DoNotOptimize(output);
  gumbo_destroy_output(&kGumboDefaultOptions, output);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
}

void BM_GumboBareParse(benchmark::State& state) {
  const QByteArray html = newsletterHtml(state.range(0) * 1024 * 1024);
  for (auto _ : state) bareParseSeconds(html);
  state.SetBytesProcessed(state.iterations() * html.size());
}
BENCHMARK(BM_GumboBareParse)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

// Each open is paired with a bare parse of the same HTML just before it, outside the timed part, so the
// ratio compares runs made under the same load.
void BM_DetailAndReaderDocument(benchmark::State& state) {
  const QByteArray html = newsletterHtml(state.range(0) * 1024 * 1024);
  const QByteArray message = "From: News <news@zota.edu.cn>\r\nTo: bob@zota.edu.cn\r\nSubject: News\r\n"
                             "Content-Type: text/html; charset=utf-8\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
                             html.toBase64() + "\r\n";
  FetchedMessage fetched = FetchedMessage::fromWholeMessage(message);
  fetched.uid = 1;
  zota::testing::LoopClock clock;
  double bareSeconds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    clock.pause();
    bareSeconds += bareParseSeconds(html);
    clock.resume();
    state.ResumeTiming();
    MailMessageDetail detail = buildMailMessageDetail(fetched, MailFolder::inbox, 1, true);
    benchmark::DoNotOptimize(detail);
  }
  const double seconds = clock.secondsPerIteration(state);
  state.SetBytesProcessed(state.iterations() * html.size());
  zota::testing::reportWithTarget(state, "ratio_to_gumbo", seconds / (bareSeconds / double(state.iterations())),
                                  state.range(0) <= 1 ? 2.0 : 2.5);
  state.counters["peak_rss_mib"] = peakResidentMebibytes();
}
BENCHMARK(BM_DetailAndReaderDocument)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

}  // namespace
