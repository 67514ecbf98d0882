// The merge of the codec sets of limitation documents of 50, 500 and 5000 sets (2 codecs x 5
// sizes x 5 frame rates x 1, 10 or 100 qualities, each set one combination), against reading
// the same document without the merge. Every benchmark runs in interleaved rounds; the ratio
// printed per size is the median CPU time of reading and merging over that of reading alone.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

#include "core/managers/GenericLimitation.h"
#include "core/runtime/StructuredElement.h"
#include "tools/bench/BenchSupport.h"

namespace {

// Writes limitation documents as XML text, imports each into a CStructuredElement once and times
// ParseLimitationGroups on copies of it, with the merge flag set and cleared. main builds all the
// documents before the first timed round, so the cost of making them stays out of the figures. The
// quality count ties the parts together: it selects the cached document, is the argument of both
// benchmarks and, as text, finds their medians for the table.
constexpr int kCodecs = 2;
constexpr int kSizes = 5;
constexpr int kRates = 5;
constexpr int kQualityCounts[] = {1, 10, 100};
constexpr int kRounds = 9;

// For 1, 10 and 100 qualities this gives 2 x 5 x 5 x q = 50, 500 and 5000, the number of s
// elements MakeCategory writes.
int SetCount(int qualities) { return kCodecs * kSizes * kRates * qualities; }

// Item ids: codecs 1.., sizes 100.., rates 200.., qualities 300...
CStructuredElement MakeCategory(int qualities) {
  // The four p lists stand in the same order as the four m values of each set below: codec, size,
  // rate, quality. Changing one order without the other would pair ids with the wrong list.
  CStdStr xml = "<c name=\"codec\"><groups><g><paramsets><p>ImageCodec";
  xml += "<i id=\"1\" type=\"item\">JPEG</i><i id=\"2\" type=\"item\">MPEG4</i></p><p>JpImageSize";
  const char* sizes[kSizes] = {"320x240", "640x480", "800x600", "1024x768", "1280x960"};
  for (int s = 0; s < kSizes; ++s) xml.AppendFormat("<i id=\"%d\" type=\"item\">%s</i>", 100 + s, sizes[s]);
  xml += "</p><p>JpFramerate";
  for (int r = 0; r < kRates; ++r) xml.AppendFormat("<i id=\"%d\" type=\"item\">%d</i>", 200 + r, 5 * (r + 1));
  xml += "</p><p>Quality";
  for (int q = 0; q < qualities; ++q) xml.AppendFormat("<i id=\"%d\" type=\"item\">Q%d</i>", 300 + q, q);
  xml += "</p></paramsets><sets>";
  for (int c = 0; c < kCodecs; ++c) {
    for (int s = 0; s < kSizes; ++s) {
      for (int r = 0; r < kRates; ++r) {
        for (int q = 0; q < qualities; ++q) {
          // For c = 1, s = 2, r = 3 and q = 4 the set reads 2, 102, 203, 304. Quality has the
          // highest ids, so a larger count runs into no other range.
          xml.AppendFormat("<s><m value=\"%d\"/><m value=\"%d\"/><m value=\"%d\"/><m value=\"%d\"/></s>", 1 + c,
                           100 + s, 200 + r, 300 + q);
        }
      }
    }
  }
  xml += "</sets></g></groups></c>";
  CStructuredElement category;
  category.ImportFromXml(xml.c_str());
  return category;
}

// The returned reference stays valid while other counts are added, because std::map does not move
// its elements on insertion.
const CStructuredElement& Category(int qualities) {
  static std::map<int, CStructuredElement> categories;
  auto found = categories.find(qualities);
  if (found == categories.end()) found = categories.emplace(qualities, MakeCategory(qualities)).first;
  return found->second;
}

void ParseAndMerge(benchmark::State& state) {
  const CStructuredElement& document = Category(static_cast<int>(state.range(0)));
  size_t sets = 0;
  for (auto _ : state) {
    // The copy is made inside the timed loop here and in ParseOnly, so its cost counts on both
    // sides of the ratio.
    CStructuredElement element = document;
    SLimitationCategory category;
    ParseLimitationGroups(category, element, true);
    // The document has a single g element, so the first group is the one that holds the sets.
    sets = category.Groups.front().Sets.size();
    benchmark::DoNotOptimize(category);
  }
  state.counters["sets_after"] = static_cast<double>(sets);
}

void ParseOnly(benchmark::State& state) {
  const CStructuredElement& document = Category(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    CStructuredElement element = document;
    SLimitationCategory category;
    ParseLimitationGroups(category, element, false);
    benchmark::DoNotOptimize(category);
  }
}

void Sizes(benchmark::internal::Benchmark* benchmark) {
  for (const int qualities : kQualityCounts) benchmark->Arg(qualities);
  benchmark->Unit(benchmark::kMillisecond);
}

BENCHMARK(ParseAndMerge)->Apply(Sizes);
BENCHMARK(ParseOnly)->Apply(Sizes);

}  // namespace

int main(int argc, char** argv) {
  for (const int qualities : kQualityCounts) Category(qualities);
  PrintLoad("before");
  CTimeCollector times;
  if (!RunInterleaved(&argc, argv, times, kRounds)) return 1;
  PrintLoad("after");
  std::printf("\n   sets  merge ms  parse ms  parse and merge / parse alone (median CPU time)\n");
  for (const int qualities : kQualityCounts) {
    const std::string args = std::to_string(qualities);
    const double merged = times.Median("ParseAndMerge", args, 0, true);
    const double parsed = times.Median("ParseOnly", args, 0, true);
    // A size without a positive parse time gets no row, which also keeps the division away from
    // zero.
    if (parsed > 0)
      std::printf("%7d  %8.3f  %8.3f  %.2f\n", SetCount(qualities), merged, parsed, merged / parsed);
  }
  return 0;
}
