/*
 * Turns a command block into one binary message and reads a reply back into a block, both driven
 * by the same presence, length-counting and checksum-coverage bits. Pack and Unpack walk the
 * fields in the same order and feed the same running checksum, so a change to the order, the
 * counting or the coverage in one has to be made in the other. Widths are checked when their field
 * is reached, and a failure is logged and returned as false.
 */
#include "core/device/framing/GenericPacketiser.h"

#include <string>

#include "core/device/framing/CommandBlock.h"
#include "core/runtime/LogRouter.h"

namespace {

// The widths that the length, address, command and checksum fields may have; both directions
// refuse others.
bool IsValidWidth(int32_t bytes) { return bytes == 1 || bytes == 2 || bytes == 4; }

// Writes the highest byte first: 0x0102 in 2 bytes goes out as 01 02. Bits above the width are
// dropped.
void AppendValue(std::string& out, uint32_t value, int32_t bytes) {
  for (int32_t i = bytes - 1; i >= 0; --i) out.push_back(static_cast<char>(value >> (8 * i)));
}

// The first `bytes` bytes of the array as a big-endian number (fewer when it is shorter).
uint32_t LeadingValue(const CDataArray& array, int32_t bytes) {
  uint32_t value = 0;
  const int32_t count = array.GetLength() < bytes ? array.GetLength() : bytes;
  for (int32_t i = 0; i < count; ++i) value = value << 8 | array.GetByte(i);
  return value;
}

// Unlike LeadingValue it does not look at the array's length, so the caller has to know that the
// bytes are there.
uint32_t ReadValue(const CDataArray& array, int32_t position, int32_t bytes) {
  uint32_t value = 0;
  for (int32_t i = 0; i < bytes; ++i) value = value << 8 | array.GetByte(position + i);
  return value;
}

// Four bytes are returned whole because shifting a 32-bit one by 32 is undefined. For one byte the
// mask is 0xFF, so 0x1F4 becomes 0xF4.
uint32_t LowBits(uint32_t value, int32_t bytes) {
  return bytes >= 4 ? value : value & ((uint32_t{1} << (8 * bytes)) - 1);
}

}  // namespace

CGenericPacketiser::CGenericPacketiser(bool loggingOff) : CPacketiser(loggingOff) {
  SetName("Generic Packetiser");
  SetType(4);
}

int32_t CGenericPacketiser::CalculateCheckSum(int32_t checksum, uint32_t value, int32_t byteCount) {
  if (byteCount < 1 || byteCount > 4) {
    Log("CalculateCheckSum: Unsupported number of bytes", eLogError);
    return checksum;
  }
  // Unsigned, so that a long sum wraps round instead of overflowing a signed number.
  auto sum = static_cast<uint32_t>(checksum);
  for (int32_t i = byteCount - 1; i >= 0; --i) {
    const uint32_t byte = (value >> (8 * i)) & 0xFF;
    if (m_ChecksumMethod == 0) {
      sum += byte;
    } else if (m_ChecksumMethod == 1) {
      sum ^= byte;
    } else {
      Log("CalculateCheckSum: Unsupported checksum calculation method", eLogError);
      // The method is the same for each byte, so an unknown one stops at the first and leaves the
      // checksum as it was passed in.
      break;
    }
  }
  return static_cast<int32_t>(sum);
}

bool CGenericPacketiser::Pack(const CCommandBlock& block, CMultiArray<CDataArray>& packets) {
  packets.RemoveAll();
  // A block without address, command and data becomes one empty packet, not a frame with empty
  // fields; the flow controller's contract is that an empty packet sends nothing.
  if (block.Address.IsEmpty() && block.Command.IsEmpty() && block.Data.IsEmpty()) {
    packets.Add(CDataArray());
    return true;
  }
  std::string packet;
  int32_t checksum = 0;
  if (Has(eGenericStart)) {
    packet.push_back(static_cast<char>(m_StartByte));
    if (Covers(eGenericStart)) checksum = CalculateCheckSum(0, m_StartByte, 1);
  }
  if (Has(eGenericLength)) {
    if (!IsValidWidth(m_LengthBytes)) {
      Log("Pack: Unsupported number of length bytes", eLogError);
      return false;
    }
    auto counted = [&](uint32_t field, int64_t size) {
      return Has(field) && (m_LengthCounting & field) != 0 ? size : 0;
    };
    // With the default layout and 5 data bytes: command 2 + data 5 + checksum 1 = 8. The length
    // field's own 4 bytes are not in the default counting set, and fields that are not present add
    // nothing.
    const int64_t length = counted(eGenericStart, 1) + counted(eGenericLength, m_LengthBytes) +
                           counted(eGenericAddress, m_AddressBytes) +
                           counted(eGenericCommand, m_CommandBytes) +
                           counted(eGenericData, block.Data.GetLength()) +
                           counted(eGenericChecksum, m_ChecksumBytes) + counted(eGenericEnd, 1);
    const auto value = static_cast<uint32_t>(length);
    AppendValue(packet, value, m_LengthBytes);
    if (Covers(eGenericLength)) checksum = CalculateCheckSum(checksum, value, m_LengthBytes);
  }
  if (Has(eGenericAddress)) {
    if (!IsValidWidth(m_AddressBytes)) {
      Log("Pack: Unsupported number of address bytes", eLogError);
      return false;
    }
    // A part shorter than the field is padded with zeros in front, and a longer one is cut to its
    // first bytes: the single command byte 05 goes out as 00 05 in a 2-byte field.
    const uint32_t value = LeadingValue(block.Address, m_AddressBytes);
    AppendValue(packet, value, m_AddressBytes);
    if (Covers(eGenericAddress)) checksum = CalculateCheckSum(checksum, value, m_AddressBytes);
  }
  if (Has(eGenericCommand)) {
    if (!IsValidWidth(m_CommandBytes)) {
      Log("Pack: Unsupported number of command bytes", eLogError);
      return false;
    }
    const uint32_t value = LeadingValue(block.Command, m_CommandBytes);
    AppendValue(packet, value, m_CommandBytes);
    if (Covers(eGenericCommand)) checksum = CalculateCheckSum(checksum, value, m_CommandBytes);
  }
  if (Has(eGenericData) && !block.Data.IsEmpty()) {
    const uint8_t* data = block.Data.GetData();
    const int32_t length = block.Data.GetLength();
    packet.append(reinterpret_cast<const char*>(data), static_cast<size_t>(length));
    if (Covers(eGenericData)) {
      for (int32_t i = 0; i < length; ++i) checksum = CalculateCheckSum(checksum, data[i], 1);
    }
  }
  if (Has(eGenericChecksum)) {
    // The end byte is written behind the checksum, yet can be covered by it, so its known value is
    // added in advance. Unpack does the same, or the two would disagree.
    if (Covers(eGenericEnd)) checksum = CalculateCheckSum(checksum, m_EndByte, 1);
    if (!IsValidWidth(m_ChecksumBytes)) {
      Log("Pack: Unsupported number of checksum bytes", eLogError);
      return false;
    }
    // Just the low bytes of the running sum fit in: a sum of 0x1F4 is sent as F4 in one byte.
    AppendValue(packet, static_cast<uint32_t>(checksum), m_ChecksumBytes);
  }
  if (Has(eGenericEnd)) packet.push_back(static_cast<char>(m_EndByte));
  packets.Add(CDataArray(packet.data(), static_cast<int32_t>(packet.size())));
  return true;
}

// Walks the reply with a running position that each present field moves on. Parts are stored as
// they are reached, so after a false return the block may already hold an address, command or data
// whose checksum was never confirmed.
bool CGenericPacketiser::Unpack(const CMultiArray<CDataArray>& replies, CCommandBlock& block) {
  block.Clear();
  CDataArray reply = replies.IsEmpty() ? CDataArray() : replies[0];
  if (Has(eGenericEnd) && !Has(eGenericLength)) {
    // Framed by the end byte alone, a reply is complete at the first end byte that arrives, and
    // the same read may bring the start of the next message: that goes to the Info part, for the
    // device to keep for its next reception.
    int32_t last = reply.GetLength() - 1;
    while (last >= 0 && reply.GetByte(last) != m_EndByte) --last;
    // For the bytes 41 42 03 43 44 with end byte 03, last is 2: Info gets 43 44 and the reply
    // shrinks to its first three bytes. Without any end byte the reply stays whole and fails at
    // the end check below.
    if (last >= 0 && last + 1 < reply.GetLength()) {
      block.Info = reply.SubArray(last + 1, reply.GetLength() - last - 1);
      reply = reply.SubArray(0, last + 1);
    }
  }
  const int32_t length = reply.GetLength();
  // An empty reply is not an error: the block stays cleared and the caller gets true, with just a
  // warning logged.
  if (m_Presence != 0 && length == 0) {
    Log("Unpack: Empty packet, can't process", eLogWarning);
    return true;
  }
  int32_t position = 0;
  int32_t checksum = 0;
  if (Has(eGenericStart)) {
    if (reply.GetByte(0) != m_StartByte) {
      Log("Unpack: Invalid Start Of Message", eLogError);
      return false;
    }
    if (Covers(eGenericStart)) checksum = CalculateCheckSum(0, m_StartByte, 1);
    position = 1;
  }

  auto size = [&](uint32_t field, int64_t bytes) { return Has(field) ? bytes : 0; };
  // The data field has no length of its own: it is what remains after the fixed fields. A 12-byte
  // reply in the default layout leaves 12 - 4 - 2 - 1 = 5.
  const int64_t dataLength =
      int64_t{length} - size(eGenericStart, 1) - size(eGenericLength, m_LengthBytes) -
      size(eGenericAddress, m_AddressBytes) - size(eGenericCommand, m_CommandBytes) -
      size(eGenericChecksum, m_ChecksumBytes) - size(eGenericEnd, 1);
  if (dataLength < 0) {
    Log("Unpack: Length of packet is insufficient to hold data", eLogError);
    return false;
  }
  // A bad width of a later field can make this more than there is; that field fails below.
  const auto n = static_cast<int32_t>(dataLength < length ? dataLength : length);

  if (Has(eGenericLength)) {
    if (!IsValidWidth(m_LengthBytes)) {
      Log("Unpack: Unsupported number of length bytes", eLogError);
      return false;
    }
    const uint32_t value = ReadValue(reply, position, m_LengthBytes);
    position += m_LengthBytes;
    if (Covers(eGenericLength)) checksum = CalculateCheckSum(checksum, value, m_LengthBytes);
    auto counted = [&](uint32_t field, int64_t bytes) {
      return Has(field) && (m_LengthCounting & field) != 0 ? bytes : 0;
    };
    const int64_t rest =
        int64_t{value} - counted(eGenericStart, 1) - counted(eGenericLength, m_LengthBytes) -
        counted(eGenericAddress, m_AddressBytes) - counted(eGenericCommand, m_CommandBytes) -
        counted(eGenericData, n) - counted(eGenericChecksum, m_ChecksumBytes);
    // What is left of the announced length has to be exactly the end byte's share. In the 12-byte
    // example the field holds 8, and 8 - 2 - 5 - 1 leaves 0, which fits since the default layout
    // has no end byte.
    if (rest != counted(eGenericEnd, 1)) {
      Log("Unpack: Incorrect length", eLogError);
      return false;
    }
  }
  if (Has(eGenericAddress)) {
    if (!IsValidWidth(m_AddressBytes)) {
      Log("Unpack: Unsupported number of address bytes", eLogError);
      return false;
    }
    block.Address = reply.SubArray(position, m_AddressBytes);
    if (Covers(eGenericAddress))
      checksum =
          CalculateCheckSum(checksum, ReadValue(reply, position, m_AddressBytes), m_AddressBytes);
    position += m_AddressBytes;
  }
  if (Has(eGenericCommand)) {
    if (!IsValidWidth(m_CommandBytes)) {
      Log("Unpack: Unsupported number of command bytes", eLogError);
      return false;
    }
    block.Command = reply.SubArray(position, m_CommandBytes);
    if (Covers(eGenericCommand))
      checksum =
          CalculateCheckSum(checksum, ReadValue(reply, position, m_CommandBytes), m_CommandBytes);
    position += m_CommandBytes;
  }
  if (Has(eGenericData)) {
    block.Data = reply.SubArray(position, n);
    if (Covers(eGenericData)) {
      for (int32_t i = 0; i < n; ++i)
        checksum = CalculateCheckSum(checksum, reply.GetByte(position + i), 1);
    }
    position += n;
  }
  if (Has(eGenericChecksum)) {
    if (Covers(eGenericEnd)) checksum = CalculateCheckSum(checksum, m_EndByte, 1);
    if (!IsValidWidth(m_ChecksumBytes)) {
      Log("Unpack: Unsupported number of checksum bytes", eLogError);
      return false;
    }
    const uint32_t received = ReadValue(reply, position, m_ChecksumBytes);
    position += m_ChecksumBytes;
    // The sender transmits the low bytes alone, so the local sum is cut to the same width before
    // comparing.
    if (LowBits(received, m_ChecksumBytes) !=
        LowBits(static_cast<uint32_t>(checksum), m_ChecksumBytes)) {
      Log("Unpack : Incorrect checksum", eLogError);
      return false;
    }
  }
  if (Has(eGenericEnd)) {
    if (reply.GetByte(position) != m_EndByte || position >= length) {
      Log("Unpack: Invalid End Of Message", eLogError);
      return false;
    }
    ++position;
  }
  // Catches bytes that no field claimed, such as a remainder in a layout without a data field, or
  // any bytes at all when no field is present.
  if (position != length) {
    Log("Unpack: Packet index synchronisation error", eLogError);
    return false;
  }
  return true;
}
