#pragma once
// What the remote media tests share: a picture and a sound made by ffmpeg and sox, and the
// byte conversions of their parts.

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/runtime/DataArray.h"
#include "core/remote/tests/support/RecordingServerPeers.h"

// A JSON string holding the bytes (for the fake server's routes).
inline std::string JsonText(const std::string& bytes) {
  std::string json = "\"";
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F && c != '"' && c != '\\') {
      json += c;
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
      json += escaped;
    }
  }
  return json + "\"";
}

// Media made once for the process by ffmpeg and sox.
struct SMedia {
  std::string Jpeg;
  int Width = 0;
  int Height = 0;
  std::string MuLaw;
};

inline int Run(const std::string& command) {
  const int status = std::system(command.c_str());
  return status == -1 ? -1 : WEXITSTATUS(status);
}

inline const SMedia& Media() {
  static const SMedia media = [] {
    SMedia made;
    const CTempFolder folder;
    const std::string jpeg = folder / "picture.jpg";
    const std::string raw = folder / "sound.ulaw";
    const std::string probe = folder / "probe.txt";
    if (Run("ffmpeg -hide_banner -loglevel error -f lavfi -i testsrc=size=352x288:rate=1 -frames:v 1 " + jpeg) != 0 ||
        Run("ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=p=0:s=x " + jpeg + " >" +
            probe) != 0 ||
        Run("sox -n -r 8000 -c 1 -e u-law -t raw " + raw + " synth 0.16 sine 440") != 0)
      return made;
    made.Jpeg = CTempFolder::ReadText(jpeg);
    made.MuLaw = CTempFolder::ReadText(raw);
    std::sscanf(CTempFolder::ReadText(probe).c_str(), "%dx%d", &made.Width, &made.Height);
    return made;
  }();
  return media;
}

inline CDataArray DataOf(const std::string& text) { return CDataArray(text.data(), static_cast<int32_t>(text.size())); }

inline std::string Text(const CDataArray& bytes) { return bytes.ToString(); }

