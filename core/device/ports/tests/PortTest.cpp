/*
 * Checks the base port through a small subclass that can be duplicated and that opens its retries
 * property and state flag to the tests. Where events matter, a collector listens to the
 * process-wide log or notification router. Taking from a collector empties it, so an expectation
 * sees what arrived since the last take, and a notification collector must exist before the port
 * whose creation it should see. A port built with true is quiet: it announces nothing and is not
 * registered as a log caller.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>

#include "core/device/ports/Port.h"
#include "core/device/ports/tests/PortTestSupport.h"
#include "core/runtime/Property.h"
#include "core/runtime/StructuredElement.h"

namespace {

using testing::ElementsAre;
using testing::IsEmpty;

// A port that can be duplicated, with a state flag to set.
class CTestPort : public CPort {
 public:
  explicit CTestPort(bool quiet) : CPort(quiet) {}
  CTestPort(const CTestPort& source) : CPort(source) {}
  // The caller owns the returned object. It is built by the copy constructor, so what a duplicate
  // takes over is decided in CPort's copy constructor.
  CPort* Duplicate() override { return new CTestPort(*this); }
  void SetConnected(bool connected) { SetStateFlag(connected); }
  TProperty<int32_t>& Retries() { return m_Retries; }
};

TEST(Port, NewPortSettings) {
  CTestPort port(true);
  EXPECT_EQ(port.GetName(), "Port");
  EXPECT_EQ(port.GetType(), 1);
  EXPECT_EQ(port.GetRetries(), 0);
  EXPECT_FALSE(port.IsOpen());
  EXPECT_FALSE(port.IsSettingsChanged());
  EXPECT_EQ(port.GetNotifyGroup(), 3);
  // Stops here on a wrong count, since the pointers below are fetched by position and then used.
  ASSERT_EQ(port.GetPropertyCount(), 3);

  IProperty* name = port.GetProperty(0);
  IProperty* type = port.GetProperty(1);
  IProperty* retries = port.GetProperty(2);
  EXPECT_EQ(name->GetName(), "Name");
  EXPECT_FALSE(name->IsPersistent());
  EXPECT_TRUE(name->IsReadOnly());
  EXPECT_EQ(type->GetName(), "Type");
  EXPECT_TRUE(type->IsReadOnly());
  EXPECT_EQ(type->GetValueText(), "Serial");
  EXPECT_EQ(retries->GetName(), "Retries");
  EXPECT_FALSE(retries->IsReadOnly());

  ASSERT_EQ(type->GetItemCount(), 4);
  // Values are not positions: there is no 4, so the item at index 3 carries 5 ("File").
  const int32_t values[] = {1, 2, 3, 5};
  const char* texts[] = {"Serial", "TCP/IP", "Advantech PIO", "File"};
  for (int32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(type->GetItemValueAsInt(i), values[i]);
    EXPECT_EQ(type->GetItemText(i), texts[i]);
  }
  EXPECT_EQ(port.FindProperty("retries", true, false), retries);

  // The base operations.
  EXPECT_FALSE(port.ListenForClients(nullptr));
  EXPECT_FALSE(port.IsSocketPort());
  CPort& base = port;
  // The qualified call bypasses the override in CTestPort, which would return a new object; the
  // base version returns null.
  EXPECT_EQ(base.CPort::Duplicate(), nullptr);
}

TEST(Port, CreationAndDestructionNotifications) {
  // The id -1 lets different ids through: a creation arrives as "3/100/1/0" and a destruction as
  // "3/100/2/0".
  CNotifyCollector collector(3, 100, -1);
  auto loud = std::make_unique<CTestPort>(false);
  EXPECT_THAT(collector.Take(), ElementsAre("3/100/1/0"));
  EXPECT_GE(CLogRouter::GetInstance()->FindCaller(loud.get()), 0);
  loud->SetName("Camera 1 TCP/IP Port");
  const int32_t index = CLogRouter::GetInstance()->FindCaller(loud.get());
  EXPECT_EQ(CLogRouter::GetInstance()->GetCallerInfo(index).Name, "Camera 1 TCP/IP Port");
  // Only the address is kept; after the reset it serves as a lookup key and must not be
  // dereferenced.
  const void* key = loud.get();
  loud.reset();
  EXPECT_THAT(collector.Take(), ElementsAre("3/100/2/0"));
  EXPECT_EQ(CLogRouter::GetInstance()->FindCaller(key), -1);

  auto quiet = std::make_unique<CTestPort>(true);
  EXPECT_EQ(CLogRouter::GetInstance()->FindCaller(quiet.get()), -1);
  quiet->SetName("Quiet");
  quiet->Retries().SetValue(3);
  quiet.reset();
  EXPECT_THAT(collector.Take(), IsEmpty());
}

TEST(Port, LastErrorAndLogging) {
  CTestPort port(false);
  CSourceLogCollector log(&port);
  EXPECT_EQ(port.GetLastErrorText(), "");
  EXPECT_TRUE(port.GetLastErrorTime().IsZero());

  port.Log("Send: Timeout during Wait", 1);
  EXPECT_EQ(port.GetLastErrorText(), "Send: Timeout during Wait");
  EXPECT_FALSE(port.GetLastErrorTime().IsZero());
  // Level 3 combines 1 (Error) and 2 (Warning). Neither this message nor the info line after it
  // replaces the last error, so the timeout text stays.
  port.Log("Receive: both", 3);  // not exactly Error
  port.Log("Open: Opened file x", 4);
  EXPECT_EQ(port.GetLastErrorText(), "Send: Timeout during Wait");
  EXPECT_THAT(log.Take(), ElementsAre("Error|Send: Timeout during Wait", "Error,Warning|Receive: both",
                                      "Info|Open: Opened file x"));
  port.ClearLastError();
  EXPECT_EQ(port.GetLastErrorText(), "");
  EXPECT_TRUE(port.GetLastErrorTime().IsZero());

  CTestPort quiet(true);
  quiet.Log("Quiet: failed", 1);  // no log source, but still the last error
  EXPECT_EQ(quiet.GetLastErrorText(), "Quiet: failed");
}

TEST(Port, SystemAlertDevice) {
  CTestPort port(false);
  CSourceLogCollector log(&port);
  EXPECT_FALSE(port.HasSystemAlertDevice());
  EXPECT_TRUE(port.IsAlertArmed());
  port.SetSystemAlertDevice(65535, 9, 4);
  int32_t id = 0, category = 0, value = 0;
  port.GetSystemAlertDevice(id, category, value);
  EXPECT_EQ(id, 65535);
  EXPECT_EQ(category, 9);
  EXPECT_EQ(value, 4);
  EXPECT_THAT(log.Take(), IsEmpty());

  // A refused id changes nothing: category 10 is not stored either, and the reason goes to the
  // log.
  port.SetSystemAlertDevice(65536, 10, 5);
  port.GetSystemAlertDevice(id, category, value);
  EXPECT_EQ(id, 65535);
  EXPECT_EQ(category, 9);
  EXPECT_THAT(log.Take(),
              ElementsAre("Error|Port: ID of the device which will set system alert must be less than 65535"));

  // A field of -1 is not set; one other value is enough to have a device, and 0 counts. The rows
  // share one port, so the first also clears the device left from above.
  const struct {
    int32_t Id, Category, Value;
    bool Has;
  } cases[] = {{-1, -1, -1, false}, {5, -1, -1, true}, {-1, 9, -1, true}, {-1, -1, 0, true}};
  for (const auto& row : cases) {
    port.SetSystemAlertDevice(row.Id, row.Category, row.Value);
    EXPECT_EQ(port.HasSystemAlertDevice(), row.Has) << row.Id << " " << row.Category << " " << row.Value;
  }
}

TEST(Port, SettingsTravelAsOneChildElement) {
  CTestPort port(true);
  port.Retries().SetValue(4);
  CStructuredElement device("Device");
  // True writes and false reads. The name is left out of the result, as its property is not
  // persistent.
  port.SerializeElements(device, true);
  EXPECT_EQ(device.ExportToXml(), "<Device><Port><Type>Serial</Type><Retries>4</Retries></Port></Device>");
  CStructuredElement attributes("device");
  port.SerializeAttributes(attributes, true);
  EXPECT_EQ(attributes.ExportToXml(), "<device><port Type=\"Serial\" Retries=\"4\"/></device>");

  CTestPort other(true);
  CStructuredElement empty("Device");
  // There is no port child to read here, so the default must stay in place.
  other.SerializeElements(empty, false);
  EXPECT_EQ(other.GetRetries(), 0);

  CStructuredElement read;
  ASSERT_TRUE(read.ImportFromXml("<Device><Port><Type>File</Type><Retries>7</Retries></Port></Device>"));
  other.SerializeElements(read, false);
  EXPECT_EQ(other.GetRetries(), 7);
  EXPECT_EQ(other.GetType(), 1);  // read-only
  // The two forms hold different numbers so that the result shows which one was read: the 2 in the
  // attribute of "port", not the 9 in the element inside "Port".
  ASSERT_TRUE(read.ImportFromXml("<device><port Retries=\"2\"/><Port><Retries>9</Retries></Port></device>"));
  other.SerializeAttributes(read, false);
  EXPECT_EQ(other.GetRetries(), 2);
}

TEST(Port, DuplicateOwnsItsSettings) {
  CNotifyCollector collector(3, 100, -1);
  auto source = std::make_unique<CTestPort>(false);
  source->SetName("Camera 1 TCP/IP Port");
  source->Retries().SetValue(3);
  source->SetSystemAlertDevice(12, 9, 2);
  source->SetAlertArmed(false);
  source->SetConnected(true);
  source->SetNotifyGroup(3);
  CSourceLogCollector log(source.get());  // the source's levels reach the duplicate
  // Drops the source's creation notice, so that the next take shows the duplicate's alone.
  collector.Take();

  std::unique_ptr<CPort> duplicate(source->Duplicate());
  ASSERT_NE(duplicate, nullptr);
  EXPECT_THAT(collector.Take(), ElementsAre("3/100/1/0"));
  EXPECT_EQ(duplicate->GetName(), "Duplicate of Camera 1 TCP/IP Port");
  EXPECT_EQ(duplicate->GetRetries(), 3);
  EXPECT_EQ(duplicate->GetType(), 1);
  EXPECT_TRUE(duplicate->GetProperty(1)->IsReadOnly());
  EXPECT_EQ(duplicate->GetProperty(1)->GetItemCount(), 4);
  EXPECT_FALSE(duplicate->IsOpen());
  EXPECT_TRUE(duplicate->GetStateFlag());
  EXPECT_FALSE(duplicate->IsAlertArmed());
  int32_t id = 0, category = 0, value = 0;
  duplicate->GetSystemAlertDevice(id, category, value);
  EXPECT_EQ(id, 12);
  EXPECT_EQ(category, 9);
  EXPECT_EQ(value, 2);
  EXPECT_EQ(duplicate->GetLastErrorText(), "");
  EXPECT_TRUE(duplicate->IsLogEnabled(eLogInfo));
  EXPECT_NE(&duplicate->GetLock(), &source->GetLock());

  // Its property list holds its own properties, which take its own lock.
  ASSERT_EQ(duplicate->GetPropertyCount(), 3);
  for (int32_t i = 0; i < 3; ++i) {
    EXPECT_NE(duplicate->GetProperty(i), source->GetProperty(i));
    EXPECT_EQ(duplicate->GetProperty(i)->GetOwner(), duplicate.get());
  }
  // Index 2 is Retries. The write must change 3 to 5 in the duplicate and leave the source at 3,
  // which a list still pointing at the source's properties would not do.
  duplicate->GetProperty(2)->SetValueFromText("5");
  EXPECT_EQ(source->GetRetries(), 3);
  EXPECT_EQ(duplicate->GetRetries(), 5);

  // It outlives its source without touching it.
  const void* duplicateKey = duplicate.get();
  source.reset();
  // Discards the source's destruction notice, so the final expectation sees just the duplicate's
  // own.
  collector.Take();
  duplicate->GetProperty(2)->SetValueFromText("6");
  duplicate->Log("Receive: after the source", 1);
  EXPECT_EQ(duplicate->GetRetries(), 6);
  EXPECT_GE(CLogRouter::GetInstance()->FindCaller(duplicateKey), 0);
  duplicate.reset();
  EXPECT_THAT(collector.Take(), ElementsAre("3/100/2/0"));
}

TEST(Port, SettingsChangedFlag) {
  CTestPort port(true);
  port.SetSettingsChanged(true);
  EXPECT_TRUE(port.IsSettingsChanged());
  port.SetSettingsChanged(false);
  EXPECT_FALSE(port.IsSettingsChanged());
}

}  // namespace
