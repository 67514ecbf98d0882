#pragma once
// The properties of the current file: its path, start and finish time, duration and codec.
// Clicking the path shows it in an edit box for scrolling and copying until the box loses
// the focus.

#include <string>

#include "core/runtime/ObvCoreTime.h"
#include "player/app/SkinnedDialog.h"

class CObvCommonButton;
class CObvCommonEdit;
class QLabel;

class CObvFilePlayerProperties : public CSkinnedDialog {
 public:
  explicit CObvFilePlayerProperties(QWidget* parent = nullptr);

  void SetInfo(const std::string& path, const SObvCoreTime& start, const SObvCoreTime& end, const int* codec, bool movie);

  // "WAV", "JPEG", "BITMAP", "MPEG4", "H.264", "Unknow Video Codec", or "No Video".
  static std::string CodecText(int codec, bool movie);
  // "YYYY/MM/DD hh:mm:ss.mmm" in local time.
  static std::string FormatTime(const SObvCoreTime& time);
  // "hh:mm:ss.mmm" from start to end.
  static std::string FormatDuration(const SObvCoreTime& start, const SObvCoreTime& end);

  const std::string& CodecText() const { return m_Codec; }

 protected:
  void OnInitDialog() override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  int m_Width = 600;
  int m_Height = 200;
  std::string m_Path;
  SObvCoreTime m_Start;
  SObvCoreTime m_End;
  std::string m_Codec;
  CObvCommonButton* m_Close;
  QLabel* m_PathLabel;
  CObvCommonEdit* m_PathEdit;
};
