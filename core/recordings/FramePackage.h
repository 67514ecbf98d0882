#pragma once
// One frame as a recording file stores it, cut into the parts of a device frame: versions 0
// and 1 hold the info record and the data back to back; version 2 a start-of-frame block
// and tagged elements (info, data, camera position, object boxes, any other part).

#include <cstdint>

#include "core/runtime/DataArray.h"
#include "core/runtime/MultiArray.h"
#include "core/runtime/StdStr.h"
#include "core/runtime/TaggedDataArray.h"

class IRecordingSource;
struct SRecordingMedia;

// Why a package is no frame; each reader words it its own way.
enum class EFramePackageFault {
  None,
  FileEnds,      // the file ends inside the package
  TooLarge,      // larger than the reader takes
  Short,         // no whole start-of-frame block (version 2) or info record (versions 0, 1)
  StartTag,      // the start-of-frame block header is not {202, 10}
  StartMagic,    // the start-of-frame record lacks its magic
  ElementTag,    // an element's header runs past the package
  ElementData,   // an element's data runs past the package
  InfoMagic,     // the info record lacks its magic
  InfoVersion,   // the info record's version bytes (or, versions 0 and 1, its size) are wrong
  NoInfoOrData,  // the info or the data element is missing
  DataLength,    // the data length differs from the info record's
};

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
  EFramePackageFault Fault = EFramePackageFault::None;
};

// Cuts a received package. False with the reason in `error` (the "CraftStoreData: " texts)
// when it is no frame: short, without its start-of-frame record, its info or data element,
// or with a data length that differs from the info record's.
bool ParseFramePackage(const CDataArray& bytes, int32_t version, const SRecordingMedia& media, SFramePackage& frame,
                       CStdStr& error);

// Reads the package that begins at `offset` of the source, as ParseFramePackage takes it:
// version 2 the start-of-frame block and the elements its total length counts, versions 0
// and 1 the info record (checked as the flow controllers check it) and its data. Nothing
// larger than `maxBytes` is read. None when read, else the fault.
EFramePackageFault ReadFramePackage(IRecordingSource& source, uint64_t offset, int32_t version,
                                    const SRecordingMedia& media, int64_t maxBytes, CDataArray& bytes);
