// The alarm-buffer downloader's readers of what a camera's FTP server sends: the directory
// and file listings, the control connection's replies and the passive-mode reply. Input: a
// mode byte (0 directories, 1 files, 2 replies, 3 passive port), then the server's bytes.

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/runtime/DataArray.h"
#include "core/storage/FtpJqmDownloader.h"
#include "tools/fuzz/FuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > CFtpJqmDownloader::kListingLimit) return 0;
  const CDataArray bytes(data + 1, static_cast<int32_t>(size - 1));
  CFtpJqmDownloader downloader(nullptr);
  switch (data[0] % 4) {
    case 0: {
      std::vector<CStdStr> directories;
      const bool taken = downloader.ParseDirectoryList(bytes, directories);
      if (taken) Check(!directories.empty());
      for (const CStdStr& directory : directories) Check(!directory.empty() && directory.back() == '/');
      break;
    }
    case 1:
      downloader.ParseFileList(bytes, "123456_1234");
      break;
    case 2: {
      std::vector<int32_t> codes;
      std::vector<CStdStr> messages;
      const int32_t count = downloader.ParseReplies(bytes, codes, messages);
      Check(count >= 0 && codes.size() == messages.size());
      break;
    }
    default:
      CFtpJqmDownloader::ParsePassivePort(bytes);
      break;
  }
  return 0;
}
