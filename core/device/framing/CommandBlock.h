#pragma once
// One command or reply exchanged with a device's equipment. The four parts are public and
// assigned directly by the command's builder; copies share their bytes until one side
// changes them (CDataArray). What each part holds is agreed between the device that builds
// the command and the packetiser that packs it (for HTTP: Address the method and target,
// Command the header lines, Data the body).

#include <cstdint>

#include "core/runtime/DataArray.h"
#include "core/runtime/StdStr.h"

class CCommandBlock {
 public:
  CCommandBlock() = default;
  CCommandBlock(const CCommandBlock&) = default;
  CCommandBlock(CCommandBlock&&) noexcept = default;
  CCommandBlock& operator=(const CCommandBlock&) = default;
  CCommandBlock& operator=(CCommandBlock&&) noexcept = default;
  virtual ~CCommandBlock() = default;

  CDataArray GetAddress() const { return Address; }
  CDataArray GetCommand() const { return Command; }
  CDataArray GetData() const { return Data; }
  CDataArray GetInfo() const { return Info; }
  CStdStr GetDescription() const { return m_Description; }
  // Null empties the description.
  void SetDescription(const char* description) { m_Description = description; }

  // Empties the four parts (releasing their blocks) and the description.
  void Clear();
  // The sum of the four parts' lengths.
  int32_t GetTotalSize() const;

  CDataArray Address;  // where the command goes
  CDataArray Command;  // the command bytes
  CDataArray Data;     // the payload
  CDataArray Info;     // what the sender attaches for its own use

 private:
  CStdStr m_Description;  // short name used in traces and purges ("System Inquiry")
};
