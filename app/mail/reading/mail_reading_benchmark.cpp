// Opening an HTML mail (MIME parse, detail, reader document with its sanitising parse, serialisation and
// fragment parse) per MiB of HTML, beside gumbo's bare parse of the same HTML: the ratio is what our DOM,
// stripping and the reader document add. Peak resident memory is reported as a counter.
// Baseline: gumbo's bare parse. Target: ratio_to_gumbo at most 2 for 1 MiB and 2.5 for 4 MiB.
// Where the 1 MiB open goes (callgrind, one open): 2.08 G instructions against gumbo's 0.40 G, now 1.75 G.
// The readable text and the reader document's body fragment are now read from their parses without a tree
// of their own, the HTML body is decoded once, known tag names are made once and serialising appends
// unescaped runs whole. What stays: the HTML is parsed by gumbo three times (1.05 G together, 2.6 times one
// bare parse): for the reader document, again as a body fragment of its serialised body, and once more for
// the readable text after its line-break and block-end rewrite. Each parse reads a different text, so no
// tree can stand in for another without changing the document or the text the mail shows (a quirks-mode
// paragraph holding a table, or a block end tag the rewrite turned into a line break, come out otherwise);
// with three parses the target is out of reach. The rest: the reader document's own tree (copy, strip,
// serialise, free: about 0.4 G), the rewrite's two regular expressions (0.12 G), normalising the text
// (0.09 G) and the base64 and UTF-8 decode of the part (0.11 G).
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
