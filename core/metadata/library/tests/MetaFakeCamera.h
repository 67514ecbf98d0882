#pragma once
// A metadata camera on 127.0.0.1 for the tests of the metadata library and cameras: each
// connection hands its request to a handler, which answers on it (a CGI reply, or a stream
// of binary frames in multipart parts).

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/metadata/library/tests/MetaTestFrames.h"
#include "platform/net/Socket.h"
#include "platform/net/SocketAddress.h"
#include "platform/os/Event.h"

// A frame with one moving object, numbered as its milliseconds.
inline std::string Frame(uint32_t id, uint16_t width = 0, uint16_t height = 0, bool endMark = true) {
  const Bytes frame = MetaFrame(1700000000, static_cast<int32_t>(id), {{id, 10, 10, 20, 20}}, width, height, endMark);
  return std::string(frame.begin(), frame.end());
}

inline std::string Part(const std::string& body, uint32_t stamp, const char* camTime = "2026-12-14 Mon 10:20:30",
                 int64_t announced = -1) {
  return "\r\n--myboundary\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
         std::to_string(announced < 0 ? static_cast<int64_t>(body.size()) : announced) + "\r\nCamTim: " + camTime +
         "\r\nTimStamp: " + std::to_string(stamp) + "\r\n\r\n" + body;
}

inline constexpr char kStreamHead[] = "HTTP/1.0 200 OK\r\nContent-Type: multipart/x-mixed-replace;boundary=myboundary\r\n";

inline std::string CgiReply(const std::string& body) {
  return "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// A camera on 127.0.0.1: each connection (on a thread of its own) hands its request to the
// handler, which answers on it; the connection then stays until the client closes it or
// the camera ends.
class CFakeCamera {
 public:
  class CConnection {
   public:
    CConnection(net::CSocket socket, os::CEvent* quit) : m_Socket(std::move(socket)), m_Quit(quit) {}
    bool Send(const std::string& bytes) {
      size_t sent = 0;
      return m_Socket.Send(bytes.data(), bytes.size(), Wait(), &sent) == net::ESocketEnd::Done;
    }
    // Sends a part every 20 ms until the client goes or the camera ends.
    void StreamUntilClosed(uint32_t firstStamp) {
      Send(kStreamHead);
      for (uint32_t stamp = firstStamp;; ++stamp) {
        if (!Send(Part(Frame(stamp), stamp))) return;
        net::SSocketWait wait = Wait();
        wait.TimeoutMs = 20;
        if (m_Socket.WaitReadable(wait) != net::ESocketEnd::Timeout) return;
      }
    }
    // Until the client closes or the camera ends.
    void Hold() { m_Socket.WaitReadable(Wait()); }
    net::SSocketWait Wait() {
      net::SSocketWait wait;
      wait.Stop = m_Quit;
      return wait;
    }
    net::CSocket m_Socket;

   private:
    os::CEvent* m_Quit;
  };
  using Handler = std::function<void(const std::string& request, size_t number, CConnection& connection)>;

  explicit CFakeCamera(Handler handler) : m_Handler(std::move(handler)) {
    net::SSocketAddress local;
    net::MakeSocketAddress("127.0.0.1", 0, local);
    EXPECT_TRUE(m_Listener.CreateStream() && m_Listener.Bind(local) && m_Listener.Listen(32));
    m_Listener.GetLocalAddress(local);
    m_Port = local.Port;
    m_Thread = std::thread([this] { Run(); });
  }
  ~CFakeCamera() {
    m_Quit.Set();
    m_Thread.join();
    for (std::thread& thread : m_Connections) thread.join();
  }
  uint16_t Port() const { return m_Port; }

  std::vector<std::string> Requests() {
    std::lock_guard<std::mutex> guard(m_Lock);
    return m_Requests;
  }
  // Waits (10 s at the most) until the count of requests is reached.
  bool WaitForRequests(size_t count) {
    std::unique_lock<std::mutex> lock(m_Lock);
    return m_Changed.wait_for(lock, std::chrono::seconds(10), [&] { return m_Requests.size() >= count; });
  }

 private:
  void Run() {
    for (;;) {
      net::CSocket accepted;
      net::SSocketWait wait;
      wait.Stop = &m_Quit;
      if (m_Listener.Accept(accepted, nullptr, wait) != net::ESocketEnd::Done) return;
      m_Connections.emplace_back([this, socket = std::make_shared<net::CSocket>(std::move(accepted))]() mutable {
        CConnection connection(std::move(*socket), &m_Quit);
        Serve(connection);
      });
    }
  }
  void Serve(CConnection& connection) {
    std::string request;
    char buffer[4096];
    size_t received = 0;
    while (request.find("\r\n\r\n") == std::string::npos) {
      if (connection.m_Socket.Receive(buffer, sizeof(buffer), connection.Wait(), &received) !=
              net::ESocketEnd::Done ||
          received == 0) {
        break;
      }
      request.append(buffer, received);
    }
    size_t number = 0;
    {
      std::lock_guard<std::mutex> guard(m_Lock);
      m_Requests.push_back(request);
      number = m_Requests.size();
    }
    m_Changed.notify_all();
    m_Handler(request, number, connection);
    connection.m_Socket.Shutdown(net::EShutdown::Send);
    while (connection.m_Socket.Receive(buffer, sizeof(buffer), connection.Wait(), &received) ==
               net::ESocketEnd::Done &&
           received > 0) {
    }
  }

  Handler m_Handler;
  net::CSocket m_Listener;
  uint16_t m_Port = 0;
  os::CEvent m_Quit{os::EResetPolicy::Manual};
  std::mutex m_Lock;
  std::condition_variable m_Changed;
  std::vector<std::string> m_Requests;
  std::vector<std::thread> m_Connections;  // of the accepting thread until it ends
  std::thread m_Thread;
};
