#include "lib/run.hpp"
#include "shell/painting.hpp"

int main() {
  // Before any thread exists: it sets an environment variable.
  zadodad::shell::choose_web_painting();
  return zadodad::lib::process_main(zadodad::lib::default_startup());
}
