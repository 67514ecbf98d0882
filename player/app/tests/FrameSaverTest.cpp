/*
 * Checks how a video frame is saved to disk, both directly through SaveImageFile and through the
 * Save As dialog. JpegFrame makes a picture with ImageMagick and decodes it, so a frame carries
 * the compressed bytes and the matching pixels together. The tests then alter a frame, save it,
 * and compare the result with the recorded bytes or, through ImageMagick again, by size and by
 * pixels. CHalfDewarper stands in for a real dewarper and yields a picture of another size, which
 * tells dewarped output from plain output. ImageMagick's command line tools must be installed.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include <QFileDialog>
#include <QWidget>

#include "core/media/ImageCodec.h"
#include "platform/os/tests/support/TempFolder.h"
#include "player/app/FrameSaver.h"
#include "player/app/export/Dewarper.h"
#include "player/app/export/tests/ExportTestSupport.h"
#include "player/app/tests/AppTestSupport.h"
#include "player/app/tests/ModalDriver.h"

namespace {

namespace fs = std::filesystem;
using exporttest::Capture;
using exporttest::Quote;
using Bytes = std::vector<uint8_t>;

Bytes ReadBytes(const std::string& path) { return mediatest::ReadFile(path); }

// "WxH" as ImageMagick reads the file; empty when it cannot.
std::string Identify(const std::string& path) {
  return Capture("identify -format '%wx%h' " + Quote(path) + " 2>/dev/null");
}

// Pixels differing by more than 8 % between two pictures.
long Differing(const std::string& a, const std::string& b) {
  // compare prints its count on the error stream, so the redirect is what brings it into the
  // captured text; null: drops the difference picture.
  const std::string text = Capture("compare -metric AE -fuzz 8% " + Quote(a) + " " + Quote(b) + " null: 2>&1");
  return text.empty() ? -1 : std::stol(text);
}

// The frame as the engine hands it over: ImageMagick's JPEG, decoded.
SSavedFrame JpegFrame(const std::string& jpeg, int width, int height) {
  // The white rectangle lies near the top left corner, so a picture turned or mirrored by mistake
  // no longer matches.
  Capture("convert -size " + std::to_string(width) + "x" + std::to_string(height) +
          " gradient:red-blue -fill white -draw 'rectangle 4,4 20,12' -quality 85 " + Quote(jpeg));
  SSavedFrame frame;
  frame.Codec = 1;
  frame.Compressed = ReadBytes(jpeg);
  SDecodedFrame record;
  record.codec = kCodecJpeg;
  record.compressed = CDataArray(frame.Compressed.data(), static_cast<int32_t>(frame.Compressed.size()));
  EXPECT_TRUE(IntelJpgToDIB(record));
  frame.Header = record.header;
  std::memcpy(frame.Palette, record.palette, sizeof frame.Palette);
  // The pixels are copied out because record ends with this function, while the frame is returned.
  frame.Bits.assign(ArrayBytes(record.bitmap), ArrayBytes(record.bitmap) + record.bitmap.GetLength());
  frame.FileName = "/data/Gate 010124 000000 M 000001.cam";
  return frame;
}

// Turned by 180 degrees, as the engine shows a reversed picture.
void Turn(SSavedFrame& frame) {
  const int width = frame.Header.biWidth;
  const int rows = frame.Header.biHeight;
  // Rows are addressed by the padded stride, not by width * 3. The padding bytes of the turned
  // picture stay zero.
  const int stride = BitmapStride(width, 24);
  Bytes turned(frame.Bits.size(), 0);
  for (int y = 0; y < rows; ++y) {
    for (int x = 0; x < width; ++x) {
      // Rows and columns are both reversed, which makes a half turn and not a mirror image. The
      // three bytes of a pixel move together, so the colour order is kept.
      std::memcpy(&turned[(rows - 1 - y) * stride + (width - 1 - x) * 3], &frame.Bits[y * stride + x * 3], 3);
    }
  }
  frame.Bits = turned;
}

// Shows the left half of the picture, rows unpadded, 3 bytes a pixel.
class CHalfDewarper : public Dewarper {
 public:
  bool SetInputSize(const RECT& frame) override {
    m_Input = frame;
    return true;
  }
  bool SetOutputSize(const RECT&) override { return true; }
  bool MoveView(int, int, int, int*, int*, int*) override { return false; }
  bool SetZoom(int) override { return false; }
  bool Initialize(const SDewarpPreset&, int) override { return true; }
  bool Dewarp(const uint8_t* source, const uint8_t** output, int* width, int* height, RECT* picture) override {
    // Rounds up for an odd width; the widths used here, 160 and 202, give 80 and 101.
    const int half = (m_Input.right + 1) / 2;
    const int stride = BitmapStride(m_Input.right, 24);
    m_Output.resize(static_cast<size_t>(half) * 3 * m_Input.bottom);
    // The source rows are padded and the output rows are not: at 202 pixels wide, each output row
    // is 101 * 3 = 303 bytes. A caller that writes a bitmap has to add the padding itself.
    for (int y = 0; y < m_Input.bottom; ++y) std::memcpy(&m_Output[y * half * 3], source + y * stride, half * 3);
    *output = m_Output.data();
    *width = half;
    *height = m_Input.bottom;
    // Only right and bottom are set, counted from the left and top the caller passed in. The
    // output pointer stays owned by this object and holds until the next Dewarp call.
    picture->right = picture->left + half;
    picture->bottom = picture->top + m_Input.bottom;
    return true;
  }
  bool ResetView() override { return true; }
  bool SelectView(int) override { return true; }

 private:
  RECT m_Input;
  Bytes m_Output;
};

struct FrameSaverTest : testing::Test {
  void SetUp() override { TestApplication(); }
  CTempFolder folder;
};

TEST_F(FrameSaverTest, JpegGoesOutAsRecordedUnlessThePictureChanged) {
  const std::string recorded = folder / "recorded.jpg";
  const SSavedFrame original = JpegFrame(recorded, 160, 120);
  const std::string turnedReference = folder / "turned.png";
  Capture("convert " + Quote(recorded) + " -rotate 180 " + Quote(turnedReference));
  CHalfDewarper dewarper;

  const struct {
    const char* name;
    const char* file;
    // A plain function pointer takes only lambdas without captures, so the dewarper is handed over
    // as an argument.
    void (*change)(SSavedFrame&, Dewarper*);
    bool force;
    bool sameBytes;
    const char* size;
  } cases[] = {
      {"untouched", "a.jpg", [](SSavedFrame&, Dewarper*) {}, false, true, "160x120"},
      {"capital extension", "b.JPEG", [](SSavedFrame&, Dewarper*) {}, false, true, "160x120"},
      {"turned", "c.jpg", [](SSavedFrame& f, Dewarper*) { Turn(f), f.Turned = true; }, false, false, "160x120"},
      {"masked", "d.jpg", [](SSavedFrame& f, Dewarper*) { f.Masked = true; }, false, false, "160x120"},
      {"forced", "e.jpg", [](SSavedFrame&, Dewarper*) {}, true, false, "160x120"},
      {"H.264 frame", "f.jpg", [](SSavedFrame& f, Dewarper*) { f.Codec = 5; }, false, false, "160x120"},
      {"dewarped", "g.jpg", [](SSavedFrame& f, Dewarper* d) { f.DewarperObject = d; }, false, false, "80x120"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a frame of its own, so no change leaks into the next. The same convert
    // command runs again, and its bytes are expected to equal those of original.
    SSavedFrame frame = JpegFrame(recorded, 160, 120);
    c.change(frame, &dewarper);
    const std::string path = folder / c.file;
    ASSERT_TRUE(CFrameSaver::SaveImageFile(path, frame, c.force, 90));
    // Comparing two booleans covers both outcomes: a copy of the recorded bytes, or a newly
    // encoded picture.
    EXPECT_EQ(ReadBytes(path) == original.Compressed, c.sameBytes);
    EXPECT_EQ(Identify(path), c.size);
    if (std::string(c.size) == "160x120") {
      // Encoding again shifts colours slightly, so up to 1 % of the pixels may differ: fewer than
      // 19200 / 100 = 192. The dewarped case is left out, as its 80x120 picture has no reference
      // of that size.
      EXPECT_LT(Differing(path, frame.Turned ? turnedReference : recorded), 160 * 120 / 100) << "the picture the user sees";
    }
  }
}

TEST_F(FrameSaverTest, BitmapsAndRefusals) {
  // A half-height analogue frame is saved at full height, 24 bits, no palette.
  SSavedFrame analogue = JpegFrame(folder / "analogue.jpg", 704, 240);
  const std::string bmp = folder / "analogue.bmp";
  ASSERT_TRUE(CFrameSaver::SaveImageFile(bmp, analogue, false, 90));
  const Bytes written = ReadBytes(bmp);
  // A bitmap file starts with 14 + 40 = 54 header bytes. 704 * 3 = 2112 is a multiple of 4, so
  // rows need no padding, and the file has 54 + 2112 * 480 = 1013814 bytes.
  EXPECT_EQ(written.size(), 54u + 704 * 3 * 480);
  EXPECT_EQ(Identify(bmp), "704x480");
  const size_t stride = 704 * 3;
  EXPECT_EQ(0, std::memcmp(&written[54], &written[54 + stride], stride)) << "each row twice";
  EXPECT_EQ(0, std::memcmp(&written[54], &analogue.Bits[0], stride));

  // A dewarped picture of an odd width: rows padded as a bitmap needs them.
  CHalfDewarper dewarper;
  // Half of 202 is 101 pixels, or 303 bytes, which a bitmap pads to 304: 54 + 304 * 50 = 15254
  // bytes in all.
  SSavedFrame odd = JpegFrame(folder / "odd.jpg", 202, 50);
  odd.DewarperObject = &dewarper;
  ASSERT_TRUE(CFrameSaver::SaveImageFile(folder / "odd.bmp", odd, false, 90));
  EXPECT_EQ(ReadBytes(folder / "odd.bmp").size(), 54u + BitmapStride(101, 24) * 50);
  // The bracketed suffix makes ImageMagick read just the left 101x50 pixels of the source, the
  // part the dewarper shows.
  EXPECT_LT(Differing(folder / "odd.bmp", folder / "odd.jpg[101x50+0+0]"), 101 * 50 / 100);

  // Another extension, or a JPEG without recorded bytes: nothing written, an existing file kept.
  const std::string other = folder / "keep.png";
  CTempFolder::WriteText(other, "kept");
  EXPECT_FALSE(CFrameSaver::SaveImageFile(other, analogue, false, 90));
  EXPECT_EQ(CTempFolder::ReadText(other), "kept");
  SSavedFrame empty = analogue;
  empty.Compressed.clear();
  EXPECT_FALSE(CFrameSaver::SaveImageFile(folder / "none.jpg", empty, false, 90));
  EXPECT_FALSE(fs::exists(folder / "none.jpg"));
  // Pixels shorter than the header says are refused, not read past.
  SSavedFrame cut = analogue;
  cut.Bits.resize(cut.Bits.size() / 2);
  EXPECT_FALSE(CFrameSaver::SaveImageFile(folder / "cut.bmp", cut, false, 90));
}

TEST_F(FrameSaverTest, SaveFrameAsProposesTheRecordingsNameAndReportsFailures) {
  QWidget main;
  main.setWindowTitle("Reelvant");
  std::string saveFolder = folder.Path();
  CFrameSaver saver(&main, &saveFolder);
  SSavedFrame frame = JpegFrame(folder / "frame.jpg", 64, 48);

  const struct {
    const char* typed;
    std::vector<std::string> messages;
  } cases[] = {
      {"saved/picture.jpg", {}},
      {"saved/picture.png", {"An error has occured while saving the image to file\n" + folder.Path() + "/saved/picture.png"}},
  };
  fs::create_directory(folder / "saved");
  // The saver works on saveFolder through a pointer and changes it, so each case starts from the
  // temporary folder again.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    saveFolder = folder.Path();
    CModalDriver driver;
    std::string proposed, title;
    // Runs while OnBnClickedSaveFrame waits on its dialog. The proposed name must be read before
    // selectFile replaces it.
    driver.On<QFileDialog>([&](QFileDialog* dialog) {
      title = dialog->windowTitle().toStdString();
      proposed = fs::path(dialog->selectedFiles().value(0).toStdString()).filename().string();
      dialog->selectFile(QString::fromStdString(folder / c.typed));
      // accept is protected in QFileDialog but public in QDialog, and the virtual call still
      // reaches the file dialog's own version.
      static_cast<QDialog*>(dialog)->accept();
      return true;
    });
    saver.OnBnClickedSaveFrame(8, &frame);
    EXPECT_EQ(title, "Save Frame As File");
    EXPECT_EQ(proposed.rfind("Gate 010124 000000 M 000001", 0), 0u) << proposed;
    EXPECT_EQ(proposed.find(".cam"), std::string::npos) << proposed;
    EXPECT_EQ(driver.Messages, c.messages);
    // The folder is remembered with a trailing slash, and after the failed save as well.
    EXPECT_EQ(saveFolder, folder.Path() + "/saved/");
  }
  EXPECT_EQ(ReadBytes(folder / "saved/picture.jpg"), frame.Compressed);

  // While playing, or without a frame, nothing happens.
  saveFolder = "/nowhere";
  saver.OnBnClickedSaveFrame(3, &frame);
  saver.OnBnClickedSaveFrame(7, nullptr);
  frame.Codec = 0;
  saver.OnBnClickedSaveFrame(7, &frame);
  EXPECT_EQ(saveFolder, "/nowhere");
}

}  // namespace
