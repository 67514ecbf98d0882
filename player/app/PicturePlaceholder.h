#pragma once
// A plain stand-in for the picture control of select-file mode: it keeps the last frame
// (copied under its lock on any thread) and paints it fitted into itself, the placeholder
// bitmap (mode 1) or a grey face (mode 0).

#include <atomic>
#include <cstdint>
#include <mutex>

#include <QImage>
#include <QWidget>

class CPicturePlaceholder : public QWidget {
 public:
  explicit CPicturePlaceholder(QWidget* parent = nullptr);

  void Lock() { m_ImageLock.lock(); }
  void Unlock() { m_ImageLock.unlock(); }
  // Under the lock: 24-bit rows, bottom-up, each padded to four bytes.
  void SetFrame(int width, int height, const uint8_t* bits);
  void SetDrawMode(int mode) { m_DrawMode = mode; }
  int DrawMode() const { return m_DrawMode.load(); }
  void SetDrawBitmap(const QImage* bitmap) { m_DrawBitmap = bitmap; }
  // A copy of the frame shown, for tests and frame saving.
  QImage Frame();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::mutex m_ImageLock;
  QImage m_Frame;
  std::atomic<int> m_DrawMode{1};
  const QImage* m_DrawBitmap = nullptr;
};
