// The bug report: the upload address asked from the report service at the start of every
// installation, and the error report (form fields plus the gzipped log file) sent after a
// failure. Blocking; each runs on a task of its own or on the install command's task.
#pragma once

#include <string>

#include "net/client_factory.h"
#include "platform/env.h"
#include "runtime/stop.h"
#include "util/mutex.h"

namespace tessel::report {

// The upload address one installation's configuration fetch leaves for its failure path.
struct ReportAddressCell {
  util::Mutex mutex;
  std::string address GUARDED_BY(mutex);
};

struct ReportSettings {
  std::string report_host;  // serves /bugreport/BugReport.php over https
  std::string email;        // the same for every report
  platform::Env env;        // finds the log file
  // The report's own clients, not the installation's: start-up hands in
  // net::default_client_factory, so a malformed proxy variable cannot stop the report.
  net::ClientFactory make_client;
  // Ends a report's requests at once: the installer is quitting.
  runtime::StopToken stop = {};
};

// "https://<host>/bugreport/BugReport.php?appIdentifier=…&versionNubmer=…&reqType=getconfig".
std::string config_request_url(std::string_view host, std::string_view app_id,
                               std::string_view version);

// Asks the service for the upload address and stores it in `cell`; stores nothing on any
// failure.
void get_bug_report_config(const std::string& app_id, const std::string& version,
                           ReportAddressCell& cell, const ReportSettings& settings);

// Posts the report with the product's log file to `address`. Never fails the installation; the
// result says whether the report went, for the log.
Result<void> report_error_to_server(const std::string& address, const std::string& app_id,
                                    const std::string& name, const std::string& version,
                                    const ReportSettings& settings);

}  // namespace tessel::report
