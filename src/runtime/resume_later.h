#pragma once
// The completion handler of a suspended task as a callable for any thread: calling it resumes
// the task on the task's own executor, never inside the caller.

#include <functional>
#include <memory>
#include <utility>

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/post.hpp>

namespace tirnel::runtime {

template <class Handler>
std::function<void()> resume_later(Handler handler) {
  auto executor = boost::asio::get_associated_executor(handler);
  auto shared = std::make_shared<Handler>(std::move(handler));
  return [executor, shared] { boost::asio::post(executor, [shared]() mutable { std::move (*shared)(); }); };
}

}  // namespace tirnel::runtime
