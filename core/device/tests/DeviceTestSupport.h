/*
 * The test device republishes protected CDevice members and hands out references to its
 * properties, so a test can set and read state directly. The port and the two framing parts each
 * hold a pointer to an atomic counter, and copies made through Duplicate or Clone share it. One
 * counter thus adds up the destruction of an original and its copies, and must outlive them all.
 */
#pragma once
// Devices and transport parts for the device tests: a device that opens its protected
// settings to the test, a TCP/IP-typed port that opens and duplicates, and HTTP framing
// parts that count their destruction.

#include <atomic>
#include <memory>

#include "core/device/Device.h"
#include "core/device/framing/HttpFlowController.h"
#include "core/device/framing/HttpPacketiser.h"
#include "core/device/ports/Port.h"

class CTestDevice : public CDevice {
 public:
  // A null name leaves the name as CDevice set it.
  explicit CTestDevice(bool quiet = false, const char* name = nullptr) : CDevice(quiet) {
    if (name != nullptr) SetName(name);
  }

  using CDevice::GetFrameRates;
  using CDevice::RecordFrameStatistics;
  using CDevice::SetAnnounceDestruction;
  using CDevice::SetDeviceMode;
  using CDevice::SetEndThreadsWait;
  using CDevice::SetErrorThreshold;
  using CDevice::SetUsageTracked;

  TListProperty<int32_t>& Type() { return m_Type; }
  TBitmapProperty<int32_t>& Category() { return m_Category; }
  TProperty<CStdStr>& Name() { return m_Name; }
  TBitmapProperty<uint32_t>& ErrorStatus() { return m_ErrorStatus; }
  TProperty<CStdStr>& TypeAlias() { return m_TypeAlias; }
  TProperty<int32_t>& PreRecDuration() { return m_PreRecDuration; }
  TProperty<bool>& SharingReadOnly() { return m_SharingReadOnly; }
  TProperty<CStdStr>& SharingFullControlPassword() { return m_SharingFullControlPassword; }
  TProperty<int32_t>& RemoteId() { return m_RemoteId; }
  TProperty<CStdStr>& GenericVersion() { return m_GenericVersion; }
  TProperty<int32_t>& LimitationRevision() { return m_LimitationRevision; }
  TProperty<int32_t>& ParameterRevision() { return m_ParameterRevision; }
  TListProperty<uint32_t>& Model() { return m_Model; }
  TListProperty<uint32_t>& PowerStatus() { return m_PowerStatus; }
  TProperty<int32_t>& ParentId() { return m_ParentId; }

  // Keeps only the latest child and does not own it; the base implementation is not called.
  void OnChildCreated(CDevice* child) override { m_CreatedChild = child; }
  CDevice* m_CreatedChild = nullptr;
};

// A port of the TCP/IP kind whose Open only sets the open flag.
class CTestPort : public CPort {
 public:
  // A null counter switches the counting off.
  explicit CTestPort(std::atomic<int>* destroyed = nullptr) : CPort(false), m_Destroyed(destroyed) {
    m_Type.InitValue(ePortTypeTcpIp);
    SetName("TCP/IP Port");
  }
  // The copy shares the counter, so destroying the original and one duplicate adds 2.
  CTestPort(const CTestPort& source) : CPort(source), m_Destroyed(source.m_Destroyed) {}
  ~CTestPort() override {
    if (m_Destroyed != nullptr) ++*m_Destroyed;
  }

  // Ignores both parameters, so opening neither waits nor fails.
  void Open(os::CEvent*, bool) override { SetOpen(true); }
  void Close() override { SetOpen(false); }
  // The duplicate is a new heap object that its receiver has to delete.
  CPort* Duplicate() override { return new CTestPort(*this); }
  TProperty<int32_t>& Retries() { return m_Retries; }

 private:
  std::atomic<int>* m_Destroyed;
};

class CCountedPacketiser : public CHttpPacketiser {
 public:
  explicit CCountedPacketiser(std::atomic<int>* destroyed) : m_Destroyed(destroyed) {}
  CCountedPacketiser(const CCountedPacketiser& other) : CHttpPacketiser(other), m_Destroyed(other.m_Destroyed) {}
  ~CCountedPacketiser() override {
    if (m_Destroyed != nullptr) ++*m_Destroyed;
  }
  // Overridden so that a clone is again of the counting type; otherwise its destruction would not
  // show in the counter.
  CPacketiser* Clone() const override { return new CCountedPacketiser(*this); }

 private:
  std::atomic<int>* m_Destroyed;
};

class CCountedFlowController : public CHttpFlowController {
 public:
  explicit CCountedFlowController(std::atomic<int>* destroyed) : m_Destroyed(destroyed) {}
  CCountedFlowController(const CCountedFlowController& other)
      : CHttpFlowController(other), m_Destroyed(other.m_Destroyed) {}
  ~CCountedFlowController() override {
    if (m_Destroyed != nullptr) ++*m_Destroyed;
  }
  // As with the packetiser, the clone keeps the counting type and the shared counter.
  CFlowController* Clone() const override { return new CCountedFlowController(*this); }

 private:
  std::atomic<int>* m_Destroyed;
};
