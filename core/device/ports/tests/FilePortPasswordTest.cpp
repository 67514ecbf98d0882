/*
 * Checks how CFilePort tests a password and deciphers locked recordings, by comparing its results
 * with files whose content is known. Python fixture makers write each recording once per process
 * into a temporary folder, and the tests then take the bytes apart with their own little-endian
 * readers, so that a layout error in the port cannot hide behind the same error here. Damaged
 * input is made from good files by cutting, patching or rebuilding them. CheckPassword is tested
 * on whole files, DecryptPackage on single packages cut out of them after SetPassword has given
 * the port its key.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/device/ports/FilePort.h"
#include "core/device/ports/RecordingCipher.h"
#include "core/device/ports/tests/FileTestSupport.h"
#include "core/runtime/DataArray.h"

// Locked recordings come from the independent writer in tools/fixtures, each with a plain twin
// made from the same inputs: a deciphered package must equal the twin's package byte for byte.

namespace {

namespace fs = std::filesystem;

// What CheckPassword answers when the file cannot be opened or ends before the check data is
// complete; 0 is kept for a password that does not fit and 1 for one that does.
constexpr int32_t kFatalError = 2200;
const char* const kPassword = "reelvant";

// Little-endian: starts at the highest byte and shifts down to the lowest, so 10 02 00 00 gives
// 0x210. The cast to uint8_t keeps bytes from 0x80 up from being sign-extended into the value. The
// caller makes sure that four bytes exist at the offset.
uint32_t Read32(const std::string& bytes, size_t at) {
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<uint8_t>(bytes[at + static_cast<size_t>(i)]);
  return value;
}

uint16_t Read16(const std::string& bytes, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1]) << 8);
}

std::string Le32(uint32_t value) {
  std::string bytes(4, '\0');
  for (int i = 0; i < 4; ++i) bytes[static_cast<size_t>(i)] = static_cast<char>(value >> (8 * i));
  return bytes;
}

std::string Le16(uint16_t value) { return Le32(value).substr(0, 2); }

// Overwrites four bytes in place; the string keeps its size as long as four bytes exist at the
// offset.
void Put32(std::string& bytes, size_t at, uint32_t value) { bytes.replace(at, 4, Le32(value)); }

// The frame packages of a version 2 file, found by the layout alone (record header, further
// header blocks, then frame count packages).
std::vector<std::string> Packages(const std::string& file) {
  std::vector<std::string> packages;
  // An unreadable or foreign file gives an empty list, so callers must assert that there are
  // packages before they compare anything.
  if (file.size() < 8 || Read16(file, 6) != 2) return packages;
  size_t position = 8;
  while (position + 6 <= file.size() && Read16(file, position) != 200) position += 6 + Read32(file, position + 2);
  // The record header takes 6 bytes of block header and 48 of data; a file that ends inside it, or
  // has no block 200, has no packages to give.
  if (position + 6 + 48 > file.size()) return packages;
  const uint32_t frames = Read32(file, position + 6 + 4);
  position += 6 + 48;
  // The block count in the file header includes the record header just passed but none of the
  // blocks skipped before it, such as a lock's check block. The loop therefore starts at 1: a
  // count of 3 skips two more blocks.
  for (int block = 1; block < Read16(file, 4); ++block) position += 6 + Read32(file, position + 2);
  for (uint32_t frame = 0; frame < frames && position + 16 <= file.size(); ++frame) {
    // A package is its 16-byte start-of-frame header plus the body length stored at offset 12, so
    // a body of 100 bytes makes a package of 116.
    const size_t length = 16 + Read32(file, position + 12);
    packages.push_back(file.substr(position, length));
    position += length;
  }
  return packages;
}

// The tags of a package's elements.
std::vector<uint16_t> ElementTags(const std::string& package) {
  std::vector<uint16_t> tags;
  // Elements begin behind the 16-byte header, each with a 2-byte tag, a 4-byte length and then its
  // data; the step is therefore 6 plus the length.
  for (size_t position = 16; position + 6 <= package.size(); position += 6 + Read32(package, position + 2)) {
    tags.push_back(Read16(package, position));
  }
  return tags;
}

CDataArray Array(const std::string& bytes) { return CDataArray(bytes.data(), static_cast<int32_t>(bytes.size())); }

// Recordings made on first use and shared by the tests of one process.
class CFixtureFiles {
 public:
  // A function-local static: the folder is made when the first test asks for a recording, and the
  // destructor removes it when the process ends.
  static CFixtureFiles& Get() {
    static CFixtureFiles files;
    return files;
  }
  CFixtureFiles(const CFixtureFiles&) = delete;
  CFixtureFiles& operator=(const CFixtureFiles&) = delete;
  ~CFixtureFiles() {
    // With an error code remove_all reports failures instead of throwing, which a destructor must
    // not do.
    std::error_code ignored;
    fs::remove_all(m_Folder, ignored);
  }

  const fs::path& Folder() const { return m_Folder; }

  // A recording of one kind, locked with the password when one is given ("" locks with the
  // empty password). Its path; empty when the maker failed.
  std::string Recording(const std::string& kind, const char* password) {
    // Null and the empty password need different keys, because one means a plain file and the
    // other a lock: "jpeg" against "jpeg|".
    const std::string key = kind + (password != nullptr ? std::string("|") + password : std::string());
    auto found = m_Made.find(key);
    // A failed run is remembered too, as an empty path, so a broken maker is not started again for
    // each test.
    if (found != m_Made.end()) return found->second;
    // The map grows by one entry after each run, so its size is a fresh output name: 0 for the
    // first recording, 1 for the second.
    const fs::path out = m_Folder / std::to_string(m_Made.size());
    // UTF-8 mode makes Python read the password argument as UTF-8 whatever the locale of the test
    // run. Path and password stand between single quotes for the shell, so neither may contain
    // one.
    std::string command = "PYTHONUTF8=1 /usr/bin/python3 " + std::string(REELVANT_SOURCE_DIR) + "/tools/fixtures/" +
                          (kind == "aud" ? "make_aud" : "make_cam") + " '" + out.string() + "' --flat";
    // The position option puts in the element with tag 5 that DecryptPackageGivesThePlainPackages
    // expects, and the duration must give at least two packages for DamagedPackagesFailCleanly.
    if (kind == "h264")
      command += " --codec h264 --size 96x64 --rate 10 --duration 0.5 --gop 3 --position 10,20,30,40,1";
    if (kind == "jpeg") command += " --codec jpeg --size 32x32 --rate 10 --duration 0.2";
    if (kind == "aud") command += " --duration 0.2";
    if (password != nullptr) command += std::string(" --password '") + password + "'";
    std::string path;
    if (FILE* pipe = popen(command.c_str(), "r")) {
      char buffer[4096];
      size_t count = 0;
      while ((count = fread(buffer, 1, sizeof(buffer), pipe)) > 0) path.append(buffer, count);
      // pclose waits for the maker and returns its exit status. Output of a run that failed is
      // dropped, so that callers see an empty path rather than a half-written recording.
      if (pclose(pipe) != 0) path.clear();
    }
    // The maker's first output line is the path; without a line break find gives npos and the
    // whole text stays.
    path = path.substr(0, path.find('\n'));
    m_Made[key] = path;
    return path;
  }

 private:
  CFixtureFiles() {
    // mkdtemp writes the chosen name over the X characters, so the pattern has to be a writable
    // array and not a pointer to a literal.
    char pattern[] = "/tmp/reelvant-locked-XXXXXX";
    if (mkdtemp(pattern) != nullptr) m_Folder = pattern;
  }

  fs::path m_Folder;
  std::map<std::string, std::string> m_Made;
};

// Reports a failed maker but goes on with the empty path, since the fatal ASSERT macros cannot be
// used in a function that returns a value.
std::string Recording(const std::string& kind, const char* password) {
  std::string path = CFixtureFiles::Get().Recording(kind, password);
  EXPECT_FALSE(path.empty()) << "the fixture maker failed for " << kind;
  return path;
}

// AES-256-CBC with padding under the key of the password, as the writer enciphers a piece.
std::string Encipher(const char* password, const std::string& text) {
  SRecordingKey key;
  EXPECT_TRUE(DeriveRecordingKey(password, key));
  // Padding adds 1 to 16 bytes, so 32 spare bytes are enough: 14 characters become 16 bytes, 54
  // become 64.
  std::string out(text.size() + 32, '\0');
  EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
  int length = 0;
  int final = 0;
  EVP_EncryptInit_ex(context, EVP_aes_256_cbc(), nullptr, key.Key, key.Iv);
  EVP_EncryptUpdate(context, reinterpret_cast<uint8_t*>(out.data()), &length,
                    reinterpret_cast<const uint8_t*>(text.data()), static_cast<int>(text.size()));
  // The last block goes behind what the update wrote; the two lengths together give the size to
  // which the text is then cut.
  EVP_EncryptFinal_ex(context, reinterpret_cast<uint8_t*>(out.data()) + length, &final);
  EVP_CIPHER_CTX_free(context);
  out.resize(static_cast<size_t>(length + final));
  return out;
}

// A locked file whose check block is replaced by one with the given data.
std::string WithCheckData(const std::string& locked, const std::string& check) {
  // The check block follows the 8-byte file header: tag at 8, length at 10, data from 14. The rest
  // of the file therefore starts at 14 plus the old length, whatever the size of the new data.
  const size_t rest = 14 + Read32(locked, 10);
  return locked.substr(0, 8) + Le16(0xFFFF) + Le32(static_cast<uint32_t>(check.size())) + check + locked.substr(rest);
}

// Separates the three answers: 1 for a plain file or a fitting password, 0 for check data that is
// complete but does not decipher to the marker, kFatalError for a file that cannot be read that
// far.
TEST(FilePortPassword, CheckPasswordAnswers) {
  const std::string plain = Recording("h264", nullptr);
  const std::string locked = Recording("h264", kPassword);
  const std::string lockedAudio = Recording("aud", kPassword);
  const std::string lockedEmpty = Recording("jpeg", "");
  const std::string lockedUtf8 = Recording("jpeg", "Schl\xc3\xbcssel");
  const std::string lockedBytes = ReadAll(locked);
  ASSERT_GT(lockedBytes.size(), 100u);
  // The offsets patched and cut below hold only if the check block comes first after the file
  // header.
  ASSERT_EQ(Read16(lockedBytes, 8), 0xFFFF);

  const fs::path folder = CFixtureFiles::Get().Folder();
  auto crafted = [&](const char* name, const std::string& bytes) {
    const std::string path = (folder / name).string();
    WriteAll(path, bytes);
    return path;
  };
  // The cuts end in different parts of the layout: 5 bytes inside the file header, 8 right after
  // it, 13 one byte short of the block header's end, and 20 after six bytes of check data.
  const std::string fiveBytes = crafted("five.cam", lockedBytes.substr(0, 5));
  const std::string headerOnly = crafted("header.cam", lockedBytes.substr(0, 8));
  const std::string shortBlockHeader = crafted("short-block.cam", lockedBytes.substr(0, 13));
  const std::string cutCheck = crafted("cut-check.cam", lockedBytes.substr(0, 20));
  std::string hugeLength = lockedBytes;
  // Added to 14 in 32 bits this length would wrap round to 13 and seem to fit, so the case also
  // catches a bounds check done in too narrow a type.
  Put32(hugeLength, 10, 0xFFFFFFFF);
  const std::string hugeCheck = crafted("huge-check.cam", hugeLength);
  const std::string emptyCheck = crafted("empty-check.cam", WithCheckData(lockedBytes, ""));
  const std::string otherText =
      crafted("other-text.cam", WithCheckData(lockedBytes, Encipher(kPassword, "RecordingCheXk")));
  const std::string shortText = crafted("short-text.cam", WithCheckData(lockedBytes, Encipher(kPassword, "Recording")));
  const std::string longerText =
      crafted("longer-text.cam", WithCheckData(lockedBytes, Encipher(kPassword, "RecordingCheck, and more after it")));
  // The 14 characters encipher to one block of 16 bytes; cutting it to 15 leaves data that CBC
  // cannot decipher.
  const std::string unpadded =
      crafted("unpadded.cam", WithCheckData(lockedBytes, Encipher(kPassword, "RecordingCheck").substr(0, 15)));
  const std::string longPadded = crafted(
      "long-padded.cam", WithCheckData(lockedBytes, Encipher(kPassword, "RecordingCheck" + std::string(40, 'x'))));
  // The 54 characters give 64 bytes, the last block holding 6 characters and ten padding bytes of
  // value 10. Byte 44 lies in the third block, so flipping its bit changes byte 12 of the last
  // block from 10 to 11 and the padding fails. The marker in the first block still deciphers,
  // which shows that a matching beginning alone is not enough.
  std::string badPadding = Encipher(kPassword, "RecordingCheck" + std::string(40, 'x'));
  badPadding[badPadding.size() - 20] ^= 1;  // the block before the last: only the padding goes wrong
  const std::string damagedPadding = crafted("damaged-padding.cam", WithCheckData(lockedBytes, badPadding));
  // A damaged length in a large (here sparse) file: answered without reading gigabytes.
  std::string vastHead = lockedBytes.substr(0, 14);
  // A multiple of 16, so the whole-block rule alone does not turn this length away.
  Put32(vastHead, 10, 0xF0000000);
  const std::string vastCheck = crafted("vast-check.cam", vastHead);
  // Makes the file long enough for the claimed length. Without it the case would be a length past
  // the end, answered with kFatalError instead of 0.
  fs::resize_file(vastCheck, 14 + uint64_t{0xF0000000} + 64);

  struct SCase {
    const char* Name;
    std::string Path;
    const char* Password;
    int32_t Expected;
  };
  // Null counts as the empty password throughout: it opens a file locked with "" and fails on one
  // locked with another password.
  const std::vector<SCase> cases = {
      {"plain file, any password", plain, "whatever", 1},
      {"plain file, empty password", plain, "", 1},
      {"plain file, null password", plain, nullptr, 1},
      {"locked, right password", locked, kPassword, 1},
      {"locked, wrong password", locked, "Reelvant", 0},
      {"locked, empty password", locked, "", 0},
      {"locked, null password", locked, nullptr, 0},
      {"locked audio, right password", lockedAudio, kPassword, 1},
      {"locked with the empty password, null", lockedEmpty, nullptr, 1},
      {"locked with the empty password, empty", lockedEmpty, "", 1},
      {"locked with the empty password, another", lockedEmpty, "x", 0},
      {"locked with a UTF-8 password", lockedUtf8, "Schl\xc3\xbcssel", 1},
      {"locked with a UTF-8 password, Latin-1 bytes", lockedUtf8, "Schl\xfcssel", 0},
      {"check data deciphers to another text", otherText, kPassword, 0},
      {"check data deciphers to fewer than 14 characters", shortText, kPassword, 0},
      {"check data only begins with the marker", longerText, kPassword, 1},
      {"check data not whole blocks", unpadded, kPassword, 0},
      {"check data of several blocks", longPadded, kPassword, 1},
      {"check data whose padding does not decipher", damagedPadding, kPassword, 0},
      {"check data of gigabytes in a large file", vastCheck, kPassword, 0},
      {"empty check data", emptyCheck, kPassword, 0},
      {"missing file", (folder / "missing.cam").string(), kPassword, kFatalError},
      {"a folder", folder.string(), kPassword, kFatalError},
      {"five bytes", fiveBytes, kPassword, kFatalError},
      {"file header only", headerOnly, kPassword, kFatalError},
      {"block header cut", shortBlockHeader, kPassword, kFatalError},
      {"check data cut", cutCheck, kPassword, kFatalError},
      {"check length past the end", hugeCheck, kPassword, kFatalError},
  };
  for (const SCase& row : cases) {
    EXPECT_EQ(CFilePort::CheckPassword(row.Path.c_str(), row.Password), row.Expected) << row.Name;
  }
  EXPECT_EQ(CFilePort::CheckPassword(nullptr, kPassword), kFatalError);
}

// The check must work apart from the port it is called on: open state, position, file name, cipher
// and error text stay as they were, even after a check that fails.
TEST(FilePortPassword, CheckPasswordLeavesThePortAlone) {
  const std::string locked = Recording("h264", kPassword);
  CFilePort port(true);
  port.SetFileName(locked.c_str());
  port.Open(nullptr, false);
  ASSERT_TRUE(port.IsOpen());
  ASSERT_TRUE(port.SetFilePosition(30));

  // The same file, open in the port, can be checked at the same time.
  EXPECT_EQ(port.CheckPassword(locked.c_str(), kPassword), 1);
  EXPECT_EQ(port.CheckPassword((locked + ".missing").c_str(), kPassword), kFatalError);
  EXPECT_TRUE(port.IsOpen());
  EXPECT_EQ(port.GetFilePosition(), 30u);
  EXPECT_EQ(port.GetFileName(), locked);
  EXPECT_FALSE(port.HasCipherContext());
  EXPECT_EQ(port.GetLastErrorText(), "");
}

// Names a recording kind and the lock to test it under. A null password stands for a file locked
// with the empty one, read by a port that was given null.
struct SLockedTwin {
  const char* Kind;
  const char* Password;  // the lock's and the port's
};

// Every package of the locked file deciphers to the package of its plain twin.
void ExpectDeciphersToTwin(CFilePort& port, const SLockedTwin& twin) {
  SCOPED_TRACE(std::string(twin.Kind) + (twin.Password != nullptr ? std::string(" / ") + twin.Password : " / null"));
  // Null becomes "" here because Recording takes null as a request for the plain file. The port
  // must already have the matching password.
  const std::vector<std::string> locked =
      Packages(ReadAll(Recording(twin.Kind, twin.Password != nullptr ? twin.Password : "")));
  const std::vector<std::string> plain = Packages(ReadAll(Recording(twin.Kind, nullptr)));
  ASSERT_FALSE(plain.empty());
  ASSERT_EQ(locked.size(), plain.size());
  for (size_t i = 0; i < locked.size(); ++i) {
    // Shows that the lock changed this package; otherwise a port that deciphers nothing would
    // pass.
    ASSERT_NE(locked[i], plain[i]);
    CDataArray package = Array(locked[i]);
    // Deciphering must put its result into new storage: this handle has to show the locked bytes
    // still after the package has been replaced.
    const CDataArray received = package;  // another handle on the received bytes
    EXPECT_EQ(port.DecryptPackage(package), 1) << "package " << i;
    EXPECT_EQ(package.ToString(), plain[i]) << "package " << i;
    EXPECT_EQ(received.ToString(), locked[i]) << "package " << i;
  }
}

TEST(FilePortPassword, DecryptPackageGivesThePlainPackages) {
  // The camera position element passes through unchanged; the fixture carries one.
  const std::vector<std::string> plainH264 = Packages(ReadAll(Recording("h264", nullptr)));
  ASSERT_FALSE(plainH264.empty());
  // Image info, image data and camera position, in this order; the damaged cases rely on the first
  // two places.
  EXPECT_EQ(ElementTags(plainH264[0]), (std::vector<uint16_t>{1, 2, 5}));
  EXPECT_EQ(ElementTags(Packages(ReadAll(Recording("aud", nullptr)))[0]), (std::vector<uint16_t>{3, 4}));

  // One port reads the files of a recording one after the other, under one password.
  CFilePort port(true);
  EXPECT_EQ(port.SetPassword(kPassword), 1);
  ExpectDeciphersToTwin(port, {"h264", kPassword});
  ExpectDeciphersToTwin(port, {"aud", kPassword});

  CFilePort nullPassword(true);
  // A null password is still a password: it sets up a cipher, unlike a port on which SetPassword
  // was never called.
  EXPECT_EQ(nullPassword.SetPassword(nullptr), 1);
  ExpectDeciphersToTwin(nullPassword, {"jpeg", nullptr});

  CFilePort utf8(true);
  EXPECT_EQ(utf8.SetPassword("Schl\xc3\xbcssel"), 1);
  ExpectDeciphersToTwin(utf8, {"jpeg", "Schl\xc3\xbcssel"});
}

// The first password holds for the life of the port: later calls answer 0, and the audio packages
// still decipher under the first key.
TEST(FilePortPassword, SecondPasswordKeepsTheFirst) {
  CFilePort port(true);
  EXPECT_FALSE(port.HasCipherContext());
  EXPECT_EQ(port.SetPassword(kPassword), 1);
  EXPECT_EQ(port.SetPassword("another"), 0);
  EXPECT_EQ(port.SetPassword(nullptr), 0);
  EXPECT_TRUE(port.HasCipherContext());
  ExpectDeciphersToTwin(port, {"aud", kPassword});
}

// Until a password is set, DecryptPackage does not look at the data at all, so even bytes that are
// no package come back unchanged with answer 1.
TEST(FilePortPassword, WithoutPasswordPackagesStayAsTheyAre) {
  const std::vector<std::string> locked = Packages(ReadAll(Recording("aud", kPassword)));
  ASSERT_FALSE(locked.empty());
  CFilePort port(true);
  for (const std::string& bytes : {locked[0], std::string("not a package at all")}) {
    CDataArray package = Array(bytes);
    EXPECT_EQ(port.DecryptPackage(package), 1);
    EXPECT_EQ(package.ToString(), bytes);
  }
  // With a password, nothing received is nothing to decipher.
  EXPECT_EQ(port.SetPassword(kPassword), 1);
  CDataArray empty;
  EXPECT_EQ(port.DecryptPackage(empty), 1);
  EXPECT_TRUE(empty.IsEmpty());
}

// A package rebuilt from its start-of-frame header and elements, with fresh lengths.
struct SElement {
  uint16_t Tag;
  std::string Data;
};

// Splits a package as ElementTags does but keeps the data, so that Rebuild can put it together
// again after a change.
std::vector<SElement> Elements(const std::string& package) {
  std::vector<SElement> elements;
  for (size_t position = 16; position + 6 <= package.size(); position += 6 + Read32(package, position + 2)) {
    elements.push_back({Read16(package, position), package.substr(position + 6, Read32(package, position + 2))});
  }
  return elements;
}

// Writes the element count at offset 10 and the body length at offset 12 anew and keeps the other
// header bytes. Damage to an element's data thus stays the only thing wrong with the package.
std::string Rebuild(const std::string& package, const std::vector<SElement>& elements) {
  std::string body;
  for (const SElement& element : elements) {
    body += Le16(element.Tag) + Le32(static_cast<uint32_t>(element.Data.size())) + element.Data;
  }
  std::string header = package.substr(0, 16);
  header.replace(10, 2, Le16(static_cast<uint16_t>(elements.size())));
  Put32(header, 12, static_cast<uint32_t>(body.size()));
  return header + body;
}

// Each damaged package must give 0 and an emptied array, leave other handles on the received bytes
// untouched, and not spoil the port for the next package.
TEST(FilePortPassword, DamagedPackagesFailCleanly) {
  const std::vector<std::string> locked = Packages(ReadAll(Recording("h264", kPassword)));
  const std::vector<std::string> plain = Packages(ReadAll(Recording("h264", nullptr)));
  ASSERT_GE(locked.size(), 2u);
  const std::string& good = locked[0];
  const std::vector<SElement> elements = Elements(good);
  ASSERT_EQ(elements.size(), 3u);
  // As 48 is a multiple of 16, the padding is a whole block of bytes with value 16. Flipping all
  // bits of byte 47 therefore turns the final padding byte from 16 into 239.
  ASSERT_EQ(elements[0].Data.size(), 64u);  // 48 bytes of image info, padded to whole blocks

  // For damage to the data: the lengths are made to agree again, so the length checks cannot be
  // what refuses the package.
  auto changed = [&](auto change) {
    std::vector<SElement> copy = elements;
    change(copy);
    return Rebuild(good, copy);
  };
  // For damage to the structure: overwrites bytes without changing the size or correcting the
  // other fields.
  auto patched = [&](size_t at, const std::string& bytes) {
    std::string copy = good;
    copy.replace(at, bytes.size(), bytes);
    return copy;
  };
  struct SCase {
    const char* Name;
    std::string Package;
  };
  // The patched offsets are those of the package header: first tag at 0, its length at 2, magic at
  // 6, element count at 10; offset 18 is the length field of the first element. The good package
  // counts three elements, so 4 claims one too many and 2 leaves one uncounted.
  const std::vector<SCase> cases = {
      // The last byte of the second-last block turns the padding byte into a value above 16.
      {"image info padding broken", changed([](std::vector<SElement>& e) { e[0].Data[64 - 17] ^= '\xff'; })},
      {"image data not whole blocks",
       changed([](std::vector<SElement>& e) { e[1].Data.resize(e[1].Data.size() - 3); })},
      {"empty image info", changed([](std::vector<SElement>& e) { e[0].Data.clear(); })},
      {"last element runs past the package", good.substr(0, good.size() - 5)},
      {"one element more counted than present", patched(10, Le16(4))},
      {"bytes behind the counted elements", patched(10, Le16(2))},
      {"element length all ones", patched(18, Le32(0xFFFFFFFF))},
      {"another first block", patched(0, Le16(203))},
      {"start-of-frame length 11", patched(2, Le32(11))},
      {"no start-of-frame magic", patched(6, Le32(0x1A2A6949))},
      {"shorter than a start-of-frame block", good.substr(0, 15)},
  };

  CFilePort port(true);
  ASSERT_EQ(port.SetPassword(kPassword), 1);
  for (const SCase& row : cases) {
    CDataArray package = Array(row.Package);
    const CDataArray received = package;
    EXPECT_EQ(port.DecryptPackage(package), 0) << row.Name;
    EXPECT_TRUE(package.IsEmpty()) << row.Name;
    EXPECT_EQ(received.ToString(), row.Package) << row.Name;
  }
  EXPECT_NE(port.GetLastErrorText().find("DecryptPackage: "), std::string::npos);

  // The chain starts again for the next package.
  CDataArray next = Array(locked[1]);
  EXPECT_EQ(port.DecryptPackage(next), 1);
  EXPECT_EQ(next.ToString(), plain[1]);
}

// A wrong password shows only when a package is deciphered: either the padding fails and the
// package is refused, or the result differs from the plain twin.
TEST(FilePortPassword, WrongPasswordPassesNoPackageOnAsPlain) {
  CFilePort port(true);
  EXPECT_EQ(port.SetPassword("wrong"), 1);  // not checked here
  int32_t refused = 0;
  for (const char* kind : {"h264", "aud"}) {
    const std::vector<std::string> locked = Packages(ReadAll(Recording(kind, kPassword)));
    const std::vector<std::string> plain = Packages(ReadAll(Recording(kind, nullptr)));
    ASSERT_EQ(locked.size(), plain.size());
    for (size_t i = 0; i < locked.size(); ++i) {
      CDataArray package = Array(locked[i]);
      if (port.DecryptPackage(package) == 0) {
        ++refused;
        EXPECT_TRUE(package.IsEmpty());
      } else {
        // Padding that happens to look right: garbage that the reader's checks refuse.
        EXPECT_NE(package.ToString(), plain[i]);
      }
    }
  }
  // Not every package can be required to fail, since random bytes end in valid padding about once
  // in 256 times. At least one refusal is needed, or the refusing branch would go untested.
  EXPECT_GT(refused, 0);
}

}  // namespace
