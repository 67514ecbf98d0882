#pragma once
// The maker's resolution filter, as its camera plug-ins link it: narrows a model's video
// codec entries to the image sizes the camera can deliver under its capture size,
// image-stabiliser (Stedra) setting and largest image size.
//
// One filtering: Initialize with the model name, SetFilterItemCriteria for each criterion,
// then GetFilteredResolutionList on a freshly built list. Initialize forgets the criteria of
// the filtering before, so nothing carries over from one filtering to the next. An object is
// not locked: its owner serialises the calls of one filtering.

#include <memory>
#include <string>
#include <vector>

struct SLibDVideoCodecInfo;

#define RESOLUTION_FILTER_EXPORT __attribute__((visibility("default")))

class RESOLUTION_FILTER_EXPORT CResolutionFilterFacade {
 public:
  CResolutionFilterFacade();
  ~CResolutionFilterFacade();
  CResolutionFilterFacade(const CResolutionFilterFacade&) = delete;
  CResolutionFilterFacade& operator=(const CResolutionFilterFacade&) = delete;

  void Initialize(const std::string& modelName);
  // Items: "VideoCapSizeFilter" and "ImageMaxSizeFilter" with "width,height", whose image
  // sizes wider or taller than that go (a value that is not two positive numbers sets no
  // limit); "StedraFilter" with "on" or "off", which narrows nothing here. Other items are
  // ignored; an item set twice keeps the later value.
  void SetFilterItemCriteria(const std::string& item, const std::string& value);
  // Removes, in place, the image sizes the criteria rule out. A codec keeps its entry and
  // its other lists even when no image size is left.
  void GetFilteredResolutionList(std::vector<SLibDVideoCodecInfo>& codecs);

 private:
  struct SCriteria;
  std::unique_ptr<SCriteria> m_Criteria;
};
