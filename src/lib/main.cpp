#include "lib/run.hpp"

int main() { return zadodad::lib::process_main(zadodad::lib::default_startup()); }
