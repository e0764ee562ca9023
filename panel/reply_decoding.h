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
  QString loggedBytes;                       // after "Rx<<: ": "A3 40 05 0C "
  std::optional<QString> statusText;         // Label1
  std::optional<QString> volumeText;         // Edit2
  std::optional<QString> trackText;          // Edit1
  std::optional<QString> trackCountText;     // Label2
  std::optional<std::uint8_t> modeBits;      // CheckBox1..CheckBox6 as bits 0..5
  std::optional<QString> playStateText;      // Label6
  std::optional<QString> remainingTimeText;  // Label4
  std::optional<QString> nameText;           // Label5
};

// replyKind is the awaited reply (protocol::kStatusReply and so on): the first
// four bytes are logged, eight of a name reply. kNoReply shows nothing.
ReplyDisplay decodeReply(std::uint8_t replyKind, std::string_view data);
