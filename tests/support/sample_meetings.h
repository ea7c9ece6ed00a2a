#pragma once
// Meetings of one hour for the benchmarks: a line every 5 to 11 seconds, notes of about 40
// lines, typed notes and one question; one meeting in 20 mentions "Kubernetes".

#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "notes/note.h"

namespace tirnel::testing {

notes::Note sample_meeting(std::mt19937_64& random, std::uint64_t id);

// The words their texts are made of: 41 common ones and 600 rarer ones, each once.
const std::vector<std::string>& sample_vocabulary();

// Writes `count` of them (the same ones every time, an hour apart) into `folder` as note
// files; gives their size in bytes.
std::uintmax_t write_sample_meetings(const std::filesystem::path& folder, int count);

}  // namespace tirnel::testing
