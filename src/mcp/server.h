#pragma once
// The tool server for AI assistants: JSON-RPC 2.0 over standard input and output,
// one message per line, serving the meetings of a notes folder. It writes nothing
// but its replies to standard output.

#include <cstddef>
#include <filesystem>
#include <istream>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace tirnel::mcp {

// The most JSON values a line may hold, keys counted: one with more is answered "Parse error"
// before any tree of it is built. A request holds a few dozen; a tree costs a hundred bytes
// and more per value, so that a line within the byte bound could otherwise take more memory
// than a client that caps the server leaves it.
inline constexpr std::size_t kMaxLineValues = 100'000;

// The notes folder named by the command line: the "notes" folder of the folder that
// follows the first "--data", else of `data_folder` (the application's); none when neither
// names one.
std::optional<std::filesystem::path> notes_folder_from_args(const std::vector<std::string>& args,
                                                            const std::optional<std::filesystem::path>& data_folder);

// Answers the lines of `in` on `out` until `in` ends or holds a line that is not UTF-8.
void serve(std::istream& in, std::ostream& out, const std::filesystem::path& notes_folder);

// Serves standard input and output for the command line `args` (the program's path first),
// from the notes of the application data folder `data_folder` unless "--data" names another;
// the process's exit code. Without either, it says so on standard error and serves nothing.
int run_mcp_server(const std::vector<std::string>& args, const std::optional<std::filesystem::path>& data_folder);

}  // namespace tirnel::mcp
