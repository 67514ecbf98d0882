#include "platform/database/tests/support/PostgresServer.h"

#include "platform/os/tests/hang/PipeWatchdog.h"

#include <arpa/inet.h>
#include <libpq-fe.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

// Runs a program with its arguments (no shell); standard output and error go to output.
bool RunProgram(const std::vector<std::string>& arguments, std::string* output) {
  // Nothing may allocate between fork and exec: another thread may hold the allocator's lock,
  // which the child would wait for forever.
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) return false;
  const pid_t pid = fork();
  if (pid < 0) {
    close(pipeEnds[0]);
    close(pipeEnds[1]);
    return false;
  }
  if (pid == 0) {
    dup2(pipeEnds[1], STDOUT_FILENO);
    dup2(pipeEnds[1], STDERR_FILENO);
    close(pipeEnds[0]);
    close(pipeEnds[1]);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  close(pipeEnds[1]);
  std::string text;
  char buffer[4096];
  ssize_t count;
  while ((count = read(pipeEnds[0], buffer, sizeof(buffer))) > 0 || (count < 0 && errno == EINTR)) {
    if (count > 0) text.append(buffer, static_cast<size_t>(count));
  }
  close(pipeEnds[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (output != nullptr) *output = text;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The watchdog: a shell outside this process (its parent gone, in a session of its own) that
// reads its standard input, the read end of a pipe whose write end only this process holds.
// When this process ends, however it ends, the read comes back empty: the watchdog stops the
// server whose pid file is in the folder (the server's processes first, which may be frozen),
// and removes the folder.
constexpr char kWatchdogScript[] =
    "folder=$1\n"
    "cd / || exit 1\n"
    "trap '' HUP INT TERM PIPE\n"
    "read -r _\n"
    "server=$(head -n 1 \"$folder/data/postmaster.pid\" 2>/dev/null)\n"
    "case \"$server\" in ''|*[!0-9]*) server= ;; esac\n"
    "if [ -n \"$server\" ] && [ \"$(cat /proc/$server/comm 2>/dev/null)\" = postgres ]; then\n"
    "  kill -STOP \"$server\"\n"
    "  for stat in /proc/[0-9]*/stat; do\n"
    "    { read -r line < \"$stat\"; } 2>/dev/null || continue\n"
    "    set -f\n"
    "    set -- ${line##*') '}\n"
    "    if [ \"$2\" = \"$server\" ]; then child=${stat#/proc/}; kill -KILL \"${child%/stat}\"; fi\n"
    "  done\n"
    "  kill -KILL \"$server\"\n"
    "fi\n"
    "rm -rf \"$folder\"\n";

// Starts the watchdog for the folder; the write end of its pipe, or -1.
int StartWatchdog(const std::string& folder) {
  const char* argv[] = {"/bin/sh", "-c", kWatchdogScript, "reelvant-pg-watchdog", folder.c_str(), nullptr};
  return StartPipeWatchdog(argv);
}

std::string ServerProgram(const char* name) {
  const std::string installed = std::string("/usr/lib/postgresql/15/bin/") + name;
  return access(installed.c_str(), X_OK) == 0 ? installed : name;
}

int FreePort() {
  const int socketHandle = socket(AF_INET, SOCK_STREAM, 0);
  if (socketHandle < 0) return 0;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  int port = 0;
  if (bind(socketHandle, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
      getsockname(socketHandle, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  close(socketHandle);
  return port;
}

CPostgresServer* const s_Server =
    static_cast<CPostgresServer*>(::testing::AddGlobalTestEnvironment(new CPostgresServer));

}  // namespace

// initdb takes seconds on a busy machine, and every test runs in a process of its own: the
// first cluster made in a build tree is kept there and copied for the next ones (the copy
// keeps the owner). The lock makes processes that start together wait for one initdb.
bool CPostgresServer::MakeDataFolder(const std::vector<std::string>& asServer, const std::string& data,
                                     std::string* output) {
  const std::string cache = std::string(REELVANT_BINARY_DIR) + "/postgres-15-cluster-" + m_User;
  const int lock = open((cache + ".lock").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0644);
  if (lock >= 0) flock(lock, LOCK_EX);
  bool made = false;
  if (access((cache + "/PG_VERSION").c_str(), F_OK) == 0) {
    made = RunProgram({"cp", "-a", cache, data}, output);
  } else {
    std::vector<std::string> initdb = asServer;
    initdb.insert(initdb.end(), {ServerProgram("initdb"), "-A", "trust", "--no-sync", "-E", "UTF8", "--locale=C",
                                 "-U", m_User, "-D", data});
    made = RunProgram(initdb, output);
    std::error_code ignored;
    if (made && RunProgram({"cp", "-a", data, cache + ".new"}, nullptr)) {
      std::filesystem::rename(cache + ".new", cache, ignored);
    }
    std::filesystem::remove_all(cache + ".new", ignored);
  }
  if (lock >= 0) close(lock);
  return made;
}

CPostgresServer& CPostgresServer::Get() { return *s_Server; }

void CPostgresServer::TearDown() { Stop(); }

bool CPostgresServer::Start() {
  if (m_Tried) return m_Started;
  m_Tried = true;

  char folderTemplate[] = "/tmp/reelvant-pg-XXXXXX";
  if (mkdtemp(folderTemplate) == nullptr) {
    m_Failure = "cannot make the server folder";
    return false;
  }
  m_Folder = folderTemplate;
  // The server's own user must reach its socket and data through it.
  chmod(m_Folder.c_str(), 0755);
  // The server must not outlive this process, which may end without its tear-down.
  m_Watchdog = StartWatchdog(m_Folder);
  if (m_Watchdog < 0) {
    m_Failure = "cannot start the watchdog that stops the server with this process";
    return false;
  }

  std::vector<std::string> asServer;
  if (geteuid() == 0) {
    const passwd* account = getpwnam("postgres");
    if (account == nullptr || chown(m_Folder.c_str(), account->pw_uid, account->pw_gid) != 0) {
      m_Failure = "running as root and there is no user postgres to run the server";
      return false;
    }
    asServer = {"runuser", "-u", "postgres", "--"};
    m_User = "postgres";
  } else {
    const passwd* account = getpwuid(geteuid());
    m_User = account != nullptr ? account->pw_name : "postgres";
  }

  m_Port = FreePort();
  const std::string data = m_Folder + "/data";
  std::string output;
  if (!MakeDataFolder(asServer, data, &output)) {
    m_Failure = "initdb failed: " + output;
    return false;
  }
  if (!StartServer()) return false;
  m_Started = true;
  return true;
}

bool CPostgresServer::RunPgCtl(const std::vector<std::string>& arguments, std::string* output) {
  std::vector<std::string> command;
  if (geteuid() == 0) command = {"runuser", "-u", "postgres", "--"};
  command.push_back(ServerProgram("pg_ctl"));
  command.insert(command.end(), arguments.begin(), arguments.end());
  return RunProgram(command, output);
}

bool CPostgresServer::StartServer() {
  if (m_Running) return true;
  std::string output;
  if (!RunPgCtl({"start", "-w", "-D", m_Folder + "/data", "-l", m_Folder + "/server.log", "-o",
                 "-p " + std::to_string(m_Port) + " -k " + m_Folder + " -c listen_addresses='' -c fsync=off"},
                &output)) {
    m_Failure = "pg_ctl start failed: " + output;
    return false;
  }
  m_Running = true;
  return true;
}

bool CPostgresServer::StopServer(const char* mode) {
  if (!m_Running) return true;
  Resume();
  std::string output;
  if (!RunPgCtl({"stop", "-w", "-m", mode, "-D", m_Folder + "/data"}, &output)) {
    m_Failure = "pg_ctl stop failed: " + output;
    return false;
  }
  m_Running = false;
  return true;
}

// The postmaster first, so that it starts no process meanwhile, then every process it
// started (the backends of the open connections and the server's own helpers).
bool CPostgresServer::SignalServer(int signal) {
  std::ifstream pidFile(m_Folder + "/data/postmaster.pid");
  pid_t postmaster = 0;
  if (!(pidFile >> postmaster) || postmaster <= 0 || kill(postmaster, signal) != 0) return false;
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ignored)) {
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // "pid (name) state ppid ...": the name may hold blanks, the last ')' ends it.
    const size_t nameEnd = line.rfind(')');
    if (nameEnd == std::string::npos) continue;
    char state = 0;
    int parent = 0;
    if (std::sscanf(line.c_str() + nameEnd + 1, " %c %d", &state, &parent) == 2 && parent == postmaster) {
      kill(std::atoi(line.c_str()), signal);
    }
  }
  return true;
}

bool CPostgresServer::Pause() {
  if (!m_Running || m_Paused) return m_Paused;
  m_Paused = SignalServer(SIGSTOP);
  return m_Paused;
}

bool CPostgresServer::Resume() {
  if (!m_Paused) return true;
  m_Paused = !SignalServer(SIGCONT);
  return !m_Paused;
}

void CPostgresServer::Stop() {
  if (m_Started) {
    StopServer("fast");
    m_Started = false;
  }
  if (!m_Folder.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(m_Folder, ignored);
    m_Folder.clear();
  }
  // Nothing left for the watchdog: it ends.
  if (m_Watchdog >= 0) close(m_Watchdog);
  m_Watchdog = -1;
}

std::string CPostgresServer::CreateDatabase() {
  // A test that stopped or froze the server may have ended before it put it back.
  if (!Start() || !Resume() || !StartServer()) return {};
  const std::string server = "host=" + m_Folder + " port=" + std::to_string(m_Port) + " user=" + m_User;
  const std::string name = "test" + std::to_string(m_NextDatabase++);
  PGconn* connection = PQconnectdb((server + " dbname=postgres").c_str());
  bool created = false;
  if (PQstatus(connection) == CONNECTION_OK) {
    PGresult* result = PQexec(connection, ("CREATE DATABASE " + name + " ENCODING 'UTF8'").c_str());
    created = PQresultStatus(result) == PGRES_COMMAND_OK;
    PQclear(result);
  }
  if (!created) m_Failure = std::string("cannot create a database: ") + PQerrorMessage(connection);
  PQfinish(connection);
  return created ? server + " dbname=" + name : std::string();
}

bool CPostgresServer::RunPsql(const std::string& connectionString, const std::vector<std::string>& arguments,
                              std::string* output) {
  std::vector<std::string> command = {"psql", "-X", "-v", "ON_ERROR_STOP=1", "-d", connectionString};
  command.insert(command.end(), arguments.begin(), arguments.end());
  return RunProgram(command, output);
}

std::string CPostgresServer::PasswordLogin(const std::string& connectionString, const std::string& role,
                                           const std::string& password) {
  const std::string database = connectionString.substr(connectionString.find(" dbname=") + 8);
  const std::string login = connectionString.substr(0, connectionString.find(" user=")) + " user=" + role;
  std::string output;
  RunPsql(connectionString, {"-c", "CREATE ROLE " + role}, nullptr);
  if (!RunPsql(connectionString,
               {"-c", "ALTER ROLE " + role + " LOGIN PASSWORD 'right'; ALTER DATABASE " + database + " OWNER TO " +
                          role + "; ALTER SCHEMA public OWNER TO " + role},
               &output)) {
    m_Failure = "cannot make the role: " + output;
    return {};
  }
  const std::string hba = m_Folder + "/data/pg_hba.conf";
  std::string rules;
  {
    std::ifstream in(hba);
    rules.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  const std::string rule = "local all " + role + " scram-sha-256\n";
  if (rules.find(rule) == std::string::npos) {
    // The first rule that matches holds: the role's goes before the others.
    std::ofstream out(hba, std::ios::trunc);
    out << rule << rules;
    out.close();
    if (!out.good() || !RunPgCtl({"reload", "-D", m_Folder + "/data"}, &output)) {
      m_Failure = "cannot make the server ask for a password: " + output;
      return {};
    }
  }
  // The server reads its rules anew a moment after the reload: until it asks for the password.
  for (int attempt = 0; attempt < 1000; ++attempt) {
    PGconn* probe = PQconnectdb((login + " password=probe-no-password dbname=" + database).c_str());
    const bool asked = PQstatus(probe) != CONNECTION_OK;
    PQfinish(probe);
    if (asked) return login + " password=" + password + " dbname=" + database;
    usleep(10000);
  }
  m_Failure = "the server does not ask for the password";
  return {};
}

std::string Psql(const std::string& connectionString, const std::string& command, bool tuplesOnly) {
  std::vector<std::string> arguments = {"-c", command};
  if (tuplesOnly) arguments.insert(arguments.begin(), "-At");
  std::string output;
  EXPECT_TRUE(CPostgresServer::Get().RunPsql(connectionString, arguments, &output)) << output;
  return output;
}
