#pragma once
// Plays a sound file on the loudspeaker of one of the maker's network cameras: a child of
// the camera's I/O box, which calls SendAudioFile when an audio-output pin is triggered.
// The file holds raw G.711 or G.726 audio, its extension names the codec ("g64" G.711 at
// 64 kbit/s; "g40", "g32", "g24", "g16" G.726). The device opens one HTTP POST to the
// camera without a length and streams the file as its body at the codec's rate, a chunk
// per chunk duration; when the file is sent the device ends by itself and the connection
// closes, which ends the request.
//
// Files come only from the "Audio" named folder: the path given is a file name there (or
// names that folder in full); anything else is refused.
//
// Threads: SendAudioFile runs on the I/O box's device thread, SendNextChunk on the
// output's own; they share the file being sent and its pacing under the send lock.

#include <cstdint>

#include "core/device/Device.h"
#include "core/runtime/SimpleLock.h"

class CCorvellJqmAudioOutput : public CDevice {
 public:
  explicit CCorvellJqmAudioOutput(bool quiet);
  ~CCorvellJqmAudioOutput() override;

  // CDevice::Create; then, on a TCP/IP port with HTTP framing, one connection kept for the
  // whole request, a POST without "Content-Length" and no reply awaited per command.
  void Create(CPort* port, CPacketiser* packetiser, CFlowController* flowController) override;
  // Also drops the rest of a file being sent: it would not reach the camera as a request.
  void Close(bool closeChildren, bool graceful) override;
  bool OnIdleCommand(os::CEvent* stopEvent) override { return SendNextChunk(stopEvent); }

  // Loads the file and queues the POST to the parent's camera, which opens the device.
  // Ignored while another file is being sent; refused, with a line at level 1, for an
  // unknown extension and a file that is outside the "Audio" folder, missing, unreadable
  // or empty. Nothing happens without a parent, TCP/IP ports and HTTP framing.
  void SendAudioFile(const char* path);

  // The pacing of one idle cycle. True: the chunk goes out now, and due is the time it
  // was due (now when the clock went back or the sender fell two chunks behind: it starts
  // again from now rather than catching up in a burst). False: *waitMs is how long to
  // wait until it is due.
  static bool IsChunkDue(CDateTime now, CDateTime& due, CTimeInterval duration, int32_t* waitMs);

 protected:
  // Queues the next chunk of the file as bare body bytes when it is due, and finishes the
  // device after the last one. True while it waits for the next chunk.
  virtual bool SendNextChunk(os::CEvent* stopEvent);

  // The file being sent and its pacing (send lock).
  CSimpleLock m_SendLock{"CCorvellJqmAudioOutput::m_SendLock"};
  CDataArray m_AudioData;  // empty when nothing is to be sent
  int32_t m_SendPosition = 0;
  CDateTime m_NextSendTime;  // when the current chunk was due; 0 before the first file
  int32_t m_ChunkSize = 0;
  CTimeInterval m_ChunkDuration;

 private:
  // The file of the name in the "Audio" folder, when the path's folder is none or that
  // one; false (logged) otherwise.
  bool ResolveAudioPath(const CStdStr& path, const CStdStr& folder, const CStdStr& fileName, CStdStr& resolved);
  // Points the port at the parent's camera, unless it already is.
  void TakeParentConnection(CDevice& parent);
};
