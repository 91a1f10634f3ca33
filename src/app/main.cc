#include "app/startup.h"
#include "shell/page_assets.h"

int main(int argc, char** argv) {
  return tessel::app::run_installer(argc, argv, {page_assets()});
}
