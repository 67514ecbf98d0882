/*
 * Relays bytes between PostgreSQL clients and the server's Unix socket on one thread, and breaks
 * the exchange at chosen moments. The constructor listens on the proxy's socket and starts Serve;
 * the test's thread arms faults through atomics, and the hang-up text under a mutex, and Serve
 * uses them up as connections and statements pass. The connection pairs, the held server ends and
 * the waiting COMMIT are touched by the serving thread alone until it is joined, so they need no
 * lock.
 */
#include "platform/database/tests/support/CommitSwallowingProxy.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <utility>

namespace {

// A client that gave up its connection (a statement's time-out shuts its socket) must not end
// the test program with SIGPIPE when the server's late answer is passed on.
ssize_t Send(int socketHandle, const void* data, size_t length) {
  return send(socketHandle, data, length, MSG_NOSIGNAL);
}

// What a server that is still starting up does with a new connection: it reads the start-up
// message and answers with its FATAL error.
void AnswerAsAStartingServer(int client) {
  pollfd request{client, POLLIN, 0};
  char buffer[8192];
  // A client that hung up gets no answer; one that stays silent for five seconds is sent the error
  // all the same.
  if (poll(&request, 1, 5000) > 0 && read(client, buffer, sizeof(buffer)) <= 0) return;
  std::string fields;
  for (const char* field : {"SFATAL", "VFATAL", "C57P03", "Mthe database system is starting up"}) {
    fields += field;
    fields += '\0';
  }
  fields += '\0';
  // The length counts its own four bytes but not the leading 'E', highest byte first: 58 bytes of
  // fields give 62, sent as 00 00 00 3E.
  const uint32_t length = static_cast<uint32_t>(fields.size() + 4);
  std::string message = "E";
  for (int shift = 24; shift >= 0; shift -= 8) message += static_cast<char>((length >> shift) & 0xFF);
  message += fields;
  Send(client, message.data(), message.size());
}

}  // namespace

void CCommitSwallowingProxy::HangUpAt(const std::string& text) {
  std::lock_guard<std::mutex> guard(m_HangUpMutex);
  m_HangUpAt = text;
}

std::string CCommitSwallowingProxy::ServerSocketOf(const std::string& connection) {
  // The string has to begin with "host=", whose five characters are skipped: "host=/tmp/pg
  // port=5433 user=u" gives "/tmp/pg/.s.PGSQL.5433".
  const std::string host = connection.substr(5, connection.find(' ') - 5);
  const std::string portText = connection.substr(connection.find("port=") + 5);
  return host + "/.s.PGSQL." + portText.substr(0, portText.find(' '));
}

std::string CCommitSwallowingProxy::Through(const std::string& connection) const {
  // The port must match the number in m_Path, since the client builds the socket's file name from
  // it.
  return "host=" + m_Folder + " port=5432" + connection.substr(connection.find(" user="));
}

CCommitSwallowingProxy::CCommitSwallowingProxy(const std::string& serverSocket, const std::string& folder)
    : m_ServerSocket(serverSocket), m_Folder(folder), m_Path(folder + "/.s.PGSQL.5432") {
  m_Listener = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, m_Path.c_str(), sizeof(address.sun_path) - 1);
  m_Ready =
      bind(m_Listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 && listen(m_Listener, 8) == 0;
  // Without a listening socket no thread starts, and the destructor then has nothing to join.
  if (m_Ready) m_Thread = std::thread([this] { Serve(); });
}

CCommitSwallowingProxy::~CCommitSwallowingProxy() {
  m_Stop = true;
  // Joined before the listener is closed, because Serve polls and accepts on it until it sees
  // m_Stop.
  if (m_Thread.joinable()) m_Thread.join();
  close(m_Listener);
  unlink(m_Path.c_str());
}

int CCommitSwallowingProxy::ConnectToServer() const {
  const int handle = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, m_ServerSocket.c_str(), sizeof(address.sun_path) - 1);
  if (connect(handle, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    close(handle);
    return -1;
  }
  return handle;
}

void CCommitSwallowingProxy::Serve() {
  std::vector<std::pair<int, int>> pairs;  // client, server
  while (!m_Stop) {
    // The listener is entry 0 and pair i has its client at 1 + 2i and its server at 2 + 2i, so
    // pair 1 uses entries 3 and 4.
    std::vector<pollfd> entries = {{m_Listener, POLLIN, 0}};
    for (const auto& [client, server] : pairs) {
      entries.push_back({client, POLLIN, 0});
      entries.push_back({server, POLLIN, 0});
    }
    // The 50 ms limit lets an idle proxy notice m_Stop.
    if (poll(entries.data(), entries.size(), 50) <= 0) continue;
    if (entries[0].revents & POLLIN) {
      const int client = accept(m_Listener, nullptr, nullptr);
      if (client >= 0) ++m_Connections;
      if (m_Refusing || m_RefuseNext.exchange(false)) {
        if (client >= 0) close(client);
        continue;
      }
      int32_t starting = m_Starting.load();
      // Takes one from the count without going below zero or overwriting a value set meanwhile;
      // starting keeps the count from before, so 0 means forward as usual.
      while (starting > 0 && !m_Starting.compare_exchange_weak(starting, starting - 1)) {
      }
      if (starting > 0) {
        if (client >= 0) {
          AnswerAsAStartingServer(client);
          close(client);
        }
        continue;
      }
      const int server = ConnectToServer();
      if (client >= 0 && server >= 0) {
        pairs.emplace_back(client, server);
      } else {
        if (client >= 0) close(client);
        if (server >= 0) close(server);
      }
      // A pair added just now has no entry in this round's list, so poll again before serving the
      // pairs.
      continue;
    }
    for (size_t i = 0; i < pairs.size(); ++i) {
      auto [client, server] = pairs[i];
      bool closed = false;
      char buffer[65536];
      if (entries[1 + 2 * i].revents & (POLLIN | POLLHUP)) {
        const ssize_t count = read(client, buffer, sizeof(buffer));
        const std::string text = count > 0 ? std::string(buffer, static_cast<size_t>(count)) : std::string();
        const bool commit = text.find("COMMIT") != std::string::npos;
        bool hangUp = false;
        if (!text.empty()) {
          std::lock_guard<std::mutex> guard(m_HangUpMutex);
          hangUp = !m_HangUpAt.empty() && text.find(m_HangUpAt) != std::string::npos;
          if (hangUp) m_HangUpAt.clear();
        }
        if (hangUp) {
          m_RefuseNext = true;
          close(client);
          close(server);
          pairs.erase(pairs.begin() + static_cast<std::ptrdiff_t>(i));
          // After an erase the later pairs no longer line up with their entries; they are served
          // after the next poll.
          break;
        }
        // The COMMIT is not forwarded here, and the server's end stays open, so the server sees no
        // disconnect that would end its transaction.
        if (commit && (m_Holding.exchange(false) || m_HoldingUntilAsked.load())) {
          close(client);
          if (m_HoldingUntilAsked.exchange(false)) {
            m_WaitingServer = server;
            m_WaitingCommit = text;
          } else {
            m_Held.push_back(server);
          }
          pairs.erase(pairs.begin() + static_cast<std::ptrdiff_t>(i));
          break;
        }
        closed = count <= 0 || Send(server, buffer, count) != count;
        // Remembers which connection carried the question, so that its answer can be recognised
        // below.
        if (!closed && m_WaitingServer >= 0 && text.find("txid_status") != std::string::npos) m_AskedAt = server;
        if (!closed && commit) {
          // With a count of 2, the first COMMIT sees 2 and the second sees 1, and both are
          // swallowed; the third sees 0 and passes.
          int32_t left = m_ToSwallow.load();
          while (left > 0 && !m_ToSwallow.compare_exchange_weak(left, left - 1)) {
          }
          const bool counted = left > 0;
          if (m_Armed.exchange(false) || counted) {
            // The server commits and answers; the answer never reaches the client.
            pollfd answer{server, POLLIN, 0};
            // The COMMIT has already been forwarded; waiting for the answer to arrive, for at most
            // five seconds, lets the server finish before its connection is closed.
            poll(&answer, 1, 5000);
            ++m_Swallowed;
            if (counted) m_RefuseNext = true;
            closed = true;
          }
        }
      }
      if (!closed && (entries[2 + 2 * i].revents & (POLLIN | POLLHUP))) {
        const ssize_t count = read(server, buffer, sizeof(buffer));
        closed = count <= 0 || Send(client, buffer, count) != count;
        if (!closed && server == m_AskedAt && m_WaitingServer >= 0) {
          // The question was answered while the transaction was still open; now the COMMIT it
          // asked about reaches the old session.
          if (Send(m_WaitingServer, m_WaitingCommit.data(), m_WaitingCommit.size()) < 0) m_WaitingCommit.clear();
          // Kept open, as closing it now could cut the session off before it has handled the
          // COMMIT.
          m_Held.push_back(m_WaitingServer);
          m_WaitingServer = -1;
          m_AskedAt = -1;
        }
      }
      if (closed) {
        close(client);
        close(server);
        pairs.erase(pairs.begin() + static_cast<std::ptrdiff_t>(i));
        break;
      }
    }
  }
  for (const auto& [client, server] : pairs) {
    close(client);
    close(server);
  }
  // Held sessions last until the proxy stops; closing them here lets the server drop what they
  // left open.
  for (const int server : m_Held) close(server);
  if (m_WaitingServer >= 0) close(m_WaitingServer);
}
