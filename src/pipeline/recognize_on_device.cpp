#include "pipeline/recognize_on_device.h"

#include <utility>

#include <fmt/format.h>

#include "cloud/service_calls.h"
#include "pipeline/on_device_speech.h"
#include "pipeline/press_enter.h"
#include "runtime/async_runtime.h"
#include "runtime/log.h"
#include "text/characters.h"
#include "transcript/cleanup.h"
#include "transcript/instruction.h"
#include "transcript/product_name.h"

namespace tirnel::pipeline {
namespace {

void take_summary(cloud::ListenResult& result, const cloud::LocalReply& reply) {
  if (!reply.turn) return;
  result.turn = reply.turn->id;
  result.cost = reply.turn->cost;
}

}  // namespace

bool needs_formatting(const std::string& transcript, const settings::Settings& settings) {
  const std::string stripped = strip_press_enter(transcript).text;
  if (transcript::build_instruction(stripped, settings.translate_to)) return true;
  if (transcript::mentions_product_name(stripped)) return true;
  const bool plain = settings.format_level == "off" || text::split_white_space(stripped).size() <= 3 ||
                     !transcript::needs_cleanup(stripped);
  return !plain;
}

boost::asio::awaitable<runtime::Result<cloud::ListenResult, runtime::Error>> recognize_on_device(
    std::shared_ptr<const http::Client> client, OnDeviceRecording recording) {
  cloud::ListenResult result;
  result.seconds = static_cast<double>(recording.samples.size()) / recording.rate;

  auto work = [samples = recording.samples, rate = recording.rate, inputs = recording.inputs, stop = recording.stop] {
    return on_device_speech().transcribe(inputs.data_folder, inputs.model, samples, rate, inputs.language, stop);
  };
  runtime::Result<std::string> transcript = runtime::fail(std::string("on-device recognition did not run"));
  try {
    transcript = co_await runtime::async_runtime().blocking(std::move(work));
  } catch (const std::exception& failure) {
    co_return runtime::fail(runtime::Error(failure.what()));
  }
  if (!transcript) co_return runtime::fail(runtime::Error(transcript.take_error()));
  result.text = std::move(*transcript);
  if (result.text.empty()) co_return result;

  if (recording.command) {
    std::optional<cloud::FormatRequest> no_format;
    auto reply = co_await cloud::post_local(client, result.text, result.seconds, no_format, true);
    if (!reply) co_return runtime::fail(reply.take_error());
    take_summary(result, *reply);
    co_return result;
  }

  const settings::Settings& settings = recording.settings;
  if (!needs_formatting(result.text, settings)) co_return result;
  cloud::DictationFormatting formatting{settings.format_level, recording.app, {}, settings.translate_to};
  for (const auto& snippet : settings.snippets) formatting.snippet_triggers.push_back(snippet.trigger);
  std::optional<cloud::FormatRequest> format = cloud::make_format_request(formatting, settings.vocabulary);
  auto reply = co_await cloud::post_local(client, result.text, result.seconds, format, false);
  if (!reply) {
    runtime::log(fmt::format("private mode formatting skipped: {}", reply.error().chain()));
    co_return result;
  }
  take_summary(result, *reply);
  result.formatted = std::move(reply->formatted);
  result.instruction = std::move(reply->instruction);
  result.action = std::move(reply->action);
  co_return result;
}

}  // namespace tirnel::pipeline
