/*
 * Checks the arguments, then mirrors a picture in place or shrinks it into a second buffer. The
 * three public functions start with CheckPicture, so the pixel loops rely on a non-null buffer,
 * positive sizes and rows that fit the stride. The shrinking path turns each axis into spans of
 * weighted source pixels, then sums rows before columns. No state outlives a call.
 */
#include "platform/imaging/Imaging.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace imaging {

namespace {

int CheckPicture(const uint8_t* bits, int stride, int width, int height, int pixelBytes) {
  if (!bits) return kStatusNullPointer;
  if (pixelBytes != 1 && pixelBytes != 3 && pixelBytes != 4) return kStatusBadChannels;
  // The product is formed in 64 bits, since a width of 0x40000001 with 4 bytes would wrap to 4 in
  // an int and pass. Zero and negative strides fail here too, because the product is positive by
  // then.
  if (width <= 0 || height <= 0 || stride < int64_t{width} * pixelBytes) return kStatusBadSize;
  return kStatusOk;
}

template <int N>
void SwapPixels(uint8_t* a, uint8_t* b) {
  uint8_t t[N];
  std::memcpy(t, a, N);
  std::memcpy(a, b, N);
  std::memcpy(b, t, N);
}

template <int N>
void MirrorBoth(uint8_t* bits, int stride, int width, int height) {
  // Row y trades places with row height-1-y read backwards; a middle row turns on itself.
  for (int top = 0, bottom = height - 1; top <= bottom; ++top, --bottom) {
    uint8_t* a = bits + static_cast<long>(top) * stride;
    uint8_t* b = bits + static_cast<long>(bottom) * stride + static_cast<long>(width - 1) * N;
    // In the middle row of an odd height both pointers walk the same row, so only half the width
    // is swapped. With width 5 that is 2 swaps and pixel 2 stays; going the full width would swap
    // every pair back.
    const int count = top < bottom ? width : width / 2;
    for (int x = 0; x < count; ++x, a += N, b -= N) SwapPixels<N>(a, b);
  }
}

// The source pixels one target pixel covers along one axis, with their covered fractions.
struct SSpan {
  int First = 0;
  int Count = 0;
  int WeightOffset = 0;
  double Total = 0;
};

void BuildSpans(int sourceCount, int targetCount, std::vector<SSpan>& spans,
                std::vector<double>& weights) {
  // Shrinking 3 pixels to 2 gives scale 1.5. Target 0 covers 0 to 1.5 with weights 1 and 0.5,
  // target 1 covers 1.5 to 3 with weights 0.5 and 1.
  const double scale = static_cast<double>(sourceCount) / targetCount;
  spans.resize(targetCount);
  weights.clear();
  for (int i = 0; i < targetCount; ++i) {
    const double begin = i * scale;
    const double end = std::min<double>((i + 1) * scale, sourceCount);
    SSpan& span = spans[i];
    span.First = static_cast<int>(std::floor(begin));
    span.WeightOffset = static_cast<int>(weights.size());
    for (int j = span.First; j < sourceCount && j < end; ++j) {
      const double w = std::min<double>(end, j + 1) - std::max<double>(begin, j);
      // Floating-point rounding can leave a sliver of no real width at either end of a span. First
      // moves on only while nothing is stored, so stored weight k still belongs to source pixel
      // First + k.
      if (w <= 1e-9) {
        if (span.Count == 0) ++span.First;
        continue;
      }
      weights.push_back(w);
      span.Total += w;
      ++span.Count;
    }
  }
}

}  // namespace

int MirrorHorizontalAxis(uint8_t* bits, int stride, int width, int height, int pixelBytes) {
  if (int status = CheckPicture(bits, stride, width, height, pixelBytes); status != kStatusOk) {
    return status;
  }
  const size_t rowBytes = static_cast<size_t>(width) * pixelBytes;
  std::vector<uint8_t> row(rowBytes);
  for (int top = 0, bottom = height - 1; top < bottom; ++top, --bottom) {
    uint8_t* a = bits + static_cast<long>(top) * stride;
    uint8_t* b = bits + static_cast<long>(bottom) * stride;
    std::memcpy(row.data(), a, rowBytes);
    std::memcpy(a, b, rowBytes);
    std::memcpy(b, row.data(), rowBytes);
  }
  return kStatusOk;
}

int MirrorBothAxes(uint8_t* bits, int stride, int width, int height, int pixelBytes) {
  if (int status = CheckPicture(bits, stride, width, height, pixelBytes); status != kStatusOk) {
    return status;
  }
  switch (pixelBytes) {
    case 1: MirrorBoth<1>(bits, stride, width, height); break;
    case 3: MirrorBoth<3>(bits, stride, width, height); break;
    default: MirrorBoth<4>(bits, stride, width, height); break;
  }
  return kStatusOk;
}

int ResizeSuper(const uint8_t* source, int sourceStride, int sourceWidth, int sourceHeight,
                uint8_t* target, int targetStride, int targetWidth, int targetHeight,
                int channels) {
  if (int status = CheckPicture(source, sourceStride, sourceWidth, sourceHeight, channels);
      status != kStatusOk) {
    return status;
  }
  if (int status = CheckPicture(target, targetStride, targetWidth, targetHeight, channels);
      status != kStatusOk) {
    return status;
  }
  if (targetWidth > sourceWidth || targetHeight > sourceHeight) return kStatusBadFactor;

  std::vector<SSpan> columns, rows;
  std::vector<double> columnWeights, rowWeights;
  BuildSpans(sourceWidth, targetWidth, columns, columnWeights);
  BuildSpans(sourceHeight, targetHeight, rows, rowWeights);

  const int sourceRowValues = sourceWidth * channels;
  // Holds one source-wide row, already weighted and summed vertically for the current target row.
  // The columns are then summed from it, so the source rows are not read again for each target
  // pixel.
  std::vector<double> sum(sourceRowValues);
  for (int y = 0; y < targetHeight; ++y) {
    const SSpan& rowSpan = rows[y];
    std::fill(sum.begin(), sum.end(), 0.0);
    for (int k = 0; k < rowSpan.Count; ++k) {
      const double w = rowWeights[rowSpan.WeightOffset + k];
      const uint8_t* line = source + static_cast<long>(rowSpan.First + k) * sourceStride;
      for (int v = 0; v < sourceRowValues; ++v) sum[v] += w * line[v];
    }
    uint8_t* out = target + static_cast<long>(y) * targetStride;
    for (int x = 0; x < targetWidth; ++x) {
      const SSpan& columnSpan = columns[x];
      // Dividing by the weights really stored, not by the nominal scale, keeps the mean right when
      // a sliver was dropped.
      const double area = columnSpan.Total * rowSpan.Total;
      for (int c = 0; c < channels; ++c) {
        double value = 0;
        for (int k = 0; k < columnSpan.Count; ++k) {
          value += columnWeights[columnSpan.WeightOffset + k] *
                   sum[(columnSpan.First + k) * channels + c];
        }
        // Halves round away from zero, so a mean of 30.5 becomes 31.
        const long rounded = std::lround(value / area);
        out[x * channels + c] = static_cast<uint8_t>(std::clamp<long>(rounded, 0, 255));
      }
    }
  }
  return kStatusOk;
}

}  // namespace imaging
