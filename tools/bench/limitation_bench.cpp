// The merge of the codec sets of a limitation document of 500 sets (2 codecs x 5 sizes x 5
// frame rates x 10 qualities, each set one combination), against reading the same document
// without the merge. Prints the merge's time over the reading's.

#include <benchmark/benchmark.h>

#include <cstdio>

#include "core/managers/GenericLimitation.h"
#include "core/runtime/StructuredElement.h"
#include "tools/bench/BenchSupport.h"

namespace {

constexpr int kCodecs = 2;
constexpr int kSizes = 5;
constexpr int kRates = 5;
constexpr int kQualities = 10;

// Item ids: codecs 1.., sizes 100.., rates 200.., qualities 300...
CStructuredElement MakeCategory() {
  CStdStr xml = "<c name=\"codec\"><groups><g><paramsets><p>ImageCodec";
  xml += "<i id=\"1\" type=\"item\">JPEG</i><i id=\"2\" type=\"item\">MPEG4</i></p><p>JpImageSize";
  const char* sizes[kSizes] = {"320x240", "640x480", "800x600", "1024x768", "1280x960"};
  for (int s = 0; s < kSizes; ++s) xml.AppendFormat("<i id=\"%d\" type=\"item\">%s</i>", 100 + s, sizes[s]);
  xml += "</p><p>JpFramerate";
  for (int r = 0; r < kRates; ++r) xml.AppendFormat("<i id=\"%d\" type=\"item\">%d</i>", 200 + r, 5 * (r + 1));
  xml += "</p><p>Quality";
  for (int q = 0; q < kQualities; ++q) xml.AppendFormat("<i id=\"%d\" type=\"item\">Q%d</i>", 300 + q, q);
  xml += "</p></paramsets><sets>";
  for (int c = 0; c < kCodecs; ++c) {
    for (int s = 0; s < kSizes; ++s) {
      for (int r = 0; r < kRates; ++r) {
        for (int q = 0; q < kQualities; ++q) {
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

const CStructuredElement& Category() {
  static const CStructuredElement category = MakeCategory();
  return category;
}

void ParseAndMerge(benchmark::State& state) {
  size_t sets = 0;
  for (auto _ : state) {
    CStructuredElement element = Category();
    SLimitationCategory category;
    ParseLimitationGroups(category, element, true);
    sets = category.Groups.front().Sets.size();
    benchmark::DoNotOptimize(category);
  }
  state.counters["sets_after"] = static_cast<double>(sets);
}

void ParseOnly(benchmark::State& state) {
  for (auto _ : state) {
    CStructuredElement element = Category();
    SLimitationCategory category;
    ParseLimitationGroups(category, element, false);
    benchmark::DoNotOptimize(category);
  }
}

BENCHMARK(ParseAndMerge)->Unit(benchmark::kMillisecond);
BENCHMARK(ParseOnly)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  CTimeCollector times;
  if (!RunBenchmarks(&argc, argv, times)) return 1;
  const double merged = times.Find("ParseAndMerge").Real;
  const double parsed = times.Find("ParseOnly").Real;
  if (parsed > 0) std::printf("\nparse and merge / parse alone: %.2f\n", merged / parsed);
  return 0;
}
