#pragma once
// Frames HTTP replies for the device's worker thread: by the header alone, by
// "Content-Length", by the chunked coding, by the part headers of a multipart stream
// ("Content-Length" or "FrameSize") or by boundary texts. The per-reply state lives from
// one call to the next: a reply starts with an empty buffer, or with the first call after a
// reply that ended by its counted length or by status 204; the bytes that call is given
// (those kept from the reply before) are framed at once, so a reply or part already among
// them needs no read. A reply that ended at a boundary or at its header leaves the state as
// it is, so bytes kept for the next transaction continue in the same framing.
//
// Used by one thread at a time; only the boundary and terminator lists may be replaced
// from other threads (under the object's lock).

#include <cstdint>
#include <string>

#include "core/device/framing/FlowController.h"
#include "core/device/framing/HttpFraming.h"
#include "core/runtime/SimpleLock.h"

// prefix + the RFC 2068 reason phrase of the code ("Unknown Code" for others) + suffix;
// null prefix or suffix count as empty.
CStdStr GetHttpStatusText(int32_t status, const char* prefix = nullptr,
                          const char* suffix = nullptr);

class CHttpFlowController : public CFlowController {
 public:
  explicit CHttpFlowController(bool loggingOff = false);
  // Copies the settings, the boundary list and the per-reply state; not the terminators,
  // the challenge or the error body.
  CHttpFlowController(const CHttpFlowController& other);

  CFlowController* Clone() const override;
  void GetPacket(CDataArray& packet, const CMultiArray<CDataArray>& packets,
                 int32_t* packetIndex) override;
  bool GetNumberToReceive(int32_t& number, CDataArray& received, const CDataArray& sent,
                          int32_t* packetIndex) override;
  // For a request arriving at a listener: complete unless it is a POST with a body. A
  // request starts with an empty buffer, or after a complete one (with left-over bytes).
  bool ServerGetNumberToReceive(int32_t& number, CDataArray& received, const CDataArray& sent,
                                int32_t* packetIndex) override;
  bool ClosePortAfterSession() override { return true; }

  // Frames the part header of a stream. True: decided, return result; false: go on.
  virtual bool ProcessStream(int32_t& number, const CDataArray& received, bool& result);
  // Reads the reply's "Content-Length". True: decided (a failure), return result.
  virtual bool DetermineContentLength(int32_t& number, const CDataArray& received, bool& result);

  // The number asked for while nothing decides it (negative: whatever arrives; default -1).
  int32_t GetInitialNumber() const { return m_InitialNumber; }
  void SetInitialNumber(int32_t number) { m_InitialNumber = number; }
  bool IsStream() const { return m_Stream; }
  void SetStream(bool stream) { m_Stream = stream; }
  // Ignore lengths; with no boundary texts a reply ends with its header.
  bool GetNoLengthFraming() const { return m_NoLengthFraming; }
  void SetNoLengthFraming(bool off) { m_NoLengthFraming = off; }
  // A stream part header may give the part's length as "FrameSize:".
  bool GetUseFrameSize() const { return m_UseFrameSize; }
  void SetUseFrameSize(bool use) { m_UseFrameSize = use; }
  // In a stream, a part whose header gives no length ends where the next part's delimiter
  // begins (a line break, "--" and the token of the boundary the stream declared, in the
  // form of its own boundary lines), a JPEG part already at its end marker.
  bool GetPartDelimiterFraming() const { return m_PartDelimiterFraming; }
  void SetPartDelimiterFraming(bool on) { m_PartDelimiterFraming = on; }
  // Texts that end a reply when found in its body; a terminator, when any are set, must
  // follow the boundary before it counts.
  void SetBoundaries(const CMultiArray<CDataArray>& boundaries);
  void SetTerminators(const CMultiArray<CDataArray>& terminators);

  // "WWW-Authenticate: " + the value of the last 401 reply's challenge, for a Digest answer.
  CStdStr GetChallenge() const { return m_Challenge; }
  // The body received with the last reply whose status was not 200.
  CDataArray GetErrorBody() const { return m_ErrorBody; }
  // A copy of the content bytes held: those of the last reply that ended the transaction
  // with a status other than 200 (an error page).
  CDataArray GetContent() const { return m_ErrorBody; }
  int32_t GetStatus() const { return m_Status; }
  // -1 while unknown.
  int64_t GetContentLength() const { return m_ContentLength; }
  int32_t GetBodyStart() const { return m_BodyStart; }
  bool IsComplete() const { return m_Complete; }

 protected:
  // Bytes still to read for a known length, checked against the maximum receive size.
  bool NumberForLength(int32_t& number, const CDataArray& received, int64_t length);
  // The boundary rule for replies of unknown length.
  void NumberByBoundaries(int32_t& number, const CDataArray& received);
  // Frames a chunked body; the reply is complete once its trailer is in.
  bool NumberForChunks(int32_t& number, const CDataArray& received);
  // A stream part without a length: complete once the next part's delimiter is in.
  void NumberByPartDelimiter(int32_t& number, const CDataArray& received);
  // Marks a stream part without a length for its delimiter, when that framing is on and
  // the part starts with a boundary line.
  void FrameByPartDelimiter(const uint8_t* data);
  // A part with a length: its boundary line may show the form of the stream's own.
  void LearnPartBoundary(const uint8_t* data);

  int32_t m_InitialNumber = -1;
  bool m_Stream = false;
  bool m_NoLengthFraming = false;
  bool m_UseFrameSize = false;
  bool m_PartDelimiterFraming = false;

  // Per-reply state.
  bool m_HeaderSeen = false;
  bool m_PartHeaderSeen = false;
  int32_t m_HeaderEnd = 0;
  int32_t m_PartHeaderEnd = 0;
  int32_t m_BodyStart = 0;
  int64_t m_ContentLength = -1;
  int32_t m_Status = 0;
  bool m_Complete = false;
  int64_t m_FrameSize = -1;
  bool m_Chunked = false;
  HttpFraming::SChunkScan m_ChunkScan;
  int32_t m_PartStart = 0;       // where the stream part's boundary line may begin
  std::string m_PartToken;       // of a part framed by its delimiter
  bool m_PartDelimited = false;  // the part ends at the next delimiter
  bool m_PartJpeg = false;       // a delimited part that also ends at its JPEG end marker
  HttpFraming::SJpegScan m_JpegScan;
  HttpFraming::SStreamBoundary m_StreamBoundary;  // lives as long as the stream
  CStdStr m_Challenge;
  CDataArray m_ErrorBody;

 private:
  mutable CSimpleLock m_Lock{"CHttpFlowController::m_Lock"};  // guards the two lists
  CMultiArray<CDataArray> m_Boundaries;
  CMultiArray<CDataArray> m_Terminators;
};
