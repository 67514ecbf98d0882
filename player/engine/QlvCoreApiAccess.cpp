/*
 * Turns the engine's media calls into calls of the core's movie-file, audio-file, camera and
 * device classes. A call with a media kind mostly goes through OnKind, which picks the class at
 * run time; loading and reading a time range choose for themselves, and the audio format questions
 * read the device directly. The two decoder adapters take a frame in steps: fetch it, look at its
 * header, decode it and, for a movie, paint the privacy masks over the picture. Results are the
 * core's codes, cut down to 1 or 0 where the engine asks yes or no.
 */
#include "player/engine/QlvCoreApiAccess.h"

#include <cctype>
#include <cstring>
#include <type_traits>
#include <vector>

#include "core/api/ObvCoreApiAudioFile.h"
#include "core/api/ObvCoreApiCamera.h"
#include "core/api/ObvCoreApiDecoderAudio.h"
#include "core/api/ObvCoreApiDecoderMovie.h"
#include "core/api/ObvCoreApiDevice.h"
#include "core/api/ObvCoreApiMovieFile.h"
#include "core/api/ObvCoreDecompressInfo.h"
#include "core/api/ObvCoreFrameInfo.h"
#include "core/api/ObvCoreGeometry.h"
#include "core/api/ObvCoreReturnCodes.h"
#include "core/api/ObvCoreUtility.h"
#include "core/camera/AudioDevice.h"
#include "core/device/DeviceCategory.h"
#include "core/runtime/DeviceId.h"
#include "core/runtime/UseLock.h"

namespace {

// Values of SObvCorePolygon::Kind that are compared or set here; a mask of another kind than the
// blur passes through unchanged.
constexpr uint8_t kMaskBlur = 1;
constexpr uint8_t kMaskMosaicAveraged = 3;
constexpr uint8_t kMaskSolidFill = 4;
// The colour the core's own stamping gives a picture hidden whole.
constexpr uint32_t kWholePictureColour = 0xFF;

// A blur without a usable radius would leave what it covers plain to see: it becomes one
// block of the area's average colour.
void HideWithoutBlurRadius(SObvCorePolygon& mask) {
  // Only the low byte counts as the radius: 0x105 gives 5 and stays a blur, while 0x100 gives 0
  // and 0x13 gives 19, so both become the mosaic.
  const uint32_t radius = mask.Value & 0xFF;
  if (mask.Kind != kMaskBlur || (radius >= 1 && radius <= 18)) return;
  mask.Kind = kMaskMosaicAveraged;
  mask.Value = 0;
}

// The movie and audio file calls of the core interface have the same shape; `call` gets
// the class of the kind asked for.
template <typename Call>
int OnKind(EQlvMediaKind kind, Call&& call) {
  // The type_identity object carries just the class into the lambda, which reads it back as
  // decltype(api)::type and calls its static functions. The lambda is compiled for both classes,
  // so a function called this way must exist in both.
  if (kind == EQlvMediaKind::Movie) return call(std::type_identity<CObvCoreApiMovieFile>{});
  return call(std::type_identity<CObvCoreApiAudioFile>{});
}

// Tests the last four characters in either letter case: "x.AUD" is audio, "x.aud.bak" is not, and
// neither is a null path or one shorter than four.
bool IsAudioPath(const char* path) {
  const size_t length = path ? std::strlen(path) : 0;
  if (length < 4) return false;
  const char* extension = path + length - 4;
  // The casts keep the bytes of a UTF-8 name above 0x7F from reaching tolower as negative numbers,
  // which it does not accept.
  return extension[0] == '.' && std::tolower(static_cast<unsigned char>(extension[1])) == 'a' &&
         std::tolower(static_cast<unsigned char>(extension[2])) == 'u' &&
         std::tolower(static_cast<unsigned char>(extension[3])) == 'd';
}

// The audio format questions have no call of the movie or audio file interface: they go to
// the file microphone itself, as the device family of the interface would.
template <typename Read>
int ReadAudioDevice(const SObvCoreExtendedId& id, int* value, Read&& read) {
  if (value == nullptr) return OBV_ERR_APP_PARAM_ERROR;
  // Taken before the device is looked up and held until the return, so the lookup and the read
  // both happen within it.
  CObvCoreUseLock useLock(id);
  CDevice* device = CObvCoreUtility::GetDevice(id, true, false, true);
  if (device == nullptr) return OBV_ERR_DEVICE_MANAGER_DEVICE_NOT_EXIST;
  // The category and the class must both fit; if either does not, the caller gets the category
  // error and *value stays as it was.
  auto* audio = device->GetCategory() == eDeviceCategoryAudio ? dynamic_cast<CAudioDevice*>(device) : nullptr;
  if (audio == nullptr) return OBV_ERR_DEVICE_MANAGER_INVALID_DEVICE_CATEGORY;
  *value = read(*audio);
  return OBV_OK;
}

// Works on the last fetch: GetCurrentFrame fills the picture, header and position, and
// DecodeImage, GetFrameType and the masks then use them without being told the frame. A fetch
// therefore has to come before those calls.
class CCoreMovieDecoder final : public IQlvMovieDecoder {
 public:
  CCoreMovieDecoder() : m_Decoder(std::make_unique<CObvCoreApiDecoderMovie>()) {}
  // The compressed buffer is released here with delete[], so whatever puts one into the record
  // must allocate it with new[].
  ~CCoreMovieDecoder() override { delete[] m_Picture.CompressedData; }

  SObvCoreDecompressInfo* GetPicture() override { return &m_Picture; }
  void ResetPictureCodec() override { m_Picture.Codec = 8; }
  bool HasBitmap() override { return m_Picture.BitmapBits != nullptr; }
  int GetPictureRotation() override { return m_Picture.Rotation; }

  int GetCurrentFrame(const SObvCoreExtendedId& id, int wanted, SObvCoreTime* time, int* frameIndex) override {
    // Starts at -1 so that a fetch which writes no index is reported as having found no frame.
    int32_t found = -1;
    bool hasPosition = false;
    bool hasObjects = false;
    m_Objects.clear();
    const int32_t result = m_Decoder->GetCurrentFrame(id, m_Picture, wanted, time, m_FrameInfo, found, hasPosition,
                                                      hasObjects, m_Position, m_Objects);
    // A fetch without a frame keeps the flag of the frame before, because DecodeImage and HasMasks
    // may still be asked about that one.
    if (found != -1) m_HasPosition = hasPosition;
    *frameIndex = found;
    return result;
  }

  int GetFrameType() override { return m_FrameInfo.FrameType; }

  int DecodeImage(const SObvCoreExtendedId& id) override {
    const int32_t result = m_Decoder->DecodeImage(m_Picture);
    // A failed decode leaves the last picture to be shown again: it gets the masks too.
    const std::vector<SObvCorePolygon> masks = Masks(id);
    // Painting needs a bitmap, which may be missing when nothing has been decoded yet. Its outcome
    // does not change the result, which remains that of the decode alone.
    if (!masks.empty() && m_Picture.BitmapBits != nullptr) m_Decoder->ApplyMaskToDib(m_Picture, masks, nullptr);
    return result;
  }

  // Builds the list in the way DecodeImage does, so the answer matches what would be painted on
  // the frame under the same mask settings.
  bool HasMasks(const SObvCoreExtendedId& id) override { return !Masks(id).empty(); }

  int RotateImage(int degrees) override { return m_Decoder->RotateImage(m_Picture, degrees); }

  void Cleanup() override {
    // The decoder that worked on the picture must clean it up before it is replaced; the other
    // order would hand the picture to a decoder that never saw it.
    m_Decoder->CleanupSObvCoreDecompressInfo(m_Picture);
    // The cleanup takes the decoder's context with it; a fresh decoder keeps the object usable.
    m_Decoder = std::make_unique<CObvCoreApiDecoderMovie>();
  }

 private:
  // Gives the masks for the last frame read: one rectangle over everything when the position is
  // missing and the recording asks for that, else the core's snapshot for the frame's size and
  // position.
  std::vector<SObvCorePolygon> Masks(const SObvCoreExtendedId& id) {
    std::vector<SObvCorePolygon> masks;
    const int32_t width = m_FrameInfo.Width;
    const int32_t height = m_FrameInfo.Height;
    // Where the camera stood is unknown: the masks cannot be placed, so the recording's
    // setting hides the whole picture (a recording without masks has nothing to hide).
    if (!m_HasPosition && CObvCoreApiCamera::HasMaskList(id) == 1 && CObvCoreApiCamera::GetMaskWithoutPosition(id) == 1) {
      SObvCorePolygon whole;
      whole.Kind = kMaskSolidFill;
      whole.Value = kWholePictureColour;
      // The corners run around the frame: a 640 by 480 picture gives (0,0), (640,0), (640,480) and
      // (0,480).
      whole.Points = {{0, 0}, {width, 0}, {width, height}, {0, height}};
      masks.push_back(whole);
      // Returns before the snapshot, which would place masks by a position this frame did not
      // bring.
      return masks;
    }
    CObvCoreApiCamera::GetMaskSnapshot(id, masks, SObvCoreSize(width, height), m_Position);
    // Changes the copies in this list only; the solid rectangle above needs no such step, having
    // no radius.
    for (SObvCorePolygon& mask : masks) HideWithoutBlurRadius(mask);
    return masks;
  }

  // Held by pointer because Cleanup swaps in a new decoder.
  std::unique_ptr<CObvCoreApiDecoderMovie> m_Decoder;
  SObvCoreDecompressInfo m_Picture;
  SObvCoreFrameInfo m_FrameInfo;
  // Written in place by every fetch and read by the mask snapshot.
  SObvCoreCameraPosition m_Position;
  bool m_HasPosition = false;  // of the last frame read
  std::vector<SObvCorePolygon> m_Objects;
};

// The decode calls take no frame argument: m_Decoder keeps the fetched frame between calls.
// GetAudioInfo describes its present state, so it is asked again after a decode to get the sound.
class CCoreAudioDecoder final : public IQlvAudioDecoder {
 public:
  int GetCurrentFrame(const SObvCoreExtendedId& id, int lastIndex, int* index) override {
    int32_t found = -1;
    const int32_t result = m_Decoder.GetCurrentFrame(id, lastIndex, found);
    *index = found;
    return result;
  }

  int GetAudioInfo(SQlvAudioFrame* frame) override {
    SObvCoreAudioData data;
    SObvCoreAudioFrameInfo header;
    // The caller's frame is filled whatever this returns, so the result has to be checked before
    // the fields are used.
    const int32_t result = m_Decoder.GetAudioInfo(data, header);
    frame->time = header.Time;
    // Only the codecs the output decodes pass; 0 would be taken as raw PCM (here it is MP3).
    frame->codec = data.Codec == 1 || data.Codec == 2 || data.Codec == 4 ? data.Codec : 3;
    // Only the pointer is passed on; the samples are not copied.
    frame->output = reinterpret_cast<const uint8_t*>(data.Output);
    frame->outputLength = data.OutputCount;
    return result;
  }

  int DecodeG7xx() override { return m_Decoder.DecodeG7xx(); }
  int DecodeAac() override { return m_Decoder.DecodeAac(); }

 private:
  CObvCoreApiDecoderAudio m_Decoder;
};

}  // namespace

// No media kind is given here, so the path's extension chooses the class, and whatever does not
// end in .aud is checked as a movie.
int CQlvCoreApiAccess::CheckPassword(const char* utf8Path, const char* password) {
  if (IsAudioPath(utf8Path)) return CObvCoreApiAudioFile::CheckPassword(utf8Path, password);
  return CObvCoreApiMovieFile::CheckPassword(utf8Path, password);
}

int CQlvCoreApiAccess::LoadFile(EQlvMediaKind kind, SObvCoreExtendedId* id, const char* utf8Path) {
  // The id is passed on as a reference, so a null pointer has to be turned away first.
  if (id == nullptr || utf8Path == nullptr) return OBV_ERR_APP_PARAM_ERROR;
  // OnKind does not fit here, as the two classes name their load functions differently.
  if (kind == EQlvMediaKind::Movie) return CObvCoreApiMovieFile::LoadCamFile(*id, utf8Path);
  return CObvCoreApiAudioFile::LoadAudFile(*id, utf8Path);
}

int CQlvCoreApiAccess::SetPassword(EQlvMediaKind kind, const SObvCoreExtendedId& id, const char* password) {
  return OnKind(kind, [&](auto api) { return decltype(api)::type::SetPassword(id, password); });
}

int CQlvCoreApiAccess::UnloadFile(EQlvMediaKind kind, const SObvCoreExtendedId& id) {
  return OnKind(kind, [&](auto api) { return decltype(api)::type::UnloadFile(id); });
}

// The time pointer is dereferenced unchecked, here and in the other calls that fill a time, so it
// must not be null.
int CQlvCoreApiAccess::GetStartTime(EQlvMediaKind kind, const SObvCoreExtendedId& id, SObvCoreTime* time) {
  return OnKind(kind, [&](auto api) { return decltype(api)::type::GetStartTime(id, *time); });
}

int CQlvCoreApiAccess::GetEndTime(EQlvMediaKind kind, const SObvCoreExtendedId& id, SObvCoreTime* time) {
  return OnKind(kind, [&](auto api) { return decltype(api)::type::GetEndTime(id, *time); });
}

// OBV_OK becomes 1 and every other code 0. The -1 for "cannot tell" is not used, so a caller is
// not sent to ask for the times itself.
int CQlvCoreApiAccess::WaitForTimeRange(EQlvMediaKind kind, const SObvCoreExtendedId& id, int milliseconds) {
  return OnKind(kind, [&](auto api) { return decltype(api)::type::WaitForTimeRange(id, milliseconds); }) == OBV_OK ? 1 : 0;
}

int CQlvCoreApiAccess::ReadTimeRange(EQlvMediaKind kind, const char* utf8Path, SObvCoreTime* begin, SObvCoreTime* end) {
  // Missing arguments answer 0, like a load that would fail, since an error code would fall
  // outside the interface's 1, 0 and -1.
  if (utf8Path == nullptr || begin == nullptr || end == nullptr) return 0;
  const int32_t read = kind == EQlvMediaKind::Movie ? CObvCoreApiMovieFile::ReadTimeRange(utf8Path, *begin, *end)
                                                    : CObvCoreApiAudioFile::ReadTimeRange(utf8Path, *begin, *end);
  return read == OBV_OK ? 1 : 0;
}

int CQlvCoreApiAccess::Cue(EQlvMediaKind kind, const SObvCoreExtendedId& id, const SObvCoreTime& time,
                           const SObvCoreTime& speed, bool clearBuffer) {
  return OnKind(kind, [&](auto api) { return decltype(api)::type::Cue(id, time, speed, clearBuffer); });
}

int CQlvCoreApiAccess::GetCueStatus(EQlvMediaKind kind, const SObvCoreExtendedId& id, int* status) {
  // The caller's status is always written: if the core sets none, it becomes 2.
  int32_t value = 2;
  const int result = OnKind(kind, [&](auto api) { return decltype(api)::type::GetCueStatus(id, value); });
  *status = value;
  return result;
}

int CQlvCoreApiAccess::PlayAtSpeed(EQlvMediaKind kind, const SObvCoreExtendedId& id, const SObvCoreTime& speed) {
  return OnKind(kind, [&](auto api) { return decltype(api)::type::PlayAtSpeed(id, speed); });
}

int CQlvCoreApiAccess::StepFrames(EQlvMediaKind kind, const SObvCoreExtendedId& id, int* frames) {
  return OnKind(kind, [&](auto api) { return decltype(api)::type::StepFrames(id, *frames); });
}

int CQlvCoreApiAccess::GetCurrentTime(EQlvMediaKind kind, const SObvCoreExtendedId& id, SObvCoreTime* time) {
  return OnKind(kind, [&](auto api) { return decltype(api)::type::GetCurrentTime(id, *time); });
}

int CQlvCoreApiAccess::GetCurrentFrameTime(EQlvMediaKind kind, const SObvCoreExtendedId& id, SObvCoreTime* time) {
  return OnKind(kind, [&](auto api) { return decltype(api)::type::GetCurrentFrameTime(id, *time); });
}

// The engine tests the answer for non-zero: a lookup failure must not read as "at the end".
int CQlvCoreApiAccess::IsReachedBegin(EQlvMediaKind kind, const SObvCoreExtendedId& id) {
  return OnKind(kind, [&](auto api) { return decltype(api)::type::IsReachedBegin(id); }) == OBV_OK ? 1 : 0;
}

int CQlvCoreApiAccess::IsReachedEnd(EQlvMediaKind kind, const SObvCoreExtendedId& id) {
  return OnKind(kind, [&](auto api) { return decltype(api)::type::IsReachedEnd(id); }) == OBV_OK ? 1 : 0;
}

// Takes no media kind and asks the audio class directly, so the id must be that of an audio file.
int CQlvCoreApiAccess::GetAudioPlaySpeed(const SObvCoreExtendedId& id, SObvCoreTime* speed) {
  return CObvCoreApiAudioFile::GetPlaySpeed(id, *speed);
}

int CQlvCoreApiAccess::GetTimelapseMode(const SObvCoreExtendedId& id) {
  // Only OBV_OK counts as yes; passing an error code on would look like a yes to a caller testing
  // for non-zero.
  return CObvCoreApiAudioFile::GetTimelapseMode(id) == OBV_OK ? 1 : 0;
}

int CQlvCoreApiAccess::GetDeviceType(const SObvCoreExtendedId& id, int* type) {
  // If the core writes no type the caller gets 0, so the returned result tells whether the type
  // means anything.
  int32_t value = 0;
  const int result = CObvCoreApiDevice::GetDeviceType(id, &value, true);
  *type = value;
  return result;
}

int CQlvCoreApiAccess::GetAudioCodec(const SObvCoreExtendedId& id, int* codec) {
  // The three format questions differ only in the getter they pass; ReadAudioDevice runs it while
  // its use lock is held.
  return ReadAudioDevice(id, codec, [](CAudioDevice& device) { return device.GetAudioCodec(); });
}

int CQlvCoreApiAccess::GetChannels(const SObvCoreExtendedId& id, int* channels) {
  return ReadAudioDevice(id, channels, [](CAudioDevice& device) { return device.GetChannelCount(); });
}

int CQlvCoreApiAccess::GetSampleRate(const SObvCoreExtendedId& id, int* rate) {
  return ReadAudioDevice(id, rate, [](CAudioDevice& device) { return device.GetSamplingFrequency(); });
}

// Each call makes a separate decoder owned by the caller, so the picture and header of one movie
// file do not mix with those of another.
std::unique_ptr<IQlvMovieDecoder> CQlvCoreApiAccess::CreateMovieDecoder() { return std::make_unique<CCoreMovieDecoder>(); }

std::unique_ptr<IQlvAudioDecoder> CQlvCoreApiAccess::CreateAudioDecoder() { return std::make_unique<CCoreAudioDecoder>(); }
