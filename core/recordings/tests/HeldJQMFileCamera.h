#pragma once
// A RIFF file camera whose device thread can be held in one of its chunk requests while a
// file is added: the request then ends against the new file, as it does when the thread is
// late on a busy machine.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "core/recordings/LocalJQMFileCamera.h"
#include "core/recordings/RecordingPlayback.h"

class CHeldJQMFileCamera : public CLocalJQMFileCamera {
 public:
  // Where the request is held: before it reads anything, or with its chunk read and not yet
  // handed over.
  enum class EStage { Sent, Received };

  ~CHeldJQMFileCamera() override {
    Release();
    Close(true, false);
  }

  // After `filesFirst` files added as usual, the next AddFile waits until the device thread
  // holds the given request (1 = the first one from now on) at the stage, and lets it go once
  // the file is added.
  void HoldRequest(EStage stage, int32_t number, int32_t filesFirst) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Stage = stage;
    m_Number = number;
    m_FilesFirst = filesFirst;
    m_Seen = 0;
    m_Held = false;
    m_Armed = true;
  }

  bool AddFile(const char* path, bool reset) override {
    bool armed = false;
    {
      std::unique_lock<std::mutex> lock(m_Mutex);
      armed = m_Armed && m_FilesFirst-- <= 0;
      // A guard only: the thread reaches the request on its own.
      if (armed && !m_Changed.wait_for(lock, std::chrono::seconds(60), [&] { return m_Held; }))
        ADD_FAILURE() << "the request was not made";
    }
    const bool added = CLocalJQMFileCamera::AddFile(path, reset);
    if (armed) Release();
    return added;
  }

  void OnSend(const CCommandBlock& command) override {
    CLocalJQMFileCamera::OnSend(command);
    Hold(command, EStage::Sent);
  }

  bool OnReceived(const CCommandBlock& reply, const CCommandBlock& command) override {
    const bool parsed = CLocalJQMFileCamera::OnReceived(reply, command);
    Hold(command, EStage::Received);
    return parsed;
  }

 private:
  void Hold(const CCommandBlock& command, EStage stage) {
    if (command.GetDescription() != CRecordingPlayback::kRequestFrame) return;
    std::unique_lock<std::mutex> lock(m_Mutex);
    if (!m_Armed || stage != m_Stage || ++m_Seen != m_Number) return;
    m_Held = true;
    m_Changed.notify_all();
    m_Changed.wait(lock, [&] { return !m_Armed; });
  }

  void Release() {
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Armed = false;
    m_Changed.notify_all();
  }

  std::mutex m_Mutex;
  std::condition_variable m_Changed;
  EStage m_Stage = EStage::Sent;
  int32_t m_Number = 0;
  int32_t m_FilesFirst = 0;
  int32_t m_Seen = 0;
  bool m_Held = false;
  bool m_Armed = false;
};
