/*
 * Checks the text form of a track list, comma-separated name:seconds pairs, and the limits that
 * the device's replies set on the built-in list. The parser returns either the tracks or an error
 * text, and the tests tell them apart by the alternative held.
 */
#include "track_list.h"

#include <gtest/gtest.h>

namespace tavlo::sim {
namespace {

using std::chrono::milliseconds;

TEST(TrackList, ParsesNamesAndLengthsInSeconds) {
  const auto parsed = parseTrackList("INTRO:95.5,SONG2:180,A:0.001,LONGERNAME:12.25");
  ASSERT_TRUE(std::holds_alternative<TrackList>(parsed)) << std::get<std::string>(parsed);
  EXPECT_EQ(std::get<TrackList>(parsed), (TrackList{{"INTRO", milliseconds(95'500)},
                                                    {"SONG2", milliseconds(180'000)},
                                                    {"A", milliseconds(1)},
                                                    {"LONGERNAME", milliseconds(12'250)}}));
}

TEST(TrackList, RejectsWhatIsNoTrackList) {
  // A:36001 is well formed but too long, and A:1.2345 is finer than a millisecond. One bad entry
  // rejects the whole list, as in A:12,B.
  for (const char* text : {"", "INTRO", "INTRO:", ":12", "A:12,", "A:0", "A:0.000", "A:-1", "A:1e3", "A:inf",
                           "A:1.2345", "A:1.", "A:36001", "A:1:2", "A:12,B"}) {
    SCOPED_TRACE(text);
    EXPECT_TRUE(std::holds_alternative<std::string>(parseTrackList(text)));
  }
}

TEST(TrackList, HoldsAtMostWhatTheStatusByteCanCount) {
  // One entry plus kMaxTracks - 1 more makes exactly the limit, so a further one tips it over.
  std::string text = "T:1";
  for (std::size_t i = 1; i < kMaxTracks; ++i) text += ",T:1";
  EXPECT_TRUE(std::holds_alternative<TrackList>(parseTrackList(text)));
  EXPECT_TRUE(std::holds_alternative<std::string>(parseTrackList(text + ",T:1")));
}

// The length limit is 65,535 hundredths of a second at 10 ms each, 655,350 ms.
TEST(TrackList, DefaultListFitsTheReplies) {
  const TrackList tracks = defaultTrackList();
  ASSERT_FALSE(tracks.empty());
  for (const Track& track : tracks) {
    EXPECT_LE(track.name.size(), 7u);
    // The time reply counts hundredths in 16 bits.
    EXPECT_LT(track.length, milliseconds(655'350));
  }
}

}  // namespace
}  // namespace tavlo::sim
