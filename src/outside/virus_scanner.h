#ifndef QUILLDEX_OUTSIDE_VIRUS_SCANNER_H_
#define QUILLDEX_OUTSIDE_VIRUS_SCANNER_H_

#include <chrono>
#include <mutex>
#include <string>

#include "disk/disk_interface.h"

/// What a scan of one file gave.
struct ScanVerdict {
  enum Outcome { kClean, kInfected, kFailed };
  Outcome outcome = kFailed;
  std::string signature;  ///< kInfected: the signature's name
  std::string error;      ///< kFailed: why the file was not scanned
  int error_number = 0;   ///< kFailed: the errno behind it, when one does
  bool scanner_done = false;  ///< kFailed: the scanner takes no more files this run
};

/// A virus scanner: reads the open file to its end and tells what it holds. Scan may be
/// called from several threads at once, each with a file of its own.
class VirusScanner {
 public:
  virtual ~VirusScanner() = default;
  virtual ScanVerdict Scan(InputFile& in) = 0;
};

/// The Debian location of the scanning daemon's socket.
inline constexpr const char* kDefaultScanSocket = "/run/clamav/clamd.ctl";

/// The scanning daemon reached through its local socket: each file's bytes go in chunks
/// over the socket (the stream command), so the daemon is given no path. A daemon that is
/// missing, refuses or takes longer than the bounds is a failed scan; once it timed out,
/// or the run's whole bound is spent, every later scan fails at once (scanner_done). Each
/// scan is a connection of its own; the run's bound counts the time while any scan is under
/// way, so scans side by side spend it once.
class ClamdScanner : public VirusScanner {
 public:
  explicit ClamdScanner(std::string socket_path,
                        std::chrono::seconds per_file = std::chrono::seconds(30),
                        std::chrono::seconds total = std::chrono::seconds(1800))
      : socket_path_(std::move(socket_path)), per_file_(per_file), total_(total) {}
  ScanVerdict Scan(InputFile& in) override;

 private:
  std::string socket_path_;
  std::chrono::seconds per_file_;
  std::chrono::seconds total_;
  std::mutex mutex_;  // guards what follows
  std::chrono::steady_clock::duration spent_{};  // while scans were under way, those ended
  std::chrono::steady_clock::time_point busy_since_{};  // while `active_` > 0
  int active_ = 0;                                       // scans under way
  std::string given_up_;  // why scans fail at once from now on; empty while they are tried
};

/// The daemon's reply to a stream scan ("stream: OK", "stream: NAME FOUND", "... ERROR"),
/// without its ending NUL or line end, as a verdict.
ScanVerdict ParseScanReply(const std::string& reply);

#endif  // QUILLDEX_OUTSIDE_VIRUS_SCANNER_H_
