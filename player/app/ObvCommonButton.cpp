/*
 * Draws a push button either as a coloured face or from caller-supplied images, and passes mouse
 * presses, releases and dropped files on to the parent as posted messages. The mouse handlers keep
 * the hover, pressed and toggled flags, and paintEvent chooses the look from them together with
 * the active flag and Qt's enabled state. m_BitmapMode selects the drawing: 0 for a plain face, 1
 * for one image brightened as needed, 2 for separate normal and pressed images.
 */
#include "player/app/ObvCommonButton.h"

#include <QCursor>

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QUrl>

#include "platform/ui/DropFiles.h"
#include "platform/ui/Messages.h"

namespace {
const QColor kButtonText(0, 0, 0);
const QColor kInactiveText(128, 128, 128);
const QColor kFace(220, 220, 220);
const QColor kHoverFace(230, 230, 230);
const QColor kPressedFace(240, 240, 240);
const QColor kInactiveFace(200, 200, 200);
const QColor kToggledFace(232, 208, 200);
const QColor kToggledHoverFace(242, 218, 210);
const QColor kToggledPressedFace(252, 228, 220);
const QColor kFocusFrame(0, 0, 0);
const QColor kButtonFrame(128, 128, 128);

// The brightness of a colour adjustment: every channel moved towards white by percent.
QImage Brightened(const QImage& image, int percent) {
  // Works on a converted copy, which leaves the caller's image alone and guarantees one 32-bit
  // QRgb per pixel for the row access below.
  QImage result = image.convertToFormat(QImage::Format_RGB32);
  for (int y = 0; y < result.height(); ++y) {
    auto* row = reinterpret_cast<QRgb*>(result.scanLine(y));
    for (int x = 0; x < result.width(); ++x) {
      // Moves a channel by a share of its distance to 255: at 50 percent 100 becomes 100 + 155 *
      // 50 / 100 = 177, while 255 stays 255.
      const auto lift = [percent](int c) { return std::clamp(c + (255 - c) * percent / 100, 0, 255); };
      row[x] = qRgb(lift(qRed(row[x])), lift(qGreen(row[x])), lift(qBlue(row[x])));
    }
  }
  return result;
}

}  // namespace

CObvCommonButton::CObvCommonButton(QWidget* parent) : QPushButton(parent) {
  // Without tracking, Qt sends move events only while a button is held, and hovering would never
  // be noticed.
  setMouseTracking(true);
  // Hovering moves the focus here, and an auto-default button with the focus would become the
  // dialog's default button for the Enter key.
  setAutoDefault(false);
}

// Only the pointers are kept, so the images must outlive the button or be replaced before they go.
void CObvCommonButton::SetBitmaps(const QImage* normal, const QImage* pressed, const QImage* disabled) {
  m_Normal = normal;
  m_PressedBitmap = pressed;
  m_Disabled = disabled;
  m_BitmapMode = 2;
  update();
}

void CObvCommonButton::SetBitmapPair(const QImage* normal, const QImage* disabled) {
  m_Normal = normal;
  m_Disabled = disabled;
  m_BitmapMode = 1;
  update();
}

void CObvCommonButton::SetToggled(int toggled) {
  // Any value other than 1 counts as not toggled.
  m_Toggled = toggled == 1 ? 1 : 0;
  update();
}

// Affects the drawing only: the mouse handlers here do not test it, unlike Qt's enabled state,
// which stops the mouse events themselves.
void CObvCommonButton::SetActive(int active) {
  m_Active = active;
  update();
}

void CObvCommonButton::mouseMoveEvent(QMouseEvent* event) {
  const bool inside = rect().contains(event->position().toPoint());
  if (inside && m_Hover == 0) {
    // Entering with exactly the left button held shows the button pressed at once; entering with
    // no button held clears an old press.
    m_Pressed = event->buttons() == Qt::LeftButton ? 1 : 0;
    setFocus(Qt::MouseFocusReason);
    m_Hover = 1;
    update();
  } else if (!inside && m_Hover == 1) {
    m_Hover = 0;
    update();
  }
  QPushButton::mouseMoveEvent(event);
}

void CObvCommonButton::mousePressEvent(QMouseEvent* event) {
  const QPoint point = event->position().toPoint();
  if (event->button() == Qt::LeftButton) {
    // Arms the toggle; the release flips the state only when this is set.
    if (m_ToggleMode != 0) m_TogglePress = 1;
    m_Pressed = 1;
    update();
    // The point is relative to this button, not to the parent that receives the message.
    ui::PostMessage(parentWidget(), ui::WM_LBUTTONDOWN, ui::MK_LBUTTON, ui::MakePointParam(point.x(), point.y()));
  } else if (event->button() == Qt::RightButton) {
    setFocus(Qt::MouseFocusReason);
    ui::PostMessage(parentWidget(), ui::WM_RBUTTONDOWN, ui::MK_RBUTTON, ui::MakePointParam(point.x(), point.y()));
  }
  QPushButton::mousePressEvent(event);
}

void CObvCommonButton::mouseReleaseEvent(QMouseEvent* event) {
  const QPoint point = event->position().toPoint();
  if (event->button() == Qt::LeftButton) {
    // Flipped before the base class handles the release, because that is where clicked() is
    // emitted and its handlers should see the new state.
    if (m_ToggleMode != 0 && m_TogglePress != 0) m_Toggled = m_Toggled == 1 ? 0 : 1;
    m_Pressed = 0;
    update();
    ui::PostMessage(parentWidget(), ui::WM_LBUTTONUP, ui::MK_LBUTTON, ui::MakePointParam(point.x(), point.y()));
  } else if (event->button() == Qt::RightButton) {
    ui::PostMessage(parentWidget(), ui::WM_RBUTTONUP, ui::MK_RBUTTON, ui::MakePointParam(point.x(), point.y()));
  }
  QPushButton::mouseReleaseEvent(event);
  // A dialog that the click opened (export, frame saving) has come and gone meanwhile; the
  // mouse may have left the button then without a leave event reaching it.
  if (!rect().contains(mapFromGlobal(QCursor::pos()))) ClearMouseState();
}

// Ends hover and press but keeps m_Toggled, which has to outlast the mouse. A repaint is requested
// only when something changed.
void CObvCommonButton::ClearMouseState() {
  const bool changed = m_TogglePress != 0 || m_Hover != 0 || m_Pressed != 0;
  if (m_ToggleMode != 0) m_TogglePress = 0;
  m_Hover = 0;
  m_Pressed = 0;
  if (changed) update();
}

void CObvCommonButton::leaveEvent(QEvent* event) {
  // Leaving the button ends hover and press as losing the mouse capture did.
  ClearMouseState();
  QPushButton::leaveEvent(event);
}

void CObvCommonButton::dragEnterEvent(QDragEnterEvent* event) {
  if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void CObvCommonButton::dropEvent(QDropEvent* event) {
  const QList<QUrl> urls = event->mimeData()->urls();
  // Only a single file goes on to the parent; several at once are ignored.
  if (urls.size() == 1 && urls.first().isLocalFile()) {
    void* block = ui::CreateDropBlock({urls.first().toLocalFile().toStdString()});
    // The block travels with the posted message and is then the receiver's; when posting fails
    // nobody else will get it, so it is freed here.
    if (!ui::PostMessage(parentWidget(), ui::WM_DROPFILES, reinterpret_cast<uintptr_t>(block), 0)) ui::FreeDropBlock(block);
    event->acceptProposedAction();
  }
}

QColor CObvCommonButton::FaceColour() const {
  // Inactive or disabled wins over toggled, and below that pressed wins over hover.
  if (m_Active == 0 || !isEnabled()) return kInactiveFace;
  if (m_Toggled == 1) return m_Pressed != 0 ? kToggledPressedFace : m_Hover != 0 ? kToggledHoverFace : kToggledFace;
  return m_Pressed != 0 ? kPressedFace : m_Hover != 0 ? kHoverFace : kFace;
}

void CObvCommonButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // The images are stretched to the button's rectangle, so smooth scaling matters whenever the
  // sizes differ.
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  const bool live = m_Active != 0 && isEnabled();
  if (m_BitmapMode == 0 || m_Normal == nullptr) {
    painter.fillRect(rect(), FaceColour());
    painter.setPen(hasFocus() ? kFocusFrame : kButtonFrame);
    // With a one-pixel pen drawRect reaches one pixel past the given width and height; without the
    // -1 the right and bottom edges would fall outside the button.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
  } else {
    const QRect source(QPoint(0, 0), m_Normal->size());
    if (!live) {
      // With no disabled image nothing is painted here, and only the text below appears.
      if (m_Disabled != nullptr) painter.drawImage(rect(), *m_Disabled, source);
    } else if (m_BitmapMode == 1) {
      const int brightness = m_Pressed != 0 ? 50 : m_Hover != 0 ? 20 : 0;
      painter.drawImage(rect(), brightness != 0 ? Brightened(*m_Normal, brightness) : *m_Normal, source);
    } else {
      // A toggle button shows the pressed image for its lasting state, not for the mouse button;
      // other buttons show it only while held down.
      const bool showPressed = m_ToggleMode != 0 ? m_Toggled == 1 : m_Pressed != 0;
      const QImage& face = showPressed && m_PressedBitmap != nullptr ? *m_PressedBitmap : *m_Normal;
      painter.drawImage(rect(), m_Hover != 0 ? Brightened(face, 50) : face, source);
    }
  }
  if (!text().isEmpty()) {
    painter.setPen(live ? kButtonText : kInactiveText);
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text());
  }
}
