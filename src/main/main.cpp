#include "main/shell_main.hpp"

int main(int argc, char** argv) { return varni::shell_main(argc, argv); }
