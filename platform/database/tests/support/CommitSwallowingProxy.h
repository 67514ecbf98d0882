#pragma once
// Test support: a proxy between a connection and the PostgreSQL server, on a socket of its own
// ("<folder>/.s.PGSQL.5432"). It forwards both ways until told to lose the server's answer to a
// COMMIT in one of the ways a server or a network loses it, to answer as a server that is still
// starting up, or to hang up in the middle of the client's work.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class CCommitSwallowingProxy {
 public:
  CCommitSwallowingProxy(const std::string& serverSocket, const std::string& folder);
  ~CCommitSwallowingProxy();
  CCommitSwallowingProxy(const CCommitSwallowingProxy&) = delete;
  CCommitSwallowingProxy& operator=(const CCommitSwallowingProxy&) = delete;

  bool IsReady() const { return m_Ready; }
  // The server socket a connection string ("host=<folder> port=<port> user=... dbname=...")
  // names, for the proxy to forward to.
  static std::string ServerSocketOf(const std::string& connection);
  // The same connection string, reaching its database through this proxy.
  std::string Through(const std::string& connection) const;
  // The server's answer to the next COMMIT is swallowed and both ends hung up, as a server
  // that dies just after it committed would.
  void SwallowNextCommit() { m_Armed = true; }
  // The same for each of the next count COMMITs, and after each the next new connection is
  // turned away: the client cannot ask at once what became of its transaction.
  void SwallowCommits(int32_t count) { m_ToSwallow = count; }
  // The next COMMIT is held back and the client hung up on; the server's end stays open, so
  // its transaction stays open until the proxy ends, as a server that dies before it commits
  // would leave it.
  void HoldNextCommit() { m_Holding = true; }
  // The next COMMIT is held back and the client hung up on; the COMMIT reaches the server only
  // once the next question about a transaction's status has been answered (while it was still
  // open): the client's answer is lost while the server is still at its commit.
  void HoldNextCommitUntilAsked() { m_HoldingUntilAsked = true; }
  // New connections are turned away, as by a server that is down.
  void SetRefusing(bool refusing) { m_Refusing = refusing; }
  // Each of the next count new connections is answered as a server that is still starting
  // up answers it (FATAL 57P03) and closed.
  void AnswerAsStarting(int32_t count) { m_Starting = count; }
  // The next statement whose text holds the given text never reaches the server: both ends
  // are hung up on, and the next new connection is turned away, as when the server goes for a
  // moment in the middle of the client's work.
  void HangUpAt(const std::string& text);
  int32_t Swallowed() const { return m_Swallowed; }
  // New connections so far, those turned away included.
  int32_t Connections() const { return m_Connections; }

 private:
  int ConnectToServer() const;
  void Serve();

  std::string m_ServerSocket;
  std::string m_Folder;
  std::string m_Path;
  int m_Listener = -1;
  bool m_Ready = false;
  std::atomic<bool> m_Stop{false};
  std::atomic<bool> m_Armed{false};
  std::atomic<int32_t> m_ToSwallow{0};
  std::atomic<bool> m_RefuseNext{false};
  std::atomic<bool> m_Holding{false};
  std::atomic<bool> m_HoldingUntilAsked{false};
  std::atomic<bool> m_Refusing{false};
  std::vector<int> m_Held;  // server ends of connections whose COMMIT was held back
  // A held COMMIT that goes to its server when the next status question passes.
  int m_WaitingServer = -1;
  std::string m_WaitingCommit;
  int m_AskedAt = -1;  // the server end that the question went to
  std::atomic<int32_t> m_Swallowed{0};
  std::atomic<int32_t> m_Starting{0};
  std::atomic<int32_t> m_Connections{0};
  std::mutex m_HangUpMutex;
  std::string m_HangUpAt;  // under m_HangUpMutex; empty: none
  std::thread m_Thread;
};
