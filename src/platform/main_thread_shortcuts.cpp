/*
 * Wraps a GlobalShortcuts so that changes and action delivery run on the shell's main thread while
 * the caller waits for the outcome. The methods that do so pack their arguments into a task for
 * on_main, which runs it in place or queues it and blocks on a future. delivery and
 * command_binding_lines go straight to the wrapped object on the caller's thread. A caller on
 * another thread must not hold a lock that the main thread needs, or both would wait for each
 * other.
 */
#include "platform/main_thread_shortcuts.hpp"

#include <future>
#include <utility>

namespace corva::platform {
namespace {

using ShortcutStatus = std::expected<void, std::string>;

class MainThreadShortcuts final : public GlobalShortcuts {
 public:
  MainThreadShortcuts(std::shared_ptr<GlobalShortcuts> inner, WebviewShell& shell)
      : inner_(std::move(inner)), shell_(&shell) {}

  ShortcutStatus unregister_all() override {
    // The task holds its own reference to the wrapped object, so it does not depend on this
    // wrapper while it runs.
    return on_main([inner = inner_] { return inner->unregister_all(); });
  }

  ShortcutStatus register_shortcut(const Shortcut& shortcut, ShortcutHandler handler) override {
    return on_main([inner = inner_, shortcut, handler = std::move(handler)]() mutable {
      return inner->register_shortcut(shortcut, std::move(handler));
    });
  }

  ShortcutStatus register_described_shortcut(const Shortcut& shortcut, const ShortcutPurpose& purpose,
                                             ShortcutHandler handler) override {
    return on_main([inner = inner_, shortcut, purpose, handler = std::move(handler)]() mutable {
      return inner->register_described_shortcut(shortcut, purpose, std::move(handler));
    });
  }

  ShortcutDelivery delivery() const override { return inner_->delivery(); }

  // A failed hop is dropped here: if the task never ran, the listener is not set and the caller is
  // not told.
  void set_binding_listener(ShortcutBindingListener listener) override {
    (void)on_main([inner = inner_, listener = std::move(listener)]() mutable -> ShortcutStatus {
      inner->set_binding_listener(std::move(listener));
      return {};
    });
  }

  std::vector<std::string> command_binding_lines(const Shortcut& primary) const override {
    return inner_->command_binding_lines(primary);
  }

  bool deliver_action(ShortcutAction action) override {
    bool delivered = false;
    // Once the task is queued, on_main returns only after it ran or was dropped, so the reference
    // to the local stays valid.
    auto ran = on_main([inner = inner_, action, &delivered]() -> ShortcutStatus {
      delivered = inner->deliver_action(action);
      return {};
    });
    // False means either that the action was not delivered or that the task never ran.
    return ran && delivered;
  }

 private:
  // A task the main thread drops unrun (the loop has ended) breaks its promise: that is an error,
  // never a wait without end.
  template <class Work>
  ShortcutStatus on_main(Work work) {
    // Queueing from the main thread would block the very thread that has to run the task.
    if (shell_->is_main_thread()) return work();
    auto promise = std::make_shared<std::promise<ShortcutStatus>>();
    auto result = promise->get_future();
    // The promise moves into the task, leaving no reference here. Destroying the task unrun
    // therefore breaks the promise, and get() throws instead of waiting.
    auto queued = shell_->run_on_main(
        [promise = std::move(promise), work = std::move(work)]() mutable { promise->set_value(work()); });
    if (!queued) return std::unexpected(queued.error());
    try {
      return result.get();
    } catch (const std::future_error&) {
      return std::unexpected(std::string(MAIN_THREAD_GONE));
    }
  }

  std::shared_ptr<GlobalShortcuts> inner_;
  WebviewShell* shell_;
};

}  // namespace

std::shared_ptr<GlobalShortcuts> on_main_thread(std::shared_ptr<GlobalShortcuts> inner, WebviewShell& shell) {
  return std::make_shared<MainThreadShortcuts>(std::move(inner), shell);
}

}  // namespace corva::platform
