#pragma once
// A recording recognised on the PC, turned into the same result a cloud session yields: the
// on-device model's transcript, formatted by the cloud service when it needs it. A failed
// formatting call keeps the raw transcript.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "cloud/stream_dictation.h"
#include "http/client.h"
#include "runtime/error.h"
#include "settings/settings.h"

namespace tirnel::pipeline {

// What the recording knows for the on-device model.
struct OnDeviceInputs {
  std::filesystem::path data_folder;
  std::string model;  // the `local_model` setting
  std::string language;
};

struct OnDeviceRecording {
  std::vector<std::int16_t> samples;  // mono
  std::uint32_t rate = 0;             // greater than 0
  OnDeviceInputs inputs;
  bool command = false;
  std::string app;              // the target application's name
  settings::Settings settings;  // the copy taken when the recording started
  std::stop_token stop;         // a cancel of the recording, which ends the recognition
};

// Whether a dictation's transcript goes to the service for formatting.
bool needs_formatting(const std::string& transcript, const settings::Settings& settings);

// The result, or the model's or (in Command Mode) the formatting call's failure, whose
// message is the sentence for the user.
boost::asio::awaitable<runtime::Result<cloud::ListenResult, runtime::Error>> recognize_on_device(
    std::shared_ptr<const http::Client> client, OnDeviceRecording recording);

}  // namespace tirnel::pipeline
