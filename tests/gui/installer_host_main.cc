// The installer as shipped (real page, real pipeline), except that its clients also trust the
// test CA named by TESSEL_TEST_CA_FILE and its reports go to TESSEL_TEST_REPORT_HOST, so a test
// can stand in for the report service over TLS.
#include <fstream>
#include <iterator>

#include "app/startup.h"
#include "shell/page_assets.h"
#include "support/test_clients.h"

int main(int argc, char** argv) {
  tessel::app::InstallerParts parts{.assets = page_assets()};
  if (const char* file = std::getenv("TESSEL_TEST_CA_FILE")) {
    std::ifstream in(file);
    parts.make_client = tessel::testing::clients_trusting(
        tessel::platform::Env::from_process(),
        std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
  }
  if (const char* host = std::getenv("TESSEL_TEST_REPORT_HOST")) parts.report_host = host;
  return tessel::app::run_installer(argc, argv, std::move(parts));
}
