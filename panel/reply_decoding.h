#pragma once
// What one chunk shows while a reply is awaited, apart from the window: the
// bytes to log and the text of every control the reply sets. Replies carry no
// length, so a chunk shorter than its reply is read only as far as it goes:
// the bytes it lacks are left out of the log, and a field whose bytes did not
// arrive is not set.
#include <cstdint>
#include <optional>
#include <string_view>

#include <QString>

struct ReplyDisplay {
  QString LoggedBytes;                       // after "Rx<<: ": "A3 40 05 0C "
  std::optional<QString> StatusText;         // Label1
  std::optional<QString> VolumeText;         // Edit2
  std::optional<QString> TrackText;          // Edit1
  std::optional<QString> TrackCountText;     // Label2
  std::optional<std::uint8_t> ModeBits;      // CheckBox1..CheckBox6 as bits 0..5
  std::optional<QString> PlayStateText;      // Label6
  std::optional<QString> RemainingTimeText;  // Label4
  std::optional<QString> NameText;           // Label5
};

// ReplyKind is the awaited reply (protocol::StatusReply and so on): the first
// four bytes are logged, eight of a name reply. NoReply shows nothing.
ReplyDisplay DecodeReply(std::uint8_t ReplyKind, std::string_view Data);
