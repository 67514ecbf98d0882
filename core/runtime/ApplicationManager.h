#pragma once
// The application's identity (product family, application, version, operating-system
// text), which the core interface sets when the application initialises the core. It forms
// the banner of the core's log file and the User-Agent value of every HTTP client of the
// core ("User-Agent: " + GetIdentity() + "\r\n").
//
// One instance per process, created by the first ApplicationManagerInit counter (every unit
// that includes this header holds one) and deleted by the last. Getters and setters may be
// called from any thread.

#include <vector>

#include "core/runtime/CheckedMutex.h"
#include "core/runtime/StdStr.h"
// Held ahead of this counter, so that the routers and the text table come first.
#include "core/runtime/LogRouter.h"

class CApplicationManager {
 public:
  CApplicationManager() = default;
  CApplicationManager(const CApplicationManager&) = delete;
  CApplicationManager& operator=(const CApplicationManager&) = delete;
  virtual ~CApplicationManager() = default;

  // The process's instance; null before start-up and after exit.
  static CApplicationManager* GetInstance();

  CStdStr GetFamily() const;
  CStdStr GetApplication() const;
  CStdStr GetVersion() const;
  CStdStr GetOsText() const;
  // Base folder of recordings downloaded from a camera's memory; empty: the current folder.
  CStdStr GetDataFolder() const;

  // Each takes a text (never a string-resource id); null gives an empty member.
  void SetFamily(const char* family);
  void SetApplication(const char* application);
  void SetVersion(const char* version);
  void SetOsText(const char* osText);

  // "Family=\"...\", Application=\"...\", Version=\"...\", OS=\"...\", PcName=\"...\",
  // IpAddress=\"...\"", the last two from this PC's host name and its local addresses other
  // than 127.0.0.1, joined by ",".
  CStdStr GetIdentity() const;

 private:
  mutable CCheckedMutex m_Mutex{"CApplicationManager::m_Mutex"};
  CStdStr m_Family;
  CStdStr m_Application;
  CStdStr m_Version;
  CStdStr m_OsText;
  bool m_ConnectionMarker = false;  // nothing sets it; kept for the identity's form
  CStdStr m_DataFolder;

  friend CStdStr BuildIdentityText(const CApplicationManager&, const CStdStr&,
                                   const std::vector<CStdStr>&);
};

// The identity text of the manager with the given host name and local addresses
// (GetIdentity passes the current ones): the addresses other than "127.0.0.1" joined by ","
// in list order, and ", 3rdPartyConnection=true" at the end when the connection marker is
// set.
CStdStr BuildIdentityText(const CApplicationManager& manager, const CStdStr& hostName,
                          const std::vector<CStdStr>& addresses);

// Use counter of the application manager: the first one constructed creates the instance,
// the last one destroyed deletes it. Its state is plain zero-initialised data, so it works
// whatever the order in which the units are initialised.
class ApplicationManagerInit {
 public:
  ApplicationManagerInit();
  ~ApplicationManagerInit();
  ApplicationManagerInit(const ApplicationManagerInit&) = delete;
  ApplicationManagerInit& operator=(const ApplicationManagerInit&) = delete;
};

static ApplicationManagerInit s_ApplicationManagerInit;
