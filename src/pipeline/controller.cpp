#include "pipeline/controller.h"

#include "runtime/log.h"

namespace tirnel::pipeline {

boost::asio::awaitable<void> run_controller(shell::App*, runtime::Receiver<hotkey::HotkeyEvent>) {
  runtime::log("dictation: the dictation controller is not part of this build");
  co_return;
}

}  // namespace tirnel::pipeline
