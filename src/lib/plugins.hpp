// The shell plug-ins the application registers, in this order: dialogs, deep
// links, opener, single instance, updater.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "shell/app.hpp"

namespace zadodad::lib {

// A plug-in known by name whose behaviour lives in the module that owns it.
class NamedPlugin : public shell::Plugin {
 public:
  explicit NamedPlugin(std::string name) : name_(std::move(name)) {}
  std::string_view name() const override { return name_; }

 private:
  std::string name_;
};

class UpdaterPlugin : public shell::Plugin {
 public:
  explicit UpdaterPlugin(std::optional<std::string> public_key) : public_key_(std::move(public_key)) {}
  std::string_view name() const override { return "updater"; }
  // The key update signatures are checked with; none when the build has none.
  const std::optional<std::string>& public_key() const { return public_key_; }

 private:
  std::optional<std::string> public_key_;
};

class UpdaterPluginBuilder {
 public:
  UpdaterPluginBuilder& pubkey(std::string key) {
    public_key_ = std::move(key);
    return *this;
  }
  std::unique_ptr<UpdaterPlugin> build() { return std::make_unique<UpdaterPlugin>(std::move(public_key_)); }

 private:
  std::optional<std::string> public_key_;
};

// The updater with the given key text: a key that is blank after trimming
// white space means no key; otherwise the whole text, untrimmed, is the key.
std::unique_ptr<UpdaterPlugin> make_updater_plugin(std::string_view key_text);

}  // namespace zadodad::lib
