#include "lib/run.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>

#include "archive_backup/pending_imports.hpp"
#include "commands/invoke.hpp"
#include "lib/app_config.hpp"
#include "lib/intake.hpp"
#include "lib/plugins.hpp"
#include "shell/deep_links.hpp"
#include "shell/single_instance.hpp"
#include "lib/setup.hpp"
#include "runtime/runtime.hpp"

namespace zadodad::lib {

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string one_line(std::string text) {
  for (char& c : text) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return text;
}

[[noreturn]] void fatal(const std::string& line) {
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
  std::_Exit(101);
}

struct ConfigJob {
  const std::function<shell::AppConfig()>* make = nullptr;
  std::optional<shell::AppConfig> config;
  std::string failure;
};

void* build_config(void* arg) {
  auto* job = static_cast<ConfigJob*>(arg);
  try {
    job->config = (*job->make)();
  } catch (const std::exception& error) {
    job->failure = error.what();
  } catch (...) {
    job->failure = "unknown error";
  }
  return nullptr;
}

// Builds the configuration on a thread of its own with a large stack and
// waits for it.
shell::AppConfig build_config_on_thread(const Startup& startup) {
  ConfigJob job;
  job.make = &startup.make_config;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  int rc = pthread_attr_setstacksize(&attr, startup.config_thread_stack);
  pthread_t thread{};
  if (rc == 0) rc = pthread_create(&thread, &attr, &build_config, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) fatal("unable to create thread with 8MiB stack: " + std::string(std::strerror(rc)));
  pthread_join(thread, nullptr);
  if (!job.config) {
    fatal("the generated application context panicked during creation: " + one_line(job.failure));
  }
  return std::move(*job.config);
}

}  // namespace

std::unique_ptr<UpdaterPlugin> make_updater_plugin(std::string_view key_text) {
  UpdaterPluginBuilder builder;
  std::size_t first = 0;
  std::size_t last = key_text.size();
  while (first < last && is_space(key_text[first])) ++first;
  while (last > first && is_space(key_text[last - 1])) --last;
  if (first < last) builder.pubkey(std::string(key_text));
  return builder.build();
}

Startup default_startup() {
  Startup startup;
  startup.update_public_key = std::string(compiled_update_public_key());
  startup.make_config = [key = startup.update_public_key] { return build_app_config(key); };
  startup.setup = &setup_app;
  startup.invoke = commands::make_invoke_handler();
  return startup;
}

shell::Builder assemble(Startup& startup) {
  std::unique_ptr<UpdaterPlugin> updater = make_updater_plugin(startup.update_public_key);
  shell::Builder builder;
  // The pending backup imports of this run, empty, before any plug-in or
  // command can run.
  builder.manage(std::make_shared<archive_backup::ArchiveBackupRuntime>());
  builder.plugin(std::make_unique<NamedPlugin>("dialog"))
      .plugin(std::make_unique<shell::DeepLinkPlugin>())
      .plugin(std::make_unique<NamedPlugin>("opener"))
      .plugin(std::make_unique<shell::SingleInstancePlugin>(&on_second_start))
      .plugin(std::move(updater));
  builder.setup(startup.setup).invoke_handler(startup.invoke);
  return builder;
}

std::optional<std::string> run_with(Startup startup) {
  shell::Builder builder = assemble(startup);
  // The one asynchronous runtime of command tasks, the worker bridge and the
  // services; it lives as long as the process.
  builder.manage(std::make_shared<runtime::Runtime>());
  shell::AppConfig config = build_config_on_thread(startup);
  auto built = builder.build(std::move(config));
  if (!built.app) return built.error;
  int code = built.app->run();
  built.app.reset();
  std::fflush(nullptr);
  std::_Exit(code);
}

std::optional<std::string> run() { return run_with(default_startup()); }

int process_main(Startup startup) {
  if (auto error = run_with(std::move(startup))) {
    std::fprintf(stderr, "Error: %s\n", one_line(*error).c_str());
    return 1;
  }
  return 0;
}

}  // namespace zadodad::lib
