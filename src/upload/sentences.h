#pragma once
// What the user is told when a recording can't be used.

#include <string_view>

namespace tirnel::upload {

inline constexpr std::string_view open_failure = "Couldn't open that file.";
inline constexpr std::string_view unreadable_sound =
    "Tirnel can't read the sound in this file. Try an MP3, M4A, WAV or MP4.";
inline constexpr std::string_view no_sound = "This file has no sound to transcribe.";
inline constexpr std::string_view too_short = "That recording has no sound in it.";
inline constexpr std::string_view too_long =
    "Recordings can be up to 3 hours long. Trim it into parts and upload each one.";

}  // namespace tirnel::upload
