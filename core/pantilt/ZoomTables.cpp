// The zoom lens positions of the maker's PTZ models and of a camera that describes its own
// zoom, turned into horizontal view angles and back, and the speed factor derived from them.

#include <algorithm>
#include <cstdlib>
#include <iterator>

#include "core/camera/Camera.h"
#include "core/camera/ImageInfo.h"
#include "core/pantilt/CorvellPanTilt.h"

namespace {

// Ratio (magnification x 100) and the lens positions for TV standard 0 and 1.
struct SZoomTableRow {
  // Ratio and positions both rise from row to row, and the tables here start with ratio 100 at
  // position 0. The conversions depend on that order, taking the first row for the wide end and
  // the last for the far end.
  int32_t Ratio;
  // Indexed by tvStandard. The two columns differ only beyond position 16384, in the tables of
  // types 17, 47 and 51.
  int32_t Position[2];
};

// The angles are those at ratio 100, the widest view; at another ratio the wide angle is divided
// by the magnification. 4500 at ratio 200 gives 4500 * 10000 / 200 = 225000, or 22.5 degrees in
// the 1/10000 degree unit of the results.
struct SModelTable {
  int32_t TypeCode;
  int32_t WideHorizontal;  // 1/100 degree
  int32_t WideVertical;
  const SZoomTableRow* Rows;
  size_t RowCount;

  template <size_t N>
  constexpr SModelTable(int32_t type, int32_t wide, int32_t wideVertical, const SZoomTableRow (&rows)[N])
      : TypeCode(type), WideHorizontal(wide), WideVertical(wideVertical), Rows(rows), RowCount(N) {}
};

// JQM-Q16
constexpr SZoomTableRow kType17[] = {
    {100, 0, 0},           {200, 6017, 6017},     {300, 8507, 8507},     {400, 10066, 10066},   {600, 12035, 12035},
    {700, 12637, 12637},   {800, 13156, 13156},   {900, 13567, 13567},   {1000, 13868, 13868},  {1100, 14141, 14141},
    {1200, 14442, 14442},  {1300, 14633, 14633},  {1400, 14880, 14880},  {1500, 15098, 15098},  {1600, 15290, 15290},
    {1700, 15454, 15454},  {1800, 15563, 15563},  {1900, 15728, 15728},  {2000, 15864, 15864},  {2100, 15974, 15974},
    {2200, 16083, 16083},  {2300, 16165, 16165},  {2400, 16275, 16275},  {2500, 16384, 16384},  {5000, 24064, 24192},
    {7500, 26624, 26752},  {10000, 27904, 28096}, {12500, 28672, 28864}, {15000, 29184, 29376}, {17500, 29568, 29760},
    {20000, 29824, 30016}, {22500, 30080, 30208}, {25000, 30208, 30400}, {27500, 30400, 30528}, {30000, 30464, 30656},
};
// JQM-Q19
constexpr SZoomTableRow kType24[] = {
    {100, 0, 0},           {200, 5638, 5638},     {300, 8529, 8529},     {400, 10336, 10336},   {600, 11445, 11445},
    {700, 12384, 12384},   {800, 13011, 13011},   {900, 13637, 13637},   {1000, 14119, 14119},  {1100, 14505, 14505},
    {1200, 14914, 14914},  {1300, 15179, 15179},  {1400, 15493, 15493},  {1500, 15733, 15733},  {1600, 15950, 15950},
    {1700, 16288, 16288},  {1800, 16384, 16384},  {3600, 24576, 24576},  {5400, 27264, 27264},  {7200, 28672, 28672},
    {9000, 29504, 29504},  {10800, 30016, 30016}, {12600, 30400, 30400}, {14400, 30720, 30720}, {16200, 30976, 30976},
    {18000, 31104, 31104}, {19800, 31296, 31296}, {21600, 31424, 31424},
};
// JQM-Q15
constexpr SZoomTableRow kType47[] = {
    {100, 0, 0},           {102, 256, 256},      {105, 512, 512},      {108, 768, 768},      {110, 1024, 1024},
    {113, 1280, 1280},     {116, 1536, 1536},    {119, 1792, 1792},    {123, 2048, 2048},    {126, 2304, 2304},
    {130, 2560, 2560},     {133, 2816, 2816},    {137, 3072, 3072},    {141, 3328, 3328},    {145, 3584, 3584},
    {150, 3840, 3840},     {154, 4096, 4096},    {159, 4352, 4352},    {164, 4608, 4608},    {169, 4864, 4864},
    {175, 5120, 5120},     {181, 5376, 5376},    {187, 5632, 5632},    {193, 5888, 5888},    {200, 6144, 6144},
    {207, 6400, 6400},     {215, 6656, 6656},    {222, 6912, 6912},    {231, 7168, 7168},    {240, 7424, 7424},
    {249, 7680, 7680},     {259, 7936, 7936},    {270, 8192, 8192},    {281, 8448, 8448},    {293, 8704, 8704},
    {305, 8960, 8960},     {319, 9216, 9216},    {333, 9472, 9472},    {349, 9728, 9728},    {365, 9984, 9984},
    {382, 10240, 10240},   {401, 10496, 10496},  {421, 10752, 10752},  {443, 11008, 11008},  {466, 11264, 11264},
    {491, 11520, 11520},   {518, 11776, 11776},  {547, 12032, 12032},  {578, 12288, 12288},  {611, 12544, 12544},
    {648, 12800, 12800},   {687, 13056, 13056},  {730, 13312, 13312},  {776, 13568, 13568},  {826, 13824, 13824},
    {880, 14080, 14080},   {940, 14336, 14336},  {1005, 14592, 14592}, {1076, 14848, 14848}, {1155, 15104, 15104},
    {1244, 15360, 15360},  {1346, 15616, 15616}, {1465, 15872, 15872}, {1611, 16128, 16128}, {1800, 16384, 16384},
    {21600, 31424, 30656},
};
// JQM-Q11
constexpr SZoomTableRow kType49[] = {
    {100, 0, 0},     {110, 150, 150}, {120, 225, 225}, {130, 290, 290}, {140, 356, 356},
    {150, 384, 384}, {160, 450, 450}, {170, 487, 487}, {180, 525, 525}, {190, 562, 562},
    {200, 600, 600}, {210, 637, 637}, {220, 675, 675}, {230, 703, 703}, {240, 740, 740},
    {250, 759, 759}, {260, 815, 815}, {270, 862, 862}, {280, 918, 918}, {300, 1031, 1031},
};
// JQM-Q13
constexpr SZoomTableRow kType50[] = {
    {100, 0, 0},           {200, 5984, 5984},     {300, 8524, 8524},     {400, 10018, 10018},   {500, 11042, 11042},
    {600, 11808, 11808},   {700, 12416, 12416},   {800, 12920, 12920},   {900, 13350, 13350},   {1000, 13726, 13726},
    {1100, 14062, 14062},  {1200, 14364, 14364},  {1300, 14638, 14638},  {1400, 14886, 14886},  {1500, 15112, 15112},
    {1600, 15316, 15316},  {1700, 15500, 15500},  {1800, 15662, 15662},  {1900, 15804, 15804},  {2000, 15960, 15960},
    {2100, 16034, 16034},  {2200, 16128, 16128},  {2300, 16206, 16206},  {2400, 16274, 16274},  {2500, 16332, 16332},
    {2600, 16384, 16384},  {5200, 24576, 24576},  {7800, 27264, 27264},  {10400, 28672, 28672}, {13000, 29440, 29440},
    {15600, 30016, 30016}, {18200, 30400, 30400}, {20800, 30720, 30720}, {23400, 30912, 30912}, {26000, 31104, 31104},
    {28600, 31232, 31232}, {31200, 31424, 31424},
};
// JQM-Q17
constexpr SZoomTableRow kType51[] = {
    {100, 0, 0},           {200, 5984, 5984},     {300, 8524, 8524},     {400, 10018, 10018},   {500, 11042, 11042},
    {600, 11808, 11808},   {700, 12416, 12416},   {800, 12920, 12920},   {900, 13350, 13350},   {1000, 13726, 13726},
    {1100, 14062, 14062},  {1200, 14364, 14364},  {1300, 14638, 14638},  {1400, 14886, 14886},  {1500, 15112, 15112},
    {1600, 15316, 15316},  {1700, 15500, 15500},  {1800, 15662, 15662},  {1900, 15804, 15804},  {2000, 15960, 15960},
    {2100, 16034, 16034},  {2200, 16128, 16128},  {2300, 16274, 16274},  {2400, 16275, 16275},  {2500, 16332, 16332},
    {2600, 16384, 16384},  {5200, 24064, 24192},  {7800, 26624, 26752},  {10400, 27904, 28096}, {13000, 28672, 28864},
    {15600, 29184, 29376}, {18200, 29568, 29760}, {20800, 29824, 30016}, {23400, 30080, 30208}, {26000, 30208, 30400},
    {28600, 30400, 30528}, {31200, 30464, 30656},
};
// JQM-Q12
constexpr SZoomTableRow kType58[] = {
    {100, 0, 0},           {200, 5638, 5638},     {300, 8529, 8529},     {400, 10336, 10336},   {500, 11445, 11445},
    {600, 12384, 12384},   {700, 13011, 13011},   {800, 13637, 13637},   {900, 14119, 14119},   {1000, 14505, 14505},
    {1100, 14914, 14914},  {1200, 15179, 15179},  {1300, 15493, 15493},  {1400, 15733, 15733},  {1500, 15950, 15950},
    {1600, 16119, 16119},  {1700, 16288, 16288},  {1800, 16384, 16384},  {3600, 24576, 24576},  {5400, 27264, 27264},
    {7200, 28672, 28672},  {9000, 29504, 29504},  {10800, 30016, 30016}, {12600, 30400, 30400}, {14400, 30720, 30720},
    {16200, 30976, 30976}, {18000, 31104, 31104}, {19800, 31296, 31296}, {21600, 31424, 31424},
};
// JQM-Q14
constexpr SZoomTableRow kType59[] = {
    {100, 0, 0},           {200, 5743, 5743},     {300, 8176, 8176},     {400, 9597, 9597},     {500, 10560, 10560},
    {600, 11266, 11266},   {700, 11954, 11954},   {800, 12270, 12270},   {900, 12650, 12650},   {1000, 12906, 12906},
    {1100, 13268, 13268},  {1200, 13529, 13529},  {1300, 13768, 13768},  {1400, 13988, 13988},  {1500, 14195, 14195},
    {1600, 14390, 14390},  {1700, 14576, 14576},  {1800, 14752, 14752},  {1900, 14921, 14921},  {2000, 15080, 15080},
    {2100, 15231, 15231},  {2200, 15372, 15372},  {2300, 15502, 15502},  {2400, 15622, 15622},  {2500, 15731, 15731},
    {2600, 15828, 15828},  {2700, 15916, 15916},  {2800, 15996, 15996},  {2900, 16066, 16066},  {3000, 16128, 16128},
    {3100, 16184, 16184},  {3200, 16232, 16232},  {3300, 16276, 16276},  {3400, 16317, 16317},  {3500, 16351, 16351},
    {3600, 16384, 16384},  {7200, 24576, 24576},  {10800, 27264, 27264}, {14400, 28672, 28672}, {18000, 29440, 29440},
    {21600, 30016, 30016}, {25200, 30400, 30400}, {28800, 30720, 30720}, {32400, 30912, 30912}, {36000, 31104, 31104},
    {39600, 31232, 31232}, {43200, 31424, 31424},
};

constexpr SModelTable kModels[] = {
    {17, 4500, 3375, kType17}, {24, 4800, 3600, kType24}, {47, 4800, 3600, kType47}, {49, 5580, 4330, kType49},
    {50, 5420, 4200, kType50}, {51, 4200, 3210, kType51}, {58, 4800, 3600, kType58}, {59, 5780, 4335, kType59},
};

// Has no entry in kModels: for this code the speed factor comes from m_ZoomTable, which
// SetZoomTable fills at run time.
constexpr int32_t kGenericTypeCode = 60;
// Its lens positions end at 1031, where the other models pass 30000. Position >> 8 would give only
// the indexes 0 to 4, so it has a factor table of its own.
constexpr int32_t kJqmQ11TypeCode = 49;

// Factor by position >> 8, and for the JQM-Q11 by position x 31 / 1031.
constexpr uint8_t kSpeedFactors[124] = {
    15, 15, 15, 15, 15, 14, 14, 14, 14, 14, 13, 13, 13, 13, 13, 12, 12, 12, 12, 12, 11, 11, 11, 11, 11,
    10, 10, 10, 10, 10, 9,  9,  9,  9,  8,  8,  8,  8,  7,  7,  7,  7,  6,  6,  6,  6,  5,  5,  5,  5,
    4,  4,  4,  4,  3,  3,  3,  3,  2,  2,  2,  2,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,
    1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,
    1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  0,
};
constexpr uint8_t kQ11SpeedFactors[32] = {7, 7, 7, 7, 6, 6, 6, 6, 6, 6, 5, 5, 5, 5, 5, 5,
                                          4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 3, 3, 3, 3, 3, 3};

using SRow = CCorvellPanTilt::SZoomRow;

// The standard is checked here because Column uses it as an array index unchecked. Null means an
// unknown model or a standard other than 0 and 1.
const SModelTable* FindModel(int32_t typeCode, int32_t tvStandard) {
  if (tvStandard != 0 && tvStandard != 1) return nullptr;
  for (const SModelTable& model : kModels) {
    if (model.TypeCode == typeCode) return &model;
  }
  return nullptr;
}

// Copies one standard's column into the row type of m_ZoomTable, so that built-in and run-time
// tables pass through the same two conversions.
std::vector<SRow> Column(const SModelTable& model, int32_t tvStandard) {
  std::vector<SRow> rows;
  rows.reserve(model.RowCount);
  for (size_t i = 0; i < model.RowCount; ++i) rows.push_back({model.Rows[i].Ratio, model.Rows[i].Position[tvStandard]});
  return rows;
}

// The horizontal angle (1/10000 degree) of a position; false for an empty table. Segments of
// no width are passed over, and a position that no segment holds takes the nearer end.
bool PositionToAngle(const std::vector<SRow>& rows, int64_t wide, int16_t position, int32_t& horizontal) {
  if (rows.empty()) return false;
  const SRow& first = rows.front();
  const SRow& last = rows.back();
  const SRow* end = nullptr;
  if (position <= first.Position) {
    end = &first;
  } else if (position < last.Position) {
    for (size_t i = 0; i + 1 < rows.size(); ++i) {
      const SRow& a = rows[i];
      const SRow& b = rows[i + 1];
      // Equal positions must be skipped because their difference is the divisor below. A position
      // on the border of two segments is taken by the first; both would give the same ratio.
      if (a.Position > position || position > b.Position || a.Position == b.Position) continue;
      // The ratio is interpolated, not the angle, and kept 10000 times finer so that integer
      // division loses little. For the JQM-Q11, position 75 lies between 0 (ratio 100) and 150
      // (ratio 110): 1000000 + 75 * 10 * 10000 / 150 = 1050000.
      const int64_t ratio = int64_t{a.Ratio} * 10000 +
                            int64_t{position - a.Position} * (b.Ratio - a.Ratio) * 10000 / (b.Position - a.Position);
      if (ratio == 0) continue;
      // The ratio now carries a factor of 1000000 and wide is in 1/100 degree, so 100000000 brings
      // the result to 1/10000 degree: 5580 * 100000000 / 1050000 = 531428, about 53.14 degrees.
      // The product needs 64 bits.
      horizontal = static_cast<int32_t>(wide * 100000000 / ratio);
      return true;
    }
    end = std::abs(position - first.Position) <= std::abs(position - last.Position) ? &first : &last;
  } else {
    end = &last;
  }
  // A ratio of 0 has no angle; horizontal is left untouched when false is returned.
  if (end->Ratio == 0) return false;
  horizontal = static_cast<int32_t>(wide * 10000 / end->Ratio);
  return true;
}

// The position of a horizontal angle; 0 for an empty table. As above for segments of no
// width and angles no segment holds.
int16_t AngleToPosition(const std::vector<SRow>& rows, int64_t wide, int32_t angle) {
  if (rows.empty()) return 0;
  const SRow& first = rows.front();
  const SRow& last = rows.back();
  // Divided by a row's ratio, v is that row's angle in 1/10000 degree: a wide angle of 4500 at
  // ratio 100 gives 45000000 / 100 = 450000.
  const int64_t v = wide * 10000;
  const auto at = [v](const SRow& row) { return row.Ratio != 0 ? v / row.Ratio : 0; };
  // Angles shrink as ratios grow, so the comparisons run the other way round from PositionToAngle:
  // a large angle belongs to the first row, a small one to the last.
  if (angle >= at(first)) return static_cast<int16_t>(first.Position);
  if (angle <= at(last)) return static_cast<int16_t>(last.Position);
  for (size_t i = 0; i + 1 < rows.size(); ++i) {
    const SRow& a = rows[i];
    const SRow& b = rows[i + 1];
    // Equal ratios and an angle of 0 are passed over because both would be divisors of 0 below.
    if (at(b) > angle || angle > at(a) || a.Ratio == b.Ratio || angle == 0) continue;
    // The wanted ratio is v / angle; the formula finds its place on the line from a to b and
    // divides by angle last to keep precision. The example of PositionToAngle turned round:
    // (55800000 - 100 * 531428) * 150 / 10 / 531428 = 75, added to position 0 of row a.
    return static_cast<int16_t>(a.Position + (v - int64_t{a.Ratio} * angle) * (b.Position - a.Position) /
                                                 (b.Ratio - a.Ratio) / angle);
  }
  const int64_t toFirst = std::llabs(angle - at(first));
  const int64_t toLast = std::llabs(angle - at(last));
  return static_cast<int16_t>(toFirst <= toLast ? first.Position : last.Position);
}

}  // namespace

// The position is cut to 16 bits before the lookup, so 40000 becomes -25536 and takes the wide
// end. The outputs are written only when true is returned.
bool CCorvellPanTilt::ZoomPositionToViewAngle(int32_t position, int32_t& horizontal, int32_t& vertical,
                                              int32_t tvStandard, int32_t typeCode) {
  const SModelTable* model = FindModel(typeCode, tvStandard);
  if (model == nullptr) return false;
  int32_t angle = 0;
  if (!PositionToAngle(Column(*model, tvStandard), model->WideHorizontal, static_cast<int16_t>(position), angle))
    return false;
  horizontal = angle;
  // Keeps the proportion of the two wide angles: type 17 at its wide end gives 450000 * 3375 /
  // 4500 = 337500. The product can pass the int32_t range, as 558000 * 4330 does for type 49.
  vertical = static_cast<int32_t>(int64_t{angle} * model->WideVertical / model->WideHorizontal);
  return true;
}

// The 0 for an unknown model or standard is also the wide-end position of the built-in tables, so
// the result alone does not tell the two apart.
int16_t CCorvellPanTilt::ViewAngleToZoomPosition(int32_t angle, int32_t tvStandard, int32_t typeCode) {
  const SModelTable* model = FindModel(typeCode, tvStandard);
  if (model == nullptr) return 0;
  return AngleToPosition(Column(*model, tvStandard), model->WideHorizontal, angle);
}

// Works like ZoomPositionToViewAngle, but on the table and wide angles held in the object. The
// lock covers the whole lookup because PositionToAngle walks m_ZoomTable by reference, and
// SetZoomTable rebuilds it under the same lock.
bool CCorvellPanTilt::ZoomPositionToViewAngleByTable(int32_t position, int32_t& horizontal, int32_t& vertical) {
  CSimpleLockGuard guard(m_HeadLock);
  const int32_t wide = m_Limits[eWideHorizontalAngle];
  int32_t angle = 0;
  if (!PositionToAngle(m_ZoomTable, wide, static_cast<int16_t>(position), angle)) return false;
  horizontal = angle;
  // A wide angle of 0 cannot be a divisor; horizontal is then 0, vertical keeps the caller's value
  // and the result is still true.
  if (wide != 0) vertical = static_cast<int32_t>(int64_t{angle} * m_Limits[eWideVerticalAngle] / wide);
  return true;
}

int16_t CCorvellPanTilt::ViewAngleToZoomPositionByTable(int32_t angle) {
  CSimpleLockGuard guard(m_HeadLock);
  return AngleToPosition(m_ZoomTable, m_Limits[eWideHorizontalAngle], angle);
}

void CCorvellPanTilt::SetZoomTable(const std::vector<int32_t>& optical, const std::vector<int32_t>& digital) {
  CSimpleLockGuard guard(m_HeadLock);
  BuildZoomTable(optical, digital, m_ZoomTable);
}

// Takes no lock itself; SetZoomTable holds m_HeadLock around the call. If either list is empty the
// table stays as it was, since that test comes before clear.
void CCorvellPanTilt::BuildZoomTable(const std::vector<int32_t>& optical, const std::vector<int32_t>& digital,
                                     std::vector<SZoomRow>& table) {
  if (optical.empty() || digital.empty()) return;
  table.clear();
  for (size_t k = 0; k < optical.size(); ++k) table.push_back({static_cast<int32_t>(100 * (k + 1)), optical[k]});
  // Optical entry k stands for magnification k + 1, and the digital steps multiply the full
  // optical one. Three optical entries 0, 8000, 16384 get the ratios 100, 200 and 300, and digital
  // entry k gets 300 * (k + 1).
  const auto step = static_cast<int32_t>(100 * optical.size());
  for (size_t k = 0; k < digital.size(); ++k) {
    // A digital entry at the last optical position would add a segment of no width. The index
    // still counts on: of 16384 and 24576 the first is dropped and the second gets ratio 600.
    if (digital[k] == optical.back()) continue;
    table.push_back({static_cast<int32_t>(step * static_cast<int32_t>(k + 1)), digital[k]});
  }
}

// Turns the current view angle back into a lens position, which picks the factor. The factor falls
// as the lens zooms in, from 15 at the wide end, or from 7 for the JQM-Q11.
int32_t CCorvellPanTilt::GetZoomSpeedFactor() {
  SCameraPosition current;
  int32_t tvStandard = 0;
  int32_t typeCode = 0;
  if (CCamera* camera = GetCamera()) camera->GetCurrentCameraPosition(current);
  GetCameraModel(tvStandard, typeCode);
  // The lookup in m_ZoomTable takes m_HeadLock itself. An unknown type code gives position 0 and
  // so the factor 15.
  const int32_t position = typeCode == kGenericTypeCode
                               ? ViewAngleToZoomPositionByTable(current.HorizontalView)
                               : ViewAngleToZoomPosition(current.HorizontalView, tvStandard, typeCode);
  // Positions beyond a table (32768 and more read as negative) take its nearer end.
  if (typeCode == kJqmQ11TypeCode) {
    // Position 600 gives 600 * 31 / 1031 = 18 and factor 4. The multiplication must come first, as
    // 31 / 1031 alone is 0.
    const int32_t index = std::clamp(position * 31 / 1031, 0, static_cast<int32_t>(std::size(kQ11SpeedFactors)) - 1);
    return kQ11SpeedFactors[index];
  }
  // Position 16384 gives index 64 and factor 1. A negative position stays negative in the shift,
  // and clamp raises it to 0.
  const int32_t index = std::clamp(static_cast<int32_t>(static_cast<int16_t>(position)) >> 8, 0,
                                   static_cast<int32_t>(std::size(kSpeedFactors)) - 1);
  return kSpeedFactors[index];
}
