/*
 * Works out, from path text, which recording files an export reads and what its output files are
 * called. Files named by the caller take precedence over the numbered series, which counts on from
 * the serial in the first name. When a recording is opened, a cut copy with the same file name
 * replaces the path. A series name that cannot be formed becomes an empty string and keeps its
 * place in the list.
 */
#include "player/app/export/ExportJob.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "platform/os/File.h"

namespace {

constexpr int kMaxSerial = 999999;
// " 000001.cam": the serial starts ten characters before the end of the name.
constexpr size_t kSerialFromEnd = 10;
constexpr size_t kSerialDigits = 6;
// " DDMMYY HHMMSS T 000001.cam" behind the camera name.
constexpr size_t kNameTail = 27;

size_t FileNameStart(const std::string& path) {
  const size_t separator = path.find_last_of("/\\");
  return separator == std::string::npos ? 0 : separator + 1;
}

// Zero counts as one digit, which a series starting at serial 000000 needs.
int DecimalDigits(int n) {
  int digits = 1;
  while (n >= 10) {
    n /= 10;
    ++digits;
  }
  return digits;
}

}  // namespace

std::string FileNamePart(const std::string& path) { return path.substr(FileNameStart(path)); }

std::string MakeSeriesFileName(const std::string& firstPath, int number, bool movie) {
  // At least one character must stand before the serial: "000001.cam" is refused, " 000001.cam" is
  // accepted.
  if (firstPath.size() - FileNameStart(firstPath) < kSerialFromEnd + 1) return {};
  const std::string serialText = firstPath.substr(firstPath.size() - kSerialFromEnd, kSerialDigits);
  // Checked before std::stoi, which throws on text without a number.
  if (!std::all_of(serialText.begin(), serialText.end(), [](char c) { return c >= '0' && c <= '9'; })) return {};
  // Added in 64 bits, as a large number plus the serial could overflow int before the range check.
  // Number 1 gives the first serial itself.
  const int64_t n = int64_t{std::stoi(serialText)} + number - 1;
  if (number < 1 || n > kMaxSerial) return {};
  const int value = static_cast<int>(n);
  // Only the digits that change are replaced; the zeros of the padding before them stay.
  const size_t cut = static_cast<size_t>(DecimalDigits(value)) + 4;
  // The first file's own spelling of the extension: names are case-sensitive here.
  std::string extension = movie ? ".cam" : ".aud";
  const std::string given = firstPath.substr(firstPath.size() - 4);
  if (std::equal(given.begin(), given.end(), extension.begin(),
                 [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; })) {
    extension = given;
  }
  char tail[32];
  std::snprintf(tail, sizeof tail, "%d%s", value, extension.c_str());
  // For "Gate 000009.cam" and number 2 the value is 10 and the cut 2 + 4, so "09.cam" gives way to
  // "10.cam". The value is never below the first serial, so no old digit is left behind.
  return firstPath.substr(0, firstPath.size() - cut) + tail;
}

std::vector<std::string> NumberedSeriesFiles(const std::string& firstPath, int count, bool movie) {
  std::vector<std::string> files;
  for (int number = 1; number <= count; ++number) {
    // A single file keeps its path unexamined, so a renamed recording without a serial can still
    // be exported.
    files.push_back(count == 1 ? firstPath : MakeSeriesFileName(firstPath, number, movie));
  }
  return files;
}

std::vector<std::string> MovieSeriesFiles(const SAviConvertParams& params) {
  if (!params.MovieFiles.empty()) return params.MovieFiles;
  return NumberedSeriesFiles(params.MoviePath, params.MovieFileCount, true);
}

std::vector<std::string> AudioSeriesFiles(const SAviConvertParams& params) {
  if (!params.AudioFiles.empty()) return params.AudioFiles;
  return NumberedSeriesFiles(params.AudioPath, params.AudioFileCount, false);
}

std::string MakeNumberedOutputName(const std::string& outputPath, int& counter) {
  ++counter;
  const size_t dot = outputPath.find_last_of('.');
  // A dot in a folder name is no extension: in "/a.b/clip" the dot is at 2 and the name starts at
  // 5.
  const bool hasExtension = dot != std::string::npos && dot >= FileNameStart(outputPath);
  const std::string stem = hasExtension ? outputPath.substr(0, dot) : outputPath;
  const std::string extension = hasExtension ? outputPath.substr(dot) : std::string();
  char number[16];
  std::snprintf(number, sizeof number, "_%02d", counter);
  return stem + number + extension;
}

std::string WavOutputName(const std::string& outputPath) {
  std::string name = outputPath;
  if (name.size() >= 3 && name.compare(name.size() - 3, 3, "avi") == 0) name.replace(name.size() - 3, 3, "wav");
  return name;
}

std::string PreferredRecordingPath(const std::string& path, const std::vector<std::string>& rangeCopies) {
  const std::string name = FileNamePart(path);
  for (const std::string& copy : rangeCopies) {
    if (FileNamePart(copy) == name) return copy;
  }
  return path;
}

bool OpenPreferringTempCopy(const std::string& path, const std::vector<std::string>& rangeCopies, os::CFile& file) {
  // Sharing for writing admits a file that is still open elsewhere for recording.
  return file.Open(PreferredRecordingPath(path, rangeCopies), os::kGenericRead, os::kFileShareRead | os::kFileShareWrite,
                   os::ECreationDisposition::OpenExisting);
}

std::string GetCameraNameFromFileName(const std::string& firstMoviePath) {
  std::string name = FileNamePart(firstMoviePath);
  if (name.size() > 259) name.resize(259);
  if (name.size() >= kNameTail) {
    const std::string reversed(name.rbegin(), name.rend());
    const auto separatedBy = [&](char c) {
      // Counted from the end, 3 is the dot and 10, 12, 19 and 26 are the separators before the
      // serial, the letter, the time and the date. All four must be the same character; the digits
      // themselves are not checked.
      return reversed[10] == c && reversed[12] == c && reversed[19] == c && reversed[26] == c;
    };
    if (reversed[3] == '.' && (separatedBy(' ') || separatedBy('_'))) return name.substr(0, name.size() - kNameTail);
  }
  return " Unknown Camera ";
}
