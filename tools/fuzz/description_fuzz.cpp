// The readers of the self-describing devices' key and value texts over arbitrary texts and
// keys: a value found is a piece of the text without "&", the two vectors of a numbered or
// size list always have the same length, and an empty value is always marked.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/drivers/description/GenericDescription.h"
#include "core/drivers/description/GenericDiscovery.h"
#include "core/runtime/TextRoutines.h"
#include "tools/fuzz/FuzzCheck.h"

namespace {

void ReadAll(const CStdStr& lower, const CStdStr& text, const char* key) {
  bool mark = false;
  CStdStr value = "old";
  const bool found = ExtractReplyValue(lower, text, key, mark, value);
  Check(found || value.empty());
  Check(value.find('&') == CStdStr::npos);
  Check(value.empty() || text.find(value) != CStdStr::npos);
  Check(mark == (found && value.empty()));

  int32_t number = 0;
  ReadNumberValue(lower, text, key, mark, number);
  bool flag = false;
  ReadFlagValue(lower, text, key, mark, flag);
  std::vector<CStdStr> list;
  if (ReadListValue(lower, text, key, mark, list)) {
    size_t length = list.empty() ? 0 : list.size() - 1;
    for (const CStdStr& piece : list) length += piece.size();
    Check(length == value.size());
  }
  SGenericRange range;
  ReadRangeValue(lower, text, key, mark, range);
  SGenericAreaRange area;
  ReadAreaRangeValue(lower, text, key, mark, area);
  SGenericSize size;
  ReadSizeValue(lower, text, key, mark, size);
  SGenericZoomRange zoom;
  ReadZoomRangeValue(lower, text, key, mark, zoom);
  for (const bool sizeForm : {false, true}) {
    std::vector<int32_t> ids{1};
    std::vector<CStdStr> texts;
    ReadNumberedListValue(lower, text, key, mark, ids, texts, sizeForm);
    Check(ids.size() == texts.size());
  }
  std::vector<int32_t> first;
  std::vector<int32_t> second;
  ReadPairTableValue(lower, text, key, mark, first, second);
  Check(first.size() == second.size() || first.size() == second.size() + 1);
}

}  // namespace

// First byte: the key's length (low 4 bits) and whether the lower-case text is made from a
// shorter text than the one read (bit 7); then the key, then the text.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 1 << 16) return 0;
  const size_t keyLength = data[0] & 15;
  if (size < 1 + keyLength) return 0;
  const std::string key(reinterpret_cast<const char*>(data + 1), keyLength);
  const CDataArray body(data + 1 + keyLength, static_cast<int32_t>(size - 1 - keyLength));
  const CStdStr text = GenericText(body);
  const CStdStr lower = ToLowerText((data[0] & 0x80) != 0 ? text.substr(0, text.size() / 2).c_str() : text.c_str());
  for (const char* fixed : {key.c_str(), "Model=", "&Revision=", "&L="}) ReadAll(lower, text, fixed);

  CStdStr model;
  CStdStr version;
  if (ReadModelVersionReply(body, model, version)) Check(!model.empty() && !version.empty());
  CheckGenericBitmap(body);
  IsSupportedGenericVersion(text);
  return 0;
}
