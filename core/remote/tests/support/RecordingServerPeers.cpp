/*
 * Runs the servers that the client tests talk to as separate processes and turns their printed
 * lines back into values a test can compare. The fake recording server reports each request as a
 * block of tagged lines, which NextRequest gathers. The authenticating server is a real lighttpd
 * or apache, whose log NextAuthorization searches for the marker that Start chose, so Start has to
 * come first. Expected digests are computed by Python, so that the client's hashing is not checked
 * against itself.
 */
#include "core/remote/tests/support/RecordingServerPeers.h"

#include <strings.h>

#include <cctype>
#include <cstdio>
#include <filesystem>

namespace {

// A text as a Python string literal.
std::string PythonText(const std::string& text) {
  // Every byte is escaped, so quotes, backslashes and line ends cannot end the literal early: a'b
  // becomes '\x61\x27\x62'.
  std::string literal = "'";
  // Unsigned, so that a byte above 0x7f gives two hex digits and not a sign-extended number.
  for (const unsigned char c : text) {
    char escaped[8];
    std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
    literal += escaped;
  }
  return literal + "'";
}

}  // namespace

// The colon must stand exactly at the name's length, which rules out a mere prefix match; case is
// ignored. The first matching line wins. A missing header and one without a value both give an
// empty string.
std::string SServerRequest::Header(const std::string& name) const {
  for (const std::string& line : Headers) {
    const size_t colon = line.find(':');
    if (colon == std::string::npos || colon != name.size() || strncasecmp(line.c_str(), name.c_str(), colon) != 0) {
      continue;
    }
    const size_t value = line.find_first_not_of(' ', colon + 1);
    return value == std::string::npos ? std::string() : line.substr(value);
  }
  return std::string();
}

bool CFakeRecordingServer::Start(const std::string& settingsJson) {
  const std::string routes = m_Folder.Write("routes.json", settingsJson);
  // With -u Python does not buffer its output, so each line reaches the reader as soon as it is
  // printed.
  return m_Peer.Start(
      {"/usr/bin/python3", "-u", REELVANT_SOURCE_DIR "/core/remote/tests/fake_recording_server.py", routes},
      "listening on port ");
}

void CFakeRecordingServer::Cue(const std::string& name) {
  // Renamed into place: the server never reads half a name.
  const std::string next = m_Folder.Write("cue.next", name);
  // A rename replaces a cue file that is still there, so cues do not queue up.
  std::filesystem::rename(next, m_Folder / "cue");
}

// The time-out applies to each line, not to the whole request, so a call can take longer than
// timeoutMs. Only END completes a request; after false, the fields hold no more than what had
// arrived.
bool CFakeRecordingServer::NextRequest(SServerRequest& request, int timeoutMs) {
  request = SServerRequest();
  std::string line;
  while (m_Peer.ReadLine(line, timeoutMs)) {
    if (line.rfind("REQUEST ", 0) == 0) {
      // For "REQUEST GET /device/get" the space is at 11: the method is the 3 characters from 8,
      // the target all from 12. Without a second space the method takes the rest and the target
      // stays empty.
      const size_t space = line.find(' ', 8);
      request.Method = line.substr(8, space - 8);
      request.Target = space == std::string::npos ? std::string() : line.substr(space + 1);
    } else if (line.rfind("HEADER ", 0) == 0) {
      request.Headers.push_back(line.substr(7));
    } else if (line.rfind("BODY ", 0) == 0) {
      request.Body = line.substr(5);
    } else if (line.rfind("AUTH ", 0) == 0) {
      request.Auth = line.substr(5);
    } else if (line == "END") {
      return true;
    }
  }
  return false;
}

bool CAuthHttpServer::Start(EKind kind, const std::string& user, const std::string& password) {
  const std::string root = m_Folder / "htdocs";
  std::filesystem::create_directories(root + "/digest");
  std::filesystem::create_directories(root + "/basic");
  CTempFolder::WriteText(root + "/digest/page.txt", "digest page");
  CTempFolder::WriteText(root + "/basic/page.txt", "basic page");
  // The password files are written by Python, independently of the client's hashing.
  const std::string digestUsers = m_Folder.Write(
      "digest.users", RunPython("import hashlib\nu, p = " + PythonText(user) + ", " + PythonText(password) +
                                "\nprint(u + ':area:' + hashlib.md5((u + ':area:' + p).encode()).hexdigest())") +
                          "\n");
  m_Port = socket_peers::FindFreePort();
  const std::string port = std::to_string(m_Port);

  if (kind == EKind::Lighttpd) {
    // Must match how the server logs the header, as NextAuthorization takes everything after it as
    // the value.
    m_Marker = "rqst: Authorization: ";
    const std::string config = m_Folder.Write(
        "lighttpd.conf",
        "server.document-root = \"" + root + "\"\nserver.port = " + port +
            "\nserver.bind = \"127.0.0.1\"\nserver.modules = (\"mod_auth\", \"mod_authn_file\")\n"
            "debug.log-request-header = \"enable\"\n"
            "auth.backend = \"htdigest\"\nauth.backend.htdigest.userfile = \"" + digestUsers + "\"\n"
            "auth.require = ( \"/digest/\" => ( \"method\" => \"digest\", \"realm\" => \"area\", "
            "\"require\" => \"valid-user\" ),\n"
            "  \"/basic/\" => ( \"method\" => \"basic\", \"realm\" => \"area\", \"require\" => \"valid-user\" ) )\n");
    // With -D lighttpd stays in the foreground, so m_Process remains the server itself and its
    // output can be read.
    return socket_peers::StartAndAwait(m_Process, {"/usr/sbin/lighttpd", "-D", "-f", config}, "server started");
  }

  // This text also appears in the CustomLog format below and in NextAuthorization's unescaping
  // test; change all three together.
  m_Marker = "AUTHORIZATION ";
  // Apache's basic provider needs a password file of its own, while lighttpd serves both folders
  // from the htdigest one.
  const std::string basicUsers = m_Folder.Write(
      "basic.users", RunPython("import hashlib, base64\nu, p = " + PythonText(user) + ", " + PythonText(password) +
                               "\nprint(u + ':{SHA}' + base64.b64encode(hashlib.sha1(p.encode()).digest()).decode())") +
                         "\n");
  std::string config = "ServerRoot \"/usr/lib/apache2\"\n";
  for (const char* module : {"mpm_event", "authn_core", "authn_file", "authz_core", "authz_user", "auth_digest",
                             "auth_basic"}) {
    // For auth_basic this gives "LoadModule auth_basic_module modules/mod_auth_basic.so", a path
    // relative to ServerRoot.
    config += std::string("LoadModule ") + module + "_module modules/mod_" + module + ".so\n";
  }
  // Both logs go to the process's own output: the error log brings the text awaited at the start,
  // the custom log the marker lines.
  config += "Listen 127.0.0.1:" + port + "\nServerName 127.0.0.1\nPidFile " + (m_Folder / "httpd.pid") +
            "\nDefaultRuntimeDir " + m_Folder.Path() + "\nErrorLog /dev/stderr\nLogLevel info\n"
            "CustomLog /dev/stdout \"AUTHORIZATION %{Authorization}i\"\nDocumentRoot \"" + root + "\"\n"
            "<Location \"/digest/\">\n  AuthType Digest\n  AuthName \"area\"\n  AuthDigestProvider file\n"
            "  AuthUserFile " + digestUsers + "\n  Require valid-user\n</Location>\n"
            "<Location \"/basic/\">\n  AuthType Basic\n  AuthName \"area\"\n  AuthBasicProvider file\n"
            "  AuthUserFile " + basicUsers + "\n  Require valid-user\n</Location>\n";
  const std::string path = m_Folder.Write("httpd.conf", config);
  return socket_peers::StartAndAwait(m_Process, {"/usr/sbin/apache2", "-f", path, "-DFOREGROUND"},
                                     "resuming normal operations");
}

// Skips lines without the marker and requests that carried no authorization. The time-out is per
// line, and value is meaningful only after true.
bool CAuthHttpServer::NextAuthorization(std::string& value, int timeoutMs) {
  std::string line;
  while (m_Process.ReadLine(line, timeoutMs)) {
    const size_t at = line.find(m_Marker);
    if (at == std::string::npos) continue;
    value.clear();
    // apache escapes the quotes and backslashes of a logged header.
    for (size_t i = at + m_Marker.size(); i < line.size(); ++i) {
      // Turns username=\"u\" back into username="u"; lighttpd's lines are taken as they are.
      if (line[i] == '\\' && i + 1 < line.size() && m_Marker == "AUTHORIZATION ") ++i;
      value += line[i];
    }
    if (value != "-") return true;  // apache's mark of a request without one
  }
  return false;
}

// Joins the printed lines without a final line end. A process that does not start gives an empty
// string, just like a script that prints nothing.
std::string RunPython(const std::string& script) {
  CPeerProcess process;
  if (!process.Start({"/usr/bin/python3", "-c", script}, true)) return std::string();
  std::string output;
  std::string line;
  while (process.ReadLine(line)) output += (output.empty() ? "" : "\n") + line;
  return output;
}

std::string PythonDigestResponse(const std::string& user, const std::string& realm, const std::string& password,
                                 const std::string& method, const std::string& uri, const std::string& nonce,
                                 const std::string& nonceCount, const std::string& clientNonce) {
  // PythonText makes one character of each byte, and latin-1 turns each back into that byte before
  // hashing. The quality of protection is fixed as auth, so the result fits only answers with
  // qop=auth.
  return RunPython("import hashlib\nmd5 = lambda t: hashlib.md5(t.encode('latin-1')).hexdigest()\n"
                   "ha1 = md5(':'.join([" + PythonText(user) + ", " + PythonText(realm) + ", " + PythonText(password) +
                   "]))\nha2 = md5(" + PythonText(method) + " + ':' + " + PythonText(uri) +
                   ")\nprint(md5(':'.join([ha1, " + PythonText(nonce) + ", " + PythonText(nonceCount) + ", " +
                   PythonText(clientNonce) + ", 'auth', ha2])))");
}

// Starts at the first space, which skips the scheme word; a value without a space gives an empty
// list. Names are put in lower case, and repeated ones are all kept in order.
std::vector<std::pair<std::string, std::string>> ParseDigestAnswer(const std::string& value) {
  std::vector<std::pair<std::string, std::string>> parameters;
  size_t position = value.find(' ');
  while (position != std::string::npos && position < value.size()) {
    position = value.find_first_not_of(" ,", position);
    if (position == std::string::npos) break;
    const size_t equals = value.find('=', position);
    // A rest without an equals sign ends the parse; the parameters found so far are kept.
    if (equals == std::string::npos) break;
    std::string name = value.substr(position, equals - position);
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    position = equals + 1;
    std::string text;
    if (position < value.size() && value[position] == '"') {
      // Quoted text runs to the next unescaped quote, so the comma in uri="/a,b" does not split
      // it.
      for (++position; position < value.size() && value[position] != '"'; ++position) {
        if (value[position] == '\\' && position + 1 < value.size()) ++position;
        text += value[position];
      }
      ++position;
    } else {
      const size_t comma = value.find(',', position);
      text = value.substr(position, comma == std::string::npos ? std::string::npos : comma - position);
      // At the last parameter this is npos, which ends the loop.
      position = comma;
    }
    parameters.emplace_back(name, text);
  }
  return parameters;
}

// Names are compared in lower case, so "Nonce" finds nothing where "nonce" does. An absent
// parameter looks the same as an empty one.
std::string DigestParameter(const std::string& value, const std::string& name) {
  for (const auto& [key, text] : ParseDigestAnswer(value)) {
    if (key == name) return text;
  }
  return std::string();
}
