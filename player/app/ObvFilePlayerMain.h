#pragma once
// The player's main window. It owns both playback engines and listens to them: calls that
// change what the window shows in a way that needs its thread arrive as posted messages
// (1124 to 1126); pictures, time codes and time ranges are handed over on the engine's thread
// without ever waiting for the user-interface thread. The window draws its own frame, lays
// its controls out in code, lists the movie, audio and index files of three folders, and
// keeps the dewarp presets of panoramic cameras.
//
// Every command branches on the mode check box 10001: checked is select-file mode, unchecked
// index mode (the start).

#include <atomic>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <tuple>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <QImage>
#include <QPointer>
#include <QRect>

#include "core/runtime/ObvCoreTime.h"
#include "core/runtime/StdStr.h"
#include "player/app/DewarpPreset.h"
#include "player/app/LayoutViewOwner.h"
#include "player/app/PlayerEngines.h"
#include "player/app/SkinnedDialog.h"

struct BITMAPINFOHEADER;
class CLayoutFrameWnd;
class CObvCommonButton;
class CObvCommonCheck;
class CObvCommonEdit;
class CObvCommonGroup;
class CObvCommonListCtrl;
class CObvCommonSliderCtrl;
class CObvCommonStatic;
class CObvCommonStatic2;
class CObvDewarpImageCtrl;
class CPasswordDialog;
class QLabel;
class QMenu;
class QTreeWidgetItem;
namespace os {
class CDynamicLibrary;
}

// The picture of select-file mode.
using CPictureControl = CObvDewarpImageCtrl;

class CObvFilePlayerMain : public CSkinnedDialog, public ILayoutViewOwner {
 public:
  // Window messages to the dialog itself (1129 is sent and waited for).
  static constexpr uint32_t WM_CHANGE_PLAY_STATE = 1124;
  static constexpr uint32_t WM_CHANGE_PLAY_MODE = 1125;
  static constexpr uint32_t WM_PREPARE_ERROR = 1126;
  static constexpr uint32_t WM_LOAD_INDEX_FILES = 1127;
  static constexpr uint32_t WM_INDEX_SELECTION_CHANGED = 1128;
  static constexpr uint32_t WM_REQUEST_PASSWORD = 1129;
  static constexpr uint32_t WM_PREPARE_FILE = 1130;
  static constexpr int kMaxIndexSelection = 9;
  static constexpr int kIndexSliderRange = 1024;

  // An engine not given is one that plays nothing.
  explicit CObvFilePlayerMain(QWidget* parent = nullptr, std::unique_ptr<ISelectFileEngine> selectFileEngine = nullptr,
                              std::unique_ptr<IIndexModeEngine> indexEngine = nullptr);
  ~CObvFilePlayerMain() override;

  // The select-file engine's listener calls, on its thread (RequestPassword on the caller's).
  void ChangePlayState(int oldState, int newState);
  // A decoded 24-bit frame, rows padded to four bytes (a negative height: top-down rows).
  int UpdateImage(const BITMAPINFOHEADER& header, const uint8_t* bits);
  // The rows of the picture on screen when it has `header`'s size (see
  // CObvCommonImageCtrl::CopyFrameBits); false when there is none of that size.
  bool CopyShownBits(const BITMAPINFOHEADER& header, std::vector<uint8_t>* bits);
  int ChangeTimeRange(const SObvCoreTime& begin, const SObvCoreTime& end);
  int ChangeMovieTimeCode(const SObvCoreTime& time);
  int ChangeAudioTimeCode(const SObvCoreTime& time);
  int ChangePlayMode(int mode);
  void NotifyPrepareError(int code);
  int RequestPassword(CStdStr* password);
  // The index-mode engine's calls, on its threads.
  void ChangeState(int state);
  // The clock, and the recorded time of the picture the first pane shows (zero: none).
  void ChangeTimeCode(const SObvCoreTime& clock, const SObvCoreTime& picture);

  bool IsSelectFileMode() const;
  void ApplyDewarpPresets();

  // What the picture control and the panes ask of the dialog.
  bool IsFullScreen() const override { return m_FullScreen; }
  void AppendPresetMenu(QMenu& menu) override;
  bool GetDewarpPreset(int index, SDewarpPreset* preset, int* mount) override { return GetPreset(index, preset, mount); }
  void UpdateCameraName() override;
  void GetEntryMenuState(CQlvIndexFile2* entry, bool* hasFile, bool* rotated) override;
  void RotateEntry(CQlvIndexFile2* entry) override;
  void ShowEntryProperties(CQlvIndexFile2* entry) override;
  void PlaceImageArea(const QRect& picture);

  // Dewarp presets of the camera named by label 1073.
  bool LoadPreset(const CStdStr& cameraName);
  bool LoadPresetOfCurrentCamera();
  bool AppendPresetMenu(QMenu* menu);
  bool GetPreset(int index, SDewarpPreset* preset, int* mount);
  // Where a camera's preset file lies; empty when the name would lead out of the folder.
  std::string PresetFilePath(const CStdStr& cameraName) const;
  // Whether the dewarping library loaded; without it no preset is read.
  bool HasDewarpLibrary() const { return m_DewarpLibrary != nullptr; }
  // The loaded dewarping library, for the panoramic dewarpers; null without it.
  os::CDynamicLibrary* DewarpLibrary() const { return m_DewarpLibrary.get(); }

  // " 2024/01/31 12:34:56.78 " and " 2024/01/31 12:34:56 " in local time.
  static std::string FormatTimeCode(const SObvCoreTime& time);
  static std::string FormatRangeTime(const SObvCoreTime& time);
  // The slider in index mode: range, page size, and the mapping of a position to a time.
  static int IndexSliderRange(const SObvCoreTime& begin, const SObvCoreTime& end);
  static int SliderPageSize(int length, bool indexMode);
  static SObvCoreTime IndexSliderTime(const SObvCoreTime& begin, const SObvCoreTime& end, int position, int range);
  static int IndexSliderPosition(const SObvCoreTime& begin, const SObvCoreTime& end, const SObvCoreTime& time, int range);
  // 1 with the camera name when the file name has the recording-name pattern.
  static int GetCameraNameFromFileName(const CStdStr& fileName, CStdStr* cameraName);
  struct SIndexHeader {
    CStdStr recordingName;
    CStdStr cameraName;
    int64_t startSeconds = 0, startMicroseconds = 0, endSeconds = 0, endMicroseconds = 0;
  };
  static bool ReadIndexHeader(const std::string& path, SIndexHeader* header);

  // For tests and the lists' owners.
  const std::vector<SFileInformationLite>& MovieList() const { return m_MovieList; }
  const std::vector<SFileInformationLite>& AudioList() const { return m_AudioList; }
  const std::vector<SFileInformationLite>& IndexList() const { return m_IndexList; }
  const std::vector<std::pair<int, int>>& IndexSelectionOrder() const { return m_IndexSelectionOrder; }
  bool IsMaximized() const { return m_Maximized; }
  const QRect& LayoutRect(int id) const { return m_LayoutRects.at(id); }
  CPictureControl* PictureControl() const { return m_Picture; }
  CLayoutFrameWnd* LayoutWindow() const { return m_LayoutWindow; }
  CPasswordDialog& PasswordDialog() { return *m_PasswordDialog; }
  // Selects or deselects an item of the movie (1032) or audio (1036) list as a click does.
  void ClickFileItem(int listId, int row);

 protected:
  void OnInitDialog() override;
  void done(int result) override;
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void changeEvent(QEvent* event) override;

  // The folder browser; tests answer it themselves.
  virtual bool BrowseFolder(std::string* folder);
  // A message box of the application; tests record the texts.
  virtual void ShowMessage(const std::string& text);

 private:
  friend class CObvFilePlayerMainTest;

  // Construction and shutdown.
  void CreateControls();
  void LoadDewarpLibraries();
  void FreeDewarpLibrary();
  void Shutdown();

  // Messages.
  void OnChangePlayState(int state);
  void OnChangePlayMode(int mode);
  void OnPrepareError(int code);
  void OnLoadIndexFiles();
  // The engine's load: first the passwords, asked while nothing else waits for the user;
  // then the files on a worker, while the window keeps painting, shows progress when it takes
  // long, and holds back its own input and the engine's reports until the load is done.
  // `leftOut`: the entries the user left out by not giving a password.
  int LoadIndexEntries(const std::vector<SFileInformationLite>& records, std::vector<SLeftOutEntry>* leftOut);
  // Takes the entries the user left out off the selection, without loading it again, and
  // says so once the load is shown.
  void LeaveOut(const std::vector<SLeftOutEntry>& leftOut);
  void OnIndexSelectionChanged();
  intptr_t OnRequestPassword(char* buffer, intptr_t code);
  void OnPrepareFile(SFileInformationLite* record);

  // Transport.
  void OnBnClickedPlay();
  void OnBnClickedPause();
  void OnBnClickedStop();
  void OnBnClickedPlayFast();
  void OnBnClickedPlayFrame();
  void OnBnClickedPlaySlow();
  void OnBnClickedReverse();
  void OnBnClickedReverseFrame();
  void OnBnClickedReverseImage();
  void OnBnClickedSynchronize();
  void OnBnClickedSelectFileMode();
  void OnBnClickedSaveFrame();
  void OnBnClickedAviConvert();
  void OnHScroll(int code);
  void ApplyControlSet(int toggled, bool playingSet, bool paused);
  void SetControlsReverse();
  void SetControlsPlaying();
  void SetControlsFast();
  void SetControlsSlow();
  void SetControlsPaused();
  void SetControlsStopped();
  void SetControlsNoFile();
  void ShowTimeLabels(bool movie, bool audio);
  void UpdateReverseImageCheck();
  void UpdateSelectFileControls();
  void SetSliderRange(int length, bool indexMode);
  // The movie time label shows `shown`; the slider and speed label follow `time`.
  int ShowMovieTimeCode(const SObvCoreTime& shown, const SObvCoreTime& time);
  // On the user-interface thread; the engine's thread sets the mode under the same lock.
  void SetPictureDrawMode(int mode);
  void SetLabel(int id, const std::string& text);

  // Frame, layout and full screen.
  void OnBnClickedClose();
  void OnBnClickedMaximize();
  void OnBnClickedRestore();
  void OnBnClickedMinimize();
  void OnBnClickedInformation();
  void ComputeFrameRects();
  void LayoutControls();
  void LayoutTimeLabels(const QRect& area);
  void OnSize(int cx, int cy);
  void EnterFullScreen(QWidget* window);
  void LeaveFullScreen(QWidget* window);
  void OnHotKey();
  bool IsSizingBlocked() const;
  QWidget* FullScreenWindow() const;

  // File lists.
  void OnBnClickedBrowseCamFolder();
  void OnBnClickedBrowseAudFolder();
  void OnBnClickedBrowseIndexFolder();
  bool BrowseAndScan(CObvCommonEdit* edit, void (CObvFilePlayerMain::*scan)());
  void ScanCamFolder();
  void ScanAudFolder();
  void ScanIndexFolder();
  bool PrepareScan(CObvCommonEdit* edit, CObvCommonListCtrl* list, CStdStr* folder);
  void ScanRecordingFolder(CObvCommonEdit* edit, CObvCommonListCtrl* list, std::vector<SFileInformationLite>* records,
                           const char* extension, int type);
  // LVN_ITEMCHANGING of the movie and audio lists; false refuses the change.
  bool OnLvnItemchangingCamList(int entry, int oldState, int newState);
  bool OnLvnItemchangingAudList(int entry, int oldState, int newState);
  void SetFileItemState(CObvCommonListCtrl* list, QTreeWidgetItem* item, bool selected);
  void OnLvnItemchangedIndexList(QTreeWidgetItem* item, bool selected);
  void ClearListSelection(CObvCommonListCtrl* list);
  void DeselectFailedEntry(int item);
  void OnProperties();
  void PostPrepare(const SFileInformationLite& record);
  int EntryOfItem(const QTreeWidgetItem* item) const;
  QTreeWidgetItem* ItemOfEntry(CObvCommonListCtrl* list, int entry) const;
  std::vector<int> SelectedIndexItems() const;
  void SetIndexItemSelected(int row, bool selected);

  template <typename T>
  T* Control(int id) const {
    const auto found = m_Controls.find(id);
    return found == m_Controls.end() ? nullptr : dynamic_cast<T*>(found->second);
  }

  // Sizes and rectangles of the frame.
  int m_Width = 900;
  int m_Height = 589;
  QRect m_TitleBarRect;
  QRect m_CaptionRects[4];
  QRect m_PictureRect;
  QRect m_SizeGripRect;
  int m_Initialized = 0;
  std::map<int, QRect> m_LayoutRects;
  bool m_Maximized = false;
  QRect m_RestoreRect;
  std::vector<QWidget*> m_HiddenControls;
  std::atomic<bool> m_FullScreen{false};
  QRect m_SavedPlacement;
  QWidget* m_FullScreenWindow = nullptr;
  QPointer<QWidget> m_FocusBeforeFullScreen;
  QWidget* m_SavedParent = nullptr;
  QRect m_SavedDialogGeometry;
  bool m_Resizing = false;
  QPoint m_ResizeOrigin;
  QSize m_ResizeStart;

  std::unique_ptr<CPasswordDialog> m_PasswordDialog;
  bool m_SuppressPassword = false;
  std::string m_SaveFolder;

  // Engines and lists.
  std::unique_ptr<ISelectFileEngine> m_Core;
  std::vector<SFileInformationLite> m_MovieList;
  std::vector<SFileInformationLite> m_AudioList;
  std::vector<SFileInformationLite> m_IndexList;
  SFileInformationLite m_PendingFile;
  std::list<std::unique_ptr<SFileInformationLite>> m_PostedRecords;
  std::unique_ptr<IIndexModeEngine> m_Core2;
  CLayoutFrameWnd* m_LayoutWindow = nullptr;
  std::deque<uint8_t> m_PendingSelections;
  std::atomic<int> m_IndexSliderRange{0};
  std::vector<std::pair<int, int>> m_IndexSelectionOrder;
  std::map<CStdStr, SDewarpPresetList> m_DewarpPresets;
  std::unique_ptr<os::CDynamicLibrary> m_DewarpLibrary;
  // The index engine's time range, for the slider of index mode.
  std::mutex m_IndexRangeLock;
  SObvCoreTime m_IndexBegin;
  SObvCoreTime m_IndexEnd;
  // Set while the dialog itself changes a list's selection.
  bool m_ChangingSelection = false;
  bool m_ShutDown = false;
  bool m_IndexLoading = false;
  // Messages that arrived during an index load, handled once it is done.
  std::vector<std::tuple<uint32_t, uintptr_t, intptr_t>> m_HeldMessages;
  std::atomic<bool> m_SelectFileMode{false};

  // Controls.
  std::map<int, QWidget*> m_Controls;
  CPictureControl* m_Picture = nullptr;
  CObvCommonSliderCtrl* m_Slider = nullptr;
  CObvCommonListCtrl* m_MovieListCtrl = nullptr;
  CObvCommonListCtrl* m_AudioListCtrl = nullptr;
  CObvCommonListCtrl* m_IndexListCtrl = nullptr;
  CObvCommonEdit* m_MovieEdit = nullptr;
  CObvCommonEdit* m_AudioEdit = nullptr;
  CObvCommonEdit* m_IndexEdit = nullptr;
  CObvCommonCheck* m_ModeCheck = nullptr;
  CObvCommonCheck* m_SyncCheck = nullptr;
  CObvCommonCheck* m_ReverseImageCheck = nullptr;
  QImage m_PlaceholderBitmap;
};
