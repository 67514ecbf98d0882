#pragma once
// Where an engine's pictures end up: the picture control implements it. The engine thread
// hands each decoded frame over and goes on; the user-interface thread paints later.

struct SObvCoreDecompressInfo;

class IQlvPictureTarget {
 public:
  virtual ~IQlvPictureTarget() = default;
  // Engine thread. Copies the picture under the target's own short lock and queues a
  // repaint; never waits for the user-interface thread (which may itself be waiting for
  // the engine). The record is only valid during the call.
  virtual void SetPicture(const SObvCoreDecompressInfo& picture) = 0;
};
