#include "app/startup.h"

int main(int argc, char** argv) { return tessel::app::run_installer(argc, argv); }
