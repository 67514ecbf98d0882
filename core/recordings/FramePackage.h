#pragma once
// One frame as a recording file stores it, cut into the parts of a device frame: versions 0
// and 1 hold the info record and the data back to back; version 2 a start-of-frame block
// and tagged elements (info, data, camera position, object boxes, any other part).

#include <cstdint>

#include "core/runtime/DataArray.h"
#include "core/runtime/MultiArray.h"
#include "core/runtime/StdStr.h"
#include "core/runtime/TaggedDataArray.h"

struct SRecordingMedia;

struct SFramePackage {
  // Every kept element in file order, with its tag; the data part has 8 spare bytes behind it
  // for the decoders.
  CMultiArray<CTaggedDataArray> Parts;
  // The info record's bytes (also among the parts).
  CDataArray Info;
  uint32_t DataLength = 0;
  // Bytes of the elements other than info and data, with their 6-byte headers.
  int64_t OtherBytes = 0;
  // An element claimed a negative length: it and every element after it were left out.
  bool Broken = false;
};

// Cuts a received package. False with the reason in `error` (the "CraftStoreData: " texts)
// when it is no frame: short, without its start-of-frame record, its info or data element,
// or with a data length that differs from the info record's.
bool ParseFramePackage(const CDataArray& bytes, int32_t version, const SRecordingMedia& media, SFramePackage& frame,
                       CStdStr& error);
