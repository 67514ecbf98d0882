#pragma once
// The rules every self-describing device (camera, microphone, I/O box) applies to the
// replies of its discovery requests and to its cache files. The devices send the requests
// and keep their own flags; these only judge the data. Any thread.

#include "core/runtime/DataArray.h"
#include "core/runtime/StdStr.h"

// The discovery requests: path and command description.
inline constexpr const char* kModelVersionInquiryPath = "/command/inquiry.cgi?inq=system";
inline constexpr const char* kModelVersionInquiry = "ModelVersion Inquiry";
inline constexpr const char* kConfigInfoInquiryPath = "/ConfigInfo.txt";
inline constexpr const char* kConfigInfoInquiry = "ConfigInfo Inquiry";
inline constexpr const char* kLimitationInquiryPath = "/limitation.xml";
inline constexpr const char* kLimitationInquiry = "Limitation Inquiry";
inline constexpr const char* kBitmapInquiryPath = "/appearance.bmp";
inline constexpr const char* kBitmapInquiry = "Bitmap Inquiry";

// Logged at level Error for a picture that is no bitmap, from the camera or a cache file.
inline constexpr const char* kInvalidBitmapText = "OnReceived: Invalid single shot Bitmap image data received";

// The cache files of a model, named by its type name.
inline constexpr const char* kDescriptionCacheExtension = ".conf";
inline constexpr const char* kLimitationCacheExtension = ".limitation";
inline constexpr const char* kBitmapCacheExtension = ".bmp";

// The model and version reply: the body must hold the exact bytes "ModelName=" and
// "&SoftVersion=" (case counts here, unlike in the reads), and both values must be
// non-empty. False leaves the outputs empty.
bool ReadModelVersionReply(const CDataArray& body, CStdStr& model, CStdStr& version);

enum class EGenericBitmap {
  None,     // empty: the camera has no picture
  Invalid,  // shorter than 4 bytes or not starting with "BM"
  Valid,
};
EGenericBitmap CheckGenericBitmap(const CDataArray& data);

// A description whose "&GenericCameraVersion=" is present is applied only when the value
// scans as "%d.%d" with major number 1.
bool IsSupportedGenericVersion(const CStdStr& version);

// The reply body or file as one text: its bytes up to the first zero byte.
CStdStr GenericText(const CDataArray& data);
