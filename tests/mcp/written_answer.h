#pragma once
// A tool call's answer as the server writes it, read back.

#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "mcp/tools.h"

namespace tirnel::mcp {

inline nlohmann::json written(const ToolAnswer& answer) {
  std::string text;
  append_answer(answer, text);
  EXPECT_EQ(text.size(), answer_size(answer));
  return nlohmann::json::parse(text);
}

}  // namespace tirnel::mcp
