/*
 * Loads two password-protected entries through the index-mode engine while it is attached to the
 * main dialog, and checks what the engine reports about each. The entries exist twice: as files in
 * a temporary folder tree, and in a fake core that holds their passwords. One entry opens with the
 * password the dialog already has and the other is declined, so every later query can be tried on
 * a loaded and a failed entry. The order is fixed: attach the dialog, prepare, complete, query,
 * unload.
 */
#include "player/app/IndexModeEngine.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/os/tests/support/TempFolder.h"
#include "player/app/ObvFilePlayerMain.h"
#include "player/app/PasswordDialog.h"
#include "player/engine/tests/FakeCore.h"
#include "AppTestSupport.h"

// The index-mode engine behind the main dialog: its password requests are the dialog's own
// message, answered by the dialog's rules.

namespace {

class CRecordingDialog final : public CObvFilePlayerMain {
 public:
  using CObvFilePlayerMain::CObvFilePlayerMain;
  std::vector<std::string> messages;

 protected:
  // Keeps the text in a list in place of a message box, so the test does not block and can check
  // that nothing was shown.
  void ShowMessage(const std::string& text) override { messages.push_back(text); }
};

TEST(IndexModeEngineTest, TheDialogAnswersTheBatchAndTheEntriesAreFoundByPath) {
  TestApplication();
  enginetest::CFakeCore core;
  CTempFolder temp;
  const std::string root = temp / "rec";
  for (const char* folder : {"/index", "/data/cam", "/data/aud"}) std::filesystem::create_directories(root + folder);
  const auto entry = [&](const std::string& name, const std::string& password) {
    CTempFolder::WriteText(root + "/data/cam/" + name + ".cam", "x");
    enginetest::SFakeFile file;
    file.password = password;
    core.AddFile(root + "/data/cam/" + name + ".cam", file);
    SFileInformationLite record;
    record.name = name;
    record.path = root + "/index/" + name + ".qlx";
    record.type = QLV_FILE_INDEX;
    // The index file links to its recording by bare file name in camfn, while the recording itself
    // lies under data/cam. The audio name is left empty.
    CTempFolder::WriteText(record.path, "recnm:" + name + "\r\ncamnm:Cam " + name +
                                            "\r\nstltm:1700000000\r\nsmstm:0\r\netltm:1700000001\r\nemstm:0\r\n"
                                            "camfn:" + name + ".cam\r\naudfn:\r\n");
    return record;
  };
  const SFileInformationLite gate = entry("gate", "gate");
  const SFileInformationLite yard = entry("yard", "yard");

  auto owned = std::make_unique<CIndexModeEngine>();
  // The raw pointer is taken before ownership moves on, because owned can't be used after that.
  CIndexModeEngine* engine = owned.get();
  CRecordingDialog dialog(nullptr, nullptr, std::move(owned));
  engine->AttachDialog(&dialog);
  // Typed at an earlier load: the first entry opens with it, the second is declined unasked.
  dialog.PasswordDialog().m_Password = "gate";
  EXPECT_TRUE(engine->PrepareLoad({gate, yard}).empty());
  // A declined entry does not make the load as a whole fail: the result is 0 although yard was
  // refused.
  EXPECT_EQ(0, engine->CompleteLoad());
  EXPECT_EQ(QLV_LOAD_DONE, engine->GetEntryLoadState(gate.path));
  EXPECT_EQ(QLV_LOAD_FAILED, engine->GetEntryLoadState(yard.path));
  EXPECT_EQ(QLV_INDEX_LOAD_MODE, engine->GetLoadMode());
  // The declined entry keeps its place in the list, so indexes still match the order passed to
  // PrepareLoad.
  ASSERT_EQ(2, engine->GetEntryCount());
  EXPECT_TRUE(engine->IsEntryLoaded(0));
  EXPECT_FALSE(engine->IsEntryLoaded(1));
  EXPECT_EQ(yard.path, engine->GetEntryPath(1));
  EXPECT_TRUE(dialog.messages.empty()) << "the dialog shows the refusal itself, after the load";

  // What a pane's menu asks: which entry it shows.
  EXPECT_EQ(0, engine->GetEntryIndex(engine->Core().GetEntries()[0].Get()));
  EXPECT_EQ(-1, engine->GetEntryIndex(nullptr));
  // Only a stop puts the clock at the begin, where gate's file is; the declined entry has none.
  engine->StopIfLoaded();
  SCurrentFileProperties properties;
  ASSERT_TRUE(engine->GetEntryFileProperties(0, &properties));
  // Cuts the path after the last slash or backslash, so the check holds for either separator.
  EXPECT_EQ(properties.path.substr(properties.path.find_last_of("/\\") + 1), "gate.cam");
  EXPECT_EQ(properties.begin.GetSeconds(), enginetest::kRecordingStart);
  EXPECT_TRUE(properties.movie);
  EXPECT_FALSE(engine->GetEntryFileProperties(1, &properties));
  // Index 2 is one past the last entry and is refused like the entry that failed to load.
  EXPECT_FALSE(engine->GetEntryFileProperties(2, &properties));

  engine->SetEntryReverseImage(0, true);
  EXPECT_TRUE(engine->IsEntryReverseImage(0));
  CStdStr camera;
  EXPECT_FALSE(engine->GetActiveEntryCameraName(&camera)) << "no pane is selected";
  engine->Unload();
  EXPECT_EQ(0, engine->GetEntryCount());
}

}  // namespace
