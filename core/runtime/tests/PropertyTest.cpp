/*
 * Tests single properties: their start state, the cycle of request, confirmation and read-back,
 * conversion from text, format checks, assignment, XML exchange and use from two threads. A
 * property changes its own state and reports to its owner; CRecordingPropertyOwner collects those
 * reports as strings, and Take returns and clears them. Many tests therefore set up first, call
 * Take to drop the setup's events, and then act. The request cycle and the text conversions are
 * tables in which each row gets a fresh owner and property, so rows do not influence each other.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/runtime/RectangleProperty.h"
#include "core/runtime/StructuredElement.h"
#include "core/runtime/TextTable.h"
#include "core/runtime/TypedProperty.h"
#include "core/runtime/tests/RecordingPropertyOwner.h"
#include "core/runtime/tests/RuntimeLogCapture.h"
#include "platform/os/StringResource.h"

namespace {

using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::IsEmpty;

// Read by the table row that passes a resource id instead of a string.
const os::SStringResource kPropertyTexts[] = {{62120, "From the resource"}};
const os::CStringTableRegistration kPropertyTextRegistration(nullptr, kPropertyTexts);

constexpr int32_t kPropertyPollIntervalId = 29001;
constexpr int32_t kServerNameId = 29002;
constexpr int32_t kActiveId = 29003;
constexpr int32_t kAreaId = 29004;
constexpr int32_t kSecretId = 29005;

// Tests that depend on names or XML tags call this themselves, so none of them relies on another
// having run first.
void AddPropertyTestTexts() {
  CTextTable* table = CTextTable::GetInstance();
  table->AddText(kPropertyPollIntervalId, "Poll Interval");
  table->AddText(kServerNameId, "Server Name");
  table->AddText(kActiveId, "Active");
  table->AddText(kAreaId, "Area");
  table->AddText(kSecretId, "Secret");
}

// Carries a small number in the pointer itself. The result must not be dereferenced; it is meant
// for parameters that accept a resource id in place of a text.
const char* ResourceId(uintptr_t id) { return reinterpret_cast<const char*>(id); }

TEST(TypedProperty, StartsUnregisteredPersistentAndNeverRead) {
  AddPropertyTestTexts();
  TProperty<int32_t> number(0, kPropertyPollIntervalId, "%d", 10);
  // Exactly two bits are set, in line with the two states found true below: persistent and never
  // read.
  EXPECT_EQ(number.GetFlags(), 0x0240);
  EXPECT_FALSE(number.IsSupported());
  EXPECT_FALSE(number.IsEnabled());
  EXPECT_TRUE(number.IsPersistent());
  EXPECT_TRUE(number.IsNeverRead());
  EXPECT_EQ(number.GetKind(), ePropertyKindValue);
  EXPECT_EQ(number.GetValueText(), "0");
  EXPECT_EQ(number.GetName(), "Poll Interval");
  // The short constructor takes no category or notification id, so the group id stays at the
  // "none" value.
  EXPECT_EQ(number.GetGroupId(), kPropertyNoId);
  EXPECT_EQ(number.GetOwner(), nullptr);
  // A plain value has no list of items. The item calls still answer, with a count of 0, a fixed
  // text, and -1 for the index and the value.
  EXPECT_EQ(number.GetItemCount(), 0);
  EXPECT_EQ(number.GetItemText(0), "pure virtual");
  EXPECT_EQ(number.FindItem("0"), -1);
  EXPECT_EQ(number.GetItemValueAsInt(0), -1);

  TProperty<CStdStr> text("abc", kServerNameId, nullptr, 0);
  // An unsupported string property shows this text instead of its value. The number above is
  // unsupported too and still shows "0".
  EXPECT_EQ(text.GetValueText(), "Not Applicable");
  text.SetSupported(true);
  EXPECT_EQ(text.GetValueText(), "abc");

  // No text was added for id 28999, so the name falls back to a fixed marker.
  TProperty<int32_t> unnamed(0, 28999, "%d", 10);
  EXPECT_EQ(unnamed.GetName(), "<Invalid>");
}

// One row of the request cycle: the steps before, the steps under test, the events the
// owner saw during them and the state afterwards. The property starts registered in request
// mode with confirmed value 3, read before, notify dirty on and not dirty.
struct SCycleCase {
  const char* Name;
  // Events from this step are dropped and dirty is cleared afterwards, so the row judges Action
  // alone. Pending requests, the countdown and a read error do carry over into Action.
  std::function<void(TProperty<int32_t>&)> Setup;
  std::function<void(TProperty<int32_t>&)> Action;
  // The number is the notification's data value, the text names the step that raised it, and "set"
  // stands for the OnPropertySet call. Order matters in the comparison.
  std::vector<std::string> Events;
  // While a request waits, this is the requested value and Confirmed the last known one, as in 5
  // and 3 after SetValue(5).
  int32_t Value;
  int32_t Confirmed;
  bool Pending;
  // Read-backs still expected. SetValue in request mode arms 2, ConfirmRequest leaves 1, and a
  // good read-back ends the count at 0.
  int32_t Reading;
  bool ReadError;
  bool Dirty;
};

TEST(TypedProperty, RequestCycleEvents) {
  using P = TProperty<int32_t>&;
  // The pairs of rows that differ in one step show the rules: reading back 3 on a settled property
  // is silent, but the same read-back counts when one is expected or when the property has never
  // been read.
  const std::vector<SCycleCase> cases = {
      {"request on a settled property", [](P) {}, [](P p) { p.SetValue(5); },
       {"2048 Set Dirty - Status", "4 Set Value - Request Pending", "16 Set Value - Status", "set"},
       5, 3, true, 2, false, true},
      {"request sent and a new value read back", [](P p) { p.SetValue(5); },
       [](P p) {
         // Confirming posts 4 and marks the property dirty; the read-back then posts 8 and marks
         // it dirty again, hence two 2048 events.
         p.ConfirmRequest();
         p.SetValueRead(5);
       },
       {"4 Confirm Request", "2048 Set Dirty - Status", "8 Set Value Read - Valid", "2048 Set Dirty - Status"},
       5, 5, false, 0, false, true},
      {"the same value read back while one is expected",
       [](P p) {
         // The request equals the confirmed 3, yet it still arms a read-back, so reading 3 again
         // is reported as valid instead of being ignored.
         p.SetValue(3);
         p.ConfirmRequest();
       },
       [](P p) { p.SetValueRead(3); }, {"8 Set Value Read - Valid", "2048 Set Dirty - Status"},
       3, 3, false, 0, false, true},
      {"the known value read back on a settled property", [](P) {}, [](P p) { p.SetValueRead(3); }, {},
       3, 3, false, 0, false, false},
      {"the first read-back always counts", [](P p) { p.SetNeverRead(true); }, [](P p) { p.SetValueRead(3); },
       {"8 Set Value Read - Valid", "2048 Set Dirty - Status"}, 3, 3, false, 0, false, true},
      {"a changed value read back unasked", [](P) {}, [](P p) { p.SetValueRead(9); },
       {"8 Set Value Read - Valid", "2048 Set Dirty - Status"}, 9, 9, false, 0, false, true},
      {"one failed read-back of two expected", [](P p) { p.SetValue(5); }, [](P p) { p.DecreaseReading(); }, {},
       5, 3, true, 1, false, false},
      {"two failed read-backs of an unsent request", [](P p) { p.SetValue(5); },
       [](P p) {
         // The count goes 2, 1, 0. The first failure is silent and the second raises the error.
         // The request was not confirmed, so it stays pending and the value remains 5.
         p.DecreaseReading();
         p.DecreaseReading();
       },
       {"32 Decrease Reading - Error", "16 Decrease Reading - Status"}, 5, 3, true, 0, true, false},
      {"a failed read-back of a sent request",
       [](P p) {
         p.SetValue(5);
         // Confirming lowers the count to 1, so a single failure is enough for the error, and the
         // value falls back from 5 to the confirmed 3.
         p.ConfirmRequest();
       },
       [](P p) { p.DecreaseReading(); }, {"32 Decrease Reading - Error", "16 Decrease Reading - Status"},
       3, 3, false, 0, true, false},
      {"a read-back after a read error",
       [](P p) {
         p.SetValue(5);
         p.ConfirmRequest();
         // Leaves a read error behind. The good read-back in Action therefore posts 32 first, for
         // the error going away, and then the usual 8 and 2048.
         p.DecreaseReading();
       },
       [](P p) { p.SetValueRead(5); },
       {"32 Set Value Read - Error", "8 Set Value Read - Valid", "2048 Set Dirty - Status"},
       5, 5, false, 0, false, true},
      {"a removed request keeps its value", [](P p) { p.SetValue(5); }, [](P p) { p.RemoveRequest(); },
       {"4 Remove Request"}, 5, 5, false, 0, false, false},
      {"a confirmation without a request", [](P) {}, [](P p) { p.ConfirmRequest(); }, {},
       3, 3, false, 1, false, false},
      {"decreasing a settled countdown", [](P) {}, [](P p) { p.DecreaseReading(); }, {},
       3, 3, false, 0, false, false},
      {"re-armed readings", [](P) {}, [](P p) { p.ResetReadings(); }, {}, 3, 3, false, 2, false, false},
      {"an unchanged value outside request mode", [](P p) { p.SetRequestMode(false); },
       [](P p) { p.SetValue(3); }, {"16 Set Value - Status", "set"}, 3, 3, false, 0, false, false},
      {"a changed value outside request mode", [](P p) { p.SetRequestMode(false); }, [](P p) { p.SetValue(4); },
       {"2048 Set Dirty - Status", "16 Set Value - Status", "set"}, 4, 4, false, 0, false, true},
      {"a request on a read-only property", [](P p) { p.SetReadOnly(true); }, [](P p) { p.SetValue(5); },
       {"2048 Set Dirty - Status", "4 Set Value - Request Pending", "16 Set Value - Status", "set"},
       3, 3, true, 2, false, true},
      {"initialising keeps a pending request", [](P p) { p.SetValue(5); }, [](P p) { p.InitValue(7); }, {},
       7, 7, true, 0, false, false},
      {"dirty set twice", [](P) {},
       [](P p) {
         p.SetDirty(true);
         // Setting dirty again posts again: the notification follows the call, not a change of the
         // flag.
         p.SetDirty(true);
       },
       {"2048 Set Dirty - Status", "2048 Set Dirty - Status"}, 3, 3, false, 0, false, true},
  };

  AddPropertyTestTexts();
  for (const SCycleCase& row : cases) {
    SCOPED_TRACE(row.Name);
    // Declared before the property, so it is destroyed after it and the property's owner pointer
    // stays valid for the whole row.
    CRecordingPropertyOwner owner;
    TProperty<int32_t> property(3, 7, 1, kPropertyPollIntervalId, "%d", 10);
    owner.AddProperty(&property, true, true, true, true);
    // A property starts as never read, and its first read-back always counts. Without this line
    // the row that expects silence for a known value would see events.
    property.SetNeverRead(false);
    property.SetNotifyDirty(true);
    row.Setup(property);
    // Comes after Setup, which may have made the property dirty, and before Take, so that anything
    // this call posts is dropped too.
    property.SetDirty(false);
    owner.Take();

    row.Action(property);

    EXPECT_THAT(owner.Take(), ElementsAreArray(row.Events));
    EXPECT_EQ(property.GetValue(), row.Value);
    EXPECT_EQ(property.GetConfirmedValue(), row.Confirmed);
    EXPECT_EQ(property.IsRequestPending(), row.Pending);
    EXPECT_EQ(property.GetReadingCount(), row.Reading);
    EXPECT_EQ(property.HasReadError(), row.ReadError);
    EXPECT_EQ(property.IsDirty(), row.Dirty);
    // Settled needs both: no request and no read-back outstanding. The row with re-armed readings
    // has no request but a count of 2, so it is not settled.
    EXPECT_EQ(property.IsSettled(), !row.Pending && row.Reading == 0);
  }
}

TEST(TypedProperty, EnablingNeedsSupport) {
  CRecordingPropertyOwner owner;
  TProperty<int32_t> property(0, 7, 2, kPropertyPollIntervalId, "%d", 10);
  owner.AddProperty(&property, false, true, false, true);
  EXPECT_THAT(owner.Take(), ElementsAre("2 Set Enabled"));  // registration enables it

  // Only support is withdrawn. IsEnabled becomes false although flag 0x0002 stays set, since it
  // needs both.
  property.SetSupported(false);
  EXPECT_FALSE(property.IsEnabled());
  property.SetEnabled(false);  // already not enabled: nothing, flag 0x0002 stays
  EXPECT_THAT(owner.Take(), IsEmpty());
  EXPECT_NE(property.GetFlags() & 0x0002, 0);

  // The flag is already set, but the call compares with IsEnabled, which is false without support.
  // It therefore posts, and the property is still not enabled until support returns.
  property.SetEnabled(true);
  EXPECT_THAT(owner.Take(), ElementsAre("2 Set Enabled"));
  EXPECT_FALSE(property.IsEnabled());
  property.SetSupported(true);
  EXPECT_TRUE(property.IsEnabled());
  // Now IsEnabled already is true, so the same call is silent.
  property.SetEnabled(true);
  EXPECT_THAT(owner.Take(), IsEmpty());
  property.SetEnabled(false);
  EXPECT_THAT(owner.Take(), ElementsAre("2 Set Enabled"));
}

TEST(TypedProperty, PostsNothingWithoutOwnerOrIds) {
  TProperty<int32_t> loose(1, 7, 3, kPropertyPollIntervalId, "%d", 10);
  loose.SetRequestMode(true);
  loose.SetValue(2);  // no owner: no lock and nowhere to post
  EXPECT_EQ(loose.GetValue(), 2);
  EXPECT_TRUE(loose.IsRequestPending());

  CRecordingPropertyOwner owner;
  // Has an owner but neither category nor id. The calls below run through request, confirmation
  // and read error, which would post 4, 8-style status codes and 32 if there were ids to post
  // under.
  TProperty<int32_t> anonymous(1, kPropertyPollIntervalId, "%d", 10);
  owner.AddProperty(&anonymous, true, true, true, true);
  anonymous.SetNotifyDirty(true);
  anonymous.SetValue(2);
  anonymous.ConfirmRequest();
  anonymous.DecreaseReading();
  EXPECT_THAT(owner.Take(), ElementsAre("set"));  // OnPropertySet needs no ids
}

// What InitValueFromText makes of a text, shown as the value text afterwards.
struct STextCase {
  const char* Name;
  // Builds a new property, feeds it the text and returns what the property then shows.
  std::function<CStdStr(const char*)> Read;
  const char* Text;
  const char* Expected;
};

// Property can be replaced by another property class that has the same constructor arguments.
template <class T, class Property = TProperty<T>>
std::function<CStdStr(const char*)> Reader(T initial, const char* format, int32_t textLength) {
  // Captures by copy because the returned function outlives this call. For the format only the
  // pointer is copied, so the caller has to pass a string that lives on, such as a literal.
  return [=](const char* text) {
    CRecordingPropertyOwner owner;
    Property property(initial, 7, 4, kPropertyPollIntervalId, format, textLength);
    // Registration makes the property supported; a string property would otherwise show "Not
    // Applicable" instead of its value.
    owner.AddProperty(&property, false, true, true, true);
    property.InitValueFromText(text);
    return property.GetValueText();
  };
}

std::function<CStdStr(const char*)> RectangleReader() {
  return [](const char* text) {
    CRecordingPropertyOwner owner;
    // Needs its own reader because the constructor takes four numbers. The start value 1,2,3,4
    // shows that a text with one bad or missing number changes none of them.
    TRectangleProperty<int32_t> property(1, 2, 3, 4, 7, 5, kAreaId, nullptr, 0);
    owner.AddProperty(&property, false, true, true, true);
    property.InitValueFromText(text);
    return property.GetValueText();
  };
}

TEST(TypedProperty, ValuesFromText) {
  // A start value of 5 makes a refused text visible: the row then shows "5" again.
  const auto number = Reader<int32_t>(5, "%d", 10);
  // The 32 bits are printed through "%d", so 3000000000 shows as 3000000000 - 4294967296 =
  // -1294967296. Input may be signed or unsigned as long as it fits 32 bits.
  const auto unsignedNumber = Reader<uint32_t>(5, "%d", 10);
  const auto hex = Reader<int32_t>(5, "%x", 10);
  // Any number other than 0 becomes true and prints as 1, so "7" shows "1". A refused text leaves
  // the initial true.
  const auto flag = Reader<bool>(true, "%d", 10);
  const auto text = Reader<CStdStr>("old", nullptr, 0);
  const auto plainText = Reader<std::string>("old", nullptr, 0);
  const auto rectangle = RectangleReader();
  // Unlike "%d" on the same type, "%u" refuses "-1" and keeps 5.
  const auto unsignedFormat = Reader<uint32_t>(5, "%u", 10);
  // A space in the format matches any run of white space, as in scanf. The number is taken once it
  // has been read, even if the text after it differs: "Port  8080 s" gives 8080. "Pork" fails
  // before the number, so 5 stays.
  const auto withLiterals = Reader<int32_t>(5, "Port %d ms", 20);
  // The width limits the reading to two digits, so "1234" gives 12.
  const auto narrow = Reader<int32_t>(5, "%2d", 10);
  // "%i" takes the base from the prefix, so "0x10" is 16.
  const auto anyBase = Reader<int32_t>(5, "%i", 10);
  const std::vector<STextCase> cases = {
      {"number", number, "42", "42"},
      {"negative number", number, "-7", "-7"},
      {"number with a tail", number, "12abc", "12"},
      {"not a number", number, "abc", "5"},
      {"empty text", number, "", "5"},
      {"null text", number, nullptr, "5"},
      {"hexadecimal format", hex, "ff", "ff"},
      {"unsigned prints signed with %d", unsignedNumber, "3000000000", "-1294967296"},
      {"unsigned all bits", unsignedNumber, "-1", "-1"},
      {"boolean seven", flag, "7", "1"},
      {"boolean zero", flag, "0", "0"},
      {"boolean not a number", flag, "x", "1"},
      {"string", text, "new", "new"},
      {"string from a resource id", text, ResourceId(62120), "From the resource"},
      {"empty string", text, "", ""},
      {"standard string", plainText, "new", "new"},
      {"rectangle", rectangle, "10,20,630,470", "10,20,630,470"},
      {"rectangle of three numbers", rectangle, "1,1,640", "1,2,3,4"},
      {"rectangle of nothing", rectangle, "", "1,2,3,4"},
      // Numbers out of 32 bits do not parse (no wrap-around: 2^32 + 80 is not 80).
      {"number above 2^31 - 1", number, "2147483648", "5"},
      {"number below -2^31", number, "-2147483649", "5"},
      {"largest number", number, "2147483647", "2147483647"},
      {"smallest number", number, "-2147483648", "-2147483648"},
      {"number past 64 bits", number, "99999999999999999999", "5"},
      {"unsigned 2^32 + 80", unsignedNumber, "4294967376", "5"},
      {"unsigned largest", unsignedNumber, "4294967295", "-1"},
      {"unsigned below -2^31", unsignedNumber, "-2147483649", "5"},
      {"negative for %u", unsignedFormat, "-1", "5"},
      {"%u largest", unsignedFormat, "4294967295", "4294967295"},
      {"hexadecimal past 32 bits", hex, "100000000", "5"},
      {"hexadecimal all bits", hex, "ffffffff", "ffffffff"},
      {"negative for %x", hex, "-1", "5"},
      {"boolean out of range", flag, "4294967296", "1"},
      {"garbage before the number", number, "x42", "5"},
      {"white space before the number", number, "  42", "42"},
      {"sign alone", number, "-", "5"},
      {"literal text matches", withLiterals, "Port  8080 s", "Port 8080 ms"},
      {"literal text differs", withLiterals, "Pork 8080", "Port 5 ms"},
      {"field width", narrow, "1234", "12"},
      {"base from the prefix", anyBase, "0x10", "16"},
      {"rectangle past 32 bits", rectangle, "1,2,3,4294967296", "1,2,3,4"},
      {"rectangle with garbage", rectangle, "1,2,x,4", "1,2,3,4"},
  };
  AddPropertyTestTexts();
  for (const STextCase& row : cases) {
    SCOPED_TRACE(row.Name);
    EXPECT_EQ(row.Read(row.Text), row.Expected);
  }
}

TEST(TypedProperty, TextThatDoesNotParseStillSetsTheConfirmedValue) {
  CRecordingPropertyOwner owner;
  TProperty<int32_t> property(3, 7, 6, kPropertyPollIntervalId, "%d", 10);
  owner.AddProperty(&property, false, true, true, true);
  owner.Take();
  // The parse fails and leaves 3, which is then set like any given value: status and OnPropertySet
  // still arrive. There is no 4 because the property was registered outside request mode.
  property.SetValueFromText("nothing");
  EXPECT_EQ(property.GetValue(), 3);
  EXPECT_THAT(owner.Take(), ElementsAre("16 Set Value - Status", "set"));

  property.SetValueFromText("8");
  EXPECT_EQ(property.GetValue(), 8);
  EXPECT_EQ(property.GetValueText(), "8");

  TProperty<uint32_t> big(0, kPropertyPollIntervalId, "%d", 10);
  // Passes through the signed format and keeps all 32 bits, so -1 becomes 4294967295.
  big.InitValueFromText("-1");
  EXPECT_EQ(big.GetValue(), 0xFFFFFFFFu);
}

// A format that does not print the value's type safely (a string conversion for a number,
// two conversions, a 64-bit length) falls back to the type's default with a warning; "%ld"
// is the system's 32-bit long and prints as "%d".
TEST(TypedProperty, FormatsThatDoNotFitTheValueFallBack) {
  // The value is passed as one 32-bit argument. "%*d" would take a second one for the width, "%n"
  // would write through a pointer and "%f" expects a double. "%%" takes no argument, so "%d %%" is
  // kept.
  const struct {
    const char* Format;
    const char* Kept;
    bool Warned;
  } numbers[] = {
      {"%d", "%d", false},       {"%ld", "%d", false},     {"%08X", "%08X", false},
      {"%d %%", "%d %%", false}, {"%s", "%d", true},       {"%d %d", "%d", true},
      {"%lld", "%d", true},      {"%*d", "%d", true},      {"%n", "%d", true},
      {"no number", "%d", true}, {"%", "%d", true},        {"%f", "%d", true},
  };
  for (const auto& row : numbers) {
    SCOPED_TRACE(row.Format);
    // Has to exist before the property, because the format is checked in the constructor.
    CRuntimeLogCapture log;
    TProperty<int32_t> property(-1, kPropertyPollIntervalId, row.Format, 10);
    EXPECT_EQ(property.GetFormat(), row.Kept);
    const std::vector<SCapturedLine> lines = log.Take();
    EXPECT_EQ(lines.size(), row.Warned ? 1u : 0u);
    // EXPECT_EQ does not stop the test, so the size is tested again before the first line is read.
    if (row.Warned && !lines.empty()) {
      EXPECT_EQ(lines[0].Text, std::string("CheckFormat: The format \"") + row.Format +
                                   "\" does not fit a number property; using \"%d\"");
    }
    property.SetSupported(true);
    EXPECT_FALSE(property.GetValueText().empty());
  }

  CRuntimeLogCapture log;
  TProperty<CStdStr> text("v", kServerNameId, "%d", 10);
  // For strings the fallback is an empty format, which shows the text as it is.
  EXPECT_EQ(text.GetFormat(), "");
  text.SetSupported(true);
  EXPECT_EQ(text.GetValueText(), "v");
  TProperty<CStdStr> quoted("v", kServerNameId, "'%s'", 10);
  EXPECT_EQ(quoted.GetFormat(), "'%s'");
  // One line for the "%d" given to a string; "'%s'" fits and adds none.
  EXPECT_EQ(log.Take().size(), 1u);
}

TEST(TypedProperty, AssignmentCopiesValuesStateAndOwner) {
  AddPropertyTestTexts();
  CRecordingPropertyOwner owner;
  TProperty<int32_t> source(3, 7, 7, kPropertyPollIntervalId, "%d", 10);
  owner.AddProperty(&source, true, true, true, true);
  source.SetValue(9);
  // Starts with another value, name and format and without an owner, so the checks below pass only
  // if the assignment carries them over.
  TProperty<int32_t> copy(0, kServerNameId, nullptr, 0);
  copy = source;
  EXPECT_EQ(copy.GetOwner(), &owner);
  EXPECT_EQ(copy.GetFlags(), source.GetFlags());
  EXPECT_EQ(copy.GetValue(), 9);
  // The open request is copied with its whole state: 9 requested, 3 confirmed and two read-backs
  // expected.
  EXPECT_EQ(copy.GetConfirmedValue(), 3);
  EXPECT_EQ(copy.GetReadingCount(), 2);
  EXPECT_EQ(copy.GetName(), "Poll Interval");
  EXPECT_EQ(copy.GetFormat(), "%d");
}

// Two owners with the same properties: one writes its settings, the XML text travels, the
// other reads them.
struct SSettings {
  // Declared first, so it is built before the properties and destroyed after them.
  CRecordingPropertyOwner Owner;
  TProperty<int32_t> PollInterval;
  TProperty<CStdStr> ServerName;
  TProperty<bool> Active;
  TRectangleProperty<int32_t> Area;
  TProperty<CStdStr> Secret;

  SSettings(int32_t poll, const char* server, bool active, int32_t right)
      : PollInterval(poll, 7, 10, kPropertyPollIntervalId, "%d", 10),
        ServerName(server, 7, 11, kServerNameId, nullptr, 0),
        Active(active, 7, 12, kActiveId, "%d", 10),
        Area(0, 0, right, 480, 7, 13, kAreaId, nullptr, 0),
        Secret("kept", 7, 14, kSecretId, nullptr, 0) {
    // Tag and attribute names come from these texts with the space removed: "Poll Interval"
    // becomes PollInterval.
    AddPropertyTestTexts();
    Owner.AddProperty(&PollInterval, false, true, true, true);
    Owner.AddProperty(&ServerName, false, true, true, true);
    Owner.AddProperty(&Active, false, true, true, true);
    Owner.AddProperty(&Area, false, true, true, true);
    Owner.AddProperty(&Secret, false, false, true, true);  // not persistent
    // Drops the events of registration, so a test's first Take shows only what the test did.
    Owner.Take();
  }
};

TEST(TypedProperty, XmlElementsRoundTrip) {
  SSettings source(250, "cam & <1>", true, 640);
  CStructuredElement written("Device");
  source.Owner.SerializeElements(written, true);
  const CStdStr xml = written.ExportToXml();
  // Secret is missing because it is not persistent, and the server name's special characters are
  // escaped.
  EXPECT_EQ(xml,
            "<Device><PollInterval>250</PollInterval><ServerName>cam &amp; &lt;1&gt;</ServerName>"
            "<Active>1</Active><Area>0,0,640,480</Area></Device>");

  CStructuredElement read;
  ASSERT_TRUE(read.ImportFromXml(xml.c_str()));
  // Differs from the source in every persistent value, so a match below can only come from the
  // text.
  SSettings target(1000, "other", false, 320);
  target.ServerName.SetReadOnly(true);
  target.Owner.SerializeElements(read, false);
  EXPECT_EQ(target.PollInterval.GetValue(), 250);
  EXPECT_TRUE(target.PollInterval.IsDirty());
  EXPECT_EQ(target.ServerName.GetValue(), "other");  // read-only: left alone
  EXPECT_TRUE(target.Active.GetValue());
  EXPECT_EQ(target.Area.GetValueText(), "0,0,640,480");
  EXPECT_EQ(target.Secret.GetValue(), "kept");
  EXPECT_THAT(target.Owner.Take(), IsEmpty());  // initialising posts nothing

  // Reading the same text again: nothing changes and dirty is cleared.
  target.Owner.SerializeElements(read, false);
  EXPECT_FALSE(target.PollInterval.IsDirty());
  EXPECT_EQ(target.PollInterval.GetValue(), 250);
}

TEST(TypedProperty, XmlElementReadResults) {
  SSettings settings(250, "server", true, 640);
  CStructuredElement element("Device");
  // The result tells whether the element was taken, not whether its text made sense: false without
  // a child, but true for "garbage" further down.
  EXPECT_FALSE(settings.PollInterval.XmlExchange(element, false));  // no child
  EXPECT_EQ(settings.PollInterval.GetValue(), 250);
  EXPECT_FALSE(settings.Secret.XmlExchange(element, true));  // not persistent
  EXPECT_EQ(element.GetChildCount(), 0);

  element.AddChild(CStructuredElement("PollInterval", "garbage"));
  EXPECT_TRUE(settings.PollInterval.XmlExchange(element, false));
  EXPECT_EQ(settings.PollInterval.GetValue(), 250);  // text that does not parse keeps the value
  EXPECT_TRUE(settings.PollInterval.IsDirty());
  // The child is still there, so the false that follows comes from read-only alone.
  settings.PollInterval.SetReadOnly(true);
  EXPECT_FALSE(settings.PollInterval.XmlExchange(element, false));
}

TEST(TypedProperty, XmlAttributesRoundTripAndRequest) {
  SSettings source(250, "server", true, 640);
  CStructuredElement written("device");
  source.Owner.SerializeAttributes(written, true);
  const CStdStr xml = written.ExportToXml();
  EXPECT_EQ(xml, "<device PollInterval=\"250\" ServerName=\"server\" Active=\"1\" Area=\"0,0,640,480\"/>");

  CStructuredElement read;
  ASSERT_TRUE(read.ImportFromXml(xml.c_str()));
  SSettings target(250, "old", true, 640);
  // Only these two are in request mode. The server name differs from the text and the poll
  // interval equals it, which separates a changed value from an equal one.
  target.ServerName.SetRequestMode(true);
  target.PollInterval.SetRequestMode(true);
  target.Owner.SerializeAttributes(read, false);
  // A changed value in request mode becomes a pending request; an equal one does not.
  EXPECT_EQ(target.ServerName.GetConfirmedValue(), "server");
  EXPECT_TRUE(target.ServerName.IsRequestPending());
  EXPECT_TRUE(target.ServerName.IsDirty());
  EXPECT_FALSE(target.PollInterval.IsRequestPending());
  EXPECT_FALSE(target.PollInterval.IsDirty());
  // The server name is dirty, yet no 2048 is among the events, because SetNotifyDirty was not
  // switched on here.
  EXPECT_THAT(target.Owner.Take(),
              ElementsAre("4 Set Value - Request Pending", "16 Set Value - Status", "set"));

  // Forced: the equal value is sent too.
  EXPECT_TRUE(target.PollInterval.XmlExchangeAttribute(read, false, true));
  EXPECT_TRUE(target.PollInterval.IsRequestPending());
  // The forced exchange marks the property dirty as well, although the value stays 250.
  EXPECT_TRUE(target.PollInterval.IsDirty());
  EXPECT_EQ(target.PollInterval.GetValue(), 250);
}

TEST(TypedProperty, OwnerLockGuardsValuesAcrossThreads) {
  CRecordingPropertyOwner owner;
  TProperty<CStdStr> server("start", 7, 15, kServerNameId, nullptr, 0);
  owner.AddProperty(&server, true, true, true, true);
  constexpr int kRounds = 500;
  // Plays the device: it confirms and reads back while the main thread keeps requesting, so both
  // sides write the same strings and counters.
  std::thread device([&server] {
    for (int i = 0; i < kRounds; ++i) {
      server.ConfirmRequest();
      server.SetValueRead("confirmed value " + std::to_string(i));
    }
  });
  for (int i = 0; i < kRounds; ++i) {
    server.SetValue("requested value " + std::to_string(i));
    const CStdStr value = server.GetValue();
    // Either thread may have written last, so both prefixes are accepted.
    EXPECT_TRUE(value.rfind("requested value ", 0) == 0 || value.rfind("confirmed value ", 0) == 0) << value;
    // The result is not needed; the call makes the conversion to text run against the other
    // thread's writes.
    server.GetValueText();
  }
  device.join();
  // The last SetValue may have left a request or an expected read-back open. Removing it after the
  // join gives one known end state whatever the interleaving was.
  server.RemoveRequest();
  EXPECT_TRUE(server.IsSettled());
}

TEST(TypedProperty, StringHelpersCompareTheCurrentValue) {
  // Not registered, so its value text would be "Not Applicable"; the helpers still compare "abc".
  // Longer and shorter texts count as different, so the whole string has to match.
  TProperty<CStdStr> property("abc", kServerNameId, nullptr, 0);
  EXPECT_TRUE(StringPropertyEquals(property, "abc"));
  EXPECT_FALSE(StringPropertyEquals(property, "abcd"));
  EXPECT_TRUE(StringPropertyDiffers(property, "ab"));
  EXPECT_FALSE(StringPropertyDiffers(property, "abc"));
}

}  // namespace
