/*
 * Checks privacy masks in their XML and binary forms, and the masking block that holds several of
 * them. The two forms treat bad input differently: XML reading puts up with anything and falls
 * back to zero or a limit, while binary reading reports failure on short data. Expected bytes come
 * from the Python fixture writer. Output variables are mostly filled with other values beforehand,
 * so a field the reader forgot to set is noticed.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/camera/MaskingBlock.h"
#include "core/camera/PrivacyMask.h"
#include "core/camera/tests/CameraTestSupport.h"
#include "core/runtime/DataArray.h"
#include "core/runtime/StructuredElement.h"

namespace {

// Takes two digits at a time and ignores an odd last one; std::stoi throws if a pair does not
// start with a hex digit.
CDataArray FromHex(const std::string& hex) {
  CDataArray bytes;
  for (size_t at = 0; at + 1 < hex.size(); at += 2)
    bytes.AppendByte(static_cast<uint8_t>(std::stoi(hex.substr(at, 2), nullptr, 16)));
  return bytes;
}

// The lowest int is written as a subtraction because 2147483648 does not fit an int literal. The
// corners thus cover both ends of the range.
const SPrivacyMask kTriangle{3, 0x00112233, {{-1, 2}, {300000, -400000}, {-2147483647 - 1, 2147483647}}};

TEST(PrivacyMask, XmlRoundTripKeepsEveryField) {
  CStructuredElement masks("masks");
  SPrivacyMask mask{-7, 0xFF00FF, {{450000, -337500}, {0, 1}}};
  // Writing appends a Mask child to the element it is given, whereas reading expects the Mask
  // element itself, hence GetChild(0) below.
  mask.SerializeXml(masks, true);
  EXPECT_EQ(masks.ExportToXml(),
            "<masks><Mask Type=\"-7\" Data=\"FF00FF\"><AnglePair Horizontal=\"450000\" Vertical=\"-337500\"/>"
            "<AnglePair Horizontal=\"0\" Vertical=\"1\"/></Mask></masks>");
  CStructuredElement imported;
  ASSERT_TRUE(imported.ImportFromXml(masks.ExportToXml().c_str()));
  SPrivacyMask read{1, 1, {{9, 9}}};
  read.SerializeXml(*imported.GetChild(0), false);
  EXPECT_EQ(read, mask);
}

TEST(PrivacyMask, XmlReadingNeverFails) {
  struct SCase {
    const char* Xml;
    SPrivacyMask Expected;
  };
  // Type is read as decimal up to the first character that is no digit, Data as hex with or
  // without 0x. Values too large stop at the limit of their type, and a Data of -1 wraps to
  // 0xFFFFFFFF.
  const SCase cases[] = {
      {"<Mask/>", {0, 0, {}}},
      {"<Mask Type=\"12abc\" Data=\"ff00ff\"/>", {12, 0xFF00FF, {}}},
      {"<Mask Data=\"0x1A\"/>", {0, 0x1A, {}}},
      {"<Mask Data=\"zz\"/>", {0, 0, {}}},
      {"<Mask Data=\"1FFFFFFFF\"/>", {0, 0xFFFFFFFF, {}}},
      {"<Mask Data=\"-1\"/>", {0, 0xFFFFFFFF, {}}},
      {"<Mask Type=\"99999999999\"/>", {2147483647, 0, {}}},
      // Only children named exactly "AnglePair" are corners; absent values read as 0.
      {"<Mask><AnglePair Horizontal=\"5\"/><anglepair Horizontal=\"6\"/><Other/><AnglePair Vertical=\"-8\"/></Mask>",
       {0, 0, {{5, 0}, {0, -8}}}},
  };
  for (const SCase& c : cases) {
    CStructuredElement element;
    ASSERT_TRUE(element.ImportFromXml(c.Xml)) << c.Xml;
    SPrivacyMask mask{4, 4, {{4, 4}}};
    mask.SerializeXml(element, false);
    EXPECT_EQ(mask, c.Expected) << c.Xml;
  }
}

TEST(PrivacyMask, PacksBigEndianAsTheFixtureWriterDoes) {
  const CTempFolder folder;
  const CDataArray packed = kTriangle.Pack();
  // 2 bytes of type, 4 of data and 2 of corner count, then 3 corners of 8 bytes: 8 + 24 = 32. The
  // capacity is the same, so nothing spare is allocated.
  EXPECT_EQ(packed.GetLength(), 32);
  EXPECT_EQ(packed.GetCapacity(), 32);
  // The fixture writer packs whole masking blocks; one mask follows the 14-byte head.
  const std::string block =
      FixtureHex(folder, "pack_masking([PrivacyMask(3, 0x00112233, [(-1, 2), (300000, -400000), (-2147483648, "
                         "2147483647)])], 0, 0, 0)");
  // 14 bytes are 28 hex digits. Sending the rest through FromHex and Hex gives both sides the same
  // letter case.
  EXPECT_EQ(Hex(packed), Hex(FromHex(block.substr(28))));

  SPrivacyMask read;
  EXPECT_EQ(read.Unpack(packed, 0), 32);
  EXPECT_EQ(read, kTriangle);
  // At an offset inside a longer array, the offset just past the record.
  CDataArray longer("abc");
  longer.Append(packed).AppendText("tail");
  // The result is a position in the whole array, not a length: 3 + 32 = 35.
  EXPECT_EQ(read.Unpack(longer, 3), 35);
  EXPECT_EQ(read, kTriangle);
}

TEST(PrivacyMask, UnpackRefusesShortBytes) {
  const CDataArray packed = kTriangle.Pack();
  SPrivacyMask read = kTriangle;
  // Cut within the corners: the head is read, the corners are not.
  EXPECT_EQ(read.Unpack(packed.SubArray(0, 31), 0), -1);
  // Two corners were still complete, but a corner list that does not fit is dropped as a whole,
  // while type and data stay.
  EXPECT_EQ(read, (SPrivacyMask{3, 0x00112233, {}}));
  // Cut within the head, at an offset past the end, or before the start: nothing read.
  for (int32_t offset : {0, 30, 33, -1}) {
    read = kTriangle;
    // Offset 0 gets an array of 7 bytes, one short of the 8-byte head; offset 30 leaves 2 of the
    // 32 bytes.
    EXPECT_EQ(read.Unpack(offset == 0 ? packed.SubArray(0, 7) : packed, offset), -1) << offset;
    EXPECT_EQ(read, SPrivacyMask()) << offset;
  }
  // A corner count of 65535 with no corners behind it.
  EXPECT_EQ(read.Unpack(FromHex("00010000000affff"), 0), -1);
  EXPECT_TRUE(read.Corners.empty());
}

TEST(PrivacyMask, NegativeTypeSurvivesTheSixteenBits) {
  for (int32_t type : {-1, -32768, 32767, 0, 7}) {
    SPrivacyMask mask{type, 1, {}};
    SPrivacyMask read;
    // Without corners the record is just its 8-byte head.
    ASSERT_EQ(read.Unpack(mask.Pack(), 0), 8);
    EXPECT_EQ(read.Type, type);
  }
}

// The block the fixture writer makes for two masks, flags and flip angle 180.
std::string FixtureBlock(const CTempFolder& folder) {
  return FixtureHex(folder,
                    "pack_masking([PrivacyMask(1, 0xFF, [(-50000, 100000), (50000, 100000), (50000, 0)]), "
                    "PrivacyMask(65535, 0x808080, [(7, -7)])], 1, 0, 180)");
}

TEST(MaskingBlock, ReadsTheFixtureWritersBlock) {
  const CTempFolder folder;
  const CDataArray block = FromHex(FixtureBlock(folder));
  // The old mask and the reversed flags must be overwritten, not added to or kept.
  std::vector<SPrivacyMask> masks{kTriangle};
  bool isPanTilt = false;
  bool freeze = true;
  int32_t flipAngle = 0;
  ASSERT_TRUE(ReadMaskingBlock(block, masks, isPanTilt, freeze, flipAngle));
  EXPECT_TRUE(isPanTilt);
  EXPECT_FALSE(freeze);
  EXPECT_EQ(flipAngle, 180);
  // The writer's type 65535 fills the 16 bits with ones and reads back as -1.
  EXPECT_EQ(masks, (std::vector<SPrivacyMask>{{1, 0xFF, {{-50000, 100000}, {50000, 100000}, {50000, 0}}},
                                              {-1, 0x808080, {{7, -7}}}}));
  // Bytes after the last mask are no part of it.
  CDataArray padded = block;
  padded.AppendText("xyz");
  EXPECT_TRUE(ReadMaskingBlock(padded, masks, isPanTilt, freeze, flipAngle));
  // Still two after a second read into the same vector, so the masks are replaced.
  EXPECT_EQ(masks.size(), 2u);
}

TEST(MaskingBlock, RefusesEveryCutAndOverstatedCount) {
  const CTempFolder folder;
  const CDataArray block = FromHex(FixtureBlock(folder));
  for (int32_t length = 0; length < block.GetLength(); ++length) {
    // An exact copy, so that ASan sees any read past the cut.
    const CDataArray cut(block.GetData(), length, length);
    std::vector<SPrivacyMask> masks{kTriangle};
    bool isPanTilt = false;
    bool freeze = false;
    int32_t flipAngle = 0;
    EXPECT_FALSE(ReadMaskingBlock(cut, masks, isPanTilt, freeze, flipAngle)) << length;
    // The block has 14 + 32 + 16 = 62 bytes, so cuts from 46 on still hold the first mask whole.
    // It must not be left behind when the second one fails.
    EXPECT_TRUE(masks.empty()) << length;
  }

  struct SCase {
    const char* Name;
    const char* Hex;
    bool Expected;
    size_t Masks;
  };
  // The mask count is the 16-bit number in bytes 4 and 5 of the head. It may be lower than the
  // number of masks that follow, and the rest is then ignored, but not higher.
  const SCase cases[] = {
      {"14 bytes without masks", "0000000000000000000000000000", true, 0},
      {"13 bytes", "00000000000000000000000000", false, 0},
      {"count 3, one mask", "0000000000030000000000000000" "0001000000010000", false, 0},
      {"count 65535, nothing", "000000b4ffff0000000000000000", false, 0},
      {"a mask of 65535 corners, one there",
       "0000000000010000000000000000" "00010000000affff" "0000000100000002", false, 0},
      {"count 1 of 2 masks", "0000000000010000000000000000" "0001000000010000" "0002000000020000", true, 1},
  };
  for (const SCase& c : cases) {
    std::vector<SPrivacyMask> masks{kTriangle};
    bool isPanTilt = true;
    bool freeze = true;
    int32_t flipAngle = 5;
    EXPECT_EQ(ReadMaskingBlock(FromHex(c.Hex), masks, isPanTilt, freeze, flipAngle), c.Expected) << c.Name;
    EXPECT_EQ(masks.size(), c.Masks) << c.Name;
  }
}

}  // namespace
