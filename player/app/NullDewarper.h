#pragma once
// The pass-through dewarper: frames are drawn as they are.

#include "player/app/export/Dewarper.h"

class NullDewarper : public Dewarper {
 public:
  bool SetInputSize(const RECT&) override { return true; }
  bool SetOutputSize(const RECT&) override { return true; }
  bool MoveView(int, int, int, int*, int*, int*) override { return true; }
  bool SetZoom(int) override { return true; }
  bool Initialize(const SDewarpPreset&, int) override { return true; }
  // Hands the source back and reports that nothing was dewarped.
  bool Dewarp(const uint8_t* source, const uint8_t** output, int*, int*, RECT*) override {
    *output = source;
    return false;
  }
  bool ResetView() override { return true; }
  bool SelectView(int) override { return true; }
};
