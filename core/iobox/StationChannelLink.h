#pragma once
// What a station camera tells the I/O box of its own station: a new channel, and a new
// picture size (the box rescales its activity areas). The station's I/O box implements it;
// the camera finds the box by name among the I/O manager's local devices and checks that it
// is the same station (type, server and port) before it casts.

#include <cstdint>

class IStationChannelLink {
 public:
  virtual ~IStationChannelLink() = default;
  virtual void SetChannel(int32_t channel) = 0;
  // True when the areas were rescaled.
  virtual bool SetActivityArea(int32_t oldWidth, int32_t oldHeight, int32_t newWidth, int32_t newHeight) = 0;
};
