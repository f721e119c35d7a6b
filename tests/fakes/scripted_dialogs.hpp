#pragma once

// A dialog host that answers from a script, for tests that drive commands
// showing file and message dialogs (in place of the desktop's dialogs, see
// shell::testing::replace_dialogs). Each dialog takes the next scripted
// answer; one of the wrong kind, or none left, answers nothing (as a
// cancelled dialog does) and is counted as unscripted. Every dialog shown is
// recorded. Thread-safe: the shell calls it on the main thread while the
// test reads it from its own.

#include "shell/dialogs.hpp"

#include <deque>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

namespace zadodad::testing {

class ScriptedDialogs final : public shell::Dialogs {
 public:
  using Answer = std::variant<shell::PathChoice, shell::ButtonChoice>;

  struct Shown {
    std::string kind;  // "save", "open", "folder" or "message"
    std::string title;
    std::optional<shell::FileFilter> filter;
    std::string file_name;
    std::optional<std::filesystem::path> start_folder;
    std::string message;
    std::vector<std::string> buttons;
    shell::MessageLevel level = shell::MessageLevel::info;
  };

  // Adds answers after those not yet used.
  void script(std::vector<Answer> answers) {
    std::lock_guard lock(mutex_);
    answers_.insert(answers_.end(), answers.begin(), answers.end());
  }

  std::vector<Shown> shown() const {
    std::lock_guard lock(mutex_);
    return shown_;
  }
  std::vector<std::string> kinds() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> kinds;
    for (const Shown& shown : shown_) kinds.push_back(shown.kind);
    return kinds;
  }
  std::size_t unscripted() const {
    std::lock_guard lock(mutex_);
    return unscripted_;
  }
  std::size_t answers_left() const {
    std::lock_guard lock(mutex_);
    return answers_.size();
  }
  void clear() {
    std::lock_guard lock(mutex_);
    answers_.clear();
    shown_.clear();
    unscripted_ = 0;
  }

  void save_file(shell::SaveDialogOptions options, std::function<void(shell::PathChoice)> done) override {
    done(next<shell::PathChoice>(
        {"save", options.title, options.filter, options.file_name, options.start_folder, {}, {}}));
  }
  void open_file(shell::OpenDialogOptions options, std::function<void(shell::PathChoice)> done) override {
    done(next<shell::PathChoice>({"open", options.title, options.filter, {}, options.start_folder, {}, {}}));
  }
  void pick_folder(shell::FolderDialogOptions options, std::function<void(shell::PathChoice)> done) override {
    done(next<shell::PathChoice>({"folder", options.title, {}, {}, options.start_folder, {}, {}}));
  }
  void message(shell::MessageDialogOptions options, std::function<void(shell::ButtonChoice)> done) override {
    done(next<shell::ButtonChoice>(
        {"message", options.title, {}, {}, {}, options.message, options.buttons, options.level}));
  }

 private:
  template <class T>
  T next(Shown shown) {
    std::lock_guard lock(mutex_);
    shown_.push_back(std::move(shown));
    if (answers_.empty() || !std::holds_alternative<T>(answers_.front())) {
      ++unscripted_;
      return T{};
    }
    T answer = std::get<T>(answers_.front());
    answers_.pop_front();
    return answer;
  }

  mutable std::mutex mutex_;
  std::deque<Answer> answers_;
  std::vector<Shown> shown_;
  std::size_t unscripted_ = 0;
};

}  // namespace zadodad::testing
