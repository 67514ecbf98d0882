#pragma once
// Shadow-tour settings of cameras that record a manual movement and replay it. The core
// stores them, exchanges them as XML and hands them to the drivers.
//
// XML: a "ShadowTour" element holding one "SingleSettings", then one "EachSettings" per
// shadow tour in ascending number. Reading consumes the children it reads.

#include <cstdint>
#include <map>

class CStructuredElement;

struct SShadowTourSingleSettings {
  bool ShadowTourEnable = false;
  int32_t ResumeTime = 0;
  int32_t MaxRecordTime = 0;

  // Write appends a "SingleSettings" element to `parent`. Read takes the first child of that
  // name (any case) of `parent`, reads the attributes it has and removes the child; without
  // such a child nothing changes.
  void ReadXml(CStructuredElement& parent, bool write);
};

struct SShadowTourEachSettings {
  bool Enable = false;
  int32_t PeriodType = 0;
  int32_t RecordedTime = 0;

  // As SShadowTourSingleSettings, for "EachSettings"; an absent "PeriodType" reads 0.
  void ReadXml(CStructuredElement& parent, bool write);
};

struct SShadowTourInfo {
  // Copied with the record, never exchanged.
  bool Flag = true;
  SShadowTourSingleSettings SingleSettings;
  // By shadow-tour number, counted from 1.
  std::map<int32_t, SShadowTourEachSettings> EachSettings;

  // Write appends a "ShadowTour" element. Read takes the "ShadowTour" element itself and
  // empties it: the "EachSettings" children become the entries 1, 2, 3 ... in document
  // order, and any other child is dropped without an entry.
  void ReadXml(CStructuredElement& element, bool write);
};
