#pragma once
// The track player's byte protocol: command bytes, the bits shared by the mode
// byte and the status byte, the reply lengths the panel reads, and the log
// prefixes. Both the command handlers and the reply handler use these.
// The simulator keeps its own table (tools/device_protocol.h) on purpose: it
// is the panel's independent witness, so a wrong byte here shows in the tests
// instead of being shared by both ends.
#include <cstddef>
#include <cstdint>

namespace protocol {

// Command bytes, each sent as one write; the argument byte follows in a
// second write.
inline constexpr char kCmdPlay = 'O';           // 79, 0x4F
inline constexpr char kCmdPause = '!';          // 33, 0x21
inline constexpr char kCmdStop = 'H';           // 72, 0x48
inline constexpr char kCmdNextTrack = 'Z';      // 90, 0x5A
inline constexpr char kCmdGoTo = 'D';           // 68, 0x44, track number
inline constexpr char kCmdGoToAndPlay = 'E';    // 69, 0x45, track number
inline constexpr char kCmdSetVolume = 'V';      // 86, 0x56, volume
inline constexpr char kCmdSetMode = 'M';        // 77, 0x4D, mode byte
inline constexpr char kCmdSetStartTrack = 'B';  // 66, 0x42
inline constexpr char kCmdReset = 'X';          // 88, 0x58
inline constexpr char kCmdGetStatus = 'S';      // 83, 0x53
inline constexpr char kCmdGetName = 'I';        // 73, 0x49
inline constexpr char kCmdGetTime = 'T';        // 84, 0x54

// Values of ReplyKind: which reply the panel awaits.
inline constexpr std::uint8_t kNoReply = 0;
inline constexpr std::uint8_t kStatusReply = 1;
inline constexpr std::uint8_t kTimeReply = 2;
inline constexpr std::uint8_t kNameReply = 3;

// Bytes of a reply that are logged and decoded: the first four of every
// reply (a status or time reply is four bytes long), eight of a name reply.
inline constexpr std::size_t kReplyLength = 4;
inline constexpr std::size_t kNameReplyLength = 8;

// Bits 0..5 are the same in the mode byte and the status byte, one per mode
// check box (CheckBox1..CheckBox6).
inline constexpr int kModeBitCount = 6;
inline constexpr std::uint8_t kModeContinue = 0x01;
inline constexpr std::uint8_t kModeLoop = 0x02;
inline constexpr std::uint8_t kModeVolumeLocalLock = 0x04;
inline constexpr std::uint8_t kModeTriggerLocalLock = 0x08;
inline constexpr std::uint8_t kModeLed = 0x10;
inline constexpr std::uint8_t kModeSorted = 0x20;
// Status byte only.
inline constexpr std::uint8_t kStatusDeviceError = 0x40;
inline constexpr std::uint8_t kStatusPlaying = 0x80;

// Transmit and receive log prefixes; "get TIME" has its own, with a blank.
inline constexpr const char* kTxPrefix = "Tx>>:";
inline constexpr const char* kTxTimePrefix = "Tx>>: ";
inline constexpr const char* kRxPrefix = "Rx<<: ";

}  // namespace protocol
