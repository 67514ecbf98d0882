/*
 * Looks up the English text of a result code in a fixed table and copies it, cut to fit, into the
 * caller's buffer.
 */
#include "core/metadata/library/MetaErrorText.h"

#include <algorithm>
#include <cstring>

namespace {

struct SMetaErrorText {
  int32_t Code;
  const char* Text;
};

// The entries are not in numerical order, so the search has to go through them one by one. Each
// code occurs once, but a text may serve several codes, as with -1029 and -2209, so the text does
// not identify the code.
constexpr SMetaErrorText kTexts[] = {
    {1, "No error."},
    {1000, "End of record."},
    {1001, "Now pausing."},
    {-1001, "Invalid parameters."},
    {-1002, "No buffer."},
    {-1003, "Cannot open index."},
    {-1004, "Cannot open data."},
    {-1005, "Winsock error."},
    {-1006, "Timeout."},
    {-1007, "File not found."},
    {-1008, "File not opend."},
    {-1009, "Cannot synchronize."},
    {-1010, "0byte received."},
    {-1011, "Invalid command."},
    {-1012, "HTTP error 404."},
    {-1013, "Not initialized."},
    {-1014, "Logfile open error."},
    {-1015, "Disk full error."},
    {-1016, "Write error."},
    {-1017, "Not enough disk space."},
    {-1018, "File size check error."},
    {-1019, "File rotating error."},
    {-1020, "Mkdir error."},
    {-1021, "Unknown host name."},
    {-1022, "Already started."},
    {-1023, "Thread error."},
    {-1024, "Fail starting error."},
    {-1025, "Service unavailable."},
    {-1026, "HTTP error."},
    {-1027, "Unexpected data."},
    {-1028, "No data."},
    {-1029, "memory allocation error."},
    {-1030, "Read error."},
    {-1031, "Seek error."},
    {-1032, "Invalid figure."},
    {-1033, "Lower limit value is bigger than Upper."},
    {-1034, "Unsupported DMO major version."},
    {-1035, "Unsupported DSO major version."},
    {-1036, "Both DMO filter and DSO filter exist."},
    {-1037, "Inactive filter precedes active one."},
    {-1038, "Duplicated filter ID."},
    {-1039, "Unknown logic value."},
    {-1040, "Invalid node value."},
    {-1041, "Unattended/Removed fileters are in the Sequencial package."},
    {-2001, "No filter setting."},
    {-2101, "Null input."},
    {-2201, "Null input."},
    {-2102, "Unknown event."},
    {-2202, "Unknown event."},
    {-2203, "Over input error."},
    {-2204, "Over node error."},
    {-2205, "Collision error."},
    {-2206, "Wrong data."},
    {-2207, "Unknown algorithm."},
    {-2208, "No filter."},
    {-2209, "memory allocation error."},
};

}  // namespace

int32_t GetMetaDataErrorMessage(int32_t code, char* buffer, size_t size) {
  // A size of 0 must be turned away here, since size - 1 below would wrap round to a huge length.
  if (buffer == nullptr || size == 0) return 0;
  // Stays in place for a code that the table lacks, such as 0.
  const char* text = "Unknown error code.";
  for (const SMetaErrorText& entry : kTexts) {
    if (entry.Code == code) {
      text = entry.Text;
      break;
    }
  }
  // One byte is kept for the terminator. With a size of 6, "Timeout." is cut to "Timeo" and 5 is
  // returned: the length copied, not the length of the full text.
  const size_t length = std::min(std::strlen(text), size - 1);
  std::memcpy(buffer, text, length);
  buffer[length] = '\0';
  return static_cast<int32_t>(length);
}
