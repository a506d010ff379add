// The running app's status report on the session bus, under the
// application's own bus name (the one that keeps it to one instance), and
// the command's side that reads it ("vantro --status").
#pragma once

#include <memory>
#include <string>

#include "tray/status_line.h"
#include "tray/tray_model.h"

namespace vantro {

/** The report's object path for an application id: "/com/vantro/desktop/Status" for "com.vantro.desktop". */
std::string status_report_path(const std::string& app_id);

/** Serves com.vantro.Status: GetStatus answers the last report, Changed tells each new one. */
class DbusStatusReport final : public StatusReportSink {
 public:
  /** Null when there is no session bus or the object cannot be exported. */
  static std::unique_ptr<DbusStatusReport> create(const std::string& app_id);
  ~DbusStatusReport() override;
  DbusStatusReport(const DbusStatusReport&) = delete;
  DbusStatusReport& operator=(const DbusStatusReport&) = delete;

  void publish(const StatusReport& report) override;

  struct State;

 private:
  explicit DbusStatusReport(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

/**
 * "--status": prints the running instance's line (JSON with `json`) on
 * standard output and answers 0; with `follow`, a line each time it changes
 * until the instance quits. Without a running instance: one line on standard
 * error and 1. Never starts an instance, opens no display and blocks the
 * instance in nothing (a signal and one short call).
 */
int print_status(const std::string& app_id, const std::string& product_name, bool follow, bool json);

}  // namespace vantro
