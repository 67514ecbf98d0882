/*
 * Turns an index file's text into a recording name, a time span and lists of movie and audio
 * files, with a strict, a lenient and a header-only reader. The file is first split into lines,
 * whose first six have fixed meanings by position. From the camfn line on, the two list readers
 * keep a section that only moves forward and decides whether a line names a movie or an audio
 * file. A name must pass the confinement check before a path is built from it; a refused one
 * leaves a text instead of a record. These readers append to the contents they are given and never
 * clear them, so callers pass fresh ones.
 */
#include "player/engine/QlvIndexFormat.h"

#include <string_view>

#include "core/runtime/TextRoutines.h"
#include "core/runtime/TextSplit.h"
#include "platform/os/Error.h"
#include "platform/os/File.h"
#include "player/engine/PlayerTextRoutines.h"

namespace {

constexpr const char* kWhiteSpace = " \t\r\n\v\f";

// Index files are read as text: CR LF and a bare LF both end a line, which excludes them.
bool ReadLines(const CStdStr& path, std::vector<CStdStr>& lines) {
  os::CFile file;
  if (!file.Open(path, os::kGenericRead, os::kFileShareRead | os::kFileShareWrite,
                 os::ECreationDisposition::OpenExisting))
    return false;
  std::string text;
  char buffer[4096];
  uint32_t got = 0;
  while (file.Read(buffer, sizeof buffer, &got) && got > 0) text.append(buffer, got);
  size_t start = 0;
  // A line break at the very end adds no empty line, and an empty file gives none at all.
  // "a\r\n\r\nb" gives "a", "" and "b".
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    const bool last = end == std::string::npos;
    if (last) end = text.size();
    size_t stop = end;
    // A carriage return goes only together with its line feed; one that ends the file stays in the
    // last line and is left to Trim.
    if (!last && stop > start && text[stop - 1] == '\r') --stop;
    // Names reach the player in its 8-bit code page.
    lines.push_back(ConvertUtf8ToAnsi(CStdStr(text.data() + start, stop - start)));
    start = end + 1;
  }
  return true;
}

CStdStr Trim(const std::string& text) {
  const size_t first = text.find_first_not_of(kWhiteSpace);
  if (first == std::string::npos) return CStdStr();
  const size_t last = text.find_last_not_of(kWhiteSpace);
  return CStdStr(text.data() + first, last - first + 1);
}

std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  // Passing a C string cuts the line at a zero byte, so no field can contain one. A whole line
  // used as a name still can, and IsConfinedName refuses it.
  SplitToStrings(line.c_str(), ":", fields);
  return fields;
}

// Tells a key line from a file that happens to have the key's name: "audfn" without a colon, met
// among the movies, is a movie name.
bool ColonAfterFirst(const std::string& line) {
  const size_t colon = line.find(':');
  return colon != std::string::npos && colon >= 1;
}

// Read as atol does; out-of-range values stick at the 32-bit limits.
int32_t DecimalOfSecondField(const std::string& line) {
  const std::vector<std::string> fields = Fields(line);
  int64_t value = 0;
  if (fields.size() >= 2) ScanDecimalNumber(fields[1], value);
  return static_cast<int32_t>(value);
}

// Takes the line number counted from 1; the seconds and microseconds of each time stand on lines
// of their own.
void SetTimeField(SQlvIndexContents& contents, int lineNumber, int32_t value) {
  switch (lineNumber) {
    case 3: contents.begin.Seconds = value; break;
    case 4: contents.begin.Microseconds = value; break;
    case 5: contents.end.Seconds = value; break;
    case 6: contents.end.Microseconds = value; break;
    default: break;
  }
}

SFileInformationLite MakeRecord(const std::vector<SFileInformationLite>& list, const CStdStr& name,
                                const CStdStr& path, int32_t type) {
  SFileInformationLite record;
  // Taken before the caller appends the record, so index and position agree. Names that are
  // refused or not found use up no index: with the second of three movies missing, the others get
  // 0 and 1.
  record.index = static_cast<int32_t>(list.size());
  record.name = name;
  record.path = path;
  record.type = type;
  return record;
}

enum class ESection { BeforeMovies, Movies, Audio };

}  // namespace

CStdStr CQlvIndexFormat::RemoveIndent(const CStdStr& text) {
  // Exactly six are dropped: a name behind seven spaces keeps one, and a name behind five keeps
  // them all. Spaces that belong to the name itself survive this way.
  if (text.compare(0, 6, "      ") == 0) return CStdStr(text.data() + 6, text.size() - 6);
  return text;
}

bool CQlvIndexFormat::IsConfinedName(const CStdStr& name) {
  // The explicit length 3 keeps the zero byte in the set; as a plain C string the set would end
  // before it.
  if (name.find_first_of(std::string_view("/\\\0", 3)) != std::string::npos) return false;
  // Compared without outer white space because FindFile and the lenient reader also use the
  // trimmed form: " .. " would otherwise pass here and become ".." later.
  const CStdStr trimmed = Trim(name);
  return trimmed != "." && trimmed != "..";
}

CStdStr CQlvIndexFormat::RefusalText(const CStdStr& indexPath, const CStdStr& name) {
  return CStdStr("The index file \"" + indexPath + "\" names the file \"" + name +
                 "\" outside its data folder; the file is not played.");
}

CStdStr CQlvIndexFormat::FolderOf(const CStdStr& path) {
  // Both kinds of separator count, whatever the platform. "/rec/idx/a.qlx" gives "/rec/idx", and
  // applied again "/rec".
  const size_t slash = path.find_last_of("/\\");
  if (slash == std::string::npos) return CStdStr();
  return CStdStr(path.data(), slash);
}

bool CQlvIndexFormat::FindFile(CStdStr& folder, CStdStr& name) {
  const auto readable = [](const CStdStr& path) {
    os::CFile file;
    return file.Open(path, os::kGenericRead, os::kFileShareRead | os::kFileShareWrite,
                     os::ECreationDisposition::OpenExisting);
  };
  // The name as written is tried first, since a file name may really begin or end with a space.
  // The folder must come with its closing separator, as the two are simply joined. When neither
  // form opens, both arguments keep their values.
  CStdStr path(folder + name);
  if (readable(path)) {
    folder = path;
    return true;
  }
  const CStdStr trimmed = Trim(name);
  path = CStdStr(folder + trimmed);
  if (readable(path)) {
    folder = path;
    name = trimmed;
    return true;
  }
  return false;
}

int CQlvIndexFormat::ReadStrict(const CStdStr& indexPath, SQlvIndexContents& contents) {
  std::vector<CStdStr> lines;
  if (!ReadLines(indexPath, lines)) {
    // Uses the error left by the failed open, so no other system call may come between the two.
    contents.failure = CStdStr("it cannot be opened (" + os::GetErrorText(os::GetLastError()) + ")");
    return 1;
  }
  // The data folder lies beside the folder of the index file: "/rec/idx/a.qlx" looks for movies in
  // "/rec/data/cam/".
  const CStdStr root = FolderOf(FolderOf(indexPath));
  const CStdStr movieFolder(root + "/data/cam/");
  const CStdStr audioFolder(root + "/data/aud/");
  static const char* const kKeys[] = {"recnm", "camnm", "stltm", "smstm", "etltm", "emstm", "camfn"};

  int moviesMissing = 0;
  CStdStr firstMissing;
  const auto addFile = [&](const CStdStr& name, bool movie) {
    if (name.empty()) return;
    if (!IsConfinedName(name)) {
      contents.refusedNames.push_back(RefusalText(indexPath, name));
      return;
    }
    CStdStr found(movie ? movieFolder : audioFolder);
    CStdStr recorded(name);
    if (!FindFile(found, recorded)) {
      // Missing movies are counted, and the first is remembered for the failure text; the record
      // list alone could not tell "none named" from "none found". A missing audio file is passed
      // over silently, as a recording may play without sound.
      if (movie && moviesMissing++ == 0) firstMissing = name;
      return;
    }
    auto& list = movie ? contents.movies : contents.audios;
    list.push_back(MakeRecord(list, recorded, found, movie ? QLV_FILE_MOVIE : QLV_FILE_AUDIO));
  };

  ESection section = ESection::BeforeMovies;
  int lineNumber = 0;
  for (const CStdStr& line : lines) {
    ++lineNumber;
    const size_t colon = line.find(':');
    if (lineNumber <= 7) {
      // The key must match exactly, without spaces before it or before the colon. A line with no
      // colon yields an empty key, which matches none.
      const std::string key = colon == std::string::npos ? std::string() : line.substr(0, colon);
      if (key != kKeys[lineNumber - 1]) {
        contents.failure.Format("line %d does not begin with \"%s:\"", lineNumber, kKeys[lineNumber - 1]);
        return 1;
      }
      // Everything after the first colon belongs to the name, so "recnm:Gate 2:north" keeps its
      // second colon.
      if (lineNumber == 1) contents.recordingName = CStdStr(line.data() + colon + 1, line.size() - colon - 1);
      if (lineNumber >= 3 && lineNumber <= 6) SetTimeField(contents, lineNumber, DecimalOfSecondField(line));
      if (lineNumber < 7) continue;
    }
    const std::vector<std::string> fields = Fields(line);
    switch (section) {
      case ESection::BeforeMovies:
        if (fields.empty() || fields[0] != "camfn" || !ColonAfterFirst(line)) break;
        section = ESection::Movies;
        if (fields.size() >= 2) addFile(fields[1], true);
        break;
      case ESection::Movies:
        if (!fields.empty() && fields[0] == "audfn" && ColonAfterFirst(line)) {
          section = ESection::Audio;
          contents.hasAudioLine = true;
          if (fields.size() >= 2) addFile(fields[1], false);
        } else if (!fields.empty()) {
          // A movie line counts up to its first colon, so "      m2:x" names "m2"; without a colon
          // the whole line is the name.
          addFile(RemoveIndent(colon == std::string::npos ? line : CStdStr(fields[0].c_str())), true);
        }
        break;
      case ESection::Audio:
        // Audio lines are taken whole, colons included. Nothing leads out of this section, so a
        // later key line would be read as a name too.
        if (!line.empty()) addFile(RemoveIndent(line), false);
        break;
    }
  }
  if (lineNumber < 7) {
    // The count of lines read is also the zero-based index of the first absent key: after four
    // lines it is kKeys[4], "etltm".
    contents.failure.Format("it ends before its \"%s:\" line", kKeys[lineNumber]);
    return 1;
  }
  // Only the line itself is required; it may name nothing, and the audio list then stays empty.
  if (!contents.hasAudioLine) {
    contents.failure = "it has no \"audfn:\" line";
    return 1;
  }
  if (contents.movies.empty()) {
    // Told in the platform's own spelling of the folder.
    const CStdStr shownFolder(root + "/data/cam");
    if (moviesMissing == 0) {
      contents.failure = "it names no movie file";
    } else if (moviesMissing == 1) {
      contents.failure = CStdStr("its movie file \"" + firstMissing + "\" is not in \"" + shownFolder + "\"");
    } else {
      contents.failure = CStdStr("none of its " + std::to_string(moviesMissing) + " movie files (\"" + firstMissing +
                                 "\" the first) is in \"" + shownFolder + "\"");
    }
    return 1;
  }
  return 0;
}

int CQlvIndexFormat::ReadLenient(const CStdStr& indexPath, SQlvIndexContents& contents) {
  std::vector<CStdStr> lines;
  if (!ReadLines(indexPath, lines)) return 1;
  const CStdStr folder = FolderOf(indexPath);

  const auto addFile = [&](const CStdStr& name, bool movie) {
    if (name.empty()) return;
    if (!IsConfinedName(name)) {
      contents.refusedNames.push_back(RefusalText(indexPath, name));
      return;
    }
    auto& list = movie ? contents.movies : contents.audios;
    // Built without looking at the disk, so a record here does not prove that its file exists;
    // whoever opens it has to cope with a missing one.
    const CStdStr path(folder + (movie ? "/../data/cam/" : "/../data/aud/") + name);
    list.push_back(MakeRecord(list, name, path, movie ? QLV_FILE_MOVIE : QLV_FILE_AUDIO));
  };

  ESection section = ESection::BeforeMovies;
  int lineNumber = 0;
  for (const CStdStr& line : lines) {
    ++lineNumber;
    // The keys of these lines are not checked, and the first two lines are passed over. The camfn
    // line may come anywhere after them; without one the lists stay empty and the result is still
    // 0.
    if (lineNumber <= 6) {
      if (lineNumber >= 3) SetTimeField(contents, lineNumber, DecimalOfSecondField(line));
      continue;
    }
    const std::vector<std::string> fields = Fields(line);
    // Trimming lets "  camfn :" count as the key, which the strict reader refuses.
    const CStdStr first = fields.empty() ? CStdStr() : Trim(fields[0]);
    const CStdStr second = fields.size() >= 2 ? Trim(fields[1]) : CStdStr();
    switch (section) {
      case ESection::BeforeMovies:
        if (first != "camfn" || !ColonAfterFirst(line)) break;
        section = ESection::Movies;
        addFile(second, true);
        break;
      case ESection::Movies:
        if (first == "audfn" && ColonAfterFirst(line)) {
          section = ESection::Audio;
          contents.hasAudioLine = true;
          addFile(second, false);
        } else {
          addFile(line.find(':') == std::string::npos ? Trim(line) : first, true);
        }
        break;
      case ESection::Audio:
        // A blank line becomes an empty name here, which addFile drops.
        addFile(Trim(line), false);
        break;
    }
  }
  return 0;
}

bool CQlvIndexFormat::ReadHeader(const CStdStr& indexPath, SQlvIndexHeader& header) {
  std::vector<CStdStr> lines;
  if (!ReadLines(indexPath, lines)) return false;
  // Goes by position alone: the third line supplies the start seconds whatever its key says.
  // Fields whose lines are absent keep the values the caller passed in.
  for (size_t i = 0; i < lines.size() && i < 6; ++i) {
    const CStdStr line = Trim(lines[i]);
    const std::vector<std::string> fields = Fields(line);
    const CStdStr value = fields.size() >= 2 ? CStdStr(fields[1].c_str()) : CStdStr();
    int64_t number = 0;
    // The first two lines hold names, so only the four after them are scanned as numbers.
    if (i >= 2) ScanDecimalNumber(value, number);
    switch (i) {
      case 0: header.recordingName = value; break;
      case 1: header.cameraName = value; break;
      case 2: header.startSeconds = static_cast<int32_t>(number); break;
      case 3: header.startMicroseconds = static_cast<int32_t>(number); break;
      case 4: header.endSeconds = static_cast<int32_t>(number); break;
      default: header.endMicroseconds = static_cast<int32_t>(number); break;
    }
  }
  return true;
}
