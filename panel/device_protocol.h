#pragma once
// The track player's byte protocol: command bytes, the bits shared by the mode
// byte and the status byte, the reply lengths the panel reads, and the log
// prefixes. Both the command handlers and the reply handler use these.
#include <cstddef>
#include <cstdint>

namespace protocol {

// Command bytes, each sent as one write; the argument byte follows in a
// second write.
inline constexpr char CmdPlay = 'O';           // 79, 0x4F
inline constexpr char CmdPause = '!';          // 33, 0x21
inline constexpr char CmdStop = 'H';           // 72, 0x48
inline constexpr char CmdNextTrack = 'Z';      // 90, 0x5A
inline constexpr char CmdGoTo = 'D';           // 68, 0x44, track number
inline constexpr char CmdGoToAndPlay = 'E';    // 69, 0x45, track number
inline constexpr char CmdSetVolume = 'V';      // 86, 0x56, volume
inline constexpr char CmdSetMode = 'M';        // 77, 0x4D, mode byte
inline constexpr char CmdSetStartTrack = 'B';  // 66, 0x42
inline constexpr char CmdReset = 'X';          // 88, 0x58
inline constexpr char CmdGetStatus = 'S';      // 83, 0x53
inline constexpr char CmdGetName = 'I';        // 73, 0x49
inline constexpr char CmdGetTime = 'T';        // 84, 0x54

// Values of ReplyKind: which reply the panel awaits.
inline constexpr std::uint8_t NoReply = 0;
inline constexpr std::uint8_t StatusReply = 1;
inline constexpr std::uint8_t TimeReply = 2;
inline constexpr std::uint8_t NameReply = 3;

// Bytes of a reply that are logged and decoded: the first four of every
// reply (a status or time reply is four bytes long), eight of a name reply.
inline constexpr std::size_t ReplyLength = 4;
inline constexpr std::size_t NameReplyLength = 8;

// Bits 0..5 are the same in the mode byte and the status byte, one per mode
// check box (CheckBox1..CheckBox6).
inline constexpr int ModeBitCount = 6;
inline constexpr std::uint8_t ModeContinue = 0x01;
inline constexpr std::uint8_t ModeLoop = 0x02;
inline constexpr std::uint8_t ModeVolumeLocalLock = 0x04;
inline constexpr std::uint8_t ModeTriggerLocalLock = 0x08;
inline constexpr std::uint8_t ModeLed = 0x10;
inline constexpr std::uint8_t ModeSorted = 0x20;
// Status byte only.
inline constexpr std::uint8_t StatusDeviceError = 0x40;
inline constexpr std::uint8_t StatusPlaying = 0x80;

// Transmit and receive log prefixes; "get TIME" has its own, with a blank.
inline constexpr const char* TxPrefix = "Tx>>:";
inline constexpr const char* TxTimePrefix = "Tx>>: ";
inline constexpr const char* RxPrefix = "Rx<<: ";

}  // namespace protocol
