// Inside the library an error is an exception; at the C interface it becomes a GError.
#pragma once

#include <gio/gio.h>

#include <new>
#include <stdexcept>
#include <string>

namespace zerv {

class failure : public std::runtime_error {
 public:
  failure(GIOErrorEnum code, const std::string& message) : failure(G_IO_ERROR, code, message) {}
  failure(GFileError code, const std::string& message) : failure(G_FILE_ERROR, code, message) {}

  // Callers take G_IO_ERROR_FAILED for a mistake in their own usage, so it is never passed on.
  explicit failure(const GError& error)
      : failure(g_error_matches(&error, G_IO_ERROR, G_IO_ERROR_FAILED)
                    ? failure(G_FILE_ERROR_FAILED, error.message)
                    : failure(error.domain, error.code, error.message)) {}

  void report(GError** error) const {
    // File names and damaged silos can bring any bytes into a message.
    g_autofree char* message = g_utf8_make_valid(what(), -1);
    g_set_error_literal(error, domain_, code_, message);
  }

 private:
  failure(GQuark domain, int code, const std::string& message)
      : std::runtime_error(message), domain_(domain), code_(code) {}

  GQuark domain_;
  int code_;
};

inline void check_cancelled(GCancellable* cancellable) {
  if (g_cancellable_is_cancelled(cancellable)) throw failure(G_IO_ERROR_CANCELLED, "Cancelled");
}

// Returns what `body` returns, or false or null with `error` set.
template <typename Body>
auto guarded(GError** error, Body body) -> decltype(body()) {
  try {
    return body();
  } catch (const failure& problem) {
    problem.report(error);
  } catch (const std::bad_alloc&) {
    g_set_error_literal(error, G_FILE_ERROR, G_FILE_ERROR_NOMEM, "Out of memory");
  }
  return {};
}

}  // namespace zerv
